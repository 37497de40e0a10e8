// What recently parsed lines gave. A meter repeats most of its lines word for
// word telegram after telegram (its identifiers, the version, counters that
// seldom move, the lines of an unused tariff or direction), and a line's
// verdict, texts and record values depend on nothing but the line itself, the
// parsing mode and whether values are formatted. The line dispatcher keeps
// those results here under that whole key and gives them again without
// parsing the line anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/types.h"
#include "codes/obis_code_table.h"

// How a remembered line writes the parsed-telegram record.
enum class TLineMemoStore : std::uint8_t {
    Nothing,          // no record field (a code the record does not keep)
    Value,            // a number with its unit and remark, by field
    Integer,          // a plain integer and its remark, by field
    Text,             // a hex-encoded text and its remark, by field
    MbusEquipmentId,  // channel's equipment identifier
    MbusDeviceId2,    // channel's second device identifier
    MbusDeviceType,   // channel's device type number
    Version,          // the version information line
    TimeStamp,        // the meter's clock
    MbusReading,      // a channel's reading with its time stamp, by field
    Unknown,          // no code of the table in the line: nothing found, nothing kept
};

// Lines longer than this are always parsed.
inline constexpr std::size_t kMemoMaxLine = 120;
static_assert(kMemoMaxLine <= 255, "the length is kept in a byte");

struct TLineMemoEntry {
    // Key.
    bool used = false;
    // A number no other filling of an entry of this memory has had: while a
    // result carries it, it is what this entry gives.
    std::uint64_t id = 0;
    bool format_values = false;
    std::int32_t mode = 0;
    // The line itself, kept in the entry: comparing it then reads the
    // memory the entry's other fields are in.
    std::uint8_t line_length = 0;
    char line[kMemoMaxLine];
    std::string_view Line() const { return {line, line_length}; }
    // What the line gave.
    std::int32_t entry = 0;  // in kObisCodeTable
    std::int32_t row = 0;
    std::int32_t result = 0;  // the parser's result code
    TLineMemoStore store = TLineMemoStore::Nothing;
    TObisField field = TObisField::None;
    Currency number;
    std::int32_t integer = 0;
    TDateTime stamp = 0;
    std::string value, units, remark, time_stamp;
    // A reading whose row and unit follow its channel's device type holds
    // only while that channel has the type it had (-1: no such dependence).
    std::int32_t device_type_channel = -1;
    std::int32_t device_type = 0;
};

class TLineMemo {
  public:
    static constexpr std::size_t kMaxLine = kMemoMaxLine;
    // Entries are kept in the order they were made, so that the lines of a
    // stream, met in the same order telegram after telegram, are read from
    // neighbouring memory; when all are used the oldest is made anew.
    static constexpr std::size_t kEntries = 1024;  // entry numbers fit 16 bits
    // The newest entry of each hash is found by its hash.
    static constexpr std::size_t kBuckets = 2 * kEntries;

    static std::uint64_t Hash(std::string_view line, std::int32_t mode, bool format_values);

    // The number of the newest entry made for this hash (any entry when none
    // was).
    std::size_t Number_of(std::uint64_t hash) const {
        return buckets_.empty() ? 0 : buckets_[hash % kBuckets];
    }
    // Entry number n when it holds the line under this key, or nullptr.
    const TLineMemoEntry* Find_at(std::size_t n, std::string_view line, std::int32_t mode,
                                  bool format_values) const {
        if (n >= entries_.size()) return nullptr;
        const TLineMemoEntry& e = entries_[n];
        if (e.used && e.mode == mode && e.format_values == format_values &&
            Same_text(e.Line(), line))
            return &e;
        return nullptr;
    }
    // The entry of the line, or nullptr.
    const TLineMemoEntry* Find(std::string_view line, std::int32_t mode, bool format_values,
                               std::uint64_t hash) const {
        return Find_at(Number_of(hash), line, mode, format_values);
    }
    // A new entry for the line, keyed and otherwise as it was: the caller
    // fills in every result field. Number_of(hash) names it afterwards.
    TLineMemoEntry& Slot(std::string_view line, std::int32_t mode, bool format_values,
                         std::uint64_t hash);
    void Clear();

  private:
    // Made at the first line kept.
    std::vector<TLineMemoEntry> entries_;
    std::vector<std::uint16_t> buckets_;
    std::size_t next_ = 0;
    std::uint64_t last_id_ = 0;
};
