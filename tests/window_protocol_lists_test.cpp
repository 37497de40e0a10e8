// The markup of the "Protocol" lists: the country list and each country's
// version list with its footer, made from the protocol catalogue.
#include "app/telvane/protocol_lists.h"

#include <gtest/gtest.h>

namespace {

// The entries are checked at three of the seven places: the first, the third and the last. Each
// caption is the two-letter code, and each text wraps the country's name in the same bold,
// coloured font markup.
TEST(FillInComboCountries, GivesTheSevenCountriesWithTheirMarkup) {
    const auto entries = Utils_fill_in_combo_countries();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].Caption, "NL");
    EXPECT_EQ(entries[0].Text, "<B><FONT  size=\"10\"  color=\"#003C77\" >Netherlands</FONT></B>");
    EXPECT_EQ(entries[2].Caption, "LU");
    EXPECT_EQ(entries[2].Text, "<B><FONT  size=\"10\"  color=\"#003C77\" >Luxemburg</FONT></B>");
    EXPECT_EQ(entries[6].Caption, "IR");
    EXPECT_EQ(entries[6].Text, "<B><FONT  size=\"10\"  color=\"#003C77\" >Ireland</FONT></B>");
}

// Each country's footer counts that country's entries: NL 3, BE 4, AT, LU and SE 2, CH and IR 1.
// Each entry's text centres the protocol name in bold above a coloured version line.
TEST(FillInComboVersions, GivesTheCountrysEntriesAndFooter) {
    const auto nl = Utils_fill_in_combo_versions(NL);
    ASSERT_TRUE(nl.has_value());
    ASSERT_EQ(nl->Entries.size(), 3u);
    EXPECT_EQ(nl->Entries[0].Text,
              "<P align=\"center\"><B>DSMR 4.0</B><BR><FONT color=\"#0060BF\" >version "
              "4.0.7</FONT></P>");
    EXPECT_EQ(nl->Entries[2].Text,
              "<P align=\"center\"><B>DSMR 5.0</B><BR><FONT color=\"#0060BF\" >version "
              "5.0.2</FONT></P>");
    EXPECT_EQ(nl->Footer, "Number of protocols: 3");

    const auto at = Utils_fill_in_combo_versions(AT);
    ASSERT_TRUE(at.has_value());
    ASSERT_EQ(at->Entries.size(), 2u);
    EXPECT_EQ(at->Entries[1].Text,
              "<P align=\"center\"><B>DSMR 5.0.2</B><BR><FONT color=\"#0060BF\" >version "
              "2</FONT></P>");
    EXPECT_EQ(at->Footer, "Number of protocols: 2");

    // The other countries are checked by their footer only. Streaming f.cc names the country in
    // any failure message.
    const struct {
        cc_country_type cc;
        const char* footer;
    } footers[] = {{BE, "Number of protocols: 4"},
                   {LU, "Number of protocols: 2"},
                   {SE, "Number of protocols: 2"},
                   {CH, "Number of protocols: 1"},
                   {IR, "Number of protocols: 1"}};
    for (const auto& f : footers) {
        const auto list = Utils_fill_in_combo_versions(f.cc);
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->Footer, f.footer) << f.cc;
    }
}

// Values 7 and 9 are treated as lying outside the countries. For them the function gives an empty
// optional, not a list.
TEST(FillInComboVersions, ACountryOutOfRangeChangesNothing) {
    EXPECT_FALSE(Utils_fill_in_combo_versions(static_cast<cc_country_type>(7)).has_value());
    EXPECT_FALSE(Utils_fill_in_combo_versions(static_cast<cc_country_type>(9)).has_value());
}

}  // namespace
