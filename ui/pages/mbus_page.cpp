/*
 * Builds and fills the mBus dashboard page, with one group box per channel for kChannels channels,
 * arranged two per row. Each group shows device IDs, device type, valve switch, two volume
 * registers with timestamps, and a usage dial. The constructor calls Build_channel for channels 1
 * to kChannels, and Build_channel keeps every widget pointer in m_channels[n-1]. Show then copies
 * each TMbusChannelView from the dashboard view into the matching channel, showing or hiding whole
 * groups and passing sent flags to Set_sent.
 */
#include "ui/pages/mbus_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <string>

#include "ui/pages/page_helpers.h"
#include "ui/widgets/dial_gauge.h"
#include "ui/widgets/led_number.h"
#include "ui/widgets/rotary_switch.h"
#include "ui/widgets/scrolling_text.h"

using namespace dashboard_ui;

namespace {

// Object names carry the channel number: "Valve_switch" of channel 2 is
// "Valve_switch2".
QString Name(const char* base, int n) {
    // The number is appended directly, with no separator added: base "mBus_ID1_" with n = 2 gives
    // "mBus_ID1_2".
    return QLatin1String(base) + QString::number(n);
}

}  // namespace

TMbusPage::TMbusPage(QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    grid->setSpacing(kSpacing);
    for (int n = 1; n <= kChannels; ++n) {
        // Channel n goes to row (n-1)/2 and column (n-1)%2. Channel 3, for example, lands at row
        // 1, column 0.
        grid->addWidget(Build_channel(content, n), (n - 1) / 2, (n - 1) % 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Groups keep their own height at the top; hidden channels leave no gap
    // between the groups that are shown.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0, 1, 2);
    m_scroll = Put_in_scroll_area(this, content);
    // Fills the page from a default view, so widgets and group visibility start in a defined state
    // before the first telegram.
    Show(TDashboardView{});
}

QWidget* TMbusPage::Build_channel(QWidget* parent, int n) {
    // n must lie between 1 and the size of m_channels, because it indexes the array without a
    // bounds check.
    TChannel& ch = m_channels[static_cast<std::size_t>(n - 1)];
    ch.group = new QGroupBox(QStringLiteral("mBus [%1]").arg(n), parent);
    ch.group->setObjectName(Name("gb_mBus", n));
    auto* layout = new QGridLayout(ch.group);
    Compact(layout);
    layout->setHorizontalSpacing(kSpacing);
    // Rows are spaced half as tightly as columns.
    layout->setVerticalSpacing(kSpacing / 2);

    // Device IDs over the type.
    auto* ids = new QGroupBox(QStringLiteral("Device IDs"), ch.group);
    {
        auto* g = new QGridLayout(ids);
        Compact(g);
        ch.id1 = new TScrollingText(ids);
        ch.id1->setObjectName(Name("mBus_ID1_", n));
        ch.id2 = new TScrollingText(ids);
        ch.id2->setObjectName(Name("mBus_ID2_", n));
        g->addWidget(Caption(QStringLiteral("ID1:"), ids), 0, 0);
        g->addWidget(ch.id1, 0, 1);
        g->addWidget(Caption(QStringLiteral("ID2:"), ids), 1, 0);
        g->addWidget(ch.id2, 1, 1);
        g->setColumnStretch(1, 1);
    }
    layout->addWidget(ids, 0, 0);

    auto* type = new QGroupBox(QStringLiteral("Device type"), ch.group);
    {
        auto* row = new QHBoxLayout(type);
        Compact(row);
        ch.device_type = new QLabel(type);
        ch.device_type->setObjectName(Name("Label_mBus_device_type", n));
        ch.device_type->setAlignment(Qt::AlignCenter);
        QFont f = ch.device_type->font();
        f.setBold(true);
        // The device type is drawn bold and 3 points larger than the default font.
        f.setPointSizeF(f.pointSizeF() + 3);
        ch.device_type->setFont(f);
        row->addWidget(ch.device_type);
    }
    layout->addWidget(type, 0, 1);

    // Each register: its caption, the LED display with its unit, and under
    // them the time stamp.
    auto* registers = new QGroupBox(QStringLiteral("Registers"), ch.group);
    {
        auto* g = new QGridLayout(registers);
        Compact(g);
        // Each register takes three rows: its caption across both columns, the LED with its "m3"
        // unit, and its timestamp across both columns.
        auto add_register = [&](int row, const QString& caption, const char* led_name,
                                const char* time_name, TLedNumber*& led, QLabel*& time) {
            g->addWidget(Caption(caption, registers), row, 0, 1, 2);
            led = new TLedNumber(9, registers);
            led->setObjectName(Name(led_name, n));
            time = new QLabel(registers);
            time->setObjectName(Name(time_name, n));
            g->addWidget(led, row + 1, 0);
            g->addWidget(Caption(QStringLiteral("m3"), registers), row + 1, 1);
            g->addWidget(time, row + 2, 0, 1, 2);
        };
        add_register(0, QStringLiteral("Temperature corrected volume"), "LED_mBus_temp_corr",
                     "Label_mBus_temp_corr_timestamp", ch.temp_corr, ch.temp_corr_time);
        // Starts at row 3 because the first register fills rows 0 to 2.
        add_register(3, QStringLiteral("Not temerature corrected volume"), "LED_mBus_not_temp_corr",
                     "Label_mBus_not_temp_corr_timestamp", ch.not_temp_corr, ch.not_temp_corr_time);
        g->setColumnStretch(0, 1);
    }
    // The registers span columns 0 and 1, under the IDs and the type. The usage dial takes column
    // 2 beside them.
    layout->addWidget(registers, 1, 0, 1, 2);

    auto* valve = new QGroupBox(QStringLiteral("Valve state:"), ch.group);
    {
        auto* row = new QHBoxLayout(valve);
        Compact(row);
        ch.valve = new TRotarySwitch(valve);
        ch.valve->setObjectName(Name("Valve_switch", n));
        QStringList texts;
        for (const char* t : kSwitchPositionTexts) texts << QLatin1String(t);
        ch.valve->setPositionTexts(texts);
        row->addWidget(ch.valve);
    }
    layout->addWidget(valve, 0, 2);

    auto* usage = new QGroupBox(QStringLiteral("Usage"), ch.group);
    {
        auto* v = new QVBoxLayout(usage);
        Compact(v);
        ch.usage = new TDialGauge(usage);
        ch.usage->setObjectName(Name("Gauge_mBus_usage", n));
        ch.usage->setRange(static_cast<double>(kUsageDialRange.min),
                           static_cast<double>(kUsageDialRange.max), 20);
        ch.usage->setUnit(QStringLiteral("[liters]"));
        ch.usage_label = new QLabel(usage);
        ch.usage_label->setObjectName(Name("Label_mBus_usage", n));
        QFont f = ch.usage_label->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() + 2);
        ch.usage_label->setFont(f);
        auto* label_row = new QHBoxLayout;
        label_row->setSpacing(4);
        label_row->addStretch(1);
        label_row->addWidget(ch.usage_label);
        label_row->addWidget(Caption(QStringLiteral("[liters]"), usage));
        label_row->addStretch(1);
        v->addWidget(ch.usage, 1);
        v->addLayout(label_row);
    }
    layout->addWidget(usage, 1, 2);
    // The outer columns get three times the spare width of the narrow middle column. Row 1,
    // holding the registers and usage, gets all spare height.
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 3);
    layout->setRowStretch(1, 1);
    return ch.group;
}

