#include "common/numbers.h"

#include <array>
#include <limits>

namespace {

constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The one strict integer rule behind StrToInt and StrToInt_for_Time; callers
// decide the fallback value.
bool ParseStrictInt(std::string_view s, std::int32_t& out) {
    const std::size_t n = s.size();
    // Up to nine bare digits, the counters and time fields meters send, can
    // neither overflow nor carry a sign, blank or prefix: read straight.
    if (n > 0 && n <= 9) {
        std::int32_t v = 0;
        std::size_t k = 0;
        while (k < n && IsDigit(s[k])) v = v * 10 + (s[k++] - '0');
        if (k == n) {
            out = v;
            return true;
        }
    }
    std::size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n) return false;  // nothing, a lone sign or a lone prefix

    if (hex) {
        std::uint32_t v = 0;
        for (; i < n; ++i) {
            const int d = HexDigitValue(s[i]);
            if (d < 0) return false;
            if ((v >> 28) != 0) return false;  // a set bit would leave the 32 bits
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        // The pattern is a 32-bit two's complement value; negate it the same way.
        if (negative) v = 0u - v;
        out = static_cast<std::int32_t>(v);
        return true;
    }

    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        if (!IsDigit(s[i])) return false;
        v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (v > limit) return false;
    }
    out = negative ? static_cast<std::int32_t>(0ull - v) : static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

std::int32_t StrToInt(std::string_view s) {
    std::int32_t v = 0;
    return ParseStrictInt(s, v) ? v : 0;
}

std::int32_t StrToInt_for_Time(std::string_view s) {
    std::int32_t v = 0;
    return ParseStrictInt(s, v) ? v : 1;
}

std::int32_t HexStrToInt(std::string_view str) {
    // Same as StrToInt("$" + str) without building the text: only bare
    // hexadecimal digits can follow the "$".
    if (str.empty()) return 0;
    std::uint32_t v = 0;
    for (char c : str) {
        const int d = HexDigitValue(c);
        if (d < 0) return 0;
        if ((v >> 28) != 0) return 0;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(v);
}

Currency Str2Currency(std::string_view s, bool& Er) {
    Er = false;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    if (i >= n) {  // empty text or blanks only
        Er = true;
        return Currency{};
    }
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    // The digits are summed as they are scanned, for the fast path below; the
    // sum only counts there, where it has at most 18 digits (unsigned, so a
    // longer text wraps harmlessly).
    std::uint64_t digits = 0;
    const std::size_t int_begin = i;
    for (; i < n && IsDigit(s[i]); ++i) digits = digits * 10 + static_cast<unsigned>(s[i] - '0');
    const std::size_t int_end = i;
    std::size_t frac_begin = i, frac_end = i;
    if (i < n && s[i] == '.') {
        ++i;
        frac_begin = i;
        for (; i < n && IsDigit(s[i]); ++i) {
            digits = digits * 10 + static_cast<unsigned>(s[i] - '0');
        }
        frac_end = i;
    }
    std::int64_t exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            exp_negative = s[i] == '-';
            ++i;
        }
        if (i >= n || !IsDigit(s[i])) {
            Er = true;
            return Currency{};
        }
        for (; i < n && IsDigit(s[i]); ++i) {
            // Saturate: anything this large is out of range or rounds to zero anyway.
            if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != n) {
        Er = true;
        return Currency{};
    }

    // The values meters send (no exponent, at most four decimals, far from
    // the limits) need neither rounding nor overflow checks: their digits
    // give the count of ten-thousandths straight away. Same result as below.
    if (exponent == 0 && int_end - int_begin <= 14 && frac_end - frac_begin <= 4) {
        auto raw = static_cast<std::int64_t>(digits);
        for (std::size_t k = frac_end - frac_begin; k < 4; ++k) raw *= 10;
        return Currency::FromRaw(negative ? -raw : raw);
    }

    // Round half away from zero at the fourth decimal in exact decimal
    // arithmetic: each digit's power of ten in the scaled value is known, the
    // digits at powers >= 0 form the count of ten-thousandths and the digit at
    // power -1 alone decides the rounding.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t n_int = static_cast<std::int64_t>(int_end - int_begin);
    std::int64_t power = n_int - 1 + exponent + 4;  // power of the first digit
    std::int64_t acc = 0;
    int round_digit = 0;
    auto take = [&](char c) -> bool {
        const int d = c - '0';
        if (power >= 0) {
            if (acc > (kMax - d) / 10) return false;
            acc = acc * 10 + d;
        } else if (power == -1) {
            round_digit = d;
        }
        --power;
        return true;
    };
    for (std::size_t k = int_begin; k < int_end; ++k) {
        if (!take(s[k])) {
            Er = true;
            return Currency{};
        }
    }
    for (std::size_t k = frac_begin; k < frac_end; ++k) {
        if (power < -1) break;  // later digits cannot change the result
        if (!take(s[k])) {
            Er = true;
            return Currency{};
        }
    }
    // Digits ran out above the ones place of the scaled value: fill with zeros.
    for (; power >= 0 && acc != 0; --power) {
        if (acc > kMax / 10) {
            Er = true;
            return Currency{};
        }
        acc *= 10;
    }
    if (round_digit >= 5) {
        if (acc == kMax) {
            Er = true;
            return Currency{};
        }
        ++acc;
    }
    return Currency::FromRaw(negative ? -acc : acc);
}

bool Int_to_Bool(std::int32_t i) {
    return i == 1;
}

namespace {

// "00" to "99", two characters a number: a value's digits are written two at
// a time, from the last.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// The digits of v, right-aligned so that they end just before end; returns
// where they start. v = 0 gives "0".
char* PutDigitsBefore(char* end, std::uint64_t v) {
    while (v >= 100) {
        const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        end -= 2;
        end[0] = kDigitPairs[pair];
        end[1] = kDigitPairs[pair + 1];
    }
    if (v >= 10) {
        end -= 2;
        end[0] = kDigitPairs[static_cast<std::size_t>(v) * 2];
        end[1] = kDigitPairs[static_cast<std::size_t>(v) * 2 + 1];
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// A magnitude in ten-thousandths as whole units and `Held` decimals, rounded
// half away from zero. With the divisors known when compiling, the divisions
// become multiplications: a value is formatted for most lines when the rows
// are shown.
template <int Held>
void Split_magnitude(std::uint64_t mag, std::uint64_t& units, std::uint64_t& whole,
                     std::uint64_t& fraction) {
    constexpr std::uint64_t div = kPowersOfTen[4 - Held];
    if constexpr (Held < 4) {
        units = mag / div + ((mag % div) * 2 >= div ? 1 : 0);
    } else {
        units = mag;
    }
    constexpr std::uint64_t scale = kPowersOfTen[Held];
    whole = units / scale;
    fraction = units % scale;
}

}  // namespace

void FormatCurrency(Currency value, std::string_view pattern, std::string& out) {
    int min_int = 0, decimals = 0;
    bool after_point = false;
    for (char c : pattern) {
        if (c == '.') {
            after_point = true;
        } else if (c == '0') {
            (after_point ? decimals : min_int)++;
        }
    }
    if (decimals > 18) decimals = 18;

    const bool negative = value.raw < 0;
    // Magnitude in ten-thousandths, kept unsigned so that the lowest value fits.
    const std::uint64_t mag = negative ? 0ull - static_cast<std::uint64_t>(value.raw)
                                       : static_cast<std::uint64_t>(value.raw);
    // The value is held to four decimals; more are zeros, fewer are rounded
    // half away from zero.
    const int held_decimals = decimals > 4 ? 4 : decimals;
    const int extra = decimals - held_decimals;
    std::uint64_t units = 0;  // magnitude in steps of 10^-held_decimals
    std::uint64_t whole = 0, fraction = 0;
    switch (held_decimals) {
        case 0:
            Split_magnitude<0>(mag, units, whole, fraction);
            break;
        case 1:
            Split_magnitude<1>(mag, units, whole, fraction);
            break;
        case 2:
            Split_magnitude<2>(mag, units, whole, fraction);
            break;
        case 3:
            Split_magnitude<3>(mag, units, whole, fraction);
            break;
        default:
            Split_magnitude<4>(mag, units, whole, fraction);
            break;
    }

    // Sign, zeros that fill the integer part up to the pattern's digits, the
    // integer digits, the decimals: put together on the stack and written at
    // once. The dispatcher formats a value for most lines of every telegram,
    // into a string it reuses.
    char text[96];
    char* const int_end = text + 64;  // room for 20 digits, 40 zeros and the sign
    char* p = PutDigitsBefore(int_end, whole);
    const int int_digits = static_cast<int>(int_end - p);
    const int fill = min_int > int_digits ? min_int - int_digits : 0;
    out.clear();
    if (fill <= 40) {
        for (int k = 0; k < fill; ++k) *--p = '0';
        if (negative && units != 0) *--p = '-';
    } else {
        if (negative && units != 0) out.push_back('-');
        out.append(static_cast<std::size_t>(fill), '0');
    }
    char* q = int_end;
    if (decimals > 0) {
        *q++ = '.';
        for (int k = held_decimals - 1; k >= 0; --k) {
            q[k] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        q += held_decimals;
    }
    out.append(p, q);
    if (extra > 0) out.append(static_cast<std::size_t>(extra), '0');
}

std::string FormatCurrency(Currency value, std::string_view pattern) {
    std::string out;
    FormatCurrency(value, pattern, out);
    return out;
}
