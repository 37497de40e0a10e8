// Date-times (TDateTime: days since 1899-12-30, the time of day as the
// fraction): building, taking apart, converting to UTC and writing them.
#pragma once

#include <cstdint>
#include <string>

#include "common/types.h"

// Duration of |sec| seconds.
TDateTime Sec_to_time(std::int32_t sec);

// Local wall-clock date-time to UTC, with the zone rule in force on that date.
TDateTime DateTime2UnivDateTime(TDateTime d);

// Date-time arithmetic on TDateTime.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, TDateTime& out);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond);

// "yyyy-mm-dd hh:nn:ss"
std::string FormatDateTime_ymd_hns(TDateTime dt);
// "nn:ss" of a duration (minutes restart at 00 after every full hour)
std::string FormatDuration_ns(TDateTime duration);

// The value of a missing time stamp: 2000-01-01 00:01:00.
TDateTime DefaultTimeStamp();

// Current local and UTC wall-clock time.
TDateTime NowLocal();
TDateTime NowUTC();
