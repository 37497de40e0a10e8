#include "protocol/telegram_advisories.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/numbers.h"
#include "common/text.h"
#include "protocol/protocol_catalogue.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "codes/obis_code_table.h"

namespace {

constexpr std::string_view kMeterClockCode = "0-0:1.0.0";
// DLMS's "not specified" date and time as the Belgian protocols write it in
// their history of monthly peaks: a placeholder, not a wrong date.
constexpr std::string_view kUnspecifiedStamp = "632525252525";

constexpr std::int64_t kDay = 86400;

// Whether the check gives the line a row of the grid: TTelegramCheck passes
// over lines shorter than its bound, and the line dispatcher over the
// closing line.
bool GivesRow(std::string_view line) {
    return line.size() >= kCheckMinLineLength && line[0] != '!';
}

// Whether the line's values are read at all: a longer line's row only says
// it is too long, and it is advised nothing.
bool IsRead(std::string_view line) {
    return line.size() <= kMaxLineLength;
}

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Two(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// Appends the pieces: texts, single characters and whole numbers.
void PutOne(std::string& out, std::string_view piece) {
    out.append(piece);
}
void PutOne(std::string& out, char c) {
    out.push_back(c);
}
void PutOne(std::string& out, std::int64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
template <class... T>
void Put(std::string& out, const T&... pieces) {
    (PutOne(out, pieces), ...);
}

void Put2(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// "yyyy-mm-dd hh:nn:ss"
void PutCivil(std::string& out, std::int64_t year, int month, int day, int hour, int minute,
              int second) {
    Put(out, year, '-');
    Put2(out, month);
    out.push_back('-');
    Put2(out, day);
    out.push_back(' ');
    Put2(out, hour);
    out.push_back(':');
    Put2(out, minute);
    out.push_back(':');
    Put2(out, second);
}

bool IsLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// "1 h 5 min 3 s"; zero parts left out.
void PutDuration(std::string& out, std::int64_t seconds) {
    const std::int64_t parts[] = {seconds / kDay, seconds % kDay / 3600, seconds % 3600 / 60,
                                  seconds % 60};
    static constexpr std::string_view kUnits[] = {" d", " h", " min", " s"};
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (parts[i] == 0) continue;
        if (any) out.push_back(' ');
        Put(out, parts[i], kUnits[i]);
        any = true;
    }
    if (!any) out.append("0 s");
}

// The value text pattern of a format, as the line dispatcher shows values.
std::string_view Pattern(TObisFormat f) {
    switch (f) {
        case TObisFormat::F0:
            return "0";
        case TObisFormat::F0_0:
            return "0.0";
        default:
            return "0.000";
    }
}

std::size_t DecimalsOf(std::string_view pattern) {
    const std::size_t dot = pattern.find('.');
    return dot == std::string_view::npos ? 0 : pattern.size() - dot - 1;
}

// Digits, at most one ".", an optional leading "-": the number's decimals,
// or nullopt for a text of another shape.
std::optional<std::size_t> SentDecimals(std::string_view number) {
    if (!number.empty() && number[0] == '-') number.remove_prefix(1);
    const std::size_t dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
    if (whole.empty() || !AllDigits(whole) || !AllDigits(fraction)) return std::nullopt;
    if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
    return fraction.size();
}

[[gnu::always_inline]] inline std::uint64_t Load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Eight bytes of s from at, little-endian, zeros past its end.
[[gnu::always_inline]] inline std::uint64_t Word(std::string_view s, std::size_t at) {
    const std::size_t left = s.size() - at;
    if (left >= 8) return Load8(s.data() + at);
    // The last eight bytes of s, shifted down to start at at.
    if (s.size() >= 8) return Load8(s.data() + s.size() - 8) >> (8 * (8 - left));
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < left; ++i)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return w;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The high bit of every byte of w that is c. Bits above the first such
// byte may be set for other bytes; the lowest set bit is always exact.
constexpr std::uint64_t Bytes_equal(std::uint64_t w, char c) {
    const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHighs;
}

// Whether all eight bytes of w are ASCII digits.
constexpr bool Word_digits(std::uint64_t w) {
    // A byte below '0' borrows into its high bit, one above '9' carries
    // into it; neither crosses into another byte for bytes below 0x80.
    return (((w - kOnes * '0') | (w + kOnes * (0x7F - '9')) | w) & kHighs) == 0;
}

[[gnu::always_inline]] inline bool IsStampShape(std::string_view content) {
    if (content.size() != 13 || (content[12] != 'S' && content[12] != 'W')) return false;
    if constexpr (std::endian::native == std::endian::little) {
        // Twelve digits: bytes 0-7, and 4-11 (overlapping).
        return Word_digits(Word(content, 0)) && Word_digits(Word(content.substr(4, 8), 0));
    } else {
        return AllDigits(content.substr(0, 12));
    }
}

// Where the number of a value ends (its first "*", or the value's end) and
// where its first "." is (npos: none in the number).
[[gnu::always_inline]] inline std::pair<std::size_t, std::size_t> Number_and_dot(
    std::string_view value) {
    std::size_t dot = std::string_view::npos;
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i < value.size(); i += 8) {
            const std::uint64_t w = Word(value, i);
            const std::uint64_t dots = Bytes_equal(w, '.');
            if (dot == std::string_view::npos && dots != 0)
                dot = i + static_cast<std::size_t>(std::countr_zero(dots)) / 8;
            if (const std::uint64_t star = Bytes_equal(w, '*'); star != 0) {
                const std::size_t end = i + static_cast<std::size_t>(std::countr_zero(star)) / 8;
                return {end, dot < end ? dot : std::string_view::npos};
            }
        }
        return {value.size(), dot};
    } else {
        const std::size_t end = std::min(Find_char(value, '*'), value.size());
        return {end, Find_char(value.substr(0, end), '.')};
    }
}

// The end of the group that starts at from: the first ")" at or after it, or
// the line's end; dot tells whether a "." comes before that.
std::size_t Group_end(std::string_view line, std::size_t from, bool& dot) {
    const std::size_t n = line.size();
    if constexpr (std::endian::native == std::endian::little) {
        // Eight characters at a time: a group is a dozen or so.
        for (std::size_t i = from; i < n; i += 8) {
            const std::uint64_t w = Word(line, i);  // zeros past the end match neither
            const std::uint64_t close = Bytes_equal(w, ')');
            const std::uint64_t dots = Bytes_equal(w, '.');
            if (close != 0) {
                // A stray bit of dots lies above a true "." only: any bit
                // below the ")" means a "." before it.
                if ((dots & ((close & (~close + 1)) - 1)) != 0) dot = true;
                return i + static_cast<std::size_t>(std::countr_zero(close)) / 8;
            }
            if (dots != 0) dot = true;
        }
        return n;
    } else {
        for (std::size_t i = from; i < n; ++i) {
            if (line[i] == ')') return i;
            dot |= line[i] == '.';
        }
        return n;
    }
}

// The hash of the codes seen and of the code table's index: eight bytes at a
// time, as a code is about ten.
constexpr std::uint64_t Chunk(std::string_view s, std::size_t at) {
    std::uint64_t w = 0;
    const std::size_t n = std::min<std::size_t>(8, s.size() - at);
    // Eight whole bytes are one load on a little-endian machine, with the
    // same value as the loop below, which the tables made when compiling use.
    if constexpr (std::endian::native == std::endian::little) {
        if (!std::is_constant_evaluated() && n == 8) {
            std::memcpy(&w, s.data() + at, 8);
            return w;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return w;
}
constexpr std::uint32_t Hash(std::string_view s) {
    std::uint64_t h = s.size();
    for (std::size_t at = 0; at < s.size(); at += 8)
        h = (h ^ Chunk(s, at)) * 0x9E3779B97F4A7C15u;
    return static_cast<std::uint32_t>(h >> 32);
}

// Slot of a year or day in a direct-mapped cache of 2^bits slots: the top
// bits of a multiplicative hash, so that neighbouring and far apart keys
// alike spread over the slots.
std::size_t Cache_slot(std::int64_t key, int bits) {
    const std::uint64_t h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(h >> (64 - bits));
}

// kObisCodeTable by the hash of its codes: open addressing, 0xFF free.
constexpr std::size_t kCodeIndexSize = 256;
static_assert(kObisCodeTable.size() < kCodeIndexSize / 2);
constexpr std::array<std::uint8_t, kCodeIndexSize> kCodeIndex = [] {
    std::array<std::uint8_t, kCodeIndexSize> t{};
    for (auto& e : t) e = 0xFF;
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        std::size_t slot = Hash(kObisCodeTable[i].code) % kCodeIndexSize;
        while (t[slot] != 0xFF) slot = (slot + 1) % kCodeIndexSize;
        t[slot] = static_cast<std::uint8_t>(i);
    }
    return t;
}();

// Index in kObisCodeTable of an exact code, or -1.
int EntryOfCode(std::string_view code, std::uint32_t hash) {
    for (std::size_t slot = hash % kCodeIndexSize;; slot = (slot + 1) % kCodeIndexSize) {
        const std::uint8_t e = kCodeIndex[slot];
        if (e == 0xFF) return -1;
        if (kObisCodeTable[e].code == code) return e;
    }
}

// The capacity tariff's codes (e-MUCS 1.7.1).
constexpr std::string_view kCodeDemandAverage = "1-0:1.4.0";
constexpr std::string_view kCodeMonthPeak = "1-0:1.6.0";
constexpr std::string_view kCodePeakHistory = "0-0:98.1.0";

// The closed bracketed groups of a line whose code ends at open, as many as
// a profile of 13 entries has.
struct TGroups {
    std::array<std::string_view, 3 + 3 * 13> items;
    std::size_t count = 0;
};
TGroups Groups_of(std::string_view line, std::size_t open) {
    TGroups g;
    std::size_t i = open;
    while (i < line.size() && line[i] == '(' && g.count < g.items.size()) {
        const std::size_t close = Find_char(line.substr(i), ')');
        if (close == std::string_view::npos) break;
        g.items[g.count++] = line.substr(i + 1, close - 1);
        i += close + 1;
    }
    return g;
}

// A value such as "02.351*kW" in kW; none for another unit or no number.
std::optional<double> Kilowatts(std::string_view value) {
    const std::size_t star = Find_char(value, '*');
    if (star == std::string_view::npos || value.substr(star + 1) != "kW") return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + star, v);
    if (ec != std::errc{} || end != value.data() + star) return std::nullopt;
    return v;
}

}  // namespace

