/*
 * Hashes a line's key and fills memory entries for it. Hash spreads line, mode and format flag
 * over the buckets. Slot reuses entries in ring order and points the hash's bucket at the new one.
 * Clear marks every entry unused.
 */
#include "telegram/line_memo.h"

#include <cstring>

std::uint64_t TLineMemo::Hash(std::string_view line, std::int32_t mode, bool format_values) {
    // Eight bytes at a time, multiplied and folded; the last word overlaps
    // the one before it rather than being read byte by byte. The key is
    // compared in full anyway: the hash only spreads the lines over the slots.
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const auto mix = [](std::uint64_t h, std::uint64_t w) {
        h = (h ^ w) * kMul;
        return h ^ (h >> 29);
    };
    const auto load8 = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const auto load4 = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return std::uint64_t{w};
    };
    const char* p = line.data();
    const std::size_t n = line.size();
    // Mode, format flag and length go into the seed, so the same text under another key hashes
    // apart.
    std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(mode)) << 33) ^
                      (format_values ? 1ull << 32 : 0) ^ n;
    if (n >= 8) {
        // For n = 12, one word at 0 is mixed, then bytes 4 to 11 overlap it.
        for (std::size_t i = 0; i + 8 < n; i += 8) h = mix(h, load8(p + i));
        h = mix(h, load8(p + n - 8));
    } else if (n >= 4) {
        h = mix(h, load4(p) | load4(p + n - 4) << 32);
    } else if (n > 0) {
        // Short lines mix only first, middle and last bytes: for n = 3 that is every byte.
        h = mix(h, static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
                       static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    h *= kMul;
    return h ^ (h >> 32);
}

TLineMemoEntry& TLineMemo::Slot(std::string_view line, std::int32_t mode, bool format_values,
                                std::uint64_t hash) {
    if (entries_.empty()) {
        entries_.resize(kEntries);
        buckets_.assign(kBuckets, 0);
    }
    static_assert(kEntries <= 65536, "entry numbers are kept in 16 bits");
    const std::size_t n = next_;
    next_ = (next_ + 1) % kEntries;
    // The bucket names only the newest entry, so an older entry sharing it is no longer found.
    buckets_[hash % kBuckets] = static_cast<std::uint16_t>(n);
    TLineMemoEntry& e = entries_[n];
    e.used = true;
    e.id = ++last_id_;
    e.format_values = format_values;
    e.mode = mode;
    e.device_type_channel = -1;
    e.line_length = static_cast<std::uint8_t>(line.size());
    // The line must fit kMaxLine, the entry's array.
    std::memcpy(e.line, line.data(), line.size());
    return e;
}

void TLineMemo::Clear() {
    for (TLineMemoEntry& e : entries_) e.used = false;
    // Stale buckets stay, but an unused entry never matches in Find_at.
    next_ = 0;
}
