/*
 * Turns one parsed telegram record into the window's view model. Visualize_data fills the
 * long-lived view_ section by section. Most helpers work in the same order: format each value,
 * clamp a copy for its dial, look up whether its line was sent, then clear the text when it was
 * not. State carries from call to call: the view itself, the first-measurement flag, the record's
 * power extremes, each channel's previous gas register and the trend. A telegram processed a
 * second time is flagged by again, so it adds no trend point and no gas usage.
 */
#include "dashboard/dashboard.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "common/date_time.h"
#include "common/numbers.h"
#include "codes/protocols.h"
#include "codes/obis_code_table.h"
#include "record/p1_parsed_data.h"

namespace {

// Pattern shared by the energy registers and the gas registers.
const char* const kEnergyPattern = "000000.000";

// The record's values come from meter text and may be anything a Currency
// holds: arithmetic on them saturates instead of overflowing.
Currency Sub(Currency a, Currency b) {
    // On overflow the result sticks at the end it ran past: a below b gives the minimum, otherwise
    // the maximum.
    std::int64_t r;
    if (__builtin_sub_overflow(a.raw, b.raw, &r)) {
        r = a.raw < b.raw ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
    }
    return Currency::FromRaw(r);
}

// kW to W, m3 to liters.
Currency Times1000(Currency v) {
    // 1.234 kW is raw 12340 and becomes raw 12340000, shown as 1234 W. An overflow saturates by
    // the sign of v.
    std::int64_t r;
    if (__builtin_mul_overflow(v.raw, std::int64_t{1000}, &r)) {
        r = v.raw < 0 ? std::numeric_limits<std::int64_t>::min()
                      : std::numeric_limits<std::int64_t>::max();
    }
    return Currency::FromRaw(r);
}

Currency Limit(Currency v, TDialRange range) {
    // range.min and range.max are whole units, scaled by FromInt before clamping; std::clamp needs
    // min not above max.
    return std::clamp(v, Currency::FromInt(range.min), Currency::FromInt(range.max));
}

int LimitPosition(std::int32_t position) {
    // The clamp is done at 64 bits, before the narrowing to int. Switch_position_text indexes its
    // texts with the result.
    return static_cast<int>(
        std::clamp<std::int64_t>(position, kSwitchPositionRange.min, kSwitchPositionRange.max));
}

// What the tariff indicator shows follows the protocol's tariff rule.
void UpdateTariff(TDashboardView& v, std::int32_t tariff, std::int32_t mode) {
    // The number is written whatever the mode. An unknown mode shows the panel and leaves the text
    // as it was.
    v.panel_tariff = true;
    v.tariff_number = std::to_string(tariff);
    if (mode < 0 || mode >= kProtocolCount) return;
    const TProtocol& p = kProtocolTable[static_cast<std::size_t>(mode)];
    switch (p.Tariff) {
        case TTariffRule::Keep:
            break;
        case TTariffRule::SetText:
            // Any tariff other than the protocol's normal one reads as Low.
            v.tariff_text = tariff == p.Normal_tariff ? "Normal" : "Low";
            break;
        case TTariffRule::HidePanel:
            v.panel_tariff = false;
            break;
    }
}

// A text of a value whose line did not come is empty.
void Keep_if_sent(std::string& text, bool sent) {
    // Callers format every value first and clear it afterwards, so an absent line gives an empty
    // text, not one left from an earlier telegram.
    if (!sent) text.clear();
}

struct TPhaseFields {
    TObisField plus, minus, current, voltage, sags, swells;
};
// Rows are L1, L2 and L3, each in the member order of TPhaseFields; Visualize_data passes row i
// with phase i's values.
constexpr std::array<TPhaseFields, 3> kPhaseFields = {{
    {TObisField::ActivePlusL1, TObisField::ActiveMinusL1, TObisField::CurrentL1,
     TObisField::VoltageL1, TObisField::SagsL1, TObisField::SwellsL1},
    {TObisField::ActivePlusL2, TObisField::ActiveMinusL2, TObisField::CurrentL2,
     TObisField::VoltageL2, TObisField::SagsL2, TObisField::SwellsL2},
    {TObisField::ActivePlusL3, TObisField::ActiveMinusL3, TObisField::CurrentL3,
     TObisField::VoltageL3, TObisField::SagsL3, TObisField::SwellsL3},
}};

void UpdatePhase(TPhaseView& v, const TP1_parsed_data& d, const TPhaseFields& f, Currency plus,
                 Currency minus, Currency current, Currency voltage, std::int32_t sags,
                 std::int32_t swells) {
    // Power counts as sent when the line of either direction came.
    v.power_sent = Field_sent(d, f.plus) || Field_sent(d, f.minus);
    v.current_sent = Field_sent(d, f.current);
    v.voltage_sent = Field_sent(d, f.voltage);
    v.sags_sent = Field_sent(d, f.sags);
    v.swells_sent = Field_sent(d, f.swells);
    // The power and current labels are formatted from the clamped dial values, so a reading beyond
    // a dial shows its limit; the voltage is not clamped.
    v.GaugePower = Limit(Times1000(Sub(plus, minus)), kPowerDialRange);
    v.power_label = FormatCurrency(v.GaugePower, "0");
    v.Amer = Limit(current, kCurrentDialRange);
    v.current_label = FormatCurrency(v.Amer, "0");
    v.Voltage = voltage;
    v.voltage_label = FormatCurrency(voltage, "0.0");
    v.sags = std::to_string(sags);
    v.swells = std::to_string(swells);
    Keep_if_sent(v.power_label, v.power_sent);
    Keep_if_sent(v.current_label, v.current_sent);
    Keep_if_sent(v.voltage_label, v.voltage_sent);
    Keep_if_sent(v.sags, v.sags_sent);
    Keep_if_sent(v.swells, v.swells_sent);
}

void UpdateChannel(TMbusChannelView& v, const TMbusChannelFields& ch, const TP1_parsed_data& d,
                   int n, bool again) {
    // n, from 1 to 4, picks the channel's lines for Field_sent; ch holds the same channel's
    // values.
    v.ID1_sent = Field_sent(d, TObisField::MbusEquipmentId, n);
    v.ID2_sent = Field_sent(d, TObisField::MbusDeviceId2, n);
    v.device_type_sent = Field_sent(d, TObisField::MbusDeviceType, n);
    v.temp_corr_sent = Field_sent(d, TObisField::MbusTempCorr, n);
    v.not_temp_corr_sent = Field_sent(d, TObisField::MbusNotTempCorr, n);
    v.valve_sent = Field_sent(d, TObisField::MbusValve, n);
    v.ID1 = ch.Equipment_ID__96_1_0.str();
    v.ID2 = ch.device_ID2__96_1_1.str();
    v.device_type = std::to_string(ch.device_type__24_1_0);
    v.temp_corr_register = FormatCurrency(ch.temp_corr_register__24_2_1, kEnergyPattern);
    v.temp_corr_timestamp = FormatDateTime_ymd_hns(ch.temp_corr_timestamp__24_2_1);
    v.not_temp_corr_register = FormatCurrency(ch.not_temp_corr_register__24_2_3, kEnergyPattern);
    v.not_temp_corr_timestamp = FormatDateTime_ymd_hns(ch.not_temp_corr_timestamp__24_2_3);
    v.valve_switch_position = LimitPosition(ch.valve_state__24_4_0);
    Keep_if_sent(v.ID1, v.ID1_sent);
    Keep_if_sent(v.ID2, v.ID2_sent);
    Keep_if_sent(v.device_type, v.device_type_sent);
    Keep_if_sent(v.temp_corr_register, v.temp_corr_sent);
    Keep_if_sent(v.temp_corr_timestamp, v.temp_corr_sent);
    Keep_if_sent(v.not_temp_corr_register, v.not_temp_corr_sent);
    Keep_if_sent(v.not_temp_corr_timestamp, v.not_temp_corr_sent);

    // Usage since the previous telegram; a register that went back shows a
    // negative label and an empty dial. The same telegram checked again
    // leaves it as it was.
    if (!again) {
        // Register minus the previous one, times 1000: 1234.567 after 1234.500 gives 67. The label
        // keeps the unclamped usage, and gas_last becomes the base for the next telegram.
        const Currency usage = Times1000(Sub(ch.temp_corr_register__24_2_1, ch.gas_last));
        v.usage_dial = Limit(usage, kUsageDialRange);
        v.usage_label = FormatCurrency(usage, "0");
        ch.gas_last = ch.temp_corr_register__24_2_1;
    }
    // This runs after the usage step, so an absent register empties the dial even for a repeated
    // telegram.
    if (!v.temp_corr_sent) {
        v.usage_dial = Currency{};
        v.usage_label.clear();
    }

    // The record's reset gives every channel type -1: no type line, no group.
    v.visible = ch.device_type__24_1_0 >= 0;
}

}  // namespace

