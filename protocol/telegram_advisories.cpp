#include "protocol/telegram_advisories.h"

#include <algorithm>
#include <cstdlib>

#include "common/helpers.h"
#include "protocol/protocol_catalogue.h"
#include "protocol/telegram_check.h"
#include "telegram/obis_code_table.h"

namespace {

constexpr std::string_view kMeterClockCode = "0-0:1.0.0";
// DLMS's "not specified" date and time as the Belgian protocols write it in
// their history of monthly peaks: a placeholder, not a wrong date.
constexpr std::string_view kUnspecifiedStamp = "632525252525";

constexpr std::int64_t kDay = 86400;

// Whether the check gives the line a row of the grid: TTelegramCheck passes
// over lines outside its length bounds, and the line dispatcher over the
// closing line and lines of 2048 characters or more.
bool GivesRow(std::string_view line) {
    return line.size() >= kCheckMinLineLength && line.size() < kCheckMaxLineLength &&
           line[0] != '!';
}

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Two(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

std::string Pad2(std::int64_t v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

std::string CivilText(std::int64_t year, int month, int day, int hour, int minute, int second) {
    return std::to_string(year) + "-" + Pad2(month) + "-" + Pad2(day) + " " + Pad2(hour) + ":" +
           Pad2(minute) + ":" + Pad2(second);
}

bool IsLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// "1 h 5 min 3 s"; zero parts left out.
std::string DurationText(std::int64_t seconds) {
    const std::int64_t parts[] = {seconds / kDay, seconds % kDay / 3600, seconds % 3600 / 60,
                                  seconds % 60};
    static constexpr const char* kUnits[] = {" d", " h", " min", " s"};
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
        if (parts[i] == 0) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(parts[i]) + kUnits[i];
    }
    return text.empty() ? "0 s" : text;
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

// The bracketed groups of a line's value part, from its first "(" on.
std::vector<std::string_view> Groups(std::string_view line, std::size_t open) {
    std::vector<std::string_view> groups;
    while (open != std::string_view::npos && open < line.size()) {
        const std::size_t close = line.find(')', open + 1);
        if (close == std::string_view::npos) break;
        groups.push_back(line.substr(open + 1, close - open - 1));
        open = line.find('(', close + 1);
    }
    return groups;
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

void TTelegramAdvisor::Add(std::int32_t row, std::string_view code, TAdvisoryKind kind,
                           std::string text) {
    advisories_.push_back({row, std::string(code), kind, std::move(text)});
}

void TTelegramAdvisor::Check_stamp(std::int32_t row, std::string_view code,
                                   std::string_view content, cc_country_type CC, bool meter_clock,
                                   const std::optional<TClockCheck>& clock) {
    const std::string quoted = "time stamp " + std::string(content);
    const char letter = content.size() == 13 ? content[12] : '\0';
    if (content.size() != 13 || !AllDigits(content.substr(0, 12)) ||
        (letter != 'S' && letter != 'W')) {
        Add(row, code, TAdvisoryKind::TimeStamp,
            quoted + " is not of the form YYMMDDhhmmss followed by S or W");
        return;
    }
    if (!meter_clock && content.substr(0, 12) == kUnspecifiedStamp) return;

    const std::int64_t year = 2000 + Two(content, 0);
    const int month = Two(content, 2), day = Two(content, 4);
    const int hour = Two(content, 6), minute = Two(content, 8), second = Two(content, 10);
    std::string wrong;
    const auto bad = [&](const char* what, int v) {
        wrong += (wrong.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(v);
    };
    if (month < 1 || month > 12) bad("month", month);
    if (day < 1 || day > (month >= 1 && month <= 12 ? DaysInMonth(year, month) : 31))
        bad("day", day);
    if (hour > 23) bad("hour", hour);
    if (minute > 59) bad("minute", minute);
    if (second > 59) bad("second", second);
    if (!wrong.empty()) {
        Add(row, code, TAdvisoryKind::TimeStamp, quoted + " is no real date or time: " + wrong);
        return;
    }

    const std::string when = CivilText(year, month, day, hour, minute, second);
    const TZoneSeconds local = Zone_days_from_civil(year, month, day) * kDay + hour * 3600 +
                               minute * 60 + second;
    const TCountryZone& country = kCountryZones[CC];
    std::int32_t winter = country.Winter_offset, summer = country.Summer_offset;
    std::optional<std::int32_t> offset;  // of the meter's time, as its letter says
    if (const TZoneRules* zone = Zone_of(CC)) {
        // Summer is the higher of the year's offsets, whatever the rules call
        // standard time (Ireland's count winter as the saving time).
        const TZoneSeconds jan = Zone_days_from_civil(year, 1, 15) * kDay + 43200;
        const TZoneSeconds jul = Zone_days_from_civil(year, 7, 15) * kDay + 43200;
        winter = std::min(zone->Offset_at(jan), zone->Offset_at(jul));
        summer = std::max(zone->Offset_at(jan), zone->Offset_at(jul));
        const std::vector<std::int32_t> offsets = zone->Offsets_of_local(local);
        bool agrees = false;
        for (std::int32_t o : offsets) {
            if ((o > winter ? 'S' : 'W') == letter) {
                agrees = true;
                offset = o;
            }
        }
        if (offsets.empty()) {
            Add(row, code, TAdvisoryKind::SeasonLetter,
                quoted + ": " + when + " does not exist in " + std::string(country.Zone) +
                    ", the clocks go forward over it");
        } else if (!agrees) {
            const bool is_summer = offsets.front() > winter;
            Add(row, code, TAdvisoryKind::SeasonLetter,
                quoted + ": season letter " + letter + ", but " + when + " is " +
                    (is_summer ? "summer time (S)" : "winter time (W)") + " in " +
                    std::string(country.Zone));
        }
    }

    if (!meter_clock || !clock) return;
    if (!offset) offset = letter == 'S' ? summer : winter;
    const std::int64_t meter_utc = local - *offset;
    const std::int64_t now = clock->Now.time_since_epoch().count();
    const std::int64_t difference = meter_utc - now;
    if (std::llabs(difference) <= clock->Threshold.count()) return;
    Add(row, code, TAdvisoryKind::MeterClock,
        "meter time " + when + " is " + DurationText(std::llabs(difference)) +
            (difference > 0 ? " ahead of" : " behind") + " the computer's clock (more than " +
            DurationText(clock->Threshold.count()) + ")");
}

void TTelegramAdvisor::Check_decimals(std::int32_t row, std::string_view code,
                                      std::string_view line, std::int32_t mode) {
    const int entry = obis_find_entry(line, mode);
    if (entry < 0) return;
    // Only a line that opens with its code: where the code stands elsewhere
    // the dispatcher's reading is not one to second-guess.
    if (kObisCodeTable[static_cast<std::size_t>(entry)].code != code) return;
    const TObisRule& rule = obis_found_rule(entry, mode);
    const std::vector<std::string_view> groups = Groups(line, code.size());
    std::vector<std::string_view> values;
    std::string_view pattern = "0";
    switch (rule.parser) {
        case TObisParser::Decimal:
        case TObisParser::DecimalNoUnit:
        case TObisParser::IntegerUnit:
            if (!groups.empty()) values.push_back(groups.front());
            pattern = Pattern(rule.format);
            break;
        case TObisParser::TwoValues:
            values.assign(groups.begin(), groups.begin() + std::min<std::size_t>(2, groups.size()));
            pattern = "0";
            break;
        case TObisParser::MbusReading:
            if (!groups.empty()) values.push_back(groups.back());
            pattern = "0.000";
            break;
        default:
            return;
    }
    for (std::string_view value : values) {
        const std::string_view number = value.substr(0, value.find('*'));
        const std::optional<std::size_t> sent = SentDecimals(number);
        const std::size_t shown = DecimalsOf(pattern);
        if (!sent || *sent <= shown) continue;
        bool error = false;
        const std::string shown_text = FormatCurrency(Str2Currency(number, error), pattern);
        Add(row, code, TAdvisoryKind::Decimals,
            std::string(number) + " is shown as \"" + shown_text + "\": the meter sent " +
                std::to_string(*sent) + " decimals, the check shows " + std::to_string(shown));
    }
}

const std::vector<TAdvisory>& TTelegramAdvisor::Advise(std::span<const std::string_view> lines,
                                                       std::int32_t mode,
                                                       std::optional<TClockCheck> clock) {
    advisories_.clear();
    codes_.clear();
    const bool known_mode = mode >= 0 && mode < kModeCount;
    const cc_country_type CC = known_mode ? kModes[static_cast<std::size_t>(mode)].CC : NL;

    std::int32_t row = 0;
    for (std::string_view line : lines) {
        if (!GivesRow(line)) continue;
        ++row;
        if (line[0] == '/') continue;
        const std::size_t open = line.find('(');
        if (open == std::string_view::npos || open == 0) continue;
        const std::string_view code = line.substr(0, open);
        codes_.emplace_back(code, row);

        const std::vector<std::string_view> groups = Groups(line, open);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const std::string_view content = groups[g];
            const bool meter_clock = g == 0 && code == kMeterClockCode;
            // The meter's clock is a time stamp whatever it holds, once the
            // table has taken it (13 characters); elsewhere a group is a time
            // stamp when it has the shape of one.
            const bool stamp_shape = content.size() == 13 && AllDigits(content.substr(0, 12)) &&
                                     (content[12] == 'S' || content[12] == 'W');
            if (known_mode && ((meter_clock && content.size() == 13) || stamp_shape))
                Check_stamp(row, code, content, CC, meter_clock, clock);
        }
        if (known_mode) Check_decimals(row, code, line, mode);
    }

    // A code seen before: the later rows say where it came first.
    std::stable_sort(codes_.begin(), codes_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < codes_.size(); ++i) {
        std::size_t first = i - 1;
        while (first > 0 && codes_[first - 1].first == codes_[i].first) --first;
        if (codes_[first].first != codes_[i].first) continue;
        Add(codes_[i].second, codes_[i].first, TAdvisoryKind::RepeatedCode,
            std::string(codes_[i].first) + " comes more than once: first on row " +
                std::to_string(codes_[first].second));
    }
    std::stable_sort(advisories_.begin(), advisories_.end(),
                     [](const TAdvisory& a, const TAdvisory& b) { return a.Row < b.Row; });
    return advisories_;
}
