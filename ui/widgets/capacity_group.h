// The "Capacity tariff" group of "Electricity data" (e-MUCS 1.7.1): the
// current quarter-hour's average demand on a dial with the month's peak as
// its red needle, the month's peak with its time, and a bar chart of the
// peaks of the last 13 months. It shows the view the core made.
#pragma once

#include <QChartView>
#include <QGroupBox>

#include "dashboard/dashboard.h"

class QBarCategoryAxis;
class QBarSet;
class QLabel;
class QValueAxis;
class TDialGauge;

class TCapacityGroup : public QGroupBox {
    Q_OBJECT

  public:
    explicit TCapacityGroup(QWidget* parent = nullptr);

    void Show(const TCapacityView& view);

    TDialGauge* dial() const { return m_dial; }
    QChartView* chartView() const { return m_chartView; }
    // The bars, oldest month first.
    QBarSet* bars() const { return m_bars; }
    QBarCategoryAxis* months() const { return m_months; }

  private:
    TDialGauge* m_dial = nullptr;
    QLabel* m_demand = nullptr;
    QLabel* m_peak = nullptr;
    QLabel* m_peakTime = nullptr;
    QChartView* m_chartView = nullptr;
    QBarSet* m_bars = nullptr;
    QBarCategoryAxis* m_months = nullptr;
    QValueAxis* m_axis = nullptr;
    TCapacityView m_shown;
};
