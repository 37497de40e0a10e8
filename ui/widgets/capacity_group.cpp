/*
 * Builds the capacity tariff group. On the left sit a demand dial that shows the month's peak as
 * extra needle 0, and labels for the average, the peak and the peak's time; on the right sits a
 * bar chart of monthly peaks. The constructor lays everything out once in a grid and keeps
 * pointers to the parts Show updates. Show copies the view's fields onto their widgets on every
 * call. It rebuilds the bars, month names and value axis only when they differ from the view kept
 * in m_shown.
 */
#include "ui/widgets/capacity_group.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QLabel>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "ui/pages/page_helpers.h"
#include "ui/widgets/dial_gauge.h"

using namespace dashboard_ui;

namespace {

constexpr int kLabelPixels = 9;
constexpr double kMinimumAxisMaximum = 5;  // kW: a quiet history still gets a scale

// The bar chart's scale: the next whole number of kW above the highest peak.
double Axis_maximum(const TCapacityView& v) {
    // Starting from the minimum, an empty history (months 0) or one whose peaks all stay below 5
    // kW still gets a 0..5 scale. Peaks of 3.2 and 7.4 give ceil(7.4) = 8. month_peaks must hold
    // at least v.months entries.
    double top = kMinimumAxisMaximum;
    for (std::size_t i = 0; i < v.months; ++i) top = std::max(top, v.month_peaks[i].ToDouble());
    return std::ceil(top);
}

}  // namespace

TCapacityGroup::TCapacityGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("Capacity tariff"), parent) {
    setObjectName(QStringLiteral("gb_capacity_tariff"));
    auto* g = new QGridLayout(this);
    Compact(g);

    m_dial = new TDialGauge(this);
    m_dial->setObjectName(QStringLiteral("Gauge_demand_average"));
    // The numbered tick every 5 kW is passed explicitly, so the dial does not pick its own step
    // for kDemandDialRange.
    m_dial->setRange(static_cast<double>(kDemandDialRange.min),
                     static_cast<double>(kDemandDialRange.max), 5);
    m_dial->setUnit(QStringLiteral("[kW]"));
    m_demand = Value_label("Label_demand_average", this, true);
    m_peak = Value_label("Label_month_peak", this, true);
    m_peakTime = Value_label("Label_month_peak_time", this);
    // The peak's time is drawn two pixels larger than the chart's axis labels.
    QFont time_font = m_peakTime->font();
    time_font.setPixelSize(kLabelPixels + 2);
    m_peakTime->setFont(time_font);

    // The legend, the rounding and every margin are cleared so the small chart fills the whole
    // area its view is given.
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    // One bar set, holding one bar per month in the order Show appends them.
    m_bars = new QBarSet(QStringLiteral("Peak [kW]"));
    m_bars->setColor(QColor(0x00, 0x60, 0xBF));
    auto* series = new QBarSeries;
    series->append(m_bars);
    chart->addSeries(series);
    QFont small = font();
    small.setPixelSize(kLabelPixels);
    m_months = new QBarCategoryAxis;
    m_months->setLabelsFont(small);
    // Vertical month names keep thirteen categories from crowding the narrow axis.
    m_months->setLabelsAngle(-90);
    m_axis = new QValueAxis;
    m_axis->setLabelsFont(small);
    m_axis->setLabelFormat(QStringLiteral("%.0f"));
    // Range used until the first history arrives; Show replaces it through Axis_maximum.
    m_axis->setRange(0, kMinimumAxisMaximum);
    m_axis->setTitleText(QStringLiteral("kW"));
    m_axis->setTitleFont(small);
    chart->addAxis(m_months, Qt::AlignBottom);
    chart->addAxis(m_axis, Qt::AlignLeft);
    // Both the series and the axes must already belong to the chart before attachAxis links them,
    // hence this order.
    series->attachAxis(m_months);
    series->attachAxis(m_axis);
    m_chartView = new QChartView(chart, this);
    m_chartView->setObjectName(QStringLiteral("Chart_month_peaks"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setFrameShape(QFrame::NoFrame);
    m_chartView->setMinimumSize(160, 150);
    m_chartView->setToolTip(QStringLiteral("Peaks of the last 13 months [kW]"));

    // The dial over the values on the left, the months' peaks on the right.
    auto* average = Caption(QStringLiteral("Average:"), this);
    average->setToolTip(QStringLiteral("Current average demand (quarter-hour) [kW]"));
    auto* peak = Caption(QStringLiteral("Peak:"), this);
    peak->setToolTip(QStringLiteral("Maximum demand of the running month [kW]"));
    // The dial spans both left columns of row 0, captions and values fill rows 1 and 2, the time
    // spans row 3, and the chart takes column 2 across all four rows. The stretches give spare
    // width to the chart and spare height to the dial.
    g->addWidget(m_dial, 0, 0, 1, 2);
    g->addWidget(average, 1, 0);
    g->addWidget(m_demand, 1, 1);
    g->addWidget(peak, 2, 0);
    g->addWidget(m_peak, 2, 1);
    g->addWidget(m_peakTime, 3, 0, 1, 2);
    g->addWidget(m_chartView, 0, 2, 4, 1);
    g->setColumnStretch(2, 1);
    g->setRowStretch(0, 1);
}

void TCapacityGroup::Show(const TCapacityView& v) {
    Set_shown(this, v.panel);
    m_dial->setValue(v.demand_dial.ToDouble());
    // Without a sent peak the extra needle is hidden rather than left standing at an older peak.
    if (v.peak_sent) {
        m_dial->setExtraNeedle(0, v.peak_needle.ToDouble());
    } else {
        m_dial->hideExtraNeedle(0);
    }
    Set_text(m_demand, Latin1(v.demand_label));
    Set_text(m_peak, Latin1(v.peak_label));
    Set_text(m_peakTime, Latin1(v.peak_time));
    // The dial and demand label follow demand_sent, the peak and its time follow peak_sent, and
    // the chart follows history_sent.
    Set_sent(m_dial, v.demand_sent);
    Set_sent(m_demand, v.demand_sent);
    Set_sent(m_peak, v.peak_sent);
    Set_sent(m_peakTime, v.peak_sent);
    Set_sent(m_chartView, v.history_sent);

    // The chart is redrawn only when its months or peaks change.
    if (v.months != m_shown.months || v.month_names != m_shown.month_names ||
        v.month_peaks != m_shown.month_peaks) {
        QStringList names;
        QList<qreal> peaks;
        for (std::size_t i = 0; i < v.months; ++i) {
            names << Latin1(v.month_names[i]);
            peaks << v.month_peaks[i].ToDouble();
        }
        // Old bars are removed before the new peaks are appended, so the set holds exactly
        // v.months values, oldest first as given.
        m_bars->remove(0, m_bars->count());
        m_bars->append(peaks);
        m_months->clear();
        m_months->append(names);
        // The scale is recomputed only together with the bars, from the same months and peaks.
        m_axis->setRange(0, Axis_maximum(v));
    }
    // Stored after the comparison, so the next call is compared against this view.
    m_shown = v;
}