std::string_view Advisory_kind_name(TAdvisoryKind kind) {
    switch (kind) {
        case TAdvisoryKind::TimeStamp:
            return "time-stamp";
        case TAdvisoryKind::SeasonLetter:
            return "season-letter";
        case TAdvisoryKind::Decimals:
            return "decimals";
        case TAdvisoryKind::RepeatedCode:
            return "repeated-code";
        case TAdvisoryKind::MeterClock:
            return "meter-clock";
        case TAdvisoryKind::PeakBelowDemand:
            return "peak-below-demand";
        case TAdvisoryKind::PeakMonth:
            return "peak-month";
    }
    return "unknown";
}

TTelegramAdvisor::TTelegramAdvisor(std::filesystem::path zone_directory)
    : zone_directory_(std::move(zone_directory)) {}

const TZoneRules* TTelegramAdvisor::Zone_of(cc_country_type CC) {
    const std::size_t i = CC;
    if (i >= kCountryZones.size()) return nullptr;
    if (!zone_tried_[i]) {
        zone_tried_[i] = true;
        zones_[i] = TZoneRules::Load(zone_directory_, kCountryZones[i].Zone);
    }
    return zones_[i] ? &*zones_[i] : nullptr;
}

TAdvisory& TTelegramAdvisor::Add(std::int32_t row, std::string_view code, TAdvisoryKind kind) {
    // The records and their texts' storage are kept from telegram to
    // telegram: a meter that draws an advisory draws it in every telegram.
    if (used_ == pool_.size()) pool_.emplace_back();
    TAdvisory& a = pool_[used_++];
    a.Row = row;
    a.Obis.assign(code);
    a.Kind = kind;
    a.Text.clear();
    return a;
}

