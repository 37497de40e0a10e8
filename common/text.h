// Text helpers: compares, copies and searches on 8-bit (Latin-1) text, where
// one byte is one character. Positions of PosEx are 1-based, 0 meaning "not
// found".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

std::int32_t PosEx(std::string_view SubStr, std::string_view S, std::uint32_t Offset = 1);

// Appends the pieces of S between Delimiter characters to Strings.
void Split(std::string_view S, std::string_view Delimiter, std::vector<std::string>* Strings);

// Equality of two texts of a few characters (codes, units, verdicts),
// compared in place: shorter than the set-up of a library compare.
inline bool Same_short_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    return i == a.size();
}

// Equality of n bytes at a and b. Grid cells, record texts and telegram lines
// are compared before they are written or taken again, mostly a few dozen
// bytes that are equal: up to 128 bytes take word compares (the last word
// overlapping the one before) instead of a library call.
[[gnu::always_inline]] inline bool Same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        if (n > 128) return std::memcmp(a, b, n) == 0;
        const auto load = [](const char* p) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            return w;
        };
        std::uint64_t diff = load(a + n - 8) ^ load(b + n - 8);
        for (std::size_t i = 0; i + 8 < n && diff == 0; i += 8) diff = load(a + i) ^ load(b + i);
        return diff == 0;
    }
    if (n >= 4) {
        std::uint32_t a0, b0, a1, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Equality of two texts of any length, by Same_bytes.
[[gnu::always_inline]] inline bool Same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && Same_bytes(a.data(), b.data(), a.size());
}

// Writes text into out, reusing its storage; text must not lie inside out.
// The line dispatcher writes a code, unit or verdict of a few characters into
// each of its outputs for every line; std::string::assign takes these through
// its general replace (overlap checks, memmove), which costs several times the
// copy itself, and often the same text is there already.
inline void Set_text(std::string& out, std::string_view text) {
    if (Same_short_text(out, text)) return;
    out.clear();
    out.append(text.data(), text.size());
}
// The same for a string literal: with its length known when compiling, the
// compare becomes a few word compares instead of a loop. The text is the
// array's characters less a final NUL, so a filled char array that is not a
// literal is taken whole.
template <std::size_t N>
inline void Set_text(std::string& out, const char (&literal)[N]) {
    const std::size_t n = literal[N - 1] == '\0' ? N - 1 : N;
    if (out.size() == n && std::memcmp(out.data(), literal, n) == 0) return;
    out.clear();
    out.append(literal, n);
}

// Position of the first c in s at or after from; npos when there is none.
// For searches whose character nearly always stands right where the search
// starts (the "(" that opens a value part): a plain loop is done at once,
// while a library search first sets up its block-wise scan. Further off, the
// library search takes fewer instructions.
constexpr std::size_t Find_char(std::string_view s, char c, std::size_t from = 0) {
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == c) return i;
    }
    return std::string_view::npos;
}

// Calls found(position) for every c in text, in order. Telegram texts hold a
// ":" or CR about every two dozen characters: where the processor allows, 32
// characters are compared at once, which costs less than a library search
// per occurrence; elsewhere memchr finds them one by one.
namespace helpers_detail {
bool Can_compare_32();
#if defined(__x86_64__) || defined(__i386__)
template <class F>
__attribute__((target("avx2"))) void For_each_char_32(std::string_view text, char c, F& found) {
    const std::size_t n = text.size();
    const __m256i wanted = _mm256_set1_epi8(c);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
        auto hits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, wanted)));
        for (; hits != 0; hits &= hits - 1) found(i + static_cast<unsigned>(__builtin_ctz(hits)));
    }
    for (; i < n; ++i) {
        if (text[i] == c) found(i);
    }
}
#endif
template <class F>
void For_each_char_portable(std::string_view text, char c, F& found) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
        if (p == nullptr) break;
        found(static_cast<std::size_t>(p - begin));
    }
}
}  // namespace helpers_detail

template <class F>
void For_each_char(std::string_view text, char c, F&& found) {
#if defined(__x86_64__) || defined(__i386__)
    if (helpers_detail::Can_compare_32()) {
        helpers_detail::For_each_char_32(text, c, found);
        return;
    }
#endif
    helpers_detail::For_each_char_portable(text, c, found);
}

// The first offset at or after `from` at which a and b (n characters each)
// differ, or n. Two telegrams of one meter differ in a few values: 32
// characters are compared at once where the processor allows, eight
// otherwise.
std::size_t First_difference(const char* a, const char* b, std::size_t n, std::size_t from);
// The offsets at which a and b (n characters each) differ, in order, into
// at; false (at then holds some of them) when there are more than most.
bool Differences(const char* a, const char* b, std::size_t n, std::size_t most,
                 std::vector<std::size_t>& at);
namespace helpers_detail {
std::size_t First_difference_portable(const char* a, const char* b, std::size_t n,
                                      std::size_t from);
bool Differences_portable(const char* a, const char* b, std::size_t n, std::size_t most,
                          std::vector<std::size_t>& at);
}
