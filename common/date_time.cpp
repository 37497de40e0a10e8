/*
 * Converts between calendar fields and TDateTime day counts (day 0 is 1899-12-30, the time of day
 * is the fraction), converts a local date-time to UTC through the C library, reads the clock and
 * writes fixed-width texts. TryEncodeDateTime and DecodeDateTime both go through a Unix day count,
 * using DaysFromCivil and CivilFromDays plus the kDateDelta shift. The formatters and the UTC
 * conversion take values apart with DecodeDateTime. The clock functions build values through
 * FromTm.
 */
#include "common/date_time.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Day number of a proleptic Gregorian date counted from 1970-01-01.
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so the leap day is the last day of a year. For January 1, m
    // + 9 = 10 gives doy = 306. Eras are 400 years, 146097 days, and subtracting 719468 makes
    // 1970-01-01 day zero.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: doe is the day within the 400-year era, and mp counts months from
// March.
constexpr void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30, the zero of TDateTime, counted from 1970-01-01.
constexpr std::int64_t kDateDelta = DaysFromCivil(1899, 12, 30);
static_assert(kDateDelta == -25569);

constexpr bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12; TryEncodeDateTime checks the month before it calls this.
constexpr int DaysInMonth(int y, int m) {
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Writes the last two decimal digits of a non-negative v.
void Put2(char* p, int v) {
    p[0] = static_cast<char>('0' + (v / 10) % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// A leap second (tm_sec 60) is clamped to 59, which TryEncodeDateTime would reject. If encoding
// fails, the result stays 0.
TDateTime FromTm(const std::tm& t, int ms) {
    TDateTime out = 0;
    TryEncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                      t.tm_sec > 59 ? 59 : t.tm_sec, ms, out);
    return out;
}

}  // namespace

TDateTime Sec_to_time(std::int32_t sec) {
    // Negative seconds give the same duration as positive ones; widening first keeps the negation
    // of INT32_MIN from overflowing. Example: 90 s gives 90 / 86400, about 0.00104 days.
    const std::int64_t a = sec < 0 ? -static_cast<std::int64_t>(sec) : sec;
    return static_cast<double>(a) / 86400.0;
}

TDateTime DateTime2UnivDateTime(TDateTime d) {
    int y, mo, da, h, mi, se, ms;
    DecodeDateTime(d, y, mo, da, h, mi, se, ms);
    // A year below 1 means DecodeDateTime found the value out of range; the input is then returned
    // unchanged.
    if (y < 1) return d;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = da;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = se;
    t.tm_isdst = -1;  // let the zone rules of that date decide
    // errno is cleared so that a valid result of -1, one second before the epoch, is not taken as
    // failure.
    errno = 0;
    const std::time_t tt = std::mktime(&t);
    if (tt == static_cast<std::time_t>(-1) && errno != 0) return d;
    std::tm u{};
    if (gmtime_r(&tt, &u) == nullptr) return d;
    // Milliseconds are carried over separately because std::tm has no field for them.
    return FromTm(u, ms);
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, TDateTime& out) {
    // The month check runs before DaysInMonth, which indexes its table with month - 1.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
        return false;
    const double date = static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDateDelta);
    const double time =
        static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) /
        static_cast<double>(kMsPerDay);
    // Before 1899-12-30 the day count is negative and the time of day still
    // counts forward from midnight, so it is subtracted.
    out = date < 0 ? date - time : date + time;
    return true;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond) {
    // Out-of-range input leaves every field at 0. NaN fails both comparisons and lands here too.
    year = month = day = hour = minute = second = millisecond = 0;
    // Beyond 9999-12-31 or before 0001-01-01 (or not a number) nothing is decoded.
    if (!(dt > -693594.0 && dt < 2958466.0)) return;
    double whole = std::trunc(dt);
    std::int64_t days = static_cast<std::int64_t>(whole);
    // The fraction is taken as a magnitude, matching the subtraction TryEncodeDateTime does for
    // negative day counts.
    std::int64_t ms = std::llround(std::fabs(dt - whole) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) {  // rounded up to the next midnight
        ms -= kMsPerDay;
        ++days;  // time counts forward from the day's midnight, also before 1899-12-30
    }
    CivilFromDays(days + kDateDelta, year, month, day);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

std::string FormatDateTime_ymd_hns(TDateTime dt) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    char buf[20];
    // The year is at most 9999, so four digits suffice. Out-of-range input prints as "0000-00-00
    // 00:00:00".
    buf[0] = static_cast<char>('0' + (y / 1000) % 10);
    buf[1] = static_cast<char>('0' + (y / 100) % 10);
    Put2(buf + 2, y % 100);
    buf[4] = '-';
    Put2(buf + 5, mo);
    buf[7] = '-';
    Put2(buf + 8, d);
    buf[10] = ' ';
    Put2(buf + 11, h);
    buf[13] = ':';
    Put2(buf + 14, mi);
    buf[16] = ':';
    Put2(buf + 17, s);
    return std::string(buf, 19);
}

std::string FormatDuration_ns(TDateTime duration) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(duration, y, mo, d, h, mi, s, ms);
    char buf[5];
    // Hours and days are dropped. Example: 3725 s decodes to 1 h 2 min 5 s and prints "02:05".
    Put2(buf, mi);
    buf[2] = ':';
    Put2(buf + 3, s);
    return std::string(buf, 5);
}

TDateTime DefaultTimeStamp() {
    TDateTime t = 0;
    TryEncodeDateTime(2000, 1, 1, 0, 1, 0, 0, t);
    return t;
}

TDateTime NowLocal() {
    std::timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The check asks for the time once per telegram, thousands of times a
    // second when it reads a capture; the local calendar time of a second
    // is worked out once.
    thread_local std::time_t last_second = -1;
    thread_local std::tm last{};
    if (ts.tv_sec != last_second) {
        localtime_r(&ts.tv_sec, &last);
        last_second = ts.tv_sec;
    }
    return FromTm(last, static_cast<int>(ts.tv_nsec / 1000000));
}

// Unlike NowLocal, the conversion is done on every call.
TDateTime NowUTC() {
    std::timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm t{};
    gmtime_r(&ts.tv_sec, &t);
    return FromTm(t, static_cast<int>(ts.tv_nsec / 1000000));
}