const char* Switch_position_text(int position) {
    // Any int is accepted, because it is clamped before the lookup.
    return kSwitchPositionTexts[static_cast<std::size_t>(LimitPosition(position))];
}

namespace {

// The capacity tariff's values; the group is shown in e-MUCS 1.7.1 only.
void UpdateCapacity(TCapacityView& c, const TP1_parsed_data& d, std::int32_t mode) {
    c.panel = mode == BE_DSMR50217;
    // The dials are clamped; the labels show the record's values.
    c.demand_dial = Limit(d.demand_average__1_4_0, kDemandDialRange);
    c.demand_label = FormatCurrency(d.demand_average__1_4_0, "00.000");
    c.peak_needle = Limit(d.month_peak__1_6_0, kDemandDialRange);
    c.peak_label = FormatCurrency(d.month_peak__1_6_0, "00.000");
    c.peak_time = FormatDateTime_ymd_hns(d.month_peak_time__1_6_0);
    c.demand_sent = Field_sent(d, TObisField::DemandAverage);
    c.peak_sent = Field_sent(d, TObisField::MonthPeak);
    c.history_sent = Field_sent(d, TObisField::PeakHistory);
    Keep_if_sent(c.demand_label, c.demand_sent);
    Keep_if_sent(c.peak_label, c.peak_sent);
    Keep_if_sent(c.peak_time, c.peak_sent);

    // Member pointers over the 13 stamp and value fields let entry e be read as d.*kStamps[e].
    static constexpr std::array<TDateTime TP1_parsed_data::*, kPeakMonths> kStamps = {
        &TP1_parsed_data::peak_month_1,  &TP1_parsed_data::peak_month_2,
        &TP1_parsed_data::peak_month_3,  &TP1_parsed_data::peak_month_4,
        &TP1_parsed_data::peak_month_5,  &TP1_parsed_data::peak_month_6,
        &TP1_parsed_data::peak_month_7,  &TP1_parsed_data::peak_month_8,
        &TP1_parsed_data::peak_month_9,  &TP1_parsed_data::peak_month_10,
        &TP1_parsed_data::peak_month_11, &TP1_parsed_data::peak_month_12,
        &TP1_parsed_data::peak_month_13};
    static constexpr std::array<Currency TP1_parsed_data::*, kPeakMonths> kPeaks = {
        &TP1_parsed_data::peak_value_1,  &TP1_parsed_data::peak_value_2,
        &TP1_parsed_data::peak_value_3,  &TP1_parsed_data::peak_value_4,
        &TP1_parsed_data::peak_value_5,  &TP1_parsed_data::peak_value_6,
        &TP1_parsed_data::peak_value_7,  &TP1_parsed_data::peak_value_8,
        &TP1_parsed_data::peak_value_9,  &TP1_parsed_data::peak_value_10,
        &TP1_parsed_data::peak_value_11, &TP1_parsed_data::peak_value_12,
        &TP1_parsed_data::peak_value_13};
    // The meter's entry count is clamped to 0..kPeakMonths, and is 0 when the history line is
    // absent.
    const std::size_t n =
        c.history_sent ? static_cast<std::size_t>(std::clamp<std::int32_t>(
                             d.peak_count__98_1_0, 0, static_cast<std::int32_t>(kPeakMonths)))
                       : 0;
    c.months = n;
    // All slots are cleared first, so bars from an earlier telegram with more months do not
    // remain.
    for (std::size_t i = 0; i < kPeakMonths; ++i) {
        c.month_names[i].clear();
        c.month_peaks[i] = Currency{};
    }
    // Entry 1 is the latest month: the bars go from the oldest.
    for (std::size_t e = 0; e < n; ++e) {
        // With n = 3, entries 0, 1 and 2 land on bars 2, 1 and 0.
        const std::size_t bar = n - 1 - e;
        c.month_peaks[bar] = d.*kPeaks[e];
        // "yyyy-mm-dd ..." of the month stamp; the peak is of the month before.
        const std::string stamp = FormatDateTime_ymd_hns(d.*kStamps[e]);
        int year = 0, month = 0;
        if (stamp.size() >= 7 && std::sscanf(stamp.c_str(), "%4d-%2d", &year, &month) == 2 &&
            month >= 1 && month <= 12) {
            // A stamp of '2024-01-...' names 2023-12; a stamp that does not parse shows '?'.
            if (--month == 0) {
                month = 12;
                --year;
            }
            char name[16];
            std::snprintf(name, sizeof name, "%04d-%02d", year, month);
            c.month_names[bar] = name;
        } else {
            c.month_names[bar] = "?";
        }
    }
}

}  // namespace

