/*
 * Tests the line dispatcher, which the fixture's `run` drives with one telegram line and a mode
 * and which answers with an Outcome: whether the code was recognised, its grid row, code text,
 * value, units, verdict and remark. Alongside that answer the dispatcher writes values into the
 * shared record `data` and marks rows in `tables`, which the fixture's `found` and `requirement`
 * read back per mode and row. Cases are table-driven: single lines, length limits, loosely written
 * codes, mode-dependent rows and whole reference telegrams split into lines. A separate group
 * checks the code finder `obis_find` against a plain linear comparison over `kObisCodeTable`.
 * Record and tables keep their state between `run` calls, so tests that need a clean start call
 * `data.init()`, `Init_DSMR_found_table()` or `Rebuild` first.
 */
#include "telegram/line_dispatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "dispatcher_fixture.h"
#include "codes/obis_table.h"
#include "codes/obis_code_table.h"
#include "record/p1_parsed_data.h"
#include "test_data.h"

namespace {

using Dispatcher = DispatcherTest;

// Builds the Currency expected for a decimal by scaling to four decimal places and rounding half
// up. For example, 123.456 * 10000 may come out just under 1234560 in floating point, and adding
// 0.5 before truncation still gives raw 1234560.
Currency C(double v) {
    return Currency::FromRaw(static_cast<std::int64_t>(v * 10000.0 + 0.5));
}

// The closing "!" line is not recognised and gets no grid row or verdict. It comes back unchanged
// in `s` with s1 "empty", which is the marker the telegram test uses to skip such lines.
TEST_F(Dispatcher, ClosingLineGivesNoGridRow) {
    const Outcome o = run(3, "!6EEE");
    EXPECT_FALSE(o.recognised);
    EXPECT_EQ(o.s1, "empty");
    EXPECT_EQ(o.row, 0);
    EXPECT_EQ(o.verdict, "");
    EXPECT_EQ(o.s, "!6EEE");
}

// One row of the length test: the mode, the line, and the recognised flag, row, verdict and remark
// expected for it.
struct LengthCase {
    const char* name;
    std::int32_t mode;
    std::string line;
    bool recognised;
    std::int32_t row;
    const char* verdict;
    std::string remark;
};

// Lines up to kMaxLineLength characters are read; a longer one gets a wrong
// row of its code (found) or of an unspecified line, and nothing of it goes
// to the record.
TEST_F(Dispatcher, LinesLongerThanTheLimitGetAWrongRowOfTheirOwn) {
    // Builds a 1-0:99.97.0 line of exactly `length` characters: the 12-character head, sevens,
    // then ")". For example, length 20 gives the head, seven sevens and the bracket. `length` must
    // be at least 13.
    const auto log_line = [](std::size_t length) {
        const std::string head = "1-0:99.97.0(";
        return head + std::string(length - head.size() - 1, '7') + ")";
    };
    // 2061 characters in all. Its case expects it to be read and stored, so it must be within
    // kMaxLineLength. The check after the loop expects a 1024-character value from its 2048 hex
    // digits.
    const std::string longest_message = "0-0:96.13.0(" + std::string(2048, '4') + ")";
    // The remark for an over-long line quotes the line's full length. For example, "1-0:1.8.1("
    // plus 4990 digits gives 5000.
    const auto too_long = [](std::size_t n) {
        return "Line too long (" + std::to_string(n) + " characters)";
    };
    const LengthCase cases[] = {
        {"longest text message", 3, longest_message, true, 23, "OK", ""},
        {"limit", 3, log_line(kMaxLineLength), true, 16, "OK", ""},
        {"one more than the limit", 3, log_line(kMaxLineLength + 1), true, 16, "NOK",
         too_long(kMaxLineLength + 1)},
        {"5000 characters", 2, "1-0:1.8.1(" + std::string(4990, '1'), true, 6, "NOK",
         too_long(5000)},
        {"M-Bus reading of a heat meter", 3,
         "0-1:24.2.1(101209112500W)(" + std::string(4000, '1') + "*GJ)", true, 112, "NOK",
         too_long(4030)},
        {"code not tried in the mode", 2, "0-0:17.0.0(" + std::string(4000, '1') + ")", false, 149,
         "NOK", too_long(4012)},
        {"no bracket", 3, std::string(5000, 'x'), false, 149, "NOK", too_long(5000)},
        {"header", 3, "/" + std::string(5000, 'x'), true, 1, "NOK", too_long(5001)},
    };
    // Each case starts from a clean found table and record, so found flags and the record reflect
    // that line alone.
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        tables.Init_DSMR_found_table();
        data.init();
        // Channel 1 is made a heat meter, which the M-Bus heat-meter case and its row 112 expect.
        data.device_type_ch1 = mHEAT;
        // A copy of the record taken before the run, so an over-long line can be shown to change
        // nothing. This relies on TP1_parsed_data comparing with ==.
        const TP1_parsed_data before = data;
        const Outcome o = run(c.mode, c.line);
        EXPECT_EQ(o.recognised, c.recognised);
        EXPECT_EQ(o.s1, "???s1") << "a row";
        EXPECT_EQ(o.row, c.row);
        EXPECT_EQ(o.verdict, c.verdict);
        EXPECT_EQ(o.remark, c.remark);
        // The row's found flag follows recognition even for an over-long line. Row 149 is never
        // marked found.
        EXPECT_EQ(found(c.mode, c.row), c.recognised);
        // Only lines above the limit must leave the record and value untouched; the longest
        // message and the limit line are stored as usual.
        if (c.line.size() > kMaxLineLength) {
            EXPECT_TRUE(data == before) << "the record keeps its values";
            EXPECT_EQ(o.value, "");
        }
    }
    // The longest message is read whole.
    EXPECT_EQ(run(3, longest_message).value, std::string(1024, 'D'));
    // The closing line stays the caller's, however long.
    EXPECT_EQ(run(3, "!" + std::string(5000, '1')).s1, "empty");
}

