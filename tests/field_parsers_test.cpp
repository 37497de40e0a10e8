/*
 * Checks the telegram field parsers. Each parser finds an OBIS code anywhere in a line, reads the
 * bracketed value part that follows and writes its outputs and an error text. It returns 0 when
 * the code is absent, 1 when the value is correct, and higher numbers for more or harder faults.
 * The table tests start every output with a dirty marker, so each row proves what the parser
 * writes back, including zeros, empty text and fallback stamps. Shared tests run all nine parsers
 * on absent codes and on hostile and random lines. A randomized test compares the one-value
 * parsers with a rule written out in the test itself.
 */
#include "telegram/field_parsers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/numbers.h"

namespace {

// Raw takes the scaled integer behind a Currency. The rows show 123.456 kWh as raw 1234560, which
// is four decimal places.
Currency Raw(std::int64_t r) {
    return Currency::FromRaw(r);
}

// Stamps are compared as text, so a failing row prints a readable date instead of a double.
std::string Stamp(TDateTime t) {
    return FormatDateTime_ymd_hns(t);
}

// This is the stamp the rows expect when a date cannot be built or the code is absent.
constexpr const char* kDefaultStamp = "2000-01-01 00:01:00";

// --- Decimal value with unit -------------------------------------------------

struct UnitCase {
    const char* line;
    const char* unit;
    // The expected return code: 1 when correct, one more for each soft fault (digit count, unit),
    // and 3 for any shape or conversion error.
    std::int32_t result;
    std::int64_t raw;
    // The unit text the parser writes back. It is empty when the shape check fails before the unit
    // is read.
    const char* out_units;
    const char* error;
};

// The parser is asked for 6 integer and 3 fractional digits. "00123.456*Wh" has 5 integer digits
// and the wrong unit, so 1+1+1 gives 3. The value is still parsed when only the counts or the unit
// are off, as the 1234500 row shows.
TEST(ParseDecimalWithUnit, ChecksShapeUnitAndValue) {
    const UnitCase cases[] = {
        {"1-0:1.8.1(000123.456*kWh)", "kWh", 1, 1234560, "kWh", ""},
        {"1-0:1.8.1(000123.456*kWh)", "Wh", 2, 1234560, "kWh", "Units mismatch. "},
        {"1-0:1.8.1(00123.456*kWh)", "kWh", 2, 1234560, "kWh", "Wrong decimal fromat. "},
        {"1-0:1.8.1(000123.45*kWh)", "kWh", 2, 1234500, "kWh", "Wrong decimal fromat. "},
        {"1-0:1.8.1(00123.456*Wh)", "kWh", 3, 1234560, "Wh",
         "Wrong decimal fromat. Units mismatch. "},
        {"1-0:1.8.1(000123,456*kWh)", "kWh", 3, 0, "", "Format error. "},
        {"1-0:1.8.1 000123.456*kWh)", "kWh", 3, 0, "", "Format error. "},
        {"1-0:1.8.1(000123.456)*kWh", "kWh", 3, 0, "", "Format error. "},
        {"1-0:1.8.1(000123*kWh.456)", "kWh", 3, 0, "", "Format error. "},
        {"1-0:1.8.1(000123.456*kWh", "kWh", 3, 0, "", "Format error. "},
        {"1-0:1.8.1)000123.456*kWh(", "kWh", 3, 0, "", "Format error. "},
        // only the first "*" and ")" count; a second group is ignored
        {"1-0:1.8.1(000123.456*k*Wh)", "kWh", 2, 1234560, "k*Wh", "Units mismatch. "},
        {"1-0:1.8.1(000123.456*kWh)(9.9*V)", "kWh", 1, 1234560, "kWh", ""},
        {"1-0:1.8.1(0001a3.456*kWh)", "kWh", 3, 0, "kWh", "Decimal conversion error. "},
        {"1-0:1.8.1(0001a3.456*Wh)", "kWh", 3, 0, "Wh",
         "Units mismatch. Decimal conversion error. "},
        {"1-0:1.8.1(-00123.456*kWh)", "kWh", 1, -1234560, "kWh", ""},
    };
    // units and error start as "stale" and are never reset between rows. Each row therefore proves
    // that the parser overwrites them on every call, even with empty text.
    std::string units = "stale", error = "stale";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Raw 99 is a marker. A row expecting 0 proves that the parser cleared the value itself.
        Currency value = Raw(99);
        EXPECT_EQ(
            parse_linie_z_value_i_unit(c.line, "1-0:1.8.1", 6, 3, c.unit, value, units, error),
            c.result);
        EXPECT_EQ(value, Raw(c.raw));
        EXPECT_EQ(units, c.out_units);
        EXPECT_EQ(error, c.error);
    }
}

