/*
 * Paints a 240-degree dial scale with numbered major ticks, minor ticks between them, a unit text,
 * up to two coloured extra needles and a main needle, all sized from the widget's current radius.
 * The setters store their values and call update only when the drawing would change. Limit holds
 * values outside the range at the scale's ends, so AngleOf always gives an angle on the scale.
 * paintEvent derives the radius and hub from the widget size each time and draws in layers: arc,
 * ticks and labels, unit, extra needles, then main needle and hub.
 */
#include "ui/widgets/dial_gauge.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The scale runs clockwise over 240 degrees, from lower left to lower right;
// its ends lie half a radius below the hub, so the dial is 1.55 radii high.
constexpr double kStartAngle = 210;
constexpr double kSweep = 240;
constexpr double kHeightInRadii = 1.55;
constexpr int kMinorTicksPerMajor = 5;
constexpr int kMargin = 2;

constexpr QColor kNeedleColour(40, 40, 40);
// Indexed by extra needle: entry 0 for needle 0, entry 1 for needle 1.
constexpr QColor kExtraNeedleColours[TDialGauge::kExtraNeedles] = {QColor(220, 0, 0),
                                                                   QColor(0, 90, 220)};

// Degrees run counter-clockwise from three o'clock; y is subtracted because screen y grows
// downward.
QPointF Polar(QPointF centre, double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

// About five intervals of 1, 2, 2.5 or 5 times a power of ten.
double NiceStep(double span) {
    // A zero, negative or NaN span gives 1. A span of 100 gives raw 20 and magnitude 10, so the
    // step is 2 × 10 = 20. A span of 7 gives raw 1.4 and a step of 2.
    if (!(span > 0)) return 1;
    const double raw = span / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * magnitude >= raw) return m * magnitude;
    }
    return 10 * magnitude;
}

}  // namespace

