#include "telegram/line_memo.h"

#include <cstring>

std::uint64_t TLineMemo::Hash(std::string_view line, std::int32_t mode, bool format_values) {
    // Eight bytes at a time, multiplied and folded; the key is compared in
    // full anyway, the hash only spreads the lines over the slots.
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(mode)) << 33) ^
                      (format_values ? 1ull << 32 : 0) ^ line.size();
    const char* p = line.data();
    std::size_t n = line.size();
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    h *= kMul;
    return h ^ (h >> 32);
}

TLineMemoEntry& TLineMemo::Slot(std::string_view line, std::int32_t mode, bool format_values,
                                std::uint64_t hash) {
    if (slots_.empty()) slots_.resize(kSlots);
    TLineMemoEntry& e = slots_[hash % kSlots];
    e.used = true;
    e.format_values = format_values;
    e.mode = mode;
    e.hash = hash;
    e.line.assign(line);
    return e;
}

void TLineMemo::Clear() {
    for (TLineMemoEntry& e : slots_) e.used = false;
}
