// Advisories beside the verdicts: impossible time stamps, season letters
// against the country's zone rules, values shown with fewer decimals than
// sent, repeated codes and a meter clock far from the computer's.
#include "protocol/telegram_advisories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "codes/obis_table.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "telegram/telegram_lines.h"
#include "test_data.h"

namespace {

using K = TAdvisoryKind;
using namespace std::chrono_literals;

// Header on row 1; the empty line after it gives no row, so the lines given
// here are rows 2, 3, ...
std::string Telegram(const std::vector<std::string>& lines) {
    std::string t = "/XMX5LGBBFFB231215493\r\n\r\n";
    for (const std::string& l : lines) t += l + "\r\n";
    return t + "!0000\r\n";
}

struct TExpected {
    std::int32_t row;
    std::string obis;
    K kind;
    std::string text;
};

std::chrono::sys_seconds At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return std::chrono::sys_days{std::chrono::year{y} / mo / d} + std::chrono::hours{h} +
           std::chrono::minutes{mi} + std::chrono::seconds{s};
}

struct TCase {
    const char* name;
    std::int32_t mode;
    std::vector<std::string> lines;
    std::vector<TExpected> advisories;
    std::optional<TClockCheck> clock = std::nullopt;
};

class Advisories : public testing::TestWithParam<TCase> {
  protected:
    TTelegramAdvisor advisor{test_data::Path("zoneinfo")};
};

TEST_P(Advisories, AreThoseExpected) {
    const TCase& c = GetParam();
    const std::string text = Telegram(c.lines);
    const std::vector<std::string_view> lines = Split_telegram_lines(text);
    // The second time, the advisor knows the lines already.
    for (const char* pass : {"first", "again"}) {
        SCOPED_TRACE(pass);
        const std::span<const TAdvisory> got = advisor.Advise(lines, c.mode, c.clock);
        ASSERT_EQ(got.size(), c.advisories.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].Row, c.advisories[i].row);
            EXPECT_EQ(got[i].Obis, c.advisories[i].obis);
            EXPECT_EQ(Advisory_kind_name(got[i].Kind), Advisory_kind_name(c.advisories[i].kind));
            EXPECT_EQ(got[i].Text, c.advisories[i].text);
        }
    }
}

const std::string kClock = "0-0:1.0.0";

