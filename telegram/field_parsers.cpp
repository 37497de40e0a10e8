// Parsers of single telegram value fields.
//
// They run for every line of every telegram, so they work on views of the
// line and assign straight into the caller's reused output strings; nothing
// here builds an intermediate std::string on the normal path.
#include "telegram/field_parsers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "common/date_time.h"
#include "common/numbers.h"
#include "common/text.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// First occurrence anywhere in the line, exact, unless the caller has found
// the code already. Candidates are filtered on the code's first and last
// character before the rest is compared; this runs about three times faster
// than std::string_view::find on telegram lines. An empty code never counts
// as present: it would otherwise match any line.
bool code_in_line(std::string_view line_in, std::string_view obis_in) {
    const std::size_t n = obis_in.size();
    if (n == 0 || n > line_in.size()) return false;
    const char first = obis_in.front();
    const char last = obis_in.back();
    const char* const d = line_in.data();
    const char* const o = obis_in.data();
    for (std::size_t i = 0, end = line_in.size() - n; i <= end; ++i) {
        if (d[i] != first || d[i + n - 1] != last) continue;
        std::size_t k = 1;
        while (k + 1 < n && d[i + k] == o[k]) ++k;
        if (k + 1 >= n) return true;
    }
    return false;
}

[[gnu::always_inline]] inline bool code_found(std::string_view line_in, TObisCode code) {
    return code.found() || code_in_line(line_in, code.text());
}

// The six two-digit fields of a "YYMMDDhhmmss" text when its first twelve
// characters are all digits; each then reads as StrToInt reads it.
bool two_digit_fields(std::string_view c, std::int32_t (&f)[6]) {
    if (c.size() < 12) return false;
    for (std::size_t k = 0; k < 12; k += 2) {
        const unsigned hi = static_cast<unsigned char>(c[k]) - unsigned{'0'};
        const unsigned lo = static_cast<unsigned char>(c[k + 1]) - unsigned{'0'};
        if (hi > 9 || lo > 9) return false;
        f[k / 2] = static_cast<std::int32_t>(hi * 10 + lo);
    }
    return true;
}

// Encoded once; every parser resets its time outputs to it.
TDateTime default_stamp() {
    static const TDateTime stamp = DefaultTimeStamp();
    return stamp;
}

// From the first "(" to the end; the whole line when there is none, so that
// the bracket checks of the callers fail on it. The code finder usually
// knows where the first "(" stands.
[[gnu::always_inline]] inline std::string_view value_part(std::string_view line_in,
                                                          TObisCode code) {
    const std::size_t known = code.open();
    if (known < line_in.size() && line_in[known] == '(') return line_in.substr(known);
    const std::size_t open = line_in.find('(');
    return open == npos ? line_in : line_in.substr(open);
}

// Whether a value part holds "(" (it then starts with it) and ")"; said
// without a search for the "(". The ")" nearly always ends the part.
[[gnu::always_inline]] inline bool has_brackets(std::string_view vp) {
    return !vp.empty() && vp.front() == '(' && (vp.back() == ')' || vp.find(')') != npos);
}

// The value part without its opening bracket and its last character.
std::string_view content_of(std::string_view vp) {
    return vp.size() < 2 ? std::string_view{} : vp.substr(1, vp.size() - 2);
}

// First positions of the four characters that shape a value, at or after
// `from` (npos when absent).
struct Marks {
    std::size_t open = npos, dot = npos, star = npos, close = npos;
};

// The "(" nearly always stands at `from`.
Marks first_marks(std::string_view s, std::size_t from = 0) {
    return Marks{Find_char(s, '(', from), s.find('.', from), s.find('*', from), s.find(')', from)};
}

// The marks of a value part as the one-value parsers judge them: the "(" at
// 0 when the part starts with one, the first ")", and the first "." and "*"
// before that ")". Those parsers accept a value only when "(", ".", "*" and
// ")" (the ones they need) stand in this order as first occurrences; a "."
// or "*" first met after the first ")" breaks that order just as a missing
// one does, so one walk up to the ")" decides as first_marks would.
Marks value_marks(std::string_view vp) {
    Marks m;
    if (vp.empty() || vp[0] != '(') return m;
    m.open = 0;
    for (std::size_t i = 1; i < vp.size(); ++i) {
        const char c = vp[i];
        if (c == ')') {
            m.close = i;
            break;
        }
        if (c == '.') {
            if (m.dot == npos) m.dot = i;
        } else if (c == '*') {
            if (m.star == npos) m.star = i;
        }
    }
    return m;
}

