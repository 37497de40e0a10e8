// The check of one whole telegram: every line through the line dispatcher,
// the protocol's requirements, the CRC, the missing mandatory codes, the
// status texts and the counters. The results land in the results grid model
// and in the parsed-telegram record; the caller paints them and runs the
// dashboard when asked to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "protocol/crc16.h"
#include "codes/obis_table.h"
#include "protocol/results_grid.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

// Panels of the status bar StatusBar2 (panel 0 belongs to the links).
inline constexpr std::int32_t kStatusPanels = 9;

// Lines shorter than this are passed over without a grid row. (Lines longer
// than kMaxLineLength get a row that says so.)
inline constexpr std::size_t kCheckMinLineLength = 4;

// Verdict counts of one check. The CRC row is not counted here; its verdict
// is crc_ok.
struct TCheckCounts {
    std::int32_t ok = 0;
    std::int32_t par = 0;
    std::int32_t nok = 0;
    std::int32_t sup = 0;
    std::int32_t unknown = 0;  // "???"
    std::int32_t mis = 0;
    std::int32_t other = 0;  // any verdict text besides those above
};

class TTelegramCheck {
  public:
    using TClock = std::function<TDateTime()>;

    // The clock gives the local wall-clock time; tests inject their own.
    TTelegramCheck(TP1_parsed_data& p1_parsed_data, TObisTables& obis_tables,
                   TLineDispatcher& dispatcher, TResultsGrid& grid, TClock clock = {});

    // Checks one telegram text in parsing mode DSMR_mode (0 to 19). Returns
    // true when the dashboard is to be updated from the parsed record: every
    // check but the first after start-up, reading start or a counter reset.
    // A mode outside 0 to 19 checks nothing and returns false.
    bool parsuj_P1_frame_z_memo(std::string_view telegram_text, std::int32_t DSMR_mode);

    // Reading switched on: running time from now, frame count from 0.
    void Reading_started();
    // The "Reset counters" button: both counters to 0, their status texts,
    // running time from now.
    void Reset_counters();

    // --- Counters
    std::int32_t P1_frame_counter = 0;
    std::int32_t& CRC_error_counter() { return crc_.CRC_error_counter; }
    std::int32_t CRC_error_counter() const { return crc_.CRC_error_counter; }
    TDateTime Start_time = 0;

    // --- Outcome of the last check
    std::array<std::string, kStatusPanels> status_panel;
    // The CRC verdict, "OK" or "NOK".
    std::string crc_verdict;
    bool crc_ok = false;
    TCheckCounts counts;
    // Grid rows the check filled, the title row not counted: line rows, the
    // CRC row and the missing rows (rows 1 to filled_rows of the grid).
    std::int32_t filled_rows = 0;
    // The telegram's lines as the check saw them.
    const std::vector<std::string_view>& lines() const { return lines_; }
    // The code each finding row (NOK, ???, MIS, and a CRC that is not OK) is
    // about, in row order: the code column's text, else the reference code
    // without ".255", else the line's text before its first "(" (at most 32
    // characters); "CRC" for the CRC row. Views into the tables and the
    // telegram, valid until the next check; made with or without fill_grid.
    const std::vector<std::string_view>& finding_codes() const { return finding_codes_; }
    // For each of lines(), the remembered entry its results came from, or
    // none (a line parsed without the dispatcher's line memory).
    const std::vector<TLineSource>& line_sources() const { return line_sources_; }

    // Set by an owner that lets nobody else write the record, the
    // requirement matrix or the dispatcher between checks (the terminal
    // checker): a telegram whose lines are, but for a few, the lines of the
    // telegram before, in the same places, is then checked by parsing only
    // the lines that changed; what the others gave is taken from the check
    // before. The outcome is the same as checking every line (grid rows
    // that anybody touched since are written anew); whenever the telegram
    // does not fit (other lines or codes, codes that come twice, a header
    // that changed, ...) every line is checked.
    bool repeat_unchanged_lines = false;

    // Off when nobody reads the grid (the terminal checker's summary): the
    // check then writes no cell, which is a good part of its work, and leaves
    // the grid as it was. Everything else, filled_rows included, is the same.
    bool fill_grid = true;

    TResultsGrid& grid() { return grid_; }
    const TResultsGrid& grid() const { return grid_; }

