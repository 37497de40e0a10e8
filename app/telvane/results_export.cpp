/*
 * Produces what the window saves or copies: a telegram's checker output as CSV or JSON, the save
 * kind implied by a file extension, and grid rows as tab-separated text and as an HTML table.
 * Telegram_results_text feeds one telegram through TTextSource into an in-memory TChecker with the
 * extras installed, and calls Finish before taking the text.
 */
#include "app/telvane/results_export.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/check/check_extras.h"
#include "app/check/checker.h"
#include "links/live_input.h"
#include "protocol/results_grid.h"
#include "session/session_report.h"

namespace {

// A telegram in memory as an input that ends after it.
class TTextSource : public TByteSource {
  public:
    // Only a view is held, so the telegram text must outlive the source.
    explicit TTextSource(std::string_view text) : text_(text) {}
    TReadResult Read(char* buffer, std::size_t size) override {
        // Once every byte has been handed out, each further read reports End.
        if (pos_ >= text_.size()) return {TReadStatus::End, 0, 0};
        const std::size_t n = std::min(size, text_.size() - pos_);
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return {TReadStatus::Data, n, 0};
    }
    bool Live() const override { return false; }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool Ends_with(std::string_view s, std::string_view end) {
    if (s.size() < end.size()) return false;
    // The comparison runs from the back and lower-cases only the characters of s, so end must be
    // given in lower case; for example, "Out.JSON" matches ".json".
    return std::equal(end.rbegin(), end.rend(), s.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

std::string Telegram_results_text(std::string_view telegram, std::int32_t mode,
                                  TResultsForm form, std::string_view name) {
    TCheckOptions options;
    options.mode = mode;
    options.form = form == TResultsForm::Json ? TOutputForm::Json : TOutputForm::Csv;
    TCheckExtras extras;
    TChecker checker(options, TBufferedWriter::kInMemory);
    extras.Install(checker);
    TTextSource source(telegram);
    checker.Check_input(source, std::string(name));
    // Finish runs after the single input, so the text taken includes the totals.
    checker.Finish();
    return checker.out().Take_text();
}

TSaveKind Save_kind_of(std::string_view path) {
    if (Ends_with(path, ".json")) return TSaveKind::Json;
    if (Ends_with(path, ".csv")) return TSaveKind::Csv;
    if (Ends_with(path, ".rec")) return TSaveKind::Recording;
    return TSaveKind::Unknown;
}

bool Save_whole(const std::string& path, std::string_view text, std::string& message) {
    std::string error;
    // The reason from Write_file_whole is put in the message, for example "out.csv: cannot be
    // written (reason)".
    if (Write_file_whole(path, text, error)) return true;
    message = path + ": cannot be written (" + error + ")";
    return false;
}

namespace {

// Escapes the four characters that would break cell text or attribute markup.
std::string Html_escaped(std::string_view s) {
    std::string o;
    for (char c : s) {
        switch (c) {
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '&': o += "&amp;"; break;
            case '"': o += "&quot;"; break;
            default: o += c;
        }
    }
    return o;
}

std::string Tsv_cell(std::string_view s) {
    std::string o(s);
    // Each such character is replaced rather than removed, so "a\tb" stays in one cell as "a b".
    for (char& c : o)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return o;
}

}  // namespace

TRowsText Grid_rows_text(const TResultsGrid& grid, const std::vector<int>& rows) {
    // The columns with a title: all but the row number.
    constexpr std::int32_t kColumns = kGridColumns - 1;
    TRowsText r;
    r.html = "<table border=\"1\" cellspacing=\"0\"><tr>";
    for (std::int32_t c = 0; c < kColumns; ++c) {
        if (c > 0) r.text += '\t';
        r.text += kGridColumnTitles[static_cast<std::size_t>(c)];
        r.html += "<th>" + Html_escaped(kGridColumnTitles[static_cast<std::size_t>(c)]) + "</th>";
    }
    r.text += '\n';
    r.html += "</tr>";
    // Rows are written in the order given, duplicates included, and each index is passed to
    // grid.Cell as it is.
    for (int row : rows) {
        r.html += "<tr>";
        for (std::int32_t c = 0; c < kColumns; ++c) {
            const std::string& cell = grid.Cell(c, row);
            if (c > 0) r.text += '\t';
            r.text += Tsv_cell(cell);
            r.html += "<td>" + Html_escaped(cell) + "</td>";
        }
        r.text += '\n';
        r.html += "</tr>";
    }
    r.html += "</table>";
    return r;
}

// Column 3 holds the required code and column 1 the verdict; the row is kept when either test
// holds.
bool Grid_row_is_problem(const TResultsGrid& grid, int row) {
    // The CRC row names "CRC" as its required code.
    return grid.Cell(3, row) == "CRC" || grid.Cell(1, row) != "OK";
}
