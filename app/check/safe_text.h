// Text that is safe to show: everything the checker writes is UTF-8, and no
// control character ever reaches the terminal, a pipe or a file raw.
//
// Texts come in three kinds. Meter text (telegram lines, values, CRC
// characters) is Latin-1, one byte one character; the program's own tables
// (descriptions, remarks, reference codes) are Windows-1252; names the user
// gave (file names, device paths) are taken as UTF-8, and a byte that is not
// part of a valid UTF-8 sequence is escaped. Control characters (0x00-0x1F,
// 0x7F, and 0x80-0x9F of Latin-1 meter text) are written as \xHH in plain
// text and CSV, and with JSON's own escapes in JSON.
//
// The conversion is one pass over a table per kind and form; runs of plain
// ASCII are found eight bytes at a time and copied whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TBufferedWriter;

enum class TTextKind : std::uint8_t { Meter, Table, Name };
// Plain: text lines and columns. Json: the inside of a JSON string (quotes,
// backslashes and control characters escaped). Csv: the inside of a quoted
// CSV field (quotes doubled, control characters as in plain text).
enum class TTextForm : std::uint8_t { Plain, Json, Csv };

void Put_text(TBufferedWriter& out, std::string_view text, TTextKind kind, TTextForm form);
// The same into a string, for messages on standard error.
std::string Safe_text(std::string_view text, TTextKind kind);
