/*
 * Turns the protocol table into names, a printable list, version-line hints and an automatic
 * protocol choice. Protocol_parse_choice maps a name to its row's country and version; otherwise
 * it rewrites a country alias and hands "CC:N" to the catalogue parser. Protocol_listing walks
 * each country's dense version indices to build the entries that both the printed list and
 * Protocol_auto_candidates use. CheckVersion compares a telegram's version line with the one a
 * mode expects. Protocol_choose_auto runs one fresh check per candidate, ranks the candidates and
 * explains the winner against the runner-up.
 */
#include "protocol/protocol_hints.h"

#include <memory>

#include "protocol/crc16.h"
#include "codes/obis_table.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"
#include "telegram/telegram_lines.h"

namespace {

char ToLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
    return true;
}

// The index is not checked here: callers pass modes taken from the table or listing, or, as
// Protocol_display_name does, range-check the mode first.
const TModeInfo& ModeInfo(std::int32_t mode) {
    return kModes[static_cast<std::size_t>(mode)];
}

std::string ChoiceText(const TModeInfo& m) {
    // kCountries is indexed by country value, as the header asserts, so m.CC selects its code;
    // e.g. NL with VER 2 gives "NL:2".
    return std::string(kCountries[m.CC].Code) + ":" + std::to_string(m.VER);
}

const TExpectedVersion* ExpectedVersion(std::int32_t mode) {
    for (const auto& e : kExpectedVersions)
        if (e.Mode == mode) return &e;
    return nullptr;
}