// With 9 integer digits and no fraction, "000012345" reads as 12345 Wh, which is raw 123450000.
// Its conversion error text has no trailing space, unlike the decimal parser's. A ")" before the
// "*" is a shape error.
TEST(ParseIntegerWithUnit, ChecksShapeUnitAndValue) {
    const UnitCase cases[] = {
        {"1-0:1.8.0(000012345*Wh)", "Wh", 1, 123450000, "Wh", ""},
        {"1-0:1.8.0(12345*Wh)", "Wh", 2, 123450000, "Wh", "Wrong decimal fromat. "},
        {"1-0:1.8.0(000012345*kWh)", "Wh", 2, 123450000, "kWh", "Units mismatch. "},
        {"1-0:1.8.0(12345*kWh)", "Wh", 3, 123450000, "kWh",
         "Wrong decimal fromat. Units mismatch. "},
        {"1-0:1.8.0(00001234x*Wh)", "Wh", 3, 0, "Wh", "Decimal conversion error."},
        {"1-0:1.8.0(000012345)", "Wh", 3, 0, "", "Format error. "},
        {"1-0:1.8.0(000012345*Wh", "Wh", 3, 0, "", "Format error. "},
        {"1-0:1.8.0(000012345)*Wh)", "Wh", 3, 0, "", "Format error. "},
    };
    // These strings carry over from row to row, so each row must match what that row alone writes.
    std::string units, error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Currency value = Raw(99);
        EXPECT_EQ(
            parse_linie_z_value_i_unit_integer(c.line, "1-0:1.8.0", 9, c.unit, value, units, error),
            c.result);
        EXPECT_EQ(value, Raw(c.raw));
        EXPECT_EQ(units, c.out_units);
        EXPECT_EQ(error, c.error);
    }
}

// The call asks for 2 integer and 3 fractional digits, so "01.234" gives raw 12340. The fraction
// runs to the ")". In "01.234*kW" the text "234*kW" is therefore the fraction: its length breaks
// the digit count and it also fails conversion. A missing "." is a shape error.
TEST(ParseDecimalWithoutUnit, ChecksShapeAndValue) {
    const struct {
        const char* line;
        std::int32_t result;
        std::int64_t raw;
        const char* error;
    } cases[] = {
        {"0-0:17.0.0(01.234)", 1, 12340, ""},
        {"0-0:17.0.0(1.234)", 2, 12340, "Wrong decimal fromat. "},
        {"0-0:17.0.0(01.2345)", 2, 12345, "Wrong decimal fromat. "},
        {"0-0:17.0.0(01,234)", 3, 0, "Format error. "},
        {"0-0:17.0.0(01234)", 3, 0, "Format error. "},
        {"0-0:17.0.0(0a.234)", 3, 0, "Decimal conversion error. "},
        {"0-0:17.0.0(01.234*kW)", 3, 0, "Wrong decimal fromat. Decimal conversion error. "},
    };
    std::string error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Currency value = Raw(99);
        EXPECT_EQ(parse_linie_z_value_i_no_unit(c.line, "0-0:17.0.0", 2, 3, value, error),
                  c.result);
        EXPECT_EQ(value, Raw(c.raw));
        EXPECT_EQ(error, c.error);
    }
}

// Each group needs 3 digits, and a leading "-" in the second group is not counted: "(-016*A)"
// passes but "(-0016*A)" does not. Units are reported from the first group, and a mismatch in
// either group adds one. A conversion failure in the first group zeroes value but still fills
// value1, while shape errors zero both.
TEST(ParseTwoValuesWithUnit, SecondValueMayCarryASign) {
    const struct {
        const char* line;
        const char* unit;
        std::int32_t result;
        std::int64_t raw, raw1;
        const char* out_units;
        const char* error;
    } cases[] = {
        {"1-0:31.4.0(016*A)(-016*A)", "A", 1, 160000, -160000, "A", ""},
        {"1-0:31.4.0(016*A)(016*A)", "A", 1, 160000, 160000, "A", ""},
        {"1-0:31.4.0(16*A)(-016*A)", "A", 2, 160000, -160000, "A", "Wrong decimal fromat. "},
        {"1-0:31.4.0(016*A)(-0016*A)", "A", 2, 160000, -160000, "A", "Wrong decimal fromat. "},
        {"1-0:31.4.0(016*kA)(-016*kA)", "A", 2, 160000, -160000, "kA", "Units mismatch. "},
        {"1-0:31.4.0(016*A)(-016*V)", "A", 2, 160000, -160000, "A", "Units mismatch. "},
        {"1-0:31.4.0(16*V)(16*W)", "A", 3, 160000, 160000, "V",
         "Wrong decimal fromat. Units mismatch. "},
        {"1-0:31.4.0(0x6*A)(-016*A)", "A", 3, 0, -160000, "A", "Decimal conversion error."},
        {"1-0:31.4.0(016*A)", "A", 3, 0, 0, "", "Format error. "},
        {"1-0:31.4.0(016*A)(-016A)", "A", 3, 0, 0, "", "Format error. "},
        {"1-0:31.4.0(016*A)(-016*A", "A", 3, 0, 0, "", "Format error. "},
        {"1-0:31.4.0(016)*A(-016*A)", "A", 3, 0, 0, "", "Format error. "},
    };
    std::string units, error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Currency value = Raw(99), value1 = Raw(99);
        EXPECT_EQ(parse_linie_z_double_value_i_unit_integer(c.line, "1-0:31.4.0", 3, c.unit, value,
                                                            value1, units, error),
                  c.result);
        EXPECT_EQ(value, Raw(c.raw));
        EXPECT_EQ(value1, Raw(c.raw1));
        EXPECT_EQ(units, c.out_units);
        EXPECT_EQ(error, c.error);
    }
}

