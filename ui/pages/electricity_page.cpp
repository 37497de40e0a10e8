/*
 * Builds and fills the electricity dashboard page: energy registers, tariff, breaker, CRC, limiter
 * and fuse on the left, the power balance gauge and trend chart in the middle, and the three
 * phases over the message and identification texts on the right. The constructor builds every
 * widget once and keeps pointers to them in members, while the Build_ helpers fill those members
 * through reference parameters or m_phases. Show copies a TDashboardView into the widgets after
 * each update, passing each value's sent flag on to Set_sent. Show_trend feeds the chart
 * separately, and Show_crc_colour keeps the last CRC colour so it only repaints on change.
 */
#include "ui/pages/electricity_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>
#include <string>

#include "ui/pages/page_helpers.h"
#include "ui/widgets/bar_meter.h"
#include "ui/widgets/capacity_group.h"
#include "ui/widgets/dial_gauge.h"
#include "ui/widgets/led_number.h"
#include "ui/widgets/power_trend_chart.h"
#include "ui/widgets/rotary_switch.h"
#include "ui/widgets/scrolling_text.h"

using namespace dashboard_ui;

namespace {

// Turns the kSwitchPositionTexts table into the QStringList that TRotarySwitch::setPositionTexts
// takes, keeping the table's order.
QStringList Switch_texts() {
    QStringList texts;
    for (const char* t : kSwitchPositionTexts) texts << QLatin1String(t);
    return texts;
}

// A value label with its unit after it, centred together.
QWidget* Value_with_unit(QWidget* parent, QLabel* value, const QString& unit) {
    // The stretches on both sides push the value and its unit together into the centre. Zero
    // margins stop this row adding its own inset inside the group's layout.
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    row->addWidget(value);
    row->addWidget(Caption(unit, w));
    row->addStretch(1);
    return w;
}

// Makes a named TDialGauge from a TDialRange, casting min and max to double. The step is passed
// through unchanged, for example 2500 for the power dials and 20 for the limiter.
TDialGauge* Dial(QWidget* parent, const char* object_name, TDialRange range, double step,
                 const QString& unit) {
    auto* d = new TDialGauge(parent);
    d->setObjectName(QLatin1String(object_name));
    d->setRange(static_cast<double>(range.min), static_cast<double>(range.max), step);
    d->setUnit(unit);
    return d;
}

}  // namespace

