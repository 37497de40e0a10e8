/*
 * Drives TDashboard::Visualize_data with a TP1_parsed_data record and checks the TDashboardView it
 * returns. The checks cover gauges limited to their dial ranges while labels often keep the full
 * value, tariff texts and panels chosen by parsing mode, phase, switch, CRC and M-Bus channel
 * groups, and which indicators count as sent. One record and one dashboard serve a whole test, so
 * state the dashboard carries between calls builds up in call order. NextTelegram resets the
 * record between telegrams. Visualize_data also writes results back into the record, such as
 * power_balans, max_power, min_power and mBus1_gas_last.
 */
#include "dashboard/dashboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/helpers.h"
#include "protocol/parsing_modes.h"
#include "telegram/obis_code_table.h"
#include "telegram/p1_parsed_data.h"

namespace {

// Decimal text to Currency, as the field parsers store it.
Currency C(const char* text) {
    // Str2Currency reports bad text through er, not through its return value; the failure message
    // names the text, so a typo in a table row shows which row it is.
    bool er = false;
    const Currency c = Str2Currency(text, er);
    EXPECT_FALSE(er) << text;
    return c;
}

// Whole numbers (watts, litres, amperes) as Currency, for expected dial values that have no
// fraction.
Currency W(std::int64_t watts) {
    return Currency::FromInt(watts);
}

// gtest builds a fresh fixture for each TEST_F, so no dashboard state passes from one test to the
// next.
class DashboardTest : public ::testing::Test {
  protected:
    // A telegram as the check leaves it: the record is reset, kept fields run
    // on. Unless a test says which lines came, every line came.
    const TDashboardView& Update(std::int32_t mode = NL_DSMR502, bool again = false) {
        if (all_sent) rec.fields_sent.set();
        // The third argument marks a telegram that is shown a second time; see the recheck test
        // for what that leaves unchanged. Tests read each returned view before calling Update
        // again.
        return dash.Visualize_data(rec, mode, again);
    }
    // Cleared by tests that check what was not sent; it stays cleared for the rest of that test.
    bool all_sent = true;
    // Only the record is reset; dash keeps its extremes, trend points and earlier gas volumes,
    // which is what lets the multi-row tests follow a sequence of telegrams.
    void NextTelegram() { rec.init(); }