// A header line is stored without its leading "/": value and header_info keep the rest, units are
// "na", and row 1 is marked found in the mode.
TEST_F(Dispatcher, HeaderLineIsKeptWithoutItsSlash) {
    Outcome o = run(3, "/ABC5\\2XYZ");
    EXPECT_TRUE(o.recognised);
    EXPECT_EQ(o.row, 1);
    EXPECT_EQ(o.obis, "/");
    EXPECT_EQ(o.value, "ABC5\\2XYZ");
    EXPECT_EQ(o.units, "na");
    EXPECT_EQ(o.verdict, "OK");
    EXPECT_TRUE(data.P1_header_found);
    EXPECT_EQ(data.header_info, "ABC5\\2XYZ");
    EXPECT_TRUE(found(3, 1));

    // A 301-character header: value and header_info are capped at 200 characters, while s1 keeps
    // all 300 characters after the slash.
    o = run(3, "/" + std::string(300, 'x'));
    EXPECT_EQ(o.value.size(), 200u);
    EXPECT_EQ(data.header_info.size(), 200u);
    EXPECT_EQ(o.s1.size(), 300u);
}

TEST_F(Dispatcher, UnknownLineGetsRow149AndNoFoundFlag) {
    for (const char* line : {"9-9:99.99.9(1)", "", "(((((", "1-0:1.8.9(000123.456*kWh)"}) {
        SCOPED_TRACE(line);
        const Outcome o = run(3, line);
        EXPECT_FALSE(o.recognised);
        EXPECT_EQ(o.row, 149);
        EXPECT_EQ(o.obis, "Unknown");
        EXPECT_EQ(o.remark, "Unspecified P1 line.");
        EXPECT_EQ(o.verdict, "???");
        EXPECT_EQ(o.s1, "???s1");
        EXPECT_EQ(o.value, "");
        EXPECT_EQ(o.units, "");
        EXPECT_FALSE(found(3, 149));
    }
}

// One expected grid row: the line and mode, then the code, row, verdict, value, units and remark
// the dispatcher must give.
struct LineCase {
    std::int32_t mode;
    const char* line;
    const char* obis;
    std::int32_t row;
    const char* verdict;
    const char* value;
    const char* units;
    const char* remark;
};

// The outputs that the results grid shows for single lines.
const LineCase kLineCases[] = {
    {2, "1-0:1.8.1(000123.456*kWh)", "1-0:1.8.1", 6, "OK", "123.456", "kWh", ""},
    {10, "1-0:1.8.1(000123.456*kWh)", "1-0:1.8.1", 125, "NOK", "123", "kWh",
     "Wrong decimal fromat. Units mismatch. "},
    {10, "1-0:1.8.1(005017120*Wh)", "1-0:1.8.1", 125, "OK", "5017120", "Wh", ""},
    {9, "1-0:4.8.0(003897726*varh)", "1-0:4.8.0", 133, "OK", "3897726", "varh", ""},
    {5, "0-0:96.1.4(50213)", "0-0:96.1.4", 3, "PAR", "50213", "na", "Wrong protocol version"},
    {5, "0-0:96.1.4(50214)", "0-0:96.1.4", 3, "OK", "50214", "na", ""},
    {4, "0-0:96.1.4(5021)", "0-0:96.1.4", 3, "PAR", "5021", "na", "Incorrect number of digits. "},
    {3, "1-3:0.2.8(50)", "1-3:0.2.8", 2, "OK", "50", "na", ""},
    {3, "0-0:1.0.0(101209113020W)", "0-0:1.0.0", 4, "OK", "2010-12-09 11:30:20", "W", ""},
    {3, "0-0:1.0.0(1012091130W)", "0-0:1.0.0", 4, "NOK", "", "", "Format error"},
    {7, "0-0:17.0.0(01.234)", "0-0:17.0.0", 62, "OK", "1.2", "", ""},
    {4, "0-0:17.0.0(999.9*kW)", "0-0:17.0.0", 38, "OK", "999.9", "kW", ""},
    {1, "0-0:17.0.0(999.9*kW)", "0-0:17.0.0", 38, "OK", "999.9", "kW", ""},
    {8, "0-0:17.0.0(012.5*kVA)", "0-0:17.0.0", 53, "OK", "12.5", "kVA", ""},
    {4, "0-0:96.3.10(4)", "0-0:96.3.10", 68, "NOK", "(4) unknown breaker state", "na",
     "(4) unknown breaker state"},
    {4, "0-0:96.3.10(3)", "0-0:96.3.10", 68, "OK", "(3) unknown breaker state", "na",
     "(3) unknown breaker state"},
    {4, "0-0:96.3.10(1)", "0-0:96.3.10", 68, "OK", "(1) Connected", "na", "(1) Connected"},
    {8, "0-1:96.3.10(7)", "0-1:96.3.10", 69, "OK", "(7) unknown breaker state", "na",
     "(7) unknown breaker state"},
    {9, "0-2:96.3.10(12)", "0-2:96.3.10", 70, "PAR", "Incorrect number of digits. ", "na",
     "Incorrect number of digits. "},
    {3, "0-0:96.13.0()", "0-0:96.13.0", 23, "OK", "", "na", "Empty"},
    {8, "0-0:96.13.0(414243)", "0-0:96.13.0", 55, "OK", "ABC", "na", ""},
    {3, "0-0:96.13.1()", "0-0:96.13.1", 36, "OK", "", "na", "Empty"},
    {9, "0-0:96.13.5(6a)", "0-0:96.13.5", 59, "NOK", "j", "na", "HEX format error"},
    {11, "1-0:1.7.0(01.193*kW)", "1-0:1.7.0", 12, "OK", "1.193", "kW", ""},
    {8, "1-0:1.7.0(01.193*kW)", "1-0:1.7.0", 60, "OK", "1.193", "kW", ""},
    {10, "1-0:1.7.0(000000286*W)", "1-0:1.7.0", 130, "OK", "286", "W", ""},
    {2, "1-0:32.7.0(abc.d*V)", "1-0:32.7.0", 24, "NOK", "0.0", "V", "Decimal conversion error. "},
    {3, "1-0:31.7.0(0.48*A)", "1-0:31.7.0", 27, "PAR", "0", "A", "Wrong decimal fromat. "},
    {6, "1-0:31.7.0(012.50*A)", "1-0:31.7.0", 140, "OK", "13", "A", ""},
    {3, "1-0:99.97.0(2)(0-0:96.7.19)(101208152415W)(0000000240*s)", "1-0:99.97.0", 16, "OK",
     "(2)(0-0:96.7.19)(101208152415W)(0000000240*s)", "na", ""},
    {8, "1-1:31.4.0(016*A)(-016*A)", "1-1:31.4.0", 67, "OK", "(16)(-16)", "A", ""},
    {4, "1-0:31.4.0(999*A)", "1-0:31.4.0", 39, "OK", "999", "A", ""},
    {9, "1-0:9.7.0(01.500*kVA)", "1-0:9.7.0", 65, "OK", "1.500", "kVA", ""},
    {3, "0-0:96.7.21(0004)", "0-0:96.7.21", 14, "PAR", "4", "na", "Incorrect number of digits. "},
    {3, "0-0:96.14.0(0002)", "0-0:96.14.0", 10, "OK", "2", "na", ""},
    {6, "0-0:96.14.0(0002)", "0-0:96.14.0", 11, "OK", "2", "na", ""},
    {3, "0-0:96.1.1(4B38)", "0-0:96.1.1", 5, "OK", "K8", "na", ""},
    {7, "0-0:42.0.0()", "0-0:42.0.0", 46, "PAR", "", "na", "No value"},
};

