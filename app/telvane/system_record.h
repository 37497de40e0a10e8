// The persisted system record: the protocol choice and the keys, carried
// through the whole program. One instance, owned by the window's controller.
#pragma once

#include <cstdint>
#include <string>

#include "app/telvane/protocols_file.h"
#include "codes/parsing_modes.h"

struct TSystem_record {
    cc_country_type Selected_CC = NL;
    std::int32_t Selected_VER = 0;
    // Per country the last version chosen; kept in "protocols.bin".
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
