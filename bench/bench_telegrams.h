// The DSMR 5.0.2 telegram the benchmarks time: a three-phase meter with a
// gas meter on channel 1, as sent (CR LF line ends, a blank line after the
// header line, its CRC).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline const std::string kDsmr502Telegram = [] {
    const char* const lines[] = {
        "/ISk5\\2MT382-1000",
        "",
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
    std::string t;
    for (const char* l : lines) {
        t += l;
        t += "\r\n";
    }
    return t;
}();

// Its lines without line ends, the blank one left out.
inline std::vector<std::string> Dsmr502_lines() {
    std::vector<std::string> lines;
    std::string_view text = kDsmr502Telegram;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        if (end != 0) lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

}  // namespace bench
