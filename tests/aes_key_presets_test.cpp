// The preset key pairs: the shipped data file, a missing file and broken files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decrypt/key_presets.h"
#include "decrypt/zt_aes_encryption.h"
#include "protocol/protocol_catalogue.h"

namespace {

const std::string kGoodText =
    "# presets\r\n"
    "LUXmetering_AK=5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F9\r\n"
    "LUXmetering_DK=5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F9\r\n"
    "\r\n"
    "; Sagemcom\r\n"
    " Sagemcom_AK = 7B19E2D4C6A8F03152E9B7D1C4A6F820\r\n"
    "Sagemcom_DK=3D8E61B0A5C9274F1E6B8D03C7A952E4\r\n"
    "Norvex_AK=9C2F71E8D4B06A35C1F97E2D48B06A53\r\n"
    "Norvex_DK=E17A4C92B5D8036F4A1E9C72D5B8306F";

TEST(AesKeyPresets, ShippedFileEnablesEveryButtonWithItsPair) {
    // The file shipped in the source tree under resources must give every button the same pair
    // that parsing kGoodText gives.
    const T_key_presets presets =
        Key_presets_load(std::filesystem::path(TELVANE_SOURCE_DIR) / "resources" /
                         std::string(KEY_PRESETS_FILE_NAME));
    const T_key_presets expected = Key_presets_parse(kGoodText);
    for (const auto& info : KEY_PRESET_BUTTONS) {
        SCOPED_TRACE(info.caption);
        const T_key_preset_button& button = presets[info.preset];
        EXPECT_TRUE(button.enabled) << button.reason;
        EXPECT_EQ(button.reason, "");
        EXPECT_EQ(button.ak_text, expected[info.preset].ak_text);
        EXPECT_EQ(button.dk_text, expected[info.preset].dk_text);
        EXPECT_TRUE(Key_text_valid(button.ak_text));
        EXPECT_TRUE(Key_text_valid(button.dk_text));
    }
    EXPECT_EQ(presets[kpSAGEMCOM].ak_text, "7B19E2D4C6A8F03152E9B7D1C4A6F820");
    EXPECT_EQ(presets[kpNORVEX].dk_text, "E17A4C92B5D8036F4A1E9C72D5B8306F");
    // The Luxmetering pair carries the protocol's fixed authentication key.
    EXPECT_EQ(presets[kpLUXMETERING].ak_text, kLuxmetering_fixed_AK);
}

TEST(AesKeyPresets, MissingFileDisablesEveryButtonSayingWhy) {
    const auto dir = std::filesystem::path(testing::TempDir());
    // Both a path that does not exist and a path naming a directory must be reported as not found.
    for (const auto& path : {dir / "no_such_key_presets.ini", dir}) {
        const T_key_presets presets = Key_presets_load(path);
        for (const auto& button : presets.buttons) {
            EXPECT_FALSE(button.enabled);
            EXPECT_EQ(button.reason, "key_presets.ini not found");
            EXPECT_EQ(button.ak_text, "");
        }
    }
}

// reasons is indexed by the preset value, the same index the buttons use.
struct TBrokenCase {
    std::string name;
    std::string text;
    // Expected reason per button; empty means the button stays enabled.
    std::array<std::string, 3> reasons;
};

TEST(AesKeyPresets, BrokenFileDisablesButtonsWithoutShowingKeys) {
    const std::string all_lines = kGoodText + "\n";
    // Replaces only the first occurrence of from. Each case names text that occurs in kGoodText.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string t = all_lines;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // An error in the file as a whole, such as a bad line, an unknown name or a repeated name,
    // disables all three buttons. An error in one pair disables only its own button.
    const TBrokenCase cases[] = {
        {"empty_file",
         "",
         {"key_presets.ini has no LUXmetering_AK", "key_presets.ini has no Sagemcom_AK",
          "key_presets.ini has no Norvex_AK"}},
        {"line_without_equals",
         replace("Norvex_AK=", "Norvex_AK "),
         {"key_presets.ini line 8 is not a name=value line",
          "key_presets.ini line 8 is not a name=value line",
          "key_presets.ini line 8 is not a name=value line"}},
        {"unknown_name",
         all_lines + "Other_AK=9C2F71E8D4B06A35C1F97E2D48B06A53\n",
         {"key_presets.ini line 10 has an unknown name",
          "key_presets.ini line 10 has an unknown name",
          "key_presets.ini line 10 has an unknown name"}},
        {"repeated_name",
         all_lines + "Sagemcom_DK=3D8E61B0A5C9274F1E6B8D03C7A952E4\n",
         {"key_presets.ini line 10 repeats Sagemcom_DK",
          "key_presets.ini line 10 repeats Sagemcom_DK",
          "key_presets.ini line 10 repeats Sagemcom_DK"}},
        {"one_pair_lower_case",
         replace("3D8E61B0A5C9274F1E6B8D03C7A952E4", "3d7f6e8797b60b6f29422f6803e73e24"),
         {"", "Sagemcom_DK in key_presets.ini is not a key of 32 hexadecimal digits (0-9, A-F)",
          ""}},
        {"one_key_missing",
         replace("Norvex_DK=E17A4C92B5D8036F4A1E9C72D5B8306F", ""),
         {"", "", "key_presets.ini has no Norvex_DK"}},
        {"one_key_all_zero",
         replace("LUXmetering_AK=5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F9",
                 "LUXmetering_AK=" + std::string(32, '0')),
         {"LUXmetering_AK in key_presets.ini is not a key of 32 hexadecimal digits (0-9, A-F)", "",
          ""}},
    };
    const std::string dir = testing::TempDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir + "/aes_key_presets_" + c.name + ".ini";
        // Written in binary mode, so the CR LF and LF endings reach the file exactly as given.
        std::ofstream(path, std::ios::binary) << c.text;
        const T_key_presets presets = Key_presets_load(path);
        for (const auto& info : KEY_PRESET_BUTTONS) {
            const T_key_preset_button& button = presets[info.preset];
            EXPECT_EQ(button.reason, c.reasons[info.preset]) << info.caption;
            EXPECT_EQ(button.enabled, c.reasons[info.preset].empty()) << info.caption;
            // A disabled button carries neither key text.
            if (!button.enabled) {
                EXPECT_EQ(button.ak_text, "");
                EXPECT_EQ(button.dk_text, "");
            }
            // No reason may quote key digits. The Sagemcom DK's leading digits are looked for in
            // both cases, because one case lowers that key's case.
            EXPECT_EQ(button.reason.find("3D8E"), std::string::npos);
            EXPECT_EQ(button.reason.find("3d8e"), std::string::npos);
        }
        std::filesystem::remove(path);
    }
}

}  // namespace
