/*
 * Tests TP1_parsed_data, the record that one telegram is parsed into. It checks the values of a
 * new record, what init restores after every kind of field was dirtied, which running fields init
 * keeps, the length caps of the text fields, and the M-Bus channel accessors. Two tests run the
 * real TLineDispatcher over every reference telegram in every mode. They compare the record before
 * and after each line against the field list in record_fields.def and kRecordFields. This shows
 * that init resets every written field and that a line writes only its listed fields and its own
 * fields_sent bit.
 */
#include "record/p1_parsed_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "protocol/crc16.h"
#include "codes/obis_table.h"
#include "telegram/line_dispatcher.h"
#include "codes/obis_code_table.h"
#include "telegram/telegram_lines.h"
#include "test_data.h"

namespace {

// The names of the fields in which two records differ, over the field list.
std::vector<std::string> Differing_fields(const TP1_parsed_data& a, const TP1_parsed_data& b) {
    std::vector<std::string> names;
// Each TELVANE_FIELD entry in the def file expands to one comparison, so names come in list order
// and a new field is compared without editing this function. The !(==) form needs only operator==
// on each field type.
#define TELVANE_FIELD(type, name, reset, line, role, life, json) \
    if (!(a.name == b.name)) names.emplace_back(#name);
#include "record/record_fields.def"
    return names;
}

// Linear search by name. A name missing from the list records a failure and returns the first
// entry, so the calling test can go on; this needs kRecordFields to be non-empty.
const TRecordField& Listed(std::string_view name) {
    for (const TRecordField& f : kRecordFields) {
        if (f.name == name) return f;
    }
    ADD_FAILURE() << name << " is not in the field list";
    return kRecordFields[0];
}

// Every line of every reference telegram, in every mode, parsed into
// `record`, then to `each` with the record as it was before the line.
template <class Each>
void For_each_reference_line(TP1_parsed_data& record, Each each) {
    // One table, one dispatcher and the caller's record serve every file and mode. The record is
    // never reset, so values build up across lines.
    TObisTables tables;
    TLineDispatcher dispatcher{record, tables};
    for (const auto& file : std::filesystem::directory_iterator(test_data::Path("telegrams"))) {
        if (file.path().extension() != ".txt") continue;
        // Binary mode keeps the CR LF line ends that the telegram text is split on.
        std::ifstream in(file.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        for (std::int32_t mode = 0; mode < kMatrixModes; ++mode) {
            // Rebuild(true) before each mode clears the found flags left by the previous pass and
            // restores the poly-phase requirements.
            tables.Rebuild(true);
            for (std::string_view line : Split_telegram_lines(text)) {
                // The copy is taken before the line is parsed, so the callback can see exactly
                // what this one line changed.
                const TP1_parsed_data before = record;
                dispatcher.parse_line(mode, line);
                each(mode, line, before);
            }
        }
    }
}

// The raw scale is 10000 per unit (3.5 kW is raw 35000), so this is -1. Voltages start at this
// value.
const Currency kMinusOne = Currency::FromRaw(-10000);

// Gives fields of every group a value that init must undo.
void Dirty(TP1_parsed_data& r) {
    // Sets at least one field of each kind: counters, flags, CRC texts, units, remarks, currency
    // values, timestamps, all four M-Bus channels and the event log.
    r.ID_p1_data_last = 5;
    r.meter_is_polyphase = true;
    r.device_type_ch1 = mGAS;
    r.device_type_ch4 = mHEAT;
    r.CRC_received = "1234";
    r.CRC_calculated = "ABCD";
    r.CRC_correct = 1;
    r.P1_header_found = true;
    r.P1_timestamp_found = true;
    r.P1_time_stamp = 45000.5;
    r.breaker_state__96_3_10 = 2;
    r.breaker_state__96_3_10_erco = "ready";
    r.limiter_threshold_17_0_0 = Currency::FromInt(9);
    r.limiter_threshold_17_0_0_unit = "kW";
    r.failures_any_phase__96_7_21 = 4;
    r.voltage_swells_L3__72_36_0_erco = "x";
    r.ele_toC_t1__1_8_1 = Currency::FromInt(12785);
    r.ele_toC_t1__1_8_1_unit = "kWh";
    r.ele_10482 = Currency::FromInt(1);
    r.ele_10482_erco = "remark";
    r.tariff__96_14_0 = 2;
    r.power_balans = Currency::FromInt(3);
    r.p_plus__1_7_0 = Currency::FromInt(1);
    r.active_power_minus_L3__62_7_0_erco = "y";
    r.voltage_L1__32_7_0 = Currency::FromInt(230);
    r.voltage_L2__52_7_0 = Currency::FromInt(231);
    r.voltage_L3__72_7_0 = Currency::FromInt(232);
    r.voltage_L3__72_7_0_unit = "V";
    r.text_message__96_13_0 = "hello";
    r.header_info = "KFM5KAIFA-METER";
    r.logical_name_ID__42_0_0_erco = "z";
    for (int n = 1; n <= 4; ++n) {
        auto ch = r.mbus_channel(n);
        ch.Equipment_ID__96_1_0 = "G0001";
        ch.device_type__24_1_0 = 3;
        ch.temp_corr_timestamp__24_2_1 = 44000.25;
        ch.temp_corr_register__24_2_1 = Currency::FromInt(n);
        ch.temp_corr_register__24_2_1_units = "m3";
        ch.not_temp_corr_timestamp__24_2_3 = 44000.75;
        ch.valve_state__24_4_0 = 1;
        ch.valve_state__24_4_0_erco = "connected";
    }
    r.event_count = 3;
    r.timestamp_0 = 1.0;
    r.value_0 = Currency::FromInt(7);
    r.timestamp_9 = 2.0;
    r.value_9 = Currency::FromInt(8);
    r.full_log = "(3)(0-0:96.7.19)";
}

void ExpectInitValues(const TP1_parsed_data& r) {
    // Every missing timestamp must equal this default.
    const TDateTime missing = DefaultTimeStamp();
    EXPECT_EQ(FormatDateTime_ymd_hns(missing), "2000-01-01 00:01:00");
    EXPECT_EQ(r.ID_p1_data_last, 0);
    EXPECT_FALSE(r.meter_is_polyphase);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.device_type_ch(n), mNONE) << n;
    EXPECT_TRUE(r.CRC_received.empty());
    EXPECT_TRUE(r.CRC_calculated.empty());
    EXPECT_EQ(r.CRC_correct, 0);
    EXPECT_FALSE(r.P1_header_found);
    EXPECT_FALSE(r.P1_timestamp_found);
    EXPECT_EQ(r.P1_time_stamp, missing);
    EXPECT_EQ(r.breaker_state__96_3_10, 0);
    EXPECT_TRUE(r.breaker_state__96_3_10_erco.empty());
    EXPECT_EQ(r.limiter_threshold_17_0_0.raw, 0);
    EXPECT_TRUE(r.limiter_threshold_17_0_0_unit.empty());
    EXPECT_EQ(r.failures_any_phase__96_7_21, 0);
    EXPECT_TRUE(r.voltage_swells_L3__72_36_0_erco.empty());
    EXPECT_EQ(r.ele_toC_t1__1_8_1.raw, 0);
    EXPECT_TRUE(r.ele_toC_t1__1_8_1_unit.empty());
    EXPECT_EQ(r.ele_10482.raw, 0);
    EXPECT_TRUE(r.ele_10482_erco.empty());
    EXPECT_EQ(r.tariff__96_14_0, 0);
    EXPECT_EQ(r.power_balans.raw, 0);
    EXPECT_EQ(r.p_plus__1_7_0.raw, 0);
    EXPECT_TRUE(r.active_power_minus_L3__62_7_0_erco.empty());
    EXPECT_EQ(r.voltage_L1__32_7_0, kMinusOne);
    EXPECT_EQ(r.voltage_L2__52_7_0, kMinusOne);
    EXPECT_EQ(r.voltage_L3__72_7_0, kMinusOne);
    EXPECT_TRUE(r.voltage_L3__72_7_0_unit.empty());
    EXPECT_TRUE(r.text_message__96_13_0.empty());
    EXPECT_TRUE(r.header_info.empty());
    EXPECT_TRUE(r.logical_name_ID__42_0_0_erco.empty());
    for (int n = 1; n <= 4; ++n) {
        auto ch = const_cast<TP1_parsed_data&>(r).mbus_channel(n);
        EXPECT_TRUE(ch.Equipment_ID__96_1_0.empty()) << n;
        // A channel's device type starts at -1, and event_count also starts at -1, while the other
        // integers start at 0.
        EXPECT_EQ(ch.device_type__24_1_0, -1) << n;
        EXPECT_EQ(ch.temp_corr_timestamp__24_2_1, missing) << n;
        EXPECT_EQ(ch.temp_corr_register__24_2_1.raw, 0) << n;
        EXPECT_TRUE(ch.temp_corr_register__24_2_1_units.empty()) << n;
        EXPECT_EQ(ch.not_temp_corr_timestamp__24_2_3, missing) << n;
        EXPECT_EQ(ch.valve_state__24_4_0, 0) << n;
        EXPECT_TRUE(ch.valve_state__24_4_0_erco.empty()) << n;
    }
    EXPECT_EQ(r.event_count, -1);
    for (TDateTime t : {r.timestamp_0, r.timestamp_1, r.timestamp_2, r.timestamp_3, r.timestamp_4,
                        r.timestamp_5, r.timestamp_6, r.timestamp_7, r.timestamp_8, r.timestamp_9})
        EXPECT_EQ(t, missing);
    EXPECT_EQ(r.value_0.raw, 0);
    EXPECT_EQ(r.value_9.raw, 0);
    EXPECT_EQ(r.full_log, "empty");
}

// A new record also starts max_power and P1_server_stamp at zero, which init itself keeps.
TEST(P1ParsedData, ANewRecordHoldsTheInitValues) {
    TP1_parsed_data r;
    ExpectInitValues(r);
    EXPECT_EQ(r.max_power.raw, 0);
    EXPECT_EQ(r.P1_server_stamp, 0.0);
}

TEST(P1ParsedData, InitRestoresEveryResetField) {
    TP1_parsed_data r;
    Dirty(r);
    r.init();
    ExpectInitValues(r);
}

// init resets the fields one by one; a field it missed would keep the value
// of the telegram before. Every field the dispatcher writes for the
// reference telegrams in any mode, and those Dirty sets, must come back;
// only the fields the list marks Kept may differ from a new record.
TEST(P1ParsedData, InitLeavesNoFieldOfTheTelegramBefore) {
    TP1_parsed_data r;
    For_each_reference_line(r, [](auto&&...) {});
    Dirty(r);
    r.max_power = Currency::FromInt(4);
    r.P1_server_stamp = 46000.5;
    r.mBus2_gas_last = Currency::FromInt(2);
    const TP1_parsed_data fresh;
    const std::vector<std::string> set = Differing_fields(r, fresh);
    // More than 100 differing fields shows that the reference run and Dirty actually touched the
    // record, so the check after init means something.
    ASSERT_GT(set.size(), 100u);
    r.init();
    std::vector<std::string> kept;
    for (const std::string& name : Differing_fields(r, fresh)) {
        // The three running fields set above must be the only ones still different. The expected
        // order follows the field list.
        EXPECT_EQ(Listed(name).life, TFieldLife::Kept) << name << " keeps its value";
        kept.push_back(name);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"P1_server_stamp", "max_power", "mBus2_gas_last"}));
}

