// What --protocol names: a country code and version position ("NL:2") or
// "auto". Protocol names and the automatic choice plug in here.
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