  private:
    // Device types of the channels and the phase count, from the whole text.
    struct TPrescan {
        std::array<Mbus_submeter_type, 4> device_types{};
        bool poly_phase = false;
        bool operator==(const TPrescan&) const = default;
    };
    // What a line gave in the last check, by its place in the telegram.
    struct TLineOutcome {
        bool gives_row = false;
        std::int32_t row = 0;         // grid row
        std::int32_t obis_index = 0;  // requirement row
        std::int32_t entry = -1;      // code found
        std::uint32_t record_key = 0;
        T_mandatory requirement = Unknown;
        std::uint8_t verdict_class = 0;  // index in TCheckCounts order
        bool finding = false;
        // Its finding's code: a view of the tables, or (in_line) the first
        // code_length characters of the line.
        std::string_view code;
        bool code_in_line = false;
        // The grid row's stamp once written (fill_grid).
        std::uint64_t stamp = 0;
        // The line holds a code the pre-scan looks for: 0 not known yet, 1
        // no, 2 yes.
        std::uint8_t prescan_code = 0;
    };
    // The last check, as far as checking a telegram again needs it.
    struct TLastCheck {
        bool valid = false;
        std::int32_t mode = 0;
        bool fill_grid = false;
        bool format_values = false;
        std::uint64_t grid = 0;
        TPrescan prescan;
        std::string text;                            // the telegram's text
        bool lines_hold_no_cr = false;               // as the split said
        std::size_t last_parsed = 0;                 // the last line not passed over
        std::vector<std::pair<std::size_t, std::size_t>> lines;  // offset, length
        std::vector<TLineOutcome> outcomes;
        // No two lines wrote the same record fields, and every line wrote
        // them in a way the record key tells.
        bool keys_fit = false;
        TCheckCounts counts;
        std::int32_t filled_rows = 0;
        std::int32_t line_rows = 0;  // rows of lines, above the CRC row
        // Finding codes after the line rows (the CRC row's excluded): the
        // missing rows'.
        std::vector<std::string_view> missing_codes;
        std::vector<std::uint64_t> missing_stamps;  // their grid rows' stamps
        std::string verdict_after;  // the verdict text the line loop ended with
    };

    static TPrescan Prescan(std::string_view text);
    // Makes lines_ the last check's lines, at their places in text, when
    // text splits into them: it is as long as the last text and differs from
    // it in a few characters, none of them a line end.
    bool Lines_as_last(std::string_view text);
    // Where the text differs from the last one, when Lines_as_last said so.
    std::vector<std::size_t> differences_;
    // The text lines_ lie in (where it began).
    const char* lines_text_ = nullptr;
    bool differences_known_ = false;
    void Check_all_lines(std::string_view text, std::int32_t mode, const TPrescan& prescan,
                         bool lines_hold_no_cr);
    // Checks only the lines that differ from the last check's; false when
    // the telegram does not fit, and then the whole check is to be made.
    // prescan: made here when needed, else left empty.
    bool Check_changed_lines(std::string_view text, std::int32_t mode,
                             std::optional<TPrescan>& prescan, bool lines_hold_no_cr);
    // The lines' part of a check, both ways: the CRC row, its finding code,
    // status panel 1.
    void Crc_row(bool lines_hold_no_cr);
    void Write_status_texts(const TPrescan& prescan);
    void Keep_last(std::string_view text, std::int32_t mode, const TPrescan& prescan);
    static std::uint8_t Verdict_class(std::string_view verdict);
    std::int32_t* Counter(std::uint8_t verdict_class);
    TLastCheck last_;
    // Status panel 3 as last written, and the channel types it was made from.
    bool panel3_made_ = false;
    std::array<Mbus_submeter_type, 4> panel3_types_{};
    std::string panel3_text_;
    std::vector<TLineOutcome> outcomes_;  // of the check under way
    std::vector<std::size_t> changed_;    // places of the lines that changed
    std::vector<std::uint32_t> keys_;
    void Write_running_time();
    // The matrix as a fresh build would give it for the telegram's own phase
    // count, in the columns this check reads.
    void Prepare_requirements(bool poly_phase, std::int32_t mode);
    std::int32_t Next_row();
    // Callers test fill_grid first, so that without it the texts of the
    // cells are not even made.
    void Put_row(std::int32_t row, const std::array<std::string_view, kGridColumns>& cells);
    // Writes the grid row of the line just parsed unless it holds it
    // already, and notes what it holds; gives the row's stamp.
    std::uint64_t Line_row(std::int32_t row, std::string_view line, std::int32_t obis_index,
                           T_mandatory requirement, const TLineSource& source);
    void Add_finding_code(std::string_view code_shown, std::string_view reference,
                          std::string_view line);

    TP1_parsed_data& p1_parsed_data_;
    TObisTables& obis_tables_;
    TLineDispatcher& dispatcher_;
    TResultsGrid& grid_;
    TClock clock_;
    TCrcJudgement crc_;

    std::int32_t row_counter_ = -1;
    std::vector<std::string_view> lines_;
    std::vector<std::string_view> finding_codes_;
    std::vector<TLineSource> line_sources_;
    // Requirements of every mode and row in a fresh build for a one-phase
    // (index 0) and a poly-phase (index 1) meter, found flags clear.
    std::array<std::vector<T_OBIS_found_mandatory>, 2> fresh_requirements_;

    // What each grid row was last written from, when it was a line row
    // whose results came from the dispatcher's line memory: a row whose
    // line gives the same remembered entry, under the same requirement,
    // holds its ten cells already as long as the grid has not touched it
    // since (same grid, same row stamp).
    struct TRowSource {
        TLineSource source;
        T_mandatory requirement = Unknown;
        std::uint64_t grid = 0;
        std::uint64_t stamp = 0;
    };
    std::vector<TRowSource> row_sources_;
    // The grid row holds what the line of this source gives under this
    // requirement.
    bool Row_holds(std::int32_t row, const TLineSource& source, T_mandatory requirement) const;
    // The dispatcher's question for a remembered line on the next row.
    static bool Texts_wanted(const void* check, const TLineMemoEntry& entry);
    std::int32_t mode_ = 0;  // the mode of the check under way

    // Reused between calls, so that a check allocates nothing once warm.
    std::string s1_, obis_, time_stamp_, value_, units_, remark_, verdict_;
};
