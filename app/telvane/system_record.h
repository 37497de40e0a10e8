// The persisted system record: the protocol choice and the keys, carried
// through the whole program. One instance, owned by the window's controller.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/parsing_modes.h"

// The last version chosen for one country. Byte 0 is the country code, bytes
// 1 to 3 are padding that is kept as it was read, bytes 4 to 7 the version.
struct protocol_version_type {
    cc_country_type CC = NL;
    std::array<std::uint8_t, 3> padding{};
    std::int32_t VER = 0;
    friend bool operator==(const protocol_version_type&, const protocol_version_type&) = default;
};

inline constexpr int kProtocolsTableSize = 21;
using TProtocols_table = std::array<protocol_version_type, kProtocolsTableSize>;

// Record i belongs to the country with code i; NL and BE start on their third
// version, every other country on its first; records 7 to 20 are unused.
constexpr TProtocols_table Default_protocols_table() {
    TProtocols_table t{};
    for (int i = 0; i <= IR; ++i) t[i].CC = static_cast<cc_country_type>(i);
    t[NL].VER = 2;
    t[BE].VER = 2;
    return t;
}

struct TSystem_record {
    cc_country_type Selected_CC = NL;
    std::int32_t Selected_VER = 0;
    TProtocols_table protocols_table = Default_protocols_table();
    std::int32_t last_used_protocol_number = 0;
    std::int32_t DSMR_mode = NL_DSMR407;
    T_encryptions Encryption_type = no_enctryption;
    // Secrets: 32 hexadecimal digits or empty. Never logged, never written
    // in plain text.
    std::string User_defined_AK;
    std::string User_defined_DK;
    bool Remember_user_defined_keys = false;
};
