// What --protocol names: a protocol name ("dsmr-5.0.2"), a country code and
// version position ("NL:2", "IE" standing for "IR"), or "auto".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TProtocolPick {
    bool valid = false;
    bool automatic = false;  // "auto": chosen from the first telegram
    std::int32_t mode = 0;   // the parsing mode when not automatic
    std::string error;       // why the text was refused
};

TProtocolPick Pick_protocol(std::string_view text);