// The usual shape of a value part read from its start: "(", digits, and
// optionally "." and more digits. Gives where the point stands (npos when
// there is none), where the first character after the digits stands, and
// the values of both digit runs (meaningful for up to 19 digits each).
struct TLeadingNumber {
    std::size_t dot = npos;
    std::size_t end = 0;
    std::uint64_t int_part = 0, frac_part = 0;
};

[[gnu::always_inline]] inline TLeadingNumber read_leading_number(std::string_view vp) {
    TLeadingNumber r;
    const std::size_t n = vp.size();
    std::size_t i = 1;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(vp[i]) - unsigned{'0'};
        if (d > 9) break;
        v = v * 10 + d;
    }
    r.int_part = v;
    if (i < n && vp[i] == '.') {
        r.dot = i;
        v = 0;
        for (++i; i < n; ++i) {
            const unsigned d = static_cast<unsigned char>(vp[i]) - unsigned{'0'};
            if (d > 9) break;
            v = v * 10 + d;
        }
        r.frac_part = v;
    }
    r.end = i;
    return r;
}

// The count of ten-thousandths of an integer and a decimal part of the given
// digit counts, when Str2Currency takes them straight (see there).
bool small_decimal(std::uint64_t int_part, std::size_t int_digits, std::uint64_t frac_part,
                   std::size_t frac_digits, Currency& out);

// Value of a run of decimal digits; false when it holds anything else.
bool digits_value(std::string_view s, std::uint64_t& v) {
    std::uint64_t x = 0;
    for (char c : s) {
        const unsigned d = static_cast<unsigned char>(c) - unsigned{'0'};
        if (d > 9) return false;
        x = x * 10 + d;
    }
    v = x;
    return true;
}

constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000};

bool small_decimal(std::uint64_t int_part, std::size_t int_digits, std::uint64_t frac_part,
                   std::size_t frac_digits, Currency& out) {
    if (int_digits > 14 || frac_digits > 4) return false;
    out = Currency::FromRaw((static_cast<std::int64_t>(int_part) * kPow10[frac_digits] +
                             static_cast<std::int64_t>(frac_part)) *
                            kPow10[4 - frac_digits]);
    return true;
}

// Str2Currency of text, whose character at dot is its first "." (npos: it
// has none). Digits around the point, as meters send them, are read here
// directly, with the same result as the general conversion.
Currency currency_of(std::string_view text, std::size_t dot, bool& failed) {
    std::uint64_t a = 0, b = 0;
    if (dot == npos) {
        if (!text.empty() && text.size() <= 14 && digits_value(text, a)) {
            failed = false;
            return Currency::FromRaw(static_cast<std::int64_t>(a) * Currency::kScale);
        }
    } else {
        const std::string_view ip = text.substr(0, dot), fp = text.substr(dot + 1);
        Currency c;
        if (ip.size() <= 14 && fp.size() <= 4 && digits_value(ip, a) && digits_value(fp, b) &&
            small_decimal(a, ip.size(), b, fp.size(), c)) {
            failed = false;
            return c;
        }
    }
    return Str2Currency(text, failed);
}

// Text strictly between two positions, a < b.
std::string_view between(std::string_view s, std::size_t a, std::size_t b) {
    return s.substr(a + 1, b - a - 1);
}

// Str2Currency of a + b without a heap allocation for any realistic length.
Currency currency_of_concat(std::string_view a, std::string_view b, bool& failed) {
    char buf[64];
    if (a.size() + b.size() <= sizeof buf) {
        // memcpy must not see the null data of an empty view
        if (!a.empty()) std::memcpy(buf, a.data(), a.size());
        if (!b.empty()) std::memcpy(buf + a.size(), b.data(), b.size());
        return Str2Currency(std::string_view(buf, a.size() + b.size()), failed);
    }
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);
    return Str2Currency(joined, failed);
}

