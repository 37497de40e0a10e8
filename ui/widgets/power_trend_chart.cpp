/*
 * Draws power points on a polar chart as a half-transparent line and paints the angular labels by
 * hand outside the rim. The constructor builds the chart, axes and series once and shows an
 * initial series made from empty points. Show_trend updates the labels through SetLabels, replaces
 * the points and the pen colour only when they change, and sets the radial scale from the largest
 * drawn radius through Trend_radial_maximum. drawForeground reads the labels and their angles back
 * from the angular axis to place them.
 */
#include "ui/widgets/power_trend_chart.h"

#include <QCategoryAxis>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPolarChart>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kMinimumRadialMaximum = 100;  // W: an idle meter still gets a scale
constexpr int kTransparentAlpha = 128;         // 50 %
constexpr int kRadialRings = 4;
constexpr int kLabelPixels = 9;

QColor SeriesColour(TRgb c) {
    return QColor(c.r, c.g, c.b, kTransparentAlpha);
}

}  // namespace

double Trend_radial_maximum(double largest_radius) {
    // A radius of 100 or less, or NaN, gives 100. For 340 the magnitude is 100; 100, 200 and 250
    // fall short, so the result is 500.
    if (!(largest_radius > kMinimumRadialMaximum)) return kMinimumRadialMaximum;
    const double magnitude = std::pow(10.0, std::floor(std::log10(largest_radius)));
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
        if (m * magnitude >= largest_radius) return m * magnitude;
    }
    // Reached above five times the magnitude: 700 gives 1000.
    return 10 * magnitude;
}

TPowerTrendChart::TPowerTrendChart(QWidget* parent)
    // Handed to the base at construction: a chart given later through
    // setChart would leave the view's own first chart behind.
    : QChartView(new QPolarChart, parent),
      m_chart(static_cast<QPolarChart*>(chart())),
      m_series(new QLineSeries),
      m_angular(new QCategoryAxis),
      m_radial(new QValueAxis) {
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    // In the constructor this calls the class's own minimumSizeHint, 300 × 300.
    setMinimumSize(minimumSizeHint());

    m_labelFont = font();
    m_labelFont.setPixelSize(kLabelPixels);
    // Each margin leaves one label height plus 4 px outside the plot for the hand-drawn labels.
    const int label_room = QFontMetrics(m_labelFont).height() + 4;

    m_chart->legend()->hide();
    m_chart->setTitle(QString());
    m_chart->setMargins(QMargins(label_room, label_room, label_room, label_room));
    m_chart->setBackgroundRoundness(0);
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);

    // Spokes at every point; labels stand on the spokes like a clock's
    // seconds.
    m_angular->setRange(0, 360);
    m_angular->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The axis's own labels are hidden; drawForeground paints them beyond the rim.
    m_angular->setLabelsVisible(false);
    m_angular->setGridLineColor(QColor(225, 225, 225));
    m_angular->setLineVisible(false);

    m_radial->setRange(0, kMinimumRadialMaximum);
    m_radial->setLabelsVisible(false);
    // Five ticks from 0 to the maximum draw four rings.
    m_radial->setTickCount(kRadialRings + 1);
    m_radial->setGridLineColor(QColor(200, 200, 200));
    m_radial->setLineVisible(false);

    QPen pen(SeriesColour(kTrendPointColour), 2);
    m_series->setPen(pen);
    m_series->setPointsVisible(false);
    m_series->setMarkerSize(1);

    m_chart->addSeries(m_series);
    m_chart->addAxis(m_angular, QPolarChart::PolarOrientationAngular);
    m_chart->addAxis(m_radial, QPolarChart::PolarOrientationRadial);
    m_series->attachAxis(m_angular);
    m_series->attachAxis(m_radial);

    m_points.reserve(kDrawnPoints);
    TPolarSeries start;
    // The initial series goes through the same Show_trend path as later updates.
    Perpare_series_seconds(start, T_zt_serie_points{});
    Show_trend(start);
}

