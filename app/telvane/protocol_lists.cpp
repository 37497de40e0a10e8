/*
 * Builds the rich-text rows of the country and version lists from the catalogue tables kCountries
 * and kModes.
 */
#include "app/telvane/protocol_lists.h"

std::vector<TListEntry> Utils_fill_in_combo_countries() {
    std::vector<TListEntry> entries;
    entries.reserve(kCountries.size());
    for (const auto& c : kCountries) {
        // The country code goes into Caption, and the name is wrapped in bold, coloured font
        // markup.
        entries.push_back({std::string(c.Code), "<B><FONT  size=\"10\"  color=\"#003C77\" >" +
                                                    std::string(c.Name) + "</FONT></B>"});
    }
    return entries;
}

std::optional<TVersionListContents> Utils_fill_in_combo_versions(cc_country_type CC) {
    // Any value from kCountryCount up yields nullopt before the catalogue is asked for a version
    // count.
    if (CC >= kCountryCount) return std::nullopt;
    TVersionListContents list;
    const std::int32_t count = Utils_country_version_count(CC);
    for (std::int32_t v = 0; v < count; ++v) {
        const TModeInfo& m =
            kModes[static_cast<std::size_t>(Utils_convert_CC_VER_to_parsing_mode(CC, v))];
        list.Entries.push_back({"", "<P align=\"center\"><B>" + std::string(m.Title) +
                                        "</B><BR><FONT color=\"#0060BF\" >" +
                                        std::string(m.Version_line) + "</FONT></P>"});
    }
    // The footer counts the entries built; for example, three versions give "Number of protocols:
    // 3".
    list.Footer = "Number of protocols: " + std::to_string(list.Entries.size());
    return list;
}