// --- Integer value ---------------------------------------------------------------

TEST(ParseInteger, CountsDigitsAndFallsBackToZero) {
    // An n_digits of 0 turns the digit count check off. Content that is no number, such as
    // "0000x", reads as 0 with result 1 and no error. Shape errors need a "(" followed later by a
    // ")".
    const struct {
        const char* line;
        std::int32_t n_digits;
        std::int32_t result;
        std::int32_t value;
        const char* error;
    } cases[] = {
        {"0-0:96.7.21(00004)", 5, 1, 4, ""},
        {"0-0:96.7.21(0004)", 5, 2, 4, "Incorrect number of digits. "},
        {"0-0:96.7.21(0000x)", 5, 1, 0, ""},
        {"0-0:96.7.21(-0012)", 5, 1, -12, ""},
        {"0-0:96.7.21(12)", 0, 1, 12, ""},
        {"0-0:96.7.21()", 0, 1, 0, ""},
        // the content runs to the last character of the line
        {"0-0:96.7.21(00004)x", 5, 2, 0, "Incorrect number of digits. "},
        {"0-0:96.7.21 00004", 5, 3, 0, "Format error. "},
        {"0-0:96.7.21(00004", 5, 3, 0, "Format error. "},
        {"0-0:96.7.21)00004(", 5, 3, 0, "Format error. "},
    };
    // error is shared across rows, so every row must set it afresh.
    std::string error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The 77 marker shows that shape errors reset the value to 0.
        std::int32_t value = 77;
        EXPECT_EQ(parse_linie_z_value_integer(c.line, "0-0:96.7.21", c.n_digits, value, error),
                  c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(error, c.error);
    }
}

// --- Time-stamped register -----------------------------------------------------

TEST(ParseGasValue, ReadsStampAndRegister) {
    // The first group holds a 12-digit stamp and a season letter, and the second holds the
    // register. The register needs eight digits in total wherever its point sits: "12785.123",
    // "012785.12" and "12785123" all pass, while "1278512" fails. Stamp errors come first in the
    // error text, and register errors follow with a leading space. A unit mismatch here returns 3
    // outright.
    const struct {
        const char* line;
        const char* unit;
        std::int32_t result;
        const char* stamp;
        const char* season;
        std::int64_t raw;
        const char* out_units;
        const char* error;
    } cases[] = {
        {"0-1:24.2.1(101209112500W)(12785.123*m3)", "m3", 1, "2010-12-09 11:25:00", "W", 127851230,
         "m3", ""},
        {"0-1:24.2.1(101209112500S)(012785.12*m3)", "m3", 1, "2010-12-09 11:25:00", "S", 127851200,
         "m3", ""},
        {"0-1:24.2.1(101209112500W)(1278512.3*m3)", "m3", 1, "2010-12-09 11:25:00", "W",
         12785123000, "m3", ""},
        {"0-1:24.2.1(101209112500W)(12785123*m3)", "m3", 1, "2010-12-09 11:25:00", "W",
         127851230000, "m3", ""},
        // a valid season letter with an invalid date keeps the letter
        {"0-1:24.2.1(101309112500W)(12785.123*m3)", "m3", 1, kDefaultStamp, "W", 127851230, "m3",
         ""},
        {"0-1:24.2.1(101209112500X)(12785.123*m3)", "m3", 2, kDefaultStamp, "?", 127851230, "m3",
         "Timestamp error. "},
        // a short stamp pulls in the next bracket and fails the season check
        {"0-1:24.2.1(1012W)(12785.123*m3)", "m3", 2, kDefaultStamp, "?", 127851230, "m3",
         "Timestamp error. "},
        {"0-1:24.2.1(101209112500W)(1278512*m3)", "m3", 2, "2010-12-09 11:25:00", "W", 12785120000,
         "m3", " Wrong decimal fromat."},
        {"0-1:24.2.1(101209112500X)(1278512*m3)", "m3", 3, kDefaultStamp, "?", 12785120000, "m3",
         "Timestamp error.  Wrong decimal fromat."},
        {"0-1:24.2.1(101209112500W)(00123.456*GJ)", "m3", 3, "2010-12-09 11:25:00", "W", 1234560,
         "GJ", "Unit mismatch."},
        {"0-1:24.2.1(101209112500W)(12x85.123*m3)", "m3", 3, "2010-12-09 11:25:00", "W", 0, "m3",
         " Decimal conversion error."},
        {"0-1:24.2.1(101209112500W)(1278x512*m3)", "m3", 3, "2010-12-09 11:25:00", "W", 0, "m3",
         " Decimal conversion error."},
        {"0-1:24.2.1(101209112500W)(127.85.123*m3)", "m3", 3, "2010-12-09 11:25:00", "W", 0, "m3",
         " Wrong decimal fromat. Decimal conversion error."},
        // no second "(": the register is read from the start of the value part
        {"0-1:24.2.1(12785.123*m3)", "m3", 2, kDefaultStamp, "?", 127851230, "m3",
         "Timestamp error. "},
        {"0-1:24.2.1(101209112500W)", "m3", 3, "2010-12-09 11:25:00", "W", 0, "",
         " Register - format error."},
        {"0-1:24.2.1(101209112500X)(12785.123)", "m3", 3, kDefaultStamp, "?", 0, "",
         "Timestamp error.  Register - format error."},
        {"0-1:24.2.1(101209112500W)(12785.123*m3", "m3", 3, "2010-12-09 11:25:00", "W", 0, "",
         " Register - format error."},
        {"0-1:24.2.1(101209112500W)(12785*123.m3)", "m3", 3, "2010-12-09 11:25:00", "W", 0, "",
         " Register - format error."},
        // "*" ahead of the register's "(": no digits can be counted
        {"0-1:24.2.1(101209112500W)*m3)(12785123", "m3", 3, "2010-12-09 11:25:00", "W", 0, "",
         " Register - format error."},
        {"0-1:24.2.1 101209112500W 12785.123*m3", "m3", 2, kDefaultStamp, "?", 0, "",
         "No values present."},
        {"0-1:24.2.1(101209112500W", "m3", 2, kDefaultStamp, "?", 0, "", "No values present."},
    };
    // Outputs are not reset between rows, so each row must overwrite season, units and error.
    std::string season = "stale", units = "stale", error = "stale";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Stamp 1.0 is a marker, so a row expecting the default stamp proves that the parser wrote
        // it.
        TDateTime stamp = 1.0;
        Currency reg = Raw(99);
        EXPECT_EQ(
            parse_linie_z_gas_value(c.line, "0-1:24.2.1", c.unit, stamp, season, reg, units, error),
            c.result);
        EXPECT_EQ(Stamp(stamp), c.stamp);
        EXPECT_EQ(season, c.season);
        EXPECT_EQ(reg, Raw(c.raw));
        EXPECT_EQ(units, c.out_units);
        EXPECT_EQ(error, c.error);
    }
}