// The value of the first line that is code followed by "(", up to its ")";
// nullopt when no line is.
std::optional<std::string_view> VersionValue(std::span<const std::string_view> lines,
                                             std::string_view code) {
    for (std::string_view line : lines) {
        // A line counts only if it is longer than the code, starts with it and has "(" right after
        // it. So "1-3:0.2.80(..." is skipped when the code is "1-3:0.2.8".
        if (line.size() <= code.size() || line.substr(0, code.size()) != code ||
            line[code.size()] != '(')
            continue;
        const std::size_t open = code.size();
        const std::size_t close = line.find(')', open + 1);
        // With no closing ")", the value is empty rather than the rest of the line, and
        // IsVersionNumber then refuses it.
        if (close == std::string_view::npos) return line.substr(open + 1, 0);
        return line.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

bool IsVersionNumber(std::string_view v) {
    // The value must have 1 to 8 digits, so it is at most 99999999. The std::stoull calls in
    // Protocol_choose_auto therefore always have a digit to read and cannot overflow.
    if (v.empty() || v.size() > 8) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string JoinDisplayNames(const std::vector<std::int32_t>& modes) {
    std::string text;
    for (std::int32_t m : modes) {
        if (!text.empty()) text += ", ";
        text += Protocol_display_name(m);
    }
    return text;
}

}  // namespace

bool Protocol_text_is_auto(std::string_view text) {
    return EqualsIgnoringCase(text, "auto");
}

TProtocolChoice Protocol_parse_choice(std::string_view text) {
    // Names are tried before the "CC:N" form; names never contain ":" (asserted in the header), so
    // the two forms cannot overlap.
    for (const auto& n : kProtocolNames) {
        if (!EqualsIgnoringCase(text, n.Name)) continue;
        const TModeInfo& m = ModeInfo(n.Mode);
        TProtocolChoice r;
        r.Valid = true;
        r.CC = m.CC;
        r.VER = m.VER;
        r.Mode = n.Mode;
        return r;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        TProtocolChoice r;
        r.Error = "unknown protocol \"" + std::string(text) +
                  "\"; expected a name such as dsmr-5.0.2 or COUNTRY:VERSION such as NL:2";
        return r;
    }
    for (const auto& a : kCountryAliases) {
        // Only the country part is compared with the alias. E.g. "ie:0" becomes "IR:0", with the
        // colon and index kept as given, and the catalogue parser then checks the index.
        if (EqualsIgnoringCase(text.substr(0, colon), a.Code)) {
            const std::string canonical =
                std::string(kCountries[a.CC].Code) + std::string(text.substr(colon));
            return Utils_parse_protocol_choice(canonical);
        }
    }
    // With no alias matching, the catalogue parser itself reports an unknown country or a bad
    // index.
    return Utils_parse_protocol_choice(text);
}

std::vector<TProtocolListing> Protocol_listing() {
    std::vector<TProtocolListing> list;
    for (const TCountryInfo& c : kCountries) {
        // Dense indices give every v here a listed row, so the conversion never falls back to
        // NL_DSMR407.
        for (std::int32_t v = 0; v < Utils_country_version_count(c.CC); ++v) {
            const std::int32_t mode = Utils_convert_CC_VER_to_parsing_mode(c.CC, v);
            const TModeInfo& m = ModeInfo(mode);
            list.push_back({c.CC, v, mode, ChoiceText(m), Protocol_name(mode), c.Name, m.Title,
                            m.Version_line, m.Mode_name});
        }
    }
    return list;
}

std::string Protocol_list_text() {
    std::string text = "CC:N\tname\tcountry\ttitle\tversion\tmode name\n";
    for (const TProtocolListing& p : Protocol_listing()) {
        text += p.Choice;
        for (std::string_view field : {p.Name, p.Country, p.Title, p.Version_line, p.Mode_name}) {
            text += '\t';
            text += field;
        }
        text += '\n';
    }
    std::string aliases;
    // Country aliases come first, then the names that are not primary, all joined by ", ".
    for (const auto& a : kCountryAliases) {
        aliases += aliases.empty() ? "" : ", ";
        aliases += std::string(a.Code) + " for " + std::string(kCountries[a.CC].Code);
    }
    for (const auto& n : kProtocolNames) {
        if (n.Primary) continue;
        aliases += aliases.empty() ? "" : ", ";
        aliases += std::string(n.Name) + " for " + std::string(Protocol_name(n.Mode));
    }
    if (!aliases.empty()) text += "also accepted: " + aliases + "\n";
    return text;
}

std::string Protocol_display_name(std::int32_t mode) {
    // A mode without a version-list entry has no primary name and no "CC:N", so it is shown as
    // "mode N".
    if (mode < 0 || mode >= kModeCount || !ModeInfo(mode).In_version_list) {
        return "mode " + std::to_string(mode);
    }
    return std::string(Protocol_name(mode)) + " (" + ChoiceText(ModeInfo(mode)) + ")";
}

namespace {

// How well the telegram's version line fits a mode, best first.
enum class TVersionFit { Fits, Unknown, Differs };

struct TVersionCheck {
    TVersionFit Fit = TVersionFit::Unknown;
    std::optional<TVersionHint> Hint;  // set when Fit is Differs
};

TVersionCheck CheckVersion(std::span<const std::string_view> lines, std::int32_t mode) {
    TVersionCheck result;
    const TExpectedVersion* expected = ExpectedVersion(mode);
    // A mode with no expected version gets Unknown and no hint.
    if (expected == nullptr) return result;

    // Holds the other of the two known codes; it is tried only when the expected code is missing
    // or its value is not numeric.
    const std::string_view other_code =
        expected->Code == kVersionCodeDsmr ? kVersionCodeEmucs : kVersionCodeDsmr;
    std::string_view code = expected->Code;
    std::optional<std::string_view> value = VersionValue(lines, code);
    // The values must match as text; e.g. "050" against "50" does not fit and leads to a hint.
    if (value && *value == expected->Value) {
        result.Fit = TVersionFit::Fits;
        return result;
    }
    // A numeric but different value stays on the expected code. Only a missing or malformed value
    // makes the check fall over to the other code.
    if (!value || !IsVersionNumber(*value)) {
        code = other_code;
        value = VersionValue(lines, code);
    }
    // If neither code gives a numeric value, the result is Unknown and the line is left to its own
    // verdict.
    if (!value || !IsVersionNumber(*value)) return result;

    TVersionHint hint;
    hint.Code = code;
    hint.Value = *value;
    hint.Expected_code = expected->Code;
    hint.Expected_value = expected->Value;
    const cc_country_type chosen_country = ModeInfo(mode).CC;
    std::vector<std::int32_t> all, same_country;
    for (const auto& e : kExpectedVersions) {
        // A mode matches only on both code and value, so a value found under the other code
        // matches only modes that expect that code.
        if (e.Code != code || e.Value != *value) continue;
        all.push_back(e.Mode);
        if (ModeInfo(e.Mode).CC == chosen_country) same_country.push_back(e.Mode);
    }
    // Modes of the chosen country win if there are any; otherwise every matching mode is named,
    // and the list may be empty.
    hint.Matching_modes = same_country.empty() ? all : same_country;

    hint.Text = hint.Code + "(" + hint.Value + "): the telegram is of version " + hint.Value +
                ", the chosen protocol " + Protocol_display_name(mode) + " expects " +
                std::string(expected->Code) + "(" + std::string(expected->Value) + "); ";
    if (hint.Matching_modes.empty()) {
        hint.Text += "no protocol of the list expects it";
    } else {
        hint.Text += "it fits " + JoinDisplayNames(hint.Matching_modes);
    }
    result.Fit = TVersionFit::Differs;
    result.Hint = std::move(hint);
    return result;
}

}  // namespace

std::optional<TVersionHint> Protocol_version_hint(std::span<const std::string_view> lines,
                                                  std::int32_t mode) {
    return CheckVersion(lines, mode).Hint;
}

std::vector<TProtocolListing> Protocol_auto_candidates(T_encryptions input) {
    std::vector<TProtocolListing> candidates;
    for (TProtocolListing& p : Protocol_listing()) {
        const TModeKind kind = ModeInfo(p.Mode).Kind;
        const bool fits = input == no_enctryption ||
                          (input == Luxmetering_enctryption && kind == TModeKind::Luxmetering) ||
                          (input == Sagemcom_encryption && kind == TModeKind::Sagemcom);
        if (fits) candidates.push_back(std::move(p));
    }
    return candidates;
}

namespace {

// Everything one check needs, as the checker sets it up at start.
struct TFreshCheck {
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    // Members are built in declaration order, so data and tables exist before the dispatcher and
    // the check that take references to them.
    TTelegramCheck check{data, tables, dispatcher, grid, [] { return TDateTime{0}; }};

    TFreshCheck() {
        // Only the counts are read: no cell and no value text is needed.
        check.fill_grid = false;
        dispatcher.format_values = false;
        tables.Rebuild(true);
        check.Reading_started();
    }

    std::int32_t Findings(std::string_view text, std::int32_t mode) {
        check.parsuj_P1_frame_z_memo(text, mode);
        const TCheckCounts& c = check.counts;
        // A failed CRC counts one, plus each NOK, unknown and missing row; e.g. a bad CRC and 2
        // MIS rows give 3.
        return (check.crc_ok ? 0 : 1) + c.nok + c.unknown + c.mis;
    }
};

std::string FindingsText(std::int32_t n) {
    // Only exactly 1 is singular; 0 gives "0 findings".
    return std::to_string(n) + (n == 1 ? " finding" : " findings");
}

}  // namespace

TAutoChoice Protocol_choose_auto(std::string_view telegram_text,
                                 std::span<const TProtocolListing> candidates) {
    TAutoChoice result;
    // With no candidates, Choice stays invalid and Edge stays Alone.
    if (candidates.empty()) {
        result.Choice.Error = "no protocol to choose from";
        result.Reason = "protocol auto: no protocol to choose from";
        return result;
    }
    const std::vector<std::string_view> lines = Split_telegram_lines(telegram_text);
    std::vector<TVersionFit> fits;
    // For a version the telegram is not of: how far the expected version
    // lies from the telegram's (a newer telegram is nearest the newest).
    std::vector<std::uint64_t> distances;
    for (const TProtocolListing& c : candidates) {
        // A check of its own per candidate: the counters and the requirement
        // matrix of one protocol must not colour another's outcome.
        auto fresh = std::make_unique<TFreshCheck>();
        result.Scores.push_back({c.Mode, fresh->Findings(telegram_text, c.Mode)});
        const TVersionCheck version = CheckVersion(lines, c.Mode);
        fits.push_back(version.Fit);
        // Stays UINT64_MAX unless the hint is on the mode's own code, so no hint, or a hint under
        // the other code, ranks furthest. E.g. a telegram of version 42 against an expected 50
        // gives 8.
        std::uint64_t distance = UINT64_MAX;
        const TExpectedVersion* expected = ExpectedVersion(c.Mode);
        if (version.Hint && expected != nullptr && version.Hint->Code == expected->Code) {
            const std::uint64_t a = std::stoull(version.Hint->Value);
            const std::uint64_t b = std::stoull(std::string(expected->Value));
            distance = a > b ? a - b : b - a;
        }
        distances.push_back(distance);
    }
    // Fewest findings first. The tables of neighbouring versions often
    // accept the same telegram alike (a DSMR 5.0.2 telegram has no finding
    // as DSMR 4.2.2 either), so among equals the version line decides, and
    // only then the order of the list.
    const auto better = [&](std::size_t a, std::size_t b) {
        if (result.Scores[a].Findings != result.Scores[b].Findings)
            return result.Scores[a].Findings < result.Scores[b].Findings;
        // The order Fits, Unknown, Differs lets < mean a better fit.
        if (fits[a] != fits[b]) return fits[a] < fits[b];
        // Distance breaks ties only between two Differs candidates. Any other equal pair gives
        // false, so the earlier candidate keeps its place.
        return fits[a] == TVersionFit::Differs && distances[a] < distances[b];
    };
    std::size_t best = 0;
    // The comparison is strict, so among equal candidates the first one stays best.
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (better(i, best)) best = i;
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i != best && (!next || better(i, *next))) next = i;

    const TProtocolListing& chosen = candidates[best];
    result.Choice.Valid = true;
    result.Choice.CC = chosen.CC;
    result.Choice.VER = chosen.VER;
    result.Choice.Mode = chosen.Mode;
    result.Findings = result.Scores[best].Findings;

    if (next) {
        const TAutoScore& n = result.Scores[*next];
        result.Next_mode = n.Mode;
        result.Next_findings = n.Findings;
        if (n.Findings != result.Findings) {
            result.Edge = TAutoEdge::Fewer_findings;
        } else if (fits[*next] == fits[best] && distances[*next] != distances[best]) {
            result.Edge = TAutoEdge::Nearer_version;
        } else if (fits[*next] == fits[best]) {
            result.Edge = TAutoEdge::Listed_earlier;
        } else if (fits[*next] == TVersionFit::Differs) {
            result.Edge = TAutoEdge::Next_version_differs;
        } else {
            result.Edge = TAutoEdge::Next_expects_no_version;
        }
    }

    result.Reason = "protocol auto: " + Protocol_display_name(chosen.Mode) + ", " +
                    FindingsText(result.Findings) + " in the first telegram";
    const std::string next_name =
        result.Edge == TAutoEdge::Alone ? std::string() : Protocol_display_name(result.Next_mode);
    switch (result.Edge) {
        case TAutoEdge::Alone:
            break;
        case TAutoEdge::Fewer_findings:
            result.Reason += "; next best " + next_name + ", " + FindingsText(result.Next_findings);
            break;
        case TAutoEdge::Nearer_version:
            result.Reason +=
                "; as many as " + next_name + ", whose version is further from the telegram's";
            break;
        case TAutoEdge::Listed_earlier:
            result.Reason +=
                "; as many as " + next_name + ", which comes later in --list-protocols";
            break;
        case TAutoEdge::Next_version_differs:
            result.Reason += "; as many as " + next_name + ", whose version the telegram is not of";
            break;
        case TAutoEdge::Next_expects_no_version:
            result.Reason += "; as many as " + next_name + ", which expects no particular version";
            break;
    }
    return result;
}
