// "Save results..." and "Save report...": what the window writes, made
// without widgets. The rows of a telegram are written by telvane-check's own
// output code, so a saved file is what `telvane-check --csv` or `--json`
// prints for that telegram.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TResultsForm { Csv, Json };

// telvane-check's output (--csv or --json, with its totals) for the telegram
// checked alone in parsing mode `mode`, as read from an input called `name`.
std::string Telegram_results_text(std::string_view telegram, std::int32_t mode,
                                  TResultsForm form, std::string_view name);

// The form a file name asks for: ".json" JSON, ".csv" CSV, ".rec" a
// recording; Unknown otherwise.
enum class TSaveKind { Csv, Json, Recording, Unknown };
TSaveKind Save_kind_of(std::string_view path);

// Writes text whole into path (a temporary file beside it, renamed over
// it); false with message naming the file and the reason, and no file left
// behind.
bool Save_whole(const std::string& path, std::string_view text, std::string& message);

// "Copy rows": the grid's rows (grid rows, from 1) with a header line of the
// column titles, as tab-separated text (tabs and line breaks in a cell
// become blanks) and as an HTML table, so that a spreadsheet or a mail
// keeps the columns.
struct TRowsText {
    std::string text;
    std::string html;
};
class TResultsGrid;
TRowsText Grid_rows_text(const TResultsGrid& grid, const std::vector<int>& rows);

// "Problems only": whether a grid row stays shown (as telvane-check
// --problems: its verdict is not OK; the CRC row always).
bool Grid_row_is_problem(const TResultsGrid& grid, int row);
