/*
 * Draws a horizontal bar meter. setScale and setValue store the scale and value and repaint only
 * when the drawing would change. paintEvent draws the frame, the bar up to barPosition, a wedge
 * for a value off the scale, and numbered ticks. A NaN value counts as off the scale at the low
 * end.
 */
#include "ui/widgets/bar_meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr QColor kBarColour(46, 150, 60);
constexpr QColor kOutOfScaleColour(210, 30, 30);

}  // namespace

TBarMeter::TBarMeter(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TBarMeter::setScale(double min, double max, double step) {
    // Keeps the span positive so the divisions in paintEvent never divide by zero: setScale(5, 5,
    // 1) gives 5 to 6. A zero, negative or NaN step becomes the whole span, leaving ticks only at
    // the ends.
    if (max <= min) max = min + 1;
    if (!(step > 0)) step = max - min;
    if (min == m_min && max == m_max && step == m_step) return;
    m_min = min;
    m_max = max;
    m_step = step;
    update();
}

double TBarMeter::barPosition() const {
    if (std::isnan(m_value)) return m_min;
    return std::clamp(m_value, m_min, m_max);
}

bool TBarMeter::outOfScale() const {
    return std::isnan(m_value) || m_value < m_min || m_value > m_max;
}

void TBarMeter::setValue(double value) {
    // A change that leaves both the bar and the off-scale mark unchanged causes no repaint, e.g.
    // 120 then 130 on a 0 to 100 scale.
    if (value == m_value) return;
    const double old_position = barPosition();
    const bool old_out = outOfScale();
    m_value = value;
    if (barPosition() != old_position || outOfScale() != old_out) update();
}

QSize TBarMeter::sizeHint() const {
    const QFontMetrics fm(font());
    return {200, 18 + 4 + fm.height()};
}

QSize TBarMeter::minimumSizeHint() const {
    // Room for the end numbers and one between them; narrower scales leave
    // out numbers, never ticks.
    const QFontMetrics fm(font());
    const int label_width = fm.horizontalAdvance(QString::number(m_max, 'g', 7)) + 6;
    return {4 * label_width, 12 + 4 + fm.height()};
}

void TBarMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font());
    const QColor text = palette().color(QPalette::WindowText);

    // Half a scale number of room at each end keeps the end numbers inside.
    const double inset = fm.horizontalAdvance(QString::number(m_max, 'g', 7)) / 2 + 2;
    const double label_h = fm.height();
    const double tick_h = 4;
    const QRectF bar(inset, 1, std::max(1.0, width() - 2 * inset),
                     std::max(4.0, height() - label_h - tick_h - 2));

    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRect(bar);

    const bool out = outOfScale();
    // The share of the bar to fill, from 0 to 1: a value of 25 on a 0 to 100 scale gives 0.25.
    const double fraction = (barPosition() - m_min) / (m_max - m_min);
    if (fraction > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(out ? kOutOfScaleColour : kBarColour);
        p.drawRect(
            QRectF(bar.left() + 1, bar.top() + 1, (bar.width() - 2) * fraction, bar.height() - 2));
    }
    if (out) {
        // A wedge at the end where the value went off the scale.
        const bool low = fraction == 0;
        const double x = low ? bar.left() : bar.right();
        const double d = std::min(bar.height() / 2, inset - 1);
        const QPointF tip(low ? x - d : x + d, bar.center().y());
        const QPointF wedge[] = {tip, QPointF(x, bar.center().y() - d),
                                 QPointF(x, bar.center().y() + d)};
        p.setPen(Qt::NoPen);
        p.setBrush(kOutOfScaleColour);
        p.drawPolygon(wedge, 3);
    }

    p.setPen(QPen(text, 1));
    // The number of tick intervals. The 1e-9 absorbs rounding, so 0 to 1 in steps of 0.1 gives 10
    // and not 9.
    const int steps = static_cast<int>(std::floor((m_max - m_min) / m_step + 1e-9));
    // Numbers on every tick when they fit, otherwise on every second, third...
    // tick, always on both ends.
    const double tick_pitch = bar.width() * m_step / (m_max - m_min);
    // every becomes the smallest divisor of steps whose label spacing reaches 2 * inset + 4, so
    // the last tick is always labelled. With 10 steps at a 30-pixel pitch and 70 pixels needed, 1
    // and 2 are too close and 3 does not divide 10, so every is 5. If none fits, every reaches
    // steps and only the ends are numbered.
    int every = 1;
    while (every < steps && (steps % every != 0 || tick_pitch * every < 2 * inset + 4)) ++every;
    for (int i = 0; i <= steps; ++i) {
        // Each tick value is computed from i rather than by adding steps, so rounding errors do
        // not build up.
        const double v = m_min + i * m_step;
        const double x = bar.left() + bar.width() * (v - m_min) / (m_max - m_min);
        p.drawLine(QPointF(x, bar.bottom()), QPointF(x, bar.bottom() + tick_h));
        if (i % every != 0) continue;
        const QString label = QString::number(v, 'g', 7);
        const double w = fm.horizontalAdvance(label) + 2;
        p.drawText(QRectF(x - w / 2, bar.bottom() + tick_h, w, label_h), Qt::AlignCenter, label);
    }
}
