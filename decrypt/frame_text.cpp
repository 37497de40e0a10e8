/*
 * Converts between encrypted frames and the text a user sees or types. Hex_text_to_bytes reads
 * hexadecimal text into bytes. At the first character that is no digit it stops, and it names that
 * character by line and column through Quoted_character. Bytes_to_hex_lines and System_title_text
 * go the other way. Looks_like_typed_text decides whether a file's bytes are such text, and
 * Check_frame_header finds a likely frame start in bytes without a frame and names the first wrong
 * fixed header byte.
 */
#include "decrypt/frame_text.h"

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int Hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Byte_hex(std::uint8_t b) {
    // The high nibble picks the first digit, so 0x3C gives "3C".
    return {kHexDigits[b >> 4], kHexDigits[b & 0xF]};
}

// The character at text[i] as the error message quotes it, and how many
// bytes it takes.
std::string Quoted_character(std::string_view text, std::size_t i) {
    // Printable ASCII is quoted as itself, and 0x7F or a byte below 0x20 is named by its value.
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b >= 0x20 && b < 0x7F) return "'" + std::string(1, text[i]) + "'";
    if (b < 0x80) return "the control character 0x" + Byte_hex(b);
    // A UTF-8 sequence: its lead byte tells its length.
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // The sequence is quoted only when it fits in the text and every byte after the lead is a
    // continuation byte, so 0xC3 as the last byte is shown as "the byte 0xC3".
    const bool whole =
        length > 1 && i + length <= text.size() &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i + 1),
                    text.begin() + static_cast<std::ptrdiff_t>(i + length),
                    [](char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; });
    if (!whole) return "the byte 0x" + Byte_hex(b);
    return "'" + std::string(text.substr(i, length)) + "'";
}

}  // namespace

THexBytes Hex_text_to_bytes(std::string_view text) {
    THexBytes out;
    out.bytes.reserve(text.size() / 2);
    std::size_t digits = 0;
    int high = 0;
    std::size_t line = 1;
    std::size_t column = 0;  // characters of the line so far
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // UTF-8 continuation bytes belong to the character before them.
        if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++column;
        if (c == '\n' || c == '\r') {
            // CR LF is one line end.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            column = 0;
            continue;
        }
        if (Is_separator(c)) continue;
        const int v = Hex_value(c);
        if (v < 0) {
            // A refused text returns no bytes, so a caller never works on part of it.
            out.bytes.clear();
            out.error = "Not a hexadecimal digit at line " + std::to_string(line) + ", column " +
                        std::to_string(column) + ": " + Quoted_character(text, i);
            out.line = line;
            out.column = column;
            return out;
        }
        // Digits pair up across separators: "4 1" gives 0x41. The first digit waits in high until
        // its partner arrives.
        if (digits % 2 == 0) {
            high = v;
        } else {
            out.bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
        }
        ++digits;
    }
    if (digits == 0) {
        out.error = "No hexadecimal digits";
    } else if (digits % 2 != 0) {
        // One digit left over makes the whole text unusable, so the bytes read so far are dropped.
        out.bytes.clear();
        out.error = "Odd number of hexadecimal digits (" + std::to_string(digits) + ")";
    }
    return out;
}

bool Looks_like_typed_text(std::span<const std::uint8_t> bytes) {
    bool any = false;
    for (std::uint8_t b : bytes) {
        const char c = static_cast<char>(b);
        if (Is_separator(c)) continue;
        // Control characters other than separators, 0x7F and every byte above it, including all
        // UTF-8 bytes, mark the bytes as binary. Bytes of separators only, or no bytes, give
        // false.
        if (b < 0x20 || b >= 0x7F) return false;
        any = true;
    }
    return any;
}

std::string Bytes_to_hex_lines(std::span<const std::uint8_t> bytes, std::size_t per_line) {
    // Zero is taken as 16, so the modulo below never divides by zero.
    if (per_line == 0) per_line = 16;
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // With per_line 2, the bytes 01 02 03 give "01 02\n03".
        if (i > 0) out += i % per_line == 0 ? '\n' : ' ';
        out += kHexDigits[bytes[i] >> 4];
        out += kHexDigits[bytes[i] & 0xF];
    }
    return out;
}

std::string System_title_text(std::span<const std::uint8_t, TITLE_LENGTH> title) {
    std::string text;
    for (std::uint8_t b : title) text += Byte_hex(b);
    const bool printable = std::all_of(title.begin(), title.end(),
                                       [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
    // The title is quoted only when every byte is printable ASCII, so no control byte reaches the
    // shown text.
    if (printable) text += " (\"" + std::string(title.begin(), title.end()) + "\")";
    return text;
}

std::uint32_t Frame_counter_of(std::span<const std::uint8_t> frame) {
    std::uint32_t counter = 0;
    // A frame shorter than that gives 0 rather than a read past its end.
    if (frame.size() < DATA_START_POS) return counter;
    // The four bytes are big-endian: 00 00 01 02 gives 258.
    for (std::size_t i = 0; i < 4; ++i) counter = counter << 8 | frame[FRAME_CNT_POS + i];
    return counter;
}

TFrameHeaderCheck Check_frame_header(std::span<const std::uint8_t> bytes) {
    TFrameHeaderCheck check;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != START_BYTE) continue;
        // The first DB is kept as a fallback. The first DB followed by the title length replaces
        // it and ends the search.
        if (check.start == std::string::npos) check.start = i;
        if (i + 1 < bytes.size() && bytes[i + 1] == TITLE_LENGTH) {
            check.start = i;
            break;
        }
    }
    if (check.start == std::string::npos) return check;
    const std::span<const std::uint8_t> f = bytes.subspan(check.start);
    // Byte numbers count from 1, as a user reads the frame.
    const auto wrong = [&](std::size_t pos, std::uint8_t expected, const char* what) {
        return "byte " + std::to_string(pos + 1) + " of the frame is " + Byte_hex(f[pos]) +
               " where " + what + " " + Byte_hex(expected) + " belongs";
    };
    // Only the first wrong field is reported, and only a field the bytes reach is judged. The
    // security byte is judged only when the length field is in range.
    if (f.size() > TITLE_LENGTH_POS && f[TITLE_LENGTH_POS] != TITLE_LENGTH) {
        check.problem = wrong(TITLE_LENGTH_POS, TITLE_LENGTH, "the title length");
    } else if (f.size() > UNKNOWN_POS && f[UNKNOWN_POS] != UNKNOWN_BYTE) {
        check.problem = wrong(UNKNOWN_POS, UNKNOWN_BYTE, "the fixed byte");
    } else if (f.size() > POS_FOR_30H && Lux_frame_length_valid(Lux_frame_length_field(f.data())) &&
               f[POS_FOR_30H] != BYTE_30H) {
        check.problem = wrong(POS_FOR_30H, BYTE_30H, "the security byte");
    }
    return check;
}
