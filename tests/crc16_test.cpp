#include "protocol/crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "telegram/telegram_lines.h"
#include "test_data.h"

namespace {

std::string ReadBinary(const std::string& name) {
    return test_data::Telegram(name);
}

// Bitwise form of the CRC, kept apart from the table-driven one under test.
std::uint32_t SlowCrc(std::string_view text, std::uint32_t poly, std::uint32_t reg) {
    for (unsigned char c : text) {
        reg ^= c;
        for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ poly : reg >> 1;
    }
    return reg;
}

TEST(Crc16Reverse, IsCrc16Arc) {
    EXPECT_EQ(crc16reverse("123456789", 0xA001, 0), 0xBB3D);
    EXPECT_EQ(crc16reverse("", 0xA001, 0), 0);
    EXPECT_EQ(crc16reverse("", 0xA001, 0x1234), 0x1234);
}

TEST(Crc16Reverse, TableGivesTheSameResultsAsTheBitwiseRule) {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    for (std::size_t len : {1, 7, 8, 9, 16, 23, 256}) {
        const std::string_view text = std::string_view(all).substr(256 - len);
        // 0x12345 is wider than the register the sliced tables serve.
        for (std::uint32_t init : {0u, 0xFFFFu, 0x1D0Fu, 0x12345u}) {
            EXPECT_EQ(static_cast<std::uint32_t>(crc16reverse(text, 0xA001, init)),
                      SlowCrc(text, 0xA001, init));
            // Any other polynomial takes the general road.
            EXPECT_EQ(static_cast<std::uint32_t>(crc16reverse(text, 0x8408, init)),
                      SlowCrc(text, 0x8408, init));
        }
    }
    // Latin-1 characters above 0x7F count as their byte value, not sign-extended.
    EXPECT_EQ(crc16reverse("\xE9", 0xA001, 0),
              static_cast<std::int32_t>(SlowCrc("\xE9", 0xA001, 0)));
}

// Both ways of the telegram CRC agree with the bitwise rule on every length
// up to 64 and on longer texts, whatever the register they start from, also
// when a text is worked out in two pieces.
TEST(Crc16Reverse, SlicedAndFoldedWaysAgreeWithTheBitwiseRule) {
    std::mt19937 rng(8005);
    std::string text;
    for (int i = 0; i < 1200; ++i) text.push_back(static_cast<char>(rng()));
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 64; ++n) lengths.push_back(n);
    for (std::size_t n : {127, 128, 129, 888, 1200}) lengths.push_back(n);
    std::uint32_t folded = 0;
    const bool can_fold = crc16_detail::Folded_telegram_crc("", 0, folded);
    if (!can_fold) std::printf("no carry-less multiplication here: the sliced way alone\n");
    for (std::size_t n : lengths) {
        for (std::uint32_t init : {0u, 0xFFFFu, static_cast<std::uint32_t>(rng() & 0xFFFF)}) {
            const std::string_view t = std::string_view(text).substr(rng() % 16, n);
            const std::uint32_t want = SlowCrc(t, 0xA001, init);
            EXPECT_EQ(crc16_detail::Sliced_telegram_crc(t, init), want) << n;
            if (can_fold) {
                ASSERT_TRUE(crc16_detail::Folded_telegram_crc(t, init, folded));
                EXPECT_EQ(folded, want) << n << " from " << init;
                const std::size_t cut = n == 0 ? 0 : rng() % n;
                std::uint32_t first = 0, whole = 0;
                crc16_detail::Folded_telegram_crc(t.substr(0, cut), init, first);
                crc16_detail::Folded_telegram_crc(t.substr(cut), first, whole);
                EXPECT_EQ(whole, want) << n << " cut at " << cut;
            }
        }
    }
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string_view> lines;
};

TEST(SplitTelegramLines, EndsLinesAtCrLfOnly) {
    const SplitCase cases[] = {
        {"empty", "", {}},
        {"final CR LF opens no line", "/a\r\n!1234\r\n", {"/a", "!1234"}},
        {"no final CR LF", "/a\r\n!1234", {"/a", "!1234"}},
        {"blank line kept", "/a\r\n\r\nx\r\n", {"/a", "", "x"}},
        {"two CR LF at the end", "x\r\n\r\n", {"x", ""}},
        {"only CR LF", "\r\n", {""}},
        {"lone LF stays in the line", "a\nb\r\nc\r\n", {"a\nb", "c"}},
        {"lone CR stays in the line", "a\r\r\nc", {"a\r", "c"}},
        {"LF CR is no line end", "a\n\rb", {"a\n\rb"}},
        {"trailing lone CR", "a\r\nb\r", {"a", "b\r"}},
        {"lone CR inside a line", "a\rb\r\nc", {"a\rb", "c"}},
    };
    std::vector<std::string_view> lines = {"stale"};
    for (const auto& c : cases) {
        const bool no_cr = Split_telegram_lines(c.text, lines);
        EXPECT_EQ(lines, c.lines) << c.name;
        // The answer says whether any line holds a CR.
        const bool want = std::none_of(c.lines.begin(), c.lines.end(), [](std::string_view l) {
            return l.find('\r') != std::string_view::npos;
        });
        EXPECT_EQ(no_cr, want) << c.name;
    }
}

