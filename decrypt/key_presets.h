// Preset key pairs of the "Decryption" page, read from the data file shipped
// with the program so that no key pair is built into it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::string_view KEY_PRESETS_FILE_NAME = "key_presets.ini";

enum T_key_preset : std::uint8_t { kpLUXMETERING, kpSAGEMCOM, kpNORVEX };

struct T_key_preset_button_info {
    T_key_preset preset;
    std::string_view button;   // window element
    std::string_view caption;  // button caption
    std::string_view name;     // prefix of its "_AK" and "_DK" lines
};

inline constexpr std::array<T_key_preset_button_info, 3> KEY_PRESET_BUTTONS{{
    {kpLUXMETERING, "Button13", "LUXmetering    keys", "LUXmetering"},
    {kpSAGEMCOM, "Button3", "Sagemcom    keys", "Sagemcom"},
    {kpNORVEX, "Button2", "Norvex    keys", "Norvex"},
}};

constexpr bool Key_preset_buttons_in_order() {
    for (std::size_t i = 0; i < KEY_PRESET_BUTTONS.size(); ++i)
        if (KEY_PRESET_BUTTONS[i].preset != i) return false;
    return true;
}
static_assert(Key_preset_buttons_in_order(), "the button table is indexed by its preset");

// One preset button: its key texts, or disabled with the tooltip saying why.
struct T_key_preset_button {
    bool enabled = false;
    std::string reason;  // tooltip of a disabled button; names no key
    std::string ak_text;
    std::string dk_text;
};

struct T_key_presets {
    std::array<T_key_preset_button, KEY_PRESET_BUTTONS.size()> buttons;
    const T_key_preset_button& operator[](T_key_preset p) const { return buttons[p]; }
};

// Reads name=value lines ("#" or ";" starts a comment). A line that is not of
// that form, an unknown or repeated name disables every button; a pair with a
// missing or invalid key disables its own button.
T_key_presets Key_presets_parse(std::string_view text);
// A file that cannot be read disables every button.
T_key_presets Key_presets_load(const std::filesystem::path& file);
