// Key store and decryption: the two AES-128 keys of the encrypted meters, the
// checks of the user's key texts and the decryption of one found frame through
// the KRYPTA library.
//
// The keys are secrets. Nothing here logs them or writes them anywhere; the
// window keeps the accepted texts in the protected secret storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decrypt/zt_lux_parser.h"

using T_AES_Key_16 = std::array<std::uint8_t, 16>;

// The most characters a decrypted telegram text can have.
inline constexpr std::size_t AES_buffer_size = 4095;
inline constexpr std::size_t ENCRYPTION_BUFFER_SIZE = 4096;
inline constexpr std::size_t AES_KEY_HEX_LENGTH = 32;

// Sets the destination bytes to 0, then converts the text pair by pair (upper-case
// hexadecimal only). Fails unless the text has exactly two characters per byte,
// at the first invalid pair (the bytes before it stay), and when the first 16
// bytes are all 0.
bool Convert_HEX_to_Byte_area(std::string_view text, std::span<std::uint8_t> destination);
void clean_byte_area(std::span<std::uint8_t> destination);
// True when the text is a usable key: 32 upper-case hexadecimal digits, not all zero.
bool Key_text_valid(std::string_view text);

// A key as a user writes it: 32 hexadecimal digits in upper or lower case,
// perhaps in groups ("0011 2233 ...", "00:11:22:...", "0011-2233-..."):
// spaces, colons and dashes between digits are ignored, and so are blanks
// (spaces, tabs) before the first digit and after the last.
struct TKey_text_reading {
    std::string key;     // the 32 digits in upper case; empty when refused
    std::string reason;  // why the text is refused, naming no digit of it
    bool accepted() const { return !key.empty(); }
};
TKey_text_reading Read_key_text(std::string_view text);

// Plain colour values for the window to show.
struct TRGB_colour {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const TRGB_colour&, const TRGB_colour&) = default;
};

enum T_key_text_colour : std::uint8_t { ktBLACK, ktGREEN, ktRED };
enum T_key_indicator : std::uint8_t { kiWHITE, kiGREEN, kiRED };

struct T_key_text_colour_entry {
    T_key_text_colour state;
    TRGB_colour colour;
};
inline constexpr std::array<T_key_text_colour_entry, 3> KEY_TEXT_COLOURS{{
    {ktBLACK, {0, 0, 0}},
    {ktGREEN, {0, 128, 0}},
    {ktRED, {255, 0, 0}},
}};

struct T_key_indicator_entry {
    T_key_indicator state;
    TRGB_colour colour;
};
inline constexpr std::array<T_key_indicator_entry, 3> KEY_INDICATOR_COLOURS{{
    {kiWHITE, {255, 255, 255}},
    {kiGREEN, {125, 255, 125}},
    {kiRED, {251, 181, 170}},
}};
// Colour of the "AK" and "EK" letters on the indicators.
inline constexpr TRGB_colour KEY_INDICATOR_TEXT_COLOUR{0x8C, 0x8C, 0x8C};

constexpr bool Key_colour_tables_in_order() {
    for (std::size_t i = 0; i < KEY_TEXT_COLOURS.size(); ++i)
        if (KEY_TEXT_COLOURS[i].state != i) return false;
    for (std::size_t i = 0; i < KEY_INDICATOR_COLOURS.size(); ++i)
        if (KEY_INDICATOR_COLOURS[i].state != i) return false;
    return true;
}
static_assert(Key_colour_tables_in_order(), "colour tables are indexed by their state");

constexpr TRGB_colour Key_text_RGB(T_key_text_colour c) {
    return KEY_TEXT_COLOURS[c].colour;
}
constexpr TRGB_colour Key_indicator_RGB(T_key_indicator i) {
    return KEY_INDICATOR_COLOURS[i].colour;
}

// What the "Decryption" page and the key indicators show.
struct TKey_page_view {
    std::string ak_text;  // le_GAK2
    std::string dk_text;  // le_GUEK2
    T_key_text_colour ak_text_colour = ktBLACK;
    T_key_text_colour dk_text_colour = ktBLACK;
    T_key_indicator ak_indicator = kiWHITE;  // aShape2 "AK"
    T_key_indicator ek_indicator = kiWHITE;  // aShape3 "EK"
    // Why the last check refused a text; empty after an accepted one and
    // after the edit changed.
    std::string ak_reason;
    std::string dk_reason;
};

