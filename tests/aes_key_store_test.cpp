// The key store: key text conversions and the "Check Keys" outcome shown on the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decrypt/zt_aes_encryption.h"
#include "protocol/protocol_catalogue.h"

namespace {

const std::string kKeyA = "000102030405060708090A0B0C0D0E0F";
const std::string kKeyB = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

// count is the size of the destination area. bytes is what that area must hold after the
// conversion.
struct TConvertCase {
    std::string name;
    std::string text;
    std::size_t count;
    bool ok;
    std::vector<std::uint8_t> bytes;  // destination afterwards
};

TEST(AesKeyStore, ConvertsOnlyUpperCaseHexOfTheExactLength) {
    const TConvertCase cases[] = {
        {"valid", kKeyA, 16, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"all_zero", std::string(32, '0'), 16, false, std::vector<std::uint8_t>(16, 0)},
        {"one_short", kKeyA.substr(1), 16, false, std::vector<std::uint8_t>(16, 0)},
        {"one_long", kKeyA + "0", 16, false, std::vector<std::uint8_t>(16, 0)},
        {"upper_pair", "0A", 1, true, {0x0A}},
        {"lower_pair", "0a", 1, false, {0}},
        {"bad_pair_keeps_earlier", "7F01G1AA", 4, false, {0x7F, 0x01, 0, 0}},
        {"blank_is_no_digit", "7F 1", 2, false, {0x7F, 0}},
        // Only the first 16 bytes count for "not all zero".
        {"zero_head_of_long_area", std::string(32, '0') + "FF", 17, false,
         [] {
             std::vector<std::uint8_t> v(17, 0);
             v[16] = 0xFF;
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination starts filled with 0x55. The expectations then show that the conversion
        // zeroes the whole area and writes pairs only up to the first bad one; for example,
        // "7F01G1AA" leaves 7F 01 00 00.
        std::vector<std::uint8_t> destination(c.count, 0x55);
        EXPECT_EQ(Convert_HEX_to_Byte_area(c.text, destination), c.ok);
        EXPECT_EQ(destination, c.bytes);
        // Key_text_valid holds only for texts that convert fully into exactly 16 bytes.
        EXPECT_EQ(Key_text_valid(c.text), c.ok && c.count == 16);
    }
}

TEST(AesKeyStore, StoresKeysAndWritesThemBackAsUpperCaseHex) {
    ZT_AES_Encryption store;
    ASSERT_TRUE(store.Store_GAK_key(kKeyA));
    ASSERT_TRUE(store.Store_GUEK_key(kKeyB));
    EXPECT_EQ(store.GAK_to_string(), kKeyA);
    EXPECT_EQ(store.GUEK_to_string(), kKeyB);
    EXPECT_EQ(store.GAK()[15], 0x0F);
    EXPECT_EQ(store.GUEK()[0], 0xF0);
}

TEST(AesKeyStore, RejectedTextLeavesNoPartlyConvertedKey) {
    ZT_AES_Encryption store;
    ASSERT_TRUE(store.Store_GAK_key(kKeyA));

    // Wrong length: the key is not touched.
    EXPECT_FALSE(store.Store_GAK_key(kKeyB.substr(2)));
    EXPECT_EQ(store.GAK_to_string(), kKeyA);

    // Right length, bad digit late in the text: no half key stays behind.
    EXPECT_FALSE(store.Store_GAK_key(kKeyB.substr(0, 30) + "0g"));
    // A bad digit late in the text leaves the key as 32 zero digits, not as the pairs converted
    // before the bad digit.
    EXPECT_EQ(store.GAK_to_string(), std::string(32, '0'));
}

struct TReadCase {
    std::string name;
    std::string text;
    std::string key;     // accepted: the normal form
    std::string reason;  // refused: the reason
};

// The keys a user writes: upper or lower case, in groups; everything else is
// refused with a reason that names no digit of the text.
TEST(AesKeyStore, ReadsKeysWrittenLooselyAndSaysWhyOthersAreRefused) {
    // Character positions count from 1 and include blanks. In "f0e1 d2c3 g4a5", the digits and
    // spaces take positions 1 to 10, so g is character 11. A tab is named by position only,
    // without being quoted.
    const TReadCase cases[] = {
        {"upper", kKeyB, kKeyB, ""},
        {"lower", "f0e1d2c3b4a5968778695a4b3c2d1e0f", kKeyB, ""},
        {"groups_of_four_with_spaces", "f0e1 d2c3 b4a5 9687 7869 5A4B 3C2D 1E0F", kKeyB, ""},
        {"colons", "F0:E1:D2:C3:B4:A5:96:87:78:69:5a:4b:3c:2d:1e:0f", kKeyB, ""},
        {"dashes_and_blanks_around", " \tF0E1D2C3-B4A59687-78695A4B-3C2D1E0F  ", kKeyB, ""},
        {"mixed_separators", "F0E1:D2C3 B4A5-9687  78695A4B3C2D1E0F", kKeyB, ""},
        {"empty", "", "", "no key entered"},
        {"only_blanks", "   ", "", "no key entered"},
        {"letter_g", "f0e1 d2c3 g4a5 9687 7869 5A4B 3C2D 1E0F", "",
         "character 11 (\"g\") is not a hexadecimal digit (0-9, A-F)"},
        {"dot_between_groups", "F0E1D2C3.B4A5968778695A4B3C2D1E0F", "",
         "character 9 (\".\") is not a hexadecimal digit (0-9, A-F)"},
        {"tab_inside", "F0E1D2C3\tB4A5968778695A4B3C2D1E0F", "",
         "character 9 is not a hexadecimal digit (0-9, A-F)"},
        {"leading_colon", ":" + kKeyB, "",
         "character 1 (\":\") stands before the first digit or after the last; spaces, colons "
         "and dashes may only separate digits"},
        {"trailing_dash", kKeyB + "-", "",
         "character 33 (\"-\") stands before the first digit or after the last; spaces, colons "
         "and dashes may only separate digits"},
        {"31_digits", "F0E1 D2C3 B4A5 9687 7869 5A4B 3C2D 1E0", "",
         "31 hexadecimal digits; a key has 32"},
        {"33_digits", kKeyB + "1", "", "33 hexadecimal digits; a key has 32"},
        {"one_digit", "7", "", "1 hexadecimal digit; a key has 32"},
        {"all_zero_in_groups", "0000 0000 0000 0000 0000 0000 0000 0000", "",
         "all 32 digits are 0; such a key is not accepted"},
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TKey_text_reading r = Read_key_text(c.text);
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.reason, c.reason);
        // accepted() agrees with a non-empty normal form, so a refusal never also carries a key.
        EXPECT_EQ(r.accepted(), !c.key.empty());
        // The reason never quotes a digit of the text.
        EXPECT_EQ(r.reason.find("f0e1"), std::string::npos);
    }
}

struct TCheckCase {
    std::string name;
    std::string ak;
    std::string dk;
    bool ak_ok;
    bool dk_ok;
    // Needed only when the accepted normal form differs from the entered text, for example lower
    // case or grouped digits.
    std::string ak_shown = {};  // an accepted text as the edit shows it; empty: as entered
    std::string dk_shown = {};
};

class AesKeyCheck : public testing::TestWithParam<TCheckCase> {};

TEST_P(AesKeyCheck, ColoursEachEditAndBothIndicators) {
    const auto& c = GetParam();
    ZT_AES_Encryption store;
    const TKey_check_result r = store.On_Check_Keys(c.ak, c.dk);
    // The expected text is the normal form where one is given, and otherwise the text as entered.
    const std::string ak = c.ak_shown.empty() ? c.ak : c.ak_shown;
    const std::string dk = c.dk_shown.empty() ? c.dk : c.dk_shown;

    EXPECT_EQ(r.ak_accepted, c.ak_ok);
    EXPECT_EQ(r.dk_accepted, c.dk_ok);
    EXPECT_EQ(r.view.ak_text_colour, c.ak_ok ? ktGREEN : ktRED);
    EXPECT_EQ(r.view.dk_text_colour, c.dk_ok ? ktGREEN : ktRED);
    EXPECT_EQ(r.view.ak_reason.empty(), c.ak_ok);
    EXPECT_EQ(r.view.dk_reason.empty(), c.dk_ok);
    // Both indicators go green only when both keys are accepted. A single refusal turns both red,
    // while each edit keeps its own colour.
    const T_key_indicator lamp = c.ak_ok && c.dk_ok ? kiGREEN : kiRED;
    EXPECT_EQ(r.view.ak_indicator, lamp);
    EXPECT_EQ(r.view.ek_indicator, lamp);
    EXPECT_EQ(r.view.ak_text, ak);  // an accepted text in its normal form
    EXPECT_EQ(r.view.dk_text, dk);
    EXPECT_EQ(r.User_defined_AK, c.ak_ok ? std::optional(ak) : std::nullopt);
    EXPECT_EQ(r.User_defined_DK, c.dk_ok ? std::optional(dk) : std::nullopt);
    // A refused key leaves the store's key as 32 zero digits, not as the text's convertible part.
    EXPECT_EQ(store.GAK_to_string(), c.ak_ok ? ak : std::string(32, '0'));
    EXPECT_EQ(store.GUEK_to_string(), c.dk_ok ? dk : std::string(32, '0'));
    // Reading starts only with both keys as they were accepted.
    EXPECT_EQ(store.Check_Keys(), c.ak_ok && c.dk_ok);
}

// The partly valid texts would pass a key check that validated the hexadecimal
// form of their converted bytes rather than the text entered.
INSTANTIATE_TEST_SUITE_P(
    Keys, AesKeyCheck,
    testing::Values(TCheckCase{"both_valid", kKeyA, kKeyB, true, true},
                    TCheckCase{"ak_empty", "", kKeyB, false, true},
                    TCheckCase{"dk_lower_case", kKeyA, "f0e1d2c3b4a5968778695a4b3c2d1e0f", true,
                               true, "", kKeyB},
                    TCheckCase{"ak_in_groups", "00010203 04050607 08090a0b 0c0d0e0f", kKeyB, true,
                               true, kKeyA, ""},
                    TCheckCase{"ak_all_zero", std::string(32, '0'), kKeyB, false, true},
                    TCheckCase{"dk_33_digits", kKeyA, kKeyB + "1", true, false},
                    TCheckCase{"ak_partly_valid", "7F" + std::string(30, 'x'), kKeyB, false, true},
                    TCheckCase{"dk_bad_last_pair", kKeyA, kKeyB.substr(0, 30) + "-1", true, false},
                    TCheckCase{"both_invalid", "12", "G" + kKeyB.substr(1), false, false}),
    [](const auto& info) { return info.param.name; });

TEST(AesKeyStore, CheckKeysFailsBeforeAnyKeyWasChecked) {
    ZT_AES_Encryption store;
    // Storing an AK directly does not enable reading. Only a successful On_Check_Keys lets
    // Check_Keys pass.
    ASSERT_TRUE(store.Store_GAK_key(kLuxmetering_fixed_AK));  // as the protocol choice does
    EXPECT_FALSE(store.Check_Keys());
}

TEST(AesKeyStore, EditingOneKeyResetsOnlyItsOwnIndicator) {
    ZT_AES_Encryption store;
    store.On_Check_Keys(kKeyA, kKeyB);

    // Removing one digit from the DK text resets only the DK edit to black and its indicator to
    // white. The AK side keeps its green from the last check.
    TKey_page_view v = store.On_DK_edit_change(kKeyB.substr(1));
    EXPECT_EQ(v.ek_indicator, kiWHITE);
    EXPECT_EQ(v.dk_text_colour, ktBLACK);
    EXPECT_EQ(v.ak_indicator, kiGREEN);
    EXPECT_EQ(v.ak_text_colour, ktGREEN);

    v = store.On_AK_edit_change(kKeyA.substr(1));
    EXPECT_EQ(v.ak_indicator, kiWHITE);
    EXPECT_EQ(v.ak_text_colour, ktBLACK);
    // The keys themselves change only at the next check.
    EXPECT_EQ(store.GAK_to_string(), kKeyA);
    EXPECT_EQ(store.GUEK_to_string(), kKeyB);

    // A refusal's reason goes with the text it was given for.
    EXPECT_EQ(store.On_Check_Keys("bad", kKeyB).view.ak_reason,
              "3 hexadecimal digits; a key has 32");
    // Editing the text drops the earlier reason, because that reason belonged to the old text.
    EXPECT_EQ(store.On_AK_edit_change("ba").ak_reason, "");
}

TEST(AesKeyStore, PresetFollowedByCheckTurnsEverythingGreen) {
    ZT_AES_Encryption store;
    store.On_Check_Keys("bad", "bad");
    // A preset only fills both edits and resets the indicators to white. The stored keys stay as
    // the last check left them, which here is all zero after the "bad" texts.
    const TKey_page_view& v = store.On_preset_keys(kKeyB, kKeyA);
    EXPECT_EQ(v.ak_text, kKeyB);
    EXPECT_EQ(v.dk_text, kKeyA);
    EXPECT_EQ(v.ak_indicator, kiWHITE);
    EXPECT_EQ(v.ek_indicator, kiWHITE);
    EXPECT_EQ(store.GAK_to_string(), std::string(32, '0'));

    const TKey_check_result r = store.On_Check_Keys(v.ak_text, v.dk_text);
    EXPECT_EQ(r.view.ak_text_colour, ktGREEN);
    EXPECT_EQ(r.view.dk_text_colour, ktGREEN);
    EXPECT_EQ(r.view.ak_indicator, kiGREEN);
    EXPECT_EQ(r.view.ek_indicator, kiGREEN);
    // The page colours map to fixed RGB values: light green for an indicator and dark green for
    // accepted text.
    EXPECT_EQ(Key_indicator_RGB(r.view.ak_indicator), (TRGB_colour{125, 255, 125}));
    EXPECT_EQ(Key_text_RGB(r.view.ak_text_colour), (TRGB_colour{0, 128, 0}));
    EXPECT_TRUE(store.Check_Keys());
}

}  // namespace