void TTelegramAdvisor::Check_stamp(std::int32_t row, std::string_view code,
                                   std::string_view content, cc_country_type CC, bool meter_clock,
                                   const std::optional<TClockCheck>& clock) {
    if (!IsStampShape(content)) {
        Put(Add(row, code, TAdvisoryKind::TimeStamp).Text, "time stamp ", content,
            " is not of the form YYMMDDhhmmss followed by S or W");
        return;
    }
    // A meter's clock moves on within the same day most of the time.
    if (!clock && quiet_day_.valid && quiet_day_.cc == CC && quiet_day_.letter == content[12] &&
        std::memcmp(content.data(), quiet_day_.date.data(), quiet_day_.date.size()) == 0 &&
        Two(content, 6) <= 23 && Two(content, 8) <= 59 && Two(content, 10) <= 59)
        return;
    if (!meter_clock && content.substr(0, 12) == kUnspecifiedStamp) return;

    const char letter = content[12];
    const std::int64_t year = 2000 + Two(content, 0);
    const int month = Two(content, 2), day = Two(content, 4);
    const int hour = Two(content, 6), minute = Two(content, 8), second = Two(content, 10);
    const bool month_ok = month >= 1 && month <= 12;
    const bool day_ok = day >= 1 && day <= (month_ok ? DaysInMonth(year, month) : 31);
    if (!month_ok || !day_ok || hour > 23 || minute > 59 || second > 59) {
        std::string& text = Add(row, code, TAdvisoryKind::TimeStamp).Text;
        Put(text, "time stamp ", content, " is no real date or time: ");
        const std::size_t start = text.size();
        const auto bad = [&](std::string_view what, int v) {
            if (text.size() > start) text.append(", ");
            Put(text, what, ' ', std::int64_t{v});
        };
        if (!month_ok) bad("month", month);
        if (!day_ok) bad("day", day);
        if (hour > 23) bad("hour", hour);
        if (minute > 59) bad("minute", minute);
        if (second > 59) bad("second", second);
        return;
    }

    const auto put_when = [&](std::string& text) {
        PutCivil(text, year, month, day, hour, minute, second);
    };
    const std::int64_t local_day = Zone_days_from_civil(year, month, day);
    const TZoneSeconds local = local_day * kDay + hour * 3600 + minute * 60 + second;
    const TCountryZone& country = kCountryZones[CC];
    std::int32_t winter = country.Winter_offset, summer = country.Summer_offset;
    std::optional<std::int32_t> offset;  // of the meter's time, as its letter says
    if (const TZoneRules* zone = Zone_of(CC)) {
        // Summer is the higher of the year's offsets, whatever the rules call
        // standard time (Ireland's count winter as the saving time).
        TSeasonCache& season = season_cache_[Cache_slot(year, kSeasonCacheBits)];
        if (!season.valid || season.year != year || season.cc != CC) {
            const TZoneSeconds jan = Zone_days_from_civil(year, 1, 15) * kDay + 43200;
            const TZoneSeconds jul = Zone_days_from_civil(year, 7, 15) * kDay + 43200;
            season = {true, CC, year, std::min(zone->Offset_at(jan), zone->Offset_at(jul)),
                      std::max(zone->Offset_at(jan), zone->Offset_at(jul))};
        }
        winter = season.winter;
        summer = season.summer;
        // The offsets of that local time. Nearly every day of the year has
        // one offset throughout, and the time stamps of a stream fall on the
        // same few days for hours: such days are kept.
        TDayCache& cached = day_cache_[Cache_slot(local_day, kDayCacheBits)];
        if (!cached.valid || cached.day != local_day || cached.cc != CC) {
            // The UTC instants of the local day lie within these bounds
            // (offsets of -12 to +14 hours); clock changes are months apart.
            const std::int32_t first = zone->Offset_at(local_day * kDay - 14 * 3600);
            const std::int32_t last = zone->Offset_at((local_day + 1) * kDay + 12 * 3600);
            cached = {true, CC, local_day, first == last, first};
        }
        std::vector<std::int32_t> changing;
        if (!cached.single) changing = zone->Offsets_of_local(local);
        const std::span<const std::int32_t> offsets =
            cached.single ? std::span<const std::int32_t>(&cached.offset, 1)
                          : std::span<const std::int32_t>(changing);
        bool agrees = false;
        for (std::int32_t o : offsets) {
            if ((o > winter ? 'S' : 'W') == letter) {
                agrees = true;
                offset = o;
            }
        }
        if (cached.single && agrees && !clock) {
            quiet_day_ = {true, CC, letter, {}};
            std::memcpy(quiet_day_.date.data(), content.data(), quiet_day_.date.size());
        }
        if (offsets.empty()) {
            std::string& text = Add(row, code, TAdvisoryKind::SeasonLetter).Text;
            Put(text, "time stamp ", content, ": ");
            put_when(text);
            Put(text, " does not exist in ", country.Zone, ", the clocks go forward over it");
        } else if (!agrees) {
            const bool is_summer = offsets.front() > winter;
            std::string& text = Add(row, code, TAdvisoryKind::SeasonLetter).Text;
            Put(text, "time stamp ", content, ": season letter ", letter, ", but ");
            put_when(text);
            Put(text, " is ", is_summer ? "summer time (S)" : "winter time (W)", " in ",
                country.Zone);
        }
    }

    if (!meter_clock || !clock) return;
    if (!offset) offset = letter == 'S' ? summer : winter;
    const std::int64_t meter_utc = local - *offset;
    const std::int64_t now = clock->Now.time_since_epoch().count();
    const std::int64_t difference = meter_utc - now;
    if (std::llabs(difference) <= clock->Threshold.count()) return;
    std::string& text = Add(row, code, TAdvisoryKind::MeterClock).Text;
    text.append("meter time ");
    put_when(text);
    text.append(" is ");
    PutDuration(text, std::llabs(difference));
    Put(text, difference > 0 ? " ahead of" : " behind", " the computer's clock (more than ");
    PutDuration(text, clock->Threshold.count());
    text.push_back(')');
}