TElectricityPage::TElectricityPage(QWidget* parent) : QWidget(parent) {
    // content holds the whole three-column grid and is handed to Put_in_scroll_area once every
    // group has been built.
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    grid->setHorizontalSpacing(kSpacing);
    grid->setVerticalSpacing(kSpacing);

    // --- Left: energy registers, tariff, breaker, limiter and fuse, CRC.
    auto* left = new QVBoxLayout;
    left->setSpacing(kSpacing);
    // Build_energy writes the new LED displays into m_usedT1/m_producedT1 and then T2 through its
    // reference parameters. These members must be set before the Show call at the end of the
    // constructor uses them.
    left->addWidget(Build_energy(content, 1, m_usedT1, m_producedT1));
    left->addWidget(Build_energy(content, 2, m_usedT2, m_producedT2));

    auto* tariff = Group(QStringLiteral("Tariff"), "panel_tariff", content);
    // Kept so Show can hide or show the whole tariff group from the view's panel_tariff flag.
    m_tariffPanel = tariff;
    {
        auto* row = new QHBoxLayout(tariff);
        Compact(row);
        m_tariffNumber = Value_label("Label_tariff_number", tariff, true, 2);
        m_tariffText = Value_label("Label_tariff_text", tariff, true, 2);
        // The text takes twice the spare width that the tariff number does (stretch 2 against 1).
        row->addWidget(m_tariffNumber, 1);
        row->addWidget(m_tariffText, 2);
    }
    left->addWidget(tariff);

    auto* breaker = Group(QStringLiteral("Breaker state:"), "gb_breaker_state", content);
    {
        auto* row = new QHBoxLayout(breaker);
        Compact(row);
        m_breaker = new TRotarySwitch(breaker);
        m_breaker->setObjectName(QStringLiteral("VrRotarySwitch1"));
        // Its position captions come from the same table the mBus valve switches use.
        m_breaker->setPositionTexts(Switch_texts());
        row->addWidget(m_breaker);
    }
    left->addWidget(breaker);

    m_crcGroup = Group(QStringLiteral("CRC"), "gb_CRC", content);
    {
        auto* g = new QGridLayout(m_crcGroup);
        Compact(g);
        m_crcReceived = Value_label("Label_CRC_received", m_crcGroup, true, 0,
                                    Qt::AlignLeft | Qt::AlignVCenter);
        m_crcCalculated = Value_label("Label_CRC_calculated", m_crcGroup, true, 0,
                                      Qt::AlignLeft | Qt::AlignVCenter);
        g->addWidget(Caption(QStringLiteral("received:"), m_crcGroup), 0, 0);
        g->addWidget(m_crcReceived, 0, 1);
        g->addWidget(Caption(QStringLiteral("calculated:"), m_crcGroup), 0, 2);
        g->addWidget(m_crcCalculated, 0, 3);
        // Only the two value columns stretch, so the "received:" and "calculated:" captions keep
        // their natural width.
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    left->addWidget(m_crcGroup);

    {
        // Limiter and fuse sit side by side in a nested row. That row is added to the left column
        // with stretch 1, so it takes the column's spare height.
        auto* row = new QHBoxLayout;
        row->setSpacing(kSpacing);
        auto* limiter =
            Group(QStringLiteral("Limiter threshold"), "Panel_Limiter_threshold", content);
        // Kept, like m_fusePanel, so Show can switch the whole group from Panel_Limiter_threshold.
        m_limiterPanel = limiter;
        auto* lv = new QVBoxLayout(limiter);
        Compact(lv);
        m_limiter =
            Dial(limiter, "Gauge_limiter_threshold", kLimiterDialRange, 20, QStringLiteral("[kW]"));
        m_limiterLabel = Value_label("Label_limiter_threshold", limiter, true);
        lv->addWidget(m_limiter, 1);
        lv->addWidget(Value_with_unit(limiter, m_limiterLabel, QStringLiteral("[kW]")));
        row->addWidget(limiter);

        auto* fuse = Group(QStringLiteral("Fuse supervision"), "Panel_Fuse_supervision", content);
        m_fusePanel = fuse;
        auto* fv = new QVBoxLayout(fuse);
        Compact(fv);
        m_fuse = Dial(fuse, "Gauge_fuse_supervision", kFuseDialRange, 200, QStringLiteral("[A]"));
        m_fuseLabel = Value_label("Label_fuse_supervision", fuse, true);
        fv->addWidget(m_fuse, 1);
        fv->addWidget(Value_with_unit(fuse, m_fuseLabel, QStringLiteral("[A]")));
        row->addWidget(fuse);
        left->addLayout(row, 1);
    }
    // e-MUCS 1.7.1 only, which shows no limiter or fuse: the capacity tariff.
    m_capacity = new TCapacityGroup(content);
    // Starts hidden. After this, only m_capacity->Show in Show touches it.
    m_capacity->hide();
    left->addWidget(m_capacity);
    left->addStretch(0);

    // --- Middle: the power balance and the trend.
    auto* middle = new QVBoxLayout;
    middle->setSpacing(kSpacing);
    // The balance group gets stretch 3 and the trend 6, so the chart receives two thirds of the
    // middle column's spare height.
    auto* balance = Group(QStringLiteral("Power balans"), "gb_power_balans", content);
    {
        auto* v = new QVBoxLayout(balance);
        Compact(v);
        m_eleGauge = Dial(balance, "Ele_gauge", kPowerDialRange, 2500, QStringLiteral("[W]"));
        m_powerBalans = Value_label("Label_power_balans", balance, true, 3);
        v->addWidget(m_eleGauge, 1);
        v->addWidget(Value_with_unit(balance, m_powerBalans, QStringLiteral("[W]")));
    }
    middle->addWidget(balance, 3);
    auto* trend = Group(QStringLiteral("Actual electricity"), "gb_actual_electricity", content);
    {
        auto* v = new QVBoxLayout(trend);
        Compact(v);
        m_chart = new TPowerTrendChart(trend);
        m_chart->setObjectName(QStringLiteral("Chart2"));
        v->addWidget(m_chart);
    }
    middle->addWidget(trend, 6);

    // --- Right: the phases over the texts.
    auto* right = new QVBoxLayout;
    right->setSpacing(kSpacing);
    auto* phases = new QHBoxLayout;
    phases->setSpacing(kSpacing);
    // Build_phase stores each phase's widgets in m_phases[n-1], which Show later walks by index.
    for (int n = 1; n <= 3; ++n) phases->addWidget(Build_phase(content, n));
    right->addLayout(phases, 1);
    right->addWidget(Build_info(content));

    grid->addLayout(left, 0, 0);
    grid->addLayout(middle, 0, 1);
    grid->addLayout(right, 0, 2);
    // The left column keeps its size hint. The spare width is split 5:8, so 1300 px of extra width
    // gives the middle 500 px and the right 800 px.
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 5);
    grid->setColumnStretch(2, 8);

    // The scroll area is kept for scrollArea().
    m_scroll = Put_in_scroll_area(this, content);

    // Until the first telegram: the view's defaults, the CRC group uncoloured.
    Show(TDashboardView{});
    m_crcGroup->setAutoFillBackground(false);
    m_crcGroup->setPalette(QPalette());
    // Clearing the flag matters: otherwise a first telegram whose colour equals the default TRgb
    // would hit the early return in Show_crc_colour and never be painted.
    m_crcColourShown = false;
}

