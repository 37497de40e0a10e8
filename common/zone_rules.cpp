/*
 * Reads a compiled zone file and answers offset questions from it. TReader walks the bytes
 * big-endian and makes any short read a lasting failure, so Parse reads a whole block and checks
 * ok() once. ReadHeader bounds every count before DataSize or a vector uses it. For version 2 and
 * later, Parse skips the 32-bit block, reads the 64-bit one, then hands the newline-framed footer
 * text to Parse_posix, which walks it with TTzText. Offset_at searches the sorted transitions,
 * with the initial offset before them and the footer rule after them; Offsets_of_local is built on
 * Offset_at.
 */
#include "common/zone_rules.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::int64_t kDay = 86400;

// Big-endian reader over the file's bytes; any read past the end fails it.
class TReader {
  public:
    // Holds only a view, so the bytes must outlive the reader. After one failed read every later
    // read also fails and yields 0 or an empty view.
    explicit TReader(std::string_view bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }

    // Reads width bytes as one big-endian number; on a short read it returns 0 and the position
    // stays. Bytes FF FF FF FE give -2 at width 4, and width 8 becomes two's complement through
    // the cast.
    std::int64_t Signed(std::size_t width) {
        if (!Need(width)) return 0;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i)
            v = v << 8 | static_cast<unsigned char>(bytes_[pos_ + i]);
        pos_ += width;
        // Sign extension of a 4-byte value.
        if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return static_cast<std::int64_t>(v);
    }
    std::uint8_t Byte() {
        if (!Need(1)) return 0;
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }
    std::string_view Take(std::size_t n) {
        if (!Need(n)) return {};
        const std::string_view v = bytes_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    void Skip(std::size_t n) { Take(n); }

  private:
    // The position only advances after this check passes, so size() - pos_ never wraps.
    bool Need(std::size_t n) {
        if (!ok_ || bytes_.size() - pos_ < n) ok_ = false;
        return ok_;
    }
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// version is the raw byte; Parse treats '2' and above as having a 64-bit second block.
struct THeader {
    char version = 0;
    std::uint32_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
};

// Fails on a wrong magic, a short read or a count out of bounds. A typecnt of 1 to 256 means every
// one-byte index can be checked and type 0 exists. The 100000 caps keep DataSize and the vectors
// small. A count with its top bit set becomes a huge uint32 and is refused.
std::optional<THeader> ReadHeader(TReader& in) {
    if (in.Take(4) != "TZif") return std::nullopt;
    THeader h;
    h.version = static_cast<char>(in.Byte());
    in.Skip(15);
    h.isutcnt = static_cast<std::uint32_t>(in.Signed(4));
    h.isstdcnt = static_cast<std::uint32_t>(in.Signed(4));
    h.leapcnt = static_cast<std::uint32_t>(in.Signed(4));
    h.timecnt = static_cast<std::uint32_t>(in.Signed(4));
    h.typecnt = static_cast<std::uint32_t>(in.Signed(4));
    h.charcnt = static_cast<std::uint32_t>(in.Signed(4));
    if (!in.ok() || h.typecnt == 0 || h.typecnt > 256 || h.timecnt > 100000 ||
        h.leapcnt > 100000 || h.charcnt > 100000 || (h.isutcnt != 0 && h.isutcnt != h.typecnt) ||
        (h.isstdcnt != 0 && h.isstdcnt != h.typecnt))
        return std::nullopt;
    return h;
}

// With 10 transitions, 2 types and 8 name bytes at 4-byte times: 40 + 10 + 12 + 8 = 70 bytes.
std::size_t DataSize(const THeader& h, std::size_t time_size) {
    return h.timecnt * time_size + h.timecnt + h.typecnt * 6 + h.charcnt +
           h.leapcnt * (time_size + 4) + h.isstdcnt + h.isutcnt;
}

// --- POSIX TZ text --------------------------------------------------------------

class TTzText {
  public:
    // Peek yields '\0' at the end, so Eat of any real character fails there.
    explicit TTzText(std::string_view s) : s_(s) {}
    bool End() const { return i_ >= s_.size(); }
    char Peek() const { return End() ? '\0' : s_[i_]; }
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++i_;
        return true;
    }

    // A zone abbreviation: three or more letters, or "<...>".
    bool Name() {
        // The quoted form takes anything up to the first '>', even nothing. The bare form counts
        // letters only. On failure the cursor has moved, but every caller then gives up.
        if (Eat('<')) {
            const std::size_t close = s_.find('>', i_);
            if (close == std::string_view::npos) return false;
            i_ = close + 1;
            return true;
        }
        const std::size_t start = i_;
        while (!End() && ((Peek() >= 'A' && Peek() <= 'Z') || (Peek() >= 'a' && Peek() <= 'z')))
            ++i_;
        return i_ - start >= 3;
    }
    // [+-]hh[:mm[:ss]] in seconds, hours at most max_hours.
    std::optional<std::int32_t> Time(std::int32_t max_hours) {
        std::int32_t sign = 1;
        if (Eat('-')) {
            sign = -1;
        } else {
            Eat('+');
        }
        // The caller caps the hours: 24 for offsets, 167 for rule times. '-5:30' gives -(5*3600 +
        // 30*60) = -19800.
        const auto h = Number(0, max_hours);
        if (!h) return std::nullopt;
        std::int32_t seconds = *h * 3600;
        if (Eat(':')) {
            const auto m = Number(0, 59);
            if (!m) return std::nullopt;
            seconds += *m * 60;
            if (Eat(':')) {
                const auto sec = Number(0, 59);
                if (!sec) return std::nullopt;
                seconds += *sec;
            }
        }
        return sign * seconds;
    }
    // At most four digits are taken, so v stays below 10000 and cannot overflow.
    std::optional<std::int32_t> Number(std::int32_t lo, std::int32_t hi) {
        std::int32_t v = 0;
        std::size_t digits = 0;
        while (!End() && Peek() >= '0' && Peek() <= '9' && digits < 4) {
            v = v * 10 + (Peek() - '0');
            ++i_;
            ++digits;
        }
        if (digits == 0 || v < lo || v > hi) return std::nullopt;
        return v;
    }

  private:
    std::string_view s_;
    std::size_t i_ = 0;
};

