/*
 * Holds the two 16-byte keys, their texts, the frame buffer and the page view, and decrypts one
 * frame in place through the KRYPTA and SAGEMCOM functions. Key texts pass through Read_key_text
 * and Store_key; a refused text always leaves its key all zero. A frame goes into
 * encryption_result_bytes_ through Load_frame or the buffer accessor, then Decrypt_data_* decrypt
 * it, and Decrypted_frame views the text there until the buffer changes. encryption_result_used_
 * marks how far the buffer may be non-zero, so clearing touches only that part.
 */
#include "decrypt/zt_aes_encryption.h"

#include <algorithm>
#include <cstring>

#include "libkrypta/KRYPTA.h"

namespace {

int Hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not accepted either
}

}  // namespace

void clean_byte_area(std::span<std::uint8_t> destination) {
    std::fill(destination.begin(), destination.end(), std::uint8_t{0});
}

bool Convert_HEX_to_Byte_area(std::string_view text, std::span<std::uint8_t> destination) {
    // Clearing first means a text of the wrong length leaves the destination all zero. A bad pair
    // leaves the pairs before it converted.
    clean_byte_area(destination);
    if (text.size() != 2 * destination.size()) return false;
    for (std::size_t i = 0; i < destination.size(); ++i) {
        const int hi = Hex_digit_value(text[2 * i]);
        const int lo = Hex_digit_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        destination[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    // Only the first 16 bytes are searched for a non-zero one, so 31 zeros followed by 1 pass.
    const auto first = destination.first(std::min<std::size_t>(destination.size(), 16));
    return std::any_of(first.begin(), first.end(), [](std::uint8_t b) { return b != 0; });
}

bool Key_text_valid(std::string_view text) {
    T_AES_Key_16 key{};
    const bool valid = text.size() == AES_KEY_HEX_LENGTH && Convert_HEX_to_Byte_area(text, key);
    // The converted bytes are a secret and are wiped whatever the outcome.
    clean_byte_area(key);
    return valid;
}

TKey_text_reading Read_key_text(std::string_view text) {
    TKey_text_reading r;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto separator = [](char c) { return c == ' ' || c == ':' || c == '-'; };
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    if (begin == end) {
        r.reason = "no key entered";
        return r;
    }
    // The character at i (0-based) of the text as given, for a reason.
    const auto character = [&](std::size_t i) {
        // Positions count from 1 in the text as given, leading blanks included. Only visible ASCII
        // is quoted, so a tab or a non-ASCII byte is named by its position alone.
        std::string s = "character " + std::to_string(i + 1);
        const char c = text[i];
        if (c > ' ' && c < 0x7F) {
            s += " (\"";
            s += c;
            s += "\")";
        }
        return s;
    };
    std::string digits;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (hex(c)) {
            // Digits are collected in upper case, the form Store_key converts.
            digits += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
            continue;
        }
        // A separator passes only strictly inside the trimmed text. Runs such as "00  11" pass,
        // while "-0011..." is refused at character 1.
        if (separator(c) && i > begin && i + 1 < end) continue;
        r.reason =
            character(i) + (separator(c) ? " stands before the first digit or after the last; "
                                           "spaces, colons and dashes may only separate digits"
                                         : " is not a hexadecimal digit (0-9, A-F)");
        return r;
    }
    // For example, 31 digits give "31 hexadecimal digits; a key has 32".
    if (digits.size() != AES_KEY_HEX_LENGTH) {
        r.reason = std::to_string(digits.size()) +
                   (digits.size() == 1 ? " hexadecimal digit" : " hexadecimal digits") +
                   "; a key has 32";
        return r;
    }
    if (digits.find_first_not_of('0') == std::string::npos) {
        r.reason = "all 32 digits are 0; such a key is not accepted";
        return r;
    }
    r.key = std::move(digits);
    return r;
}

bool ZT_AES_Encryption::Store_key(std::string_view text, T_AES_Key_16& key) {
    // A text of the wrong length returns before the key is touched. A failed conversion wipes any
    // partly converted bytes.
    if (text.size() != AES_KEY_HEX_LENGTH) return false;
    if (Convert_HEX_to_Byte_area(text, key)) return true;
    clean_byte_area(key);
    return false;
}

std::string ZT_AES_Encryption::Key_to_string(const T_AES_Key_16& key) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(AES_KEY_HEX_LENGTH);
    // Each byte becomes two upper-case digits, high nibble first, which gives 32 characters.
    for (std::uint8_t b : key) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

ZT_AES_Encryption::~ZT_AES_Encryption() {
    Forget_kept_key();
}

void ZT_AES_Encryption::Forget_kept_key() {
    // A call without a key only wipes the key the library keeps.
    KRYPTA_decrypt_frame(nullptr, nullptr);
}

bool ZT_AES_Encryption::Store_GAK_key(std::string_view text) {
    // GAK_ never reaches KRYPTA_decrypt_frame, so its change leaves the kept key alone.
    return Store_key(text, GAK_);
}
bool ZT_AES_Encryption::Store_GUEK_key(std::string_view text) {
    // GUEK_ is the key KRYPTA_decrypt_frame receives, so its change wipes the expanded copy the
    // library keeps.
    Forget_kept_key();
    return Store_key(text, GUEK_);
}
std::string ZT_AES_Encryption::GAK_to_string() const {
    return Key_to_string(GAK_);
}
std::string ZT_AES_Encryption::GUEK_to_string() const {
    return Key_to_string(GUEK_);
}

bool ZT_AES_Encryption::Accept_key_text(std::string& hex_str, T_AES_Key_16& key,
                                        std::string* reason) {
    TKey_text_reading read = Read_key_text(hex_str);
    // On refusal the key is wiped and hex_str stays as entered. On success hex_str takes the plain
    // form, so "00:11:..." becomes "0011...".
    if (!read.accepted() || !Store_key(read.key, key)) {
        clean_byte_area(key);
        if (reason != nullptr) *reason = std::move(read.reason);
        return false;
    }
    if (reason != nullptr) reason->clear();
    hex_str = Key_to_string(key);
    return true;
}

bool ZT_AES_Encryption::Check_Keys() {
    // The texts keep their entered form unless a store accepted them, so a text
    // rejected by the check button can never pass here through the hexadecimal
    // form of its partly converted bytes.
    Forget_kept_key();
    // Both keys are handled before the results are combined, so a failing AK does not skip storing
    // or wiping the DK.
    const bool ak_ok = Accept_key_text(GAK_HEX_str, GAK_);
    const bool dk_ok = Accept_key_text(GUEK_HEX_str, GUEK_);
    return ak_ok && dk_ok;
}

void ZT_AES_Encryption::Init_encryption_buffers() {
    // The buffer's last byte is not part of the cleared area.
    std::fill_n(encryption_result_bytes_.begin(),
                std::min(encryption_result_used_, AES_buffer_size), std::uint8_t{0});
    encryption_result_used_ = 0;
    Decrypted_frame_ = {};
}

bool ZT_AES_Encryption::Load_frame(std::span<const std::uint8_t> frame) {
    if (frame.size() > encryption_result_bytes_.size()) {
        // An oversized frame still empties the buffer, so no earlier frame stays there to be
        // decrypted.
        Init_encryption_buffers();
        return false;
    }
    // As clearing first: the frame's bytes are written anyway, so only those
    // after it are cleared.
    const std::size_t clear_end = std::min(encryption_result_used_, AES_buffer_size);
    // After a 300-byte frame, loading 200 bytes zeroes bytes 200 to 299 and overwrites the rest,
    // keeping the zero tail that Init_encryption_buffers relies on.
    if (clear_end > frame.size())
        std::fill(encryption_result_bytes_.begin() + static_cast<std::ptrdiff_t>(frame.size()),
                  encryption_result_bytes_.begin() + static_cast<std::ptrdiff_t>(clear_end),
                  std::uint8_t{0});
    std::copy(frame.begin(), frame.end(), encryption_result_bytes_.begin());
    encryption_result_used_ = frame.size();
    Decrypted_frame_ = {};
    return true;
}

bool ZT_AES_Encryption::Decrypt(TScheme scheme) {
    // Emptied first, so a failed decryption never leaves a view of an earlier text.
    Decrypted_frame_ = {};
    std::uint8_t* frame = encryption_result_bytes_.data();
    // The library trusts the length field; one that runs past the buffer or
    // leaves no room for counter and tag must not reach it.
    const std::uint16_t length = Lux_frame_length_field(frame);
    if (!Lux_frame_length_valid(length)) return false;
    // The library writes within the frame the length field gives.
    encryption_result_used_ =
        std::max(encryption_result_used_, static_cast<std::size_t>(length) + FRAME_HEADER_LENGTH);

    const std::int32_t result = scheme == TScheme::Luxmetering
                                    ? KRYPTA_decrypt_frame(GUEK_.data(), frame)
                                    : SAGEMCOM_decrypt_frame(GUEK_.data(), GAK_.data(), frame);
    // Only the low byte of the result carries the status compared here.
    if ((result & 0xFF) != LUX_DECRYPT_SUCCESS) return false;

    const std::uint8_t* text = scheme == TScheme::Luxmetering
                                   ? KRYPTA_decrypt_get_decrypted(frame)
                                   : SAGEMCOM_decrypt_get_decrypted(frame);
    // The text ends at its first zero byte, at the latest where the library
    // wrote a zero over the tag, and never beyond the buffer.
    const std::uint8_t* const buffer_end = frame + encryption_result_bytes_.size();
    // A pointer outside the buffer is refused before anything is read through it.
    if (text < frame || text >= buffer_end) return false;
    const std::size_t limit =
        std::min<std::size_t>({AES_buffer_size, static_cast<std::size_t>(length) - AAD_FIXED_LENGTH,
                               static_cast<std::size_t>(buffer_end - text)});
    // When text lies 10 bytes before the buffer end and holds no zero, the text ends there with 10
    // characters.
    const void* zero = std::memchr(text, 0, limit);
    const std::size_t size =
        zero == nullptr ? limit
                        : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - text);
    Decrypted_frame_ = std::string_view(reinterpret_cast<const char*>(text), size);
    return true;
}

