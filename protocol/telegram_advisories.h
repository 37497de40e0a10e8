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
//     threshold;
//   - in e-MUCS 1.7.1, a month's peak lower than the current average demand
//     ("1-0:1.6.0" against "1-0:1.4.0"), and a peak of the last 13 months
//     ("0-0:98.1.0") whose time stamp does not lie in the month before its
//     entry's month stamp.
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
#include "codes/parsing_modes.h"
#include "codes/obis_code_table.h"

enum class TAdvisoryKind : std::uint8_t {
    TimeStamp,     // no real date or time
    SeasonLetter,  // S/W against the country's rules
    Decimals,      // shown with fewer decimals than sent
    RepeatedCode,  // a code more than once in the telegram
    MeterClock,    // meter time far from the computer's clock
    PeakBelowDemand,  // the month's peak lower than the current average demand
    PeakMonth,        // a monthly peak outside the month before its month stamp
};
inline constexpr std::size_t kAdvisoryKindCount = 7;
static_assert(static_cast<std::size_t>(TAdvisoryKind::PeakMonth) + 1 == kAdvisoryKindCount);

// Short names for machine-readable output: "time-stamp", "season-letter",
// "decimals", "repeated-code", "meter-clock", "peak-below-demand",
// "peak-month".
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
    // meter sent 2 decimals, the check shows 0 decimals". It quotes meter text (the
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

    // The advisories of one checked telegram, ordered by row; within a row:
    // repeated code, time stamps in the order of the line, decimals. lines:
    // the telegram's lines as TTelegramCheck::lines() gives them; mode: the
    // parsing mode it was checked in; clock: set on live input only. The
    // result is valid until the next call.
    std::span<const TAdvisory> Advise(std::span<const std::string_view> lines, std::int32_t mode,
                                      std::optional<TClockCheck> clock = std::nullopt);

    // The zone rules of a country's meters; nullptr when they cannot be read.
    const TZoneRules* Zone_of(cc_country_type CC);

  private:
    // A code met in the stream: where it was in the telegram at hand, and
    // how the check shows its values in the mode last asked for.
    struct TCodeInfo {
        bool used = false;
        std::uint32_t hash = 0;
        std::string code;
        std::uint32_t generation = 0;  // the telegram that had it last
        std::int32_t row = 0;          // its first row there
        std::int32_t mode = -1;        // the mode of the fields below
        int entry = -1;                // in kObisCodeTable
        TObisParser parser = TObisParser::None;
        std::string_view pattern;  // the value text pattern
        std::size_t shown = 0;     // its decimals
    };
    static constexpr std::size_t kMaxCodes = 4096;

    void Check_stamp(std::int32_t row, std::string_view code, std::string_view content,
                     cc_country_type CC, bool meter_clock, const std::optional<TClockCheck>& clock);
    // The time-stamp and decimals advisories of a line whose code ends at
    // open (its first "(").
    void Check_line(std::int32_t row, std::string_view line, std::size_t open,
                    std::string_view code, TCodeInfo& info, std::int32_t mode, cc_country_type CC,
                    const std::optional<TClockCheck>& clock);
    // groups: the line's first, second and last bracketed contents.
    void Check_decimals(std::int32_t row, TCodeInfo& info, std::int32_t mode,
                        std::span<const std::string_view> groups);
    // The decimals records of values, some of which may have more decimals
    // than shown.
    void Decimals_records(std::int32_t row, const TCodeInfo& info,
                          std::span<const std::string_view> values);
    TCodeInfo& Code_info(std::string_view code, std::uint32_t hash);
    // Where a code's entry stands in codes_.
    std::size_t Slot_of(const TCodeInfo& info) const {
        return static_cast<std::size_t>(&info - codes_.data());
    }
    // The capacity tariff's advisories (e-MUCS 1.7.1), which weigh one line
    // against another: made afresh for every telegram, after the others, and
    // put in row order among them. Returns the telegram's records.
    std::span<const TAdvisory> Finish(std::span<const std::string_view> lines, std::int32_t mode);
    // The code met on this row: a repeated-code record when the telegram had
    // it before. Returns the row it came first on then, or 0.
    std::int32_t Note_code(TCodeInfo& info, std::int32_t row, std::string_view code);
    // A new record of the telegram, its text empty.
    TAdvisory& Add(std::int32_t row, std::string_view code, TAdvisoryKind kind);

    std::filesystem::path zone_directory_;
    std::array<bool, kCountryZones.size()> zone_tried_{};
    std::array<std::optional<TZoneRules>, kCountryZones.size()> zones_;
    // Winter and summer offsets of recent years, and the offset of recent
    // local days that have one throughout (direct-mapped, by year and day).
    struct TSeasonCache {
        bool valid = false;
        cc_country_type cc = NL;
        std::int64_t year = 0;
        std::int32_t winter = 0, summer = 0;
    };
    struct TDayCache {
        bool valid = false;
        cc_country_type cc = NL;
        std::int64_t day = 0;
        bool single = false;  // one offset all day
        std::int32_t offset = 0;
    };
    // The last local day, in a country, found to have one offset all day
    // that agrees with the season letter: any real time of that day with
    // that letter draws no advisory (without a clock to compare with).
    struct TQuietDay {
        bool valid = false;
        cc_country_type cc = NL;
        char letter = 0;
        std::array<char, 6> date{};  // YYMMDD
    };
    TQuietDay quiet_day_;
    static constexpr int kSeasonCacheBits = 3;
    static constexpr int kDayCacheBits = 5;
    std::array<TSeasonCache, 1 << kSeasonCacheBits> season_cache_{};
    std::array<TDayCache, 1 << kDayCacheBits> day_cache_{};

    // The records of the telegram are the first used_ of pool_.
    std::vector<TAdvisory> pool_;
    std::size_t used_ = 0;
    std::string shown_;  // a value as the check shows it
    // The codes met, by hash (open addressing); generation_ counts telegrams.
    std::vector<TCodeInfo> codes_;
    std::size_t codes_used_ = 0;
    std::uint32_t generation_ = 0;

    // What the time-stamp and decimals checks said of the line on each row
    // of the telegram before: they depend on nothing but the line and the
    // mode (without a clock to compare with), and a meter repeats most of its
    // lines word for word in the same place. The key is compared in full.
    struct TLineAdvice {
        bool used = false;
        std::int32_t mode = 0;
        std::string line;
        // Its code's length (0: a line without a code), and where the code
        // stands in codes_ while codes_epoch_ is codes_epoch.
        std::size_t code_length = 0;
        std::size_t code_slot = 0;
        std::uint32_t codes_epoch = 0;
        std::vector<std::pair<TAdvisoryKind, std::string>> items;
    };
    static constexpr std::size_t kLineAdviceRows = 256;
    static constexpr std::size_t kLineAdviceMaxLine = 160;
    // Moves whenever codes_ is made anew (grown or cleared), so that a slot
    // kept from before is not read.
    std::uint32_t codes_epoch_ = 0;
    std::vector<TLineAdvice> line_advice_;
};