// Texts long enough for the block-wise search, with CRs and LFs in every
// arrangement and at block edges, are divided as the portable way divides them.
TEST(SplitTelegramLines, BlockWiseSearchAgreesWithThePortableWay) {
    std::mt19937 rng(1310);
    const char pieces[] = "\r\n\r\nab";
    std::vector<std::string_view> fast, portable;
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        const std::size_t n = 30 + rng() % 100;
        while (text.size() < n) {
            if (rng() % 3 == 0) {
                text += "\r\n";
            } else {
                text.push_back(pieces[rng() % (sizeof pieces - 1)]);
            }
        }
        const bool a = Split_telegram_lines(text, fast);
        const bool b = telegram_lines_detail::Split_telegram_lines_portable(text, portable);
        ASSERT_EQ(fast, portable) << i;
        ASSERT_EQ(a, b) << i;
    }
}

class CrcJudgementTest : public ::testing::Test {
  protected:
    std::string_view Judge(std::string_view text) {
        const bool no_cr = Split_telegram_lines(text, lines_);
        return judgement_.Judge(lines_, record_, no_cr);
    }

    TCrcJudgement judgement_;
    TP1_parsed_data record_;
    std::vector<std::string_view> lines_;
};

TEST_F(CrcJudgementTest, EveryPlainReferenceTelegramIsOk) {
    const char* files[] = {
        "dsmr_parser__fluvius_v171.txt",
        "dsmr_parser__sagemcom_t210_d_r.txt",
        "dsmr_parser__v4_2.txt",
        "dsmr_parser__v5.txt",
        "esphome_dsmr_parser__packet_accumulator_kaifa_lowercase_crc.txt",
    };
    for (const char* file : files) {
        const std::string text = ReadBinary(file);
        ASSERT_GT(text.size(), 10u) << file;
        EXPECT_EQ(Judge(text), "OK") << file;
        EXPECT_EQ(record_.CRC_correct, 1) << file;
        const std::string tail = text.substr(text.size() - 6, 4);
        EXPECT_EQ(record_.CRC_received.str(), tail) << file;
        std::string upper = tail;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(record_.CRC_calculated.str(), upper) << file;
    }
    EXPECT_EQ(judgement_.CRC_error_counter, 0);
}

TEST_F(CrcJudgementTest, LowerCaseDigitsAreOkAndShownInUpperCase) {
    const std::string text =
        ReadBinary("esphome_dsmr_parser__packet_accumulator_kaifa_lowercase_crc.txt");
    EXPECT_EQ(Judge(text), "OK");
    EXPECT_EQ(record_.CRC_received, "1e1D");
    EXPECT_EQ(record_.CRC_calculated, "1E1D");
}

TEST_F(CrcJudgementTest, AChangedCharacterIsNokAndCounted) {
    std::string text = ReadBinary("dsmr_parser__v5.txt");
    const std::size_t p = text.find("1-0:1.8.1(");
    ASSERT_NE(p, std::string::npos);
    text[p + 12] = text[p + 12] == '9' ? '8' : '9';
    EXPECT_EQ(Judge(text), "NOK");
    EXPECT_EQ(record_.CRC_correct, 0);
    EXPECT_EQ(record_.CRC_received, "6EEE");
    EXPECT_NE(record_.CRC_calculated, "6EEE");
    EXPECT_EQ(judgement_.CRC_error_counter, 1);
    EXPECT_EQ(Judge(text), "NOK");
    EXPECT_EQ(judgement_.CRC_error_counter, 2);
    judgement_.Reset_counter();
    EXPECT_EQ(judgement_.CRC_error_counter, 0);
}

TEST_F(CrcJudgementTest, AComputedZeroMatchesReceivedZeros) {
    const std::string covered = "/KFM51LR\r\n!";
    ASSERT_EQ(crc16reverse(covered), 0);
    EXPECT_EQ(Judge(covered + "0000\r\n"), "OK");
    EXPECT_EQ(record_.CRC_calculated, "0000");
    EXPECT_EQ(record_.CRC_correct, 1);
    EXPECT_EQ(Judge(covered + "0001\r\n"), "NOK");
    // Text that is not hexadecimal must not pass for a zero.
    EXPECT_EQ(Judge(covered + "00G0\r\n"), "NOK");
    EXPECT_EQ(Judge(covered + "+000\r\n"), "NOK");
    EXPECT_EQ(Judge(covered + " 000\r\n"), "NOK");
    EXPECT_EQ(judgement_.CRC_error_counter, 4);
}