    // Holds the state that runs across updates: the trend series and its counter, the
    // first-measurement flag and the previous gas volumes.
    TDashboard dash;
    TP1_parsed_data rec;
};

// --- Power balance ------------------------------------------------------------

struct PowerCase {
    // Import and export power in kW, as decimal text.
    const char* plus;
    const char* minus;
    // Expected gauge value, limited to -5000..5000 W.
    const char* dial;  // W
    // Expected balance label: the unlimited balance in whole watts, rounded.
    const char* label;
};

// Worked rows: 6.2 kW imported gives a balance of 6200 W, so the dial stops at 5000 while the
// label keeps 6200. 2.5 - 3.0004 = -0.5004 kW shows -500.4 on the dial and -500 on the label, and
// 0.0005 kW, half a watt, rounds up to 1.
TEST_F(DashboardTest, PowerDialIsLimitedButBalanceLabelIsNot) {
    const PowerCase cases[] = {
        {"1.234", "0", "1234", "1234"}, {"6.2", "0", "5000", "6200"},
        {"0", "0.8", "-800", "-800"},   {"0", "7", "-5000", "-7000"},
        {"5", "0", "5000", "5000"},     {"2.5", "3.0004", "-500.4", "-500"},
        {"0.0005", "0", "0.5", "1"},
    };
    for (const PowerCase& c : cases) {
        SCOPED_TRACE(std::string(c.plus) + " - " + c.minus);
        // A fresh record for each row, while the dashboard keeps running.
        NextTelegram();
        rec.p_plus__1_7_0 = C(c.plus);
        rec.p_minus__2_7_0 = C(c.minus);
        const TDashboardView& v = Update();
        EXPECT_EQ(rec.power_balans, C(c.plus) - C(c.minus));
        EXPECT_EQ(v.Ele_gauge, C(c.dial));
        EXPECT_EQ(v.power_balans_label, c.label);
        // The trend takes the dial's value.
        const auto idx = static_cast<std::size_t>(dash.trend.seriec_sec_counter - 1);
        // seriec_sec_counter counts the points added so far, so the point just added sits at
        // counter - 1.
        EXPECT_EQ(dash.trend.series_A[idx], C(c.dial));
    }
}

// With plus at the largest raw value and minus at the smallest, plus minus minus overflows int64;
// the balance must stop at the largest value instead of wrapping, and every dial fed from it must
// end at its limit.
TEST_F(DashboardTest, ExtremeValuesSaturateInsteadOfOverflowing) {
    rec.p_plus__1_7_0 = Currency::FromRaw(std::numeric_limits<std::int64_t>::max());
    rec.p_minus__2_7_0 = Currency::FromRaw(std::numeric_limits<std::int64_t>::min());
    rec.active_power_minus_L1__22_7_0 = rec.p_minus__2_7_0;
    rec.mBus1_temp_corr_register__24_2_1 = rec.p_minus__2_7_0;
    rec.mBus1_device_type__24_1_0 = 3;
    // The first update only primes channel 1's previous volume with the lowest raw value; the
    // second moves the register to the highest, a step too large for int64 that must still end at
    // the 100 L dial top.
    Update();
    rec.mBus1_temp_corr_register__24_2_1 = rec.p_plus__1_7_0;
    const TDashboardView& v = Update();
    EXPECT_EQ(rec.power_balans.raw, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(v.Ele_gauge, W(5000));
    // L1 has only the lowest export value, so its net power is the same overflowing difference and
    // ends at the 5000 W limit.
    EXPECT_EQ(v.L[0].GaugePower, W(5000));
    EXPECT_EQ(v.mBus[0].usage_dial, W(100));
}

// max_power and min_power hold the highest and lowest balance seen across telegrams, though the
// record is reset each time. A needle moves only when its extreme is beaten, and it is limited
// like the gauge: row 3 (2 kW) leaves the maximum at 3, row 6 (8 kW) sets 8 with the needle at
// 5000.
TEST_F(DashboardTest, RunningExtremesMoveNeedlesOnlyWhenBeaten) {
    struct Step {
        const char* plus;
        const char* minus;
        const char* max;
        const char* min;
        // Needle positions in watts.
        std::int64_t max_needle;
        std::int64_t min_needle;
    };
    const Step steps[] = {
        {"1", "0", "1", "0", 1000, 0},         {"3", "0", "3", "0", 3000, 0},
        {"2", "0", "3", "0", 3000, 0},         {"0", "0.5", "3", "-0.5", 3000, -500},
        {"0", "0.2", "3", "-0.5", 3000, -500}, {"8", "0", "8", "-0.5", 5000, -500},
        {"0", "9", "8", "-9", 5000, -5000},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.plus) + " - " + s.minus);
        NextTelegram();
        rec.p_plus__1_7_0 = C(s.plus);
        rec.p_minus__2_7_0 = C(s.minus);
        const TDashboardView& v = Update();
        EXPECT_EQ(rec.max_power, C(s.max));
        EXPECT_EQ(rec.min_power, C(s.min));
        EXPECT_EQ(v.Ele_gauge_max_needle, W(s.max_needle));
        EXPECT_EQ(v.Ele_gauge_min_needle, W(s.min_needle));
    }
}

// With import alone no balance goes below zero, so neither the minimum nor its needle ever leaves
// zero.
TEST_F(DashboardTest, AlwaysPositivePowerLeavesMinimumAtZero) {
    for (const char* p : {"0.3", "1.7", "0.01"}) {
        NextTelegram();
        rec.p_plus__1_7_0 = C(p);
        EXPECT_EQ(Update().Ele_gauge_min_needle, W(0));
    }
    EXPECT_EQ(rec.min_power, Currency{});
}

// --- Tariff -------------------------------------------------------------------

