// Text that is safe to show: everything the checker writes is UTF-8, and no
// control character ever reaches the terminal, a pipe or a file raw.
//
// Texts come in three kinds. Meter text (telegram lines, values, CRC
// characters) is Latin-1, one byte one character; the program's own tables
// (descriptions, remarks, reference codes) are Windows-1252; names the user
// gave (file names, device paths) are taken as UTF-8, and a byte that is not
// part of a valid UTF-8 sequence is escaped. Control characters (0x00-0x1F,
// 0x7F, and 0x80-0x9F of Latin-1 meter text) are written as \xHH in plain
// text and CSV, and with JSON's own escapes in JSON.
//
// The conversion is one pass over a table per kind and form; runs of plain
// ASCII are found eight bytes at a time and copied whole.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "buffered_writer.h"

enum class TTextKind : std::uint8_t { Meter, Table, Name };
// Plain: text lines and columns. Json: the inside of a JSON string (quotes,
// backslashes and control characters escaped). Csv: the inside of a quoted
// CSV field (quotes doubled, control characters as in plain text).
enum class TTextForm : std::uint8_t { Plain, Json, Csv };

namespace safe_text_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

constexpr std::uint64_t Has_zero_byte(std::uint64_t v) {
    return (v - kOnes) & ~v & kHighs;
}

// Not 0 when the word holds a byte that the form does not copy as it is.
// A byte's high bit is set for 0x80 and above (x), for 0x7F (x + 1; a carry
// only comes out of 0xFF, itself found) and below 0x20 (x - 0x20 with the
// byte's high bit clear); a borrow or carry may only mark more bytes of a
// word that has a special byte anyway.
template <TTextForm form>
inline std::uint64_t Special8(std::uint64_t x) {
    std::uint64_t special = x | (x + kOnes) | ((x - 0x20 * kOnes) & ~x);
    if constexpr (form != TTextForm::Plain) {
        const std::uint64_t quote = x ^ ('"' * kOnes);
        special |= (quote - kOnes) & ~quote;
    }
    if constexpr (form == TTextForm::Json) {
        const std::uint64_t backslash = x ^ ('\\' * kOnes);
        special |= (backslash - kOnes) & ~backslash;
    }
    return special & kHighs;
}

template <TTextForm form>
inline bool Clean8(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return Special8<form>(x) == 0;
}

template <TTextForm form>
constexpr bool Clean_byte(unsigned char b) {
    return b >= 0x20 && b < 0x7F && !(form != TTextForm::Plain && b == '"') &&
           !(form == TTextForm::Json && b == '\\');
}

// The whole text is printable ASCII that the form copies as it is: eight
// bytes at a time, the last word overlapping the one before.
template <TTextForm form>
inline bool All_clean(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (!Clean_byte<form>(static_cast<unsigned char>(p[i]))) return false;
        return true;
    }
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (!Clean8<form>(p + i)) return false;
    return Clean8<form>(p + n - 8);
}

// Copies n bytes from p to dst with word moves that overlap (no byte read
// outside the text or written outside dst .. dst + n) and returns what
// Special8 finds in them: 0 when the form copies the text as it is.
template <TTextForm form>
[[gnu::always_inline]] inline std::uint64_t Copy_checked(char* dst, const char* p, std::size_t n) {
    std::uint64_t special = 0;
    if (n >= 8) {
        std::uint64_t x;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&x, p + i, 8);
            special |= Special8<form>(x);
            std::memcpy(dst + i, &x, 8);
        }
        std::memcpy(&x, p + n - 8, 8);
        special |= Special8<form>(x);
        std::memcpy(dst + n - 8, &x, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        special = Special8<form>(a | static_cast<std::uint64_t>(b) << 32);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n > 0) {
        // Up to three bytes, checked in a word whose other bytes are 'A'.
        const auto b0 = static_cast<unsigned char>(p[0]);
        const auto b1 = static_cast<unsigned char>(p[n / 2]);
        const auto b2 = static_cast<unsigned char>(p[n - 1]);
        special = Special8<form>(0x4141414141000000ULL | b0 | static_cast<std::uint64_t>(b1) << 8 |
                                 static_cast<std::uint64_t>(b2) << 16);
        dst[0] = static_cast<char>(b0);
        dst[n / 2] = static_cast<char>(b1);
        dst[n - 1] = static_cast<char>(b2);
    }
    return special;
}

#if defined(__SSE2__)
constexpr bool kHaveSse2 = true;
#else
constexpr bool kHaveSse2 = false;
#endif

// Copy_checked with 16-byte moves and checks for texts of 16 bytes and more
// (SSE2 is part of every x86-64; wide = false, or another machine, takes the
// word-at-a-time path). Not 0 when the form does not copy the text as it is.
template <TTextForm form, bool wide = kHaveSse2>
[[gnu::always_inline]] inline std::uint64_t Copy_checked_wide(char* dst, const char* p,
                                                              std::size_t n) {
#if defined(__SSE2__)
    if constexpr (wide) {
        if (n >= 16) {
            // Signed compare: below 0x20 and 0x80 and above at once.
            const __m128i space = _mm_set1_epi8(0x20);
            const __m128i del = _mm_set1_epi8(0x7F);
            const auto special = [&](__m128i x) {
                __m128i s = _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del));
                if constexpr (form != TTextForm::Plain)
                    s = _mm_or_si128(s, _mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
                if constexpr (form == TTextForm::Json)
                    s = _mm_or_si128(s, _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
                return s;
            };
            __m128i found = _mm_setzero_si128();
            for (std::size_t i = 0; i + 16 < n; i += 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                found = _mm_or_si128(found, special(x));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), x);
            }
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
            found = _mm_or_si128(found, special(x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), x);
            return static_cast<std::uint64_t>(_mm_movemask_epi8(found));
        }
    }
#endif
    return Copy_checked<form>(dst, p, n);
}

}  // namespace safe_text_detail

// The conversion of a text that is not plain ASCII.
void Put_text_converted(TBufferedWriter& out, std::string_view text, TTextKind kind,
                        TTextForm form);

// Nearly every text is plain ASCII: one check, one copy, inline.
template <TTextForm form>
inline void Put_text(TBufferedWriter& out, std::string_view text, TTextKind kind) {
    if (safe_text_detail::All_clean<form>(text)) {
        out.Put(text);
    } else {
        Put_text_converted(out, text, kind, form);
    }
}

inline void Put_text(TBufferedWriter& out, std::string_view text, TTextKind kind, TTextForm form) {
    switch (form) {
        case TTextForm::Plain:
            return Put_text<TTextForm::Plain>(out, text, kind);
        case TTextForm::Json:
            return Put_text<TTextForm::Json>(out, text, kind);
        case TTextForm::Csv:
            break;
    }
    Put_text<TTextForm::Csv>(out, text, kind);
}
// The same into a string, for messages on standard error.
std::string Safe_text(std::string_view text, TTextKind kind);
