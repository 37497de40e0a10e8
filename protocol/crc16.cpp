#include "protocol/crc16.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TELVANE_CRC_CLMUL 1
#endif

namespace {

constexpr std::uint32_t CrcStep8(std::uint32_t reg, std::uint32_t polynomial) {
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) ? (reg >> 1) ^ polynomial : reg >> 1;
    return reg;
}

// Eight shift steps depend only on the low byte of the register (the rest just
// moves down), so one table per polynomial replaces the inner loop.
constexpr std::array<std::uint32_t, 256> MakeCrcTable(std::uint32_t polynomial) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) table[i] = CrcStep8(i, polynomial);
    return table;
}

constexpr auto kTelegramCrcTable = MakeCrcTable(kTelegramCrcPolynomial);
static_assert(kTelegramCrcTable[1] == 0xC0C1);
static_assert(kTelegramCrcTable[255] == 0x4040);

// Slicing by eight: the register after eight more characters is the xor of
// eight table look-ups, one per character, that do not wait on each other.
// Table k gives the effect of a byte followed by k zero bytes. A telegram CRC
// is worked out for every telegram, so this runs several times faster than
// the one-table loop, whose look-ups form one long chain.
using TCrcSlices = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr TCrcSlices MakeCrcSlices(const std::array<std::uint32_t, 256>& table) {
    TCrcSlices slices{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t reg = table[b];
        slices[0][b] = static_cast<std::uint16_t>(reg);
        for (std::size_t k = 1; k < 8; ++k) {
            reg = (reg >> 8) ^ table[reg & 0xFFu];
            slices[k][b] = static_cast<std::uint16_t>(reg);
        }
    }
    return slices;
}

constexpr TCrcSlices kTelegramCrcSlices = MakeCrcSlices(kTelegramCrcTable);

constexpr std::uint32_t CrcWithTable(std::string_view text, std::uint32_t reg,
                                     const std::array<std::uint32_t, 256>& table) {
    for (char c : text) reg = (reg >> 8) ^ table[(reg ^ static_cast<unsigned char>(c)) & 0xFFu];
    return reg;
}

// Same result as CrcWithTable with the telegram table, for a 16-bit register.
constexpr std::uint32_t SlicedTelegramCrc(std::string_view text, std::uint32_t reg) {
    const auto& t = kTelegramCrcSlices;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const auto b = [&](std::size_t k) -> std::uint32_t {
            return static_cast<unsigned char>(text[i + k]);
        };
        // The register is 16 bits wide, so it meets only the first two bytes.
        reg = t[7][b(0) ^ (reg & 0xFFu)] ^ t[6][b(1) ^ (reg >> 8)] ^ t[5][b(2)] ^ t[4][b(3)] ^
              t[3][b(4)] ^ t[2][b(5)] ^ t[1][b(6)] ^ t[0][b(7)];
    }
    return CrcWithTable(text.substr(i), reg, kTelegramCrcTable);
}

static_assert(CrcWithTable("123456789", 0, kTelegramCrcTable) == 0xBB3D);
static_assert(SlicedTelegramCrc("123456789", 0) == 0xBB3D);
static_assert(SlicedTelegramCrc("0123456789ABCDEFGHIJ", 0x1234) ==
              CrcWithTable("0123456789ABCDEFGHIJ", 0x1234, kTelegramCrcTable));

// --- Folding with carry-less multiplication ----------------------------------
//
// With the register started at 0, the CRC of a text M is M(x) * x^16 mod
// P(x), P = x^16 + x^15 + x^2 + 1, where the first bit of the text (bit 0 of
// its first byte, the CRC being reflected) is the highest power. Any text of
// the same length whose polynomial is congruent to M mod P has the same CRC.
// So the text is folded 16 bytes at a time into one 128-bit value X that stays
// congruent to the text read so far: with X = A * x^64 + B,
//   X * x^128 = A * x^192 + B * x^128 == A * (x^192 mod P) + B * (x^128 mod P),
// two 64 x 16 bit carry-less products that fit 128 bits; the next block is
// added (xor). The CRC of X's 16 bytes is then that of the text so far.
//
// Bytes loaded little-endian hold the highest power in bit 0, so the low
// 64-bit half of X is A and the high half B, each bit-reversed. A carry-less
// product of two bit-reversed 64-bit values is the bit-reversed product
// shifted by one place, which the constants take back: they are x^191 and
// x^127 mod P, bit-reversed into 64 bits.
// A starting register r is the same as r xor-ed into the first two bytes.

