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

#include "bench_telegrams.h"
#include "codes/obis_table.h"
#include "codes/parsing_modes.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const std::vector<std::string> lines = bench::Dsmr502_lines();

    TP1_parsed_data data;
    TObisTables tables;
    tables.Rebuild(true);
    TLineDispatcher dispatcher(data, tables);

    std::string s;
    long recognised = 0;
    std::uint64_t checksum = 0;

    auto one_telegram = [&] {
        data.init();
        data.device_type_ch1 = mGAS;
        for (const std::string& line : lines) {
            s = line;
            const TLineResult& o = dispatcher.parse_line(NL_DSMR502, s);
            if (o.recognised) ++recognised;
            checksum += static_cast<std::uint64_t>(o.row) + o.value.size();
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
