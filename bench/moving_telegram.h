// A telegram of one meter whose values move from telegram to telegram (the
// clock, two registers and the power), with its CRC: the benchmarks of the
// session bookkeeping feed the same stream, timed the same way.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/crc16.h"

inline std::string Make_telegram(long i) {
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

// Seconds between two readings of the benchmarks' clock.
inline double Seconds(std::chrono::steady_clock::time_point a,
                      std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// An hour of the meter's telegrams.
inline std::vector<std::string> Hour_of_telegrams() {
    std::vector<std::string> telegrams;
    for (long i = 0; i < 3600; ++i) telegrams.push_back(Make_telegram(i));
    return telegrams;
}

// Seconds of check(t) alone and of check(t) followed by feed(t, i), for
// per_round telegrams a round, in alternating rounds of one run (each kind
// `rounds` times), so that the machine's drift falls on both alike.
struct TRoundTimes {
    double with = 0, without = 0;
};
template <class Check, class Feed>
TRoundTimes Alternating_rounds(const std::vector<std::string>& telegrams, long per_round,
                               int rounds, Check&& check, Feed&& feed) {
    TRoundTimes times;
    long next = 0;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool feeding = round % 2 == 1;
        const auto start = std::chrono::steady_clock::now();
        for (long k = 0; k < per_round; ++k, ++next) {
            const std::string& t = telegrams[static_cast<std::size_t>(next) % telegrams.size()];
            check(t);
            if (feeding) feed(t, next);
        }
        (feeding ? times.with : times.without) +=
            Seconds(start, std::chrono::steady_clock::now());
    }
    return times;
}