constexpr std::uint32_t XPowModP(int n) {
    std::uint32_t r = 1;  // x^0, bit i is the coefficient of x^i
    for (int k = 0; k < n; ++k) {
        r <<= 1;
        if (r & 0x10000u) r ^= 0x18005u;
    }
    return r;
}

constexpr std::uint64_t Reverse64(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1u) << (63 - i);
    return r;
}

// The reflected polynomial of the telegram CRC is that of P.
static_assert(Reverse64(0x8005u) >> 48 == static_cast<std::uint32_t>(kTelegramCrcPolynomial));

constexpr std::uint64_t kFoldHigh = Reverse64(XPowModP(191));  // for A
constexpr std::uint64_t kFoldLow = Reverse64(XPowModP(127));   // for B

#ifdef TELVANE_CRC_CLMUL
__attribute__((target("pclmul,sse2"))) std::uint32_t FoldedTelegramCrc(std::string_view text,
                                                                       std::uint32_t reg) {
    const std::size_t blocks = text.size() / 16;
    if (blocks < 2) return SlicedTelegramCrc(text, reg);
    const char* p = text.data();
    const __m128i k =
        _mm_set_epi64x(static_cast<long long>(kFoldLow), static_cast<long long>(kFoldHigh));
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    x = _mm_xor_si128(x, _mm_cvtsi32_si128(static_cast<int>(reg & 0xFFFFu)));
    for (std::size_t b = 1; b < blocks; ++b) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * b));
        x = _mm_xor_si128(
            _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), d);
    }
    char folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
    reg = SlicedTelegramCrc(std::string_view(folded, 16), 0);
    return SlicedTelegramCrc(text.substr(16 * blocks), reg);
}

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return can;
}

// The CRC of the first crc_length characters of text (at least 32), folded
// as above, and the count of LFs in the whole text, taken from the same loads.
__attribute__((target("pclmul,sse2"))) std::uint32_t FoldedCrcCountingLf(std::string_view text,
                                                                         std::size_t crc_length,
                                                                         std::size_t& lfs) {
    const std::size_t blocks = crc_length / 16;
    const char* p = text.data();
    const __m128i k =
        _mm_set_epi64x(static_cast<long long>(kFoldLow), static_cast<long long>(kFoldHigh));
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    // Byte counters (a match subtracts -1), emptied into the two 64-bit sums
    // before any can pass 255.
    __m128i counts = zero, sums = zero;
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(x, lf));
    for (std::size_t b = 1, until_full = 254; b < blocks; ++b) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * b));
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(d, lf));
        if (--until_full == 0) {
            sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zero));
            counts = zero;
            until_full = 255;
        }
        x = _mm_xor_si128(
            _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), d);
    }
    sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zero));
    lfs = static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
          static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    for (std::size_t i = 16 * blocks; i < text.size(); ++i) lfs += text[i] == '\n';
    char folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
    const std::uint32_t reg = SlicedTelegramCrc(std::string_view(folded, 16), 0);
    return SlicedTelegramCrc(text.substr(16 * blocks, crc_length - 16 * blocks), reg);
}
#endif

