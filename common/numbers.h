// Conversions between text and numbers: strict integers, hexadecimal, and
// Currency values with four decimals.
//
// The converters never throw: they return a fixed fallback value or raise an
// error flag, and callers rely on those fallbacks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/types.h"

// Strict integer conversion: leading blanks, one sign, decimal digits or a
// "$", "x", "X", "0x", "0X" hexadecimal prefix, nothing after the last digit.
std::int32_t StrToInt(std::string_view s);           // 0 when not an integer
std::int32_t StrToInt_for_Time(std::string_view s);  // 1 when not an integer
std::int32_t HexStrToInt(std::string_view str);      // "$" + str through StrToInt

// Decimal number with "." as separator, rounded to four decimals.
Currency Str2Currency(std::string_view s, bool& Er);

bool Int_to_Bool(std::int32_t i);

// Formats a value with one of the patterns "0", "0.0", "0.000", "00.000",
// "000", "000000.000"; "." is always the decimal separator.
std::string FormatCurrency(Currency value, std::string_view pattern);
// The same text written into out, whose storage is reused.
void FormatCurrency(Currency value, std::string_view pattern, std::string& out);
