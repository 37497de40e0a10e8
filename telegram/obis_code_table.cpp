#include "telegram/obis_code_table.h"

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

// Modes 1-12, 14 and 15 only, and within one code no mode in two rules.
constexpr bool modes_valid() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        std::uint16_t seen = 0;
        for (const TObisRule& r : e.rules) {
            if (r.parser == TObisParser::None) {
                if (r.modes != 0) return false;
                continue;
            }
            if (r.modes == 0 || (r.modes & ~kObisAllModes) != 0) return false;
            if ((seen & r.modes) != 0) return false;
            seen = static_cast<std::uint16_t>(seen | r.modes);
        }
        if (seen == 0) return false;
    }
    return true;
}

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
static_assert(modes_valid(), "rules name modes 1-12, 14, 15 only, each mode once per code");
static_assert(rows_valid(), "rows are 0-150");
static_assert(channels_match_codes(), "channel numbers agree with the codes");
static_assert(kObisCodeTable.size() <= 128, "the code set is two 64-bit words");

// --- Code finder -------------------------------------------------------------
//
// Every code has its ":" as fourth character, so every place where a code
// occurs in a line starts three characters before one of the line's ":".
// The finder looks for ":" (memchr speed) and walks a prefix trie of all
// codes from three characters before each one; a line usually has a single
// ":", so it costs one fast search plus one short walk, whatever the number
// of codes.

constexpr std::size_t kColumnOfColon = 3;

constexpr bool colon_is_fourth() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        if (e.code.size() <= kColumnOfColon || e.code[kColumnOfColon] != ':') return false;
    }
    return true;
}
static_assert(colon_is_fourth(), "the finder anchors codes on their fourth character");

constexpr int kClasses = 16;  // class 0: a character no code uses

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> cls{};
    int next = 1;
    for (const TObisCodeEntry& e : kObisCodeTable) {
        for (char ch : e.code) {
            const auto c = static_cast<unsigned char>(ch);
            if (cls[c] == 0) cls[c] = static_cast<std::uint8_t>(next++);
        }
    }
    return cls;
}
constexpr std::array<std::uint8_t, 256> kClass = make_classes();

constexpr int class_count() {
    int n = 0;
    for (std::uint8_t c : kClass) n = c > n ? c : n;
    return n + 1;
}
static_assert(class_count() <= kClasses, "codes use at most 15 distinct characters");

constexpr int kMaxTrieStates = 1024;

struct TTrie {
    std::array<std::array<std::int16_t, kClasses>, kMaxTrieStates> next{};
    std::array<std::int16_t, kObisCodeTable.size()> end_state{};  // state where each code ends
    int states = 1;
    bool overflow = false;
};

constexpr TTrie build_trie() {
    TTrie t;
    for (auto& row : t.next) row.fill(-1);
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        int s = 0;
        for (char ch : kObisCodeTable[i].code) {
            const int c = kClass[static_cast<unsigned char>(ch)];
            if (t.next[s][c] < 0) {
                if (t.states >= kMaxTrieStates) {
                    t.overflow = true;
                    return t;
                }
                t.next[s][c] = static_cast<std::int16_t>(t.states++);
            }
            s = t.next[s][c];
        }
        t.end_state[i] = static_cast<std::int16_t>(s);
    }
    return t;
}
constexpr TTrie kTrie = build_trie();
static_assert(!kTrie.overflow, "the trie fits its state budget");
constexpr int kStates = kTrie.states;

// Transitions, flattened; a state is kept as the offset of its row (state
// number times 16), which keeps a multiply off the chain of dependent loads.
// Nothing leads back to the root, so offset 0 also means "no code goes on
// this way".
static_assert(kClasses == 16, "a row offset is the state number shifted by 4");
static_assert(std::size_t{kStates} * kClasses <= 0xFFFF, "row offsets fit 16 bits");
using TFlatTrie = std::array<std::uint16_t, std::size_t{kStates} * kClasses>;

constexpr TFlatTrie make_flat_trie() {
    TFlatTrie f{};
    for (int s = 0; s < kStates; ++s) {
        for (int c = 0; c < kClasses; ++c) {
            const int n = kTrie.next[s][c];
            f[static_cast<std::size_t>(s * kClasses + c)] =
                static_cast<std::uint16_t>(n < 0 ? 0 : n * kClasses);
        }
    }
    return f;
}
constexpr TFlatTrie kFlatTrie = make_flat_trie();

// Per mode and state: the entry whose code ends in that state when the mode
// tries it, else kNoEntry. Entry numbers are table order, so the smallest one
// met over all walks of a line is the winner.
constexpr std::uint8_t kNoEntry = 0xFF;
static_assert(kObisCodeTable.size() < kNoEntry, "entry numbers fit a byte");
using TEntryOfState = std::array<std::array<std::uint8_t, kStates>, 16>;