// The telegram CRC of text from a 16-bit register.
std::uint32_t TelegramCrc(std::string_view text, std::uint32_t reg) {
#ifdef TELVANE_CRC_CLMUL
    if (text.size() >= 32 && CanFold()) return FoldedTelegramCrc(text, reg);
#endif
    return SlicedTelegramCrc(text, reg);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

namespace crc16_detail {

std::uint32_t Sliced_telegram_crc(std::string_view text, std::uint32_t reg) {
    return SlicedTelegramCrc(text, reg & 0xFFFFu);
}

bool Folded_telegram_crc(std::string_view text, std::uint32_t reg, std::uint32_t& crc) {
#ifdef TELVANE_CRC_CLMUL
    if (CanFold()) {
        crc = FoldedTelegramCrc(text, reg & 0xFFFFu);
        return true;
    }
#endif
    (void)text;
    (void)reg;
    (void)crc;
    return false;
}

}  // namespace crc16_detail

std::int32_t crc16reverse(std::string_view text, std::int32_t polynomial, std::int32_t initial) {
    const auto poly = static_cast<std::uint32_t>(polynomial);
    auto reg = static_cast<std::uint32_t>(initial);
    if (poly == static_cast<std::uint32_t>(kTelegramCrcPolynomial) && reg <= 0xFFFFu) {
        reg = TelegramCrc(text, reg);
    } else if (poly == static_cast<std::uint32_t>(kTelegramCrcPolynomial)) {
        reg = CrcWithTable(text, reg, kTelegramCrcTable);
    } else {
        for (char c : text) reg = CrcStep8(reg ^ static_cast<unsigned char>(c), poly);
    }
    return static_cast<std::int32_t>(reg);
}

namespace {

// Calls piece for each run of a line's characters between lone CRs and LFs,
// which the covered text leaves out. Lines hold none as a rule, so two memchr
// calls usually hand on the whole line in one piece.
template <class Piece>
void ForEachPiece(std::string_view line, Piece&& piece) {
    while (!line.empty()) {
        const void* cr = std::memchr(line.data(), '\r', line.size());
        const void* lf = std::memchr(line.data(), '\n', line.size());
        if (cr == nullptr && lf == nullptr) {
            piece(line);
            return;
        }
        const char* cut = static_cast<const char*>(cr == nullptr   ? lf
                                                   : lf == nullptr ? cr
                                                                   : std::min(cr, lf));
        const auto at = static_cast<std::size_t>(cut - line.data());
        if (at > 0) piece(line.substr(0, at));
        line.remove_prefix(at + 1);
    }
}

// Runs the telegram CRC over the covered text handed on piece by piece. Lines
// split from one text lie in it one after another with just the CR LF that
// split them in between, which is exactly what the covered text puts there; such
// pieces are joined and the CRC runs over each joined stretch in one call, so
// the set-up and the byte-wise tail of the sliced loop come once per telegram
// rather than once per line.
class TCoveredCrc {
  public:
    explicit TCoveredCrc(std::uint32_t reg) : reg_(reg) {}

    void Add(std::string_view piece) {
        // The two characters are read only when they lie between the end of
        // the stretch and the start of this piece, that is inside one text.
        if (crlf_after_ && begin_ != nullptr && piece.data() == end_ + 2 && end_[0] == '\r' &&
            end_[1] == '\n') {
            end_ = piece.data() + piece.size();
            crlf_after_ = false;
            return;
        }
        Flush();
        begin_ = piece.data();
        end_ = begin_ + piece.size();
    }

    // The CR LF that ends every line of the covered text.
    void Add_crlf() {
        if (crlf_after_) Flush();
        crlf_after_ = true;
    }

    std::uint32_t Register() {
        Flush();
        return reg_;
    }

  private:
    void Flush() {
        if (begin_ != nullptr) reg_ = TelegramCrc(std::string_view(begin_, end_ - begin_), reg_);
        if (crlf_after_) reg_ = TelegramCrc("\r\n", reg_);
        begin_ = end_ = nullptr;
        crlf_after_ = false;
    }

    std::uint32_t reg_;
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    bool crlf_after_ = false;  // a CR LF follows the stretch in the covered text
};

std::size_t CoveredLength(std::string_view line) {
    std::size_t n = 0;
    ForEachPiece(line, [&n](std::string_view p) { n += p.size(); });
    return n;
}

// The text the lines were cut from, from the start of the first to the end of
// the last, when the covered text is exactly that text followed by CR LF: the
// lines lie in it one after another with just a CR LF between neighbours (as
// Split_telegram_lines leaves them) and hold no CR or LF of their own. The CRC
// then runs over it in one call, without the piece-by-piece joining.
// This function checks the layout; Lines_hold_cr_or_lf the lines.
std::optional<std::string_view> Joined_stretch(std::span<const std::string_view> lines) {
    if (lines.empty()) return std::nullopt;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // The two characters are read only when they lie between this line
        // and the next, that is inside one text.
        const char* end = line.data() + line.size();
        if (i + 1 < lines.size() &&
            (lines[i + 1].data() != end + 2 || end[0] != '\r' || end[1] != '\n')) {
            return std::nullopt;
        }
    }
    const char* begin = lines.front().data();
    return std::string_view(
        begin, static_cast<std::size_t>(lines.back().data() + lines.back().size() - begin));
}

// The CRC of all but the last four characters of a stretch and the count of
// its LFs, when the stretch is long enough to fold and the processor can.
bool Fold_stretch(std::string_view stretch, std::uint32_t& reg, std::size_t& lfs) {
#ifdef TELVANE_CRC_CLMUL
    if (stretch.size() >= 36 && CanFold()) {
        reg = FoldedCrcCountingLf(stretch, stretch.size() - 4, lfs);
        return true;
    }
#endif
    (void)stretch;
    (void)reg;
    (void)lfs;
    return false;
}

bool Lines_hold_cr_or_lf(std::span<const std::string_view> lines, bool lines_hold_no_cr) {
    for (const std::string_view line : lines) {
        if (!line.empty() &&
            ((!lines_hold_no_cr && std::memchr(line.data(), '\r', line.size()) != nullptr) ||
             std::memchr(line.data(), '\n', line.size()) != nullptr)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view TCrcJudgement::Judge(std::span<const std::string_view> lines,
                                      TP1_parsed_data& p1_parsed_data, bool lines_hold_no_cr) {
    // The judged text is the lines without their CRs and LFs, each ended with
    // CR LF. Lines split from one telegram text usually make it up as they
    // lie; only other lines need the rebuilding.
    std::uint32_t reg = kTelegramCrcInit;
    std::string_view received;
    bool covered_empty = true;
    // Layout of a stretch: <covered text ending in "!"><4 CRC digits>, then
    // the final CR LF that the stretch leaves out.
    bool plain = false;
    if (const std::optional<std::string_view> stretch = Joined_stretch(lines)) {
        // Without CRs in the lines, the LFs of the stretch are counted while
        // the CRC is folded: one between each two lines means none inside one.
        std::uint32_t folded = 0;
        std::size_t lfs = 0;
        if (lines_hold_no_cr && Fold_stretch(*stretch, folded, lfs)) {
            if (lfs == lines.size() - 1) {
                plain = true;
                received = stretch->substr(stretch->size() - 4);
                reg = folded;
                covered_empty = false;
            }
        } else if (!Lines_hold_cr_or_lf(lines, lines_hold_no_cr)) {
            plain = true;
            if (stretch->size() >= 4) {
                received = stretch->substr(stretch->size() - 4);
                reg = TelegramCrc(stretch->substr(0, stretch->size() - 4), reg);
                covered_empty = stretch->size() == 4;
            }
        }
    }
    if (!plain) Judge_rebuilt(lines, reg, received, covered_empty);
    return Compare(reg, received, covered_empty, p1_parsed_data);
}

void TCrcJudgement::Judge_rebuilt(std::span<const std::string_view> lines, std::uint32_t& reg,
                                  std::string_view& received, bool& covered_empty) {
    // Only the last six characters of the judged text (the received CRC and
    // the final CR LF) need to be seen as text; they lie in the last few
    // lines. Those lines are rebuilt; the CRC runs straight over the lines
    // before them, so a telegram is not copied character by character.
    std::size_t first_tail = lines.size();
    std::size_t tail_length = 0;
    while (first_tail > 0 && tail_length < 6) {
        --first_tail;
        tail_length += CoveredLength(lines[first_tail]) + 2;
    }
    TCoveredCrc covered(kTelegramCrcInit);
    for (std::string_view line : lines.first(first_tail)) {
        ForEachPiece(line, [&covered](std::string_view p) { covered.Add(p); });
        covered.Add_crlf();
    }
    reg = covered.Register();
    crc_text_.clear();
    for (std::string_view line : lines.subspan(first_tail)) {
        ForEachPiece(line, [this](std::string_view p) { crc_text_.append(p); });
        crc_text_ += "\r\n";
    }

    // Layout of the end: <covered text ending in "!"><4 CRC digits>CR LF.
    // Fewer than six characters in all leave nothing covered and no CRC.
    const std::size_t L = crc_text_.size();
    if (L >= 6) {
        received = std::string_view(crc_text_).substr(L - 6, 4);
        reg = TelegramCrc(std::string_view(crc_text_).substr(0, L - 6), reg);
        covered_empty = first_tail == 0 && L == 6;
    }
}

std::string_view TCrcJudgement::Compare(std::uint32_t reg, std::string_view received,
                                        bool covered_empty, TP1_parsed_data& p1_parsed_data) {
    const std::uint32_t crc = reg & 0xFFFFu;
    const char calculated[4] = {kUpperHex[(crc >> 12) & 0xF], kUpperHex[(crc >> 8) & 0xF],
                                kUpperHex[(crc >> 4) & 0xF], kUpperHex[crc & 0xF]};

    p1_parsed_data.CRC_received = received;
    p1_parsed_data.CRC_calculated = std::string_view(calculated, 4);
    p1_parsed_data.CRC_correct = 0;

    // A CRC can only match when four hexadecimal digits follow a non-empty
    // covered text. Text that is not hexadecimal is never read as 0, so it
    // cannot pass for a computed 0, and a computed 0 is judged like any other.
    bool match = !covered_empty && received.size() == 4;
    std::uint32_t received_value = 0;
    for (std::size_t k = 0; match && k < received.size(); ++k) {
        const char c = received[k];
        if (!IsHexDigit(c)) {
            match = false;
            break;
        }
        const std::uint32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        received_value = (received_value << 4) | d;
    }
    if (match && received_value == crc) {
        p1_parsed_data.CRC_correct = 1;
        return "OK";
    }
    ++CRC_error_counter;
    return "NOK";
}
