// The check of one whole telegram: every line through the line dispatcher,
// the protocol's requirements, the CRC, the missing mandatory codes and the
// counters. The results land in the results grid model and in the
// parsed-telegram record; the caller paints them (the window makes its status
// texts from the counters and facts below) and runs the dashboard when asked
// to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "protocol/crc16.h"
#include "codes/obis_table.h"
#include "protocol/results_grid.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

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
    // The "Reset counters" button: both counters to 0, running time from now.
    void Reset_counters();

    // --- Counters
    std::int32_t P1_frame_counter = 0;
    std::int32_t& CRC_error_counter() { return crc_.CRC_error_counter; }
    std::int32_t CRC_error_counter() const { return crc_.CRC_error_counter; }
    TDateTime Start_time = 0;

    // --- Outcome of the last check
    // Whether the telegram holds a line of phase L2 or L3, and the device
    // types of M-Bus channels 1 to 4 as their first device-type lines give
    // them (mNONE for a channel without one).
    bool poly_phase = false;
    std::array<Mbus_submeter_type, 4> channel_types{};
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
    };
    static TPrescan Prescan(std::string_view text);

    // The steps of a check, in their order.
    void Start_record(const TPrescan& prescan);
    void Keep_status_facts(const TPrescan& prescan);
    // One line: its grid row, verdict, count and finding code.
    void Check_line(std::string_view line, std::int32_t mode);
    void Crc_row(bool lines_hold_no_cr);
    void Missing_rows(std::int32_t mode);

    static std::uint8_t Verdict_class(std::string_view verdict);
    std::int32_t* Counter(std::uint8_t verdict_class);
    std::int32_t Next_row();
    // Callers test fill_grid first, so that without it the texts of the
    // cells are not even made.
    void Put_row(std::int32_t row, const std::array<std::string_view, kGridColumns>& cells);
    void Add_finding_code(std::string_view code_shown, std::string_view reference,
                          std::string_view line);

    // What a grid row was last written from, when that was a line the line
    // memory gave: the row's cells follow from the memory's entry and the
    // requirement alone, so while both are the same and the grid's own stamp
    // of the row has not moved, the row holds what writing it again would
    // give.
    struct TRowSource {
        std::uint64_t memo_id = 0;
        T_mandatory requirement = Unknown;
        std::uint64_t grid = 0;
        std::uint64_t stamp = 0;
    };
    bool Row_holds(std::int32_t row, std::uint64_t memo_id, T_mandatory requirement) const;
    void Note_row_source(std::int32_t row, std::uint64_t memo_id, T_mandatory requirement);

    TP1_parsed_data& p1_parsed_data_;
    TObisTables& obis_tables_;
    TLineDispatcher& dispatcher_;
    TResultsGrid& grid_;
    TClock clock_;
    TCrcJudgement crc_;

    std::int32_t row_counter_ = -1;
    std::vector<std::string_view> lines_;
    std::vector<std::string_view> finding_codes_;
    // A line's remark with what the check adds to it.
    std::string remark_;
    // By grid row.
    std::vector<TRowSource> row_sources_;
};
