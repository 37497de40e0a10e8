// The capacity tariff's lines of e-MUCS 1.7.1: 1-0:1.4.0, 1-0:1.6.0 and
// 0-0:98.1.0, their verdicts and texts, the record they fill, and that the
// other modes do not read them.
#include <gtest/gtest.h>

#include <string>

#include "dispatcher_fixture.h"
#include "codes/parsing_modes.h"
#include "common/date_time.h"
#include "record/p1_parsed_data.h"

namespace {

using Capacity = DispatcherTest;

Currency C(double v) {
    return Currency::FromRaw(static_cast<std::int64_t>(v * 10000.0 + 0.5));
}

// row is where the line's value lands for the mode. verdict and remark are the texts the
// dispatcher gives for the line.
struct BrokenLine {
    const char* name;
    const char* line;
    std::int32_t row;
    const char* verdict;
    const char* remark;
};

class CapacityLines : public DispatcherTest, public ::testing::WithParamInterface<BrokenLine> {};

TEST_P(CapacityLines, GiveTheirVerdictAndRemark) {
    const BrokenLine& c = GetParam();
    const Outcome o = run(BE_DSMR50217, c.line);
    EXPECT_TRUE(o.recognised);
    EXPECT_EQ(o.row, c.row);
    EXPECT_EQ(o.verdict, c.verdict);
    EXPECT_EQ(o.remark, c.remark);
    EXPECT_TRUE(found(BE_DSMR50217, c.row)) << "a wrong line counts as present";
}

// The two code groups that follow the entry count in every 0-0:98.1.0 line.
constexpr const char* kCodes = "(1-0:1.6.0)(1-0:1.6.0)";

// A value with the wrong number of digits or the wrong unit gets PAR, while broken structure or a
// bad stamp gets NOK. A stamp reads YYMMDDhhmmss plus S or W, so 200509134558S is 2020-05-09
// 13:45:58. In 201309134558W the month is 13, which makes the stamp wrong.
INSTANTIATE_TEST_SUITE_P(
    EMucs171, CapacityLines,
    ::testing::Values(
        BrokenLine{"average_ok", "1-0:1.4.0(02.351*kW)", 143, "OK", ""},
        BrokenLine{"average_digits", "1-0:1.4.0(2.351*kW)", 143, "PAR", "Wrong decimal fromat. "},
        BrokenLine{"average_decimals", "1-0:1.4.0(02.35*kW)", 143, "PAR", "Wrong decimal fromat. "},
        BrokenLine{"average_unit", "1-0:1.4.0(02.351*W)", 143, "PAR",
                   "Units mismatch. "},
        BrokenLine{"average_no_value", "1-0:1.4.0()", 143, "NOK", "Format error. "},
        BrokenLine{"peak_ok", "1-0:1.6.0(200509134558S)(02.589*kW)", 144, "OK", ""},
        BrokenLine{"peak_digits", "1-0:1.6.0(200509134558S)(2.589*kW)", 144, "PAR",
                   "Wrong decimal fromat. "},
        BrokenLine{"peak_unit", "1-0:1.6.0(200509134558S)(02.589*kWh)", 144, "PAR",
                   "Units mismatch. "},
        BrokenLine{"peak_no_stamp", "1-0:1.6.0(02.589*kW)", 144, "NOK", "Time stamp missing"},
        BrokenLine{"peak_no_season", "1-0:1.6.0(200509134558)(02.589*kW)", 144, "NOK",
                   "Wrong time stamp. "},
        BrokenLine{"peak_bad_date", "1-0:1.6.0(201309134558W)(02.589*kW)", 144, "NOK",
                   "Wrong time stamp. "},
        BrokenLine{"peak_three_groups", "1-0:1.6.0(200509134558S)(02.589*kW)(1)", 144, "NOK",
                   "Format error"},
        BrokenLine{"profile_empty", "0-0:98.1.0(0)(1-0:1.6.0)(1-0:1.6.0)", 145, "OK", ""},
        BrokenLine{"profile_count_3_of_2",
                   "0-0:98.1.0(3)(1-0:1.6.0)(1-0:1.6.0)(200501000000S)(200423192538S)(03.695*kW)"
                   "(200401000000S)(200305122139S)(05.980*kW)",
                   145, "NOK", "The count 3 does not match the 2 entries that follow"},
        BrokenLine{"profile_count_0_of_1",
                   "0-0:98.1.0(0)(1-0:1.6.0)(1-0:1.6.0)(200501000000S)(200423192538S)(03.695*kW)",
                   145, "NOK", "The count 0 does not match the 1 entry that follows"},
        BrokenLine{"profile_incomplete",
                   "0-0:98.1.0(1)(1-0:1.6.0)(1-0:1.6.0)(200501000000S)(03.695*kW)", 145, "NOK",
                   "Incomplete entry: 2 values after the codes"},
        BrokenLine{"profile_wrong_code",
                   "0-0:98.1.0(1)(1-0:1.6.0)(1-0:1.4.0)(200501000000S)(200423192538S)(03.695*kW)",
                   145, "NOK", "Wrong code in the profile: 1-0:1.4.0"},
        BrokenLine{"profile_entry_digits",
                   "0-0:98.1.0(1)(1-0:1.6.0)(1-0:1.6.0)(200501000000S)(200423192538S)(3.695*kW)",
                   145, "PAR", "Entry 1: Wrong decimal fromat. "},
        BrokenLine{"profile_entry_stamp",
                   "0-0:98.1.0(1)(1-0:1.6.0)(1-0:1.6.0)(200501000000S)(2004231925S)(03.695*kW)",
                   145, "NOK", "Entry 1: wrong time stamp. "},
        BrokenLine{"profile_count_text", "0-0:98.1.0(x)(1-0:1.6.0)(1-0:1.6.0)", 145, "NOK",
                   "Format error in the number of entries"},
        BrokenLine{"profile_unclosed", "0-0:98.1.0(0)(1-0:1.6.0)(1-0:1.6.0", 145, "NOK",
                   "Format error. Unexpected text after the value: (1-0:1.6.0"}),
    [](const ::testing::TestParamInfo<BrokenLine>& i) { return std::string(i.param.name); });

// 14 entries: one more than the profile holds.
TEST_F(Capacity, AProfileOfFourteenEntriesIsWrong) {
    // The count 14 matches the 14 entries that follow, so the only fault left is the limit of 13.
    std::string line = "0-0:98.1.0(14)";
    line += kCodes;
    for (int i = 0; i < 14; ++i) line += "(200501000000S)(200423192538S)(03.695*kW)";
    const Outcome o = run(BE_DSMR50217, line);
    EXPECT_EQ(o.verdict, "NOK");
    EXPECT_EQ(o.remark, "More than 13 entries (14)");
    // The refused profile leaves the count at its reset value of -1.
    EXPECT_EQ(data.peak_count__98_1_0, -1);
}

TEST_F(Capacity, SampleLinesFillTheRecord) {
    run(BE_DSMR50217, "1-0:1.4.0(02.351*kW)");
    // The three lines together fill the average, the month peak and three profile entries. Each
    // entry gives a month, a stamp and a value.
    run(BE_DSMR50217, "1-0:1.6.0(200509134558S)(02.589*kW)");
    run(BE_DSMR50217,
        "0-0:98.1.0(3)(1-0:1.6.0)(1-0:1.6.0)(200501000000S)(200423192538S)(03.695*kW)"
        "(200401000000S)(200305122139S)(05.980*kW)(200301000000S)(200210035421W)(04.318*kW)");
    EXPECT_EQ(data.demand_average__1_4_0, C(2.351));
    EXPECT_EQ(data.demand_average__1_4_0_unit, "kW");
    EXPECT_EQ(data.month_peak__1_6_0, C(2.589));
    EXPECT_EQ(FormatDateTime_ymd_hns(data.month_peak_time__1_6_0), "2020-05-09 13:45:58");
    EXPECT_EQ(data.peak_count__98_1_0, 3);
    EXPECT_EQ(FormatDateTime_ymd_hns(data.peak_month_1), "2020-05-01 00:00:00");
    EXPECT_EQ(FormatDateTime_ymd_hns(data.peak_time_1), "2020-04-23 19:25:38");
    EXPECT_EQ(data.peak_value_1, C(3.695));
    EXPECT_EQ(data.peak_value_2, C(5.980));
    EXPECT_EQ(FormatDateTime_ymd_hns(data.peak_time_3), "2020-02-10 03:54:21");
    EXPECT_EQ(data.peak_value_3, C(4.318));
    EXPECT_EQ(data.peak_value_4, Currency{}) << "entries past the count keep their reset value";
    EXPECT_TRUE(Field_sent(data, TObisField::DemandAverage));
    EXPECT_TRUE(Field_sent(data, TObisField::MonthPeak));
    EXPECT_TRUE(Field_sent(data, TObisField::PeakHistory));

    // A new telegram starts from the reset values.
    data.init();
    // After init the count is -1 again, the peak is zero and the field no longer counts as sent.
    EXPECT_EQ(data.peak_count__98_1_0, -1);
    EXPECT_EQ(data.month_peak__1_6_0, Currency{});
    EXPECT_FALSE(Field_sent(data, TObisField::MonthPeak));
}

// The month peak is remembered as a line met before: a second telegram with
// the same line writes the same values.
TEST_F(Capacity, RememberedPeakLineWritesItsStampAgain) {
    const std::string line = "1-0:1.6.0(200509134558S)(02.589*kW)";
    // The first run is the one that meets the line. The second run after init must produce the
    // same value text and record.
    const Outcome first = run(BE_DSMR50217, line);
    data.init();
    const Outcome again = run(BE_DSMR50217, line);
    EXPECT_EQ(again.value, first.value);
    EXPECT_EQ(again.verdict, "OK");
    EXPECT_EQ(data.month_peak__1_6_0, C(2.589));
    EXPECT_EQ(FormatDateTime_ymd_hns(data.month_peak_time__1_6_0), "2020-05-09 13:45:58");
}

// The capacity lines are known in e-MUCS 1.7.1 only.
TEST_F(Capacity, OtherModesDoNotKnowTheLines) {
    for (std::int32_t mode : {BE_DSMR50213, BE_DSMR50214, BE_DSMR50215, NL_DSMR502}) {
        for (const char* line : {"1-0:1.4.0(02.351*kW)", "1-0:1.6.0(200509134558S)(02.589*kW)",
                                 "0-0:98.1.0(0)(1-0:1.6.0)(1-0:1.6.0)"}) {
            SCOPED_TRACE(std::to_string(mode) + ": " + line);
            const Outcome o = run(mode, line);
            EXPECT_FALSE(o.recognised);
            EXPECT_EQ(o.verdict, "???");
        }
    }
    // No mode in the loop wrote the profile count, so it keeps its reset value.
    EXPECT_EQ(data.peak_count__98_1_0, -1);
}

}  // namespace
