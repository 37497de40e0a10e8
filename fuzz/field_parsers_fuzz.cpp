// Runs every field value parser on one line and checks the invariants that
// hold whatever the line holds: results stay in 0..3, an absent code leaves
// every output reset, and the texts handed back stay inside their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/date_time.h"
#include "telegram/field_parsers.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The first input byte picks the code; a code the line may or may not hold.
constexpr std::string_view kCodes[] = {"1-0:1.8.1",   "0-1:24.2.1", "0-0:96.1.1", "0-0:1.0.0",
                                       "1-0:99.97.0", "(",          ")",          "."};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view obis = kCodes[data[0] % std::size(kCodes)];
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool present = line.find(obis) != std::string_view::npos;

    std::int32_t int_value = 0;
    Currency value, value1, reg;
    TDateTime stamp = 0, tm = 0;
    std::string units, error, season, message, time_str, s_w;
    TP1_parsed_data record;

    const std::int32_t n = data[0] % 10;
    std::int32_t results[9] = {
        parse_linie_z_value_integer(line, obis, n, int_value, error),
        parse_linie_z_value_i_unit(line, obis, n, 3, "kWh", value, units, error),
        parse_linie_z_value_i_unit_integer(line, obis, n, "Wh", value, units, error),
        parse_linie_z_value_i_no_unit(line, obis, n, 2, value, error),
        parse_linie_z_double_value_i_unit_integer(line, obis, n, "A", value, value1, units, error),
        parse_linie_z_gas_value(line, obis, "m3", stamp, season, reg, units, error),
        parse_line_with_hex(line, obis, n, message, error),
        parse_P1_timestamp(line, obis, time_str, s_w, tm, error),
        parse_power_failure_log(line, obis, record, error),
    };
    for (const std::int32_t r : results) {
        Check(r >= 0 && r <= 3);
        Check((r == 0) == !present);
    }
    Check(units.size() <= line.size());
    Check(message.size() <= line.size() / 2 + 1);
    Check(season.size() == 1);
    Check(time_str.empty() || time_str.size() == 19);
    if (!present) {
        Check(value == Currency{} && value1 == Currency{} && reg == Currency{});
        Check(stamp == DefaultTimeStamp() && tm == DefaultTimeStamp());
        Check(units.empty() && error.empty() && message.empty() && time_str.empty());
    }

    TDateTime converted = 0;
    time_str_to_datetime(line, converted);
    return 0;
}
