#include "codes/obis_code_table.h"

#include <bit>
#include <cstring>

namespace {

// --- Consistency of the code table ------------------------------------------

constexpr bool codes_unique() {
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        if (kObisCodeTable[i].code.empty()) return false;
        for (std::size_t j = i + 1; j < kObisCodeTable.size(); ++j) {
            if (kObisCodeTable[i].code == kObisCodeTable[j].code) return false;
        }
    }
    return true;
}

// Modes of the version lists only, and within one code no mode in two rules.
constexpr bool modes_valid() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        TModeSet seen;
        for (const TObisRule& r : e.rules) {
            if (r.parser == TObisParser::None) {
                if (!r.modes.none()) return false;
                continue;
            }
            if (r.modes.none() || !r.modes.without(kObisAllModes).none()) return false;
            if (!(seen & r.modes).none()) return false;
            seen = seen | r.modes;
        }
        if (seen.none()) return false;
    }
    return true;
}

// The families that the protocol table gives are the mode sets the code
// table has always been written for.
namespace d = obis_code_table_detail;
static_assert(kObisAllModes == TModeSet{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16});
static_assert(d::kBel == TModeSet{4, 5, 6, 16} && d::kLux == TModeSet{7, 8, 9});
static_assert(d::kLuxNew == TModeSet{8, 9} && d::kWattHourModes == TModeSet{9, 10});
static_assert(d::kMbusIdDutch == TModeSet{1, 2, 3, 10, 11, 12, 14, 15});

constexpr bool row_valid(std::int32_t row) {
    return row >= 0 && row <= Max_OBIS_elements;
}

constexpr bool rows_valid() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        if (e.channel < 0 || e.channel > 4) return false;
        for (const TObisRule& r : e.rules) {
            if (r.parser == TObisParser::None) continue;
            if (!row_valid(e.row_of(r))) return false;
            if (r.row_by_device_type) {
                for (Mbus_submeter_type t : {mNONE, mGAS, mWATER, mHEAT, mUNKNOWN}) {
                    const TMbusReadingChoice c = mbus_reading_choice(t);
                    if (!row_valid(c.row_lux + e.channel - 1)) return false;
                    if (!row_valid(c.row_other + e.channel - 1)) return false;
                }
            }
        }
    }
    return true;
}

// The M-Bus codes carry their channel as second field (0-n:...).
constexpr bool channels_match_codes() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        if (e.channel == 0) continue;
        if (e.code.size() < 3 || e.code[2] != static_cast<char>('0' + e.channel)) return false;
    }
    return true;
}

static_assert(codes_unique(), "every code appears once");
static_assert(modes_valid(), "rules name modes 1-12, 14-16 only, each mode once per code");
static_assert(rows_valid(), "rows are 0-150");
static_assert(channels_match_codes(), "channel numbers agree with the codes");
static_assert(kObisCodeTable.size() <= 128, "the code set is two 64-bit words");
// --- Code finder -------------------------------------------------------------
//
// A line's code is the whole text before its first "(", or the whole line
// when it has none: a code elsewhere in the line, or one with anything
// before or after it, is no code of the line. The first 16 characters of the
// line, cut at the first "(", are looked up in a hash table of the codes and
// compared in full.

constexpr std::size_t kKeyBytes = 16;

constexpr bool codes_fit_the_key() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        if (e.code.size() >= kKeyBytes) return false;
    }
    return true;
}
static_assert(codes_fit_the_key(), "a code and the \"(\" after it lie within the key's bytes");

struct TCodeKey {
    std::uint64_t k0 = 0, k1 = 0;  // the characters, little-endian, zero after the code
};

constexpr TCodeKey key_of(std::string_view code) {
    TCodeKey k;
    for (std::size_t j = 0; j < code.size() && j < kKeyBytes; ++j) {
        const std::uint64_t b = static_cast<unsigned char>(code[j]);
        if (j < 8) {
            k.k0 |= b << (8 * j);
        } else {
            k.k1 |= b << (8 * (j - 8));
        }
    }
    return k;
}

constexpr int kSlotBits = 9;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