constexpr TEntryOfState make_entry_of_state() {
    TEntryOfState t{};
    for (auto& row : t) row.fill(kNoEntry);
    for (int mode = 0; mode < 16; ++mode) {
        for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
            if (kObisCodeTable[i].tried_in(mode)) {
                t[mode][static_cast<std::size_t>(kTrie.end_state[i])] =
                    static_cast<std::uint8_t>(i);
            }
        }
    }
    return t;
}
constexpr TEntryOfState kEntryOfState = make_entry_of_state();

// Per mode and state: the smallest entry whose code ends on the way from the
// root to that state. A walk visits exactly those states, so only the state
// it ends in needs a look-up. Children are made after their parents, so a
// parent's number is smaller and its value is ready first.
constexpr TEntryOfState make_best_on_path() {
    std::array<std::int16_t, kStates> parent{};
    for (int st = 0; st < kStates; ++st) {
        for (int c = 0; c < kClasses; ++c) {
            const int child = kTrie.next[st][c];
            if (child > 0) parent[static_cast<std::size_t>(child)] = static_cast<std::int16_t>(st);
        }
    }
    TEntryOfState t = kEntryOfState;
    for (auto& row : t) {
        for (std::size_t st = 1; st < row.size(); ++st) {
            const std::uint8_t up = row[static_cast<std::size_t>(parent[st])];
            if (up < row[st]) row[st] = up;
        }
    }
    return t;
}
constexpr TEntryOfState kBestOnPath = make_best_on_path();

constexpr bool parents_come_first() {
    for (int st = 0; st < kStates; ++st) {
        for (int c = 0; c < kClasses; ++c) {
            if (kTrie.next[st][c] >= 0 && kTrie.next[st][c] <= st) return false;
        }
    }
    return true;
}
static_assert(parents_come_first(), "states are numbered in the order they are made");

// Every code holds a single ":", so a walk that goes on past the fourth
// character never crosses another one.
constexpr bool one_colon_per_code() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        for (std::size_t k = kColumnOfColon + 1; k < e.code.size(); ++k) {
            if (e.code[k] == ':') return false;
        }
    }
    return true;
}
static_assert(one_colon_per_code(), "codes hold one colon");

// Every code opens with "d-d:" (two digits). The state after those four
// characters is looked up directly by the two digits, which takes four steps
// off the walk's chain of dependent loads.
constexpr bool opens_with_digit_dash_digit_colon() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        const std::string_view c = e.code;
        if (c.size() < 5 || c[0] < '0' || c[0] > '9' || c[1] != '-' || c[2] < '0' || c[2] > '9' ||
            c[3] != ':') {
            return false;
        }
    }
    return true;
}
static_assert(opens_with_digit_dash_digit_colon(), "codes open with d-d:");

constexpr std::array<std::uint16_t, 100> make_after_opening() {
    std::array<std::uint16_t, 100> t{};
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 10; ++b) {
            const char opening[] = {static_cast<char>('0' + a), '-', static_cast<char>('0' + b),
                                    ':'};
            std::uint32_t row = 0;
            for (char ch : opening) {
                row = kFlatTrie[row + kClass[static_cast<unsigned char>(ch)]];
                if (row == 0) break;
            }
            t[static_cast<std::size_t>(a * 10 + b)] = static_cast<std::uint16_t>(row);
        }
    }
    return t;
}
constexpr std::array<std::uint16_t, 100> kAfterOpening = make_after_opening();

constexpr unsigned digit_value(char c) {
    return static_cast<unsigned char>(c) - unsigned{'0'};
}

}  // namespace

namespace {

// --- Whole codes looked up directly -------------------------------------------
//
// A line nearly always opens with a whole code followed by "(". The walk of
// such a text is known beforehand: it ends in the code's own state, on the
// "(". The first 16 characters of the line, cut at the first "(", are looked
// up in a hash table of the codes and compared in full; anything else walks.

constexpr std::size_t kKeyBytes = 16;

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

struct TCodeSlots {
    std::array<std::uint8_t, kSlots> entry{};  // kNoEntry: no code
    std::array<TCodeKey, kObisCodeTable.size()> key{};
    bool collision = false;
};

constexpr TCodeSlots make_code_slots() {
    TCodeSlots t;
    t.entry.fill(kNoEntry);
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        const std::string_view code = kObisCodeTable[i].code;
        t.key[i] = key_of(code);
        if (code.size() >= kKeyBytes) continue;  // such a code is always walked
        std::uint8_t& e = t.entry[slot_of(t.key[i])];
        if (e != kNoEntry) t.collision = true;
        e = static_cast<std::uint8_t>(i);
    }
    return t;
}
constexpr TCodeSlots kCodeSlots = make_code_slots();
// A collision would only send a code to the walk; the multiplier was chosen
// so that every code has a slot of its own.
static_assert(!kCodeSlots.collision, "every code has its own slot");

