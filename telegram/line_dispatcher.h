// Turns one telegram line into a reference row, a verdict, the texts the
// results grid shows and values of the parsed-telegram record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codes/obis_table.h"
#include "telegram/line_memo.h"
#include "record/p1_parsed_data.h"

// The longest line that is read: room for the longest text message the
// reference table allows (2048 hexadecimal digits) with its code and
// brackets. A longer line gets a row that says it is too long, and nothing of
// it is read.
inline constexpr std::size_t kMaxLineLength = 2100;

class TLineDispatcher {
  public:
    TLineDispatcher(TP1_parsed_data& p1_parsed_data, TObisTables& obis_tables);

    // Parses line s for parsing mode DSMR_mode. Returns true when the line
    // was recognised, whatever its verdict. s1 is "empty" when the line gives
    // no grid row (the closing line). Marks the row found in the requirement
    // matrix.
    //
    // The line's code is its whole text before the first "(". Text after the
    // last ")" makes a recognised line wrong (NOK), and its remark names it.
    // A line longer than kMaxLineLength gives a wrong row with the remark
    // "Line too long (N characters)": its code's row when the text before the
    // first "(" is a code (which then counts as found), else the row of an
    // unspecified line; it writes nothing into the record.
    bool parse_line(std::int32_t DSMR_mode, std::int32_t& obis_index, std::string_view s,
                    std::string& s1, std::string& obis, std::string& time_stamp, std::string& value,
                    std::string& units, std::string& remark, std::string& parsing_result_str);

    // Asked, for a remembered line, once its record values are written and
    // its row is marked: does anybody read the texts it gives (obis,
    // time_stamp, value, units, remark)? A caller whose grid row shows them
    // already says no, and they are then left as they were; s1, the verdict
    // and the row are given all the same.
    using TTextsWanted = bool (*)(const void* context, const TLineMemoEntry& entry);
    bool parse_line(std::int32_t DSMR_mode, std::int32_t& obis_index, std::string_view s,
                    std::string& s1, std::string& obis, std::string& time_stamp, std::string& value,
                    std::string& units, std::string& remark, std::string& parsing_result_str,
                    TTextsWanted texts_wanted, const void* context);
    // The line last parsed was a remembered one whose texts were not wanted.
    bool texts_spared() const { return texts_spared_; }

    // How the line last parsed wrote the record: 0 when it wrote nothing,
    // kRecordKeyOther when in a way not told here; otherwise lines with the
    // same key write the same record fields, each of them every time, and
    // lines with different keys write different fields.
    static constexpr std::uint32_t kRecordKeyOther = 0xFFFFFFFFu;
    // The header line's and the power-failure log's: their lines may leave
    // some of their fields as they were.
    static constexpr std::uint32_t kRecordKeyHeader = 1;
    static constexpr std::uint32_t kRecordKeyLog = 2;
    std::uint32_t record_key() const { return record_key_; }
    // A line of this key writes each of its fields, whatever the line holds.
    static constexpr bool Writes_all_fields(std::uint32_t key) {
        return key != kRecordKeyOther && key != kRecordKeyHeader && key != kRecordKeyLog;
    }
    // The line last parsed changed requirements in the matrix (of its own
    // row, in every mode) besides marking its row found.
    bool requirements_changed() const { return requirements_changed_; }
    // The code the line last parsed was found as (an index in
    // kObisCodeTable), or -1: none, or the header line.
    std::int32_t entry_found() const { return entry_found_; }

    // Off when nobody shows the value texts (the terminal checker's summary):
    // numbers read from a line are then not formatted back into `value`,
    // which stays empty for them, and the code found is not copied into
    // `obis`, which stays empty for code lines. Verdicts, remarks, rows and
    // the record are the same either way.
    bool format_values = true;

    // What the code column shows for the line last parsed (the code found,
    // "/" for the header line, "Unknown"), also when format_values is off
    // and `obis` stays empty; empty for a line that gives no row. A view of
    // the program's own table text.
    std::string_view code_found() const { return code_found_; }
    // The remembered line whose results the line last parsed gave (met
    // again, or just kept), or nullptr. While the entry's version stays what
    // it was, a line that gives the same entry gives the same outputs.
    const TLineMemoEntry* memo_source() const { return memo_source_; }

    // Lines met before give what they gave then, without being parsed again
    // (see TLineMemo); off, every line is parsed. The results are the same.
    bool use_memo = true;

  private:
    // Gives the outputs and record values a remembered line gave.
    // Replay asks texts_wanted (when given) whether to write the texts.
    void Replay(const TLineMemoEntry& m, std::int32_t DSMR_mode, std::int32_t& obis_index,
                std::string& obis, std::string& time_stamp, std::string& value, std::string& units,
                std::string& remark, std::string& parsing_result_str, TTextsWanted texts_wanted,
                const void* context);
    // The outputs of a line longer than kMaxLineLength.
    bool Too_long_line(std::int32_t DSMR_mode, std::int32_t& obis_index, std::string_view s,
                       std::string& obis, std::string& units, std::string& remark,
                       std::string& parsing_result_str);
    // The outputs of a line in which no code of the table is found.
    // The code table's entry at index is the line's code: noted, and shown
    // in obis when values are formatted.
    const TObisCodeEntry& Take_entry(int index, bool format_values, std::string& obis);
    void Unknown_line(std::int32_t& obis_index, std::string& obis, std::string& units,
                      std::string& remark, std::string& parsing_result_str);
    // The requirement changes some codes make, and the row found.
    void Mark_row(const TObisCodeEntry& entry, std::int32_t row, std::int32_t DSMR_mode);

    std::string_view code_found_;
    const TLineMemoEntry* memo_source_ = nullptr;
    bool texts_spared_ = false;
    std::uint32_t record_key_ = 0;
    std::int32_t entry_found_ = -1;
    bool requirements_changed_ = false;
    TLineMemo memo_;
    // The slot each line of the last telegram had, by its place after the
    // header line: a meter sends its lines in the same order, so the slot
    // of the line in the same place is tried before the line is hashed.
    static constexpr std::size_t kPlaceHints = 64;
    std::array<std::uint16_t, kPlaceHints> place_hint_{};
    std::size_t place_ = 0;
    TP1_parsed_data& p1_parsed_data_;
    TObisTables& obis_tables_;
};