TEST_F(CrcJudgementTest, DamagedOrMisplacedCrcIsNok) {
    const std::string good = ReadBinary("dsmr_parser__v4_2.txt");
    ASSERT_EQ(good.substr(good.size() - 7), "!6796\r\n");
    const std::string body = good.substr(0, good.size() - 6);  // through the "!"
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"line after the CRC line", good + "extra\r\n"},
        {"line break between ! and digits", body + "\r\n6796\r\n"},
        {"blank after the digits", body + "6796 \r\n"},
        {"three digits", body + "679\r\n"},
        {"no digits", body + "\r\n"},
        {"five digits", body + "67960\r\n"},
        {"sign in the digits", body + "-796\r\n"},
        {"empty text", ""},
        {"short text", "!0\r\n"},
        {"only the digits", "0000\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Judge(c.text), "NOK") << c.name;
        EXPECT_EQ(record_.CRC_correct, 0) << c.name;
    }
    EXPECT_EQ(judgement_.CRC_error_counter, static_cast<std::int32_t>(std::size(cases)));
}

TEST_F(CrcJudgementTest, MissingFinalLineEndStillJudgesTheDigits) {
    // The rebuilt text ends every line with CR LF, also the last one.
    std::string text = ReadBinary("dsmr_parser__v4_2.txt");
    text.resize(text.size() - 2);
    EXPECT_EQ(Judge(text), "OK");
}

TEST_F(CrcJudgementTest, StrayCrAndLfAreLeftOutOfTheCoveredText) {
    const std::string good = ReadBinary("dsmr_parser__v4_2.txt");
    std::string stray = good;
    stray.insert(stray.find("1-3:0.2.8"), "\n");      // a lone LF before a line
    stray.insert(stray.find("0-0:1.0.0") - 2, "\r");  // a CR before a CR LF
    EXPECT_EQ(Judge(stray), "OK");
    EXPECT_EQ(record_.CRC_calculated, "6796");
}

// A telegram copied with LF line ends is known as such, and turning them
// into CR LF gives back the bytes the meter sent, CRC and all.
TEST_F(CrcJudgementTest, LfLineEndsTurnedIntoCrLfGiveTheTelegramBack) {
    const std::string good = ReadBinary("dsmr_parser__v4_2.txt");
    std::string lf;
    for (char c : good)
        if (c != '\r') lf += c;
    std::string turned;
    struct Case {
        const char* name;
        std::string text;
        bool lf_only;
        std::string turned;
    };
    const Case cases[] = {
        {"lf_only", lf, true, good},
        // As a frame reader hands it on: a CR LF of its own after the CRC.
        {"with_the_readers_crlf", lf.substr(0, lf.size() - 1) + "\r\n", true, good},
        {"no_line_end_at_all", lf.substr(0, lf.size() - 1), true, good.substr(0, good.size() - 2)},
        {"crlf_already", good, false, ""},
        {"one_crlf_among_lfs", "/ABC5\r\n\n1-3:0.2.8(50)\n!0000\r\n", false, ""},
        {"no_lf", "/ABC5!0000", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Telegram_lines_end_in_lf(c.text), c.lf_only);
        if (!c.lf_only) continue;
        Telegram_lf_to_crlf(c.text, turned);
        EXPECT_EQ(turned, c.turned);
        EXPECT_EQ(Judge(turned), "OK");
    }
    // As it came, the whole telegram is one line and its CRC cannot match.
    EXPECT_EQ(Judge(lf), "NOK");
}

TEST_F(CrcJudgementTest, ShortTextsNeverReadOutsideTheText) {
    for (const char* text : {"", "!", "\r\n", "\r", "\n", "!ABCD", "ABCD\r\n"}) {
        EXPECT_EQ(Judge(text), "NOK") << '"' << text << '"';
        EXPECT_LE(record_.CRC_received.size(), 4u);
        EXPECT_EQ(record_.CRC_calculated.size(), 4u);
    }
}

// The judgement streams the CRC over all but the last lines; this is the
// text it stands for, rebuilt in full.
struct RebuiltJudgement {
    std::string received;
    std::string calculated;
    bool ok;
};