TEST_F(DashboardTest, TariffTextFollowsModeRules) {
    // Rows run in order against one dashboard, and some expect the text an earlier row left, so
    // removing or reordering a row changes what later rows must expect.
    struct Case {
        std::int32_t mode;
        std::int32_t tariff;
        // Whether the tariff panel shows in this mode.
        bool panel;
        const char* text;  // expected after this update, given the ones before
    };
    // In NL_DSMR502, tariff 2 reads Normal and 1 reads Low; in BE_DSMR50213 the same numbers read
    // the other way round. The LU and AT rows hide the panel.
    const Case sequence[] = {
        {DSMR22, 2, true, "unknown"},      {NL_DSMR502, 2, true, "Normal"},
        {NL_DSMR502, 1, true, "Low"},      {NL_DSMR407, 2, true, "Normal"},
        {NL_DSMR422, 0, true, "Low"},      {BE_DSMR50213, 1, true, "Normal"},
        {BE_DSMR50213, 2, true, "Low"},    {BE_DSMR50214, 1, true, "Low"},
        {LU_LUX_v1, 2, false, "Low"},      {AT_DSMR5_v2, 2, false, "Low"},
        {AT_Sagemcom_v1, 1, false, "Low"}, {SE_DSMR5_v1, 2, true, "Low"},
        {NL_DSMR502, 2, true, "Normal"},   {BE_DSMR50215, 1, true, "Normal"},
        {IR_DSMR5_v1, 1, true, "Normal"},  {CH_DSMR5_v1, 9, true, "Normal"},
    };
    for (const Case& c : sequence) {
        SCOPED_TRACE(c.mode);
        NextTelegram();
        rec.tariff__96_14_0 = c.tariff;
        const TDashboardView& v = Update(c.mode);
        EXPECT_EQ(v.panel_tariff, c.panel);
        EXPECT_EQ(v.tariff_text, c.text);
        // The number label always shows the tariff number as sent, whatever the text or the panel.
        EXPECT_EQ(v.tariff_number, std::to_string(c.tariff));
    }
}

// --- Limiter and fuse -----------------------------------------------------------

TEST_F(DashboardTest, LimiterAndFusePanelsShowOnlyInBelgianFirstVersion) {
    // Walks every mode value from DSMR22 to IR_DSMR5_v1 as consecutive integers; no NextTelegram
    // is needed, since only the two panel flags are checked.
    for (std::int32_t mode = DSMR22; mode <= IR_DSMR5_v1; ++mode) {
        const TDashboardView& v = Update(mode);
        EXPECT_EQ(v.Panel_Limiter_threshold, mode == BE_DSMR50213) << mode;
        EXPECT_EQ(v.Panel_Fuse_supervision, mode == BE_DSMR50213) << mode;
    }
}

