// The rules of one time zone as the system's zone database holds them: the
// UTC offset at any instant, and the offsets a local wall-clock time can
// have. Read from a compiled zone file (TZif, RFC 8536): its transitions, and
// for the instants after the last of them the POSIX TZ rule at its end.
//
// Plain values without global state (unlike the C library's TZ variable), so
// several zones can be asked side by side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Where the system keeps its compiled zone files.
inline constexpr std::string_view kSystemZoneDirectory = "/usr/share/zoneinfo";

// Seconds since 1970-01-01 00:00:00 UTC. A local wall-clock time is given the
// same way, as if it were UTC ("civil seconds").
using TZoneSeconds = std::int64_t;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
std::int64_t Zone_days_from_civil(std::int64_t year, std::int32_t month, std::int32_t day);

class TZoneRules {
  public:
    // The zone file's bytes; nullopt when they are not a well-formed TZif file
    // or its final rule cannot be read.
    static std::optional<TZoneRules> Parse(std::string_view bytes);
    // The zone named like "Europe/Amsterdam" in directory; nullopt when the
    // file is missing, unreadable or malformed, or the name is not a plain
    // relative zone name.
    static std::optional<TZoneRules> Load(const std::filesystem::path& directory,
                                          std::string_view zone_name);

    // Offset from UTC (local minus UTC), in seconds, at a UTC instant.
    std::int32_t Offset_at(TZoneSeconds utc) const;

    // The offsets that local wall-clock time can have, in increasing order:
    // one as a rule, none for a time the clocks skipped, two for a time they
    // went through twice.
    std::vector<std::int32_t> Offsets_of_local(TZoneSeconds local) const;

  private:
    // The POSIX TZ rule at the end of the file ("CET-1CEST,M3.5.0,M10.5.0/3").
    struct TRuleDate {
        char kind = 'M';       // 'J' (1-365, no Feb 29), 'D' (0-365), 'M' (month.week.day)
        std::int32_t day = 0;  // J and D forms
        std::int32_t month = 0, week = 0, weekday = 0;
        std::int32_t time = 7200;  // seconds after local midnight, may be negative or above a day
    };
    struct TPosixRule {
        std::int32_t std_offset = 0;
        bool has_dst = false;
        std::int32_t dst_offset = 0;
        TRuleDate start, end;
    };
    static std::optional<TPosixRule> Parse_posix(std::string_view tz);
    static std::int64_t Rule_day(const TRuleDate& r, std::int64_t year);
    std::int32_t Posix_offset_at(TZoneSeconds utc) const;

    std::vector<TZoneSeconds> transitions_;
    std::vector<std::int32_t> offsets_;  // in effect from the transition of the same index
    std::int32_t initial_offset_ = 0;    // before the first transition
    std::optional<TPosixRule> footer_;   // after the last transition, when the file gives one
};