void TMbusPage::Show(const TDashboardView& v) {
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        const TMbusChannelView& cv = v.mBus[i];
        TChannel& ch = m_channels[i];
        // The channel's whole group follows the view's visible flag, so hidden channels take no
        // grid space.
        Set_shown(ch.group, cv.visible);
        ch.id1->setText(Latin1(cv.ID1));
        ch.id2->setText(Latin1(cv.ID2));
        Set_text(ch.device_type, Latin1(cv.device_type));
        ch.temp_corr->setText(Latin1(cv.temp_corr_register));
        Set_text(ch.temp_corr_time, Latin1(cv.temp_corr_timestamp));
        ch.not_temp_corr->setText(Latin1(cv.not_temp_corr_register));
        Set_text(ch.not_temp_corr_time, Latin1(cv.not_temp_corr_timestamp));
        // Without a sent valve state, setNoPosition clears the switch rather than keep an older
        // position.
        if (cv.valve_sent) {
            ch.valve->setPosition(cv.valve_switch_position);
        } else {
            ch.valve->setNoPosition();
        }
        ch.usage->setValue(cv.usage_dial.ToDouble());
        Set_text(ch.usage_label, Latin1(cv.usage_label));
        Set_sent(ch.id1, cv.ID1_sent);
        Set_sent(ch.id2, cv.ID2_sent);
        Set_sent(ch.device_type, cv.device_type_sent);
        Set_sent(ch.temp_corr, cv.temp_corr_sent);
        Set_sent(ch.temp_corr_time, cv.temp_corr_sent);
        // The usage dial and label have no flag of their own. They follow temp_corr_sent, the
        // temperature-corrected register's flag.
        Set_sent(ch.usage, cv.temp_corr_sent);
        Set_sent(ch.usage_label, cv.temp_corr_sent);
        Set_sent(ch.not_temp_corr, cv.not_temp_corr_sent);
        Set_sent(ch.not_temp_corr_time, cv.not_temp_corr_sent);
        Set_sent(ch.valve, cv.valve_sent);
    }
}
