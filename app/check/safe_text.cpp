/*
 * Converts text to safe UTF-8 through replacement tables built at compile time, one per form for
 * meter text and for table text; name text uses the meter tables plus a UTF-8 sequence check.
 * Put_text_converted walks the text in pieces, copies clean eight-byte words whole and replaces
 * other bytes from the table. Static assertions tie the tables to the header's inline word checks.
 */
#include "safe_text.h"

#include <array>
#include <cstring>

#include "buffered_writer.h"

namespace {

// What one byte becomes; length 0: the byte is copied as it is.
struct TReplacement {
    std::uint8_t length = 0;
    char bytes[7] = {};
};
using TTable = std::array<TReplacement, 256>;

// Windows-1252's characters at 0x80-0x9F; 0 where it has none.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Covers every input here, 0xA0-0xFF and the Windows-1252 table, all below U+10000; for example
// 0xE9 gives C3 A9.
constexpr TReplacement Utf8(char32_t c) {
    TReplacement r;
    if (c < 0x800) {
        r.length = 2;
        r.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        r.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        r.length = 3;
        r.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        r.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        r.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return r;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

constexpr TReplacement Text(const char* s) {
    TReplacement r;
    while (s[r.length] != '\0') {
        r.bytes[r.length] = s[r.length];
        ++r.length;
    }
    return r;
}

// A control character (or a byte with no character) in the form's escape.
constexpr TReplacement Escape(unsigned b, TTextForm form) {
    if (form == TTextForm::Json) {
        switch (b) {
            case '\n':
                return Text("\\n");
            case '\r':
                return Text("\\r");
            case '\t':
                return Text("\\t");
            default: {
                TReplacement r;
                r.length = 6;
                const char u[6] = {'\\', 'u', '0', '0', kHexLower[b >> 4], kHexLower[b & 15]};
                for (int i = 0; i < 6; ++i) r.bytes[i] = u[i];
                return r;
            }
        }
    }
    TReplacement r;
    r.length = 4;
    r.bytes[0] = '\\';
    r.bytes[1] = 'x';
    r.bytes[2] = kHexUpper[b >> 4];
    r.bytes[3] = kHexUpper[b & 15];
    return r;
}

// Checks run in order: controls, then quote and backslash as the form needs, then 0x80-0x9F,
// mapped through Windows-1252 only in table text, then 0xA0 and up as Latin-1, whose code point
// equals the byte. Example: 0x81 has no Windows-1252 character, so it is escaped even in table
// text.
constexpr TTable Make_table(TTextKind kind, TTextForm form) {
    TTable t{};
    for (unsigned b = 0; b < 256; ++b) {
        if (b < 0x20 || b == 0x7F) {
            t[b] = Escape(b, form);
        } else if (b == '"' && form == TTextForm::Json) {
            t[b] = Text("\\\"");
        } else if (b == '\\' && form == TTextForm::Json) {
            t[b] = Text("\\\\");
        } else if (b == '"' && form == TTextForm::Csv) {
            t[b] = Text("\"\"");
        } else if (b >= 0x80 && b < 0xA0) {
            const char32_t c = kind == TTextKind::Table ? kCp1252High[b - 0x80] : 0;
            t[b] = c != 0 ? Utf8(c) : Escape(b, form);
        } else if (b >= 0xA0) {
            t[b] = Utf8(b);
        }
    }
    return t;
}

// Indexed by row (0 meter, 1 table), then form.
constexpr TTable kTables[2][3] = {
    {Make_table(TTextKind::Meter, TTextForm::Plain), Make_table(TTextKind::Meter, TTextForm::Json),
     Make_table(TTextKind::Meter, TTextForm::Csv)},
    {Make_table(TTextKind::Table, TTextForm::Plain), Make_table(TTextKind::Table, TTextForm::Json),
     Make_table(TTextKind::Table, TTextForm::Csv)},
};

static_assert(kTables[0][0][0x1B].length == 4 && kTables[0][0][0x1B].bytes[2] == '1');
static_assert(kTables[1][0][0x92].length == 3);  // right single quotation mark
static_assert(kTables[0][0][0x92].length == 4);  // a C1 control in meter text
static_assert(kTables[0][0]['A'].length == 0 && kTables[0][0]['\\'].length == 0);

// The inline check of plain ASCII and the tables agree on every byte.
template <TTextForm form>
constexpr bool Clean_agrees() {
    // Fails the build if the word check and the tables disagree on any byte, which would make the
    // eight-byte copy and the per-byte path give different output.
    for (unsigned b = 0; b < 256; ++b) {
        const bool clean = safe_text_detail::Clean_byte<form>(static_cast<unsigned char>(b));
        for (const auto& kind : kTables)
            if ((kind[static_cast<std::size_t>(form)][b].length == 0) != clean) return false;
    }
    return true;
}
static_assert(Clean_agrees<TTextForm::Plain>() && Clean_agrees<TTextForm::Json>() &&
              Clean_agrees<TTextForm::Csv>());

using safe_text_detail::Clean8;

inline bool Clean8(const char* p, TTextForm form) {
    switch (form) {
        case TTextForm::Plain:
            return Clean8<TTextForm::Plain>(p);
        case TTextForm::Json:
            return Clean8<TTextForm::Json>(p);
        case TTextForm::Csv:
            break;
    }
    return Clean8<TTextForm::Csv>(p);
}

// Length of the valid UTF-8 sequence at p (2 to 4), or 0.
std::size_t Utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char b = p[0];
    std::size_t n = 0;
    char32_t c = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and up are refused, since they start only overlong or
    // out-of-range sequences.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so its lead byte gets escaped.
    if (static_cast<std::size_t>(end - p) < n) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // No overlong forms, surrogates or code points past U+10FFFF, and no C1
    // controls.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF) || c < 0xA0)
        return 0;
    return n;
}

}  // namespace

void Put_text_converted(TBufferedWriter& out, std::string_view text, TTextKind kind,
                        TTextForm form) {
    // Name text shares the meter row.
    const TTable& table = kTables[kind == TTextKind::Table ? 1 : 0][static_cast<std::size_t>(form)];
    // In pieces, so that the room asked of the writer stays small: a byte
    // becomes at most six, and a replacement is copied as a whole word.
    constexpr std::size_t kPiece = 4096;
    // Replacements are copied as all seven bytes with only their length kept, so seven bytes of
    // room are added past the worst case.
    constexpr std::size_t kSlack = sizeof(TReplacement::bytes);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* const piece_end =
            p + std::min<std::size_t>(kPiece, static_cast<std::size_t>(end - p));
        // Six bytes per input byte at most plus the slack: a full piece asks for 24583 bytes.
        char* dst = out.Reserve(static_cast<std::size_t>(piece_end - p) * 6 + kSlack);
        while (p < piece_end) {
            // Clean8 reads a whole word, so fewer than eight bytes left in the piece go byte by
            // byte.
            if (piece_end - p >= 8 && Clean8(p, form)) {
                std::memcpy(dst, p, 8);
                dst += 8;
                p += 8;
                continue;
            }
            const auto b = static_cast<unsigned char>(*p);
            const TReplacement& e = table[b];
            if (e.length == 0) {
                *dst++ = static_cast<char>(b);
                ++p;
                continue;
            }
            // For names a high byte either starts a valid UTF-8 sequence, copied verbatim, or is
            // escaped instead of being read as Latin-1.
            if (kind == TTextKind::Name && b >= 0x80) {
                const std::size_t n = Utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                                    reinterpret_cast<const unsigned char*>(end));
                if (n > 0) {
                    // A sequence may run past the piece; the room covers it.
                    std::memcpy(dst, p, n);
                    dst += n;
                    p += n;
                    continue;
                }
                const TReplacement x = Escape(b, form);
                std::memcpy(dst, x.bytes, kSlack);
                dst += x.length;
                ++p;
                continue;
            }
            // The bytes past length are overwritten by later output or lie beyond the committed
            // end.
            std::memcpy(dst, e.bytes, kSlack);
            dst += e.length;
            ++p;
        }
        out.Commit(dst);
    }
}

std::string Safe_text(std::string_view text, TTextKind kind) {
    TBufferedWriter w(TBufferedWriter::kInMemory, text.size() + 16);
    Put_text(w, text, kind, TTextForm::Plain);
    return w.Take_text();
}