QWidget* TElectricityPage::Build_energy(QWidget* parent, int tariff, TLedNumber*& used,
                                        TLedNumber*& produced) {
    // Object names carry the tariff number. Tariff 2 gives "gb_tariff2", "LED_used_T2a" and
    // "LED_produced_T2a".
    const std::string n = std::to_string(tariff);
    auto* g = Group(QStringLiteral("Tariff %1").arg(tariff), ("gb_tariff" + n).c_str(), parent);
    auto* grid = new QGridLayout(g);
    Compact(grid);
    used = new TLedNumber(9, g);
    used->setObjectName(QString::fromStdString("LED_used_T" + n + "a"));
    produced = new TLedNumber(9, g);
    produced->setObjectName(QString::fromStdString("LED_produced_T" + n + "a"));
    // Row 0 holds delivered energy and row 1 returned energy. Each row is caption, LED, then
    // "kWh", and only the LED column stretches.
    grid->addWidget(Caption(QStringLiteral("Delivered to client"), g), 0, 0);
    grid->addWidget(used, 0, 1);
    grid->addWidget(Caption(QStringLiteral("kWh"), g), 0, 2);
    grid->addWidget(Caption(QStringLiteral("Returned by client"), g), 1, 0);
    grid->addWidget(produced, 1, 1);
    grid->addWidget(Caption(QStringLiteral("kWh"), g), 1, 2);
    grid->setColumnStretch(1, 1);
    return g;
}