// Per character: its value as an upper-case hexadecimal digit (0-15), 16
// plus its value as a lower-case one, -1 for anything else. Message and
// equipment lines are mostly hexadecimal, so a look-up per character pays.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& d : t) d = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 26);
    return t;
}();
static_assert(kHexDigit['7'] == 7 && kHexDigit['C'] == 12 && kHexDigit['c'] == 28 &&
              kHexDigit['G'] == -1 && kHexDigit[0xC1] == -1);

int hex_class(char c) {
    return kHexDigit[static_cast<unsigned char>(c)];
}

bool is_upper_hex(int cls) {
    return cls >= 0 && cls < 16;
}

// Stores the unit read from the line and adds the mismatch remark and one
// step to the result when it is not the expected one. Lines in a row mostly
// share their unit, and the caller's string often holds it already.
[[gnu::always_inline]] inline void check_unit(std::string_view unit,
                                              std::string_view units_to_check,
                                              std::string& out_units, std::string& error_str,
                                              std::int32_t& result) {
    Set_text(out_units, unit);
    if (!Same_short_text(out_units, units_to_check)) {
        error_str += "Units mismatch. ";
        ++result;
    }
}

}  // namespace

std::int32_t parse_linie_z_value_integer(std::string_view line_in, TObisCode obis_in,
                                         std::int32_t n_digits, std::int32_t& int_value,
                                         std::string& error_str) {
    int_value = 0;
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    const std::string_view vp = value_part(line_in, obis_in);
    if (!has_brackets(vp)) {
        error_str = "Format error. ";
        return 3;
    }
    const std::string_view content = content_of(vp);
    std::int32_t result = 1;
    if (n_digits > 0 && content.size() != static_cast<std::size_t>(n_digits)) {
        error_str = "Incorrect number of digits. ";
        result = 2;
    }
    // One to nine bare digits, as meters send counters, read as StrToInt does.
    std::uint64_t v = 0;
    if (!content.empty() && content.size() <= 9 && digits_value(content, v)) {
        int_value = static_cast<std::int32_t>(v);
    } else {
        int_value = StrToInt(content);
    }
    return result;
}

std::int32_t parse_linie_z_value_i_unit(std::string_view line_in, TObisCode obis_in,
                                        std::int32_t n_digits, std::int32_t d_digits,
                                        std::string_view units_to_check, Currency& out_value,
                                        std::string& out_units, std::string& error_str) {
    out_value = Currency{};
    error_str.clear();
    // The unit is written only once it is read (see below).
    if (!code_found(line_in, obis_in)) {
        out_units.clear();
        return 0;
    }

    const std::string_view vp = value_part(line_in, obis_in);
    // The usual "(digits.digits*unit)" is read in one walk: its point and
    // "*" are then the first ones, as value_marks would find them.
    Marks m;
    TLeadingNumber num;
    if (!vp.empty() && vp[0] == '(') num = read_leading_number(vp);
    const bool usual = num.dot != npos && num.end < vp.size() && vp[num.end] == '*';
    if (usual) {
        m = Marks{0, num.dot, num.end, Find_char(vp, ')', num.end + 1)};
    } else {
        m = value_marks(vp);
    }
    const auto [p_open, p_dot, p_star, p_close] = m;
    if (p_open == npos || p_dot == npos || p_star == npos || p_close == npos ||
        !(p_open < p_dot && p_dot < p_star && p_star < p_close)) {
        out_units.clear();
        error_str = "Format error. ";
        return 3;
    }

    std::int32_t result = 1;
    if (p_dot - p_open - 1 != static_cast<std::size_t>(n_digits) ||
        p_star - p_dot - 1 != static_cast<std::size_t>(d_digits)) {
        error_str += "Wrong decimal fromat. ";
        result = 2;
    }
    check_unit(between(vp, p_star, p_close), units_to_check, out_units, error_str, result);
    // The text between "(" and "*" is exactly integer part, ".", decimal part.
    bool failed = false;
    if (!usual || !small_decimal(num.int_part, p_dot - p_open - 1, num.frac_part,
                                 p_star - p_dot - 1, out_value)) {
        out_value = currency_of(between(vp, p_open, p_star), p_dot - p_open - 1, failed);
    }
    if (failed) {
        error_str += "Decimal conversion error. ";
        return 3;
    }
    return result;
}

