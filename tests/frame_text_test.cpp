// Encrypted frames as text: hexadecimal text read into bytes with the place
// of every mistake, bytes shown as lines, titles, and the header of bytes
// that hold no complete frame.
#include "decrypt/frame_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct THexCase {
    const char* name;
    std::string text;
    Bytes bytes;        // when read
    std::string error;  // otherwise
    std::size_t line = 0, column = 0;
};

class HexText : public testing::TestWithParam<THexCase> {};

TEST_P(HexText, ReadsBytesOrSaysWhereItFails) {
    const THexCase& c = GetParam();
    const THexBytes r = Hex_text_to_bytes(c.text);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.column, c.column);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexText,
    testing::Values(
        THexCase{"pairs_any_case", "DB08ab0F", {0xDB, 0x08, 0xAB, 0x0F}, ""},
        // Blanks, tabs and line ends of every kind, also inside a pair.
        THexCase{"separators", " DB 0\n8\r\n\tAB\r0f \n", {0xDB, 0x08, 0xAB, 0x0F}, ""},
        THexCase{"not_a_digit",
                 "DB 08\nAB 0x 12",
                 {},
                 "Not a hexadecimal digit at line 2, column 5: 'x'",
                 2,
                 5},
        // CR LF counts as one line end; a lone CR ends a line too.
        THexCase{"crlf_lines",
                 "DB\r\n08\r\n\r\n  g",
                 {},
                 "Not a hexadecimal digit at line 4, column 3: 'g'",
                 4,
                 3},
        THexCase{
            "lone_cr", "DB\r08 :", {}, "Not a hexadecimal digit at line 2, column 4: ':'", 2, 4},
        // Columns count characters, not bytes: "é" takes two bytes in UTF-8.
        THexCase{"utf8_before",
                 "\xC3\xA9",
                 {},
                 "Not a hexadecimal digit at line 1, column 1: '\xC3\xA9'",
                 1,
                 1},
        THexCase{"utf8_column",
                 "DB\xE2\x80\xA6"
                 "08",
                 {},
                 "Not a hexadecimal digit at line 1, column 3: '\xE2\x80\xA6'",
                 1,
                 3},
        THexCase{"control",
                 "DB\x01",
                 {},
                 "Not a hexadecimal digit at line 1, column 3: the control character 0x01",
                 1,
                 3},
        THexCase{"broken_utf8",
                 "DB\xFF",
                 {},
                 "Not a hexadecimal digit at line 1, column 3: the byte 0xFF",
                 1,
                 3},
        THexCase{"odd", "DB 08 A", {}, "Odd number of hexadecimal digits (5)"},
        THexCase{"empty", "", {}, "No hexadecimal digits"},
        THexCase{"blanks_only", " \n\t ", {}, "No hexadecimal digits"}),
    [](const testing::TestParamInfo<THexCase>& info) { return std::string(info.param.name); });

TEST(HexLines, ReadBackAsTheSameBytes) {
    Bytes bytes;
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37));
    const std::string text = Bytes_to_hex_lines(bytes);
    EXPECT_EQ(text.substr(0, 48), "00 25 4A 6F 94 B9 DE 03 28 4D 72 97 BC E1 06 2B\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(Hex_text_to_bytes(text).bytes, bytes);
    EXPECT_EQ(Bytes_to_hex_lines({}), "");
}

TEST(TypedText, OnlyPrintableTextWithSomethingInIt) {
    const auto typed = [](const std::string& s) {
        return Looks_like_typed_text(
            std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    EXPECT_TRUE(typed("DB 08\r\n53 41\n"));
    EXPECT_TRUE(typed("not hex at all"));  // text, whose mistakes are then named
    EXPECT_FALSE(typed("\xDB\x08SAGM"));
    EXPECT_FALSE(typed(std::string("DB\0", 3)));
    EXPECT_FALSE(typed(" \r\n"));
}

TEST(SystemTitle, QuotedOnlyWhenPrintable) {
    const std::array<std::uint8_t, TITLE_LENGTH> sagm = {'S', 'A', 'G', 'M', '0', '0', '0', '1'};
    EXPECT_EQ(System_title_text(sagm), "5341474D30303031 (\"SAGM0001\")");
    const std::array<std::uint8_t, TITLE_LENGTH> binary = {0, 0x1B, 'A', 'B', 0xFF, 1, 2, 3};
    EXPECT_EQ(System_title_text(binary), "001B4142FF010203");
}

Bytes Header(std::uint16_t length, std::uint8_t security = BYTE_30H) {
    Bytes b{START_BYTE,
            TITLE_LENGTH,
            'S',
            'A',
            'G',
            'M',
            '0',
            '0',
            '0',
            '1',
            UNKNOWN_BYTE,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            security,
            0x00,
            0x00,
            0x01,
            0x02};
    return b;
}

TEST(FrameHeader, FindsTheStartAndNamesAWrongFixedByte) {
    Bytes noise = {0x11, START_BYTE, 0x22};
    Bytes bytes = noise;
    const Bytes good = Header(100);
    bytes.insert(bytes.end(), good.begin(), good.end());
    TFrameHeaderCheck c = Check_frame_header(bytes);
    EXPECT_EQ(c.start, 3u);  // the DB 08 pair, not the lone DB before it
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(Frame_counter_of(std::span(bytes).subspan(3)), 0x0102u);

    EXPECT_EQ(Check_frame_header(Bytes{0x01, 0x02}).start, std::string::npos);
    c = Check_frame_header(noise);
    EXPECT_EQ(c.start, 1u);
    EXPECT_EQ(c.problem, "byte 2 of the frame is 22 where the title length 08 belongs");

    Bytes wrong = Header(100);
    wrong[UNKNOWN_POS] = 0x83;
    EXPECT_EQ(Check_frame_header(wrong).problem,
              "byte 11 of the frame is 83 where the fixed byte 82 belongs");
    EXPECT_EQ(Check_frame_header(Header(100, 0x31)).problem,
              "byte 14 of the frame is 31 where the security byte 30 belongs");
    // A length out of range is the diagnostics' to name.
    EXPECT_EQ(Check_frame_header(Header(5000, 0x31)).problem, "");
    // A header that stops early has nothing wrong in what is there.
    EXPECT_EQ(Check_frame_header(Bytes{START_BYTE, TITLE_LENGTH, 'S'}).problem, "");
}

}  // namespace
