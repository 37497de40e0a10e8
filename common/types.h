// Value types shared by the whole program: fixed-point Currency, TDateTime
// and bounded short texts.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Signed 64-bit count of ten-thousandths: 1.5 is stored as 15000.
struct Currency {
    std::int64_t raw = 0;

    static constexpr std::int64_t kScale = 10000;

    static constexpr Currency FromRaw(std::int64_t r) { return Currency{r}; }
    static constexpr Currency FromInt(std::int64_t units) { return Currency{units * kScale}; }

    constexpr double ToDouble() const { return static_cast<double>(raw) / kScale; }

    constexpr Currency operator+(Currency o) const { return Currency{raw + o.raw}; }
    constexpr Currency operator-(Currency o) const { return Currency{raw - o.raw}; }
    constexpr Currency operator-() const { return Currency{-raw}; }
    constexpr Currency& operator+=(Currency o) { raw += o.raw; return *this; }
    constexpr Currency& operator-=(Currency o) { raw -= o.raw; return *this; }
    constexpr auto operator<=>(const Currency&) const = default;
};

// A colour as the window paints it, 8 bits per channel.
struct TRgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(TRgb, TRgb) = default;
};

// Days since 1899-12-30 00:00; the fraction is the time of day. Durations are
// held the same way.
using TDateTime = double;

// A text of at most N characters: storing a longer text keeps its first N.
template <std::size_t N>
class ShortText {
public:
    static constexpr std::size_t capacity = N;

    ShortText() = default;
    ShortText(std::string_view s) { assign(s); }  // NOLINT: implicit like a plain text
    ShortText& operator=(std::string_view s) { assign(s); return *this; }
    ShortText& operator=(const std::string& s) { assign(s); return *this; }
    ShortText& operator=(const char* s) { assign(s); return *this; }

    // Set when the text differs; a short text is written by clearing and
    // appending, which spares the general replace its overlap checks.
    void assign(std::string_view s) {
        s = s.substr(0, N);
        if (s.size() == text_.size() &&
            (s.empty() || std::memcmp(s.data(), text_.data(), s.size()) == 0))
            return;
        const char* own = text_.data();
        if (s.data() >= own && s.data() <= own + text_.size()) {
            text_.assign(s);  // a part of itself
            return;
        }
        text_.clear();
        text_.append(s.data(), s.size());
    }
    void clear() { text_.clear(); }

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }  // NOLINT
    operator std::string_view() const { return text_; }     // NOLINT
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }

    friend bool operator==(const ShortText& a, std::string_view b) { return a.text_ == b; }
    friend bool operator==(const ShortText& a, const ShortText& b) { return a.text_ == b.text_; }

private:
    std::string text_;
};