// Each line of kLineCases must be recognised with exactly those outputs. The same code can give
// different rows by mode: 1-0:1.8.1 is row 6 in mode 2 but row 125 in mode 10, where a kWh value
// with decimals is "NOK" while whole Wh is "OK".
TEST_F(Dispatcher, RecognisedLinesGiveRowVerdictAndTexts) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + ": " + c.line);
        const Outcome o = run(c.mode, c.line);
        EXPECT_TRUE(o.recognised);
        EXPECT_EQ(o.obis, c.obis);
        EXPECT_EQ(o.row, c.row);
        EXPECT_EQ(o.verdict, c.verdict);
        EXPECT_EQ(o.value, c.value);
        EXPECT_EQ(o.units, c.units);
        EXPECT_EQ(o.remark, c.remark);
        EXPECT_TRUE(found(c.mode, c.row)) << "found also when the value is wrong";
    }
}

// Codes whose rules leave out the mode end as unspecified lines.
TEST_F(Dispatcher, CodesNotTriedInTheModeAreUnspecified) {
    // In every pair, the code exists in the table but its rules skip that mode. Modes 0 and 13
    // skip even 1-0:1.8.1, which kRowCases also marks -1 for those modes.
    const std::pair<std::int32_t, const char*> cases[] = {
        {2, "0-0:17.0.0(999.9*kW)"},
        {3, "0-0:96.1.4(50213)"},
        {4, "1-3:0.2.8(50)"},
        {7, "0-0:96.14.0(0002)"},
        {3, "1-0:3.8.1(000000000*varh)"},
        {3, "1-0:9.7.0(01.500*kVA)"},
        {3, "0-1:96.3.10(1)"},
        {3, "1-1:31.4.0(016*A)(-016*A)"},
        {3, "1-0:31.4.0(999*A)"},
        {13, "1-0:1.8.1(000123.456*kWh)"},
        {0, "1-0:1.8.1(000123.456*kWh)"},
    };
    for (const auto& [mode, line] : cases) {
        SCOPED_TRACE(line);
        const Outcome o = run(mode, line);
        EXPECT_FALSE(o.recognised);
        EXPECT_EQ(o.row, 149);
    }
}

// Values, units and remarks land in the record fields named after their code, and earlier runs'
// values stay in place.
TEST_F(Dispatcher, ValuesAreStoredInTheRecord) {
    run(2, "1-0:1.8.1(000123.456*kWh)");
    EXPECT_EQ(data.ele_toC_t1__1_8_1, C(123.456));
    EXPECT_EQ(data.ele_toC_t1__1_8_1_unit, "kWh");

    // In mode 10 the kWh line gets a long remark, but the record's remark field for this register
    // keeps only its first 10 characters.
    run(10, "1-0:1.8.0(00123.456*kWh)");  // wrong form: long remark
    EXPECT_EQ(data.ele_lux_Pp__1_8_0, C(123.456));
    EXPECT_EQ(data.ele_lux_Pp__1_8_0_unit, "kWh");
    EXPECT_EQ(data.ele_lux_Pp__1_8_0_erco, "Units mism")
        << "the register block keeps 10 characters";

    // Writing L1's voltage leaves L2's at the -1 it starts with.
    run(3, "1-0:32.7.0(230.1*V)");
    EXPECT_EQ(data.voltage_L1__32_7_0, C(230.1));
    EXPECT_EQ(data.voltage_L2__52_7_0, Currency::FromInt(-1)) << "untouched by another phase";

    // A mode-7 line without "*unit" stores the value and leaves the unit empty.
    run(7, "1-0:41.7.0(01.250)");
    EXPECT_EQ(data.active_power_plus_L2__41_7_0, C(1.25));
    EXPECT_EQ(data.active_power_plus_L2__41_7_0_unit, "");

    // Counters are stored as integers. A four-digit count is still stored (7) and carries the
    // digit-count remark.
    run(3, "0-0:96.7.21(00013)");
    EXPECT_EQ(data.failures_any_phase__96_7_21, 13);
    run(3, "1-0:72.36.0(0007)");
    EXPECT_EQ(data.voltage_swells_L3__72_36_0, 7);
    EXPECT_EQ(data.voltage_swells_L3__72_36_0_erco, "Incorrect number of digits. ");

    // An empty text message leaves "Empty" as the remark. In mode 9, code 96.13.3 fills the same
    // text field as 96.13.0.
    run(3, "0-0:96.13.0()");
    EXPECT_EQ(data.text_message__96_13_0_erco, "Empty");
    run(9, "0-0:96.13.3(4142)");
    EXPECT_EQ(data.text_message__96_13_0, "AB");

    run(3, "0-0:96.1.1(4B38)");
    EXPECT_EQ(data.equipment_ID__96_1_1, "K8");

    // In a two-value fuse line whose second unit differs, the unit comes from the first value and
    // the remark reports the mismatch. The value field stays at its default.
    run(8, "1-1:31.4.0(016*A)(-016*Wh)");
    EXPECT_EQ(data.fuse_supervision_31_4_0_unit, "A");
    EXPECT_EQ(data.fuse_supervision_31_4_0_erco, "Units mismatch. ");
    EXPECT_EQ(data.fuse_supervision_31_4_0, Currency{}) << "two-value form keeps no value";

    // The event count comes from the first bracket of the event log line.
    run(3, "1-0:99.97.0(2)(0-0:96.7.19)(101208152415W)(0000000240*s)");
    EXPECT_EQ(data.event_count, 2);
}

