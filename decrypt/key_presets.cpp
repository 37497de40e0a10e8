/*
 * Turns the text of the preset key file into the three preset buttons. Each button is either
 * enabled with its two key texts or disabled with a tooltip reason. Key_presets_load checks that
 * the file exists and is small, reads it whole and hands it to Key_presets_parse. That function
 * first collects the _AK and _DK value of each preset and only then judges the values, so a
 * malformed line refuses the whole file before any key is checked.
 */
#include "decrypt/key_presets.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "decrypt/zt_aes_encryption.h"

namespace {

// Far above any sensible preset file; keeps a wrong file from being read whole.
constexpr std::uintmax_t kMaxFileSize = 64 * 1024;

std::string_view Trim(std::string_view s) {
    // Carriage returns are trimmed too, so a file with CR LF line ends reads like one with LF.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Every button gets the same reason, since a broken file gives none of them a trustworthy pair.
T_key_presets All_disabled(const std::string& reason) {
    T_key_presets presets;
    for (auto& button : presets.buttons) {
        button.enabled = false;
        button.reason = reason;
    }
    return presets;
}

std::string File_name() {
    return std::string(KEY_PRESETS_FILE_NAME);
}

// An empty optional means the line never appeared. An empty value still counts as given and is
// refused later as an invalid key.
struct TPair_values {
    std::optional<std::string> ak;
    std::optional<std::string> dk;
};

}  // namespace

T_key_presets Key_presets_parse(std::string_view text) {
    std::array<TPair_values, KEY_PRESET_BUTTONS.size()> values;
    std::size_t line_number = 0;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        const std::string_view raw = text.substr(0, eol);
        // The last line needs no line end, and a final '\n' ends the loop without an extra empty
        // line.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // Blank and comment lines are counted too, so a reason gives the line number an editor
        // shows.
        ++line_number;

        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // Reasons name the line, never its content: it may hold a key.
        const std::string where = File_name() + " line " + std::to_string(line_number);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return All_disabled(where + " is not a name=value line");
        const std::string_view name = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));

        std::optional<std::string>* slot = nullptr;
        for (const auto& info : KEY_PRESET_BUTTONS) {
            // The name must be a known prefix plus exactly three characters. For example,
            // Sagemcom_AK has 8 + 3. Matching is case-sensitive.
            if (name.size() != info.name.size() + 3 || !name.starts_with(info.name)) continue;
            const std::string_view suffix = name.substr(info.name.size());
            if (suffix == "_AK") slot = &values[info.preset].ak;
            if (suffix == "_DK") slot = &values[info.preset].dk;
        }
        if (slot == nullptr) return All_disabled(where + " has an unknown name");
        // A repeated name is refused rather than letting the later line win.
        if (slot->has_value()) return All_disabled(where + " repeats " + std::string(name));
        *slot = std::string(value);
    }

    T_key_presets presets;
    for (const auto& info : KEY_PRESET_BUTTONS) {
        T_key_preset_button& button = presets.buttons[info.preset];
        const TPair_values& pair = values[info.preset];
        const std::string prefix(info.name);
        for (auto [value, key_name] :
             {std::pair{&pair.ak, prefix + "_AK"}, std::pair{&pair.dk, prefix + "_DK"}}) {
            // The AK is judged before the DK, and only the first problem becomes the reason.
            if (!button.reason.empty()) break;
            if (!value->has_value()) {
                button.reason = File_name() + " has no " + key_name;
            } else if (!Key_text_valid(**value)) {
                button.reason = key_name + " in " + File_name() +
                                " is not a key of 32 hexadecimal digits (0-9, A-F)";
            }
        }
        button.enabled = button.reason.empty();
        if (button.enabled) {
            // Both values are present here, since a missing one would have set a reason.
            button.ak_text = *pair.ak;
            button.dk_text = *pair.dk;
        }
    }
    return presets;
}

T_key_presets Key_presets_load(const std::filesystem::path& file) {
    std::error_code ec;
    // An error while asking for the file's type is also reported as not found.
    if (!std::filesystem::is_regular_file(file, ec))
        return All_disabled(File_name() + " not found");
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return All_disabled(File_name() + " could not be read");
    if (size > kMaxFileSize) return All_disabled(File_name() + " is too large");

    std::ifstream in(file, std::ios::binary);
    if (!in) return All_disabled(File_name() + " could not be read");
    // The file is read whole; the size limit above bounds how much this can be.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Key_presets_parse(text);
}
