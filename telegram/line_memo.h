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
    static constexpr std::size_t kSlots = 1024;  // slot numbers fit 16 bits

    static std::uint64_t Hash(std::string_view line, std::int32_t mode, bool format_values);

    static std::size_t Slot_of(std::uint64_t hash) { return hash % kSlots; }

    // The entry in the given slot when it holds the line under this key, or
    // nullptr.
    const TLineMemoEntry* Find_at(std::size_t slot, std::string_view line, std::int32_t mode,
                                  bool format_values) const {
        if (slot >= slots_.size()) return nullptr;
        const TLineMemoEntry& e = slots_[slot];
        if (e.used && e.mode == mode && e.format_values == format_values &&
            Same_text(e.Line(), line))
            return &e;
        return nullptr;
    }
    // The entry of the line, or nullptr.
    const TLineMemoEntry* Find(std::string_view line, std::int32_t mode, bool format_values,
                               std::uint64_t hash) const {
        return Find_at(Slot_of(hash), line, mode, format_values);
    }
    // The slot for the line, keyed and otherwise as it was: the caller
    // fills in every result field.
    TLineMemoEntry& Slot(std::string_view line, std::int32_t mode, bool format_values,
                         std::uint64_t hash);
    void Clear();

  private:
    // Made at the first line kept (kSlots entries).
    std::vector<TLineMemoEntry> slots_;
    std::uint64_t last_id_ = 0;
};