std::int32_t parse_linie_z_value_i_unit_integer(std::string_view line_in, TObisCode obis_in,
                                                std::int32_t n_digits,
                                                std::string_view units_to_check,
                                                Currency& out_value, std::string& out_units,
                                                std::string& error_str) {
    out_value = Currency{};
    error_str.clear();
    // The unit is written only once it is read (see below).
    if (!code_found(line_in, obis_in)) {
        out_units.clear();
        return 0;
    }

    const std::string_view vp = value_part(line_in, obis_in);
    // The usual "(digits*unit)" is read in one walk (see above).
    Marks m;
    TLeadingNumber num;
    if (!vp.empty() && vp[0] == '(') num = read_leading_number(vp);
    const bool usual = num.dot == npos && num.end < vp.size() && vp[num.end] == '*';
    if (usual) {
        m = Marks{0, npos, num.end, Find_char(vp, ')', num.end + 1)};
    } else {
        m = value_marks(vp);
    }
    const auto [p_open, p_dot, p_star, p_close] = m;
    if (p_open == npos || p_star == npos || p_close == npos ||
        !(p_open < p_star && p_star < p_close)) {
        out_units.clear();
        error_str = "Format error. ";
        return 3;
    }

    std::int32_t result = 1;
    const std::string_view number = between(vp, p_open, p_star);
    if (number.size() != static_cast<std::size_t>(n_digits)) {
        error_str += "Wrong decimal fromat. ";
        result = 2;
    }
    check_unit(between(vp, p_star, p_close), units_to_check, out_units, error_str, result);
    bool failed = false;
    // The first "." of the number, if any, is the first of the value part.
    if (!usual || number.empty() || !small_decimal(num.int_part, number.size(), 0, 0, out_value)) {
        out_value = currency_of(number, p_dot < p_star ? p_dot - p_open - 1 : npos, failed);
    }
    if (failed) {
        error_str += "Decimal conversion error.";
        return 3;
    }
    return result;
}

std::int32_t parse_linie_z_value_i_no_unit(std::string_view line_in, TObisCode obis_in,
                                           std::int32_t n_digits, std::int32_t d_digits,
                                           Currency& out_value, std::string& error_str) {
    out_value = Currency{};
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    const std::string_view vp = value_part(line_in, obis_in);
    // The usual "(digits.digits)" is read in one walk (see above).
    Marks m;
    TLeadingNumber num;
    if (!vp.empty() && vp[0] == '(') num = read_leading_number(vp);
    const bool usual = num.dot != npos && num.end < vp.size() && vp[num.end] == ')';
    if (usual) {
        m = Marks{0, num.dot, npos, num.end};
    } else {
        m = value_marks(vp);
    }
    const auto [p_open, p_dot, p_star_unused, p_close] = m;
    if (p_open == npos || p_dot == npos || p_close == npos ||
        !(p_open < p_dot && p_dot < p_close)) {
        error_str = "Format error. ";
        return 3;
    }

    std::int32_t result = 1;
    if (p_dot - p_open - 1 != static_cast<std::size_t>(n_digits) ||
        p_close - p_dot - 1 != static_cast<std::size_t>(d_digits)) {
        error_str += "Wrong decimal fromat. ";
        result = 2;
    }
    bool failed = false;
    if (!usual || !small_decimal(num.int_part, p_dot - p_open - 1, num.frac_part,
                                 p_close - p_dot - 1, out_value)) {
        out_value = currency_of(between(vp, p_open, p_close), p_dot - p_open - 1, failed);
    }
    if (failed) {
        error_str += "Decimal conversion error. ";
        return 3;
    }
    return result;
}