void TTelegramAdvisor::Check_decimals(std::int32_t row, TCodeInfo& info, std::int32_t mode,
                                      std::span<const std::string_view> groups) {
    if (info.mode != mode) {
        // How this code's values are shown in this mode, worked out once.
        info.mode = mode;
        info.entry = EntryOfCode(info.code, info.hash);
        const TObisRule* rule =
            info.entry < 0 ? nullptr
                           : kObisCodeTable[static_cast<std::size_t>(info.entry)].rule_for(mode);
        info.parser = rule ? rule->parser : TObisParser::None;
        info.pattern = !rule                                    ? std::string_view{}
                       : rule->parser == TObisParser::TwoValues   ? "0"
                       : rule->parser == TObisParser::MbusReading ? "0.000"
                                                                  : Pattern(rule->format);
        info.shown = DecimalsOf(info.pattern);
    }
    std::string_view values[2];
    std::size_t count = 0;
    switch (info.parser) {
        case TObisParser::Decimal:
        case TObisParser::DecimalNoUnit:
        case TObisParser::IntegerUnit:
            values[count++] = groups[0];
            break;
        case TObisParser::TwoValues:
            values[count++] = groups[0];
            if (!groups[1].empty()) values[count++] = groups[1];
            break;
        case TObisParser::MbusReading:
            values[count++] = groups[2];
            break;
        default:
            return;
    }
    // No more characters after the number's first "." than shown: no more
    // decimals sent, whatever the number's shape. So it is for nearly all.
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [end, dot] = Number_and_dot(values[i]);
        any = any || (dot != std::string_view::npos && end - dot - 1 > info.shown);
    }
    if (any) Decimals_records(row, info, std::span(values, count));
}

