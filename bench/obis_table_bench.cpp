// Cost of the work the telegram check does on the OBIS tables for every
// telegram: the poly-phase test on the text and the matrix rebuild.
#include <chrono>
#include <cstdio>
#include <string>

#include "codes/obis_table.h"

namespace {

const char kTelegram[] =
    "/ISK5\\2M550T-1012\r\n\r\n1-3:0.2.8(50)\r\n0-0:1.0.0(200425204316S)\r\n"
    "0-0:96.1.1(4530303434303037333832343938373137)\r\n1-0:1.8.1(012345.678*kWh)\r\n"
    "1-0:1.8.2(012345.678*kWh)\r\n1-0:2.8.1(000000.000*kWh)\r\n1-0:2.8.2(000000.000*kWh)\r\n"
    "0-0:96.14.0(0002)\r\n1-0:1.7.0(00.192*kW)\r\n1-0:2.7.0(00.000*kW)\r\n"
    "0-0:96.7.21(00010)\r\n0-0:96.7.9(00004)\r\n1-0:99.97.0(0)(0-0:96.7.19)\r\n"
    "1-0:32.32.0(00002)\r\n1-0:52.32.0(00002)\r\n1-0:72.32.0(00002)\r\n"
    "1-0:32.36.0(00000)\r\n1-0:52.36.0(00000)\r\n1-0:72.36.0(00000)\r\n0-0:96.13.0()\r\n"
    "1-0:32.7.0(230.1*V)\r\n1-0:31.7.0(001*A)\r\n1-0:21.7.0(00.192*kW)\r\n"
    "1-0:22.7.0(00.000*kW)\r\n0-1:24.1.0(003)\r\n0-1:96.1.0(4730303339303031363532303530323136)\r\n"
    "0-1:24.2.1(200425204000S)(01234.567*m3)\r\n!1234\r\n";

// Calls f with 0, 1, ..., n-1 and returns the mean wall time per call in nanoseconds, e.g.
// 1,000,000 calls taking 2 ms give 2.0; with n = 0 the result is 0.0/0.0, NaN.
template <typename F>
double NsPerCall(long n, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) f(i);
    // The double-based nano duration keeps fractions of a nanosecond from the steady_clock
    // difference.
    const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
    return d.count() / static_cast<double>(n);
}

}  // namespace

int main() {
    constexpr long kRounds = 1'000'000;
    TObisTables tables;
    // The tables are built once here so that each timed loop below starts from a built matrix.
    tables.Rebuild(true);
    const std::string text = kTelegram;

    // Every loop adds its results into sink, and main's return value depends on it, so the
    // measured calls have a visible effect.
    int sink = 0;
    const double poly = NsPerCall(kRounds, [&](long) { sink += Utils_Is_meter_polyphase(text); });
    const double rebuild = NsPerCall(kRounds, [&](long i) {
        // i % kObisRows walks the row index over all rows in turn, so each call marks a different
        // row.
        tables.mark_found(NL_DSMR502, static_cast<std::int32_t>(i % kObisRows));
        tables.Init_DSMR_whole_table();
        // (i & 1) != 0 alternates false and true from one call to the next.
        tables.Init_DSMR_info_tables((i & 1) != 0);
        sink += tables.cell(NL_DSMR502, 25).mandatory;
    });

    // The same marking and flag pattern as the rebuild above, with Rebuild_requirements in place
    // of the two Init calls, so the two figures compare directly.
    const double combined = NsPerCall(kRounds, [&](long i) {
        tables.mark_found(NL_DSMR502, static_cast<std::int32_t>(i % kObisRows));
        tables.Rebuild_requirements((i & 1) != 0);
        sink += tables.cell(NL_DSMR502, 25).mandatory;
    });
    const double blend = NsPerCall(kRounds, [&](long i) {
        tables.mark_found(NL_DSMR502, static_cast<std::int32_t>(i % kObisRows));
        tables.Init_DSMR_info_tables((i & 1) != 0);
        sink += tables.cell(NL_DSMR502, 25).mandatory;
    });

    std::printf("Utils_Is_meter_polyphase (%zu bytes): %.1f ns\n", text.size(), poly);
    std::printf("matrix rebuild (whole table + fill): %.1f ns\n", rebuild);
    std::printf("matrix rebuild (Rebuild_requirements): %.1f ns\n", combined);
    std::printf("fill without reset (keeps found flags): %.1f ns\n", blend);
    // The budget is one second divided by 150000 telegrams, 1e9 / 150000 ≈ 6667 ns.
    std::printf("per telegram together: %.1f ns (budget at 150000 telegrams/s: 6667 ns)\n",
                poly + rebuild);
    return sink == -1;
}