INSTANTIATE_TEST_SUITE_P(
    TimeStamps, Advisories,
    testing::Values(
        // OK by the table, shown as "2012-34-12 34:12:34".
        TCase{"no_real_date", NL_DSMR502, {"0-0:1.0.0(123412341234W)"},
              {{2, kClock, K::TimeStamp,
                "time stamp 123412341234W is no real date or time: month 34, hour 34"}}},
        TCase{"february_29_of_2023", NL_DSMR502, {"0-0:1.0.0(230229120000W)"},
              {{2, kClock, K::TimeStamp,
                "time stamp 230229120000W is no real date or time: day 29"}}},
        TCase{"february_29_of_2024", NL_DSMR502, {"0-0:1.0.0(240229120000W)"}, {}},
        TCase{"second_60", NL_DSMR502, {"0-0:1.0.0(230101000060W)"},
              {{2, kClock, K::TimeStamp,
                "time stamp 230101000060W is no real date or time: second 60"}}},
        TCase{"meter_clock_not_a_stamp", NL_DSMR502, {"0-0:1.0.0(2301011200001)"},
              {{2, kClock, K::TimeStamp,
                "time stamp 2301011200001 is not of the form YYMMDDhhmmss followed by S or W"}}},
        // Left to the verdict: the table refuses a stamp of another length.
        TCase{"meter_clock_too_short", NL_DSMR502, {"0-0:1.0.0(2301011200W)"}, {}},
        TCase{"mbus_stamp", NL_DSMR502, {"0-1:24.2.1(231332120000W)(00000.107*m3)"},
              {{2, "0-1:24.2.1", K::TimeStamp,
                "time stamp 231332120000W is no real date or time: month 13, day 32"}}},
        // The Belgian "not specified" date in the peak history is no finding;
        // as the meter's own clock it is.
        TCase{"unspecified_peak_date", BE_DSMR50215,
              {"0-0:98.1.0(1)(1-0:1.6.0)(1-0:1.6.0)(632525252525W)(00.000*kW)"}, {}},
        TCase{"unspecified_meter_clock", BE_DSMR50215, {"0-0:1.0.0(632525252525W)"},
              {{2, kClock, K::TimeStamp,
                "time stamp 632525252525W is no real date or time: month 25, hour 25"}}}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    SeasonLetters, Advisories,
    testing::Values(
        TCase{"summer_letter_in_winter", NL_DSMR502, {"0-0:1.0.0(230115120000S)"},
              {{2, kClock, K::SeasonLetter,
                "time stamp 230115120000S: season letter S, but 2023-01-15 12:00:00 is winter "
                "time (W) in Europe/Amsterdam"}}},
        TCase{"winter_letter_in_summer", AT_DSMR5_v2, {"0-0:1.0.0(230715120000W)"},
              {{2, kClock, K::SeasonLetter,
                "time stamp 230715120000W: season letter W, but 2023-07-15 12:00:00 is summer "
                "time (S) in Europe/Vienna"}}},
        TCase{"right_letters", NL_DSMR502,
              {"0-0:1.0.0(230715120000S)", "0-1:24.2.1(230115120000W)(00000.107*m3)"}, {}},
        // The hour the clocks go through twice takes either letter.
        TCase{"repeated_hour", NL_DSMR502,
              {"0-0:1.0.0(231029023000S)", "0-1:24.2.1(231029023000W)(00000.107*m3)"}, {}},
        TCase{"skipped_hour", NL_DSMR502, {"0-0:1.0.0(230326023000W)"},
              {{2, kClock, K::SeasonLetter,
                "time stamp 230326023000W: 2023-03-26 02:30:00 does not exist in "
                "Europe/Amsterdam, the clocks go forward over it"}}},
        // Ireland's zone rules call winter the saving time; S is still summer.
        TCase{"ireland_right", IR_DSMR5_v1,
              {"0-0:1.0.0(230715120000S)", "0-1:24.2.1(230115120000W)(00000.107*m3)"}, {}},
        TCase{"ireland_wrong", IR_DSMR5_v1, {"0-0:1.0.0(230115120000S)"},
              {{2, kClock, K::SeasonLetter,
                "time stamp 230115120000S: season letter S, but 2023-01-15 12:00:00 is winter "
                "time (W) in Europe/Dublin"}}},
        // Past the transitions of the zone file: from its final rule.
        TCase{"year_2040", SE_DSMR5_v1,
              {"0-0:1.0.0(400115120000S)", "0-1:24.2.1(400715120000S)(00000.107*m3)"},
              {{2, kClock, K::SeasonLetter,
                "time stamp 400115120000S: season letter S, but 2040-01-15 12:00:00 is winter "
                "time (W) in Europe/Stockholm"}}},
        TCase{"every_stamp_of_a_line", BE_DSMR50215,
              {"0-0:98.1.0(2)(1-0:1.6.0)(1-0:1.6.0)(230101000000S)(221214190000W)(02.500*kW)"
               "(230201000000W)(230115080000S)(03.000*kW)"},
              {{2, "0-0:98.1.0", K::SeasonLetter,
                "time stamp 230101000000S: season letter S, but 2023-01-01 00:00:00 is winter "
                "time (W) in Europe/Brussels"},
               {2, "0-0:98.1.0", K::SeasonLetter,
                "time stamp 230115080000S: season letter S, but 2023-01-15 08:00:00 is winter "
                "time (W) in Europe/Brussels"}}}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Decimals, Advisories,
    testing::Values(
        TCase{
            "belgian_current",
            BE_DSMR50215,
            {"1-0:31.7.0(000.27*A)"},
            {{2, "1-0:31.7.0", K::Decimals,
              "000.27 is shown as \"0\": the meter sent 2 decimals, the check shows 0 decimals"}}},
        // The same line is read as an integer in the Dutch protocol: shown
        // the same way, rounded.
        TCase{
            "dutch_current",
            NL_DSMR502,
            {"1-0:31.7.0(000.86*A)"},
            {{2, "1-0:31.7.0", K::Decimals,
              "000.86 is shown as \"1\": the meter sent 2 decimals, the check shows 0 decimals"}}},
        TCase{"voltage",
              NL_DSMR502,
              {"1-0:32.7.0(230.15*V)", "1-0:52.7.0(230.1*V)"},
              {{2, "1-0:32.7.0", K::Decimals,
                "230.15 is shown as \"230.2\": the meter sent 2 decimals, the check shows 1 "
                "decimal"}}},
        TCase{"mbus_reading",
              NL_DSMR502,
              {"0-1:24.1.0(003)", "0-1:24.2.1(230115120000W)(00000.1075*m3)"},
              {{3, "0-1:24.2.1", K::Decimals,
                "00000.1075 is shown as \"0.108\": the meter sent 4 decimals, the check shows "
                "3 decimals"}}},
        TCase{"as_many_as_shown",
              NL_DSMR502,
              {"1-0:1.8.1(000004.426*kWh)", "1-0:1.7.0(00.244*kW)", "1-0:31.7.0(001*A)"},
              {}},
        // Not a number: the verdict's business.
        TCase{"not_a_number", BE_DSMR50215, {"1-0:31.7.0(0x0.27*A)", "1-0:51.7.0(.27*A)"}, {}},
        // Numbers across eight-character words, with and without a unit;
        // a "." after the "*" or a second "." is no decimal.
        TCase{
            "number_shapes",
            NL_DSMR502,
            {"1-0:1.8.1(0000001234.5678*kWh)", "1-0:32.7.0(230.15)", "1-0:31.7.0(230*A.15)",
             "1-0:52.7.0(2.30*V)(1.23456)", "1-0:72.7.0(-2.345*V)", "1-0:1.7.0(1.2.3456*kW)",
             "1-0:2.7.0(12.3456"},
            {{2, "1-0:1.8.1", K::Decimals,
              "0000001234.5678 is shown as \"1234.568\": the meter sent 4 decimals, the check "
              "shows 3 decimals"},
             {3, "1-0:32.7.0", K::Decimals,
              "230.15 is shown as \"230.2\": the meter sent 2 decimals, the check shows 1 decimal"},
             {5, "1-0:52.7.0", K::Decimals,
              "2.30 is shown as \"2.3\": the meter sent 2 decimals, the check shows 1 decimal"},
             {6, "1-0:72.7.0", K::Decimals,
              "-2.345 is shown as \"-2.3\": the meter sent 3 decimals, the check shows 1 "
              "decimal"}}},
        // A code that does not open its line is not read for its value.
        TCase{"code_inside_line", BE_DSMR50215, {"0-0:96.13.0(1-0:31.7.0(000.27*A))"}, {}}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Repeats, Advisories,
    testing::Values(
        TCase{"code_three_times", NL_DSMR502,
              {"0-0:96.1.1(4B38)", "1-0:1.8.1(000004.426*kWh)", "0-0:96.1.1(4B39)",
               "0-0:96.1.1(4B38)"},
              {{4, "0-0:96.1.1", K::RepeatedCode,
                "0-0:96.1.1 comes more than once: first on row 2"},
               {5, "0-0:96.1.1", K::RepeatedCode,
                "0-0:96.1.1 comes more than once: first on row 2"}}},
        // Channels are codes of their own.
        TCase{"channels_differ", NL_DSMR502, {"0-1:24.1.0(003)", "0-2:24.1.0(003)"}, {}}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// 2023-01-02 19:20:02 in the Netherlands in winter is 18:20:02 UTC.
const std::string kMeterTime = "0-0:1.0.0(230102192002W)";

INSTANTIATE_TEST_SUITE_P(
    MeterClock, Advisories,
    testing::Values(
        TCase{"within_threshold", NL_DSMR502, {kMeterTime}, {},
              TClockCheck{At(2023, 1, 2, 18, 25, 2), 300s}},
        TCase{"behind", NL_DSMR502, {kMeterTime},
              {{2, kClock, K::MeterClock,
                "meter time 2023-01-02 19:20:02 is 5 min 1 s behind the computer's clock (more "
                "than 5 min)"}},
              TClockCheck{At(2023, 1, 2, 18, 25, 3), 300s}},
        TCase{"ahead", NL_DSMR502, {kMeterTime},
              {{2, kClock, K::MeterClock,
                "meter time 2023-01-02 19:20:02 is 1 d 1 h 40 s ahead of the computer's clock "
                "(more than 1 min)"}},
              TClockCheck{At(2023, 1, 1, 17, 20, 2) - 40s, 60s}},
        // Summer time: two hours ahead of UTC.
        TCase{"summer", NL_DSMR502, {"0-0:1.0.0(230702192002S)"}, {},
              TClockCheck{At(2023, 7, 2, 17, 20, 2), 1s}},
        // A wrong letter: the meter's own letter says which offset it meant.
        TCase{"wrong_letter_taken_at_its_word", NL_DSMR502, {"0-0:1.0.0(230102192002S)"},
              {{2, kClock, K::SeasonLetter,
                "time stamp 230102192002S: season letter S, but 2023-01-02 19:20:02 is winter "
                "time (W) in Europe/Amsterdam"}},
              TClockCheck{At(2023, 1, 2, 17, 20, 2), 1s}},
        TCase{"ireland", IR_DSMR5_v1, {"0-0:1.0.0(230102192002W)"}, {},
              TClockCheck{At(2023, 1, 2, 19, 20, 2), 0s}},
        // Only the meter's clock is compared, not the M-Bus time stamps.
        TCase{"mbus_stamp_not_compared", NL_DSMR502,
              {"0-1:24.2.1(230102192002W)(00000.107*m3)"}, {},
              TClockCheck{At(2024, 1, 2, 18, 20, 2), 300s}}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

const std::string kDemand = "1-0:1.4.0(02.351*kW)";
const std::string kPeakCodes = "0-0:98.1.0(2)(1-0:1.6.0)(1-0:1.6.0)";

// The capacity tariff of e-MUCS 1.7.1: a month's peak lower than the
// current average demand, and a monthly peak outside the month before its
// month stamp. Other modes do not weigh these lines.
INSTANTIATE_TEST_SUITE_P(
    CapacityTariff, Advisories,
    testing::Values(
        TCase{"peak_above_demand", BE_DSMR50217,
              {kDemand, "1-0:1.6.0(200509134558S)(02.589*kW)"}, {}},
        TCase{"peak_equal_to_demand", BE_DSMR50217,
              {kDemand, "1-0:1.6.0(200509134558S)(02.351*kW)"}, {}},
        TCase{"peak_below_demand", BE_DSMR50217,
              {kDemand, "1-0:1.6.0(200509134558S)(01.200*kW)"},
              {{3, "1-0:1.6.0", K::PeakBelowDemand,
                "the month's peak 01.200*kW is lower than the current average demand "
                "02.351*kW (row 2)"}}},
        // Put among the other records in row order.
        TCase{"peak_below_demand_before_it",
              BE_DSMR50217,
              {"1-0:1.6.0(200509134558S)(01.200*kW)", kDemand, kClock + "(123412341234W)"},
              {{2, "1-0:1.6.0", K::PeakBelowDemand,
                "the month's peak 01.200*kW is lower than the current average demand "
                "02.351*kW (row 3)"},
               {4, kClock, K::TimeStamp,
                "time stamp 123412341234W is no real date or time: month 34, hour 34"}}},
        // A value of another unit is the verdict's business.
        TCase{"peak_in_watts", BE_DSMR50217, {kDemand, "1-0:1.6.0(200509134558S)(00001*W)"}, {}},
        TCase{"peak_below_demand_in_emucs15", BE_DSMR50215,
              {kDemand, "1-0:1.6.0(200509134558S)(01.200*kW)"}, {}},
        TCase{"peaks_in_their_months", BE_DSMR50217,
              {kPeakCodes + "(200501000000S)(200423192538S)(03.695*kW)"
                            "(200101000000W)(191215122139W)(05.980*kW)"},
              {}},
        TCase{"peak_in_the_month_of_its_stamp", BE_DSMR50217,
              {kPeakCodes + "(200501000000S)(200423192538S)(03.695*kW)"
                            "(200401000000S)(200402122139S)(05.980*kW)"},
              {{2, "0-0:98.1.0", K::PeakMonth,
                "entry 2: peak time 200402122139S is not in the month before its month stamp "
                "200401000000S"}}},
        TCase{"peak_a_year_early", BE_DSMR50217,
              {kPeakCodes + "(200501000000S)(190423192538S)(03.695*kW)"
                            "(632525252525W)(632525252525W)(00.000*kW)"},
              {{2, "0-0:98.1.0", K::PeakMonth,
                "entry 1: peak time 190423192538S is not in the month before its month stamp "
                "200501000000S"}}},
        TCase{"peak_month_in_emucs15", BE_DSMR50215,
              {kPeakCodes + "(200501000000S)(190423192538S)(03.695*kW)"}, {}}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

TEST(AdvisoriesOfRealTelegrams, NameWhatTheTablesLetPass) {
    TTelegramAdvisor advisor(test_data::Path("zoneinfo"));
    const auto kinds = [&](const std::string& file, std::int32_t mode) {
        const std::string text = test_data::Telegram(file);
        std::vector<std::string> out;
        for (const TAdvisory& a : advisor.Advise(Split_telegram_lines(text), mode))
            out.push_back(std::to_string(a.Row) + " " + std::string(Advisory_kind_name(a.Kind)));
        return out;
    };
    EXPECT_TRUE(kinds("dsmr_parser__v4_2.txt", NL_DSMR422).empty());
    EXPECT_TRUE(kinds("dsmr_parser__sagemcom_t210_d_r.txt", AT_DSMR5_v2).empty());
    // Currents of two decimals, shown without.
    EXPECT_EQ(kinds("dsmr_parser__v5.txt", NL_DSMR502),
              (std::vector<std::string>{"25 decimals", "26 decimals", "27 decimals"}));
    // Two peaks of March 2020 marked as summer time, before the clocks went forward.
    EXPECT_EQ(kinds("dsmr_parser__fluvius_v171.txt", BE_DSMR50215),
              (std::vector<std::string>{"11 season-letter", "11 season-letter", "24 decimals",
                                        "25 decimals", "26 decimals"}));
    // Its capacity lines draw nothing in e-MUCS 1.7.1.
    EXPECT_EQ(kinds("dsmr_parser__fluvius_v171.txt", BE_DSMR50217),
              kinds("dsmr_parser__fluvius_v171.txt", BE_DSMR50215));
}

// A check with its own record, tables and grid, as at start-up.
struct TChecked {
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid};
    TChecked() { tables.Rebuild(true); }
};

TEST(AdvisoryRows, AreTheRowsOfTheCheck) {
    // Column 2 of the grid is the line. Lines the check passes over (too short, the closing line
    // in the middle), and a too long line, which has a row but is advised nothing, must not
    // shift the rows of the advisories.
    const std::string text =
        Telegram({"ab", "0-0:96.1.1(4B38)", "0-0:96.1.1(" + std::string(kMaxLineLength, '4') + ")",
                  "!1234", "0-0:1.0.0(123412341234W)", std::string(kMaxLineLength, 'y'),
                  "0-0:96.1.1(4B38)", "1-0:32.7.0(230.15*V)"});
    TChecked checked;
    TTelegramCheck& check = checked.check;
    const TResultsGrid& grid = checked.grid;
    check.parsuj_P1_frame_z_memo(text, NL_DSMR502);

    TTelegramAdvisor advisor(test_data::Path("zoneinfo"));
    const std::span<const TAdvisory> advisories = advisor.Advise(check.lines(), NL_DSMR502);
    ASSERT_EQ(advisories.size(), 3u);
    for (const TAdvisory& a : advisories) {
        SCOPED_TRACE(a.Text);
        const std::string& line = grid.Cell(2, a.Row);
        EXPECT_EQ(line.substr(0, a.Obis.size() + 1), a.Obis + "(");
    }
}

TEST(AdvisoryRows, AreTheSameFromAnAdvisorThatMetTheLinesBefore) {
    // Lines met before are advised from what they drew then; the
    // advisories must be those of a fresh advisor.
    const std::vector<std::string> base = {
        "1-3:0.2.8(50)",          "0-0:1.0.0(230101000060W)",  "1-0:31.7.0(000.27*A)",
        "0-0:96.1.1(4B38)",       "1-0:32.7.0(230.15*V)",      "0-0:96.1.1(4B38)",
        "0-0:1.0.0(230326023000S)", "1-0:1.8.1(001234.5678*kWh)"};
    TChecked checked;
    TTelegramCheck& check = checked.check;
    TTelegramAdvisor kept(test_data::Path("zoneinfo"));
    // The same lines again and again, in other places and modes between.
    for (int round = 0; round < 12; ++round) {
        std::vector<std::string> lines = base;
        std::rotate(lines.begin(), lines.begin() + round % lines.size(), lines.end());
        if (round % 3 == 1) lines.erase(lines.begin() + 2);
        const std::int32_t mode = round % 4 == 3 ? BE_DSMR50215 : NL_DSMR502;
        const std::string text = Telegram(lines);  // the check's lines are views into it
        check.parsuj_P1_frame_z_memo(text, mode);
        const std::span<const TAdvisory> a = kept.Advise(check.lines(), mode);
        TTelegramAdvisor fresh(test_data::Path("zoneinfo"));
        const std::span<const TAdvisory> b = fresh.Advise(check.lines(), mode);
        ASSERT_EQ(a.size(), b.size()) << "round " << round;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].Row, b[i].Row);
            EXPECT_EQ(a[i].Obis, b[i].Obis);
            EXPECT_EQ(a[i].Text, b[i].Text) << "round " << round;
        }
    }
}

// Telegrams one after another on one advisor: a line met before is taken
// as it was then. Each telegram must draw what a fresh advisor finds from
// its text.
struct TSequence {
    const char* name;
    std::vector<std::int32_t> modes;  // per telegram; the last for the rest
    std::vector<std::vector<std::string>> telegrams;
};

class AdvisoriesInSequence : public testing::TestWithParam<TSequence> {};

TEST_P(AdvisoriesInSequence, AreThoseOfEachTelegramAlone) {
    const TSequence& c = GetParam();
    TChecked checked;
    TTelegramAdvisor advisor(test_data::Path("zoneinfo"));
    // Twice through: the second time every telegram follows a known one.
    for (std::size_t n = 0; n < 2 * c.telegrams.size(); ++n) {
        const std::size_t t = n % c.telegrams.size();
        const std::int32_t mode = c.modes[std::min(t, c.modes.size() - 1)];
        const std::string text = Telegram(c.telegrams[t]);
        checked.check.parsuj_P1_frame_z_memo(text, mode);
        const std::span<const TAdvisory> got = advisor.Advise(checked.check.lines(), mode);
        TTelegramAdvisor fresh(test_data::Path("zoneinfo"));
        const std::span<const TAdvisory> want = fresh.Advise(Split_telegram_lines(text), mode);
        SCOPED_TRACE("telegram " + std::to_string(n));
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Row, want[i].Row);
            EXPECT_EQ(got[i].Obis, want[i].Obis);
            EXPECT_EQ(got[i].Kind, want[i].Kind);
            EXPECT_EQ(got[i].Text, want[i].Text);
        }
    }
}

const std::string kRepeated = "0-0:96.1.1(4B38)";
// Shown with 3 decimals in the Dutch modes, none in the Austrian; longer
// than the lines the line dispatcher remembers.
const std::string kLongEnergy = "1-0:1.8.1(001234.5678*kWh)(" + std::string(110, 'x') + ")";
const std::string kFailure = "1-0:99.97.0(1)(0-0:96.7.19)";

INSTANTIATE_TEST_SUITE_P(
    Places, AdvisoriesInSequence,
    testing::Values(
        // A value at its place changes, drawing a decimals advisory or not.
        TSequence{
            "value_changes",
            {NL_DSMR502},
            {{kClock + "(230715120000S)", "1-0:1.8.1(001234.567*kWh)", "1-0:31.7.0(002*A)"},
             {kClock + "(230715120001S)", "1-0:1.8.1(001234.5678*kWh)", "1-0:31.7.0(002*A)"},
             {kClock + "(230715120002S)", "1-0:1.8.1(001234.5679*kWh)", "1-0:31.7.0(02.5*A)"}}},
        // A place takes another code: a code comes twice, then once again,
        // or twice in other rows.
        TSequence{"code_repeated_or_not",
                  {NL_DSMR502},
                  {{kRepeated, "1-0:32.7.0(230.1*V)", "1-0:52.7.0(230.2*V)"},
                   {kRepeated, "1-0:32.7.0(230.1*V)", "1-0:32.7.0(230.2*V)"},
                   {kRepeated, "1-0:32.7.0(230.3*V)", kRepeated},
                   {kRepeated, "1-0:52.7.0(230.3*V)", "1-0:52.7.0(230.2*V)"}}},
        // A place gives a row or none, a code or none: the rows after it move.
        TSequence{"row_comes_and_goes",
                  {NL_DSMR502},
                  {{"1-3:0.2.8(50)", "0-0:96.13.0(41)", kRepeated, kRepeated},
                   {"1-3:0.2.8(50)", "ab", kRepeated, kRepeated},
                   {"1-3:0.2.8(50)", "0-0:96.13.0", kRepeated, kRepeated},
                   {"1-3:0.2.8(50)", "(0-0:96.13.0)", kRepeated, kRepeated}}},
        // So many codes in between that the advisor's table of codes is
        // made anew: the lines met before find their codes again.
        TSequence{"codes_table_grows",
                  {NL_DSMR502},
                  {{kRepeated, "1-0:32.7.0(230.1*V)", kRepeated},
                   [] {
                       std::vector<std::string> many;
                       for (int i = 0; i < 300; ++i)
                           many.push_back("0-" + std::to_string(i) + ":96.1.1(4B38)");
                       return many;
                   }(),
                   {"1-0:32.7.0(230.1*V)", kRepeated, "1-0:32.7.0(230.1*V)"}}},
        // The same lines read in another mode.
        TSequence{"mode_changes",
                  {NL_DSMR502, BE_DSMR50215, AT_DSMR5_v2, NL_DSMR502},
                  {{"1-0:31.7.0(000.27*A)", kLongEnergy, kClock + "(230715120000S)"},
                   {"1-0:31.7.0(000.27*A)", kLongEnergy, kClock + "(230715120000S)"},
                   {"1-0:31.7.0(000.27*A)", kLongEnergy, kClock + "(230715120000S)"},
                   {"1-0:31.7.0(000.27*A)", kLongEnergy, kClock + "(230715120000S)"}}},
        // The month's peak weighed against another line that changes.
        TSequence{"demand_changes",
                  {BE_DSMR50217},
                  {{kDemand, "1-0:1.6.0(200509134558S)(02.589*kW)"},
                   {"1-0:1.4.0(03.000*kW)", "1-0:1.6.0(200509134558S)(02.589*kW)"},
                   {kDemand, "1-0:1.6.0(200509134558S)(02.589*kW)"}}},
        // Time stamps of one day and its neighbours: another letter, no real
        // time, a day with a clock change.
        TSequence{"stamps_of_a_day",
                  {NL_DSMR502},
                  {{kClock + "(230715120000S)", kFailure + "(230715110000S)(0000000240*s)"},
                   {kClock + "(230715120001W)", kFailure + "(230715110000S)(0000000240*s)"},
                   {kClock + "(230715126002S)", kFailure + "(230715110000W)(0000000240*s)"},
                   {kClock + "(230715240000S)", kFailure + "(230716110000S)(0000000240*s)"},
                   {kClock + "(230326023000S)", kFailure + "(230326013000S)(0000000240*s)"},
                   {kClock + "(230326033000S)", kFailure + "(230326013000W)(0000000240*s)"},
                   {kClock + "(230715120003S)", kFailure + "(231315110000S)(0000000240*s)"}}}),
    [](const testing::TestParamInfo<TSequence>& info) { return std::string(info.param.name); });

TEST(AdvisoriesWithoutZones, LeaveTheSeasonOutAndTakeTheUsualOffsetsForTheClock) {
    const std::filesystem::path empty =
        std::filesystem::path(TELVANE_BINARY_DIR) / "advisories_test_no_zones";
    std::filesystem::create_directories(empty);
    TTelegramAdvisor advisor(empty);
    EXPECT_EQ(advisor.Zone_of(NL), nullptr);
    const std::string text = Telegram({"0-0:1.0.0(230715120000W)", "0-0:96.1.1(123412341234W)"});
    const auto a = advisor.Advise(Split_telegram_lines(text), NL_DSMR502,
                                   TClockCheck{At(2023, 7, 15, 10, 58, 0), 60s});
    // W: the usual winter offset of the Netherlands, one hour.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].Kind, K::MeterClock);
    EXPECT_EQ(a[0].Text,
              "meter time 2023-07-15 12:00:00 is 2 min ahead of the computer's clock (more than "
              "1 min)");
    EXPECT_EQ(a[1].Kind, K::TimeStamp);
}

}  // namespace
