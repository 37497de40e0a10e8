/*
 * Finds where two equal-length byte ranges differ, using 32-byte AVX2 compares when the processor
 * supports them and 8-byte word compares otherwise. It also holds PosEx and Split.
 * First_difference and Differences check Can_compare_32 once per call to choose a path. The AVX2
 * functions are compiled for that instruction set alone, so they may only run after that check.
 */
#include "common/text.h"

namespace helpers_detail {

std::size_t First_difference_portable(const char* a, const char* b, std::size_t n,
                                      std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        // memcpy loads need no alignment. On a mismatch the byte loop below finds its exact
        // offset. A from at or past n returns n.
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) return i;
    }
    return n;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) std::size_t First_difference_32(const char* a, const char* b,
                                                                std::size_t n, std::size_t from) {
    std::size_t i = from;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        // cmpeq sets equal bytes to 0xFF and movemask packs one bit per byte. The lowest zero bit,
        // found by ctz of ~same, is the first difference.
        const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
        if (same != 0xFFFFFFFFu) return i + static_cast<unsigned>(__builtin_ctz(~same));
    }
    // The remaining tail of fewer than 32 bytes goes through the word path.
    return First_difference_portable(a, b, n, i);
}
#endif

bool Differences_portable(const char* a, const char* b, std::size_t n, std::size_t most,
                          std::vector<std::size_t>& at) {
    at.clear();
    // The search resumes one past each difference. With more than most differences, at holds
    // exactly the first most of them.
    for (std::size_t i = First_difference_portable(a, b, n, 0); i < n;
         i = First_difference_portable(a, b, n, i + 1)) {
        if (at.size() == most) return false;
        at.push_back(i);
    }
    return true;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) bool Differences_32(const char* a, const char* b, std::size_t n,
                                                    std::size_t most,
                                                    std::vector<std::size_t>& at) {
    at.clear();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        auto differ = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
        // differ &= differ - 1 clears the lowest set bit, so offsets are pushed in ascending
        // order.
        for (; differ != 0; differ &= differ - 1) {
            if (at.size() == most) return false;
            at.push_back(i + static_cast<unsigned>(__builtin_ctz(differ)));
        }
    }
    for (; i < n; ++i) {
        if (a[i] == b[i]) continue;
        if (at.size() == most) return false;
        at.push_back(i);
    }
    return true;
}
#endif

bool Can_compare_32() {
#if defined(__x86_64__) || defined(__i386__)
    // The static is initialised once, so the CPU query runs only on the first call.
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
#else
    return false;
#endif
}

}  // namespace helpers_detail

std::int32_t PosEx(std::string_view SubStr, std::string_view S, std::uint32_t Offset) {
    // An Offset of 0 or past the end, or an empty SubStr, gives 0. Example: PosEx("b", "abc")
    // finds index 1 and returns 2.
    if (Offset < 1 || Offset > S.size() || SubStr.empty()) return 0;
    const std::size_t p = S.find(SubStr, Offset - 1);
    return p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p + 1);
}

void Split(std::string_view S, std::string_view Delimiter, std::vector<std::string>* Strings) {
    // Empty input appends nothing, not even one empty piece.
    if (Strings == nullptr || S.empty() || Delimiter.empty()) return;
    std::size_t start = 0;
    std::size_t p = S.find(Delimiter);
    while (p != std::string_view::npos) {
        Strings->emplace_back(S.substr(start, p - start));
        start = p + Delimiter.size();
        p = start < S.size() ? S.find(Delimiter, start) : std::string_view::npos;
    }
    // A trailing delimiter yields a final empty piece: "a;" gives "a" and "".
    Strings->emplace_back(S.substr(start));
}

std::size_t First_difference(const char* a, const char* b, std::size_t n, std::size_t from) {
#if defined(__x86_64__) || defined(__i386__)
    if (helpers_detail::Can_compare_32()) return helpers_detail::First_difference_32(a, b, n, from);
#endif
    return helpers_detail::First_difference_portable(a, b, n, from);
}

bool Differences(const char* a, const char* b, std::size_t n, std::size_t most,
                 std::vector<std::size_t>& at) {
#if defined(__x86_64__) || defined(__i386__)
    if (helpers_detail::Can_compare_32()) return helpers_detail::Differences_32(a, b, n, most, at);
#endif
    return helpers_detail::Differences_portable(a, b, n, most, at);
}
