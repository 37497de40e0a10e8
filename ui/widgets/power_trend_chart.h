// The "Actual electricity" chart: the power trend drawn like a clock face,
// one spoke per telegram, 6 degrees apart, clockwise from the top, the
// distance from the centre being the power in watts.
#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>
#include <string>
#include <vector>

#include "dashboard/power_trend.h"

class QCategoryAxis;
class QLineSeries;
class QPolarChart;
class QValueAxis;

class TPowerTrendChart : public QChartView {
    Q_OBJECT

  public:
    explicit TPowerTrendChart(QWidget* parent = nullptr);

    // Takes over the points of the trend's series: angle, radius, label and
    // colour. A negative radius is drawn at the centre.
    void Show_trend(const TPolarSeries& series);

    QPolarChart* polarChart() const { return m_chart; }
    QLineSeries* series() const { return m_series; }
    QCategoryAxis* angularAxis() const { return m_angular; }
    QValueAxis* radialAxis() const { return m_radial; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    // The clock labels, all sixty of them: the axis itself leaves out
    // labels it finds crowded.
    void drawForeground(QPainter* painter, const QRectF& rect) override;

  private:
    void SetLabels(const std::vector<TChartPoint>& points);

    QPolarChart* m_chart;
    QLineSeries* m_series;
    QCategoryAxis* m_angular;
    QValueAxis* m_radial;
    QList<QPointF> m_points;  // the points last drawn
    std::vector<std::string> m_labels;
    QFont m_labelFont;
    TRgb m_colour{};
    bool m_colourSet = false;
};

// The radial maximum for a largest radius: the next step of 1, 2, 2.5 or 5
// times a power of ten at or above it, at least 100 W.
double Trend_radial_maximum(double largest_radius);
