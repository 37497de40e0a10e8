// A telegram text as lines: how it is divided into them, and the telegrams
// whose lines end in LF alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace telegram_lines_detail {
// Split_telegram_lines without the block-wise search for CRs that it uses
// where the processor allows.
bool Split_telegram_lines_portable(std::string_view text, std::vector<std::string_view>& lines);
}  // namespace telegram_lines_detail

// Divides a telegram text into lines. Only CR LF ends a line, and a CR LF at
// the very end of the text opens no further line. A lone CR or a lone LF does
// not end a line: it stays inside the line's text, so the line is shown and
// parsed as it came, and the CRC judgement leaves it out when it rebuilds the
// text. The views point into text. The list is cleared first; reusing one list
// keeps the division free of allocations. Returns true when every CR of the
// text ended a line, so that no line holds a CR: the division has met every
// CR anyway, and the CRC judgement need not look for them again.
bool Split_telegram_lines(std::string_view text, std::vector<std::string_view>& lines);
std::vector<std::string_view> Split_telegram_lines(std::string_view text);

// A telegram whose lines end in LF alone, as telegrams copied from logs and
// forums come: it holds an LF and no CR at all, apart from one CR LF at its
// very end (the one a frame reader adds after the CRC).
bool Telegram_lines_end_in_lf(std::string_view telegram);
// The telegram with each LF turned into CR LF, so that it is divided into
// its lines and its CRC is judged over the text as the meter sent it; a CR LF
// at the very end stays as it is. For a telegram that
// Telegram_lines_end_in_lf accepts. out is replaced.
void Telegram_lf_to_crlf(std::string_view telegram, std::string& out);