// The parts are read in two-digit pairs as year, month, day, hour, minute and second. Each
// unreadable or missing part falls back on its own, but a set of parts that cannot form a real
// date gives the default stamp.
TEST(TimeStrToDatetime, FallsBackPerPartAndOnInvalidDates) {
    const struct {
        const char* content;
        const char* stamp;
    } cases[] = {
        {"101209112500W", "2010-12-09 11:25:00"},
        {"xx1209112500W", "2000-12-09 11:25:00"},  // year not a number: 2000
        {"10xx09112500W", "2010-01-09 11:25:00"},  // other parts fall back to 1
        {"1012", "2010-12-01 01:01:01"},           // missing parts too
        {"101232112500W", kDefaultStamp},          // day 32
        {"100230112500W", kDefaultStamp},          // 30 February
        {"101209252500W", kDefaultStamp},          // hour 25
        {"101209116000W", kDefaultStamp},          // minute 60
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The 1.0 marker shows that even failing dates overwrite tm.
        TDateTime tm = 1.0;
        time_str_to_datetime(c.content, tm);
        EXPECT_EQ(Stamp(tm), c.stamp);
    }
}

TEST(TimeStrToDatetime, EmptyTextGivesYearTwenty) {
    // "20" alone is a number, so the year fallback does not apply
    TDateTime expected = 0, tm = 0;
    // The expected value is built for year 20 rather than 2020. ASSERT stops the test if that
    // cannot be encoded.
    ASSERT_TRUE(TryEncodeDateTime(20, 1, 1, 1, 1, 1, 0, expected));
    time_str_to_datetime("", tm);
    EXPECT_EQ(tm, expected);
    // A default string_view, with no data and size 0, must behave like the empty literal.
    time_str_to_datetime(std::string_view{}, tm);
    EXPECT_EQ(tm, expected);
}

// --- Hex-encoded text --------------------------------------------------------------

TEST(ParseHex, DecodesUpperCaseHexPairs) {
    using namespace std::string_literals;
    // min_len counts hex characters. "(4142)" with min_len 6 gives "No value" and an empty
    // message, while "()" with min_len 0 succeeds. The message holds raw bytes, NUL included, so
    // the expected values use std::string literals. These error texts carry no trailing period.
    const struct {
        const char* line;
        std::int32_t min_len;
        std::int32_t result;
        std::string message;
        const char* error;
    } cases[] = {
        {"0-0:96.1.1(414243)", 0, 1, "ABC", ""},
        {"0-0:96.1.1(00FF7E)", 6, 1, "\x00\xFF~"s, ""},
        // lower case is refused but still decoded
        {"0-0:96.1.1(61626c)", 0, 3, "abl", "HEX format error"},
        // the missing half of the last pair is read from its first digit alone
        {"0-0:96.1.1(41424)", 0, 3, "AB\x04", "HEX format error"},
        {"0-0:96.1.1(4G42)", 0, 3, "\x00"s + "B", "HEX format error"},
        {"0-0:96.1.1(41G142)", 0, 3, "A\x00"s + "B", "HEX format error"},
        {"0-0:96.1.1()", 1, 2, "", "No value"},
        {"0-0:96.1.1()", 0, 1, "", ""},
        {"0-0:96.1.1(4142)", 6, 2, "", "No value"},
        {"0-0:96.1.1 4142", 0, 2, "", "Format error"},
        {"0-0:96.1.1(4142", 0, 2, "", "Format error"},
    };
    // message and error carry across rows, so failing rows must still clear the message or
    // overwrite it.
    std::string message = "stale", error = "stale";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_line_with_hex(c.line, "0-0:96.1.1", c.min_len, message, error), c.result);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(error, c.error);
    }
}