// The list tells which line writes a field: the JSON form writes a field of
// a line that did not come as null, and the dashboard shows it as not sent.
// A line that wrote any other field would break both.
TEST(P1ParsedData, ALineWritesOnlyTheFieldsListedForIt) {
    TP1_parsed_data r;
    std::set<std::string> written;
    For_each_reference_line(
        r, [&](std::int32_t mode, std::string_view line, const TP1_parsed_data& before) {
            // Header lines and cut lines are left out of the check.
            if (!line.empty() && line[0] == '/') return;  // the header writes the frame's fields
            // A line longer than kMaxLineLength must leave the whole record untouched, fields_sent
            // included.
            if (line.size() > kMaxLineLength) {
                EXPECT_TRUE(r == before) << "a line too long to read writes nothing";
                return;
            }
            TObisField field = TObisField::None;
            int channel = 0;
            // A line with no table entry keeps field None and channel 0. Any field it wrote then
            // fails, since a listed field's line is never None.
            if (const int index = obis_find(line, mode).entry; index >= 0) {
                const auto& entry = kObisCodeTable[static_cast<std::size_t>(index)];
                field = obis_found_rule(index, mode).field;
                channel = entry.channel;
            }
            for (const std::string& name : Differing_fields(r, before)) {
                if (name == "fields_sent") continue;
                const TRecordField& f = Listed(name);
                // A written field must belong to this line's field, either directly or through the
                // group that Fields_of returns, and to the same channel.
                EXPECT_TRUE(f.line != TObisField::None &&
                            (f.line == field || f.line == Fields_of(field)) && f.channel == channel)
                    << "mode " << mode << ", line " << line << " wrote " << name;
                written.insert(name);
            }
            // Its own bit of fields_sent, and no other.
            TFieldsSent sent = before.fields_sent;
            // A negative bit means the line owns no bit in fields_sent, so fields_sent must stay
            // exactly as it was.
            const int bit = Sent_bit(field, channel);
            if (bit >= 0) sent.set(static_cast<std::size_t>(bit));
            EXPECT_EQ(r.fields_sent, sent) << "mode " << mode << ", line " << line;
        });
    // Lines of the channels, of the power-failure log and of plain values came.
    for (const char* name : {"mBus1_device_type__24_1_0", "full_log", "ele_toC_t1__1_8_1_unit"})
        EXPECT_TRUE(written.contains(name)) << name;
}

