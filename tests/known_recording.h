// A recording of known content, for the tests of the session figures and the
// session report in the terminal checker and in the window: twenty DSMR 5.0.2
// telegrams one second apart with a gap of 10 s before the eleventh, two bad
// CRCs (the 4th and 8th), one telegram (the 6th) without its mandatory voltage
// line, a meter clock 2 minutes ahead, and in the last telegram a text message
// that holds HTML.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "links/recording_format.h"
#include "protocol/crc16.h"

namespace known_recording {

inline constexpr std::string_view kScript = "<script>alert(1)</script>";
inline constexpr long kStart = 1702724400;  // 2023-12-16 11:00:00 UTC, 12:00:00 in Amsterdam (W)
inline constexpr int kTelegrams = 20;

inline std::string Hex(std::string_view s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X", c);
        h += b;
    }
    return h;
}

// Telegram i (from 0) with the meter's clock at local time utc + 1 h + 2 min.
inline std::string Telegram(int i, long utc) {
    const long local = utc + 3600 + 120;
    const long day_seconds = local % 86400;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "231216%02ld%02ld%02ldW", day_seconds / 3600,
                  day_seconds / 60 % 60, day_seconds % 60);
    char power[32];
    std::snprintf(power, sizeof power, "%06.3f", 0.2 + i * 0.01);
    std::string t = "/XMX5LGBBFG1012463170\r\n\r\n1-3:0.2.8(50)\r\n0-0:1.0.0(" +
                    std::string(stamp) +
                    ")\r\n0-0:96.1.1(4530303331303033323032383532353135)\r\n"
                    "1-0:1.8.1(001234.567*kWh)\r\n1-0:1.8.2(002345.678*kWh)\r\n"
                    "1-0:2.8.1(000000.000*kWh)\r\n1-0:2.8.2(000000.000*kWh)\r\n"
                    "0-0:96.14.0(0002)\r\n1-0:1.7.0(" +
                    power +
                    "*kW)\r\n1-0:2.7.0(00.000*kW)\r\n0-0:96.7.21(00004)\r\n0-0:96.7.9(00002)\r\n"
                    "1-0:99.97.0(1)(0-0:96.7.19)(170108161107W)(0000000240*s)\r\n"
                    "1-0:32.32.0(00000)\r\n1-0:32.36.0(00000)\r\n0-0:96.13.0(" +
                    (i == kTelegrams - 1 ? Hex(kScript) : std::string()) + ")\r\n";
    if (i != 5) t += "1-0:32.7.0(229.8*V)\r\n";
    t += "1-0:31.7.0(002*A)\r\n1-0:21.7.0(00.200*kW)\r\n1-0:22.7.0(00.000*kW)\r\n"
         "0-1:24.1.0(003)\r\n0-1:96.1.0(4730303339303031363532303530323136)\r\n"
         "0-1:24.2.1(231216120000W)(00456.789*m3)\r\n!";
    unsigned crc = crc16reverse(t);
    if (i == 3 || i == 7) crc ^= 0x1111;
    char c[8];
    std::snprintf(c, sizeof c, "%04X\r\n", crc);
    return t + c;
}

inline std::string Known_recording() {
    std::string r(kRecordingMagic);
    long now = kStart;
    for (int i = 0; i < kTelegrams; ++i) {
        if (i > 0) now += i == 10 ? 10 : 1;
        const std::string t = Telegram(i, now);
        r += std::to_string(now) + ".000000 " + std::to_string(t.size()) + "\n" + t + "\n";
    }
    return r;
}

}  // namespace known_recording
