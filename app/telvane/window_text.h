// Text as the window shows it. Telegram text is 8-bit Latin-1 (one byte, one
// character); the program's own tables (the OBIS reference table, the protocol
// catalogue, remarks) are Windows-1252. Every view converts through these, so
// the grid, the detail panel and the dashboard agree on every byte.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string_view>

// Windows-1252: bytes 0x80 to 0x9F are the typographic characters of that
// code page (the five it leaves undefined stay their Latin-1 control codes);
// all other bytes are Latin-1.
QString Text_from_tables(std::string_view text);
// Latin-1.
QString Text_from_telegram(std::string_view text);
// A parsing mode's name as the protocol lists give it; "mode N" for a number
// outside them.
QString Mode_name_text(std::int32_t mode);

// Whether a column of the results grid holds text taken from the telegram
// (the line, the OBIS code, the value and the units) rather than text of the
// program's tables.
bool Grid_column_is_telegram_text(std::int32_t column);
QString Grid_cell_text(std::int32_t column, std::string_view text);

// A telegram as Memo2 shows it: Latin-1, one line per line, the CR LF line
// ends shown as plain line breaks.
QString Memo_text_from_telegram(std::string_view telegram);
// Memo2's text turned back into a telegram as a link would deliver it:
// Latin-1 ('?' for characters outside it), every line ended by CR LF,
// whatever line ends the text had, the last line included.
QByteArray Telegram_from_memo_text(const QString& text);

// A text file of the program's own (the "What's new" file): UTF-8 when it is
// valid UTF-8, otherwise Windows-1252.
QString Text_from_file_bytes(const QByteArray& bytes);

// The text of a message's HTML as plain text: tags dropped, paragraphs and
// <br> as line breaks, the entities HTML escaping makes turned back.
QString Plain_text_from_html(const QString& html);

// Writes one message to standard error as "telvane: " and the text, for
// what the program reports while nobody can answer a message box.
void Write_to_stderr(const QString& text);
