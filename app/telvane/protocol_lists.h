// What the "Protocol" lists show: the country list and the version list of a
// country, as rich-text markup with their captions and the footer. Which
// countries and versions there are, and in which order, is the protocol
// catalogue's (protocol/protocol_catalogue.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol_catalogue.h"

struct TListEntry {
    std::string Caption;  // drawn at font size 0 (country lists) or empty
    std::string Text;     // the visible markup
};

// The country list, in enumeration order.
std::vector<TListEntry> Utils_fill_in_combo_countries();

struct TVersionListContents {
    std::vector<TListEntry> Entries;  // in version-index order
    std::string Footer;               // "Number of protocols: N"
};

// The version list of a country; nullopt (the list stays as it is) for a
// country value outside 0 to 6.
std::optional<TVersionListContents> Utils_fill_in_combo_versions(cc_country_type CC);