RebuiltJudgement JudgeByRebuilding(const std::vector<std::string_view>& lines) {
    std::string text;
    for (std::string_view line : lines) {
        for (char c : line) {
            if (c != '\r' && c != '\n') text.push_back(c);
        }
        text += "\r\n";
    }
    if (text.size() < 6) return {"", "0000", false};
    const std::string received = text.substr(text.size() - 6, 4);
    const std::string covered = text.substr(0, text.size() - 6);
    char calculated[16];
    std::snprintf(calculated, sizeof calculated, "%04X", SlowCrc(covered, 0xA001, 0));
    const bool hex = received.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    const bool ok =
        !covered.empty() && hex && std::stoul(received, nullptr, 16) == SlowCrc(covered, 0xA001, 0);
    return {received, calculated, ok};
}

TEST_F(CrcJudgementTest, StreamedJudgementEqualsTheRebuiltText) {
    const std::string good = ReadBinary("dsmr_parser__v4_2.txt");
    const std::string body = good.substr(0, good.rfind('!') + 1);
    std::vector<std::string> texts = {"",
                                      "!",
                                      "!A",
                                      "!AB",
                                      "!ABC",
                                      "!ABCD",
                                      "x\r\n!",
                                      "ab\r\n!1\r\n",
                                      "abc\r\ndef\r\n!1234",
                                      "/X\r\n!\r\n12\r\n34",
                                      "\r\n\r\n\r\n",
                                      "/ABC\r\n1-0:1.8.1(1)\r\n!\n12\r34\r\n",
                                      "/A\rB\nC\r\n!12\r\n",
                                      "\r\r\n\n\n\r\n",
                                      body + "\r\n",
                                      good,
                                      body + good.substr(body.size()),
                                      body + "abcd\r\n",
                                      body + "\n\r" + good.substr(body.size()),
                                      "0123456789ABCDEFGHIJKLMNOPQRSTUV\r\n!0000\r\n"};
    // Lower-case digits of the right CRC, and a last line that is too short.
    char lower[16];
    std::snprintf(lower, sizeof lower, "%04x\r\n", SlowCrc(body, 0xA001, 0));
    texts.push_back(body + lower);
    texts.push_back(body + std::string(lower).substr(0, 2) + "\r\n" + std::string(lower).substr(2));
    texts.push_back(body + std::string(lower).substr(0, 3));
    for (std::size_t n = 1; n <= 5; ++n) texts.push_back(good.substr(0, good.size() - n));
    // Lone LFs without any lone CR: in a line far from the end, right after
    // the "!" and among the received digits.
    std::string inner = good;
    inner.insert(inner.find("1-0:1.8.1") + 4, "\n");
    texts.push_back(inner);
    texts.push_back(body + "\n" + lower);
    texts.push_back(body + std::string(lower).substr(0, 2) + "\n" + std::string(lower).substr(2));

    std::int32_t errors = 0;
    for (const std::string& text : texts) {
        const std::string_view verdict = Judge(text);
        const RebuiltJudgement want = JudgeByRebuilding(lines_);
        EXPECT_EQ(verdict, want.ok ? "OK" : "NOK") << '"' << text << '"';
        EXPECT_EQ(record_.CRC_received, want.received) << '"' << text << '"';
        EXPECT_EQ(record_.CRC_calculated, want.calculated) << '"' << text << '"';
        EXPECT_EQ(record_.CRC_correct, want.ok ? 1 : 0) << '"' << text << '"';
        if (!want.ok) ++errors;

        // Without the word of the division that the lines hold no CR, they
        // are searched for one; the judgement is the same.
        TCrcJudgement unhinted;
        TP1_parsed_data unhinted_record;
        EXPECT_EQ(unhinted.Judge(lines_, unhinted_record), verdict) << '"' << text << '"';
        EXPECT_EQ(unhinted_record.CRC_calculated, want.calculated) << '"' << text << '"';

        // Lines that do not lie one after another in one text are joined
        // differently; the judgement is the same.
        const std::vector<std::string> copies(lines_.begin(), lines_.end());
        const std::vector<std::string_view> apart(copies.begin(), copies.end());
        TCrcJudgement separate;
        TP1_parsed_data record;
        EXPECT_EQ(separate.Judge(apart, record), verdict) << '"' << text << '"';
        EXPECT_EQ(record.CRC_received, want.received) << '"' << text << '"';
        EXPECT_EQ(record.CRC_calculated, want.calculated) << '"' << text << '"';
    }
    EXPECT_EQ(judgement_.CRC_error_counter, errors);
    // The table holds both verdicts, so a judgement stuck on one would show.
    EXPECT_GT(errors, 0);
    EXPECT_LT(errors, static_cast<std::int32_t>(texts.size()));
}

}  // namespace
