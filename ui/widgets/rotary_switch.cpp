/*
 * Draws a knob with one spoke to each position text, highlights the active text and turns the
 * knob's pointer onto that text's spoke. Limit keeps the position in range whenever the texts or
 * the position change. A separate flag marks the no-position state, in which nothing is
 * highlighted and no pointer is drawn. Size hints are measured with the bold font so the
 * highlighted text always fits, and a font change refreshes them.
 */
#include "ui/widgets/rotary_switch.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr QColor kKnobColour(70, 70, 70);
constexpr QColor kPointerColour(250, 250, 250);
constexpr QColor kActiveColour(0, 110, 0);

// Rows of text are this many font heights apart.
constexpr double kRowPitch = 1.4;

}  // namespace

TRotarySwitch::TRotarySwitch(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TRotarySwitch::setPositionTexts(const QStringList& texts) {
    if (texts == m_texts) return;
    m_texts = texts;
    // A shorter list pulls the position back to its new last index; an empty list gives 0.
    m_position = Limit(m_position);
    updateGeometry();
    update();
}

// With three texts, 5 becomes 2 and -1 becomes 0.
int TRotarySwitch::Limit(int position) const {
    return std::clamp(position, 0, std::max(0, static_cast<int>(m_texts.size()) - 1));
}

void TRotarySwitch::setPosition(int position) {
    position = Limit(position);
    // An equal position is not skipped while no position is set, so this call always ends the
    // no-position state.
    if (position == m_position && m_has_position) return;
    m_position = position;
    m_has_position = true;
    update();
}

void TRotarySwitch::setNoPosition() {
    if (!m_has_position) return;
    m_has_position = false;
    update();
}

QString TRotarySwitch::positionText() const {
    return m_has_position && m_position < m_texts.size() ? m_texts[m_position] : QString();
}

QSize TRotarySwitch::sizeHint() const {
    return minimumSizeHint();
}

QSize TRotarySwitch::minimumSizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    int text_w = 0;
    for (const QString& t : m_texts) text_w = std::max(text_w, fm.horizontalAdvance(t));
    // Room for at least three rows keeps the knob from shrinking when there are one or two texts.
    // With a 16 px font and two texts, h = ceil(16 × 1.4 × 3) = 68, and the width is 68 + 17 + the
    // widest text + 4.
    const int rows = std::max(3, static_cast<int>(m_texts.size()));
    const int h = static_cast<int>(std::ceil(fm.height() * kRowPitch * rows));
    // Knob, a gap for the spokes, the texts.
    return {h + h / 4 + text_w + 4, h};
}

void TRotarySwitch::changeEvent(QEvent* event) {
    // The size hints depend on the font, so the layout must ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

void TRotarySwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int n = static_cast<int>(m_texts.size());
    // With no texts, nothing is painted, not even the knob.
    if (n == 0) return;

    QFont bold = font();
    bold.setBold(true);
    const QFontMetricsF fm(bold);
    const double pitch = fm.height() * kRowPitch;
    const double block_h = pitch * std::max(3, n);
    const double top = (height() - block_h) / 2;

    // The knob's diameter is 0.72 of the text block and it sits 2 px from the left edge. The texts
    // start a quarter of the block past the knob's rim.
    const double knob_r = block_h * 0.36;
    const QPointF c(knob_r + 2, height() / 2.0);
    const double text_x = c.x() + knob_r + block_h / 4;

    // One spoke from the knob's rim to each text row; the pointer follows
    // the active one.
    const QColor text = palette().color(QPalette::WindowText);
    const QColor inactive = palette().color(QPalette::Disabled, QPalette::WindowText);
    double pointer_angle = 0;
    for (int i = 0; i < n; ++i) {
        // With fewer than three texts, the rows are centred in the three-row block. For example, a
        // single text lands at top + 1.5 pitch, the block's middle, level with the knob's centre.
        // Each spoke ends 3 px before its text.
        const QPointF row(text_x - 3, top + pitch * (i + 0.5) + (std::max(3, n) - n) * pitch / 2);
        const double angle = std::atan2(row.y() - c.y(), row.x() - c.x());
        const QPointF rim(c.x() + (knob_r + 3) * std::cos(angle),
                          c.y() + (knob_r + 3) * std::sin(angle));
        const bool active = m_has_position && i == m_position;
        if (active) pointer_angle = angle;
        p.setPen(QPen(active ? kActiveColour : inactive, active ? 2.0 : 1.0));
        p.drawLine(rim, row);

        QFont f = font();
        f.setBold(active);
        p.setFont(f);
        p.setPen(active ? text : inactive);
        p.drawText(QRectF(text_x, row.y() - pitch / 2, width() - text_x, pitch),
                   Qt::AlignLeft | Qt::AlignVCenter, m_texts[i]);
    }

    // The knob is drawn after the spokes, which start 3 px outside its rim. The pointer runs from
    // 15% to 80% of the radius along the active spoke's angle and is at least 2 px wide.
    p.setPen(QPen(palette().color(QPalette::Shadow), 1));
    p.setBrush(kKnobColour);
    p.drawEllipse(c, knob_r, knob_r);
    if (!m_has_position) return;
    QPen pointer(kPointerColour, std::max(2.0, knob_r * 0.16));
    pointer.setCapStyle(Qt::RoundCap);
    p.setPen(pointer);
    p.drawLine(QPointF(c.x() + knob_r * 0.15 * std::cos(pointer_angle),
                       c.y() + knob_r * 0.15 * std::sin(pointer_angle)),
               QPointF(c.x() + knob_r * 0.8 * std::cos(pointer_angle),
                       c.y() + knob_r * 0.8 * std::sin(pointer_angle)));
}