std::int32_t parse_linie_z_double_value_i_unit_integer(std::string_view line_in, TObisCode obis_in,
                                                       std::int32_t n_digits,
                                                       std::string_view units_to_check,
                                                       Currency& out_value, Currency& out_value1,
                                                       std::string& out_units,
                                                       std::string& error_str) {
    out_value = Currency{};
    out_value1 = Currency{};
    out_units.clear();
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    const std::string_view vp = value_part(line_in, obis_in);
    const auto [p1_open, p1_dot_unused, p1_star, p1_close] = first_marks(vp);
    if (p1_open == npos || p1_star == npos || p1_close == npos ||
        !(p1_open < p1_star && p1_star < p1_close)) {
        error_str = "Format error. ";
        return 3;
    }
    const std::string_view rest = vp.substr(p1_close + 1);
    const auto [p2_open, p2_dot_unused, p2_star, p2_close] = first_marks(rest);
    if (p2_open == npos || p2_star == npos || p2_close == npos ||
        !(p2_open < p2_star && p2_star < p2_close)) {
        error_str = "Format error. ";
        return 3;
    }

    const std::string_view number = between(vp, p1_open, p1_star);
    const std::string_view number1 = between(rest, p2_open, p2_star);
    const std::string_view unit1 = between(rest, p2_star, p2_close);
    const auto n = static_cast<std::size_t>(n_digits);

    std::int32_t result = 1;
    // The second value may carry a sign.
    if (number.size() != n || (number1.size() != n && number1.size() != n + 1)) {
        error_str += "Wrong decimal fromat. ";
        result = 2;
    }
    out_units = between(vp, p1_star, p1_close);
    if (!Same_short_text(out_units, units_to_check) || !Same_short_text(unit1, out_units)) {
        error_str += "Units mismatch. ";
        ++result;
    }
    bool failed = false;
    bool failed1 = false;
    out_value = Str2Currency(number, failed);
    out_value1 = Str2Currency(number1, failed1);
    if (failed || failed1) {
        error_str += "Decimal conversion error.";
        return 3;
    }
    return result;
}

std::int32_t parse_linie_z_gas_value(std::string_view line_in, TObisCode obis_in,
                                     std::string_view units_to_check, TDateTime& out_timestamp,
                                     std::string& out_winter_summer, Currency& out_register,
                                     std::string& out_units, std::string& error_str) {
    out_timestamp = default_stamp();
    out_winter_summer.assign(1, '?');
    out_register = Currency{};
    out_units.clear();
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    const std::string_view vp = value_part(line_in, obis_in);
    const std::size_t open = Find_char(vp, '(');  // the value part starts with it
    const std::size_t close = vp.find(')');
    if (open == npos || close == npos || open > close) {
        error_str = "No values present.";
        return 2;
    }

    // The time stamp is taken by length, not up to the first ")", so a short
    // stamp pulls in the bracket that follows and fails the season check.
    std::int32_t result = 1;
    const std::string_view stamp = vp.substr(open + 1, 13);
    if (stamp.size() == 13 && (stamp[12] == 'W' || stamp[12] == 'S')) {
        out_winter_summer.assign(1, stamp[12]);
        time_str_to_datetime(stamp, out_timestamp);
    } else {
        error_str = "Timestamp error. ";
        result = 2;
    }

    // Lines that carry only the register group are read from the start.
    const std::size_t from = vp.find('(', open + 1) == npos ? 0 : close + 1;
    const auto [r_open, r_dot, r_star, r_close] = first_marks(vp, from);
    const bool has_dot = r_dot != npos;
    // Without a point the "(" must still precede the "*": the digit count is
    // taken between them.
    const bool well_formed = r_open != npos && r_star != npos && r_close != npos &&
                             r_open < r_star && r_star < r_close &&
                             (!has_dot || (r_open < r_dot && r_dot < r_star));
    if (!well_formed) {
        error_str += " Register - format error.";
        return 3;
    }

    const std::size_t int_end = has_dot ? r_dot : r_star;
    const std::size_t int_digits = int_end - r_open - 1;
    const std::size_t dec_digits = has_dot ? r_star - r_dot - 1 : 0;
    const bool digits_ok =
        (int_digits == 5 && dec_digits == 3) || (int_digits == 6 && dec_digits == 2) ||
        (int_digits == 7 && dec_digits == 1) || (int_digits == 8 && dec_digits == 0);
    if (!digits_ok) {
        error_str += " Wrong decimal fromat.";
        ++result;
    }

    out_units = between(vp, r_star, r_close);
    if (!Same_short_text(out_units, units_to_check)) {
        error_str += "Unit mismatch.";
        result = 3;
    }

    bool failed = false;
    if (has_dot) {
        out_register = currency_of(between(vp, r_open, r_star), r_dot - r_open - 1, failed);
    } else {
        out_register = currency_of_concat(between(vp, r_open, r_star), ".0", failed);
    }
    if (failed) {
        error_str += " Decimal conversion error.";
        result = 3;
    }
    return result;
}

