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
