// Output of the terminal checker: a buffered writer, and the forms of one
// checked telegram (text rows, summary header, CSV, JSON) and of the totals
// at the end of a run. All text goes through the safe-text pass: UTF-8 out,
// no control character raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buffered_writer.h"
#include "common/types.h"
#include "protocol/telegram_advisories.h"
#include "protocol/telegram_check.h"
#include "safe_text.h"
#include "session/session_totals.h"
#include "record/p1_parsed_data.h"

enum class TOutputForm { Rows, Summary, Json, Csv };

// Terminal colours of the verdicts; empty texts when colours are off.
struct TColors {
    bool on = false;
    // The colour of a verdict ("OK", "PAR", "NOK", "MIS", "SUP", "???"), or
    // of a CRC verdict; empty for anything else.
    std::string_view Of(std::string_view verdict) const;
    std::string_view Reset() const { return on ? std::string_view("\x1b[0m") : std::string_view(); }
};

// One checked telegram as the output forms see it.
struct TTelegramView {
    std::int64_t number = 0;
    std::string_view file;
    const TTelegramCheck* check = nullptr;
    const TP1_parsed_data* data = nullptr;
    // Notes on the telegram as a whole (line ends converted, a version line
    // naming another protocol), in the program's own words.
    const std::vector<std::string>* notes = nullptr;
    const std::vector<TAdvisory>* advisories = nullptr;
    // Only rows whose verdict is not OK.
    bool problems_only = false;
};

// What the output forms rendered for one stream of telegrams: the rows, the
// heads and the record object of the last telegram in each form. In a
// stream from one meter nearly every grid row stays the same from telegram
// to telegram, and the grid tells which rows were written since
// (TResultsGrid::RowStamp): those are rendered, the others copied as they
// came out the last time. The writer of a stream keeps one (the checker); a
// fresh one renders everything. The output is the same either way.
class TRenderCache {
  public:
    TRenderCache();
    ~TRenderCache();
    TRenderCache(const TRenderCache&) = delete;
    TRenderCache& operator=(const TRenderCache&) = delete;

    struct TParts;  // check_output.cpp
    TParts& parts() { return *parts_; }

  private:
    std::unique_ptr<TParts> parts_;
};

// A grid row's verdict is a finding for the exit status.
bool Is_finding_verdict(std::string_view verdict);
// The telegram has a row that --problems shows: a verdict other than OK.
bool Has_problem_rows(const TTelegramCheck& check);

// "telegram N: ..." with the CRC verdict and the verdict counts.
void Write_header_line(TBufferedWriter& out, TRenderCache& rendered, std::int64_t number,
                       const TTelegramCheck& check, const TP1_parsed_data& data,
                       const TColors& colors = {});
// One line per filled grid row: the ten columns separated by tabs.
void Write_text_rows(TBufferedWriter& out, TRenderCache& rendered, const TTelegramCheck& check,
                     bool problems_only = false, const TColors& colors = {});
// "note: ..." lines, then "advisory<TAB>OBIS<TAB>text" lines.
void Write_text_notes(TBufferedWriter& out, const TTelegramView& t);

// Which advisories the text forms print, telegram after telegram: each one
// when it first appears, and again only when it changes or comes back after
// a telegram without it (a meter repeats its advisories in every telegram).
// An advisory is known by its kind, its code and its place among those of
// its kind and code in the telegram; it changes when its text changes in
// more than its numbers (a value, a time stamp, a duration: these move on
// from telegram to telegram).
class TAdvisoryRepeats {
  public:
    // shown: the advisories of the telegram that are to be printed.
    void Next_telegram(const std::vector<TAdvisory>& all, std::vector<TAdvisory>& shown);

  private:
    struct TSeen {
        TAdvisoryKind kind{};
        std::string obis;
        std::string gist;  // the text with each run of digits as one "#"
    };
    std::vector<TSeen> last_, now_;
};

// CSV (RFC 4180, CR LF line ends): a header row, then per grid row the
// telegram number, the kind ("row", "note" or "advisory") and the ten
// columns; text fields always quoted.
void Write_csv_header(TBufferedWriter& out);
void Write_csv_telegram(TBufferedWriter& out, TRenderCache& rendered, const TTelegramView& t);

// One JSON object on one line.
void Write_json_telegram(TBufferedWriter& out, TRenderCache& rendered, const TTelegramView& t);
// A JSON string of the given kind of text.
void Write_json_string(TBufferedWriter& out, std::string_view s, TTextKind kind = TTextKind::Meter);

// What a whole run saw, for the totals block at its end: the session's
// count, so that a report and the totals agree.
using TCheckTotals = TSessionTotals;

// "totals: ..." and one line per code with findings.
void Write_totals_text(TBufferedWriter& out, const TCheckTotals& totals,
                       const TColors& colors = {});
// {"totals":{...}} on one line.
void Write_totals_json(TBufferedWriter& out, const TCheckTotals& totals);
