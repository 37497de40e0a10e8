// The protocol catalogue: countries, the protocol versions offered per
// country, the parsing modes they map to, the mode names and the encryption
// each mode implies. How the window's lists show them is the window's own
// (app/telvane/protocol_lists.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codes/parsing_modes.h"
#include "codes/protocols.h"

inline constexpr std::int32_t kCountryCount = 7;
inline constexpr std::int32_t kModeCount = kProtocolCount;

struct TCountryInfo {
    cc_country_type CC;
    std::string_view Code;  // "NL", ...
    std::string_view Name;
};

inline constexpr std::array<TCountryInfo, kCountryCount> kCountries = {{
    {NL, "NL", "Netherlands"},
    {BE, "BE", "Belgium"},
    {LU, "LU", "Luxemburg"},
    {AT, "AT", "Austria"},
    {SE, "SE", "Sweden"},
    {CH, "CH", "Switzerland"},
    {IR, "IR", "Ireland"},
}};

// The catalogue's view of the protocol table: the row of a mode.
using TModeInfo = TProtocol;
inline constexpr const auto& kModes = kProtocolTable;

// Number of version-list entries of a country, 0 for a value outside 0 to 6.
constexpr std::int32_t Utils_country_version_count(std::int32_t country) {
    std::int32_t n = 0;
    for (const auto& m : kModes) n += m.In_version_list && m.CC == country ? 1 : 0;
    return n;
}

namespace protocol_catalogue_checks {
// The version indices of a country run 0, 1, ... in table order.
constexpr bool VersionIndicesAreDense() {
    for (const auto& c : kCountries) {
        std::int32_t next = 0;
        for (const auto& m : kModes) {
            if (!m.In_version_list || m.CC != c.CC) continue;
            if (m.VER != next++) return false;
        }
    }
    return true;
}
constexpr bool CountriesAreIndexedByValue() {
    for (std::size_t i = 0; i < kCountries.size(); ++i)
        if (kCountries[i].CC != static_cast<std::int32_t>(i)) return false;
    return true;
}
static_assert(VersionIndicesAreDense());
static_assert(CountriesAreIndexedByValue());
static_assert(Utils_country_version_count(NL) == 3 && Utils_country_version_count(BE) == 4);
static_assert(Utils_country_version_count(LU) == 2 && Utils_country_version_count(AT) == 2 &&
              Utils_country_version_count(SE) == 2);
static_assert(Utils_country_version_count(CH) == 1 && Utils_country_version_count(IR) == 1);
}  // namespace protocol_catalogue_checks

// --- Mode names --------------------------------------------------------------

struct Tdsmr_DB_record {
    std::string DSMR_mode_name;
    std::string Doc_link;
    std::string Frame_example;
};

inline constexpr std::size_t kDB_protocols_size = Max_protocols_number + 1;  // modes 0 to 20
using TDB_protocols = std::array<Tdsmr_DB_record, kDB_protocols_size>;

// Name of a mode as the mode-name table holds it: "Unknown" for 16 to 20,
// empty outside 0 to 20.
constexpr std::string_view Utils_mode_name(std::int32_t mode) {
    if (mode >= 0 && mode < kModeCount) return kModes[static_cast<std::size_t>(mode)].Mode_name;
    if (mode >= kModeCount && mode <= Max_protocols_number) return "Unknown";
    return {};
}

// Every entry "Unknown" with empty link and example, then the defined modes
// get their names.
void Utils_fill_DB_protocols(TDB_protocols& DB_protocols);
TDB_protocols Utils_make_DB_protocols();

// --- Conversions ---------------------------------------------------------------

// The mode of a country and version index; any pair without a version-list
// entry gives NL_DSMR407.
std::int32_t Utils_convert_CC_VER_to_parsing_mode(cc_country_type CC, std::int32_t VER);

// Slot of a country in the remembered-version table: its value, 0 when out of range.
std::int32_t Utils_convert_CC_to_protocol_index(cc_country_type CC);

// Each byte as two upper-case hexadecimal digits, no separators.
std::string UTILS_byte_string_to_HEX(std::string_view bytes);

// --- Preparing for a mode ------------------------------------------------------

// The fixed authentication key of the Luxmetering protocol (public, the same
// for every meter of that protocol), 32 hexadecimal digits. libKRYPTA puts the
// same key into the AAD of Luxmetering frames; preparing a Luxmetering mode
// hands it to the key store's Store_GAK_key.
inline constexpr std::string_view kLuxmetering_fixed_AK = "5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F9";

// What preparing for a mode decides. The window shows its key panel for the
// encryption type (app/telvane/key_panel.h).
struct TModePreparation {
    bool Changes = false;  // false: the encryption type and the panel stay as they are
    T_encryptions Encryption_type = no_enctryption;
    // Non-empty for Luxmetering: handed to the key store's Store_GAK_key (its
    // result is not used) and shown as the text of lb_LUXmetering_AK_key.
    std::string_view Fixed_AK;
};

TModePreparation Utils_prepare_parser_for_specific_parsing_MODE(std::int32_t mode);

// --- Command-line protocol choice ----------------------------------------------

struct TProtocolChoice {
    bool Valid = false;
    cc_country_type CC = NL;
    std::int32_t VER = 0;
    std::int32_t Mode = NL_DSMR407;
    std::string Error;  // why the text was refused
};

// Reads "CC:N": a country code of the list (any letter case), a colon and a
// version index within that country's list. An unknown country or an index
// outside the list is an error, not a fall-back to NL_DSMR407.
TProtocolChoice Utils_parse_protocol_choice(std::string_view text);
