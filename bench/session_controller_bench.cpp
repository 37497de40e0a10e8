// Cost of the window's session bookkeeping per telegram: what
// TSessionController::Add_checked adds to the window's check (the advisories,
// the session figures and the ring of received telegrams for "Save
// results..."). DSMR 5.0.2 telegrams whose clock, power and register move from
// telegram to telegram are checked as the window checks them (grid filled),
// timed with and without Add_checked in alternating rounds of one run; the
// difference is the bookkeeping's share. The rounds are longer than the ring,
// so most telegrams reuse the buffer of the oldest kept one. Also the
// bookkeeping alone, fed the same checked telegram again and again.
//
// Goal: under 5 us per telegram.
// Usage: session_controller_bench [telegrams per round]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/telvane/session_controller.h"
#include "protocol/crc16.h"
#include "codes/parsing_modes.h"
#include "moving_telegram.h"

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::system_clock::time_point Received(long i) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1702724400 + i));
}


}  // namespace

int main(int argc, char** argv) {
    const long per_round = argc > 1 ? std::atol(argv[1]) : 20000;
    const std::vector<std::string> telegrams = Hour_of_telegrams();

    TCheckSession check;
    check.Start();
    TSessionController session;
    constexpr int kRounds = 10;
    const auto [with, without] = Alternating_rounds(
        telegrams, per_round, kRounds, [&](const std::string& t) { check.Check(t, NL_DSMR502); },
        // A replay: the recorded time, no comparison with the computer's clock.
        [&](const std::string& t, long i) {
            session.Add_checked(t, check, NL_DSMR502, Received(i), false);
        });
    const double n = static_cast<double>(per_round) * kRounds;
    std::printf("check alone:              %.3f us per telegram\n", without / n * 1e6);
    std::printf("check and bookkeeping:    %.3f us per telegram\n", with / n * 1e6);
    std::printf("window bookkeeping:       %.3f us per telegram (goal < 5), %zu telegrams kept\n",
                (with - without) / n * 1e6, session.Kept_telegrams());

    // The bookkeeping alone on live input (the meter's clock against the
    // computer's), the same checked telegram fed again and again.
    {
        TSessionController alone;
        const long count = per_round * kRounds;
        const auto start = Clock::now();
        for (long i = 0; i < count; ++i)
            alone.Add_checked(telegrams.back(), check, NL_DSMR502, Received(i), true);
        std::printf("bookkeeping alone, live:  %.3f us per telegram\n",
                    Seconds(start, Clock::now()) / static_cast<double>(count) * 1e6);
    }
    return 0;
}