// Bytes of x equal to zero: the top bit of each such byte, exactly (no
// carries between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t x) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// When the line opens with a whole code and "(" within its first 16
// characters: what its walk gives (the smallest entry on the way and the
// position of the "(").
bool whole_code_at_start(std::string_view line, const std::uint8_t* best_of, std::uint8_t& best,
                         std::size_t& stop) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        if (line.size() < kKeyBytes) return false;
        std::uint64_t w0, w1;
        std::memcpy(&w0, line.data(), 8);
        std::memcpy(&w1, line.data() + 8, 8);
        constexpr std::uint64_t kOpen = 0x0101010101010101ull * '(';
        const std::uint64_t z0 = zero_bytes(w0 ^ kOpen), z1 = zero_bytes(w1 ^ kOpen);
        std::size_t p;
        TCodeKey k;
        if (z0 != 0) {
            p = static_cast<std::size_t>(std::countr_zero(z0)) / 8;
            k.k0 = w0 & ((std::uint64_t{1} << (8 * p)) - 1);  // p < 8
        } else if (z1 != 0) {
            p = 8 + static_cast<std::size_t>(std::countr_zero(z1)) / 8;
            k.k0 = w0;
            k.k1 = p == 8 ? 0 : w1 & ((std::uint64_t{1} << (8 * (p - 8))) - 1);
        } else {
            return false;
        }
        const std::uint8_t e = kCodeSlots.entry[slot_of(k)];
        if (e == kNoEntry || kObisCodeTable[e].code.size() != p || kCodeSlots.key[e].k0 != k.k0 ||
            kCodeSlots.key[e].k1 != k.k1) {
            return false;
        }
        best = best_of[static_cast<std::size_t>(kTrie.end_state[e])];
        stop = p;
        return true;
    }
}

// The walk of the trie from the ":" at colon; returns the smallest entry
// whose code starts three characters before it, and sets stop to the
// position of the character that ended the walk (the line's length when the
// line ran out first).
std::uint8_t walk_from_colon(std::string_view line, std::size_t colon, const std::uint8_t* best_of,
                             std::size_t& stop) {
    stop = colon;
    const unsigned a = digit_value(line[colon - 3]), b = digit_value(line[colon - 1]);
    if (a > 9 || b > 9 || line[colon - 2] != '-') return kNoEntry;
    std::uint32_t row = kAfterOpening[a * 10 + b];
    if (row == 0) return kNoEntry;
    const std::uint16_t* next = kFlatTrie.data();
    std::size_t i = colon + 1;
    for (; i < line.size(); ++i) {
        const std::uint32_t to = next[row + kClass[static_cast<unsigned char>(line[i])]];
        if (to == 0) break;
        row = to;
    }
    stop = i;
    return best_of[row >> 4];
}

std::size_t find_colon(std::string_view line, std::size_t from) {
    if (from >= line.size()) return std::string_view::npos;
    const void* p = std::memchr(line.data() + from, ':', line.size() - from);
    return p == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(p) - line.data());
}

}  // namespace

TObisFind obis_find(std::string_view line, std::int32_t mode) {
    TObisFind found;
    if (mode < 0 || mode >= static_cast<std::int32_t>(kBestOnPath.size())) return found;
    const std::uint8_t* best_of = kBestOnPath[static_cast<std::size_t>(mode)].data();
    std::uint8_t best = kNoEntry;
    std::size_t colon;
    if (line.size() > kColumnOfColon && line[kColumnOfColon] == ':') {
        // A line nearly always opens with its code. The walk from its ":"
        // ends on the "(" of the value: every character before that one
        // belongs to some code and no code holds "(", so it is the line's
        // first "(". No ":" lies inside the walk either, so the search for
        // further ones starts where it ended.
        std::size_t stop = kColumnOfColon;
        if (!whole_code_at_start(line, best_of, best, stop)) {
            best = walk_from_colon(line, kColumnOfColon, best_of, stop);
        }
        if (stop < line.size() && line[stop] == '(' && stop > kColumnOfColon) found.open = stop;
        colon = find_colon(line, stop == kColumnOfColon ? kColumnOfColon + 1 : stop);
    } else {
        colon = find_colon(line, kColumnOfColon);
    }
    for (; colon != std::string_view::npos; colon = find_colon(line, colon + 1)) {
        std::size_t stop;
        const std::uint8_t e = walk_from_colon(line, colon, best_of, stop);
        best = e < best ? e : best;
    }
    found.entry = best == kNoEntry ? -1 : best;
    return found;
}

int obis_find_entry(std::string_view line, std::int32_t mode) {
    return obis_find(line, mode).entry;
}