std::int32_t parse_line_with_hex(std::string_view line_in, TObisCode obis_in, std::int32_t min_len,
                                 std::string& message, std::string& error_str) {
    message.clear();
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    const std::string_view vp = value_part(line_in, obis_in);
    if (!has_brackets(vp)) {
        error_str = "Format error";
        return 2;
    }
    const std::string_view content = content_of(vp);
    const std::size_t n = content.size();
    if (static_cast<std::int64_t>(n) < min_len) {
        error_str = "No value";
        return 2;
    }

    std::int32_t result = 1;
    if (n % 2 != 0) {
        error_str = "HEX format error";
        result = 3;
    }
    message.resize((n + 1) / 2);
    char* out = message.data();
    std::size_t i = 0;
    // Pairs of upper-case digits, as meters send them, need none of the
    // checks below: a class outside 0-15 has bits above the low four.
    for (; i + 1 < n; i += 2) {
        const int high = hex_class(content[i]), low = hex_class(content[i + 1]);
        if (((high | low) & ~15) != 0) break;
        *out++ = static_cast<char>(high * 16 + low);
    }
    for (; i < n; i += 2) {
        // A missing second character of an odd content counts as a blank,
        // which is no digit; the value is then that of the first alone.
        const int high = hex_class(content[i]);
        const bool pair = i + 1 < n;
        const int low = pair ? hex_class(content[i + 1]) : -1;
        if (!is_upper_hex(high) || !is_upper_hex(low)) {
            error_str = "HEX format error";
            result = 3;
        }
        // A pair that is not wholly hexadecimal (either case) reads as 0.
        int value = 0;
        if (!pair) {
            value = high < 0 ? 0 : high & 15;
        } else if (high >= 0 && low >= 0) {
            value = (high & 15) * 16 + (low & 15);
        }
        *out++ = static_cast<char>(value);
    }
    return result;
}

std::int32_t parse_P1_timestamp(std::string_view line_in, TObisCode obis_in, std::string& time_str,
                                std::string& s_w_str, TDateTime& tm, std::string& error_str) {
    time_str.clear();
    s_w_str.clear();
    tm = default_stamp();
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    const std::string_view vp = value_part(line_in, obis_in);
    if (!has_brackets(vp)) {
        error_str = "Format error";
        return 3;
    }
    const std::string_view c = content_of(vp);
    if (c.size() != 13) {
        error_str = "Format error";
        return 3;
    }

    // The text is shown as the meter sent it, even when it is no valid date.
    const char text[] = {'2', '0',  c[0], c[1], '-',  c[2], c[3], '-',   c[4], c[5],
                         ' ', c[6], c[7], ':',  c[8], c[9], ':',  c[10], c[11]};
    time_str.assign(text, sizeof text);
    s_w_str.assign(1, c[12]);

    std::int32_t f[6];
    if (!two_digit_fields(c, f)) {
        for (std::size_t k = 0; k < 6; ++k) f[k] = StrToInt(c.substr(2 * k, 2));
    }
    if (!TryEncodeDateTime(2000 + f[0], f[1], f[2], f[3], f[4], f[5], 0, tm)) {
        tm = default_stamp();
    }
    return 1;
}

std::int32_t parse_power_failure_log(std::string_view line_in, TObisCode obis_in,
                                     TP1_parsed_data& p1_parsed_data, std::string& error_str) {
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    const std::string_view vp = value_part(line_in, obis_in);
    p1_parsed_data.full_log = vp;

    // Split at "(": the value part starts with "(", so the first piece is
    // empty and the second runs up to the next "(", e.g. "2)".
    if (!vp.empty() && vp.front() == '(') {
        const std::size_t next = vp.find('(', 1);
        const std::string_view second = next == npos ? vp.substr(1) : vp.substr(1, next - 1);
        if (second.size() >= 2) {
            p1_parsed_data.event_count = StrToInt(second.substr(0, second.size() - 1));
        }
    }
    return 1;
}