QWidget* TElectricityPage::Build_phase(QWidget* parent, int phase) {
    // phase must be 1 to 3. It indexes the three-element m_phases without a bounds check.
    TPhase& p = m_phases[static_cast<std::size_t>(phase - 1)];
    const std::string n = std::to_string(phase);
    const std::string L = "L" + n;
    // p.group is kept so Show can hide the L2 and L3 panels.
    p.group = Group(QString::fromStdString(L), ("gb_panel_" + L).c_str(), parent);
    auto* v = new QVBoxLayout(p.group);
    Compact(v);

    // Each phase dial uses the same range and step as the balance gauge, so the power needles read
    // alike.
    p.power =
        Dial(p.group, ("GaugePower" + L).c_str(), kPowerDialRange, 2500, QStringLiteral("[W]"));
    p.power_label = Value_label(("Label_power_" + L).c_str(), p.group, true, 1);
    v->addWidget(p.power, 1);
    v->addWidget(Value_with_unit(p.group, p.power_label, QStringLiteral("[W]")));

    p.current = Dial(p.group, ("Amer" + L).c_str(), kCurrentDialRange, 10, QStringLiteral("[A]"));
    p.current_label = Value_label(("Label_current_" + L).c_str(), p.group, true, 1);
    v->addWidget(p.current, 1);
    v->addWidget(Value_with_unit(p.group, p.current_label, QStringLiteral("[A]")));

    p.voltage = new TBarMeter(p.group);
    p.voltage->setObjectName(QString::fromStdString("Voltage" + L));
    // The bar meter takes its scale from kVoltageBarScale, with its min and max cast to double.
    p.voltage->setScale(static_cast<double>(kVoltageBarScale.min),
                        static_cast<double>(kVoltageBarScale.max), kVoltageBarStep);
    p.voltage_label = Value_label(("Label_voltage_" + L).c_str(), p.group, true, 1);
    v->addWidget(p.voltage);
    v->addWidget(Value_with_unit(p.group, p.voltage_label, QStringLiteral("[V]")));

    // Sags and swells share one row beneath the voltage meter, each count stretching after its
    // caption.
    auto* counters = new QHBoxLayout;
    counters->setSpacing(4);
    p.sags = Value_label(("Label_sags_" + L).c_str(), p.group, true, 0,
                         Qt::AlignLeft | Qt::AlignVCenter);
    p.swells = Value_label(("Label_swells_" + L).c_str(), p.group, true, 0,
                           Qt::AlignLeft | Qt::AlignVCenter);
    counters->addWidget(Caption(QStringLiteral("Sags:"), p.group));
    counters->addWidget(p.sags, 1);
    counters->addWidget(Caption(QStringLiteral("Swells:"), p.group));
    counters->addWidget(p.swells, 1);
    v->addLayout(counters);
    return p.group;
}

QWidget* TElectricityPage::Build_info(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kSpacing);

    // Both lambdas capture w and the grid by reference. They return the new group and store the
    // created text widget or label in the member passed by reference.
    auto scrolling_group = [&](const QString& title, const char* group_name, const char* name,
                               TScrollingText*& text) {
        auto* g = Group(title, group_name, w);
        auto* row = new QHBoxLayout(g);
        Compact(row);
        text = new TScrollingText(g);
        text->setObjectName(QLatin1String(name));
        row->addWidget(text);
        return g;
    };
    auto label_group = [&](const QString& title, const char* group_name, const QString& caption,
                           const char* name, QLabel*& label) {
        auto* g = Group(title, group_name, w);
        auto* row = new QHBoxLayout(g);
        Compact(row);
        // An empty caption adds no caption widget. The timestamp group passes QString() and shows
        // only its value.
        if (!caption.isEmpty()) row->addWidget(Caption(caption, g));
        label = Value_label(name, g, true, 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(label, 1);
        return g;
    };

    // The info grid has four columns. Row 0 holds the text and consumer messages, two columns
    // each. Row 1 holds the header info and the power failure log, two columns each. Row 2 holds
    // the timestamp, ELE ID over columns 1 and 2, and the P1 version. Row 3 holds the two failure
    // counts.
    grid->addWidget(scrolling_group(QStringLiteral("Text message"), "gb_text_message",
                                    "Text_message", m_textMessage),
                    0, 0, 1, 2);
    grid->addWidget(scrolling_group(QStringLiteral("Consumer message"), "gb_consumer_message",
                                    "Consumer_message", m_consumerMessage),
                    0, 2, 1, 2);
    grid->addWidget(scrolling_group(QStringLiteral("Header info"), "gb_header_info", "Header_info",
                                    m_headerInfo),
                    1, 0, 1, 2);

    auto* log = Group(QStringLiteral("Power failure log"), "gb_power_failure_log", w);
    {
        auto* row = new QHBoxLayout(log);
        Compact(row);
        m_logEntryCount = Value_label("Label_log_entry_count", log, true);
        m_failureLog = new TScrollingText(log);
        m_failureLog->setObjectName(QStringLiteral("Power_failure_log"));
        // The entry count sits before the scrolling log text, and only the text stretches.
        row->addWidget(m_logEntryCount);
        row->addWidget(m_failureLog, 1);
    }
    grid->addWidget(log, 1, 2, 1, 2);

    grid->addWidget(label_group(QStringLiteral("P1 timestamp"), "gb_P1_timestamp", QString(),
                                "Label_P1_timestamp", m_timestamp),
                    2, 0);
    // Identification texts come from the meter and may be long: they scroll
    // rather than widen the page.
    grid->addWidget(scrolling_group(QStringLiteral("ELE ID"), "gb_ELE_ID", "ELE_ID", m_eleId), 2, 1,
                    1, 2);
    grid->addWidget(
        scrolling_group(QStringLiteral("P1 version"), "gb_P1_version", "P1_version", m_p1Version),
        2, 3);
    grid->addWidget(
        label_group(QStringLiteral("Power failures"), "gb_power_failures",
                    QStringLiteral("any phase"), "Label_power_failures", m_powerFailures),
        3, 0);
    grid->addWidget(
        label_group(QStringLiteral("Long power failures"), "gb_long_power_failures",
                    QStringLiteral("any phase"), "Label_long_power_failures", m_longPowerFailures),
        3, 1);
    // All four columns take equal shares of the spare width.
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    return w;
}

