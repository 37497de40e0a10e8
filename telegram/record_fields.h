// What the record field list (record_fields.def) tells, as tables the code
// can read when compiling: the lines that write record fields
// (TObisField), each field's line and role, and the bits of fields_sent.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/types.h"

// Where a recognised value goes in the parsed-telegram record: one kind of
// line each (of every M-Bus channel for the channel lines).
enum class TObisField : std::uint8_t {
    None,
#define TELVANE_LINE(name, fields_of) name,
#include "telegram/record_fields.def"
};

inline constexpr std::size_t kRecordLines = 0
#define TELVANE_LINE(name, fields_of) +1
#include "telegram/record_fields.def"
    ;

// What a line writes into a field (see record_fields.def).
enum class TFieldRole : std::uint8_t { None, Value, Unit, Remark, Found, Parsed };
enum class TFieldLife : std::uint8_t { Reset, Kept };
enum class TFieldJson : std::uint8_t { Json, Flag, Hidden };

// The time stamp a record holds when its line did not come:
// 2000-01-01 00:01:00, as DefaultTimeStamp() gives it.
inline constexpr TDateTime kNoTimeStamp = 36526.0 + 60000.0 / 86400000.0;

// One field of the list.
struct TRecordField {
    std::string_view name;
    TObisField line = TObisField::None;
    TFieldRole role = TFieldRole::None;
    int channel = 0;  // M-Bus channel 1 to 4; 0 for the other fields
    TFieldLife life = TFieldLife::Reset;
    TFieldJson json = TFieldJson::Json;
};

inline constexpr auto kRecordFields = std::to_array<TRecordField>({
#define TELVANE_FIELD(type, name, reset, line, role, life, json) \
    {#name, TObisField::line, TFieldRole::role, 0, TFieldLife::life, TFieldJson::json},
#define TELVANE_MBUS_FIELD(n, type, part, reset, line, role, life, json) \
    {"mBus" #n "_" #part, TObisField::line, TFieldRole::role, n,         \
     TFieldLife::life,    TFieldJson::json},
#include "telegram/record_fields.def"
});

// The fields in the JSON record object.
inline constexpr std::size_t kRecordJsonFields = [] {
    std::size_t n = 0;
    for (const TRecordField& f : kRecordFields) n += f.json != TFieldJson::Hidden ? 1 : 0;
    return n;
}();

// The line whose unit and remark a line writes: itself, or for a line that
// keeps no value of its own, the line it shares them with.
inline constexpr TObisField Fields_of(TObisField line) {
    constexpr TObisField kOwn = TObisField::None;
    constexpr TObisField kFieldsOf[] = {
        TObisField::None,
#define TELVANE_LINE(name, fields_of) TObisField::fields_of,
#define Own None
#include "telegram/record_fields.def"
#undef Own
    };
    const TObisField of = kFieldsOf[static_cast<std::size_t>(line)];
    return of == kOwn ? line : of;
}

// A line of the M-Bus channels: its fields are those of a channel.
inline constexpr bool Is_channel_line(TObisField line) {
    for (const TRecordField& f : kRecordFields) {
        if (f.line == Fields_of(line) && f.line != TObisField::None) return f.channel > 0;
    }
    return false;
}

// Per line (TObisField as index): its first bit in fields_sent, which has
// a bit per line and per channel for the channel lines, and whether it is a
// channel line. Read for every line of every telegram, so worked out once.
struct TSentBits {
    std::array<std::uint16_t, kRecordLines + 1> base{};
    std::array<bool, kRecordLines + 1> channel_line{};
    std::size_t count = 0;
};
inline constexpr TSentBits kSentBits = [] {
    TSentBits bits;
    for (std::size_t i = 1; i <= kRecordLines; ++i) {
        bits.base[i] = static_cast<std::uint16_t>(bits.count);
        bits.channel_line[i] = Is_channel_line(static_cast<TObisField>(i));
        bits.count += bits.channel_line[i] ? 4 : 1;
    }
    return bits;
}();
using TFieldsSent = std::bitset<kSentBits.count>;

// The bit of a line of a channel (0 for the lines outside the channels),
// or -1 when there is none: no line, or a channel the line does not have.
inline constexpr int Sent_bit(TObisField line, int channel) {
    if (line == TObisField::None) return -1;
    const auto i = static_cast<std::size_t>(line);
    const int base = kSentBits.base[i];
    if (kSentBits.channel_line[i]) return channel >= 1 && channel <= 4 ? base + channel - 1 : -1;
    return channel == 0 ? base : -1;
}

namespace record_fields_detail {

// Every line writes fields: its own, or the unit and remark of the line it
// names; a line's fields are all of a channel or none.
constexpr bool Lines_write_fields() {
    for (std::size_t i = 1; i <= kRecordLines; ++i) {
        const auto line = static_cast<TObisField>(i);
        int own = 0, shared = 0;
        bool channel = false, other = false;
        for (const TRecordField& f : kRecordFields) {
            if (f.line == line) {
                ++own;
                (f.channel > 0 ? channel : other) = true;
            }
            if (f.line == Fields_of(line) &&
                (f.role == TFieldRole::Unit || f.role == TFieldRole::Remark))
                ++shared;
        }
        if (channel && other) return false;
        if (Fields_of(line) == line ? own == 0 : own != 0 || shared == 0) return false;
    }
    return true;
}
static_assert(Lines_write_fields(), "each TObisField writes its own fields or shares another's");

// A field with a line has a role there, one without has none; a line has
// at most one unit and one remark per channel.
constexpr bool Roles_fit() {
    for (const TRecordField& f : kRecordFields) {
        if ((f.line == TObisField::None) != (f.role == TFieldRole::None)) return false;
        if (f.role != TFieldRole::Unit && f.role != TFieldRole::Remark) continue;
        int same = 0;
        for (const TRecordField& g : kRecordFields)
            same += g.line == f.line && g.role == f.role && g.channel == f.channel ? 1 : 0;
        if (same != 1) return false;
    }
    return true;
}
static_assert(Roles_fit(),
              "a field has a role exactly when it has a line, and one unit and one remark at most");

}  // namespace record_fields_detail