// The test covers all 65536 two-byte pairs, including NUL and non-hex bytes. Each pair must
// produce exactly one byte, equal to HexStrToInt's reading of the same pair. Bad digits therefore
// decode just as HexStrToInt treats them.
TEST(ParseHex, EveryPairDecodesAsHexStrToIntReadsIt) {
    std::string message, error;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The pair and the line are built with explicit lengths, so a NUL byte stays inside
            // the line.
            const char pair[2] = {static_cast<char>(a), static_cast<char>(b)};
            const std::string line = "X(" + std::string(pair, 2) + ")";
            parse_line_with_hex(line, "X", 0, message, error);
            // ASSERT stops at the first bad pair, and the streamed a and b name it.
            ASSERT_EQ(message.size(), 1u) << a << " " << b;
            // Both sides are compared as unsigned char, so bytes above 127 match whatever the
            // signedness of char.
            ASSERT_EQ(static_cast<unsigned char>(message[0]),
                      static_cast<unsigned char>(HexStrToInt(std::string_view(pair, 2))))
                << a << " " << b;
        }
    }
}

// --- Meter time stamp --------------------------------------------------------------

TEST(ParseP1Timestamp, KeepsTextEvenWhenDateIsInvalid) {
    // time_str keeps the stamp text laid out as a date, and s_w keeps the letter even when it is
    // not "W" or "S". Only tm falls back when the date is invalid. The brackets must hold exactly
    // 12 digits and a letter, and the ")" must end the line; otherwise all three outputs are
    // cleared.
    const struct {
        const char* line;
        std::int32_t result;
        const char* time_str;
        const char* s_w;
        const char* tm;
        const char* error;
    } cases[] = {
        {"0-0:1.0.0(101209113020W)", 1, "2010-12-09 11:30:20", "W", "2010-12-09 11:30:20", ""},
        {"0-0:1.0.0(101309113020W)", 1, "2010-13-09 11:30:20", "W", kDefaultStamp, ""},
        {"0-0:1.0.0(100230113020S)", 1, "2010-02-30 11:30:20", "S", kDefaultStamp, ""},
        {"0-0:1.0.0(101209253020X)", 1, "2010-12-09 25:30:20", "X", kDefaultStamp, ""},
        // a part that is no number reads as 0 here, so the year becomes 2000
        {"0-0:1.0.0(1x1209113020W)", 1, "201x-12-09 11:30:20", "W", "2000-12-09 11:30:20", ""},
        {"0-0:1.0.0(1012091130W)", 3, "", "", kDefaultStamp, "Format error"},
        {"0-0:1.0.0(101209113020W)x", 3, "", "", kDefaultStamp, "Format error"},
        {"0-0:1.0.0 101209113020W", 3, "", "", kDefaultStamp, "Format error"},
        {"0-0:1.0.0(101209113020W", 3, "", "", kDefaultStamp, "Format error"},
    };
    // These strings carry across rows, so Format error rows prove that the parser clears them.
    std::string time_str = "stale", s_w = "stale", error = "stale";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TDateTime tm = 1.0;
        EXPECT_EQ(parse_P1_timestamp(c.line, "0-0:1.0.0", time_str, s_w, tm, error), c.result);
        EXPECT_EQ(time_str, c.time_str);
        EXPECT_EQ(s_w, c.s_w);
        EXPECT_EQ(Stamp(tm), c.tm);
        EXPECT_EQ(error, c.error);
    }
}

// --- Power-failure log ----------------------------------------------------------------