// The limiter dial runs 0..100 and the fuse dial 0..1000, while the labels print the unlimited
// value with formats that keep the sign: limiter 150 shows 100 on the dial and 150.000 on the
// label, -1 shows 0 and -01.000.
TEST_F(DashboardTest, LimiterAndFuseDialsAreLimitedLabelsAreNot) {
    struct Case {
        const char* limiter;
        // Raw Currency, at the scale where 12.5 is 125000, so 1000000 is the dial top of 100.
        std::int64_t limiter_dial_raw;
        const char* limiter_label;
        const char* fuse;
        std::int64_t fuse_dial;
        const char* fuse_label;
    };
    const Case cases[] = {
        {"12.5", 125000, "12.500", "25", 25, "025"},
        {"150", 1000000, "150.000", "1200", 1000, "1200"},
        {"-1", 0, "-01.000", "-3", 0, "-003"},
        {"0", 0, "00.000", "0", 0, "000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limiter);
        // No NextTelegram: each row overwrites both fields, and nothing else in the record matters
        // here.
        rec.limiter_threshold_17_0_0 = C(c.limiter);
        rec.fuse_supervision_31_4_0 = C(c.fuse);
        const TDashboardView& v = Update(NL_DSMR502);
        EXPECT_EQ(v.limiter_dial, Currency::FromRaw(c.limiter_dial_raw));
        EXPECT_EQ(v.limiter_label, c.limiter_label);
        EXPECT_EQ(v.fuse_dial, W(c.fuse_dial));
        EXPECT_EQ(v.fuse_label, c.fuse_label);
    }
}

// --- Phases -------------------------------------------------------------------

TEST_F(DashboardTest, PhaseGroupsFollowPolyphaseFlag) {
    // A single-phase meter hides the L2 and L3 groups while L1 still shows its values.
    rec.meter_is_polyphase = false;
    rec.current_L1__31_7_0 = C("4");
    const TDashboardView& single = Update();
    EXPECT_FALSE(single.gb_panel_L2);
    EXPECT_FALSE(single.gb_panel_L3);
    EXPECT_EQ(single.L[0].current_label, "4");

    rec.meter_is_polyphase = true;
    const TDashboardView& poly = Update();
    EXPECT_TRUE(poly.gb_panel_L2);
    EXPECT_TRUE(poly.gb_panel_L3);
}

// Unlike the balance label, the phase power and current labels show the limited dial value.
TEST_F(DashboardTest, PhaseDialsAreLimitedAndLabelsShowTheDial) {
    rec.active_power_plus_L1__21_7_0 = C("6");
    rec.active_power_minus_L2__42_7_0 = C("0.4567");
    rec.active_power_plus_L3__61_7_0 = C("1.2");
    rec.active_power_minus_L3__62_7_0 = C("0.2");
    rec.current_L1__31_7_0 = C("63");
    rec.current_L2__51_7_0 = C("12.6");
    rec.current_L3__71_7_0 = C("-2");
    rec.voltage_L1__32_7_0 = C("229.96");
    rec.voltage_L2__52_7_0 = C("251.04");
    // L3 carries no voltage line: the reset value shows.
    rec.voltage_sags_L2__52_32_0 = 7;
    rec.voltage_swells_L3__72_36_0 = 12;
    const TDashboardView& v = Update();

    // L1 imports 6 kW and shows 5000 on dial and label; L2 exports 0.4567 kW, so -456.7 on the
    // dial and -457 on the label; L3 nets 1.2 - 0.2 = 1.0 kW, so 1000.
    EXPECT_EQ(v.L[0].GaugePower, W(5000));
    EXPECT_EQ(v.L[0].power_label, "5000");
    EXPECT_EQ(v.L[1].GaugePower, C("-456.7"));
    EXPECT_EQ(v.L[1].power_label, "-457");
    EXPECT_EQ(v.L[2].power_label, "1000");

    // Currents stop at 50 A above and at 0 below zero, and 12.6 rounds to 13 on the label.
    EXPECT_EQ(v.L[0].Amer, W(50));
    EXPECT_EQ(v.L[0].current_label, "50");
    EXPECT_EQ(v.L[1].current_label, "13");
    EXPECT_EQ(v.L[2].Amer, W(0));
    EXPECT_EQ(v.L[2].current_label, "0");

    // The bar meters are not limited.
    EXPECT_EQ(v.L[0].voltage_label, "230.0");
    // Voltage keeps its full value on the bar and rounds to one decimal on the label, so 229.96
    // shows 230.0.
    EXPECT_EQ(v.L[1].Voltage, C("251.04"));
    EXPECT_EQ(v.L[1].voltage_label, "251.0");
    EXPECT_EQ(v.L[2].voltage_label, "-1.0");

    // Sag and swell counts show as plain integers; L1's sags were never set and show the reset
    // count.
    EXPECT_EQ(v.L[1].sags, "7");
    EXPECT_EQ(v.L[2].swells, "12");
    EXPECT_EQ(v.L[0].sags, "0");
}

// --- Switches -----------------------------------------------------------------

TEST_F(DashboardTest, SwitchPositionsOutsideTheSwitchShowAtItsEnds) {
    // Pairs of record state and expected switch position: the switch has positions 0 to 2, so 3
    // shows at 2 and -1 at 0, for the breaker and for valve 3 alike.
    const std::pair<std::int32_t, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {-1, 0}};
    for (const auto& [state, pos] : cases) {
        NextTelegram();
        rec.breaker_state__96_3_10 = state;
        rec.mBus3_valve_state__24_4_0 = state;
        const TDashboardView& v = Update();
        EXPECT_EQ(v.VrRotarySwitch1, pos) << state;
        EXPECT_EQ(v.mBus[2].valve_switch_position, pos) << state;
    }
    EXPECT_STREQ(Switch_position_text(1), "(1) Connected");
    EXPECT_STREQ(Switch_position_text(2), "(2) Ready for connection");
    // Switch_position_text limits its argument the same way, so 99 gets position 2's text and -5
    // gets position 0's.
    EXPECT_STREQ(Switch_position_text(99), "(2) Ready for connection");
    EXPECT_STREQ(Switch_position_text(-5), "(0) Disconnected");
}

