// Parsers of single telegram value fields, one per value shape. Each one
// answers whether the OBIS code occurs in the line, extracts the value and
// checks it against the expected shape.
//
// Result codes: 0 code not in the line, 1 correct, 2 partly correct (a count,
// unit or similar detail is wrong), 3 and above wrong. The error texts are
// shown to the user as the line's remark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/types.h"
#include "record/p1_parsed_data.h"

// The code a parser looks for in its line: a text, which the parser searches
// the line for, or TObisCode::Found() from the line dispatcher, which runs a
// parser only for a code it has already found in the line and so spares every
// line a second search.
class TObisCode {
  public:
    TObisCode(std::string_view code) : code_(code) {}    // NOLINT: a code is given as its text
    TObisCode(const char* code) : code_(code) {}         // NOLINT
    TObisCode(const std::string& code) : code_(code) {}  // NOLINT

    // open: where the line's first "(" stands when the finder knows it
    // (npos when it does not), which spares the parser the search.
    static TObisCode Found(std::size_t open = std::string_view::npos) {
        TObisCode c{std::string_view{}};
        c.found_ = true;
        c.open_ = open;
        return c;
    }

    bool found() const { return found_; }
    std::string_view text() const { return code_; }
    std::size_t open() const { return open_; }

  private:
    std::string_view code_;
    bool found_ = false;
    std::size_t open_ = std::string_view::npos;
};

std::int32_t parse_linie_z_value_integer(std::string_view line_in, TObisCode obis_in,
                                         std::int32_t n_digits, std::int32_t& int_value,
                                         std::string& error_str);

std::int32_t parse_linie_z_value_i_unit(std::string_view line_in, TObisCode obis_in,
                                        std::int32_t n_digits, std::int32_t d_digits,
                                        std::string_view units_to_check, Currency& out_value,
                                        std::string& out_units, std::string& error_str);

std::int32_t parse_linie_z_value_i_unit_integer(std::string_view line_in, TObisCode obis_in,
                                                std::int32_t n_digits,
                                                std::string_view units_to_check,
                                                Currency& out_value, std::string& out_units,
                                                std::string& error_str);

std::int32_t parse_linie_z_value_i_no_unit(std::string_view line_in, TObisCode obis_in,
                                           std::int32_t n_digits, std::int32_t d_digits,
                                           Currency& out_value, std::string& error_str);

std::int32_t parse_linie_z_double_value_i_unit_integer(std::string_view line_in, TObisCode obis_in,
                                                       std::int32_t n_digits,
                                                       std::string_view units_to_check,
                                                       Currency& out_value, Currency& out_value1,
                                                       std::string& out_units,
                                                       std::string& error_str);

std::int32_t parse_linie_z_gas_value(std::string_view line_in, TObisCode obis_in,
                                     std::string_view units_to_check, TDateTime& out_timestamp,
                                     std::string& out_winter_summer, Currency& out_register,
                                     std::string& out_units, std::string& error_str);

std::int32_t parse_line_with_hex(std::string_view line_in, TObisCode obis_in, std::int32_t min_len,
                                 std::string& message, std::string& error_str);

std::int32_t parse_P1_timestamp(std::string_view line_in, TObisCode obis_in, std::string& time_str,
                                std::string& s_w_str, TDateTime& tm, std::string& error_str);

// Writes full_log and event_count of the record; error_str stays empty.
std::int32_t parse_power_failure_log(std::string_view line_in, TObisCode obis_in,
                                     TP1_parsed_data& p1_parsed_data, std::string& error_str);

void time_str_to_datetime(std::string_view content, TDateTime& tm);

std::string breaker_str(std::int32_t state, const std::string& remark);
std::string valve_str(std::int32_t state, const std::string& remark);

// A time stamp and a register, as "1-0:1.6.0(YYMMDDhhmmssX)(02.589*kW)":
// the stamp as 0-0:1.0.0 has it (twelve digits and the season letter S or
// W, a valid date), the register as parse_linie_z_value_i_unit reads it.
// time_str and s_w_str are the stamp's text as the time stamp parser gives
// them.
std::int32_t parse_stamped_value(std::string_view line_in, TObisCode obis_in,
                                 std::int32_t n_digits, std::int32_t d_digits,
                                 std::string_view units_to_check, TDateTime& tm,
                                 std::string& time_str, std::string& s_w_str, Currency& out_value,
                                 std::string& out_units, std::string& error_str);

// The largest number of entries of a peak profile (0-0:98.1.0): 13 months.
inline constexpr std::int32_t kPeakProfileEntries = 13;

// The peak profile "0-0:98.1.0(N)(1-0:1.6.0)(1-0:1.6.0)" followed by N
// entries "(month stamp)(peak stamp)(value*unit)", N from 0 to 13. Writes
// peak_count__98_1_0 and the entries of the record (entries it does not
// hold keep their reset values); the count stays -1 when the entries
// cannot be read.
std::int32_t parse_peak_profile(std::string_view line_in, TObisCode obis_in,
                                std::int32_t n_digits, std::int32_t d_digits,
                                std::string_view units_to_check, TP1_parsed_data& p1_parsed_data,
                                std::string& out_units, std::string& error_str);