TEST(ParsePowerFailureLog, StoresLogAndEventCountInTheRecord) {
    // When the code is found the parser always returns 1 with an empty error. full_log is the line
    // from its first "(" on, or the whole line if there is none. event_count comes from the first
    // group, where non-numeric text such as "x" reads as 0.
    const struct {
        const char* line;
        const char* full_log;
        std::int32_t event_count;  // 7 = unchanged
    } cases[] = {
        {"1-0:99.97.0(2)(0-0:96.7.19)(101208152415W)(0000000240*s)(101208151004W)(0000000301*s)",
         "(2)(0-0:96.7.19)(101208152415W)(0000000240*s)(101208151004W)(0000000301*s)", 2},
        {"1-0:99.97.0(12)", "(12)", 12},
        {"1-0:99.97.0(x)(0-0:96.7.19)", "(x)(0-0:96.7.19)", 0},
        {"1-0:99.97.0()", "()", 7},
        {"1-0:99.97.0(5", "(5", 7},
        {"1-0:99.97.0", "1-0:99.97.0", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each row gets a fresh record, so the preset event_count of 7 shows whether the parser
        // wrote the field.
        TP1_parsed_data record;
        record.event_count = 7;
        std::string error = "stale";
        EXPECT_EQ(parse_power_failure_log(c.line, "1-0:99.97.0", record, error), 1);
        EXPECT_EQ(record.full_log, c.full_log);
        EXPECT_EQ(record.event_count, c.event_count);
        EXPECT_EQ(error, "");
    }
}

// The line carries a neighbouring code. The parser returns 0 and the record keeps its default
// full_log and event_count.
TEST(ParsePowerFailureLog, LeavesRecordAloneWhenCodeIsAbsent) {
    TP1_parsed_data record;
    std::string error = "stale";
    EXPECT_EQ(parse_power_failure_log("1-0:99.98.0(2)(x)", "1-0:99.97.0", record, error), 0);
    EXPECT_EQ(record.full_log, "empty");
    EXPECT_EQ(record.event_count, -1);
    EXPECT_EQ(error, "");
}

// --- State texts -------------------------------------------------------------------------

TEST(StateTexts, NameKnownStatesAndPassRemarksThrough) {
    // A known state is named after its number in brackets, and any other number, negative
    // included, is labelled unknown. A non-empty error text replaces the whole result.
    EXPECT_EQ(breaker_str(0, ""), "(0) Disconnected");
    EXPECT_EQ(breaker_str(1, ""), "(1) Connected");
    EXPECT_EQ(breaker_str(2, ""), "(2) Ready for connection");
    EXPECT_EQ(breaker_str(3, ""), "(3) unknown breaker state");
    EXPECT_EQ(breaker_str(-12, ""), "(-12) unknown breaker state");
    EXPECT_EQ(breaker_str(1, "Format error. "), "Format error. ");
    EXPECT_EQ(valve_str(0, ""), "(0) Disconnected");
    EXPECT_EQ(valve_str(1, ""), "(1) Connected");
    EXPECT_EQ(valve_str(2, ""), "(2) Ready for connection");
    // valve_str gives empty text for an unknown state instead of an unknown label.
    EXPECT_EQ(valve_str(3, ""), "");
    EXPECT_EQ(valve_str(3, "Incorrect number of digits. "), "Incorrect number of digits. ");
}

// --- Shared behaviour: absent code, reset outputs, hostile input -----------------------------

// Every parser on one line, with outputs that start out dirty.
struct AllParsers {
    // Results are indexed in the order Run calls the parsers.
    std::int32_t results[9] = {};
    std::int32_t int_value = 77;
    // value and units are shared by four parsers each, so after Run they hold what the last writer
    // left.
    Currency value = Raw(99), value1 = Raw(99), reg = Raw(99);
    TDateTime stamp = 1.0, tm = 1.0;
    std::string units = "u", season = "s", message = "m", time_str = "t", s_w = "w";
    // Every output starts non-empty or non-zero, so any reset the parsers make can be seen.
    std::string errors[9] = {"e", "e", "e", "e", "e", "e", "e", "e", "e"};
    TP1_parsed_data record;

    // The digit counts and units match those used in the single-parser tests, so the same lines
    // mean the same thing here.
    void Run(std::string_view line, std::string_view obis) {
        results[0] = parse_linie_z_value_integer(line, obis, 5, int_value, errors[0]);
        results[1] = parse_linie_z_value_i_unit(line, obis, 6, 3, "kWh", value, units, errors[1]);
        results[2] =
            parse_linie_z_value_i_unit_integer(line, obis, 9, "Wh", value, units, errors[2]);
        results[3] = parse_linie_z_value_i_no_unit(line, obis, 2, 3, value, errors[3]);
        results[4] = parse_linie_z_double_value_i_unit_integer(line, obis, 3, "A", value, value1,
                                                               units, errors[4]);
        results[5] =
            parse_linie_z_gas_value(line, obis, "m3", stamp, season, reg, units, errors[5]);
        results[6] = parse_line_with_hex(line, obis, 0, message, errors[6]);
        results[7] = parse_P1_timestamp(line, obis, time_str, s_w, tm, errors[7]);
        results[8] = parse_power_failure_log(line, obis, record, errors[8]);
    }
};

// With the code absent, every parser must return 0, clear its error and reset its outputs: numbers
// to 0, text to empty, stamps to the default and season to "?". The record's full_log keeps its
// default. The lines include an empty line, value groups with no code, and a shorter code that the
// wanted one does not match.
TEST(AllParsers, ReturnZeroWithResetOutputsWhenCodeIsAbsent) {
    const char* lines[] = {
        "1-0:1.8.2(000123.456*kWh)",  // a neighbouring code
        "",
        "(101209112500W)(12785.123*m3)",
        "1-0:1.8.(000123.456*kWh)",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        AllParsers p;
        p.Run(line, "1-0:1.8.1");
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(p.results[i], 0) << "parser " << i;
            EXPECT_EQ(p.errors[i], "") << "parser " << i;
        }
        EXPECT_EQ(p.int_value, 0);
        EXPECT_EQ(p.value, Raw(0));
        EXPECT_EQ(p.value1, Raw(0));
        EXPECT_EQ(p.reg, Raw(0));
        EXPECT_EQ(Stamp(p.stamp), kDefaultStamp);
        EXPECT_EQ(Stamp(p.tm), kDefaultStamp);
        EXPECT_EQ(p.units, "");
        EXPECT_EQ(p.season, "?");
        EXPECT_EQ(p.message, "");
        EXPECT_EQ(p.time_str, "");
        EXPECT_EQ(p.s_w, "");
        EXPECT_EQ(p.record.full_log, "empty");
    }
}