void TTelegramAdvisor::Decimals_records(std::int32_t row, const TCodeInfo& info,
                                        std::span<const std::string_view> values) {
    const std::size_t shown = info.shown;
    for (const std::string_view value : values) {
        const std::string_view number = value.substr(0, Find_char(value, '*'));
        const std::optional<std::size_t> sent = SentDecimals(number);
        if (!sent || *sent <= shown) continue;
        bool error = false;
        FormatCurrency(Str2Currency(number, error), info.pattern, shown_);
        Put(Add(row, info.code, TAdvisoryKind::Decimals).Text, number, " is shown as \"", shown_,
            "\": the meter sent ", static_cast<std::int64_t>(*sent),
            *sent == 1 ? " decimal" : " decimals", ", the check shows ",
            static_cast<std::int64_t>(shown), shown == 1 ? " decimal" : " decimals");
    }
}

std::int32_t TTelegramAdvisor::Note_code(TCodeInfo& info, std::int32_t row, std::string_view code) {
    if (info.generation == generation_) {
        Put(Add(row, code, TAdvisoryKind::RepeatedCode).Text, code,
            " comes more than once: first on row ", std::int64_t{info.row});
        return info.row;
    }
    info.generation = generation_;
    info.row = row;
    return 0;
}

TTelegramAdvisor::TCodeInfo& TTelegramAdvisor::Code_info(std::string_view code,
                                                         std::uint32_t hash) {
    // Open addressing, at most half full; the codes of a stream are the same
    // few dozen telegram after telegram, so a table once filled stays.
    if (codes_used_ * 2 >= codes_.size()) {
        std::vector<TCodeInfo> old;
        old.swap(codes_);
        ++codes_epoch_;
        codes_.resize(std::max<std::size_t>(128, old.size() * 2));
        codes_used_ = 0;
        for (TCodeInfo& c : old) {
            if (!c.used) continue;
            std::size_t i = c.hash & (codes_.size() - 1);
            while (codes_[i].used) i = (i + 1) & (codes_.size() - 1);
            codes_[i] = std::move(c);
            ++codes_used_;
        }
    }
    const std::size_t mask = codes_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        TCodeInfo& c = codes_[i];
        if (!c.used) {
            c = TCodeInfo{};
            c.used = true;
            c.hash = hash;
            c.code.assign(code);
            ++codes_used_;
            return c;
        }
        if (c.hash == hash && c.code == code) return c;
    }
}

