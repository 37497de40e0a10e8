/*
 * Checks the shared helpers: strict decimal and hexadecimal integer parsing, fixed-point currency
 * parsing and formatting with four decimals, text search, comparison and splitting, the version
 * text, and day-count date-time encoding, decoding, formatting and UTC conversion. Most tests run
 * tables of cases and put the input text in each failure message. The search and difference
 * helpers are checked on seeded random texts against a plain loop, in both their fast and portable
 * forms, so a failure repeats with the same input. The time-zone fixture sets TZ to
 * Europe/Amsterdam for its tests only and restores the caller's value afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/version.h"

namespace {

// One input text and the integer it must give; failure cases expect 0.
struct IntCase {
    const char* text;
    std::int32_t expected;
};

// Leading spaces are allowed, but trailing blanks and tabs are not. Decimal values must fit 32
// bits. Hex after $, 0x or x is read as a 32-bit pattern, so $FFFFFFFF is -1 and -$FFFFFFFF
// negates that to 1. Leading zeros do not count toward the limit, but a ninth significant hex
// digit does. Every failure gives 0, the same result as "0".
TEST(StrToInt, FollowsTheStrictIntegerRule) {
    const IntCase cases[] = {
        {" 42", 42},
        {"42 ", 0},
        {"\t42", 0},
        {"+7", 7},
        {"-7", -7},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"-$1", -1},
        {"-$FFFFFFFF", 1},
        {"$80000000", -2147483647 - 1},
        {"$100000000", 0},
        {"$000000000000FF", 255},
        {"0x1f", 31},
        {"0X1F", 31},
        {"x1f", 31},
        {"X10", 16},
        {"-0x10", -16},
        {"0x", 0},
        {"$", 0},
        {"x", 0},
        {"$G", 0},
        {"0x1g", 0},
        {"", 0},
        {"   ", 0},
        {"+", 0},
        {"-", 0},
        {"+-1", 0},
        {"--1", 0},
        {"1-", 0},
        {"1.0", 0},
        {"12a", 0},
        {"0", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.expected) << '"' << c.text << '"';
}

// Only the three characters in the view are read. The 4-character view with an embedded NUL is
// rejected rather than cut short at the NUL.
TEST(StrToInt, ReadsNoFurtherThanTheView) {
    const std::string text = "123456";
    EXPECT_EQ(StrToInt(std::string_view(text).substr(0, 3)), 123);
    EXPECT_EQ(StrToInt(std::string_view("12\0"
                                        "3",
                                        4)),
              0);
}

// Failure gives 1 here instead of 0, so "0" and bad text can be told apart. A trailing blank fails
// just as in StrToInt.
TEST(StrToIntForTime, FallsBackToOne) {
    const IntCase cases[] = {
        {"07", 7}, {"0", 0}, {"", 1}, {"ab", 1}, {"1 ", 1}, {"2147483648", 1}, {"-5", -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt_for_Time(c.text), c.expected) << '"' << c.text << '"';
}

// Only hex digits are accepted: no prefix, sign or blank. Eight significant digits are read as a
// 32-bit pattern, so ffffffff is -1. Leading zeros may run past eight digits, but a ninth
// significant digit gives 0.
TEST(HexStrToInt, ReadsBareHexadecimalDigitsOnly) {
    const IntCase cases[] = {
        {"FF", 255},       {"1A", 26}, {"ffffffff", -1}, {"7fffffff", 2147483647},
        {"100000000", 0},  {"", 0},    {"0x10", 0},      {"-1", 0},
        {"+1", 0},         {" 1", 0},  {"1 ", 0},        {"G", 0},
        {"0000000001", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(HexStrToInt(c.text), c.expected) << '"' << c.text << '"';
}

// Checks that HexStrToInt of a text gives the same result as StrToInt with $ put in front.
TEST(HexStrToInt, AgreesWithStrToIntOfDollarPrefixedText) {
    // Every text of up to three characters from an alphabet that covers digits,
    // both letter cases, signs, prefixes and blanks.
    const std::string alphabet = "0fF9gx$+- ";
    // Starts from the empty text. Each pass extends only the texts of the current length, and n is
    // fixed before the pass, so new texts are not extended in the same pass. This gives 1 + 10 +
    // 100 + 1000 = 1111 texts.
    std::vector<std::string> texts = {""};
    for (int len = 0; len < 3; ++len) {
        const std::size_t n = texts.size();
        for (std::size_t k = 0; k < n; ++k)
            for (char c : alphabet)
                if (texts[k].size() == static_cast<std::size_t>(len)) texts.push_back(texts[k] + c);
    }
    // Adds the 32-bit limit and the first text past it.
    texts.push_back("FFFFFFFF");
    texts.push_back("1FFFFFFFF");
    for (const auto& t : texts) EXPECT_EQ(HexStrToInt(t), StrToInt("$" + t)) << '"' << t << '"';
}

// raw is the value times 10000, for example "001234.567" gives 12345670.
struct CurrencyCase {
    const char* text;
    std::int64_t raw;
    bool error;
};

// Rounding is half away from zero at the fourth decimal, so 0.00005 gives 1 and -0.00005 gives -1.
// Exponents are accepted, and a leading blank is too, but a trailing blank or comma is not. A lone
// "." reads as 0 without error. Any value whose rounded raw does not fit int64 is an error, even
// 922337203685477.58075, which rounds up past the maximum. Exponents that only make the value
// vanish give 0 without error.
TEST(Str2Currency, ParsesAndRoundsToFourDecimalsHalfAwayFromZero) {
    const CurrencyCase cases[] = {
        {"001234.567", 12345670, false},
        {"0.00007", 1, false},
        {"0.00003", 0, false},
        {"0.00005", 1, false},
        {"-0.00005", -1, false},
        {"-0.00003", 0, false},
        {"2.00006", 20001, false},
        {"2.00004", 20000, false},
        {"-2.00006", -20001, false},
        {"2.000049999999", 20000, false},
        {"12,5", 0, true},
        {"", 0, true},
        {"   ", 0, true},
        {"1e3", 10000000, false},
        {"1E+3", 10000000, false},
        {"15e-1", 15000, false},
        {"1.23456e2", 1234560, false},
        {"5e-5", 1, false},
        {"1e", 0, true},
        {"1e+", 0, true},
        {"-0.5", -5000, false},
        {"+0.5", 5000, false},
        {" 3.25", 32500, false},
        {"3.25 ", 0, true},
        {".", 0, false},
        {".5", 5000, false},
        {"5.", 50000, false},
        {"--1", 0, true},
        {"1.2.3", 0, true},
        {"0x10", 0, true},
        {"99999.999", 999999990, false},
        {"123456789012345.6789", 1234567890123456789, false},
        {"922337203685477.5807", 9223372036854775807, false},
        {"922337203685477.58075", 0, true},
        {"922337203685478", 0, true},
        {"1e300", 0, true},
        {"0e999999999999", 0, false},
        {"1e-999999999999", 0, false},
        {"0.0000000000000000000000000000000000001", 0, false},
        {"000000000000000000000000000000000000001.5", 15000, false},
        // The widest texts read without rounding, and the first ones past them.
        {"99999999999999.9999", 999999999999999999, false},
        {"-00000000000001.0001", -10001, false},
        {"999999999999999.9999", 0, true},
        {"1.00005", 10001, false},
    };
    for (const auto& c : cases) {
        // er starts as the opposite of the expected flag, so the test proves the function sets it
        // in both directions.
        bool er = !c.error;
        const Currency v = Str2Currency(c.text, er);
        EXPECT_EQ(v.raw, c.raw) << '"' << c.text << '"';
        EXPECT_EQ(er, c.error) << '"' << c.text << '"';
    }
}

TEST(Str2Currency, IgnoresTheRegionalDecimalSeparator) {
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next setlocale call.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // If neither locale exists, both calls failed and the locale is unchanged, so skipping without
    // restoring it is enough.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "nl_NL.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    bool er = true;
    // Under a decimal-comma locale the dot still reads as the decimal separator, and the comma is
    // still an error.
    EXPECT_EQ(Str2Currency("12.5", er).raw, 125000);
    EXPECT_FALSE(er);
    Str2Currency("12,5", er);
    EXPECT_TRUE(er);
    // Runs even when an expectation failed, because EXPECT does not return early.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Values other than 0 and 1, such as 2 and -1, are false as well.
TEST(IntToBool, IsTrueOnlyForOne) {
    EXPECT_TRUE(Int_to_Bool(1));
    EXPECT_FALSE(Int_to_Bool(0));
    EXPECT_FALSE(Int_to_Bool(2));
    EXPECT_FALSE(Int_to_Bool(-1));
}

// Only minutes and seconds of the absolute value are shown, and hours are dropped. For example,
// 3725 s is 1 h 2 min 5 s, shown as "02:05". The lowest int32 has a magnitude of 2147483648 s,
// which leaves 848 s after whole hours, shown as "14:08".
TEST(SecToTime, FormatsAsMinutesAndSecondsOfTheAbsoluteValue) {
    const struct {
        std::int32_t sec;
        const char* text;
    } cases[] = {
        {0, "00:00"},     {59, "00:59"},
        {60, "01:00"},    {3599, "59:59"},
        {3600, "00:00"},  {3725, "02:05"},
        {-30, "00:30"},   {86399, "59:59"},
        {90061, "01:01"}, {-2147483647 - 1, "14:08"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration_ns(Sec_to_time(c.sec)), c.text) << c.sec;
}

// Positions and the offset both count from 1, and 0 means not found. An offset of 0, or past the
// text's length, gives 0, as do an empty pattern and a pattern longer than the text. Without an
// offset, the search starts at 1.
TEST(PosEx, SearchesFromTheOffset) {
    EXPECT_EQ(PosEx("b", "abcb", 3), 4);
    EXPECT_EQ(PosEx("b", "abcb", 5), 0);
    EXPECT_EQ(PosEx("b", "abcb", 1), 2);
    EXPECT_EQ(PosEx("b", "abcb", 2), 2);
    EXPECT_EQ(PosEx("b", "abcb", 4), 4);
    EXPECT_EQ(PosEx("cb", "abcb"), 3);
    EXPECT_EQ(PosEx("", "abcb"), 0);
    EXPECT_EQ(PosEx("x", "abcb"), 0);
    EXPECT_EQ(PosEx("b", ""), 0);
    EXPECT_EQ(PosEx("b", "abcb", 0), 0);
    EXPECT_EQ(PosEx("abcbx", "abcb"), 0);
}

// The cases include a start past the end, an embedded NUL and a high byte, and each result must
// also match string_view::find.
TEST(FindChar, GivesTheFirstPlaceAtOrAfterTheStartOrNpos) {
    constexpr auto npos = std::string_view::npos;
    const struct {
        std::string_view text;
        char c;
        std::size_t from;
        std::size_t at;
    } cases[] = {
        {"(12.5*kW)", '(', 0, 0}, {"(12.5*kW)", ')', 0, 8},
        {"(1)(2)", '(', 1, 3},    {"(1)(2)", '(', 3, 3},
        {"(1)(2)", '(', 4, npos}, {"abc", 'x', 0, npos},
        {"", '(', 0, npos},       {"abc", 'a', 3, npos},
        {"abc", 'a', 7, npos},    {std::string_view("a\0b", 3), '\0', 0, 1},
        {"x\xE9y", '\xE9', 0, 1}, {"ab", 'b', 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Find_char(c.text, c.c, c.from), c.at) << '"' << c.text << "\" from " << c.from;
        // The same answer as the library search it stands in for.
        EXPECT_EQ(Find_char(c.text, c.c, c.from), c.text.find(c.c, c.from)) << c.text;
    }
}

// Every occurrence, in order, on both ways, for texts of every length around
// the 32-character blocks and occurrences at block edges.
TEST(ForEachChar, FindsEveryOccurrenceInOrder) {
    // A fixed seed makes every run test the same 3000 texts.
    std::mt19937 rng(58);
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 99. About one character in five is ':', and the random bytes may
        // add more.
        std::string text(rng() % 100, 'a');
        for (char& ch : text) ch = rng() % 5 == 0 ? ':' : static_cast<char>(rng() % 256);
        std::vector<std::size_t> want;
        for (std::size_t p = text.find(':'); p != std::string::npos; p = text.find(':', p + 1)) {
            want.push_back(p);
        }
        std::vector<std::size_t> fast, portable;
        For_each_char(text, ':', [&](std::size_t p) { fast.push_back(p); });
        auto add = [&](std::size_t p) { portable.push_back(p); };
        helpers_detail::For_each_char_portable(text, ':', add);
        ASSERT_EQ(fast, want) << i;
        ASSERT_EQ(portable, want) << i;
    }
}

// The first difference, on both ways, for texts of every length around the
// 32- and 8-character blocks, with differences at block edges or none.
TEST(FirstDifference, FindsTheFirstDifferingCharacter) {
    // Uses seed 59, so the texts repeat from run to run.
    std::mt19937 rng(59);
    for (int i = 0; i < 3000; ++i) {
        std::string a(rng() % 100, 'a');
        for (char& ch : a) ch = static_cast<char>(rng() % 256);
        std::string b = a;
        // Makes zero, one or two single-bit flips. Two flips on the same byte cancel each other,
        // so b can end up equal to a.
        for (int d = rng() % 3; d > 0 && !b.empty(); --d) b[rng() % b.size()] ^= 1;
        // from runs from 0 up to and including the length. When no difference lies at or after it,
        // the expected result is the length.
        const std::size_t from = a.empty() ? 0 : rng() % (a.size() + 1);
        std::size_t want = a.size();
        for (std::size_t p = from; p < a.size(); ++p) {
            if (a[p] != b[p]) {
                want = p;
                break;
            }
        }
        ASSERT_EQ(First_difference(a.data(), b.data(), a.size(), from), want) << i;
        ASSERT_EQ(helpers_detail::First_difference_portable(a.data(), b.data(), a.size(), from),
                  want)
            << i;
        // Every difference, and whether there are more than a few.
        std::vector<std::size_t> all;
        for (std::size_t p = 0; p < a.size(); ++p) {
            if (a[p] != b[p]) all.push_back(p);
        }
        // With at most two differences, a limit of 64 always fits, while a limit of 1 fails
        // whenever the flips hit two different bytes. The list is compared only when the
        // differences fit.
        for (const std::size_t most : {std::size_t{1}, std::size_t{64}}) {
            std::vector<std::size_t> fast, portable;
            const bool fits = all.size() <= most;
            ASSERT_EQ(Differences(a.data(), b.data(), a.size(), most, fast), fits) << i;
            ASSERT_EQ(helpers_detail::Differences_portable(a.data(), b.data(), a.size(), most,
                                                           portable),
                      fits)
                << i;
            if (fits) {
                ASSERT_EQ(fast, all) << i;
                ASSERT_EQ(portable, all) << i;
            }
        }
    }
}

// Each pair is also checked with its sides swapped. Length and letter case matter, and a trailing
// NUL counts as a character.
TEST(SameShortText, IsPlainEquality) {
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"", "", true},        {"kWh", "kWh", true},
        {"kWh", "kW", false},  {"kW", "kWh", false},
        {"kWh", "kwh", false}, {"", "V", false},
        {"m3", "m3", true},    {std::string_view("a\0", 2), "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Same_short_text(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(Same_short_text(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST(SetText, LeavesTheTargetHoldingExactlyTheText) {
    // Before-texts shorter than, equal to and longer than the new text, so the old contents must
    // not survive.
    const std::string before[] = {"", "OK", "OK ", "O", "NOK", "a much longer text than any"};
    for (const std::string& b : before) {
        std::string out = b;
        Set_text(out, "OK");  // literal form
        EXPECT_EQ(out, "OK") << '"' << b << '"';
        out = b;
        Set_text(out, std::string_view("NOK"));
        EXPECT_EQ(out, "NOK") << '"' << b << '"';
        out = b;
        Set_text(out, "");
        EXPECT_EQ(out, "") << '"' << b << '"';
        out = b;
        Set_text(out, std::string_view());
        EXPECT_EQ(out, "") << '"' << b << '"';
    }
    // A filled char array that is not a literal keeps all its characters.
    const char unit[3] = {'k', 'W', 'h'};
    std::string out;
    Set_text(out, unit);
    EXPECT_EQ(out, "kWh");
}

// An empty delimiter or an empty text adds nothing. A leading or trailing delimiter adds an empty
// piece.
TEST(Split, AppendsPiecesIncludingEmptyOnes) {
    const struct {
        const char* text;
        const char* delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
        {"(a)(b)", "(", {"", "a)", "b)"}},
        {"a;;b;", ";", {"a", "", "b", ""}},
        {"abc", ";", {"abc"}},
        {";", ";", {"", ""}},
        {"", ";", {}},
        {"abc", "", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        Split(c.text, c.delimiter, &out);
        EXPECT_EQ(out, c.pieces) << '"' << c.text << '"';
    }
}

TEST(Split, KeepsWhatTheListAlreadyHolds) {
    std::vector<std::string> out = {"x", "y"};
    Split("1,2", ",", &out);
    EXPECT_EQ(out, (std::vector<std::string>{"x", "y", "1", "2"}));
    Split("1,2", ",", nullptr);  // an absent list is ignored
}

// The expected text is fixed, so a version change needs this line changed too.
TEST(GetVersionShort, GivesMajorAndMinor) {
    EXPECT_EQ(getVersion_short(), "21.3");
}

// The zeros in the pattern set the decimals and the minimum integer digits. Wider integer parts
// are not cut, so 123456.789 keeps all its digits. Rounding is half away from zero, so raw
// 12345675 (1234.5675) gives "1234.568". A result that rounds to zero, as raw -1 does, is shown
// without a minus sign. The int64 limits round to 922337203685477.581 with a minus sign and to
// 922337203685478.
TEST(FormatCurrency, RoundsHalfAwayFromZeroAtTheShownDecimals) {
    const struct {
        std::int64_t raw;
        const char* pattern;
        const char* text;
    } cases[] = {
        {12345670, "0.000", "1234.567"},
        {12345675, "0.000", "1234.568"},
        {-12345675, "0.000", "-1234.568"},
        {12345674, "0.000", "1234.567"},
        {5000, "0", "1"},
        {4999, "0", "0"},
        {-5000, "0", "-1"},
        {-4999, "0", "0"},
        {-1, "0.000", "0.000"},
        {-5, "0.000", "-0.001"},
        {0, "0.0", "0.0"},
        {2350000, "0.0", "235.0"},
        {2349500, "0.0", "235.0"},
        {-2349500, "0.0", "-235.0"},
        {12345, "00.000", "01.235"},
        {-12345, "00.000", "-01.235"},
        {1234567890, "00.000", "123456.789"},
        {50000, "000", "005"},
        {12345670, "000000.000", "001234.567"},
        {12355, "0.00", "1.24"},
        {-12355, "0.00", "-1.24"},
        {12345, "0.0000", "1.2345"},
        {-12345, "0.000000", "-1.234500"},
        {0, "000000.000", "000000.000"},
        {-9223372036854775807 - 1, "0.000", "-922337203685477.581"},
        {9223372036854775807, "0", "922337203685478"},
    };
    // The form that writes into a reused string replaces whatever it held.
    std::string reused = "a longer text left over from the value before";
    // Both the returning form and the form that writes into a string are checked on every case.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatCurrency(Currency::FromRaw(c.raw), c.pattern), c.text)
            << c.raw << ' ' << c.pattern;
        FormatCurrency(Currency::FromRaw(c.raw), c.pattern, reused);
        EXPECT_EQ(reused, c.text) << c.raw << ' ' << c.pattern;
    }
}

// The value is in days since 1899-12-30, with the time of day as the fraction. Before that date,
// the whole part is the negative day and the fraction is added to its magnitude: day -1 at 06:00
// is -1.25.
TEST(DateTime, EncodesDaysSince18991230) {
    TDateTime t = -99;
    ASSERT_TRUE(TryEncodeDateTime(1899, 12, 30, 0, 0, 0, 0, t));
    EXPECT_EQ(t, 0.0);
    ASSERT_TRUE(TryEncodeDateTime(1900, 1, 1, 12, 0, 0, 0, t));
    EXPECT_EQ(t, 2.5);
    ASSERT_TRUE(TryEncodeDateTime(1899, 12, 29, 6, 0, 0, 0, t));
    EXPECT_EQ(t, -1.25);  // the time of day still counts forward
    ASSERT_TRUE(TryEncodeDateTime(2000, 1, 1, 0, 1, 0, 0, t));
    EXPECT_DOUBLE_EQ(t, 36526.0 + 60.0 / 86400.0);
    EXPECT_EQ(DefaultTimeStamp(), t);
}

// Day and month limits follow the leap-year rules, so 1900 has no 29 February but 2000 does. Years
// run from 1 to 9999, and every time part is checked against its limit. A rejected call must leave
// t at 123.0.
TEST(DateTime, RejectsInvalidParts) {
    const int cases[][7] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2024, 2, 30, 0, 0, 0, 0},   {1900, 2, 29, 0, 0, 0, 0},
        {2023, 13, 1, 0, 0, 0, 0}, {2023, 0, 1, 0, 0, 0, 0},    {2023, 4, 31, 0, 0, 0, 0},
        {2023, 1, 0, 0, 0, 0, 0},  {2023, 1, 1, 24, 0, 0, 0},   {2023, 1, 1, 0, 60, 0, 0},
        {2023, 1, 1, 0, 0, 60, 0}, {2023, 1, 1, 0, 0, 0, 1000}, {0, 1, 1, 0, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0, 0}, {2023, 1, 1, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime t = 123.0;
        EXPECT_FALSE(TryEncodeDateTime(c[0], c[1], c[2], c[3], c[4], c[5], c[6], t))
            << c[0] << '-' << c[1] << '-' << c[2] << ' ' << c[3] << ':' << c[4] << ':' << c[5];
        EXPECT_EQ(t, 123.0);
    }
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime(2000, 2, 29, 23, 59, 59, 999, t));
}

// Round trips cover year 1, year 9999, negative values and milliseconds.
TEST(DateTime, DecodesWhatItEncodes) {
    const int cases[][7] = {
        {2000, 1, 1, 0, 1, 0, 0},      {2024, 2, 29, 23, 59, 59, 999}, {1, 1, 1, 0, 0, 0, 0},
        {9999, 12, 31, 23, 59, 59, 0}, {1899, 12, 29, 6, 30, 15, 500}, {1850, 7, 4, 18, 0, 1, 1},
        {2038, 1, 19, 3, 14, 8, 0},    {1970, 1, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime t = 0;
        ASSERT_TRUE(TryEncodeDateTime(c[0], c[1], c[2], c[3], c[4], c[5], c[6], t));
        int p[7];
        DecodeDateTime(t, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
        for (int k = 0; k < 7; ++k) EXPECT_EQ(p[k], c[k]) << "part " << k << " of " << c[0];
    }
}

// 1e-10 day is under a millisecond, so 1.0 - 1e-10 rounds up to the start of 1899-12-31. The
// second value is day -1 at nearly midnight, and it carries into 1899-12-30.
TEST(DateTime, DecodingRoundsToTheMillisecondAndCarriesIntoTheNextDay) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(1.0 - 1e-10, y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}),
              (std::vector<int>{1899, 12, 31, 0, 0, 0, 0}));
    DecodeDateTime(-1.0 - (1.0 - 1e-10), y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}),
              (std::vector<int>{1899, 12, 30, 0, 0, 0, 0}));
}

TEST(DateTime, DecodingOutOfRangeValuesGivesZeros) {
    // 3e6 days is past year 9999, and -1e6 days is before year 1. Each of these values, and NaN,
    // must set every part to zero.
    for (double v : {1e300, -1e300, 3e6, std::nan(""), -1e6}) {
        int p[7] = {9, 9, 9, 9, 9, 9, 9};
        DecodeDateTime(v, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
        for (int k = 0; k < 7; ++k) EXPECT_EQ(p[k], 0) << v;
        EXPECT_EQ(FormatDateTime_ymd_hns(v), "0000-00-00 00:00:00");
    }
}

// The year is padded to four digits, and the separators do not depend on the locale.
TEST(DateTime, FormatsWithFixedSeparators) {
    EXPECT_EQ(FormatDateTime_ymd_hns(DefaultTimeStamp()), "2000-01-01 00:01:00");
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDateTime(2024, 3, 31, 2, 5, 9, 999, t));
    EXPECT_EQ(FormatDateTime_ymd_hns(t), "2024-03-31 02:05:09");  // milliseconds cut off
    ASSERT_TRUE(TryEncodeDateTime(987, 11, 3, 23, 0, 0, 0, t));
    EXPECT_EQ(FormatDateTime_ymd_hns(t), "0987-11-03 23:00:00");
}

class TimeZoneTest : public ::testing::Test {
  protected:
    // The old TZ is copied into a string because getenv's pointer may not survive setenv. tzset
    // makes the C library read the new value.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_) saved_tz_ = tz;
        setenv("TZ", "Europe/Amsterdam", 1);
        tzset();
    }
    void TearDown() override {
        // Unsets TZ when the process had none, rather than leaving it empty.
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Encodes a local time, converts it to UTC and formats the result.
    static std::string ToUtcText(int y, int mo, int d, int h, int mi, int s) {
        TDateTime t = 0;
        EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, 0, t));
        return FormatDateTime_ymd_hns(DateTime2UnivDateTime(t));
    }

  private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

TEST_F(TimeZoneTest, AppliesTheOffsetInForceOnThatDate) {
    // Amsterdam is UTC+2 in July and UTC+1 in January. Local 00:30 on 1 January is therefore still
    // the previous year in UTC.
    EXPECT_EQ(ToUtcText(2024, 7, 15, 12, 30, 45), "2024-07-15 10:30:45");
    EXPECT_EQ(ToUtcText(2024, 1, 15, 12, 30, 45), "2024-01-15 11:30:45");
    EXPECT_EQ(ToUtcText(2024, 1, 1, 0, 30, 0), "2023-12-31 23:30:00");
}

TEST_F(TimeZoneTest, KeepsTheMilliseconds) {
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDateTime(2024, 7, 15, 12, 0, 0, 250, t));
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(DateTime2UnivDateTime(t), y, mo, d, h, mi, s, ms);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(ms, 250);
}

TEST_F(TimeZoneTest, NowLocalAndNowUtcDifferByTheZoneOffset) {
    const TDateTime local = NowLocal();
    const TDateTime utc = NowUTC();
    const double hours = (local - utc) * 24.0;
    // The offset is 1 or 2 hours depending on the date the test runs.
    EXPECT_TRUE(std::abs(hours - 1.0) < 0.01 || std::abs(hours - 2.0) < 0.01) << hours;
    // Allows 2 seconds for the time that passes between the two clock reads.
    EXPECT_NEAR(DateTime2UnivDateTime(local), utc, 2.0 / 86400.0);
}

}  // namespace