bool ZT_AES_Encryption::Decrypt_data_Luxmetering() {
    return Decrypt(TScheme::Luxmetering);
}
bool ZT_AES_Encryption::Decrypt_data_Sagamcom() {
    return Decrypt(TScheme::Sagemcom);
}

TKey_check_result ZT_AES_Encryption::On_Check_Keys(std::string_view ak_edit_text,
                                                   std::string_view dk_edit_text) {
    // The entered texts become the stored texts first, so a refused text stays as typed.
    GAK_HEX_str = ak_edit_text;
    GUEK_HEX_str = dk_edit_text;
    Forget_kept_key();
    TKey_check_result result;

    // Each key: its edit shows the accepted upper-case form in green, or the
    // text as entered in red with the reason; only an accepted key becomes
    // user-defined.
    const auto check = [](std::string_view edit_text, std::string& hex_str, T_AES_Key_16& key,
                          std::string& view_text, T_key_text_colour& colour, std::string& reason,
                          std::optional<std::string>& user_defined) {
        // The key is wiped before each check, so a refused text never leaves an earlier key in
        // use.
        clean_byte_area(key);
        const bool accepted = Accept_key_text(hex_str, key, &reason);
        view_text = accepted ? std::string_view(hex_str) : edit_text;
        colour = accepted ? ktGREEN : ktRED;
        if (accepted) user_defined = hex_str;
        return accepted;
    };
    result.ak_accepted = check(ak_edit_text, GAK_HEX_str, GAK_, view_.ak_text, view_.ak_text_colour,
                               view_.ak_reason, result.User_defined_AK);
    result.dk_accepted = check(dk_edit_text, GUEK_HEX_str, GUEK_, view_.dk_text,
                               view_.dk_text_colour, view_.dk_reason, result.User_defined_DK);

    // Both indicators share one colour, green only when both keys were accepted.
    const T_key_indicator lamp = result.ak_accepted && result.dk_accepted ? kiGREEN : kiRED;
    view_.ak_indicator = lamp;
    view_.ek_indicator = lamp;
    result.view = view_;
    return result;
}

const TKey_page_view& ZT_AES_Encryption::On_AK_edit_change(std::string_view new_text) {
    // Editing undoes the last check's colour, reason and indicator, so the page never shows an
    // outcome for text it no longer holds. The stored keys change only at the next check.
    view_.ak_text = new_text;
    view_.ak_text_colour = ktBLACK;
    view_.ak_reason.clear();
    view_.ak_indicator = kiWHITE;
    return view_;
}

const TKey_page_view& ZT_AES_Encryption::On_DK_edit_change(std::string_view new_text) {
    view_.dk_text = new_text;
    view_.dk_text_colour = ktBLACK;
    view_.dk_reason.clear();
    // A DK edit resets the EK indicator, the one that shows the DK.
    view_.ek_indicator = kiWHITE;
    return view_;
}

const TKey_page_view& ZT_AES_Encryption::On_preset_keys(std::string_view ak_text,
                                                        std::string_view dk_text) {
    // Both edits are treated as typed, so both indicators go white until the next check.
    On_AK_edit_change(ak_text);
    return On_DK_edit_change(dk_text);
}