TEST(P1ParsedData, InitKeepsTheRunningFields) {
    TP1_parsed_data r;
    Dirty(r);
    // Raw 35000 at 10000 per unit is 3.5.
    r.max_power = Currency::FromRaw(35000);  // 3.5 kW
    r.min_power = Currency::FromRaw(-12000);
    r.P1_server_stamp = 46000.125;
    r.time_diff_P1 = 17;
    r.mBus1_gas_last = Currency::FromInt(1);
    r.mBus2_gas_last = Currency::FromInt(2);
    r.mBus3_gas_last = Currency::FromInt(3);
    r.mBus4_gas_last = Currency::FromInt(4);
    r.init();
    EXPECT_EQ(r.max_power.raw, 35000);
    EXPECT_EQ(r.min_power.raw, -12000);
    EXPECT_EQ(r.P1_server_stamp, 46000.125);
    EXPECT_EQ(r.time_diff_P1, 17);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.mbus_channel(n).gas_last, Currency::FromInt(n)) << n;
}

TEST(P1ParsedData, ShortTextsKeepTheirFirstCharacters) {
    TP1_parsed_data r;
    // Units keep 10 characters, so the 11-character text loses its last one.
    r.ele_toC_t1__1_8_1_unit = "kWh-kWh-kWh";  // 11
    EXPECT_EQ(r.ele_toC_t1__1_8_1_unit, "kWh-kWh-kW");
    r.voltage_L1__32_7_0_unit = "123456789012";
    EXPECT_EQ(r.voltage_L1__32_7_0_unit, "1234567890");
    r.mBus2_temp_corr_register__24_2_1_units = "abcdefghijkl";
    EXPECT_EQ(r.mBus2_temp_corr_register__24_2_1_units, "abcdefghij");

    // In the ten-register block the remark is the short one and the unit is not.
    const std::string remark = "value out of range for this line";
    // In the ten-register block the remark is capped at 10 characters and the unit is not, while
    // the tariff registers keep a long remark whole.
    r.ele_lux_Pp__1_8_0_erco = remark;
    EXPECT_EQ(r.ele_lux_Pp__1_8_0_erco, remark.substr(0, 10));
    r.ele_10482_erco = remark;
    EXPECT_EQ(r.ele_10482_erco, remark.substr(0, 10));
    r.ele_lux_Pp__1_8_0_unit = "kWh and more text";
    EXPECT_EQ(r.ele_lux_Pp__1_8_0_unit, "kWh and more text");
    // The tariff registers keep their whole remark.
    r.ele_toC_t1__1_8_1_erco = remark;
    EXPECT_EQ(r.ele_toC_t1__1_8_1_erco, remark);

    r.CRC_received = "ABCDEFG";
    // CRC_received keeps 5 characters, and a channel's equipment ID keeps 96.
    EXPECT_EQ(r.CRC_received, "ABCDE");
    const std::string id(120, '7');
    r.mBus3_Equipment_ID__96_1_0 = id;
    EXPECT_EQ(r.mBus3_Equipment_ID__96_1_0.size(), 96u);
    // The header's limit of 200 is applied where the header is parsed.
    r.header_info = std::string(300, 'h');
    EXPECT_EQ(r.header_info.size(), 300u);
}

