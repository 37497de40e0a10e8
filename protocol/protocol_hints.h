// Protocol names and hints for the terminal checker: a name for every entry
// of the catalogue's version lists ("dsmr-5.0.2" beside "NL:2"), the list
// that --list-protocols prints, the version-line check that tells when a
// telegram names another version than the chosen protocol, and the automatic
// choice of the protocol that fits a telegram best.
//
// Nothing here changes a verdict: the hints are texts beside the check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codes/parsing_modes.h"
#include "protocol/protocol_catalogue.h"
#include "codes/protocols.h"

// --- Names -----------------------------------------------------------------------

// One name of a mode. Every mode of a version list has exactly one primary
// name, which --list-protocols shows; further names are accepted as well.
struct TProtocolName {
    std::int32_t Mode;
    std::string_view Name;  // lower case; matched in any letter case
    bool Primary;
};

// Every name of the protocol table, primary names in table order, then the
// other accepted names in table order.
template <const auto& Table>
constexpr std::size_t Protocol_name_count() {
    std::size_t n = 0;
    for (const TProtocol& p : Table) n += (p.Name.empty() ? 0 : 1) + (p.Alias.empty() ? 0 : 1);
    return n;
}
template <const auto& Table>
constexpr auto Make_protocol_names() {
    std::array<TProtocolName, Protocol_name_count<Table>()> names{};
    std::size_t i = 0;
    for (const TProtocol& p : Table)
        if (!p.Name.empty()) names[i++] = {p.Mode, p.Name, true};
    for (const TProtocol& p : Table)
        if (!p.Alias.empty()) names[i++] = {p.Mode, p.Alias, false};
    return names;
}
inline constexpr auto kProtocolNames = Make_protocol_names<kProtocolTable>();

// Another code accepted for a country in "CC:N".
struct TCountryAlias {
    std::string_view Code;
    cc_country_type CC;
};
inline constexpr std::array<TCountryAlias, 1> kCountryAliases = {{{"IE", IR}}};

// The primary name of a mode; empty for a mode without a version-list entry.
constexpr std::string_view Protocol_name(std::int32_t mode) {
    for (const auto& n : kProtocolNames)
        if (n.Mode == mode && n.Primary) return n.Name;
    return {};
}

namespace protocol_hints_checks {
constexpr bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
// Lower case, no ":" (that is the "CC:N" form), not "auto", unique.
constexpr bool NamesAreWellFormed() {
    for (std::size_t i = 0; i < kProtocolNames.size(); ++i) {
        const auto& n = kProtocolNames[i];
        if (n.Name.empty() || n.Name == "auto") return false;
        for (char c : n.Name)
            if (!IsNameChar(c)) return false;
        for (std::size_t j = i + 1; j < kProtocolNames.size(); ++j)
            if (kProtocolNames[j].Name == n.Name) return false;
    }
    return true;
}
// Exactly the modes of the version lists, each with one primary name.
constexpr bool EveryListedModeHasOnePrimaryName() {
    for (const auto& m : kModes) {
        int primary = 0, any = 0;
        for (const auto& n : kProtocolNames) {
            if (n.Mode != m.Mode) continue;
            ++any;
            primary += n.Primary ? 1 : 0;
        }
        if (m.In_version_list ? primary != 1 : any != 0) return false;
    }
    return true;
}
static_assert(NamesAreWellFormed());
static_assert(EveryListedModeHasOnePrimaryName());
}  // namespace protocol_hints_checks

// True for "auto" in any letter case: --protocol auto.
bool Protocol_text_is_auto(std::string_view text);

// Reads a protocol as --protocol takes it: a name of kProtocolNames (any
// letter case), or "CC:N" as Utils_parse_protocol_choice reads it, with the
// country aliases of kCountryAliases. A name gives the same choice as the
// "CC:N" of its entry. "auto" is not a protocol: test Protocol_text_is_auto
// first.
TProtocolChoice Protocol_parse_choice(std::string_view text);

// --- Listing -----------------------------------------------------------------------

// One entry of the version lists, in the order of --list-protocols: by
// country, then by version position.
struct TProtocolListing {
    cc_country_type CC;
    std::int32_t VER;
    std::int32_t Mode;
    std::string Choice;  // "NL:2"
    std::string_view Name;
    std::string_view Country;       // "Netherlands"
    std::string_view Title;         // "DSMR 5.0"
    std::string_view Version_line;  // "version 5.0.2"
    std::string_view Mode_name;     // "(NL) DSMR 5.0.2"
};
std::vector<TProtocolListing> Protocol_listing();

// What --list-protocols prints: a title line "CC:N\tname\tcountry\ttitle\t
// version\tmode name", then one tab-separated line per entry, each ending in
// "\n"; a last line names the other accepted names ("IE" for "IR", ...).
std::string Protocol_list_text();