// --- Texts and CRC --------------------------------------------------------------

TEST_F(DashboardTest, CrcGroupIsGreenOnlyForAGoodCrc) {
    // Only a CRC flag of 1 counts as correct; 0 and 2 both give the other colour.
    const std::pair<std::int32_t, TRgb> cases[] = {
        {1, TRgb{221, 255, 221}}, {0, TRgb{255, 193, 193}}, {2, TRgb{255, 193, 193}}};
    for (const auto& [crc, colour] : cases) {
        rec.CRC_correct = crc;
        EXPECT_EQ(Update().CRC_colour, colour) << crc;
    }
}

TEST_F(DashboardTest, LabelsCarryTheirFormats) {
    rec.ele_toC_t1__1_8_1 = C("123.456");
    rec.ele_byC_t1__2_8_1 = C("1234567.8915");
    rec.ele_toC_t2__1_8_2 = C("0.0004");
    rec.ele_byC_t2__2_8_2 = C("0.0005");
    // The stamp is encoded from its parts, and the label shows it as year-month-day
    // hours:minutes:seconds with zero padding.
    ASSERT_TRUE(TryEncodeDateTime(2024, 3, 9, 7, 5, 3, 0, rec.P1_time_stamp));
    rec.CRC_received = "6EEE";
    rec.CRC_calculated = "6EEF";
    rec.failures_any_phase__96_7_21 = 4;
    rec.long_failures_any_phase__96_7_9 = 2;
    rec.equipment_ID__96_1_1 = "4530303433303036";
    rec.text_message__96_13_0 = "hello";
    rec.consumer_message__96_13_1 = "consumer";
    rec.header_info = "/ISK5\\2M550E-1012";
    rec.version_information__96_1_4 = "50217";
    rec.full_log = "2 entries";
    const TDashboardView& v = Update();
    EXPECT_EQ(v.LED_used_T1a, "000123.456");
    EXPECT_EQ(v.LED_produced_T1a, "1234567.892");
    EXPECT_EQ(v.LED_used_T2a, "000000.000");
    EXPECT_EQ(v.LED_produced_T2a, "000000.001");
    EXPECT_EQ(v.P1_timestamp, "2024-03-09 07:05:03");
    EXPECT_EQ(v.CRC_received, "6EEE");
    EXPECT_EQ(v.CRC_calculated, "6EEF");
    EXPECT_EQ(v.power_failures, "4");
    EXPECT_EQ(v.long_power_failures, "2");
    EXPECT_EQ(v.ELE_ID, "4530303433303036");
    EXPECT_EQ(v.text_message, "hello");
    EXPECT_EQ(v.consumer_message, "consumer");
    EXPECT_EQ(v.header_info, "/ISK5\\2M550E-1012");
    EXPECT_EQ(v.P1_version, "50217");
    EXPECT_EQ(v.power_failure_log, "2 entries");
}

// With nothing marked sent, the count and the log stay empty; once the failure log line is marked,
// the count shows the event count as ( 3 ), with a space inside each parenthesis.
TEST_F(DashboardTest, LogEntryCountIsEmptyWithoutALogLine) {
    all_sent = false;
    const TDashboardView& none = Update();
    EXPECT_EQ(none.log_entry_count, "");
    EXPECT_EQ(none.power_failure_log, "");
    EXPECT_FALSE(none.power_failure_log_sent);
    rec.event_count = 3;
    Mark_field_sent(rec, TObisField::FailureLog, 0);
    const TDashboardView& v = Update();
    EXPECT_EQ(v.log_entry_count, "( 3 )");
    EXPECT_TRUE(v.power_failure_log_sent);
}

