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

namespace {

using Clock = std::chrono::steady_clock;

std::string Make_telegram(long i) {
    char b[4096];
    const int ss = static_cast<int>(i % 60), mm = static_cast<int>(i / 60 % 60),
              hh = static_cast<int>(i / 3600 % 24);
    const double t1 = 1234.567 + i * 0.001, p = 0.2 + (i % 500) * 0.001;
    const int n = std::snprintf(
        b, sizeof b,
        "/XMX5LGBBFG1012463170\r\n\r\n1-3:0.2.8(50)\r\n0-0:1.0.0(231216%02d%02d%02dW)\r\n"
        "0-0:96.1.1(4530303331303033323032383532353135)\r\n1-0:1.8.1(%010.3f*kWh)\r\n"
        "1-0:1.8.2(002345.678*kWh)\r\n1-0:2.8.1(000000.000*kWh)\r\n1-0:2.8.2(000000.000*kWh)\r\n"
        "0-0:96.14.0(0002)\r\n1-0:1.7.0(%06.3f*kW)\r\n1-0:2.7.0(00.000*kW)\r\n"
        "0-0:96.7.21(00004)\r\n0-0:96.7.9(00002)\r\n"
        "1-0:99.97.0(1)(0-0:96.7.19)(170108161107W)(0000000240*s)\r\n"
        "1-0:32.32.0(00000)\r\n1-0:52.32.0(00000)\r\n1-0:72.32.0(00000)\r\n"
        "1-0:32.36.0(00000)\r\n1-0:52.36.0(00000)\r\n1-0:72.36.0(00000)\r\n0-0:96.13.0()\r\n"
        "1-0:32.7.0(229.8*V)\r\n1-0:52.7.0(230.4*V)\r\n1-0:72.7.0(231.0*V)\r\n"
        "1-0:31.7.0(002*A)\r\n1-0:51.7.0(001*A)\r\n1-0:71.7.0(001*A)\r\n"
        "1-0:21.7.0(%06.3f*kW)\r\n1-0:41.7.0(00.000*kW)\r\n1-0:61.7.0(00.000*kW)\r\n"
        "1-0:22.7.0(00.000*kW)\r\n1-0:42.7.0(00.000*kW)\r\n1-0:62.7.0(00.000*kW)\r\n"
        "0-1:24.1.0(003)\r\n0-1:96.1.0(4730303339303031363532303530323136)\r\n"
        "0-1:24.2.1(231216%02d0000W)(00456.789*m3)\r\n!",
        hh, mm, ss, t1, p, p, hh);
    std::string t(b, static_cast<std::size_t>(n));
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X\r\n", static_cast<unsigned>(crc16reverse(t)));
    return t + crc;
}

std::chrono::system_clock::time_point Received(long i) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1702724400 + i));
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long per_round = argc > 1 ? std::atol(argv[1]) : 20000;
    std::vector<std::string> telegrams;
    for (long i = 0; i < 3600; ++i) telegrams.push_back(Make_telegram(i));

    TCheckSession check;
    check.Start();
    TSessionController session;
    double with = 0, without = 0;
    long next = 0;
    constexpr int kRounds = 10;
    for (int round = 0; round < 2 * kRounds; ++round) {
        const bool feed = round % 2 == 1;
        const auto start = Clock::now();
        for (long k = 0; k < per_round; ++k, ++next) {
            const std::string& t = telegrams[static_cast<std::size_t>(next) % telegrams.size()];
            check.Check(t, NL_DSMR502);
            // A replay: the recorded time, no comparison with the computer's clock.
            if (feed) session.Add_checked(t, check, NL_DSMR502, Received(next), false);
        }
        (feed ? with : without) += Seconds(start, Clock::now());
    }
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