// Both version codes write the same record field. Mode 6 stores 50217 but flags it as a wrong
// protocol version.
TEST_F(Dispatcher, ProtocolVersionIsStoredFromEitherCode) {
    run(3, "1-3:0.2.8(50)");
    EXPECT_EQ(data.version_information__96_1_4, "50");
    run(6, "0-0:96.1.4(50217)");
    EXPECT_EQ(data.version_information__96_1_4, "50217");
    EXPECT_EQ(data.version_information__96_1_4_erco, "Wrong protocol version");
}

// Modes 7 and 1 leave the limiter threshold and its unit at their defaults, while mode 4 stores
// 999.9 kW.
TEST_F(Dispatcher, LimiterThresholdIsKeptOnlyInTheBelgianModes) {
    run(7, "0-0:17.0.0(01.234)");
    EXPECT_EQ(data.limiter_threshold_17_0_0, Currency{});
    run(1, "0-0:17.0.0(999.9*kW)");
    EXPECT_EQ(data.limiter_threshold_17_0_0, Currency{});
    EXPECT_EQ(data.limiter_threshold_17_0_0_unit, "");
    run(4, "0-0:17.0.0(999.9*kW)");
    EXPECT_EQ(data.limiter_threshold_17_0_0, C(999.9));
    EXPECT_EQ(data.limiter_threshold_17_0_0_unit, "kW");
}

// A valid time sets both the found flag and the time stamp.
TEST_F(Dispatcher, MeterTimeStampIsSetEvenWhenInvalid) {
    run(3, "0-0:1.0.0(101209113020W)");
    EXPECT_TRUE(data.P1_timestamp_found);
    EXPECT_EQ(FormatDateTime_ymd_hns(data.P1_time_stamp), "2010-12-09 11:30:20");

    // The record is cleared so the earlier time cannot hide the result. Month 13 still gives
    // verdict "OK" and its text as read, with the flag set, but the stored time stays
    // DefaultTimeStamp().
    data.init();
    const Outcome o = run(3, "0-0:1.0.0(101309113020W)");  // month 13
    EXPECT_EQ(o.verdict, "OK");
    EXPECT_EQ(o.value, "2010-13-09 11:30:20");
    EXPECT_TRUE(data.P1_timestamp_found);
    EXPECT_EQ(data.P1_time_stamp, DefaultTimeStamp());
}

// Mode 4's own breaker line stores state 2 and its text. The 0-1 channel breaker line in mode 8
// leaves the stored state at 2.
TEST_F(Dispatcher, BreakerStateGoesToTheRecordOnlyForTheMetersOwnBreaker) {
    run(4, "0-0:96.3.10(2)");
    EXPECT_EQ(data.breaker_state__96_3_10, 2);
    EXPECT_EQ(data.breaker_state__96_3_10_erco, "(2) Ready for connection");
    run(8, "0-1:96.3.10(0)");
    EXPECT_EQ(data.breaker_state__96_3_10, 2);
}

// Sags and swells of L2 and L3 follow the mode family; phase power of L2 and
// L3 becomes mandatory in the Luxmetering and Sagemcom modes.
TEST_F(Dispatcher, PhaseLinesChangeTheirRequirementForAllModes) {
    // One 52.32.0 line in mode 3 makes row 18 Optional in each listed mode, but mode 13 stays
    // Unknown.
    run(3, "1-0:52.32.0(00000)");
    for (std::int32_t m : {0, 1, 3, 8, 15}) EXPECT_EQ(requirement(m, 18), Optional) << m;
    EXPECT_EQ(requirement(13, 18), Unknown);
    // A 72.36.0 line in mode 8 makes row 22 Mandatory across the listed modes and marks it found
    // in mode 8.
    run(8, "1-0:72.36.0(00000)");
    for (std::int32_t m : {0, 1, 3, 8, 15}) EXPECT_EQ(requirement(m, 22), Mandatory) << m;
    EXPECT_TRUE(found(8, 22));

    // Rebuilds the requirement matrix for one phase, so the following lines start from rows 31-35
    // being Superfluous.
    tables.Rebuild(false);  // one-phase: rows 31-35 superfluous
    run(3, "1-0:41.7.0(00.032*kW)");
    EXPECT_EQ(requirement(3, 31), Superfluous) << "no change outside modes 7, 8, 9";
    // A 62.7.0 line in mode 9 makes row 35 Mandatory in every listed mode, not just mode 9.
    run(9, "1-0:62.7.0(00.000*kW)");
    for (std::int32_t m : {0, 2, 9, 14}) EXPECT_EQ(requirement(m, 35), Mandatory) << m;
    // The mode-7 L2 line makes row 76 Mandatory in mode 1 while row 34 of the same phase stays
    // Superfluous.
    run(7, "1-0:42.7.0(00.000)");
    EXPECT_EQ(requirement(1, 76), Mandatory);
    EXPECT_EQ(requirement(1, 34), Superfluous);
    run(9, "1-0:21.7.0(00.070*kW)");  // L1: no note
    EXPECT_EQ(requirement(4, 30), Superfluous);
}

// A line's code is its whole text before the first "(": another code later
// in the line, or a code with anything before or after it, is not the line's.
TEST_F(Dispatcher, ALinesCodeIsItsWholeTextBeforeTheFirstBracket) {
    // The second code in the line is just value text, so row 2 of 1-3:0.2.8 is never marked.
    Outcome o = run(3, "1-0:1.8.1(000123.456*kWh)1-3:0.2.8(50)");
    EXPECT_EQ(o.obis, "1-0:1.8.1");
    EXPECT_EQ(o.row, 6);
    EXPECT_FALSE(found(3, 2));

    // The first code decides alone: a later code the mode does try cannot rescue the line.
    o = run(3, "0-0:96.1.4(50213)1-3:0.2.8(50)");
    EXPECT_EQ(o.row, 149) << "0-0:96.1.4 is not tried in mode 3";
    o = run(4, "1-3:0.2.8(50)0-0:96.1.4(50213)");
    EXPECT_EQ(o.row, 149) << "1-3:0.2.8 is not tried in mode 4";
    EXPECT_FALSE(found(4, 3));

    // Leading text before the code makes the whole line unspecified, and the 1-0:1.7.0 row is not
    // marked.
    o = run(3, "xx0-1:24.2.1(101209112500W)(12785.123*m3)1-0:1.7.0");
    EXPECT_EQ(o.obis, "Unknown");
    EXPECT_EQ(o.row, 149);
    EXPECT_FALSE(found(3, 12));
}