TEST(P1ParsedData, ChannelAccessorsReachTheirOwnFields) {
    TP1_parsed_data r;
    // Writes through each accessor must land in that channel's named field only. The same field of
    // the other channels keeps its start value: device type -1, valve state 0, register 0.
    r.mbus_channel(1).device_type__24_1_0 = 3;
    r.mbus_channel(2).valve_state__24_4_0 = 2;
    r.mbus_channel(3).Equipment_ID__96_1_0 = "W3";
    r.mbus_channel(4).not_temp_corr_register__24_2_3 = Currency::FromInt(4);
    r.device_type_ch(2) = mWATER;
    r.device_type_ch(3) = mHEAT;
    EXPECT_EQ(r.mBus1_device_type__24_1_0, 3);
    EXPECT_EQ(r.mBus2_device_type__24_1_0, -1);
    EXPECT_EQ(r.mBus2_valve_state__24_4_0, 2);
    EXPECT_EQ(r.mBus1_valve_state__24_4_0, 0);
    EXPECT_EQ(r.mBus3_Equipment_ID__96_1_0, "W3");
    EXPECT_EQ(r.mBus4_not_temp_corr_register__24_2_3, Currency::FromInt(4));
    EXPECT_EQ(r.mBus3_not_temp_corr_register__24_2_3.raw, 0);
    EXPECT_EQ(r.device_type_ch2, mWATER);
    EXPECT_EQ(r.device_type_ch3, mHEAT);
    EXPECT_EQ(r.device_type_ch1, mNONE);
}

}  // namespace