// Outcome of the "Check Keys" button.
struct TKey_check_result {
    TKey_page_view view;
    bool ak_accepted = false;
    bool dk_accepted = false;
    // Set only for an accepted key: the text for the system record's
    // User_defined_AK / User_defined_DK (kept in the secret storage).
    std::optional<std::string> User_defined_AK;
    std::optional<std::string> User_defined_DK;
};

class ZT_AES_Encryption {
  public:
    using TFrameBuffer = std::array<std::uint8_t, ENCRYPTION_BUFFER_SIZE>;

    ZT_AES_Encryption() = default;
    ZT_AES_Encryption(const ZT_AES_Encryption&) = default;
    ZT_AES_Encryption& operator=(const ZT_AES_Encryption&) = default;
    // The library keeps the last key it decrypted with, expanded: it is wiped
    // when the store's key changes and when the store goes.
    ~ZT_AES_Encryption();

    // Fail without touching the key when the text does not have 32
    // characters. A rejected text of 32 characters leaves the key all zero, so
    // no partly converted key stays in use.
    bool Store_GAK_key(std::string_view text);
    bool Store_GUEK_key(std::string_view text);
    std::string GAK_to_string() const;
    std::string GUEK_to_string() const;

    // Reading start: stores both key texts as entered (or normalised by an
    // accepting check) and tells whether both are valid keys.
    bool Check_Keys();

    // Clears the first AES_buffer_size bytes of encryption_result_bytes (only
    // those that may have changed since they were last cleared) and empties
    // Decrypted_frame.
    void Init_encryption_buffers();
    // Clears the buffers and copies the found frame into encryption_result_bytes;
    // false (and nothing copied) for a frame larger than the buffer.
    bool Load_frame(std::span<const std::uint8_t> frame);
    // Decrypt the frame in encryption_result_bytes in place; true when its length
    // field is sound and its tag correct, and Decrypted_frame then holds the text.
    bool Decrypt_data_Luxmetering();
    bool Decrypt_data_Sagamcom();
    // The decrypted text: it lies in encryption_result_bytes (no copy is made),
    // so it is valid until the buffer next changes.
    std::string_view Decrypted_frame() const { return Decrypted_frame_; }

    // Any byte may be changed through this reference: the next clearing
    // clears them all.
    TFrameBuffer& encryption_result_bytes() {
        encryption_result_used_ = encryption_result_bytes_.size();
        return encryption_result_bytes_;
    }

    // Window events, each returning what the page shows afterwards.
    TKey_check_result On_Check_Keys(std::string_view ak_edit_text, std::string_view dk_edit_text);
    const TKey_page_view& On_AK_edit_change(std::string_view new_text);
    const TKey_page_view& On_DK_edit_change(std::string_view new_text);
    // A preset button: both texts into the edits; the keys change at the next check.
    const TKey_page_view& On_preset_keys(std::string_view ak_text, std::string_view dk_text);
    const TKey_page_view& View() const { return view_; }

    const T_AES_Key_16& GAK() const { return GAK_; }
    const T_AES_Key_16& GUEK() const { return GUEK_; }

  private:
    enum class TScheme { Luxmetering, Sagemcom };
    static void Forget_kept_key();
    bool Decrypt(TScheme scheme);
    static bool Store_key(std::string_view text, T_AES_Key_16& key);
    static std::string Key_to_string(const T_AES_Key_16& key);
    // Stores the key text as Read_key_text reads it; an accepted text takes
    // the key's upper-case form. reason: why it was refused.
    static bool Accept_key_text(std::string& hex_str, T_AES_Key_16& key,
                                std::string* reason = nullptr);

    T_AES_Key_16 GUEK_{};
    T_AES_Key_16 GAK_{};
    std::string GUEK_HEX_str;
    std::string GAK_HEX_str;
    TFrameBuffer encryption_result_bytes_{};
    // The bytes of encryption_result_bytes_ from here up to AES_buffer_size
    // are zero.
    std::size_t encryption_result_used_ = 0;
    std::string_view Decrypted_frame_;
    TKey_page_view view_;
};