// Writes into d as well: power_balans, the power extremes and each channel's gas base. The
// returned reference is view_, which the next call overwrites.
const TDashboardView& TDashboard::Visualize_data(TP1_parsed_data& d, std::int32_t DSMR_mode,
                                                 bool again) {
    TDashboardView& v = view_;

    // L2 and L3 panels are shown only for a polyphase meter.
    v.gb_panel_L2 = d.meter_is_polyphase;
    v.gb_panel_L3 = d.meter_is_polyphase;

    UpdateTariff(v, d.tariff__96_14_0, DSMR_mode);

    v.LED_used_T1a = FormatCurrency(d.ele_toC_t1__1_8_1, kEnergyPattern);
    v.LED_produced_T1a = FormatCurrency(d.ele_byC_t1__2_8_1, kEnergyPattern);
    v.LED_used_T2a = FormatCurrency(d.ele_toC_t2__1_8_2, kEnergyPattern);
    v.LED_produced_T2a = FormatCurrency(d.ele_byC_t2__2_8_2, kEnergyPattern);
    v.LED_used_T1a_sent = Field_sent(d, TObisField::ToCt1);
    v.LED_produced_T1a_sent = Field_sent(d, TObisField::ByCt1);
    v.LED_used_T2a_sent = Field_sent(d, TObisField::ToCt2);
    v.LED_produced_T2a_sent = Field_sent(d, TObisField::ByCt2);
    Keep_if_sent(v.LED_used_T1a, v.LED_used_T1a_sent);
    Keep_if_sent(v.LED_produced_T1a, v.LED_produced_T1a_sent);
    Keep_if_sent(v.LED_used_T2a, v.LED_used_T2a_sent);
    Keep_if_sent(v.LED_produced_T2a, v.LED_produced_T2a_sent);

    // The first update has no previous volume to compare with: its usage is 0.
    if (this_is_first_measurement) {
        for (int n = 1; n <= 4; ++n) {
            TMbusChannelFields ch = d.mbus_channel(n);
            ch.gas_last = ch.temp_corr_register__24_2_1;
        }
        this_is_first_measurement = false;
    }

    // The net power is stored in the record, where the extremes are compared with it.
    d.power_balans = Sub(d.p_plus__1_7_0, d.p_minus__2_7_0);
    const Currency watts = Times1000(d.power_balans);
    v.Ele_gauge = Limit(watts, kPowerDialRange);
    v.power_balans_label = FormatCurrency(watts, "0");
    v.power_balans_sent = Field_sent(d, TObisField::PPlus) || Field_sent(d, TObisField::PMinus);
    Keep_if_sent(v.power_balans_label, v.power_balans_sent);

    // The needles move only when an extreme is beaten; both extremes start
    // at 0.
    if (d.power_balans > d.max_power) {
        // A needle keeps its position until a new extreme; the needle is clamped, the stored
        // extreme is not.
        d.max_power = d.power_balans;
        v.Ele_gauge_max_needle = Limit(Times1000(d.max_power), kPowerDialRange);
    }
    if (d.power_balans < d.min_power) {
        d.min_power = d.power_balans;
        v.Ele_gauge_min_needle = Limit(Times1000(d.min_power), kPowerDialRange);
    }

    // A repeated telegram adds no second point; the point is the clamped gauge value.
    if (!again) trend.Add_point(v.Ele_gauge);

    UpdatePhase(v.L[0], d, kPhaseFields[0], d.active_power_plus_L1__21_7_0,
                d.active_power_minus_L1__22_7_0, d.current_L1__31_7_0, d.voltage_L1__32_7_0,
                d.voltage_sags_L1__32_32_0, d.voltage_swells_L1__32_36_0);
    UpdatePhase(v.L[1], d, kPhaseFields[1], d.active_power_plus_L2__41_7_0,
                d.active_power_minus_L2__42_7_0, d.current_L2__51_7_0, d.voltage_L2__52_7_0,
                d.voltage_sags_L2__52_32_0, d.voltage_swells_L2__52_36_0);
    UpdatePhase(v.L[2], d, kPhaseFields[2], d.active_power_plus_L3__61_7_0,
                d.active_power_minus_L3__62_7_0, d.current_L3__71_7_0, d.voltage_L3__72_7_0,
                d.voltage_sags_L3__72_32_0, d.voltage_swells_L3__72_36_0);

    v.VrRotarySwitch1 = LimitPosition(d.breaker_state__96_3_10);
    v.breaker_sent = Field_sent(d, TObisField::Breaker);

    // The limiter and fuse panels follow the protocol table; an unknown mode hides them.
    const bool limiter_fuse_mode =
        DSMR_mode >= 0 && DSMR_mode < kProtocolCount &&
        kProtocolTable[static_cast<std::size_t>(DSMR_mode)].Limiter_fuse_panels;
    v.Panel_Limiter_threshold = limiter_fuse_mode;
    v.Panel_Fuse_supervision = limiter_fuse_mode;
    v.limiter_dial = Limit(d.limiter_threshold_17_0_0, kLimiterDialRange);
    v.limiter_label = FormatCurrency(d.limiter_threshold_17_0_0, "00.000");
    v.fuse_dial = Limit(d.fuse_supervision_31_4_0, kFuseDialRange);
    v.fuse_label = FormatCurrency(d.fuse_supervision_31_4_0, "000");
    v.limiter_sent = Field_sent(d, TObisField::Limiter);
    // The fuse counts as sent from either of its line forms.
    v.fuse_sent = Field_sent(d, TObisField::Fuse) || Field_sent(d, TObisField::FuseTwoValues);
    Keep_if_sent(v.limiter_label, v.limiter_sent);
    Keep_if_sent(v.fuse_label, v.fuse_sent);

    v.text_message = d.text_message__96_13_0;
    v.consumer_message = d.consumer_message__96_13_1;
    v.power_failure_log = d.full_log;
    // Shown as '( n )' and cleared together with the log when the log line is absent.
    v.log_entry_count = "( " + std::to_string(d.event_count) + " )";

    v.P1_timestamp = FormatDateTime_ymd_hns(d.P1_time_stamp);
    v.header_info = d.header_info;
    v.P1_version = d.version_information__96_1_4;
    v.CRC_received = d.CRC_received.str();
    v.CRC_calculated = d.CRC_calculated.str();
    // Only a CRC_correct of exactly 1 gives the good colour.
    v.CRC_colour = d.CRC_correct == 1 ? kCrcGoodColour : kCrcBadColour;
    v.ELE_ID = d.equipment_ID__96_1_1;
    v.power_failures = std::to_string(d.failures_any_phase__96_7_21);
    v.long_power_failures = std::to_string(d.long_failures_any_phase__96_7_9);

    v.tariff_sent = Field_sent(d, TObisField::Tariff);
    v.text_message_sent = Field_sent(d, TObisField::TextMessage);
    v.consumer_message_sent = Field_sent(d, TObisField::ConsumerMessage);
    v.power_failures_sent = Field_sent(d, TObisField::FailuresAny);
    v.long_power_failures_sent = Field_sent(d, TObisField::LongFailures);
    v.power_failure_log_sent = Field_sent(d, TObisField::FailureLog);
    v.P1_timestamp_sent = Field_sent(d, TObisField::TimeStamp);
    v.ELE_ID_sent = Field_sent(d, TObisField::EquipmentId);
    v.P1_version_sent = Field_sent(d, TObisField::Version);
    // The tariff text is cleared only while its panel is shown; a hidden panel keeps its text.
    if (!v.tariff_sent) {
        v.tariff_number.clear();
        if (v.panel_tariff) v.tariff_text.clear();
    }
    Keep_if_sent(v.text_message, v.text_message_sent);
    Keep_if_sent(v.consumer_message, v.consumer_message_sent);
    Keep_if_sent(v.power_failures, v.power_failures_sent);
    Keep_if_sent(v.long_power_failures, v.long_power_failures_sent);
    Keep_if_sent(v.power_failure_log, v.power_failure_log_sent);
    Keep_if_sent(v.log_entry_count, v.power_failure_log_sent);
    Keep_if_sent(v.P1_timestamp, v.P1_timestamp_sent);
    Keep_if_sent(v.ELE_ID, v.ELE_ID_sent);
    Keep_if_sent(v.P1_version, v.P1_version_sent);

    UpdateCapacity(v.capacity, d, DSMR_mode);

    for (int n = 1; n <= 4; ++n) {
        // Channels 1 to 4 fill mBus[0] to mBus[3]; each gets the same again flag.
        UpdateChannel(v.mBus[static_cast<std::size_t>(n - 1)], d.mbus_channel(n), d, n, again);
    }
    return v;
}
