// Speed of the advisories beside the check: a DSMR 5.0.2 telegram of a
// three-phase meter with a gas meter, and a Belgian e-MUCS 1.5 telegram
// whose currents draw an advisory each in every telegram. Each is timed
// through the telegram check as the terminal checker's summary runs it and
// through the advisor, in alternating rounds of one run, so that the ratio
// holds on a shared machine. Zones come from the system's zone database.
//
// Usage: telegram_advisories_bench [seconds per telegram]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_telegrams.h"
#include "codes/obis_table.h"
#include "codes/parsing_modes.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_advisories.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

namespace {

std::string Join(std::initializer_list<const char*> lines) {
    std::string t;
    for (const char* l : lines) t += std::string(l) + "\r\n";
    return t;
}

const std::string kBelgian = Join({
    "/FLU5\\253769484_A",
    "",
    "0-0:96.1.4(50215)",
    "0-0:96.1.1(3153414733313031303231363035)",
    "0-0:1.0.0(200512135409S)",
    "1-0:1.8.1(000000.034*kWh)",
    "1-0:1.8.2(000015.758*kWh)",
    "1-0:2.8.1(000000.000*kWh)",
    "1-0:2.8.2(000000.011*kWh)",
    "1-0:1.4.0(02.351*kW)",
    "1-0:1.6.0(200509134558S)(02.589*kW)",
    "0-0:98.1.0(2)(1-0:1.6.0)(1-0:1.6.0)(200501000000S)(200423192538S)(03.695*kW)"
    "(200401000000S)(200305122139W)(05.980*kW)",
    "0-0:96.14.0(0001)",
    "1-0:1.7.0(00.000*kW)",
    "1-0:2.7.0(00.000*kW)",
    "1-0:21.7.0(00.000*kW)",
    "1-0:41.7.0(00.000*kW)",
    "1-0:61.7.0(00.000*kW)",
    "1-0:22.7.0(00.000*kW)",
    "1-0:42.7.0(00.000*kW)",
    "1-0:62.7.0(00.000*kW)",
    "1-0:32.7.0(234.7*V)",
    "1-0:52.7.0(234.7*V)",
    "1-0:72.7.0(234.7*V)",
    "1-0:31.7.0(000.27*A)",
    "1-0:51.7.0(000.00*A)",
    "1-0:71.7.0(001.02*A)",
    "0-0:96.3.10(1)",
    "0-0:17.0.0(999.9*kW)",
    "1-0:31.4.0(999*A)",
    "0-0:96.13.0()",
    "0-1:24.1.0(003)",
    "0-1:96.1.1(37464C4F32313139303333373333)",
    "0-1:24.4.0(1)",
    "0-1:24.2.3(200512134558S)(00112.384*m3)",
    "!3AD7",
});

void Run(const char* name, const std::string& text, std::int32_t mode, double seconds) {
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher(data, tables);
    TTelegramCheck check(data, tables, dispatcher, grid);
    // As the summary runs the check: no cell and no value text.
    check.fill_grid = false;
    dispatcher.format_values = false;
    tables.Rebuild(true);
    TTelegramAdvisor advisor;

    using clock = std::chrono::steady_clock;
    constexpr long kPerRound = 2048;
    double best_check = 1e9, best_advise = 1e9, total = 0;
    std::size_t advisories = 0;
    std::int64_t checksum = 0;
    while (total < seconds) {
        auto t0 = clock::now();
        for (long i = 0; i < kPerRound; ++i) {
            check.parsuj_P1_frame_z_memo(text, mode);
            checksum += check.counts.ok;
        }
        const double t_check = std::chrono::duration<double>(clock::now() - t0).count();
        t0 = clock::now();
        // With the check's line sources, as the terminal checker advises.
        for (long i = 0; i < kPerRound; ++i)
            advisories = advisor.Advise(check.lines(), mode).size();
        const double t_advise = std::chrono::duration<double>(clock::now() - t0).count();
        best_check = t_check < best_check ? t_check : best_check;
        best_advise = t_advise < best_advise ? t_advise : best_advise;
        total += t_check + t_advise;
    }
    std::printf("%s: %zu advisories per telegram (checksum %lld)\n", name, advisories,
                static_cast<long long>(checksum));
    std::printf("%s check_telegrams_per_second: %.0f\n", name, kPerRound / best_check);
    std::printf("%s advise_telegrams_per_second: %.0f\n", name, kPerRound / best_advise);
    std::printf("%s check_and_advise_telegrams_per_second: %.0f\n", name,
                kPerRound / (best_check + best_advise));
    std::printf("%s advise_time_over_check_time: %.2f\n", name, best_advise / best_check);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    Run("dsmr502", bench::kDsmr502Telegram, NL_DSMR502, seconds);
    Run("emucs15", kBelgian, BE_DSMR50215, seconds);
    return 0;
}