TDialGauge::TDialGauge(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TDialGauge::setRange(double min, double max, double major_step) {
    // A maximum at or below the minimum becomes a scale one unit wide.
    if (max <= min) max = min + 1;
    // A step of 0 or less is replaced by NiceStep of the span.
    const double step = major_step > 0 ? major_step : NiceStep(max - min);
    // An unchanged scale causes no repaint.
    if (min == m_min && max == m_max && step == m_step) return;
    m_min = min;
    m_max = max;
    m_step = step;
    update();
}

void TDialGauge::setUnit(const QString& unit) {
    if (unit == m_unit) return;
    m_unit = unit;
    update();
}

double TDialGauge::Limit(double v) const {
    // NaN stands at the minimum end.
    if (std::isnan(v)) return m_min;
    return std::clamp(v, m_min, m_max);
}

double TDialGauge::AngleOf(double v) const {
    // The minimum maps to 210 degrees (lower left) and the maximum to -30 (lower right). On
    // 0..100, a value of 50 gives 210 - 120 = 90, straight up.
    return kStartAngle - kSweep * (Limit(v) - m_min) / (m_max - m_min);
}

void TDialGauge::setValue(double value) {
    if (value == m_value) return;
    // On 0..100, a move from 120 to 150 is stored, but the needle stays at 100, so no repaint is
    // made.
    const bool moves = Limit(value) != Limit(m_value);
    m_value = value;
    if (moves) update();
}

void TDialGauge::setExtraNeedle(int index, double value) {
    if (index < 0 || index >= kExtraNeedles) return;
    TExtraNeedle& n = m_extra[static_cast<std::size_t>(index)];
    if (n.visible && n.value == value) return;
    // Showing a hidden needle always repaints, even when its value is unchanged.
    const bool moves = !n.visible || Limit(value) != Limit(n.value);
    n.visible = true;
    n.value = value;
    if (moves) update();
}

void TDialGauge::hideExtraNeedle(int index) {
    if (index < 0 || index >= kExtraNeedles) return;
    TExtraNeedle& n = m_extra[static_cast<std::size_t>(index)];
    if (!n.visible) return;
    n.visible = false;
    update();
}

bool TDialGauge::extraNeedleVisible(int index) const {
    return index >= 0 && index < kExtraNeedles && m_extra[static_cast<std::size_t>(index)].visible;
}

double TDialGauge::extraNeedleValue(int index) const {
    // An invalid index yields 0, so extraNeedlePosition then returns Limit(0).
    if (index < 0 || index >= kExtraNeedles) return 0;
    return m_extra[static_cast<std::size_t>(index)].value;
}

double TDialGauge::extraNeedlePosition(int index) const {
    return Limit(extraNeedleValue(index));
}

QSize TDialGauge::sizeHint() const {
    return {180, 150};
}

QSize TDialGauge::minimumSizeHint() const {
    // Below a radius of about 52 pixels the scale numbers become too small
    // to read.
    constexpr int r = 52;
    // 2 × 52 + 4 = 108 px wide, and int(1.55 × 52) + 4 = 84 px high.
    return {2 * r + 2 * kMargin, static_cast<int>(kHeightInRadii * r) + 2 * kMargin};
}

void TDialGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF area = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The radius fits both the width and the 1.55-radius height, and is never below 10. A 180 ×
    // 150 widget has a 176 × 146 area: 88 against 94.2 gives r = 88.
    const double r = std::max(10.0, std::min(area.width() / 2, area.height() / kHeightInRadii));
    // The 1.55r tall dial is centred vertically in the area, with the hub one radius below its
    // top.
    const QPointF c(area.center().x(), area.top() + (area.height() - kHeightInRadii * r) / 2 + r);
    const QColor text = palette().color(QPalette::WindowText);

    // Scale arc and ticks.
    const double ring = 0.93 * r;
    QPen arc_pen(palette().color(QPalette::Mid), std::max(1.0, 0.035 * r));
    arc_pen.setCapStyle(Qt::FlatCap);
    p.setPen(arc_pen);
    const QRectF ring_rect(c.x() - ring, c.y() - ring, 2 * ring, 2 * ring);
    // drawArc takes sixteenths of a degree: from -30 degrees it runs 240 degrees
    // counter-clockwise, from lower right over the top to lower left.
    p.drawArc(ring_rect, static_cast<int>((kStartAngle - kSweep) * 16),
              static_cast<int>(kSweep * 16));

    QFont f = font();
    // Scale numbers are 15 % of the radius, kept between 8 and 28 px.
    f.setPixelSize(std::clamp(static_cast<int>(0.15 * r), 8, 28));
    p.setFont(f);
    const QFontMetricsF fm(f);

    // The 1e-9 keeps rounding from losing the last tick; 0..100 with step 20 gives 5, so six
    // numbered ticks.
    const int majors = static_cast<int>(std::floor((m_max - m_min) / m_step + 1e-9));
    QPen tick_pen(text, std::max(1.0, 0.022 * r));
    QPen minor_pen(text, std::max(0.8, 0.011 * r));
    for (int i = 0; i <= majors; ++i) {
        const double v = m_min + i * m_step;
        const double a = AngleOf(v);
        p.setPen(tick_pen);
        p.drawLine(Polar(c, 0.80 * r, a), Polar(c, ring + 0.02 * r, a));
        // Up to seven significant digits, without trailing zeros.
        const QString label = QString::number(v, 'g', 7);
        const QPointF at = Polar(c, 0.64 * r, a);
        const double w = fm.horizontalAdvance(label) + 2;
        const double h = fm.height();
        p.drawText(QRectF(at.x() - w / 2, at.y() - h / 2, w, h), Qt::AlignCenter, label);
        // No minor ticks follow the last major one, even when the maximum lies beyond it.
        if (i == majors) break;
        p.setPen(minor_pen);
        for (int k = 1; k < kMinorTicksPerMajor; ++k) {
            const double mv = v + m_step * k / kMinorTicksPerMajor;
            // Minor ticks never pass the maximum inside the last interval.
            if (mv > m_max) break;
            const double ma = AngleOf(mv);
            p.drawLine(Polar(c, 0.87 * r, ma), Polar(c, ring, ma));
        }
    }

    if (!m_unit.isEmpty()) {
        p.setPen(text);
        // The unit is centred 0.30 radii below the hub.
        const QPointF at(c.x(), c.y() + 0.30 * r);
        const double w = fm.horizontalAdvance(m_unit) + 4;
        p.drawText(QRectF(at.x() - w / 2, at.y() - fm.height() / 2, w, fm.height()),
                   Qt::AlignCenter, m_unit);
    }

    // Extra needles under the main one, the main needle on top.
    for (int i = kExtraNeedles - 1; i >= 0; --i) {
        const TExtraNeedle& n = m_extra[static_cast<std::size_t>(i)];
        if (!n.visible) continue;
        QPen pen(kExtraNeedleColours[i], std::max(1.5, 0.03 * r));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double a = AngleOf(n.value);
        p.drawLine(Polar(c, 0.10 * r, a), Polar(c, 0.90 * r, a));
    }

    const double a = AngleOf(m_value);
    // A kite: its tip 0.86 radii out, its sides 0.035 radii across the hub, and its tail 0.14
    // radii behind.
    QPainterPath needle;
    needle.moveTo(Polar(c, 0.86 * r, a));
    needle.lineTo(Polar(c, 0.035 * r, a - 90));
    needle.lineTo(Polar(c, 0.14 * r, a + 180));
    needle.lineTo(Polar(c, 0.035 * r, a + 90));
    needle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kNeedleColour);
    p.drawPath(needle);
    // The hub disc, filled by the same brush as the needle.
    p.drawEllipse(c, 0.07 * r, 0.07 * r);
}
