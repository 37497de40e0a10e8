#include "telegram/obis_code_table.h"

#include <bit>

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

// --- One-pass code finder ---------------------------------------------------
//
// An Aho-Corasick automaton over all codes of the table, as a full transition
// table over the few characters that codes use. One walk over a line yields
// the set of table entries whose code occurs anywhere in it.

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
    int states = 1;
    bool overflow = false;
};

constexpr TTrie build_trie() {
    TTrie t;
    for (auto& row : t.next) row.fill(-1);
    for (const TObisCodeEntry& e : kObisCodeTable) {
        int s = 0;
        for (char ch : e.code) {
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
    }
    return t;
}

constexpr int trie_states() {
    const TTrie t = build_trie();
    return t.overflow ? -1 : t.states;
}
constexpr int kStates = trie_states();
static_assert(kStates > 0, "the automaton fits its state budget");

struct TAutomaton {
    std::array<std::array<std::uint16_t, kClasses>, kStates> delta{};
    std::array<std::array<std::uint64_t, 2>, kStates> out{};
};

constexpr TAutomaton build_automaton() {
    const TTrie t = build_trie();
    TAutomaton a;
    std::array<int, kStates> fail{};
    // Codes ending in each trie state.
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        int s = 0;
        for (char ch : kObisCodeTable[i].code)
            s = t.next[s][kClass[static_cast<unsigned char>(ch)]];
        a.out[s][i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // Breadth-first: fail links, inherited outputs and the full transition table.
    std::array<int, kStates> queue{};
    int head = 0, tail = 0;
    for (int c = 0; c < kClasses; ++c) {
        const int n = t.next[0][c];
        if (n > 0) {
            fail[n] = 0;
            a.delta[0][c] = static_cast<std::uint16_t>(n);
            queue[tail++] = n;
        } else {
            a.delta[0][c] = 0;
        }
    }
    while (head < tail) {
        const int s = queue[head++];
        a.out[s][0] |= a.out[fail[s]][0];
        a.out[s][1] |= a.out[fail[s]][1];
        for (int c = 0; c < kClasses; ++c) {
            const int n = t.next[s][c];
            if (n > 0) {
                fail[n] = a.delta[fail[s]][c];
                a.delta[s][c] = static_cast<std::uint16_t>(n);
                queue[tail++] = n;
            } else {
                a.delta[s][c] = a.delta[fail[s]][c];
            }
        }
    }
    return a;
}

constexpr TAutomaton kAutomaton = build_automaton();

// Per mode: the entries that have a rule in that mode.
constexpr std::array<std::array<std::uint64_t, 2>, 16> make_mode_masks() {
    std::array<std::array<std::uint64_t, 2>, 16> m{};
    for (int mode = 0; mode < 16; ++mode) {
        for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
            if (kObisCodeTable[i].rule_for(mode) != nullptr) {
                m[mode][i / 64] |= std::uint64_t{1} << (i % 64);
            }
        }
    }
    return m;
}
constexpr auto kModeMasks = make_mode_masks();

}  // namespace

int obis_find_entry(std::string_view line, std::int32_t mode) {
    if (mode < 0 || mode >= static_cast<std::int32_t>(kModeMasks.size())) return -1;
    std::uint64_t lo = 0, hi = 0;
    std::uint16_t s = 0;
    for (const char ch : line) {
        s = kAutomaton.delta[s][kClass[static_cast<unsigned char>(ch)]];
        lo |= kAutomaton.out[s][0];
        hi |= kAutomaton.out[s][1];
    }
    lo &= kModeMasks[mode][0];
    hi &= kModeMasks[mode][1];
    if (lo != 0) return std::countr_zero(lo);
    if (hi != 0) return 64 + std::countr_zero(hi);
    return -1;
}