// A plain substring search would find an empty code at the start of any line. Every parser must
// still report it absent.
TEST(AllParsers, EmptyCodeIsNeverFound) {
    AllParsers p;
    p.Run("1-0:1.8.1(000123.456*kWh)", "");
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.results[i], 0) << "parser " << i;
}

// In the first line the code sits inside brackets, so the bracket before it breaks the expected
// shape. In the second line the text before the code is ignored.
TEST(AllParsers, CodeIsFoundAnywhereInTheLine) {
    Currency value;
    std::string units, error;
    EXPECT_EQ(parse_linie_z_value_i_unit("xx (1-0:1.8.1)(000123.456*kWh)", "1-0:1.8.1", 6, 3, "kWh",
                                         value, units, error),
              3);
    EXPECT_EQ(error, "Format error. ");  // the value part starts at the first "("
    EXPECT_EQ(parse_linie_z_value_i_unit("xx 1-0:1.8.1(000123.456*kWh)", "1-0:1.8.1", 6, 3, "kWh",
                                         value, units, error),
              1);
    EXPECT_EQ(value, Raw(1234560));
}

// Hostile input may give any result, but only the four defined codes 0 to 3.
void ExpectSaneResults(const AllParsers& p) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_GE(p.results[i], 0) << "parser " << i;
        EXPECT_LE(p.results[i], 3) << "parser " << i;
    }
}

// The fixed lines cover unbalanced brackets, runs of 100000 characters and all 256 byte values.
// The random lines add 3000 short mixes. Only the range of each result and the full_log copy rule
// are checked; every other output just has to be produced without crashing.
TEST(AllParsers, SurviveHostileLines) {
    const std::string code = "1-0:1.8.1";
    std::vector<std::string> lines = {
        code + "(",
        code + ")",
        code + ")(",
        code + "((((",
        code + "))))",
        code + "(*.)",
        code + "(.*)",
        code + ")*.(",
        code + "()()",
        code + "(" + std::string(100000, '9') + ".5*kWh)",
        code + "(" + std::string(100000, '9') + ")",
        code + "(101209112500W)(" + std::string(100000, '9') + "*m3)",
        code + "(" + std::string(100000, 'F') + ")",
        code + std::string(100000, '('),
        code + std::string(100000, ')'),
        code + "(" + std::string(100000, '.') + "*kWh)",
    };
    // All byte values go inside one bracket pair, NUL included, which std::string keeps.
    std::string binary = code + "(";
    for (int c = 0; c < 256; ++c) binary.push_back(static_cast<char>(c));
    binary += ")";
    lines.push_back(binary);

    // A fixed seed makes the random lines the same on every run, so a failure can be repeated.
    std::mt19937 rng(20101209);
    // The literal holds an embedded NUL. sizeof minus 1 drops only the terminating one, so the
    // embedded NUL and 0xFF stay selectable.
    const char alphabet[] = "()*.0123456789ABCDEFWSm3kWh-+ e\0\xff";
    for (int n = 0; n < 3000; ++n) {
        std::string line = code;
        const int len = static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) {
            // One character in four is any byte, and the rest come from the alphabet.
            line.push_back(rng() % 4 == 0 ? static_cast<char>(rng() % 256)
                                          : alphabet[rng() % (sizeof alphabet - 1)]);
        }
        lines.push_back(line);
    }

    for (const auto& line : lines) {
        SCOPED_TRACE(line.substr(0, 60));
        AllParsers p;
        p.Run(line, code);
        ExpectSaneResults(p);
        // The log must copy the line from its first "(" on, or the whole line when there is none.
        EXPECT_EQ(p.record.full_log,
                  line.find('(') == std::string::npos ? line : line.substr(line.find('(')));
        // The loop stops at the first failing line, so one fault does not repeat through thousands
        // of lines.
        if (::testing::Test::HasFailure()) break;
    }
}

// A run of 100000 nines cannot meet any digit count, so neither parser may report the value as
// correct. The hex parser fails outright.
TEST(AllParsers, HugeDigitRunsAreNotTakenAsCorrect) {
    AllParsers p;
    p.Run("1-0:1.8.1(" + std::string(100000, '9') + ".5*kWh)", "1-0:1.8.1");
    EXPECT_GE(p.results[1], 2);
    EXPECT_GE(p.results[0], 2);
    EXPECT_EQ(p.results[6], 3);  // "9.5*kWh" is no hex
}