void time_str_to_datetime(std::string_view content, TDateTime& tm) {
    if (std::int32_t f[6]; two_digit_fields(content, f)) {
        if (!TryEncodeDateTime(2000 + f[0], f[1], f[2], f[3], f[4], f[5], 0, tm)) {
            tm = default_stamp();
        }
        return;
    }
    const auto part = [content](std::size_t pos) {
        return pos < content.size() ? content.substr(pos, 2) : std::string_view{};
    };
    const std::string_view yy = part(0);
    char year_text[4] = {'2', '0', 0, 0};
    if (!yy.empty()) std::memcpy(year_text + 2, yy.data(), yy.size());
    std::int32_t year = StrToInt_for_Time(std::string_view(year_text, 2 + yy.size()));
    if (year == 1) year = 2000;  // not a number

    if (!TryEncodeDateTime(year, StrToInt_for_Time(part(2)), StrToInt_for_Time(part(4)),
                           StrToInt_for_Time(part(6)), StrToInt_for_Time(part(8)),
                           StrToInt_for_Time(part(10)), 0, tm)) {
        tm = default_stamp();
    }
}

std::string breaker_str(std::int32_t state, const std::string& remark) {
    if (!remark.empty()) return remark;
    switch (state) {
        case 0:
            return "(0) Disconnected";
        case 1:
            return "(1) Connected";
        case 2:
            return "(2) Ready for connection";
        default: {
            // Appended step by step: GCC 12 reports a false -Wrestrict
            // (bug 105329) for "(" + std::to_string(...) here.
            std::string text = "(";
            text += std::to_string(state);
            text += ") unknown breaker state";
            return text;
        }
    }
}

std::string valve_str(std::int32_t state, const std::string& remark) {
    if (!remark.empty()) return remark;
    switch (state) {
        case 0:
            return "(0) Disconnected";
        case 1:
            return "(1) Connected";
        case 2:
            return "(2) Ready for connection";
        default:
            return {};
    }
}

