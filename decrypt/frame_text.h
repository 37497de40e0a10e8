// Encrypted frames as text: the hexadecimal text a user pastes or types
// turned into bytes, bytes shown as hexadecimal lines, the system title as
// text, and what is wrong with the header of bytes that hold no complete
// frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decrypt/zt_lux_parser.h"

struct THexBytes {
    std::vector<std::uint8_t> bytes;
    // Empty when the text was read; otherwise says what is wrong and where,
    // e.g. "Not a hexadecimal digit at line 2, column 7: 'x'" or "Odd number
    // of hexadecimal digits (37)".
    std::string error;
    // Where a character that is no digit stands (from 1); 0 for other errors.
    std::size_t line = 0;
    std::size_t column = 0;
};

// Reads hexadecimal text (UTF-8): pairs of digits 0-9, a-f, A-F, one byte per
// pair, with blanks, tabs and line breaks anywhere between the digits, also
// between the two digits of a pair. Lines and columns count from 1, columns
// in characters. Text without any digit is an error.
THexBytes Hex_text_to_bytes(std::string_view text);

// Whether a file's bytes are text that can only be hexadecimal digits and
// separators typed by hand: printable ASCII, blanks, tabs and line breaks,
// and at least one character that is not a separator. A binary frame starts
// with 0xDB and never is.
bool Looks_like_typed_text(std::span<const std::uint8_t> bytes);

// The bytes as upper-case hexadecimal pairs separated by blanks, per_line
// pairs on a line, lines separated by "\n" (none after the last).
std::string Bytes_to_hex_lines(std::span<const std::uint8_t> bytes, std::size_t per_line = 16);

// "5341474D30303031 ("SAGM0001")": the title in hexadecimal, quoted as text
// when all its bytes are printable ASCII.
std::string System_title_text(std::span<const std::uint8_t, TITLE_LENGTH> title);

// The frame counter at FRAME_CNT_POS of a frame of at least DATA_START_POS bytes.
std::uint32_t Frame_counter_of(std::span<const std::uint8_t> frame);

// Where a frame may begin in bytes in which the frame reader found none, and
// what is wrong with the fixed bytes of its header.
struct TFrameHeaderCheck {
    // Offset of the first start byte DB followed by 08 (the title length),
    // or of the first DB when there is no such pair; npos when there is no DB.
    std::size_t start = std::string::npos;
    // Empty when the fixed bytes that are there (08, 82, 30) are right: the
    // frame is then too short, cut or has a length field out of range,
    // which the decryption diagnostics tell.
    std::string problem;
};
TFrameHeaderCheck Check_frame_header(std::span<const std::uint8_t> bytes);