void TPowerTrendChart::SetLabels(const std::vector<TChartPoint>& points) {
    // Only the labels are compared; the same labels at new angles keep the existing categories.
    bool same = points.size() == m_labels.size();
    for (std::size_t i = 0; same && i < points.size(); ++i) same = points[i].label == m_labels[i];
    if (same) return;

    m_labels.clear();
    // Every category is removed before the new ones are appended in point order.
    for (const QString& c : m_angular->categoriesLabels()) m_angular->remove(c);
    // A category ends at its point's angle, where its label is drawn; the
    // first ends at 0, so the axis starts one step before.
    m_angular->setStartValue(-kTrendAngleStep);
    for (const TChartPoint& p : points) {
        m_labels.push_back(p.label);
        m_angular->append(
            QString::fromLatin1(p.label.data(), static_cast<qsizetype>(p.label.size())), p.angle);
    }
    // The full circle is set again after the categories are appended.
    m_angular->setRange(0, 360);
}

void TPowerTrendChart::Show_trend(const TPolarSeries& series) {
    SetLabels(series.points);

    // The chart has no room inside its zero: returned power stands at the
    // centre.
    auto drawn = [](const TChartPoint& p) { return QPointF(p.angle, std::max(0.0, p.radius)); };
    double largest = 0;
    bool same = m_points.size() == static_cast<qsizetype>(series.points.size());
    for (std::size_t i = 0; i < series.points.size(); ++i) {
        const QPointF q = drawn(series.points[i]);
        largest = std::max(largest, q.y());
        // Once the sizes differ, same is false and the && stops m_points.at from reading past the
        // end.
        same = same && m_points.at(static_cast<qsizetype>(i)) == q;
    }
    // Unchanged points leave the chart as it is drawn.
    if (!same) {
        m_points.clear();
        for (const TChartPoint& p : series.points) m_points.append(drawn(p));
        m_series->replace(m_points);
    }

    if (!series.points.empty()) {
        // The pen takes the first point's colour for the whole line.
        const TRgb colour = series.points.front().colour;
        // m_colourSet makes the first non-empty series set the colour even if it equals the
        // default m_colour.
        if (!m_colourSet || !(colour == m_colour)) {
            m_colour = colour;
            m_colourSet = true;
            QPen pen = m_series->pen();
            pen.setColor(SeriesColour(colour));
            m_series->setPen(pen);
        }
    }

    // An empty series leaves largest at 0, so the scale returns to 100.
    const double maximum = Trend_radial_maximum(largest);
    if (maximum != m_radial->max()) m_radial->setRange(0, maximum);
}

void TPowerTrendChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    // The plot area in scene coordinates, the coordinates drawForeground's painter uses.
    const QRectF plot = m_chart->mapRectToScene(m_chart->plotArea());
    const QPointF c = plot.center();
    const QFontMetricsF fm(m_labelFont);
    // Label centres lie half a label beyond the rim.
    const double r = plot.width() / 2 + fm.height() / 2 + 2;
    painter->save();
    painter->setFont(m_labelFont);
    painter->setPen(QColor(60, 60, 60));
    for (const QString& label : m_angular->categoriesLabels()) {
        const double a =
            m_angular->endValue(label) * std::numbers::pi / 180.0;  // clockwise from the top
        // Angles run clockwise from the top, so x uses sine and y minus cosine: 90 degrees lies to
        // the right of the centre.
        const QPointF at(c.x() + r * std::sin(a), c.y() - r * std::cos(a));
        const double w = fm.horizontalAdvance(label) + 2;
        painter->drawText(QRectF(at.x() - w / 2, at.y() - fm.height() / 2, w, fm.height()),
                          Qt::AlignCenter, label);
    }
    painter->restore();
}

QSize TPowerTrendChart::sizeHint() const {
    return {320, 320};
}

QSize TPowerTrendChart::minimumSizeHint() const {
    return {300, 300};
}