// The one-value parsers read the usual "(digits.digits*unit)" in one walk;
// on every line they must judge as the rule says: the first "(", ".", "*"
// and ")" of the value part in order, the value by Str2Currency. Also with
// the "(" handed over by the code finder.
TEST(DecimalParsers, AgreeWithTheFirstMarksRule) {
    // Want holds the result, value, units and error that the rule predicts.
    struct Want {
        std::int32_t result = 0;
        Currency value;
        std::string units, error;
    };
    constexpr auto npos = std::string_view::npos;
    // between returns the text strictly between positions a and b.
    const auto between = [](std::string_view s, std::size_t a, std::size_t b) {
        return std::string(s.substr(a + 1, b - a - 1));
    };
    // kind 0: decimal with unit, 1: integer with unit, 2: decimal without unit
    const auto rule = [&](std::string_view line, int kind, std::size_t n, std::size_t d,
                          std::string_view unit) {
        Want w;
        // Marks are searched only in the value part, which starts at the line's first "(". With no
        // "(" the whole line is searched and open is npos, so the shape check fails.
        const std::size_t first = line.find('(');
        const std::string_view vp = first == npos ? line : line.substr(first);
        const std::size_t open = vp.find('('), dot = vp.find('.'), star = vp.find('*'),
                          close = vp.find(')');
        // npos is larger than any position, so a missing mark fails the ordering. close != npos is
        // still needed: with star found and close missing, star < close would hold.
        const bool shape = kind == 0   ? open < dot && dot < star && star < close && close != npos
                           : kind == 1 ? open < star && star < close && close != npos
                                       : open < dot && dot < close && close != npos;
        if (!shape) {
            w.result = 3;
            w.error = "Format error. ";
            return w;
        }
        w.result = 1;
        // Without a unit the number ends at ")", otherwise at "*".
        const std::size_t number_end = kind == 2 ? close : star;
        // For integers every character between "(" and "*" counts: "(000012345*" gives 9.
        const bool digits_ok =
            kind == 1 ? star - open - 1 == n : dot - open - 1 == n && number_end - dot - 1 == d;
        if (!digits_ok) {
            w.error += "Wrong decimal fromat. ";
            w.result = 2;
        }
        if (kind != 2) {
            w.units = between(vp, star, close);
            // A unit mismatch adds one, turning 1 into 2 or 2 into 3.
            if (w.units != unit) {
                w.error += "Units mismatch. ";
                ++w.result;
            }
        }
        bool failed = false;
        // The value is converted even when the counts or unit are wrong, and the expectation takes
        // whatever Str2Currency returns.
        w.value = Str2Currency(between(vp, open, number_end), failed);
        if (failed) {
            // Only the integer parser's conversion message lacks the trailing space, matching the
            // per-parser tables.
            w.error += kind == 1 ? "Decimal conversion error." : "Decimal conversion error. ";
            w.result = 3;
        }
        return w;
    };

    // A fixed seed makes the lines the same on every run.
    std::mt19937 rng(777);
    // Repeated "0", "." and "*" weight the random text toward the marks the rule depends on.
    const char alphabet[] = "0000123456789..**))(kWh-+ e";
    const std::string code = "1-0:1.8.1";
    for (int i = 0; i < 20000; ++i) {
        std::string line = code;
        // One line in eight gets no opening bracket, to exercise the missing-"(" path.
        if (rng() % 8 != 0) line += '(';
        const int len = static_cast<int>(rng() % 24);
        for (int k = 0; k < len; ++k) line.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
        // Mostly near the usual shape: digits, a point, digits, "*", a unit.
        if (rng() % 2 == 0) {
            line = code + "(" + std::string(rng() % 8, '1') + (rng() % 4 ? "." : "") +
                   std::string(rng() % 6, '2') + (rng() % 4 ? "*" : ")") + "kWh" +
                   (rng() % 4 ? ")" : "") + line.substr(code.size());
        }
        // Each line is checked twice: once with the code text, and once with a code already found
        // at the line's first "(".
        for (const TObisCode& c : {TObisCode(code), TObisCode::Found(line.find('('))}) {
            SCOPED_TRACE(line);
            // These are shared by the three parser calls that follow, so each parser must
            // overwrite what the previous one wrote.
            std::string units = "stale", error = "stale";
            Currency value = Currency::FromRaw(99);
            // A digit count from 0 to 7 makes the integer parser's count check both pass and fail.
            const std::int32_t r = static_cast<std::int32_t>(rng() % 8);
            const Want w0 = rule(line, 0, 6, 3, "kWh");
            EXPECT_EQ(parse_linie_z_value_i_unit(line, c, 6, 3, "kWh", value, units, error),
                      w0.result);
            EXPECT_EQ(value, w0.value);
            EXPECT_EQ(units, w0.units);
            EXPECT_EQ(error, w0.error);
            const Want w1 = rule(line, 1, static_cast<std::size_t>(r), 0, "kWh");
            EXPECT_EQ(parse_linie_z_value_i_unit_integer(line, c, r, "kWh", value, units, error),
                      w1.result);
            EXPECT_EQ(value, w1.value);
            EXPECT_EQ(units, w1.units);
            EXPECT_EQ(error, w1.error);
            const Want w2 = rule(line, 2, 2, 3, {});
            EXPECT_EQ(parse_linie_z_value_i_no_unit(line, c, 2, 3, value, error), w2.result);
            EXPECT_EQ(value, w2.value);
            EXPECT_EQ(error, w2.error);
            // The test returns at the first failure so the output stays readable.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
