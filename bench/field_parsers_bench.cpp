// Throughput of the field value parsers on typical telegram lines, one core.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "telegram/field_parsers.h"

namespace {

// The summed results are stored into a volatile, so the compiler cannot drop the parser calls.
volatile std::int64_t g_sink;  // keeps the results alive

// Measure calls parse_once 3,000,000 times, adding up its results, and prints the rate and the
// cost per call. For example, 0.3 s elapsed gives 10.0 M calls/s and 100.0 ns/call.
template <typename F>
void Measure(const char* name, F&& parse_once) {
    constexpr int kRounds = 3'000'000;
    std::int64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) sum += parse_once();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    g_sink = sum;
    std::printf("%-28s %8.1f M calls/s  %6.1f ns/call\n", name, kRounds / elapsed.count() / 1e6,
                elapsed.count() * 1e9 / kRounds);
}

}  // namespace

int main() {
    // The output variables are created once and overwritten in every round, so allocation outside
    // the parsers stays out of the timing.
    std::string units, error, season, message, time_str, s_w;
    Currency value, value1, reg;
    TDateTime stamp = 0, tm = 0;
    std::int32_t int_value = 0;
    TP1_parsed_data record;

    Measure("decimal with unit", [&] {
        return parse_linie_z_value_i_unit("1-0:1.8.1(000123.456*kWh)", "1-0:1.8.1", 6, 3, "kWh",
                                          value, units, error);
    });
    // This case times the path where the requested code differs from the line's code.
    Measure("code not in line", [&] {
        return parse_linie_z_value_i_unit("1-0:1.8.1(000123.456*kWh)", "1-0:2.8.1", 6, 3, "kWh",
                                          value, units, error);
    });
    Measure("integer", [&] {
        return parse_linie_z_value_integer("0-0:96.7.21(00004)", "0-0:96.7.21", 5, int_value,
                                           error);
    });
    Measure("integer with unit", [&] {
        return parse_linie_z_value_i_unit_integer("1-0:1.8.0(000012345*Wh)", "1-0:1.8.0", 9, "Wh",
                                                  value, units, error);
    });
    Measure("decimal without unit", [&] {
        return parse_linie_z_value_i_no_unit("0-0:17.0.0(01.234)", "0-0:17.0.0", 2, 3, value,
                                             error);
    });
    Measure("two values", [&] {
        return parse_linie_z_double_value_i_unit_integer("1-0:31.4.0(016*A)(-016*A)", "1-0:31.4.0",
                                                         3, "A", value, value1, units, error);
    });
    Measure("time-stamped register", [&] {
        return parse_linie_z_gas_value("0-1:24.2.1(101209112500W)(12785.123*m3)", "0-1:24.2.1",
                                       "m3", stamp, season, reg, units, error);
    });
    Measure("hex text (16 chars)", [&] {
        return parse_line_with_hex("0-0:96.1.1(4B384B3230303035313534303331)", "0-0:96.1.1", 0,
                                   message, error);
    });
    // time_str, s_w and tm receive the parsed stamp on each call.
    Measure("meter time stamp", [&] {
        return parse_P1_timestamp("0-0:1.0.0(101209113020W)", "0-0:1.0.0", time_str, s_w, tm,
                                  error);
    });
    Measure("power-failure log", [&] {
        return parse_power_failure_log(
            "1-0:99.97.0(2)(0-0:96.7.19)(101208152415W)(0000000240*s)(101208151004W)"
            "(0000000301*s)",
            "1-0:99.97.0", record, error);
    });
    return 0;
}