void TElectricityPage::Show_crc_colour(TRgb colour) {
    // Skips repainting when the same colour arrives again. The flag makes the very first call
    // paint even if the colour matches the stored default.
    if (m_crcColourShown && colour == m_crcColour) return;
    m_crcColour = colour;
    m_crcColourShown = true;
    QPalette pal = m_crcGroup->palette();
    // QGroupBox paints its Window colour only with autoFillBackground on, so both the palette and
    // the flag are set.
    pal.setColor(QPalette::Window, QColor(colour.r, colour.g, colour.b));
    m_crcGroup->setPalette(pal);
    m_crcGroup->setAutoFillBackground(true);
}

void TElectricityPage::Show(const TDashboardView& v) {
    // Only L2 and L3 have visibility flags in the view, so the L1 panel is never hidden here.
    Set_shown(m_phases[1].group, v.gb_panel_L2);
    Set_shown(m_phases[2].group, v.gb_panel_L3);

    Set_shown(m_tariffPanel, v.panel_tariff);
    Set_text(m_tariffNumber, Latin1(v.tariff_number));
    Set_text(m_tariffText, Latin1(v.tariff_text));
    Set_sent(m_tariffNumber, v.tariff_sent);
    Set_sent(m_tariffText, v.tariff_sent);

    m_usedT1->setText(Latin1(v.LED_used_T1a));
    m_producedT1->setText(Latin1(v.LED_produced_T1a));
    m_usedT2->setText(Latin1(v.LED_used_T2a));
    m_producedT2->setText(Latin1(v.LED_produced_T2a));
    Set_sent(m_usedT1, v.LED_used_T1a_sent);
    Set_sent(m_producedT1, v.LED_produced_T1a_sent);
    Set_sent(m_usedT2, v.LED_used_T2a_sent);
    Set_sent(m_producedT2, v.LED_produced_T2a_sent);

    m_eleGauge->setValue(v.Ele_gauge.ToDouble());
    // Extra needle 0 takes the view's maximum and needle 1 its minimum, beside the main needle for
    // the current balance.
    m_eleGauge->setExtraNeedle(0, v.Ele_gauge_max_needle.ToDouble());
    m_eleGauge->setExtraNeedle(1, v.Ele_gauge_min_needle.ToDouble());
    Set_text(m_powerBalans, Latin1(v.power_balans_label));
    Set_sent(m_eleGauge, v.power_balans_sent);
    Set_sent(m_powerBalans, v.power_balans_sent);

    // Reads v.L[i] for each of the three phases, so the view must carry at least three phase
    // entries.
    for (std::size_t i = 0; i < m_phases.size(); ++i) {
        const TPhaseView& pv = v.L[i];
        TPhase& p = m_phases[i];
        // Each dial and its label share one sent flag, so the gauge and its number are marked
        // together.
        p.power->setValue(pv.GaugePower.ToDouble());
        Set_text(p.power_label, Latin1(pv.power_label));
        p.current->setValue(pv.Amer.ToDouble());
        Set_text(p.current_label, Latin1(pv.current_label));
        p.voltage->setValue(pv.Voltage.ToDouble());
        Set_text(p.voltage_label, Latin1(pv.voltage_label));
        Set_text(p.sags, Latin1(pv.sags));
        Set_text(p.swells, Latin1(pv.swells));
        Set_sent(p.power, pv.power_sent);
        Set_sent(p.power_label, pv.power_sent);
        Set_sent(p.current, pv.current_sent);
        Set_sent(p.current_label, pv.current_sent);
        Set_sent(p.voltage, pv.voltage_sent);
        Set_sent(p.voltage_label, pv.voltage_sent);
        Set_sent(p.sags, pv.sags_sent);
        Set_sent(p.swells, pv.swells_sent);
    }

    // When no breaker state was sent, setNoPosition clears the switch so an earlier position is
    // not left showing.
    if (v.breaker_sent) {
        m_breaker->setPosition(v.VrRotarySwitch1);
    } else {
        m_breaker->setNoPosition();
    }
    Set_sent(m_breaker, v.breaker_sent);
    Set_shown(m_limiterPanel, v.Panel_Limiter_threshold);
    Set_shown(m_fusePanel, v.Panel_Fuse_supervision);
    m_limiter->setValue(v.limiter_dial.ToDouble());
    Set_text(m_limiterLabel, Latin1(v.limiter_label));
    m_fuse->setValue(v.fuse_dial.ToDouble());
    Set_text(m_fuseLabel, Latin1(v.fuse_label));
    Set_sent(m_limiter, v.limiter_sent);
    Set_sent(m_limiterLabel, v.limiter_sent);
    Set_sent(m_fuse, v.fuse_sent);
    Set_sent(m_fuseLabel, v.fuse_sent);

    m_textMessage->setText(Latin1(v.text_message));
    m_consumerMessage->setText(Latin1(v.consumer_message));
    Set_text(m_powerFailures, Latin1(v.power_failures));
    Set_text(m_longPowerFailures, Latin1(v.long_power_failures));
    m_failureLog->setText(Latin1(v.power_failure_log));
    Set_text(m_logEntryCount, Latin1(v.log_entry_count));
    Set_sent(m_textMessage, v.text_message_sent);
    Set_sent(m_consumerMessage, v.consumer_message_sent);
    Set_sent(m_powerFailures, v.power_failures_sent);
    Set_sent(m_longPowerFailures, v.long_power_failures_sent);
    Set_sent(m_failureLog, v.power_failure_log_sent);
    // The entry count has no flag of its own and follows the log's power_failure_log_sent.
    Set_sent(m_logEntryCount, v.power_failure_log_sent);

    Set_text(m_timestamp, Latin1(v.P1_timestamp));
    m_eleId->setText(Latin1(v.ELE_ID));
    m_headerInfo->setText(Latin1(v.header_info));
    m_p1Version->setText(Latin1(v.P1_version));
    Set_sent(m_timestamp, v.P1_timestamp_sent);
    Set_sent(m_eleId, v.ELE_ID_sent);
    Set_sent(m_p1Version, v.P1_version_sent);
    Set_text(m_crcReceived, Latin1(v.CRC_received));
    Set_text(m_crcCalculated, Latin1(v.CRC_calculated));
    // Goes through the cache in Show_crc_colour, so an unchanged colour costs no palette update.
    Show_crc_colour(v.CRC_colour);
    m_capacity->Show(v.capacity);
}

void TElectricityPage::Show_trend(const TPowerTrend& trend) {
    // Only the trend's pser series reaches the chart.
    m_chart->Show_trend(trend.pser);
}