// Only the lines that came fill their indicators; a value sent as 0 is
// shown as 0, one not sent as nothing, whatever the record's reset value.
TEST_F(DashboardTest, IndicatorsWhoseLinesDidNotComeShowAsNotSent) {
    all_sent = false;
    rec.init();
    Mark_field_sent(rec, TObisField::FailuresAny, 0);  // sent as 00000
    Mark_field_sent(rec, TObisField::ToCt1, 0);
    // The T1 LED shows only because ToCt1 was marked; T2 has no mark and stays empty.
    rec.ele_toC_t1__1_8_1 = C("4.426");
    // PPlus is marked with its reset value, so the balance counts as sent and shows 0.
    Mark_field_sent(rec, TObisField::PPlus, 0);
    // M-Bus channels are numbered from 1 here: channel 1 fills mBus[0], and channel 2 below fills
    // mBus[1].
    Mark_field_sent(rec, TObisField::MbusDeviceType, 1);
    rec.mBus1_device_type__24_1_0 = 3;
    Mark_field_sent(rec, TObisField::MbusTempCorr, 2);  // another channel's register
    const TDashboardView& v = Update();

    EXPECT_TRUE(v.power_failures_sent);
    EXPECT_EQ(v.power_failures, "0");
    EXPECT_FALSE(v.long_power_failures_sent);
    EXPECT_EQ(v.long_power_failures, "");
    EXPECT_FALSE(v.breaker_sent);
    EXPECT_EQ(v.LED_used_T1a, "000004.426");
    EXPECT_EQ(v.LED_used_T2a, "");
    EXPECT_FALSE(v.LED_used_T2a_sent);
    EXPECT_TRUE(v.power_balans_sent);
    EXPECT_EQ(v.power_balans_label, "0");
    EXPECT_EQ(v.L[0].voltage_label, "");
    EXPECT_FALSE(v.L[0].voltage_sent);
    EXPECT_EQ(v.P1_timestamp, "");
    EXPECT_EQ(v.tariff_number, "");

    const TMbusChannelView& ch = v.mBus[0];
    EXPECT_TRUE(ch.visible && ch.device_type_sent);
    EXPECT_EQ(ch.device_type, "3");
    // Only channel 2's register was marked, so channel 1's register, its time stamp and its usage
    // label all stay empty.
    EXPECT_FALSE(ch.temp_corr_sent);
    EXPECT_EQ(ch.temp_corr_timestamp, "");
    EXPECT_EQ(ch.temp_corr_register, "");
    EXPECT_EQ(ch.usage_label, "");
    EXPECT_FALSE(ch.valve_sent);
    EXPECT_TRUE(v.mBus[1].temp_corr_sent);
    // The record keeps its reset values.
    EXPECT_EQ(rec.breaker_state__96_3_10, 0);
    EXPECT_EQ(rec.event_count, -1);
}

// Showing the same telegram again adds no trend point and keeps the 20 L usage (1.020 - 1.000 m3).
// The panels still follow the mode given for the second showing.
TEST_F(DashboardTest, ATelegramCheckedAgainAddsNoTrendPointAndKeepsTheUsage) {
    rec.mBus1_device_type__24_1_0 = 3;
    rec.mBus1_temp_corr_register__24_2_1 = C("1.000");
    Update();
    NextTelegram();
    rec.mBus1_device_type__24_1_0 = 3;
    rec.mBus1_temp_corr_register__24_2_1 = C("1.020");
    rec.p_plus__1_7_0 = C("0.5");
    EXPECT_EQ(Update().mBus[0].usage_label, "20");
    // Points added so far, to compare with after the second showing.
    const std::int32_t points = dash.trend.seriec_sec_counter;
    const TDashboardView& again = Update(BE_DSMR50213, true);
    EXPECT_EQ(dash.trend.seriec_sec_counter, points);
    EXPECT_EQ(again.mBus[0].usage_label, "20");
    EXPECT_EQ(again.power_balans_label, "500");
    EXPECT_TRUE(again.Panel_Limiter_threshold);  // made for the other protocol
}