bool IsLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::int32_t DaysInMonth(std::int64_t y, std::int32_t m) {
    static constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Rounds toward minus infinity where / rounds toward zero: FloorDiv(-7, 2) is -3 - 1 = -4, so an
// instant before 1970 falls on the previous day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::int64_t YearOf(TZoneSeconds t) {
    // Civil year of a day count (the inverse of Zone_days_from_civil).
    const std::int64_t z = FloorDiv(t, kDay) + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // The corrections per four years, per century and per 400 years turn the day of the era into
    // its year, 0 to 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // Years here start in March, so mp 10 and 11 (January, February) belong to the next civil
    // year. For t = 0: era 4, doe 135080, yoe 369, mp 10, month 1, year 369 + 1600 + 1 = 1970.
    return yoe + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

// With March-based years, a leap day ends its year. 1970-01-01: y 1969, era 4, yoe 369, doy 306,
// doe 135080, and 4*146097 + 135080 - 719468 = 0.
std::int64_t Zone_days_from_civil(std::int64_t year, std::int32_t month, std::int32_t day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = month > 2 ? month - 3 : month + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 'CET-1CEST,M3.5.0,M10.5.0/3': offset -1 hour becomes std_offset 3600, and CEST has no time of
// its own, so 7200. The start is the last Sunday of March at the default 7200, the end the last
// Sunday of October at 10800.
std::optional<TZoneRules::TPosixRule> TZoneRules::Parse_posix(std::string_view tz) {
    TTzText in(tz);
    TPosixRule r;
    if (!in.Name()) return std::nullopt;
    const auto std_time = in.Time(24);
    if (!std_time) return std::nullopt;
    // POSIX counts west of Greenwich as positive.
    r.std_offset = -*std_time;
    // Only a name and an offset, as in 'UTC0': no daylight-saving time.
    if (in.End()) return r;

    if (!in.Name()) return std::nullopt;
    r.has_dst = true;
    r.dst_offset = r.std_offset + 3600;
    if (!in.End() && in.Peek() != ',') {
        const auto dst_time = in.Time(24);
        if (!dst_time) return std::nullopt;
        r.dst_offset = -*dst_time;
    }
    if (in.End()) {
        // No rule given: the one the C library assumes.
        r.start = {'M', 0, 3, 2, 0, 7200};
        r.end = {'M', 0, 11, 1, 0, 7200};
        return r;
    }
    // Both dates must follow, each after a comma; any text left at the end fails.
    for (TRuleDate* d : {&r.start, &r.end}) {
        if (!in.Eat(',')) return std::nullopt;
        if (in.Eat('M')) {
            const auto m = in.Number(1, 12);
            // A missing '.' leaves that part nullopt, so an incomplete M form fails.
            const auto w = in.Eat('.') ? in.Number(1, 5) : std::nullopt;
            const auto wd = in.Eat('.') ? in.Number(0, 6) : std::nullopt;
            if (!m || !w || !wd) return std::nullopt;
            *d = {'M', 0, *m, *w, *wd, 7200};
        } else if (in.Eat('J')) {
            const auto n = in.Number(1, 365);
            if (!n) return std::nullopt;
            *d = {'J', *n, 0, 0, 0, 7200};
        } else {
            const auto n = in.Number(0, 365);
            if (!n) return std::nullopt;
            *d = {'D', *n, 0, 0, 0, 7200};
        }
        if (in.Eat('/')) {
            // RFC 8536 allows -167 to 167 hours here.
            const auto t = in.Time(167);
            if (!t) return std::nullopt;
            d->time = *t;
        }
    }
    if (!in.End()) return std::nullopt;
    return r;
}

std::int64_t TZoneRules::Rule_day(const TRuleDate& r, std::int64_t year) {
    const std::int64_t jan1 = Zone_days_from_civil(year, 1, 1);
    switch (r.kind) {
        case 'J':
            // J60 is always March 1: in a leap year one day is added to step over Feb 29.
            return jan1 + r.day - 1 + (IsLeap(year) && r.day >= 60 ? 1 : 0);
        case 'D':
            // D counts from 0 and includes Feb 29: D59 in a leap year is Feb 29.
            return jan1 + r.day;
        default: {
            const std::int64_t first = Zone_days_from_civil(year, r.month, 1);
            // 1970-01-01 was a Thursday (weekday 4).
            const std::int64_t first_weekday = ((first % 7) + 7 + 4) % 7;
            // The first wanted weekday plus whole weeks; a week 5 past the month is pulled back,
            // giving the last one. March 2024 starts on a Friday (5): Sunday is 2 days on, so 1 +
            // 2 + 28 = 31, March 31.
            std::int64_t day = 1 + ((r.weekday - first_weekday) % 7 + 7) % 7 + (r.week - 1) * 7;
            while (day > DaysInMonth(year, r.month)) day -= 7;
            return first + day - 1;
        }
    }
}

std::int32_t TZoneRules::Posix_offset_at(TZoneSeconds utc) const {
    // Offset_at calls this only when footer_ is set.
    const TPosixRule& r = *footer_;
    if (!r.has_dst) return r.std_offset;
    const std::int64_t year = YearOf(utc + r.std_offset);
    // The start is given in standard time, the end in daylight-saving time.
    const TZoneSeconds start = Rule_day(r.start, year) * kDay + r.start.time - r.std_offset;
    const TZoneSeconds end = Rule_day(r.end, year) * kDay + r.end.time - r.dst_offset;
    // When start falls later in the year than end, daylight time spans new year and the test
    // wraps. CET 2024: start is Mar 31 02:00 minus 3600, end Oct 27 03:00 minus 7200, both 01:00
    // UTC.
    const bool dst = start < end ? (utc >= start && utc < end) : (utc < end || utc >= start);
    return dst ? r.dst_offset : r.std_offset;
}

std::optional<TZoneRules> TZoneRules::Parse(std::string_view bytes) {
    TReader in(bytes);
    std::optional<THeader> h = ReadHeader(in);
    if (!h) return std::nullopt;
    std::size_t time_size = 4;
    if (h->version >= '2') {
        // The second part holds the same data with 64-bit times and the rule.
        in.Skip(DataSize(*h, 4));
        // The second header's counts are checked again and size everything read next.
        h = ReadHeader(in);
        if (!h) return std::nullopt;
        time_size = 8;
    }

    TZoneRules z;
    z.transitions_.reserve(h->timecnt);
    // A short file makes these reads yield 0; ok() is checked before any index is used.
    for (std::uint32_t i = 0; i < h->timecnt; ++i) z.transitions_.push_back(in.Signed(time_size));
    std::vector<std::uint8_t> type_of(h->timecnt);
    for (auto& t : type_of) t = in.Byte();
    std::vector<std::int32_t> type_offset(h->typecnt);
    for (auto& o : type_offset) {
        o = static_cast<std::int32_t>(in.Signed(4));
        in.Skip(2);  // is-DST flag and name: the offsets alone say what is summer
    }
    // Names, leap records and indicator bytes are unused; skipping them puts the position at the
    // footer.
    in.Skip(h->charcnt + h->leapcnt * (time_size + 4) + h->isstdcnt + h->isutcnt);
    if (!in.ok()) return std::nullopt;
    for (std::uint32_t i = 0; i < h->timecnt; ++i) {
        // Each index must name a type, and the times must strictly increase for Offset_at's binary
        // search.
        if (type_of[i] >= h->typecnt) return std::nullopt;
        if (i > 0 && z.transitions_[i] <= z.transitions_[i - 1]) return std::nullopt;
        z.offsets_.push_back(type_offset[type_of[i]]);
    }
    // ReadHeader guarantees at least one type, so type 0 exists.
    z.initial_offset_ = type_offset[0];

    if (time_size == 8) {
        const std::string_view rest = bytes.substr(in.pos());
        // An empty footer text means no rule: times after the last transition keep its offset.
        if (rest.size() < 2 || rest[0] != '\n') return std::nullopt;
        const std::size_t close = rest.find('\n', 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view tz = rest.substr(1, close - 1);
        if (!tz.empty()) {
            z.footer_ = Parse_posix(tz);
            if (!z.footer_) return std::nullopt;
        }
    }
    return z;
}

std::optional<TZoneRules> TZoneRules::Load(const std::filesystem::path& directory,
                                           std::string_view zone_name) {
    // Only names of the database ("Europe/Amsterdam"): no way out of it.
    if (zone_name.empty() || zone_name.front() == '/' ||
        zone_name.find("..") != std::string_view::npos)
        return std::nullopt;
    std::ifstream file(directory / std::filesystem::path(zone_name), std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes;
    constexpr std::size_t kLimit = 1 << 20;  // zone files are a few KiB
    char buffer[4096];
    // A final partial read sets failbit, yet gcount() still holds its bytes, so they are kept. A
    // file over 1 MiB is refused.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (bytes.size() > kLimit) return std::nullopt;
    }
    return Parse(bytes);
}

std::int32_t TZoneRules::Offset_at(TZoneSeconds utc) const {
    // Without transitions: the footer rule if there is one, else type 0's offset for all time.
    if (transitions_.empty()) return footer_ ? Posix_offset_at(utc) : initial_offset_;
    if (utc < transitions_.front()) return initial_offset_;
    if (utc >= transitions_.back() && footer_) return Posix_offset_at(utc);
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), utc);
    // upper_bound gives the first transition after utc; the one before it is in effect, so an
    // instant equal to a transition already has its new offset. The earlier check guarantees an
    // index of at least 0.
    return offsets_[static_cast<std::size_t>(after - transitions_.begin()) - 1];
}

std::vector<std::int32_t> TZoneRules::Offsets_of_local(TZoneSeconds local) const {
    // The instant lies within a day of the local time, and clock changes are
    // far more than a day apart: the offsets around it are the candidates.
    std::vector<std::int32_t> offsets;
    for (const TZoneSeconds probe : {local - kDay, local, local + kDay}) {
        const std::int32_t o = Offset_at(probe);
        // An offset counts only when local - o maps back to o. CET 2024-03-31 02:30: 01:30 UTC has
        // 7200, 00:30 UTC has 3600, so none fits. On 2024-10-27 02:30 both fit, giving 3600 and
        // 7200.
        if (Offset_at(local - o) == o && std::find(offsets.begin(), offsets.end(), o) == offsets.end())
            offsets.push_back(o);
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}
