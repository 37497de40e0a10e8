// Time-zone rules read from compiled zone files: the copies in tests/data of
// the zones of the meters' countries, and files built here around a final
// POSIX rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/zone_rules.h"
#include "test_data.h"

namespace {

// Gives seconds since the Unix epoch for a UTC civil time. For example, Utc(1970, 1, 2, 0, 0, 1)
// is 1 * 86400 + 1 = 86401.
TZoneSeconds Utc(int y, int mo, int d, int h, int mi, int s) {
    return Zone_days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// 1 March 2000 is 11017 days after 1 January 1970. 2000 is a leap year, so 29 February lies
// between 28 February and 1 March. 2100 is not a leap year, so 28 February is followed directly by
// 1 March. Days before the epoch count negative.
TEST(ZoneDays, CountFromTheUnixEpochAcrossLeapYearsAndBeforeIt) {
    EXPECT_EQ(Zone_days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(Zone_days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(Zone_days_from_civil(2000, 2, 29) + 1, Zone_days_from_civil(2000, 3, 1));
    EXPECT_EQ(Zone_days_from_civil(2100, 3, 1) - Zone_days_from_civil(2100, 2, 28), 1);
    EXPECT_EQ(Zone_days_from_civil(1969, 12, 31), -1);
}

// Loads a zone from the zoneinfo copies in the test data directory. An empty optional means the
// name was refused or not found.
std::optional<TZoneRules> DataZone(const char* name) {
    return TZoneRules::Load(test_data::Path("zoneinfo"), name);
}

// One row of the offset table: the test's name, the zone name, a UTC instant and the expected
// offset in seconds east of UTC.
struct TOffsetCase {
    const char* name;
    const char* zone;
    TZoneSeconds utc;
    std::int32_t offset;
};

class ZoneOffset : public testing::TestWithParam<TOffsetCase> {};

// The expected value is the offset in force at that instant. For example, Amsterdam gives 3600 at
// 00:59:59 UTC on 26 March 2023 and 7200 from 01:00:00 on.
TEST_P(ZoneOffset, IsTheOneInForceAtThatInstant) {
    const auto zone = DataZone(GetParam().zone);
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->Offset_at(GetParam().utc), GetParam().offset);
}

// The last lambda turns each case's name into the test name. Each name therefore has to be unique
// and usable as an identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, ZoneOffset,
    testing::Values(
        // 2023: from the transitions of the file.
        TOffsetCase{"ams_before_spring", "Europe/Amsterdam", Utc(2023, 3, 26, 0, 59, 59), 3600},
        TOffsetCase{"ams_spring", "Europe/Amsterdam", Utc(2023, 3, 26, 1, 0, 0), 7200},
        TOffsetCase{"ams_before_autumn", "Europe/Amsterdam", Utc(2023, 10, 29, 0, 59, 59), 7200},
        TOffsetCase{"ams_autumn", "Europe/Amsterdam", Utc(2023, 10, 29, 1, 0, 0), 3600},
        // 2050: past the file's transitions, from its final rule.
        TOffsetCase{"ams_2050_before_spring", "Europe/Amsterdam", Utc(2050, 3, 27, 0, 59, 59),
                    3600},
        TOffsetCase{"ams_2050_spring", "Europe/Amsterdam", Utc(2050, 3, 27, 1, 0, 0), 7200},
        TOffsetCase{"ams_2050_autumn", "Europe/Amsterdam", Utc(2050, 10, 30, 1, 0, 0), 3600},
        // The Netherlands had no summer time in 1976, and had it again from 1977.
        TOffsetCase{"ams_1976_summer", "Europe/Amsterdam", Utc(1976, 7, 1, 12, 0, 0), 3600},
        TOffsetCase{"ams_1977_summer", "Europe/Amsterdam", Utc(1977, 7, 1, 12, 0, 0), 7200},
        // Ireland's rule counts winter as the saving time; the offsets are as anywhere.
        TOffsetCase{"dub_winter", "Europe/Dublin", Utc(2023, 1, 15, 12, 0, 0), 0},
        TOffsetCase{"dub_summer", "Europe/Dublin", Utc(2023, 7, 15, 12, 0, 0), 3600},
        TOffsetCase{"dub_2050_winter", "Europe/Dublin", Utc(2050, 1, 15, 12, 0, 0), 0},
        TOffsetCase{"dub_2050_before_spring", "Europe/Dublin", Utc(2050, 3, 27, 0, 59, 59), 0},
        TOffsetCase{"dub_2050_spring", "Europe/Dublin", Utc(2050, 3, 27, 1, 0, 0), 3600},
        TOffsetCase{"dub_2050_autumn", "Europe/Dublin", Utc(2050, 10, 30, 1, 0, 0), 0},
        TOffsetCase{"vie_summer", "Europe/Vienna", Utc(2024, 7, 1, 0, 0, 0), 7200},
        TOffsetCase{"sto_winter", "Europe/Stockholm", Utc(2024, 12, 1, 0, 0, 0), 3600},
        TOffsetCase{"zrh_summer", "Europe/Zurich", Utc(2060, 8, 1, 0, 0, 0), 7200},
        TOffsetCase{"bru_winter", "Europe/Brussels", Utc(2060, 2, 1, 0, 0, 0), 3600},
        TOffsetCase{"lux_summer", "Europe/Luxembourg", Utc(2030, 6, 1, 0, 0, 0), 7200}),
    [](const testing::TestParamInfo<TOffsetCase>& info) { return std::string(info.param.name); });

// Offsets_of_local takes a local wall time written as if it were UTC seconds. It returns every
// offset that could produce that time: none in the skipped spring hour, two in the repeated autumn
// hour (smaller first), one otherwise. The 2050 dates come from the final rule, not from the
// file's transitions.
TEST(ZoneLocalTime, HasNoOffsetInTheSpringGapAndTwoInTheRepeatedHour) {
    for (const int year : {2023, 2050}) {
        SCOPED_TRACE(year);
        const auto ams = DataZone("Europe/Amsterdam");
        ASSERT_TRUE(ams.has_value());
        // These are the last Sundays of March and October: the 26th and 29th in 2023, the 27th and
        // 30th in 2050.
        const int spring = year == 2023 ? 26 : 27, autumn = year == 2023 ? 29 : 30;
        EXPECT_EQ(ams->Offsets_of_local(Utc(year, 3, spring, 1, 59, 59)),
                  std::vector<std::int32_t>{3600});
        EXPECT_TRUE(ams->Offsets_of_local(Utc(year, 3, spring, 2, 30, 0)).empty());
        EXPECT_EQ(ams->Offsets_of_local(Utc(year, 3, spring, 3, 0, 0)),
                  std::vector<std::int32_t>{7200});
        EXPECT_EQ(ams->Offsets_of_local(Utc(year, 10, autumn, 2, 30, 0)),
                  (std::vector<std::int32_t>{3600, 7200}));
        EXPECT_EQ(ams->Offsets_of_local(Utc(year, 10, autumn, 3, 0, 0)),
                  std::vector<std::int32_t>{3600});

        const auto dub = DataZone("Europe/Dublin");
        ASSERT_TRUE(dub.has_value());
        // Dublin changes at 01:00 UTC with a standard offset of 0. So its spring gap is 01:00 to
        // 02:00 local, and its repeated hour is 01:00 to 02:00 with offsets 0 and 3600.
        EXPECT_TRUE(dub->Offsets_of_local(Utc(year, 3, spring, 1, 30, 0)).empty());
        EXPECT_EQ(dub->Offsets_of_local(Utc(year, 10, autumn, 1, 30, 0)),
                  (std::vector<std::int32_t>{0, 3600}));
    }
}

// A version 2 zone file with one type of the given offset, no transitions and
// the final rule tz.
std::string ZoneFile(const std::string& tz, std::int32_t offset = 0) {
    // Writes a 32-bit value as four bytes, most significant first, which is how the zone file
    // format stores its counts and values.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The header is the magic and version byte, then 15 reserved zero bytes, then six counts. Here
    // the counts are one type and four bytes of abbreviation text.
    std::string header = "TZif2" + std::string(15, '\0');
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    header += be32(0) + be32(0) + be32(0) + be32(0) + be32(1) + be32(4);
    // The single type record is a four-byte offset, a zero daylight flag and a zero abbreviation
    // index, followed by the abbreviation bytes.
    const std::string data = be32(static_cast<std::uint32_t>(offset)) + std::string("\0\0", 2) +
                             std::string("ABC\0", 4);
    // A version 2 file repeats header and data for its 64-bit part, then puts the POSIX rule
    // between two newlines as the footer. With no transitions, the footer alone decides every
    // offset.
    return header + data + header + data + "\n" + tz + "\n";
}

// One final-rule case: the test's name, the POSIX rule text, a UTC instant and the expected offset
// in seconds east of UTC.
struct TRuleCase {
    const char* name;
    const char* tz;
    TZoneSeconds utc;
    std::int32_t offset;
};

class FinalRule : public testing::TestWithParam<TRuleCase> {};

// Each case parses a built file whose only content, besides one type, is the rule under test.
TEST_P(FinalRule, GivesTheOffset) {
    const auto zone = TZoneRules::Parse(ZoneFile(GetParam().tz));
    ASSERT_TRUE(zone.has_value());
    EXPECT_EQ(zone->Offset_at(GetParam().utc), GetParam().offset);
}

// POSIX offsets count west as positive, so "<+0330>-3:30" gives +12600 and "EST5" gives -18000.
// "EST5EDT" with no dates still gives -14400 at 07:00 UTC on 10 March 2030, so a default start
// date applies there. In the southern cases the saving period runs from October into April, so
// January is in saving time and July is not.
INSTANTIATE_TEST_SUITE_P(
    Table, FinalRule,
    testing::Values(
        TRuleCase{"fixed_quoted", "<+0330>-3:30", Utc(2030, 1, 1, 0, 0, 0), 12600},
        TRuleCase{"fixed_west", "EST5", Utc(2030, 7, 1, 0, 0, 0), -18000},
        // Second Sunday of March 2030 is the 10th, 02:00 local standard time.
        TRuleCase{"us_before", "EST5EDT,M3.2.0,M11.1.0", Utc(2030, 3, 10, 6, 59, 59), -18000},
        TRuleCase{"us_after", "EST5EDT,M3.2.0,M11.1.0", Utc(2030, 3, 10, 7, 0, 0), -14400},
        TRuleCase{"us_default_rule", "EST5EDT", Utc(2030, 3, 10, 7, 0, 0), -14400},
        // Southern hemisphere: saving time spans the turn of the year.
        TRuleCase{"south_january", "AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2030, 1, 15, 0, 0, 0),
                  39600},
        TRuleCase{"south_july", "AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2030, 7, 15, 0, 0, 0), 36000},
        // Julian day 60 is 1 March in every year; zero-based day 59 is 29 Feb in a leap year.
        TRuleCase{"julian_leap_year", "XXX0YYY,J60/0,J300/0", Utc(2032, 2, 29, 12, 0, 0), 0},
        TRuleCase{"julian_march_first", "XXX0YYY,J60/0,J300/0", Utc(2032, 3, 1, 0, 0, 0), 3600},
        TRuleCase{"zero_based_leap_day", "XXX0YYY,59/0,300/0", Utc(2032, 2, 29, 0, 0, 0), 3600},
        // Times outside a day: -1 h is 23:00 the day before; 25 h is 01:00 the day after.
        TRuleCase{"negative_time", "XXX0YYY,M3.5.0/-1,M10.5.0/25", Utc(2030, 3, 30, 22, 59, 59),
                  0},
        TRuleCase{"negative_time_after", "XXX0YYY,M3.5.0/-1,M10.5.0/25",
                  Utc(2030, 3, 30, 23, 0, 0), 3600},
        TRuleCase{"time_past_midnight", "XXX0YYY,M3.5.0/-1,M10.5.0/25",
                  Utc(2030, 10, 28, 0, 0, 0), 0}),
    [](const testing::TestParamInfo<TRuleCase>& info) { return std::string(info.param.name); });

// The parser refuses all of these: files cut at 0, 10 or 50 bytes or one byte short, a wrong-case
// magic, a rule with no offset or no end date, month 13, a name shorter than three letters,
// trailing text after a time, and an unclosed bracket.
TEST(ZoneFile, MalformedFilesAndBadNamesAreRefused) {
    const std::string good = ZoneFile("CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_TRUE(TZoneRules::Parse(good).has_value());
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{50}, good.size() - 1})
        EXPECT_FALSE(TZoneRules::Parse(good.substr(0, cut)).has_value()) << cut;
    EXPECT_FALSE(TZoneRules::Parse("TZiF" + good.substr(4)).has_value());
    for (const char* tz : {"CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0", "C-1",
                           "CET-1CEST,M3.5.0,M10.5.0/3x", "<CET-1"})
        EXPECT_FALSE(TZoneRules::Parse(ZoneFile(tz)).has_value()) << tz;
    // An empty final rule keeps the last type.
    EXPECT_EQ(TZoneRules::Parse(ZoneFile("", 7200))->Offset_at(0), 7200);

    // Loading is refused for names that climb out of the directory, absolute paths, the empty name
    // and a zone that does not exist.
    for (const char* name : {"../zoneinfo/Europe/Amsterdam", "/etc/passwd", "", "Europe/Nowhere"})
        EXPECT_FALSE(DataZone(name).has_value()) << name;
}

// Compares the system database with the copy on the first of each month in every 11th year from
// 1990 to 2100. The test is skipped when the system has no database.
TEST(ZoneFile, TheSystemDatabaseReadsLikeTheCopies) {
    const auto system = TZoneRules::Load(std::string(kSystemZoneDirectory), "Europe/Amsterdam");
    if (!system) GTEST_SKIP() << "no zone database on this system";
    const auto copy = DataZone("Europe/Amsterdam");
    ASSERT_TRUE(copy.has_value());
    for (int year = 1990; year <= 2100; year += 11)
        for (int month = 1; month <= 12; ++month)
            EXPECT_EQ(system->Offset_at(Utc(year, month, 1, 0, 0, 0)),
                      copy->Offset_at(Utc(year, month, 1, 0, 0, 0)));
}

}  // namespace