void TTelegramAdvisor::Check_line(std::int32_t row, std::string_view line, std::size_t open,
                                  std::string_view code, TCodeInfo& info, std::int32_t mode,
                                  cc_country_type CC, const std::optional<TClockCheck>& clock) {
    // One walk over the bracketed groups: the first, second and last, for
    // the values; every group that has the shape of a time stamp.
    const std::size_t n = line.size();
    std::size_t i = open;
    std::string_view groups[3];
    bool decimal_point = false;
    const bool clock_line = code == kMeterClockCode;
    for (std::size_t g = 0; i < n; ++g) {
        const std::size_t start = ++i;  // after the "("
        i = Group_end(line, start, decimal_point);
        if (i == n) break;  // an unclosed group is no value
        const std::string_view content = line.substr(start, i - start);
        if (g < 2) groups[g] = content;
        groups[2] = content;
        // The meter's clock is a time stamp whatever it holds, once the
        // table has taken it (13 characters); elsewhere a group is a time
        // stamp when it has the shape of one.
        const bool meter_clock = g == 0 && clock_line;
        if (content.size() == 13 && (meter_clock || IsStampShape(content)))
            Check_stamp(row, code, content, CC, meter_clock, clock);
        while (i < n && line[i] != '(') ++i;
    }
    // Only a number with decimals can lose some.
    if (decimal_point) Check_decimals(row, info, mode, groups);
}

