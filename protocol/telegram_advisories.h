// Advisories: what the tables accept but a test lab wants to know about a
// telegram. They come beside the rows of the check and never change a
// verdict:
//   - a time stamp that is no real date or time ("0-0:1.0.0(123412341234W)"
//     is OK by the table and shows "2012-34-12 34:12:34");
//   - a season letter (S summer, W winter) that disagrees with the
//     daylight-saving state of that date and time in the meter's country, or
//     a local time that the clocks skipped there;
//   - a value shown with fewer decimals than the meter sent (a Belgian
//     "1-0:31.7.0(000.27*A)" shows "0");
//   - a code that comes more than once in one telegram;
//   - on live input, a meter time further from the computer's clock than a
//     threshold.
//
// The meter's country is that of the parsing mode; its zone rules are read
// from the system's zone database. Without them the season check is left
// out, and the clock check takes the zone's usual offsets.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/zone_rules.h"
#include "protocol/parsing_modes.h"

enum class TAdvisoryKind : std::uint8_t {
    TimeStamp,     // no real date or time
    SeasonLetter,  // S/W against the country's rules
    Decimals,      // shown with fewer decimals than sent
    RepeatedCode,  // a code more than once in the telegram
    MeterClock,    // meter time far from the computer's clock
};

// Short names for machine-readable output: "time-stamp", "season-letter",
// "decimals", "repeated-code", "meter-clock".
std::string_view Advisory_kind_name(TAdvisoryKind kind);

struct TAdvisory {
    // Row of the results grid that shows the line (1 = the first row under
    // the titles), numbered as TTelegramCheck numbers its rows.
    std::int32_t Row = 0;
    // The line's code: its text before the first "(" (meter text, Latin-1,
    // which output must escape like any meter text).
    std::string Obis;
    TAdvisoryKind Kind = TAdvisoryKind::TimeStamp;
    // One line without a final newline, e.g. "000.27 is shown as \"0\": the
    // meter sent 2 decimals, the check shows 0". It quotes meter text (the
    // code, a time stamp, a value), which output must escape as well.
    std::string Text;
};

// The zone of each country's meters, with its usual winter and summer
// offsets for when the zone database cannot be read.
struct TCountryZone {
    cc_country_type CC;
    std::string_view Zone;
    std::int32_t Winter_offset;  // seconds east of UTC
    std::int32_t Summer_offset;
};
inline constexpr std::array<TCountryZone, 7> kCountryZones = {{
    {NL, "Europe/Amsterdam", 3600, 7200},
    {BE, "Europe/Brussels", 3600, 7200},
    {LU, "Europe/Luxembourg", 3600, 7200},
    {AT, "Europe/Vienna", 3600, 7200},
    {SE, "Europe/Stockholm", 3600, 7200},
    {CH, "Europe/Zurich", 3600, 7200},
    {IR, "Europe/Dublin", 0, 3600},
}};
static_assert([] {
    for (std::size_t i = 0; i < kCountryZones.size(); ++i)
        if (kCountryZones[i].CC != i) return false;
    return true;
}(), "kCountryZones is indexed by country");

// The computer's clock when the telegram arrived, for live input.
struct TClockCheck {
    std::chrono::sys_seconds Now;
    std::chrono::seconds Threshold{300};
};

class TTelegramAdvisor {
  public:
    // zone_directory: the zone database (the system's unless a test gives
    // its own). A zone is read when first needed and kept.
    explicit TTelegramAdvisor(std::filesystem::path zone_directory =
                                  std::filesystem::path(kSystemZoneDirectory));

    // The advisories of one checked telegram, ordered by row. lines: the
    // telegram's lines as TTelegramCheck::lines() gives them; mode: the
    // parsing mode it was checked in; clock: set on live input only. The
    // result is valid until the next call.
    const std::vector<TAdvisory>& Advise(std::span<const std::string_view> lines,
                                         std::int32_t mode,
                                         std::optional<TClockCheck> clock = std::nullopt);

    // The zone rules of a country's meters; nullptr when they cannot be read.
    const TZoneRules* Zone_of(cc_country_type CC);

  private:
    void Check_stamp(std::int32_t row, std::string_view code, std::string_view content,
                     cc_country_type CC, bool meter_clock, const std::optional<TClockCheck>& clock);
    void Check_decimals(std::int32_t row, std::string_view code, std::string_view line,
                        std::int32_t mode);
    void Add(std::int32_t row, std::string_view code, TAdvisoryKind kind, std::string text);

    std::filesystem::path zone_directory_;
    std::array<bool, kCountryZones.size()> zone_tried_{};
    std::array<std::optional<TZoneRules>, kCountryZones.size()> zones_;
    std::vector<TAdvisory> advisories_;
    // (code, row) of every row-giving line, reused between telegrams.
    std::vector<std::pair<std::string_view, std::int32_t>> codes_;
};
