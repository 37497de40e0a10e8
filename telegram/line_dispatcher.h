// Turns one telegram line into a reference row, a verdict, the texts the
// results grid shows and values of the parsed-telegram record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codes/obis_table.h"
#include "telegram/field_parsers.h"
#include "telegram/line_memo.h"
#include "record/p1_parsed_data.h"

// The longest line that is read: room for the longest text message the
// reference table allows (2048 hexadecimal digits) with its code and
// brackets. A longer line gets a row that says it is too long, and nothing of
// it is read.
inline constexpr std::size_t kMaxLineLength = 2100;

// What parse_line gives for one line. Its texts are what the results grid
// shows of the line.
struct TLineResult {
    // A code of the table (or the header) was found in the line, whatever
    // its verdict.
    bool recognised = false;
    // The reference row, 0 to 150.
    std::int32_t row = 0;
    // "empty" when the line gives no grid row (the closing line); the header
    // line's text after "/" for the header; otherwise "???s1".
    std::string s1;
    // The code the line was read as ("/" for the header, "Unknown"); empty
    // when values are not formatted. A view of the program's own table text.
    std::string_view obis;
    std::string time_stamp, value, units, remark;
    // "OK", "PAR", "NOK", "???", "not found"; empty for a line that gives no
    // row, and left as the line before left it when the parser gives no
    // verdict of its own.
    std::string verdict;
    // What the code column shows (the code found, "/" for the header line,
    // "Unknown"), also when format_values is off and `obis` stays empty;
    // empty for a line that gives no row. A view of the program's own table
    // text.
    std::string_view code;
    // The line memory's entry this result was given from (TLineMemoEntry::id);
    // 0 when the line was parsed. Two results with the same number are the
    // same in every field but s1.
    std::uint64_t memo_id = 0;
    bool gives_row() const { return !Same_short_text(s1, "empty"); }
};

class TLineDispatcher {
  public:
    TLineDispatcher(TP1_parsed_data& p1_parsed_data, TObisTables& obis_tables);

    // Parses line s for parsing mode DSMR_mode, writes what it holds into
    // the record and marks the row found in the requirement matrix. The
    // result is valid until the next call; its texts are reused from call
    // to call, so that a warm dispatcher allocates nothing.
    //
    // The line's code is its whole text before the first "(". Text after the
    // last ")" makes a recognised line wrong (NOK), and its remark names it.
    // A line longer than kMaxLineLength gives a wrong row with the remark
    // "Line too long (N characters)": its code's row when the text before the
    // first "(" is a code (which then counts as found), else the row of an
    // unspecified line; it writes nothing into the record.
    const TLineResult& parse_line(std::int32_t DSMR_mode, std::string_view s);

    // Off when nobody shows the value texts (the terminal checker's summary):
    // numbers read from a line are then not formatted back into `value`,
    // which stays empty for them, and the code found is not given in
    // `obis`, which stays empty for code lines. Verdicts, remarks, rows and
    // the record are the same either way.
    bool format_values = true;

    // Lines met before give what they gave then, without being parsed again
    // (see TLineMemo); off, every line is parsed. The results are the same.
    // Set by the owner before the first line.
    bool use_memo = true;

  private:
    // How a parsed line is remembered (see TLineMemoEntry).
    struct TKeep {
        bool kept = false;
        TLineMemoStore store = TLineMemoStore::Nothing;
        Currency number;
        std::int32_t integer = 0;
        TDateTime stamp = 0;
        std::int32_t device_type_channel = -1;
    };
    // The parse of a line whose code is the table's entry: its verdict
    // code, and the row (set beforehand to the rule's row).
    struct TLineParse {
        const TObisCodeEntry& entry;
        const TObisRule& rule;
        TObisCode found;         // where the value starts
        std::string_view line;   // without the text after the value
        std::string_view after;  // the text after the value
        std::int32_t mode;
        std::int32_t row;
        TKeep keep;
    };
    // One function per parser kind; each gives the parser's result code.
    std::int32_t Parse_integer(TLineParse& p);
    std::int32_t Parse_number(TLineParse& p);
    std::int32_t Parse_two_values(TLineParse& p);
    std::int32_t Parse_hex(TLineParse& p);
    std::int32_t Parse_time_stamp(TLineParse& p);
    std::int32_t Parse_log(TLineParse& p);
    std::int32_t Parse_mbus_reading(TLineParse& p);
    std::int32_t Parse_stamped_value(TLineParse& p);
    std::int32_t Parse_peak_profile(TLineParse& p);

    // Gives the outputs and record values a remembered line gave.
    void Replay(const TLineMemoEntry& m, std::int32_t DSMR_mode);
    // The outputs of a line longer than kMaxLineLength.
    void Too_long_line(std::int32_t DSMR_mode, std::string_view s);
    // The code table's entry at index is the line's code: noted, and shown
    // in obis when values are formatted.
    const TObisCodeEntry& Take_entry(int index);
    // The outputs of a line in which no code of the table is found.
    void Unknown_line();
    // The requirement changes some codes make, and the row found.
    void Mark_row(const TObisCodeEntry& entry, std::int32_t row, std::int32_t DSMR_mode);
    // Keeps what the line gave in the memory.
    void Remember(std::string_view s, std::int32_t DSMR_mode, std::size_t place, std::uint64_t hash,
                  int index, std::int32_t r, TObisField field, const TKeep& keep);

    TLineResult result_;
    TLineMemo memo_;
    // The memory entry each line of the last telegram had, by its place
    // after the header line: a meter sends its lines in the same order, so
    // the entry of the line in the same place is tried before the line is
    // hashed.
    static constexpr std::size_t kPlaceHints = 64;
    std::array<std::uint16_t, kPlaceHints> place_hint_{};
    // The hash of the line parsed in that place the last time, 0 when that
    // line was found in the memory: a line parsed where another one was
    // parsed the time before is one whose value moves (a clock, a register),
    // and is not remembered, so that it does not push out the lines that
    // stay; once the same line comes twice it is remembered again.
    std::array<std::uint64_t, kPlaceHints> parsed_in_place_{};
    std::size_t place_ = 0;
    TP1_parsed_data& p1_parsed_data_;
    TObisTables& obis_tables_;
};