constexpr std::size_t slot_of(TCodeKey k) {
    return static_cast<std::size_t>(((k.k0 ^ k.k1) * 0xA9CD831118026939ull) >> (64 - kSlotBits));
}

constexpr std::uint8_t kNoEntry = 0xFF;
static_assert(kObisCodeTable.size() < kNoEntry, "entry numbers fit a byte");

struct TCodeSlots {
    std::array<std::uint8_t, kSlots> entry{};  // kNoEntry: no code
    std::array<TCodeKey, kObisCodeTable.size()> key{};
    bool collision = false;
};

constexpr TCodeSlots make_code_slots() {
    TCodeSlots t;
    t.entry.fill(kNoEntry);
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        t.key[i] = key_of(kObisCodeTable[i].code);
        std::uint8_t& e = t.entry[slot_of(t.key[i])];
        if (e != kNoEntry) t.collision = true;
        e = static_cast<std::uint8_t>(i);
    }
    return t;
}
constexpr TCodeSlots kCodeSlots = make_code_slots();
// The multiplier was chosen so that every code has a slot of its own.
static_assert(!kCodeSlots.collision, "every code has its own slot");

// Bytes of x equal to zero: the top bit of each such byte, exactly (no
// carries between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t x) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The first 16 characters of a line as two little-endian words, zero past
// the line's end.
void load_head(std::string_view line, std::uint64_t& w0, std::uint64_t& w1) {
    unsigned char b[kKeyBytes] = {};
    const std::size_t n = line.size() < kKeyBytes ? line.size() : kKeyBytes;
    if (n != 0) std::memcpy(b, line.data(), n);
    w0 = 0;
    w1 = 0;
    for (std::size_t j = 0; j < 8; ++j) {
        w0 |= std::uint64_t{b[j]} << (8 * j);
        w1 |= std::uint64_t{b[j + 8]} << (8 * j);
    }
}

}  // namespace

TObisFind obis_find(std::string_view line, std::int32_t mode) {
    TObisFind found;
    if (mode < 0 || mode >= static_cast<std::int32_t>(kObisRuleIndex.size())) return found;
    std::uint64_t w0, w1;
    if (std::endian::native == std::endian::little && line.size() >= kKeyBytes) {
        std::memcpy(&w0, line.data(), 8);
        std::memcpy(&w1, line.data() + 8, 8);
    } else {
        load_head(line, w0, w1);
    }
    // The code's length p: up to the first "(" among the first 16
    // characters, else the whole line when it is shorter than that.
    constexpr std::uint64_t kOpen = 0x0101010101010101ull * '(';
    const std::uint64_t z0 = zero_bytes(w0 ^ kOpen), z1 = zero_bytes(w1 ^ kOpen);
    std::size_t p;
    if (z0 != 0) {
        p = static_cast<std::size_t>(std::countr_zero(z0)) / 8;
    } else if (z1 != 0) {
        p = 8 + static_cast<std::size_t>(std::countr_zero(z1)) / 8;
    } else if (line.size() < kKeyBytes) {
        p = line.size();
    } else {
        return found;  // no code is that long
    }
    TCodeKey k;
    if (p < 8) {
        k.k0 = w0 & ((std::uint64_t{1} << (8 * p)) - 1);
    } else {
        k.k0 = w0;
        k.k1 = p == 8 ? 0 : w1 & ((std::uint64_t{1} << (8 * (p - 8))) - 1);
    }
    const std::uint8_t e = kCodeSlots.entry[slot_of(k)];
    // A zero byte in the line reads as the key's padding: the length tells.
    if (e == kNoEntry || kObisCodeTable[e].code.size() != p || kCodeSlots.key[e].k0 != k.k0 ||
        kCodeSlots.key[e].k1 != k.k1 || kObisRuleIndex[static_cast<std::size_t>(mode)][e] < 0) {
        return found;
    }
    found.entry = e;
    found.open = p < line.size() ? p : std::string_view::npos;
    return found;
}

int obis_find_entry(std::string_view line, std::int32_t mode) {
    return obis_find(line, mode).entry;
}
