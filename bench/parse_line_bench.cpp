// Speed of the line dispatcher: every line of a typical DSMR 5.0.2 telegram
// of a three-phase meter with a gas meter on channel 1, in NL DSMR 5.0.2
// mode, the record re-initialised per telegram as the telegram check does.
//
// Usage: parse_line_bench [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/obis_table.h"
#include "protocol/parsing_modes.h"
#include "telegram/line_dispatcher.h"
#include "telegram/p1_parsed_data.h"

namespace {

const char* const kTelegram[] = {
    "/ISk5\\2MT382-1000",
    "1-3:0.2.8(50)",
    "0-0:1.0.0(170102192002W)",
    "0-0:96.1.1(4B384547303034303436333935353037)",
    "1-0:1.8.1(000004.426*kWh)",
    "1-0:1.8.2(000002.399*kWh)",
    "1-0:2.8.1(000002.444*kWh)",
    "1-0:2.8.2(000000.000*kWh)",
    "0-0:96.14.0(0002)",
    "1-0:1.7.0(00.244*kW)",
    "1-0:2.7.0(00.000*kW)",
    "0-0:96.7.21(00013)",
    "0-0:96.7.9(00000)",
    "1-0:99.97.0(1)(0-0:96.7.19)(170101120000W)(0000000240*s)",
    "1-0:32.32.0(00000)",
    "1-0:52.32.0(00000)",
    "1-0:72.32.0(00000)",
    "1-0:32.36.0(00000)",
    "1-0:52.36.0(00000)",
    "1-0:72.36.0(00000)",
    "0-0:96.13.0()",
    "1-0:32.7.0(230.0*V)",
    "1-0:52.7.0(230.0*V)",
    "1-0:72.7.0(229.0*V)",
    "1-0:31.7.0(001*A)",
    "1-0:51.7.0(000*A)",
    "1-0:71.7.0(001*A)",
    "1-0:21.7.0(00.070*kW)",
    "1-0:41.7.0(00.032*kW)",
    "1-0:61.7.0(00.142*kW)",
    "1-0:22.7.0(00.000*kW)",
    "1-0:42.7.0(00.000*kW)",
    "1-0:62.7.0(00.000*kW)",
    "0-1:24.1.0(003)",
    "0-1:96.1.0(3232323241424344313233343536373839)",
    "0-1:24.2.1(170102161005W)(00000.107*m3)",
    "!6EEE",
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const std::vector<std::string> lines(std::begin(kTelegram), std::end(kTelegram));

    TP1_parsed_data data;
    TObisTables tables;
    tables.Rebuild(true);
    TLineDispatcher dispatcher(data, tables);

    std::string s, s1, obis, time_stamp, value, units, remark, verdict;
    std::int32_t row = 0;
    long recognised = 0;
    std::uint64_t checksum = 0;

    auto one_telegram = [&] {
        data.init();
        data.device_type_ch1 = mGAS;
        for (const std::string& line : lines) {
            s = line;
            if (dispatcher.parse_line(NL_DSMR502, row, s, s1, obis, time_stamp, value, units,
                                      remark, verdict)) {
                ++recognised;
            }
            checksum += static_cast<std::uint64_t>(row) + value.size();
        }
    };

    // Rounds of a fixed number of telegrams; the machine is shared, so the
    // best round is reported beside the mean of all rounds.
    using clock = std::chrono::steady_clock;
    constexpr long kPerRound = 4096;
    long telegrams = 0;
    double best = 1e9, total = 0;
    while (total < seconds) {
        const auto t0 = clock::now();
        for (long i = 0; i < kPerRound; ++i) one_telegram();
        const double t = std::chrono::duration<double>(clock::now() - t0).count();
        best = t < best ? t : best;
        total += t;
        telegrams += kPerRound;
    }

    const double n_lines = static_cast<double>(lines.size());
    std::printf("lines per telegram: %zu (recognised %ld per telegram)\n", lines.size(),
                recognised / telegrams);
    std::printf("checksum: %llu\n", static_cast<unsigned long long>(checksum));
    std::printf("mean lines_per_second over all rounds: %.0f\n",
                static_cast<double>(telegrams) * n_lines / total);
    std::printf("lines_per_second: %.0f\n", kPerRound * n_lines / best);
    std::printf("telegrams_per_second: %.0f\n", kPerRound / best);
    return 0;
}
