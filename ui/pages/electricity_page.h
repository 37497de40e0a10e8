// The "Electricity data" page: energy registers, power balance with its
// running extremes, the three phases, breaker, limiter, fuse, tariff,
// messages, power failures, identification, CRC and the power trend. It
// shows the dashboard view the core made and decides nothing itself.
#pragma once

#include <QWidget>
#include <array>

#include "dashboard/dashboard.h"

class QGroupBox;
class QLabel;
class QScrollArea;
class TBarMeter;
class TCapacityGroup;
class TDialGauge;
class TLedNumber;
class TPowerTrendChart;
class TRotarySwitch;
class TScrollingText;

class TElectricityPage : public QWidget {
    Q_OBJECT

  public:
    explicit TElectricityPage(QWidget* parent = nullptr);

    // After every dashboard update: the indicators take the view's values.
    void Show(const TDashboardView& view);
    // After every dashboard update: the chart takes the trend's series.
    void Show_trend(const TPowerTrend& trend);

    TPowerTrendChart* chart() const { return m_chart; }
    QScrollArea* scrollArea() const { return m_scroll; }
    TCapacityGroup* capacityGroup() const { return m_capacity; }

  private:
    struct TPhase {
        QGroupBox* group = nullptr;
        TDialGauge* power = nullptr;
        QLabel* power_label = nullptr;
        TDialGauge* current = nullptr;
        QLabel* current_label = nullptr;
        TBarMeter* voltage = nullptr;
        QLabel* voltage_label = nullptr;
        QLabel* sags = nullptr;
        QLabel* swells = nullptr;
    };

    QWidget* Build_energy(QWidget* parent, int tariff, TLedNumber*& used, TLedNumber*& produced);
    QWidget* Build_phase(QWidget* parent, int phase);
    QWidget* Build_info(QWidget* parent);
    void Show_crc_colour(TRgb colour);

    QScrollArea* m_scroll = nullptr;

    TLedNumber* m_usedT1 = nullptr;
    TLedNumber* m_producedT1 = nullptr;
    TLedNumber* m_usedT2 = nullptr;
    TLedNumber* m_producedT2 = nullptr;

    TDialGauge* m_eleGauge = nullptr;
    QLabel* m_powerBalans = nullptr;
    std::array<TPhase, 3> m_phases;

    TRotarySwitch* m_breaker = nullptr;
    QWidget* m_limiterPanel = nullptr;
    TDialGauge* m_limiter = nullptr;
    QLabel* m_limiterLabel = nullptr;
    QWidget* m_fusePanel = nullptr;
    TDialGauge* m_fuse = nullptr;
    QLabel* m_fuseLabel = nullptr;

    QWidget* m_tariffPanel = nullptr;
    QLabel* m_tariffNumber = nullptr;
    QLabel* m_tariffText = nullptr;

    TScrollingText* m_textMessage = nullptr;
    TScrollingText* m_consumerMessage = nullptr;
    QLabel* m_powerFailures = nullptr;
    QLabel* m_longPowerFailures = nullptr;
    TScrollingText* m_failureLog = nullptr;
    QLabel* m_logEntryCount = nullptr;

    QLabel* m_timestamp = nullptr;
    TScrollingText* m_eleId = nullptr;
    TScrollingText* m_headerInfo = nullptr;
    TScrollingText* m_p1Version = nullptr;
    QGroupBox* m_crcGroup = nullptr;
    QLabel* m_crcReceived = nullptr;
    QLabel* m_crcCalculated = nullptr;
    bool m_crcColourShown = false;
    TRgb m_crcColour{};

    TPowerTrendChart* m_chart = nullptr;
    TCapacityGroup* m_capacity = nullptr;
};