// One loosely written line in mode 2, with the code, row, verdict, value and remark expected for
// it.
struct LooseCase {
    std::string line;
    const char* obis;
    std::int32_t row;
    const char* verdict;
    const char* value;
    std::string remark;
};

// Codes written loosely, and text after the value, in mode 2; the well-formed
// line first.
TEST_F(Dispatcher, LooselyWrittenCodesAndTextAfterTheValueAreNotCorrect) {
    // The remark prefix for text after the closing bracket. The text follows it, cut to 40
    // characters plus "..." when longer.
    const std::string tail = "Unexpected text after the value: ";
    // Any change to the code text, even a trailing NUL (kept by giving the length 26), leads to
    // row 149. Text after the value keeps the row but turns the verdict "NOK". A missing closing
    // bracket gives "Format error. " with value "0.000".
    const LooseCase cases[] = {
        {"1-0:1.8.1(000123.456*kWh)", "1-0:1.8.1", 6, "OK", "123.456", ""},
        {"1-0:1.8.10(000123.456*kWh)", "Unknown", 149, "???", "", "Unspecified P1 line."},
        {"1-0:1.8.1X(000123.456*kWh)", "Unknown", 149, "???", "", "Unspecified P1 line."},
        {std::string("1-0:1.8.1\0(000123.456*kWh)", 26), "Unknown", 149, "???", "",
         "Unspecified P1 line."},
        {"X1-0:1.8.1(000123.456*kWh)", "Unknown", 149, "???", "", "Unspecified P1 line."},
        {" 1-0:1.8.1(000123.456*kWh)", "Unknown", 149, "???", "", "Unspecified P1 line."},
        {"1-0:1.8.1 (000123.456*kWh)", "Unknown", 149, "???", "", "Unspecified P1 line."},
        {"1-0:1.8.(000123.456*kWh)", "Unknown", 149, "???", "", "Unspecified P1 line."},
        {"1-0:1.8.1(000123.456*kWh)junk", "1-0:1.8.1", 6, "NOK", "123.456", tail + "junk"},
        {"1-0:1.8.1(000123.456*kWh) ", "1-0:1.8.1", 6, "NOK", "123.456", tail + " "},
        {"1-0:1.8.1(00123.456*kWh)x", "1-0:1.8.1", 6, "NOK", "123.456",
         "Wrong decimal fromat. " + tail + "x"},
        {"1-0:1.8.1(000123.456*kWh)" + std::string(60, 'j'), "1-0:1.8.1", 6, "NOK", "123.456",
         tail + std::string(40, 'j') + "..."},
        {"1-0:1.8.1(000123.456*kWh", "1-0:1.8.1", 6, "NOK", "0.000", "Format error. "},
        {"1-0:1.8.1", "1-0:1.8.1", 6, "NOK", "0.000", "Format error. "},
        {"0-0:96.13.0(414243)xyz", "0-0:96.13.0", 23, "NOK", "ABC", tail + "xyz"},
        {"0-0:96.13.0()x", "0-0:96.13.0", 23, "NOK", "", "Empty. " + tail + "x"},
        {"0-0:96.1.1(4B38)\x01", "0-0:96.1.1", 5, "NOK", "K8", tail + "\x01"},
        {"1-0:99.97.0(0)(0-0:96.7.19)x", "1-0:99.97.0", 16, "NOK", "(0)(0-0:96.7.19)", tail + "x"},
        {"0-1:24.2.1(101209112500W)(12785.123*m3)!", "0-1:24.2.1", 104, "NOK",
         "12785.123   ( 2010-12-09 11:25:00 W )", tail + "!"},
        {"0-0:1.0.0(101209113020W)9", "0-0:1.0.0", 4, "NOK", "2010-12-09 11:30:20", tail + "9"},
        {"0-0:96.7.21(00004)0", "0-0:96.7.21", 14, "NOK", "4", tail + "0"},
        // CRs and LFs left in a line are no text.
        {"1-0:1.8.1(000123.456*kWh)\r", "1-0:1.8.1", 6, "OK", "123.456", ""},
    };
    for (const LooseCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The found table is reset per case, so found(2, 6) shows whether this line alone marked
        // row 6.
        tables.Init_DSMR_found_table();
        const Outcome o = run(2, c.line);
        EXPECT_EQ(o.recognised, c.row != 149);
        EXPECT_EQ(o.obis, c.obis);
        EXPECT_EQ(o.row, c.row);
        EXPECT_EQ(o.verdict, c.verdict);
        EXPECT_EQ(o.value, c.value);
        EXPECT_EQ(o.remark, c.remark);
        EXPECT_EQ(found(2, 6), c.row == 6);
    }
    // The record takes the value and the remark.
    run(2, "1-0:1.8.1(000123.456*kWh)junk");
    // The record keeps the value together with the trailing-text remark, not just the verdict.
    EXPECT_EQ(data.ele_toC_t1__1_8_1, C(123.456));
    EXPECT_EQ(data.ele_toC_t1__1_8_1_erco, tail + "junk");
    // The breaker state text and the trailing-text remark are joined with ". ".
    run(4, "0-0:96.3.10(1)x");
    EXPECT_EQ(data.breaker_state__96_3_10_erco, "(1) Connected. " + tail + "x");
}