// "dsmr-5.0.2 (NL:2)", the way the hints name a protocol.
std::string Protocol_display_name(std::int32_t mode);

// --- Version line -------------------------------------------------------------------

// The version line a mode expects: the code and its value. Modes whose
// version the catalogue does not settle (Luxmetering and Sagemcom v1) have
// none, and the telegrams they check get no version hint.
struct TExpectedVersion {
    std::int32_t Mode;
    std::string_view Code;   // "1-3:0.2.8" or "0-0:96.1.4"
    std::string_view Value;  // "50", "50215"
};
template <const auto& Table>
constexpr std::size_t Expected_version_count() {
    std::size_t n = 0;
    for (const TProtocol& p : Table) n += p.Version_code.empty() ? 0 : 1;
    return n;
}
// The protocols of the table that expect a version line, in table order.
template <const auto& Table>
constexpr auto Make_expected_versions() {
    std::array<TExpectedVersion, Expected_version_count<Table>()> versions{};
    std::size_t i = 0;
    for (const TProtocol& p : Table)
        if (!p.Version_code.empty()) versions[i++] = {p.Mode, p.Version_code, p.Version_value};
    return versions;
}
inline constexpr auto kExpectedVersions = Make_expected_versions<kProtocolTable>();

struct TVersionHint {
    std::string Code;   // the telegram's version code
    std::string Value;  // its value, decimal digits only
    // The version line the chosen mode expects.
    std::string_view Expected_code;
    std::string_view Expected_value;
    // Modes of the lists whose expected version this is (same country as
    // the chosen one first when there are such, else every one).
    std::vector<std::int32_t> Matching_modes;
    // One line for the telegram's header, e.g.
    // "1-3:0.2.8(42): the telegram is of version 42, the chosen protocol
    //  dsmr-5.0.2 (NL:2) expects 1-3:0.2.8(50); version 42 is dsmr-4.2.2 (NL:1)"
    std::string Text;
};

// Whether the telegram of these lines names another version than mode
// expects. The expected line is looked for first: when it is there with the
// expected value there is no hint, also if the other version line is there
// too. Otherwise the first version line found (the expected code first)
// whose value is 1 to 8 decimal digits gives the hint; a value of another
// shape is left to the line's verdict. nullopt when there is nothing to say.
// The lines are those of TTelegramCheck::lines().
std::optional<TVersionHint> Protocol_version_hint(std::span<const std::string_view> lines,
                                                  std::int32_t mode);

// --- Automatic choice ----------------------------------------------------------------

// The entries --protocol auto chooses from for input of this kind: every
// entry for plain text (the checker reads the text of every protocol when
// no key is given), the Luxmetering entries for Luxmetering frames and the
// entries that take an authentication key for Sagemcom frames.
std::vector<TProtocolListing> Protocol_auto_candidates(T_encryptions input);

struct TAutoScore {
    std::int32_t Mode;
    std::int32_t Findings;
};

// What puts the chosen candidate before the next best one.
enum class TAutoEdge {
    Alone,                    // there is no other candidate
    Fewer_findings,           // the next best has more findings
    Nearer_version,           // as many; the next best's version is further from the telegram's
    Listed_earlier,           // as many, and nothing else tells them apart
    Next_expects_no_version,  // as many; the chosen one's version fits, the next expects none
    Next_version_differs,     // as many; the telegram is not of the next best's version
};

struct TAutoChoice {
    TProtocolChoice Choice;  // Valid false when there was no candidate
    std::int32_t Findings = 0;
    std::vector<TAutoScore> Scores;  // every candidate, in candidate order
    // The candidate that came closest, and what put the chosen one first;
    // Next_mode is -1 when Edge is Alone.
    std::int32_t Next_mode = -1;
    std::int32_t Next_findings = 0;
    TAutoEdge Edge = TAutoEdge::Alone;
    // One line for standard error, e.g. "protocol auto: dsmr-5.0.2 (NL:2),
    // 0 findings in the first telegram; next best dsmr-4.2.2 (NL:1), 2 findings"
    std::string Reason;
};

// Checks the telegram text against every candidate, each with a check of its
// own (fresh record, tables and counters, as at start-up), and picks the one
// with the fewest findings: CRC NOK counts one, and every NOK, ??? and MIS
// row one. Among candidates with as many findings, one whose version line
// fits (Protocol_version_hint would say nothing and the telegram carries the
// version it expects) goes before one that expects no particular version,
// and that before one whose version the telegram is not of; remaining ties
// go to the candidate that comes first.
TAutoChoice Protocol_choose_auto(std::string_view telegram_text,
                                 std::span<const TProtocolListing> candidates);