std::span<const TAdvisory> TTelegramAdvisor::Advise(std::span<const std::string_view> lines,
                                                    std::int32_t mode,
                                                    std::optional<TClockCheck> clock) {
    used_ = 0;
    ++generation_;
    // Noise can bring any number of codes that never come again.
    if (codes_used_ > kMaxCodes) {
        codes_.clear();
        codes_used_ = 0;
        ++codes_epoch_;
    }
    const bool known_mode = mode >= 0 && mode < kModeCount;
    const cc_country_type CC = known_mode ? kModes[static_cast<std::size_t>(mode)].CC : NL;

    std::int32_t row = 0;
    for (const std::string_view line : lines) {
        if (!GivesRow(line)) continue;
        ++row;
        if (line[0] == '/' || !IsRead(line)) continue;

        // A line met before, without a clock to compare with: its code's
        // length and its time-stamp and decimals advisories are those it
        // had, for they depend on nothing but the line and the mode.
        TLineAdvice* advice = nullptr;
        if (!clock && known_mode && line.size() <= kLineAdviceMaxLine &&
            static_cast<std::size_t>(row) < kLineAdviceRows) {
            if (line_advice_.empty()) line_advice_.resize(kLineAdviceRows);
            advice = &line_advice_[static_cast<std::size_t>(row)];
            if (advice->used && advice->mode == mode && Same_text(advice->line, line)) {
                if (advice->code_length == 0) continue;
                const std::string_view code = line.substr(0, advice->code_length);
                if (advice->codes_epoch != codes_epoch_) {
                    advice->code_slot = Slot_of(Code_info(code, Hash(code)));
                    advice->codes_epoch = codes_epoch_;
                }
                Note_code(codes_[advice->code_slot], row, code);
                for (const auto& [kind, text] : advice->items) Add(row, code, kind).Text = text;
                continue;
            }
            advice->used = true;
            advice->mode = mode;
            Set_text(advice->line, line);
            advice->items.clear();
            advice->code_length = 0;
        }

        // The code up to the first "(".
        const std::size_t open = Find_char(line, '(');
        if (open == std::string_view::npos || open == 0) continue;
        const std::string_view code = line.substr(0, open);
        TCodeInfo& info = Code_info(code, Hash(code));
        if (advice != nullptr) {
            advice->code_length = open;
            advice->code_slot = Slot_of(info);
            advice->codes_epoch = codes_epoch_;
        }
        Note_code(info, row, code);
        if (!known_mode) continue;
        const std::size_t first_item = used_;
        Check_line(row, line, open, code, info, mode, CC, clock);
        if (advice != nullptr) {
            for (std::size_t a = first_item; a < used_; ++a)
                advice->items.emplace_back(pool_[a].Kind, pool_[a].Text);
        }
    }
    // Made line by line: in the order of the rows already.
    return Finish(lines, mode);
}

std::span<const TAdvisory> TTelegramAdvisor::Finish(std::span<const std::string_view> lines,
                                                    std::int32_t mode) {
    if (mode != BE_DSMR50217) return std::span<const TAdvisory>(pool_.data(), used_);
    const std::size_t before = used_;
    std::int32_t row = 0;
    std::int32_t demand_row = 0, peak_row = 0;
    std::string_view demand, peak;  // their kW values as sent
    for (const std::string_view line : lines) {
        if (!GivesRow(line)) continue;
        ++row;
        if (!IsRead(line)) continue;
        const std::size_t open = Find_char(line, '(');
        if (open == std::string_view::npos || open == 0) continue;
        const std::string_view code = line.substr(0, open);
        if (code != kCodeDemandAverage && code != kCodeMonthPeak && code != kCodePeakHistory)
            continue;
        const TGroups g = Groups_of(line, open);
        if (code == kCodeDemandAverage && g.count == 1) {
            demand_row = row;
            demand = g.items[0];
        } else if (code == kCodeMonthPeak && g.count == 2) {
            peak_row = row;
            peak = g.items[1];
        } else if (code == kCodePeakHistory) {
            // The count and the two codes, then a month stamp, the peak's
            // time stamp and the peak per entry.
            for (std::size_t e = 3; e + 1 < g.count; e += 3) {
                const std::string_view month = g.items[e], time = g.items[e + 1];
                if (!IsStampShape(month) || !IsStampShape(time)) continue;
                if (month.substr(0, 12) == kUnspecifiedStamp) continue;
                const int month_index = Two(month, 0) * 12 + Two(month, 2) - 1;
                const int time_index = Two(time, 0) * 12 + Two(time, 2) - 1;
                if (time_index == month_index - 1) continue;
                Put(Add(row, code, TAdvisoryKind::PeakMonth).Text, "entry ",
                    static_cast<std::int64_t>(e / 3), ": peak time ", time,
                    " is not in the month before its month stamp ", month);
            }
        }
    }
    if (demand_row != 0 && peak_row != 0) {
        const std::optional<double> d = Kilowatts(demand), p = Kilowatts(peak);
        if (d && p && *p < *d)
            Put(Add(peak_row, kCodeMonthPeak, TAdvisoryKind::PeakBelowDemand).Text,
                "the month's peak ", peak, " is lower than the current average demand ", demand,
                " (row ", std::int64_t{demand_row}, ")");
    }
    if (used_ != before) {
        std::stable_sort(pool_.begin(), pool_.begin() + static_cast<std::ptrdiff_t>(used_),
                         [](const TAdvisory& a, const TAdvisory& b) { return a.Row < b.Row; });
    }
    return std::span<const TAdvisory>(pool_.data(), used_);
}