namespace {

// The bracketed groups of a value part "(a)(b)...", each with its brackets.
// False when a bracket is missing, a group holds a "(" or text stands
// between or after the groups; count is then not to be read.
struct TGroups {
    static constexpr std::size_t kMax = 3 + 3 * (kPeakProfileEntries + 1);
    std::array<std::string_view, kMax> group{};
    std::size_t count = 0;  // may exceed kMax: the groups past it are not kept
};
bool bracket_groups(std::string_view vp, TGroups& g) {
    g.count = 0;
    std::size_t i = 0;
    while (i < vp.size()) {
        if (vp[i] != '(') return false;
        const std::size_t close = vp.find(')', i + 1);
        if (close == npos) return false;
        const std::string_view one = vp.substr(i, close - i + 1);
        if (one.find('(', 1) != npos) return false;
        if (g.count < TGroups::kMax) g.group[g.count] = one;
        ++g.count;
        i = close + 1;
    }
    return g.count > 0;
}

// A meter time stamp "YYMMDDhhmmssX" with the season letter S or W that
// names a valid date and time.
bool season_stamp(std::string_view c, TDateTime& tm) {
    std::int32_t f[6];
    if (c.size() != 13 || (c[12] != 'S' && c[12] != 'W') || !two_digit_fields(c, f)) return false;
    return TryEncodeDateTime(2000 + f[0], f[1], f[2], f[3], f[4], f[5], 0, tm);
}

void append_int(std::string& s, std::size_t n) {
    char buf[24];
    s.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

}  // namespace

std::int32_t parse_stamped_value(std::string_view line_in, TObisCode obis_in,
                                 std::int32_t n_digits, std::int32_t d_digits,
                                 std::string_view units_to_check, TDateTime& tm,
                                 std::string& time_str, std::string& s_w_str, Currency& out_value,
                                 std::string& out_units, std::string& error_str) {
    tm = default_stamp();
    time_str.clear();
    s_w_str.clear();
    out_value = Currency{};
    out_units.clear();
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    TGroups g;
    if (!bracket_groups(value_part(line_in, obis_in), g) || g.count > 2) {
        error_str = "Format error";
        return 3;
    }
    if (g.count == 1) {
        error_str = "Time stamp missing";
        return 3;
    }
    const std::string_view c = content_of(g.group[0]);
    if (c.size() == 13) {
        std::string dummy;
        parse_P1_timestamp(g.group[0], TObisCode::Found(0), time_str, s_w_str, tm, dummy);
    }
    std::int32_t result = 1;
    if (!season_stamp(c, tm)) {
        tm = default_stamp();
        error_str = "Wrong time stamp. ";
        result = 3;
    }
    std::string value_error;
    const std::int32_t r = parse_linie_z_value_i_unit(g.group[1], TObisCode::Found(0), n_digits,
                                                      d_digits, units_to_check, out_value,
                                                      out_units, value_error);
    error_str += value_error;
    return std::max(result, r);
}

std::int32_t parse_peak_profile(std::string_view line_in, TObisCode obis_in,
                                std::int32_t n_digits, std::int32_t d_digits,
                                std::string_view units_to_check, TP1_parsed_data& d,
                                std::string& out_units, std::string& error_str) {
    out_units.clear();
    error_str.clear();
    if (!code_found(line_in, obis_in)) return 0;

    TGroups g;
    if (!bracket_groups(value_part(line_in, obis_in), g) || g.count < 3) {
        error_str = "Format error";
        return 3;
    }
    const std::string_view count_text = content_of(g.group[0]);
    std::uint64_t declared = 0;
    if (count_text.empty() || count_text.size() > 2 || !digits_value(count_text, declared)) {
        error_str = "Format error in the number of entries";
        return 3;
    }
    for (std::size_t k = 1; k <= 2; ++k) {
        if (content_of(g.group[k]) != "1-0:1.6.0") {
            error_str = "Wrong code in the profile: ";
            error_str += content_of(g.group[k]);
            return 3;
        }
    }
    const std::size_t values = g.count - 3;
    if (values % 3 != 0) {
        error_str = "Incomplete entry: ";
        append_int(error_str, values);
        error_str += " values after the codes";
        return 3;
    }
    const std::size_t entries = values / 3;
    if (entries > static_cast<std::size_t>(kPeakProfileEntries)) {
        error_str = "More than 13 entries (";
        append_int(error_str, entries);
        error_str += ")";
        return 3;
    }
    if (entries != declared) {
        error_str = "The count ";
        append_int(error_str, declared);
        error_str += " does not match the ";
        append_int(error_str, entries);
        error_str += entries == 1 ? " entry that follows" : " entries that follow";
        return 3;
    }

    TDateTime* const months[] = {&d.peak_month_1,  &d.peak_month_2,  &d.peak_month_3,
                                 &d.peak_month_4,  &d.peak_month_5,  &d.peak_month_6,
                                 &d.peak_month_7,  &d.peak_month_8,  &d.peak_month_9,
                                 &d.peak_month_10, &d.peak_month_11, &d.peak_month_12,
                                 &d.peak_month_13};
    TDateTime* const times[] = {&d.peak_time_1,  &d.peak_time_2,  &d.peak_time_3,
                                &d.peak_time_4,  &d.peak_time_5,  &d.peak_time_6,
                                &d.peak_time_7,  &d.peak_time_8,  &d.peak_time_9,
                                &d.peak_time_10, &d.peak_time_11, &d.peak_time_12,
                                &d.peak_time_13};
    Currency* const peaks[] = {&d.peak_value_1,  &d.peak_value_2,  &d.peak_value_3,
                               &d.peak_value_4,  &d.peak_value_5,  &d.peak_value_6,
                               &d.peak_value_7,  &d.peak_value_8,  &d.peak_value_9,
                               &d.peak_value_10, &d.peak_value_11, &d.peak_value_12,
                               &d.peak_value_13};
    std::int32_t result = 1;
    std::string entry_error;
    std::string entry_units;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::string_view* const eg = &g.group[3 + 3 * e];
        TDateTime month = default_stamp(), peak = default_stamp();
        const bool stamps_ok = season_stamp(content_of(eg[0]), month) &&
                               season_stamp(content_of(eg[1]), peak);
        const std::int32_t r =
            parse_linie_z_value_i_unit(eg[2], TObisCode::Found(0), n_digits, d_digits,
                                       units_to_check, *peaks[e], entry_units, entry_error);
        if (e == 0 || out_units.empty()) out_units = entry_units;
        *months[e] = stamps_ok ? month : default_stamp();
        *times[e] = stamps_ok ? peak : default_stamp();
        if (!stamps_ok || r > 1) {
            error_str += "Entry ";
            append_int(error_str, e + 1);
            error_str += ": ";
            error_str += stamps_ok ? std::string_view(entry_error) : "wrong time stamp. ";
        }
        result = std::max({result, r, stamps_ok ? 1 : 3});
    }
    d.peak_count__98_1_0 = static_cast<std::int32_t>(entries);
    return result;
}
