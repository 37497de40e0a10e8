/*
 * Implements the catalogue calls on top of the constant tables kModes and kCountries, and keeps no
 * state between calls. The calls fill the mode-name table, map a country and version index to a
 * parsing mode, pick the encryption a mode implies, and read "CC:N" text.
 * Utils_parse_protocol_choice relies on the dense version indices that the header asserts: any
 * index below a country's count has a listed row.
 */
#include "protocol/protocol_catalogue.h"

namespace {

// Accepts only 0-9 and upper-case A-F; an empty string passes.
constexpr bool IsHexText(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}
// Compile-time check that the fixed key is 32 characters, all upper-case hexadecimal digits.
static_assert(kLuxmetering_fixed_AK.size() == 32 && IsHexText(kLuxmetering_fixed_AK));

// Only rows in a version list count, so a CC and VER that match an unlisted row give nullptr.
constexpr const TModeInfo* FindMode(std::int32_t CC, std::int32_t VER) {
    for (const auto& m : kModes)
        if (m.In_version_list && m.CC == CC && m.VER == VER) return &m;
    return nullptr;
}

char ToUpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void Utils_fill_DB_protocols(TDB_protocols& DB_protocols) {
    for (auto& r : DB_protocols) r = Tdsmr_DB_record{"Unknown", "", ""};
    // Indexed by each row's Mode value, so every mode must lie below kDB_protocols_size. Slots
    // that no row names keep the "Unknown" record set just above.
    for (const auto& m : kModes)
        DB_protocols[static_cast<std::size_t>(m.Mode)].DSMR_mode_name = std::string(m.Mode_name);
}

TDB_protocols Utils_make_DB_protocols() {
    TDB_protocols db;
    Utils_fill_DB_protocols(db);
    return db;
}

std::int32_t Utils_convert_CC_VER_to_parsing_mode(cc_country_type CC, std::int32_t VER) {
    const TModeInfo* m = FindMode(CC, VER);
    return m ? m->Mode : NL_DSMR407;
}

std::int32_t Utils_convert_CC_to_protocol_index(cc_country_type CC) {
    return CC < kCountryCount ? static_cast<std::int32_t>(CC) : 0;
}

std::string UTILS_byte_string_to_HEX(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Two characters per byte, high nibble first; e.g. bytes 0x0A 0xFF give "0AFF".
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

TModePreparation Utils_prepare_parser_for_specific_parsing_MODE(std::int32_t mode) {
    TModePreparation p;
    // A mode outside the table gives the defaults, with Changes false, so the caller alters
    // nothing.
    if (mode < 0 || mode >= kModeCount) return p;
    switch (kModes[static_cast<std::size_t>(mode)].Kind) {
        // Unchanged keeps Changes false, just like an out-of-range mode.
        case TModeKind::Unchanged:
            break;
        case TModeKind::Plain:
            p.Changes = true;
            p.Encryption_type = no_enctryption;
            break;
        case TModeKind::Luxmetering:
            p.Changes = true;
            p.Encryption_type = Luxmetering_enctryption;
            p.Fixed_AK = kLuxmetering_fixed_AK;
            break;
        case TModeKind::Sagemcom:
            p.Changes = true;
            p.Encryption_type = Sagemcom_encryption;
            break;
    }
    return p;
}

TProtocolChoice Utils_parse_protocol_choice(std::string_view text) {
    TProtocolChoice r;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        r.Error = "expected COUNTRY:VERSION, for example NL:2";
        return r;
    }
    const std::string_view code = text.substr(0, colon);
    const std::string_view index = text.substr(colon + 1);
    const TCountryInfo* country = nullptr;
    for (const auto& c : kCountries) {
        // The code must be exactly two characters and is compared ignoring case; e.g. "nl" finds
        // NL, while "NLD" finds nothing.
        if (code.size() == 2 && ToUpperAscii(code[0]) == c.Code[0] &&
            ToUpperAscii(code[1]) == c.Code[1])
            country = &c;
    }
    if (country == nullptr) {
        r.Error = "unknown country \"" + std::string(code) + "\" (NL, BE, LU, AT, SE, CH, IR)";
        return r;
    }
    const std::int32_t count = Utils_country_version_count(country->CC);
    // Plain decimal digits only; more than two can never be a valid index.
    std::int32_t ver = 0;
    // The two-digit cap also keeps ver from overflowing. E.g. "NL:2" gives 2, which is accepted
    // because NL has 3 entries; "NL:3" is refused with "must be 0 to 2".
    bool digits_ok = !index.empty() && index.size() <= 2;
    for (char c : index) digits_ok = digits_ok && c >= '0' && c <= '9';
    if (digits_ok)
        for (char c : index) ver = ver * 10 + (c - '0');
    if (!digits_ok || ver >= count) {
        r.Error = "version index \"" + std::string(index) + "\" of " + std::string(country->Code) +
                  " must be 0 to " + std::to_string(count - 1);
        return r;
    }
    r.Valid = true;
    r.CC = country->CC;
    r.VER = ver;
    // Dense indices make every accepted pair a listed row, so the NL_DSMR407 fallback is not
    // reached here.
    r.Mode = Utils_convert_CC_VER_to_parsing_mode(r.CC, r.VER);
    return r;
}
