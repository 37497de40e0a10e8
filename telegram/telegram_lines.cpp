#include "telegram/telegram_lines.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TELVANE_SPLIT_AVX2 1
#endif

namespace {

// The division from `from` on, the lines before it already listed and the
// current line starting at start.
bool Split_rest(const char* start, const char* from, const char* end, bool crs_end_lines,
                std::vector<std::string_view>& lines) {
    // Each line ends at the first CR followed by LF. Searching for the CR and
    // looking at the next character in place spares the two library calls
    // per line that a search for the pair makes.
    while (start < end) {
        const auto* cr =
            static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
        if (cr == nullptr || cr + 1 == end) {
            if (cr != nullptr) crs_end_lines = false;
            lines.emplace_back(start, static_cast<std::size_t>(end - start));
            break;
        }
        if (cr[1] != '\n') {
            crs_end_lines = false;
            from = cr + 1;
            continue;
        }
        lines.emplace_back(start, static_cast<std::size_t>(cr - start));
        start = from = cr + 2;
    }
    return crs_end_lines;
}

#ifdef TELVANE_SPLIT_AVX2
// The same division, the CRs of 32 characters found at once: one library
// search per line costs more than this for lines of a few dozen characters.
// Blocks run while a character follows their last one, so the LF after a CR
// is always there to look at; the rest goes the common way.
__attribute__((target("avx2"))) bool Split_blocks(std::string_view text,
                                                  std::vector<std::string_view>& lines) {
    const char* const begin = text.data();
    const std::size_t n = text.size();
    const char* start = begin;
    bool crs_end_lines = true;
    const __m256i cr = _mm256_set1_epi8('\r');
    std::size_t i = 0;
    for (; i + 32 < n; i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i));
        auto crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, cr)));
        for (; crs != 0; crs &= crs - 1) {
            const char* at = begin + i + static_cast<unsigned>(__builtin_ctz(crs));
            if (at[1] != '\n') {
                crs_end_lines = false;
                continue;
            }
            lines.emplace_back(start, static_cast<std::size_t>(at - start));
            start = at + 2;
        }
    }
    const char* from = begin + i;
    return Split_rest(start, from > start ? from : start, begin + n, crs_end_lines, lines);
}

bool CanSplitBlocks() {
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
}
#endif

}  // namespace

namespace telegram_lines_detail {

bool Split_telegram_lines_portable(std::string_view text, std::vector<std::string_view>& lines) {
    lines.clear();
    return Split_rest(text.data(), text.data(), text.data() + text.size(), true, lines);
}

}  // namespace telegram_lines_detail

bool Split_telegram_lines(std::string_view text, std::vector<std::string_view>& lines) {
#ifdef TELVANE_SPLIT_AVX2
    if (text.size() > 32 && CanSplitBlocks()) {
        lines.clear();
        return Split_blocks(text, lines);
    }
#endif
    return telegram_lines_detail::Split_telegram_lines_portable(text, lines);
}

std::vector<std::string_view> Split_telegram_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    Split_telegram_lines(text, lines);
    return lines;
}

bool Telegram_lines_end_in_lf(std::string_view telegram) {
    if (telegram.ends_with("\r\n")) telegram.remove_suffix(2);
    return telegram.find('\r') == std::string_view::npos &&
           telegram.find('\n') != std::string_view::npos;
}

void Telegram_lf_to_crlf(std::string_view telegram, std::string& out) {
    out.clear();
    std::string_view end;
    if (telegram.ends_with("\r\n")) {
        end = telegram.substr(telegram.size() - 2);
        telegram.remove_suffix(2);
    }
    out.reserve(telegram.size() + telegram.size() / 16 + 4);
    for (std::size_t start = 0; start < telegram.size();) {
        const std::size_t lf = telegram.find('\n', start);
        if (lf == std::string_view::npos) {
            out.append(telegram.substr(start));
            break;
        }
        out.append(telegram.substr(start, lf - start));
        out.append("\r\n");
        start = lf + 1;
    }
    out.append(end);
}