// --- M-Bus channels -------------------------------------------------------------

TEST_F(DashboardTest, ChannelGroupsShowOnlyWithADeviceType) {
    // A fresh record has every device type at its reset value, -1, so no channel shows; a device
    // type of 0 is a real value and makes channel 4 show.
    const TDashboardView& none = Update();
    for (const auto& ch : none.mBus) EXPECT_FALSE(ch.visible);

    NextTelegram();
    rec.mBus2_device_type__24_1_0 = 3;
    rec.mBus4_device_type__24_1_0 = 0;
    const TDashboardView& v = Update();
    EXPECT_FALSE(v.mBus[0].visible);
    EXPECT_TRUE(v.mBus[1].visible);
    EXPECT_FALSE(v.mBus[2].visible);
    EXPECT_TRUE(v.mBus[3].visible);
    EXPECT_EQ(v.mBus[1].device_type, "3");
    EXPECT_EQ(v.mBus[0].device_type, "-1");
}

TEST_F(DashboardTest, GasUsageStartsAtZeroAndFollowsTheRegister) {
    struct Step {
        const char* m3;
        const char* dial;  // liters
        const char* label;
    };
    const Step steps[] = {
        {"1234.567", "0", "0"},   {"1234.667", "100", "100"},  {"1234.6", "0", "-67"},
        {"1235.0", "100", "400"}, {"1235.0421", "42.1", "42"}, {"1235.0421", "0", "0"},
    };
    // Set on a fresh dashboard and cleared by its first update.
    EXPECT_TRUE(dash.this_is_first_measurement);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.m3);
        NextTelegram();
        rec.mBus1_device_type__24_1_0 = 3;
        rec.mBus1_temp_corr_register__24_2_1 = C(s.m3);
        // Channel 4 carries the same register: each channel has its own history.
        rec.mBus4_temp_corr_register__24_2_1 = C(s.m3);
        const TDashboardView& v = Update();
        EXPECT_FALSE(dash.this_is_first_measurement);
        EXPECT_EQ(v.mBus[0].usage_dial, C(s.dial));
        EXPECT_EQ(v.mBus[0].usage_label, s.label);
        EXPECT_EQ(v.mBus[3].usage_label, s.label);
        EXPECT_EQ(rec.mBus1_gas_last, C(s.m3));
        EXPECT_EQ(v.mBus[0].temp_corr_register, FormatCurrency(C(s.m3), "000000.000"));
    }
}

TEST_F(DashboardTest, FirstUpdateAfterAChannelAppearsLaterCountsFromZeroVolume) {
    // Only the very first update primes the previous volumes; a channel that
    // shows up later is compared with its earlier reading (0 here).
    Update();
    NextTelegram();
    rec.mBus2_device_type__24_1_0 = 7;
    rec.mBus2_temp_corr_register__24_2_1 = C("0.05");
    const TDashboardView& v = Update();
    // 0.05 m3 less the earlier 0 is 50 L, inside the dial range, so dial and label agree.
    EXPECT_EQ(v.mBus[1].usage_label, "50");
    EXPECT_EQ(v.mBus[1].usage_dial, W(50));
}

TEST_F(DashboardTest, ChannelTextsAndRegisters) {
    rec.mBus3_Equipment_ID__96_1_0 = "4730303339303031";
    rec.mBus3_device_ID2__96_1_1 = "ID2-text";
    rec.mBus3_not_temp_corr_register__24_2_3 = C("12.3456");
    ASSERT_TRUE(
        TryEncodeDateTime(2023, 12, 31, 23, 59, 59, 0, rec.mBus3_not_temp_corr_timestamp__24_2_3));
    const TDashboardView& v = Update();
    EXPECT_EQ(v.mBus[2].ID1, "4730303339303031");
    EXPECT_EQ(v.mBus[2].ID2, "ID2-text");
    // Register labels use 000000.000 with rounding, so 12.3456 shows 000012.346.
    EXPECT_EQ(v.mBus[2].not_temp_corr_register, "000012.346");
    EXPECT_EQ(v.mBus[2].not_temp_corr_timestamp, "2023-12-31 23:59:59");
}

}  // namespace
