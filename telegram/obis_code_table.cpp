#include "telegram/obis_code_table.h"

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

int obis_find_entry(std::string_view line, std::int32_t mode) {
    if (mode < 0 || mode >= static_cast<std::int32_t>(kEntryOfState.size())) return -1;
    const std::uint8_t* entry_of = kEntryOfState[static_cast<std::size_t>(mode)].data();
    const std::uint16_t* next = kFlatTrie.data();
    std::uint8_t best = kNoEntry;
    // A line nearly always opens with its code, so its first ":" is looked
    // for where a code has it before a library search is set up.
    std::size_t colon = line.size() > kColumnOfColon && line[kColumnOfColon] == ':'
                            ? kColumnOfColon
                            : line.find(':', kColumnOfColon);
    for (; colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
        const unsigned a = digit_value(line[colon - 3]), b = digit_value(line[colon - 1]);
        if (a > 9 || b > 9 || line[colon - 2] != '-') continue;
        std::uint32_t row = kAfterOpening[a * 10 + b];
        for (std::size_t i = colon + 1; row != 0 && i < line.size(); ++i) {
            row = next[row + kClass[static_cast<unsigned char>(line[i])]];
            const std::uint8_t e = entry_of[row >> 4];
            best = e < best ? e : best;
        }
    }
    return best == kNoEntry ? -1 : best;
}
