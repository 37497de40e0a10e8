// The "mBus data" page: one group per M-Bus channel, "mBus [1]" to
// "mBus [4]", with the device's IDs and type, both volume registers with
// their time stamps, the valve switch and the usage since the previous
// telegram. It shows the dashboard view the core made and decides nothing
// itself.
#pragma once

#include <QWidget>
#include <array>

#include "dashboard/dashboard.h"

class QGroupBox;
class QLabel;
class QScrollArea;
class TDialGauge;
class TLedNumber;
class TRotarySwitch;
class TScrollingText;

class TMbusPage : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kChannels = 4;

    explicit TMbusPage(QWidget* parent = nullptr);

    // After every dashboard update: the channel groups take the view's values.
    void Show(const TDashboardView& view);

    QScrollArea* scrollArea() const { return m_scroll; }

  private:
    struct TChannel {
        QGroupBox* group = nullptr;
        TScrollingText* id1 = nullptr;
        TScrollingText* id2 = nullptr;
        QLabel* device_type = nullptr;
        TLedNumber* temp_corr = nullptr;
        QLabel* temp_corr_time = nullptr;
        TLedNumber* not_temp_corr = nullptr;
        QLabel* not_temp_corr_time = nullptr;
        TRotarySwitch* valve = nullptr;
        TDialGauge* usage = nullptr;
        QLabel* usage_label = nullptr;
    };

    QWidget* Build_channel(QWidget* parent, int n);

    QScrollArea* m_scroll = nullptr;
    std::array<TChannel, kChannels> m_channels;
};