// The entry a line's code names: its whole text before the first "(" (the
// whole line when it has none), when the mode tries that code.
int Entry_by_comparing(std::string_view line, std::int32_t mode) {
    // Reference lookup for the finder tests. find gives npos when there is no "(", so substr takes
    // the whole line. It returns the first entry whose code equals that text exactly and whose
    // rules try the mode, or -1.
    const std::string_view code = line.substr(0, line.find('('));
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        if (kObisCodeTable[i].tried_in(mode) && kObisCodeTable[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The finder must agree with comparing the text before the first "(" with
// every code of the table, and give that "(".
void Expect_finder_agrees(const std::string& line) {
    // Modes -1 and 16 lie just outside 0-15 and check that out-of-range modes match nothing, as in
    // the reference.
    for (std::int32_t mode = -1; mode <= 16; ++mode) {
        const TObisFind found = obis_find(line, mode);
        ASSERT_EQ(found.entry, Entry_by_comparing(line, mode)) << "mode " << mode << ": " << line;
        // The entry-only lookup must agree with the full finder.
        ASSERT_EQ(obis_find_entry(line, mode), found.entry);
        // `open` is the index of the first "(" when an entry is found, else npos. For example,
        // "1-0:1.8.1(1)" gives entry and open 9.
        ASSERT_EQ(found.open, found.entry < 0 ? std::string::npos : line.find('(')) << line;
    }
}

TEST(ObisCodeFinder, AgreesWithComparingTheTextBeforeTheFirstBracket) {
    // A fixed seed makes the 20000 random lines the same on every run.
    std::mt19937 rng(1234);
    const std::string pieces[] = {"(", ")", "*", "0", "1", "-", ":", ".", "9", "x"};
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        // Zero to four parts, so empty lines are also tried.
        const int parts = static_cast<int>(rng() % 5);
        for (int p = 0; p < parts; ++p) {
            const std::string_view code = kObisCodeTable[rng() % kObisCodeTable.size()].code;
            // Whole codes, their prefixes and suffixes, glued with noise.
            const std::size_t a = rng() % 3 == 0 ? rng() % code.size() : 0;
            // In one part of three, the piece ends early at a point from a up to the end; b equal
            // to a gives an empty piece. Since a < code.size(), the modulus is never zero.
            const std::size_t b = rng() % 3 == 0 ? a + rng() % (code.size() - a) : code.size();
            line += code.substr(a, b - a);
            // Zero to two noise characters follow each piece, so brackets can fall right after or
            // inside a code.
            for (int k = static_cast<int>(rng() % 3); k > 0; --k) line += pieces[rng() % 10];
        }
        Expect_finder_agrees(line);
        // Stops at the first fatal mismatch rather than repeating it thousands of times.
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Every code of the table, whole and damaged, alone and before values of
// several lengths (the finder reads the line's first 16 characters at once,
// or fewer of a shorter line), with and without other codes later in the
// line.
TEST(ObisCodeFinder, WholeCodesAndTheirDamagedFormsAgreeWithComparing) {
    // Tails range from nothing, through a lone "(", to long values, several brackets and another
    // code after an empty bracket pair.
    const std::string tails[] = {"",
                                 "(",
                                 "(1)",
                                 "(123456.789*kWh)",
                                 "(0)(1-0:1.8.0)",
                                 "()1-0:1.7.0(1)",
                                 "(" + std::string(40, '9') + ")"};
    int lines = 0;
    for (const TObisCodeEntry& e : kObisCodeTable) {
        const std::string code(e.code);
        // Heads are the whole code, cut at either end, extended by a character, NUL or dot, padded
        // with NULs to 16 characters, and prefixed. The padding needs each code to be at most 16
        // characters.
        std::vector<std::string> heads = {code,
                                          code.substr(0, code.size() - 1),
                                          code + "0",
                                          code + ".",
                                          code + std::string(1, '\0'),
                                          code + std::string(16 - code.size(), '\0'),
                                          "0" + code,
                                          " " + code,
                                          code.substr(1)};
        // Each character in turn is changed once: '1' becomes '2', anything else becomes '1'.
        for (std::size_t k = 0; k < code.size(); ++k) {
            std::string changed = code;
            changed[k] = changed[k] == '1' ? '2' : '1';
            heads.push_back(changed);
        }
        for (const std::string& head : heads) {
            for (const std::string& tail : tails) {
                ++lines;
                Expect_finder_agrees(head + tail);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
    // Shows that the loops ran over the whole table. Each code gives 9 fixed heads plus one per
    // character, times 7 tails, so with 87 entries this holds when the codes average more than 7
    // characters.
    EXPECT_GT(lines, 87 * 7 * 16);
}

// For each mode 0-15 and each entry with a rule, obis_found_rule must return that very rule
// object, compared by address.
TEST(ObisCodeTable, FoundRuleIsTheRuleOfTheEntryForTheMode) {
    int tried = 0;
    for (std::int32_t mode = 0; mode < 16; ++mode) {
        for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
            const TObisRule* rule = kObisCodeTable[i].rule_for(mode);
            if (rule == nullptr) continue;
            ++tried;
            EXPECT_EQ(&obis_found_rule(static_cast<int>(i), mode), rule)
                << "mode " << mode << " entry " << i;
        }
    }
    // Guards against a table in which no entry has a rule, which would make the loop check
    // nothing.
    EXPECT_GT(tried, 0);
}

// Pins the index of a few codes, so that reordering or inserting table entries shows up here.
TEST(ObisCodeTable, KeepsItsOrderAndPlaces) {
    EXPECT_EQ(obis_code_index("0-0:96.1.4"), 0);
    EXPECT_EQ(obis_code_index("1-0:62.7.0"), 51);
    EXPECT_EQ(obis_code_index("0-1:24.1.0"), 58);
    EXPECT_EQ(obis_code_index("0-0:96.3.10"), 70);
    EXPECT_EQ(obis_code_index("0-4:24.4.0"), 86);
}

// A line and its expected row for each of the 16 modes.
struct RowCase {
    const char* line;
    std::int32_t rows[16];  // by mode 0-15; -1: unspecified
};

// Rows by mode for the codes whose row depends on the mode.
const RowCase kRowCases[] = {
    {"1-0:1.7.0(01.193*kW)", {-1, 12, 12, 12, 12, 12, 12, 60, 60, 60, 130, 12, 12, -1, 12, 12}},
    {"0-0:96.13.0()", {-1, 23, 23, 23, 23, 23, 23, 55, 55, 55, 23, 23, 23, -1, 23, 23}},
    {"0-0:96.13.1()", {-1, 36, 36, 36, 36, 36, 36, 56, 56, 56, 36, 36, 36, -1, 36, 36}},
    {"0-0:96.14.0(0001)", {-1, 10, 10, 10, 11, 11, 11, -1, -1, 10, 10, 10, 10, -1, 10, 10}},
    {"0-0:96.3.10(1)", {-1, 68, 37, 37, 68, 68, 68, 54, 54, 54, 37, 37, 37, -1, 37, 37}},
    {"1-0:3.7.0(00.100*kvar)", {-1, 51, 51, 51, 51, 51, 51, 63, 51, 51, 138, 51, 51, -1, 51, 51}},
    {"1-0:31.7.0(001*A)", {-1, 27, 27, 27, 27, 140, 140, 27, 27, 27, 27, 27, 27, -1, 27, 27}},
    {"1-0:21.7.0(00.100*kW)", {-1, 30, 30, 30, 30, 30, 30, 72, 30, 30, 30, 30, 30, -1, 30, 30}},
    {"1-0:3.8.0(000000747*varh)",
     {-1, 49, 49, 49, 49, 49, 49, 49, 49, 132, 132, 49, 49, -1, 49, 49}},
    {"0-0:17.0.0(999.9*kW)", {-1, 38, -1, -1, 38, 38, 38, 62, 53, 53, -1, -1, -1, -1, -1, -1}},
    {"1-0:23.7.0(00.100*kvar)", {-1, -1, -1, -1, -1, -1, -1, -1, 78, 78, -1, -1, -1, -1, -1, -1}},
};

// -1 becomes the unspecified row 149 and an unrecognised outcome. Every line here is unspecified
// in modes 0 and 13.
TEST_F(Dispatcher, RowFollowsTheMode) {
    for (const RowCase& c : kRowCases) {
        for (std::int32_t mode = 0; mode < 16; ++mode) {
            const Outcome o = run(mode, c.line);
            const std::int32_t expected = c.rows[mode] < 0 ? 149 : c.rows[mode];
            EXPECT_EQ(o.row, expected) << "mode " << mode << ": " << c.line;
            EXPECT_EQ(o.recognised, c.rows[mode] >= 0) << "mode " << mode << ": " << c.line;
        }
    }
}

// Modes 7 and 9 report the rows of the form that their meters send, and the
// requirement matrix asks for those rows and no others of the same code.
TEST_F(Dispatcher, LuxmeteringAndSagemcomLinesMarkExactlyTheirMandatoryRows) {
    // Each line is one the mode's meters send in the form given.
    const std::pair<std::int32_t, std::vector<const char*>> cases[] = {
        {7,
         {"1-0:21.7.0(00.070)", "1-0:41.7.0(00.032)", "1-0:61.7.0(00.142)", "1-0:22.7.0(00.000)",
          "1-0:42.7.0(00.000)", "1-0:62.7.0(00.000)"}},
        {9,
         {"1-0:1.8.0(006545766*Wh)", "1-0:2.8.0(000000058*Wh)", "1-0:3.8.0(000000747*varh)",
          "1-0:4.8.0(003897726*varh)"}},
    };
    for (const auto& [mode, lines] : cases) {
        for (const char* line : lines) {
            SCOPED_TRACE(std::to_string(mode) + ": " + line);
            // The matrix is rebuilt before each line so that only this line's marks count.
            tables.Rebuild(true);
            const Outcome o = run(mode, line);
            ASSERT_TRUE(o.recognised);
            EXPECT_EQ(o.verdict, "OK");
            const std::string ref = std::string(o.obis) + ".255";
            for (std::int32_t row = 0; row < kObisRows; ++row) {
                if (tables.DSMR_info_table[row].obis_ref.str() != ref) continue;
                // Among all rows of that reference, the line must have marked exactly those that
                // are Mandatory in the mode.
                EXPECT_EQ(requirement(mode, row) == Mandatory, found(mode, row)) << "row " << row;
            }
        }
    }
}

// --- Whole reference telegrams ----------------------------------------------

std::vector<std::string> telegram_lines(const std::string& name) {
    // Splits the telegram on CRLF only; a lone LF stays in the line. A final piece without CRLF is
    // kept, and a trailing CRLF adds no empty line. For example, "a\r\nb" gives "a" and "b".
    const std::string text = test_data::Telegram(name);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// A reference telegram, the mode to read it in, the M-Bus device types of channels 1 and 2, and
// the expected rows.
struct TelegramCase {
    const char* file;
    std::int32_t mode;
    Mbus_submeter_type ch1, ch2;
    // Row and verdict of every line that gives a grid row, in order.
    std::vector<std::pair<std::int32_t, const char*>> rows;
};

// The same telegram read in two modes shows the mode deciding the outcome. In one mode three lines
// fall to row 149 where the other gives rows 143-145, and in another mode four lines take rows 60,
// 61, 51 and 52 with "NOK".
const TelegramCase kTelegrams[] = {
    {"dsmr_parser__v5.txt",
     NL_DSMR502,
     mGAS,
     mGAS,
     {{1, "OK"},   {2, "OK"},   {4, "OK"},   {5, "OK"},   {6, "OK"},   {7, "OK"},   {8, "OK"},
      {9, "OK"},   {10, "OK"},  {12, "OK"},  {13, "OK"},  {14, "OK"},  {15, "OK"},  {16, "OK"},
      {17, "OK"},  {18, "OK"},  {19, "OK"},  {20, "OK"},  {21, "OK"},  {22, "OK"},  {23, "OK"},
      {24, "PAR"}, {25, "PAR"}, {26, "PAR"}, {27, "PAR"}, {28, "PAR"}, {29, "PAR"}, {30, "OK"},
      {31, "OK"},  {32, "OK"},  {33, "OK"},  {34, "OK"},  {35, "OK"},  {84, "OK"},  {88, "OK"},
      {104, "OK"}, {85, "OK"},  {89, "PAR"}}},
    {"dsmr_parser__v4_2.txt",
     NL_DSMR422,
     mGAS,
     mNONE,
     {{1, "OK"},  {2, "OK"},  {4, "OK"},  {5, "OK"},  {6, "OK"},  {7, "OK"},  {8, "OK"},
      {9, "OK"},  {10, "OK"}, {12, "OK"}, {13, "OK"}, {14, "OK"}, {15, "OK"}, {16, "OK"},
      {17, "OK"}, {18, "OK"}, {19, "OK"}, {20, "OK"}, {21, "OK"}, {22, "OK"}, {36, "OK"},
      {23, "OK"}, {27, "OK"}, {28, "OK"}, {29, "OK"}, {30, "OK"}, {33, "OK"}, {31, "OK"},
      {34, "OK"}, {32, "OK"}, {35, "OK"}, {84, "OK"}, {88, "OK"}, {104, "OK"}}},
    {"dsmr_parser__fluvius_v171.txt",
     BE_DSMR50215,
     mGAS,
     mWATER,
     {{1, "OK"},   {3, "PAR"},   {5, "OK"},    {4, "OK"},    {6, "OK"},   {7, "OK"},   {8, "OK"},
      {9, "OK"},   {149, "???"}, {149, "???"}, {149, "???"}, {11, "OK"},  {12, "OK"},  {13, "OK"},
      {30, "OK"},  {31, "OK"},   {32, "OK"},   {33, "OK"},   {34, "OK"},  {35, "OK"},  {24, "OK"},
      {25, "OK"},  {26, "OK"},   {140, "OK"},  {141, "OK"},  {142, "OK"}, {68, "OK"},  {38, "OK"},
      {39, "OK"},  {23, "OK"},   {84, "OK"},   {100, "OK"},  {42, "OK"},  {108, "OK"}, {85, "OK"},
      {101, "OK"}, {117, "OK"}}},
    {"dsmr_parser__fluvius_v171.txt",
     BE_DSMR50217,
     mGAS,
     mWATER,
     {{1, "OK"},   {3, "OK"},    {5, "OK"},    {4, "OK"},    {6, "OK"},   {7, "OK"},   {8, "OK"},
      {9, "OK"},   {143, "OK"},  {144, "OK"},  {145, "OK"},  {11, "OK"},  {12, "OK"},  {13, "OK"},
      {30, "OK"},  {31, "OK"},   {32, "OK"},   {33, "OK"},   {34, "OK"},  {35, "OK"},  {24, "OK"},
      {25, "OK"},  {26, "OK"},   {140, "OK"},  {141, "OK"},  {142, "OK"}, {68, "OK"},  {38, "OK"},
      {39, "OK"},  {23, "OK"},   {84, "OK"},   {100, "OK"},  {42, "OK"},  {108, "OK"}, {85, "OK"},
      {101, "OK"}, {117, "OK"}}},
    {"dsmr_parser__sagemcom_t210_d_r.txt",
     AT_DSMR5_v2,
     mNONE,
     mNONE,
     {{1, "OK"},
      {2, "OK"},
      {4, "OK"},
      {124, "OK"},
      {125, "OK"},
      {126, "OK"},
      {130, "OK"},
      {127, "OK"},
      {128, "OK"},
      {129, "OK"},
      {131, "OK"},
      {132, "OK"},
      {134, "OK"},
      {135, "OK"},
      {138, "OK"},
      {133, "OK"},
      {136, "OK"},
      {137, "OK"},
      {139, "OK"}}},
    {"dsmr_parser__sagemcom_t210_d_r.txt",
     AT_Sagemcom_v1,
     mNONE,
     mNONE,
     {{1, "OK"},
      {2, "OK"},
      {4, "OK"},
      {124, "OK"},
      {125, "OK"},
      {126, "OK"},
      {60, "NOK"},
      {127, "OK"},
      {128, "OK"},
      {129, "OK"},
      {61, "NOK"},
      {132, "OK"},
      {134, "OK"},
      {135, "OK"},
      {51, "NOK"},
      {133, "OK"},
      {136, "OK"},
      {137, "OK"},
      {52, "NOK"}}},
    {"esphome_dsmr_parser__packet_accumulator_kaifa_lowercase_crc.txt",
     NL_DSMR422,
     mNONE,
     mNONE,
     {{1, "OK"}, {6, "OK"}, {12, "OK"}}},
};

TEST_F(Dispatcher, ReferenceTelegramsGiveTheirVerdictLineByLine) {
    for (const TelegramCase& t : kTelegrams) {
        SCOPED_TRACE(std::string(t.file) + " in mode " + std::to_string(t.mode));
        const std::vector<std::string> lines = telegram_lines(t.file);
        ASSERT_FALSE(lines.empty());
        // Each telegram starts from a fresh record with its channel types set.
        data.init();
        data.device_type_ch1 = t.ch1;
        data.device_type_ch2 = t.ch2;
        std::vector<std::pair<std::int32_t, std::string>> got;
        for (const std::string& line : lines) {
            // Lines shorter than 4 characters, such as the empty ones between blocks, are skipped.
            if (line.size() < 4) continue;  // as the telegram check does
            const Outcome o = run(t.mode, line);
            // Lines handed back with s1 "empty", such as the closing line, give no grid row and
            // are left out.
            if (o.s1 != "empty") got.emplace_back(o.row, o.verdict);
        }
        // The counts must match before comparing, so a missing or extra line stops the check
        // instead of shifting every later row.
        ASSERT_EQ(got.size(), t.rows.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, t.rows[i].first) << "line " << i;
            EXPECT_EQ(got[i].second, t.rows[i].second) << "line " << i;
        }
    }
}

// Nothing may crash or read out of bounds, whatever the line.
TEST_F(Dispatcher, HostileLinesEndInAVerdict) {
    // Truncated brackets, stray brackets, impossible dates, oversized numbers, a minimum int and a
    // bare "/" probe each parsing branch.
    std::vector<std::string> lines = {
        "",
        std::string(1, '\0'),
        "1-0:1.8.1",
        "1-0:1.8.1(",
        "1-0:1.8.1)",
        "1-0:1.8.1)(*.",
        "0-1:24.2.1(",
        "0-1:24.2.1(101209112500W",
        "0-1:24.2.1)(101209112500W)(",
        "0-1:24.2.1(991399999999W)(99999999999999999999999.999*m3)",
        "0-0:1.0.0(999999999999X)",
        "0-0:1.0.0(000000000000W)",
        "1-1:31.4.0(016*A)(",
        "1-0:99.97.0(",
        "1-0:99.97.0)",
        "0-0:96.13.0(4",
        "1-0:1.8.1(" + std::string(1500, '9') + ".999*kWh)",
        "0-0:96.7.21(" + std::string(40, '9') + ")",
        "0-0:96.3.10(-2147483648)",
        "/",
    };
    std::string all_bytes;
    // Every byte value once, including NUL and bytes above 127, both alone and after a valid code.
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    lines.push_back(all_bytes);
    lines.push_back("1-0:1.8.1" + all_bytes);
    // Modes -1 to 20 reach past both ends of the mode range.
    for (std::int32_t mode = -1; mode <= 20; ++mode) {
        for (const std::string& line : lines) {
            const Outcome o = run(mode, line);
            // Each line must end in a non-empty verdict, unless the dispatcher hands it back as
            // "empty".
            EXPECT_FALSE(o.verdict.empty() && o.s1 != "empty") << mode << ": " << line;
        }
    }
}

}  // namespace
