/*
 * Checks the protocol catalogue's lookups: country code and version index to parsing mode, country
 * to protocol index, bytes to hex text, the 21-row protocol table, the parser setup each mode
 * needs with the key panel visibility derived from it, and the "CC:N" text parser. Several tests
 * sweep whole input ranges. The sweeps show which modes can never be reached and that input
 * outside any range falls back or is refused rather than read out of bounds.
 */
#include "protocol/protocol_catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "app/telvane/key_panel.h"

namespace {

// Mode 1 is both the result of NL version 0 and the fallback. An unknown country (7, 255), a
// negative version or an index past a country's list therefore all give 1. For example, BE has
// four entries, so BE:3 gives 16 and BE:4 gives 1.
TEST(ConvertCcVerToParsingMode, LooksUpTheVersionListAndFallsBackToNlDsmr407) {
    const struct {
        int cc;
        std::int32_t ver;
        std::int32_t mode;
    } cases[] = {
        {NL, 0, 1},  {NL, 1, 2},          {NL, 2, 3},  {BE, 0, 4}, {BE, 1, 5},  {BE, 2, 6},
        {BE, 3, 16}, {LU, 0, 7},          {LU, 1, 8},  {AT, 0, 9}, {AT, 1, 10}, {SE, 0, 11},
        {SE, 1, 12}, {CH, 0, 14},         {IR, 0, 15}, {CH, 1, 1}, {SE, 2, 1},  {NL, 3, 1},
        {BE, 4, 1},  {NL, -1, 1},         {AT, -1, 1}, {7, 0, 1},  {255, 0, 1}, {IR, 1, 1},
        {LU, 2, 1},  {BE, 2147483647, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils_convert_CC_VER_to_parsing_mode(static_cast<cc_country_type>(c.cc), c.ver),
                  c.mode)
            << c.cc << ':' << c.ver;
    }
}

TEST(ConvertCcVerToParsingMode, NeverGivesTheModesWithoutAListEntry) {
    std::set<std::int32_t> seen;
    // Sweeps every byte value as a country and versions -2 to 5, collecting each distinct mode.
    // Exactly 15 come out, the same count as the protocol listing.
    for (int cc = 0; cc < 256; ++cc)
        for (std::int32_t ver = -2; ver < 6; ++ver)
            seen.insert(
                Utils_convert_CC_VER_to_parsing_mode(static_cast<cc_country_type>(cc), ver));
    // DSMR22 and SE_DSMR5_v3 are in no country's version list, so no input reaches them.
    // BE_DSMR50217 is reachable, through BE:3.
    EXPECT_EQ(seen.count(DSMR22), 0u);
    EXPECT_EQ(seen.count(SE_DSMR5_v3), 0u);
    EXPECT_EQ(seen.count(BE_DSMR50217), 1u);
    EXPECT_EQ(seen.size(), 15u);
}

TEST(ConvertCcToProtocolIndex, IsTheCountryValueOrZero) {
    // Countries 0 to 6 map to their own value; anything from 7 up gives 0.
    for (int cc = 0; cc < 7; ++cc)
        EXPECT_EQ(Utils_convert_CC_to_protocol_index(static_cast<cc_country_type>(cc)), cc);
    EXPECT_EQ(Utils_convert_CC_to_protocol_index(static_cast<cc_country_type>(7)), 0);
    EXPECT_EQ(Utils_convert_CC_to_protocol_index(static_cast<cc_country_type>(200)), 0);
}

TEST(ByteStringToHex, GivesTwoUpperCaseDigitsPerByte) {
    // The explicit length 3 keeps the leading zero byte; a plain literal would end at it and give
    // an empty view.
    EXPECT_EQ(UTILS_byte_string_to_HEX(std::string_view("\x00\xAB\x0F", 3)), "00AB0F");
    EXPECT_EQ(UTILS_byte_string_to_HEX(""), "");
    // The literal is split so the hex escape ends at 7F. Written together, \x7Fa would take the
    // letter a as another hex digit.
    EXPECT_EQ(UTILS_byte_string_to_HEX("\xFF\x80\x7F"
                                       "a"),
              "FF807F61");
}

TEST(DbProtocols, NamesTheDefinedModesAndCallsTheRestUnknown) {
    TDB_protocols db;
    // This stale link must be gone after the fill, which shows the fill rewrites every field of
    // every row, not just the names.
    db[3].Doc_link = "stale";
    Utils_fill_DB_protocols(db);
    ASSERT_EQ(db.size(), 21u);
    EXPECT_EQ(db[0].DSMR_mode_name, "DSMR 2.2");
    EXPECT_EQ(db[3].DSMR_mode_name, "(NL) DSMR 5.0.2");
    EXPECT_EQ(db[6].DSMR_mode_name, "(BE) DSMR 5.0.2.1.5");
    EXPECT_EQ(db[8].DSMR_mode_name, "(LU) LUXmetering new");
    EXPECT_EQ(db[9].DSMR_mode_name, "(AT) SAGEMCOM v1");
    EXPECT_EQ(db[13].DSMR_mode_name, "(SE) Start Kelmor v3");
    EXPECT_EQ(db[15].DSMR_mode_name, "(IR) DSMR5 v1");
    EXPECT_EQ(db[16].DSMR_mode_name, "(BE) DSMR 5.0.2.1.7.1");
    // Rows 17 to 20 have no defined mode and read "Unknown". Utils_mode_name outside 0..20 gives
    // an empty string instead.
    for (std::size_t i = 17; i <= 20; ++i) EXPECT_EQ(db[i].DSMR_mode_name, "Unknown") << i;
    for (const auto& r : db) {
        EXPECT_TRUE(r.Doc_link.empty());
        EXPECT_TRUE(r.Frame_example.empty());
    }
    EXPECT_EQ(Utils_mode_name(21), "");
    EXPECT_EQ(Utils_mode_name(-1), "");
}

TEST(PrepareParser, PlainModesHideTheKeyPanel) {
    // These modes take no key. Key_panel_visible gives false for an element the setup hides, and
    // nullopt for one the setup leaves alone, as with le_GAK2 here.
    for (std::int32_t mode : {1, 2, 3, 4, 5, 6, 11, 12, 14, 15, 16}) {
        const auto p = Utils_prepare_parser_for_specific_parsing_MODE(mode);
        EXPECT_TRUE(p.Changes) << mode;
        EXPECT_EQ(p.Encryption_type, no_enctryption) << mode;
        for (const char* e : {"aShape3", "aShape2", "lb_LUXmetering_AK_key", "lb_LUX_key_info",
                              "gb_decryption_keys"})
            EXPECT_EQ(Key_panel_visible(p, e), false) << mode << ' ' << e;
        EXPECT_EQ(Key_panel_visible(p, "le_GAK2"), std::nullopt) << mode;
        EXPECT_TRUE(p.Fixed_AK.empty()) << mode;
    }
}

TEST(PrepareParser, LuxmeteringModesUseTheFixedAk) {
    for (std::int32_t mode : {LU_LUX_v1, LU_LUX_v2}) {
        const auto p = Utils_prepare_parser_for_specific_parsing_MODE(mode);
        EXPECT_TRUE(p.Changes);
        EXPECT_EQ(p.Encryption_type, Luxmetering_enctryption);
        EXPECT_EQ(p.Fixed_AK, "5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F9");
        EXPECT_EQ(Key_panel_visible(p, "aShape2"), true);
        EXPECT_EQ(Key_panel_visible(p, "aShape3"), false);
        EXPECT_EQ(Key_panel_visible(p, "le_GAK2"), false);
        EXPECT_EQ(Key_panel_visible(p, "lb_LUXmetering_AK_key"), true);
        EXPECT_EQ(Key_panel_visible(p, "lb_LUX_key_info"), true);
        // Checked non-empty first so that back() is valid. The setup lists the decryption group
        // box last, after the elements inside it.
        ASSERT_FALSE(Key_panel_visibility(p).empty());
        EXPECT_EQ(Key_panel_visibility(p).back().Element, "gb_decryption_keys");  // shown last
        EXPECT_TRUE(Key_panel_visibility(p).back().Visible);
    }
    EXPECT_EQ(kCaption_lb_LUX_key_info, "LUXmetering fixed AK key:");
    EXPECT_EQ(kCaption_gb_decryption_keys, "Decryption keys");
}

TEST(PrepareParser, SagemcomModesShowTheUserKeys) {
    // AT_DSMR5_v2 is a Sagemcom mode although its entry is titled "DSMR 5.0.2".
    for (std::int32_t mode : {AT_Sagemcom_v1, AT_DSMR5_v2}) {
        const auto p = Utils_prepare_parser_for_specific_parsing_MODE(mode);
        EXPECT_TRUE(p.Changes);
        EXPECT_EQ(p.Encryption_type, Sagemcom_encryption);
        EXPECT_TRUE(p.Fixed_AK.empty());
        for (const char* e : {"aShape2", "aShape3", "le_GAK2", "gb_decryption_keys"})
            EXPECT_EQ(Key_panel_visible(p, e), true) << mode << ' ' << e;
        EXPECT_EQ(Key_panel_visible(p, "lb_LUXmetering_AK_key"), false);
        EXPECT_EQ(Key_panel_visible(p, "lb_LUX_key_info"), false);
    }
}

TEST(PrepareParser, ModesWithoutEntryAndOutOfRangeChangeNothing) {
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int before the minus is applied. 17 to 20 are table rows with no mode; 21 and up lie past
    // the table.
    for (std::int32_t mode : {DSMR22, SE_DSMR5_v3, 17, 20, 21, -1, -2147483647 - 1, 2147483647}) {
        const auto p = Utils_prepare_parser_for_specific_parsing_MODE(mode);
        EXPECT_FALSE(p.Changes) << mode;
        // Changes false means no visibility entries and no fixed key, so the caller leaves the
        // panel as it was.
        EXPECT_TRUE(Key_panel_visibility(p).empty()) << mode;
        EXPECT_TRUE(p.Fixed_AK.empty()) << mode;
    }
}

TEST(ParseProtocolChoice, AcceptsCountryAndVersionIndex) {
    const struct {
        const char* text;
        cc_country_type cc;
        std::int32_t ver;
        std::int32_t mode;
    } cases[] = {
        {"NL:0", NL, 0, 1},  {"NL:2", NL, 2, 3},   {"BE:2", BE, 2, 6},
        {"AT:0", AT, 0, 9},  {"at:1", AT, 1, 10},  {"Se:1", SE, 1, 12},
        {"IR:0", IR, 0, 15}, {"CH:00", CH, 0, 14}, {"be:3", BE, 3, 16},
    };
    for (const auto& c : cases) {
        // The country code is read in any letter case, and leading zeros in the index are accepted
        // ("CH:00" gives CH version 0).
        const auto r = Utils_parse_protocol_choice(c.text);
        EXPECT_TRUE(r.Valid) << c.text << ": " << r.Error;
        EXPECT_EQ(r.CC, c.cc) << c.text;
        EXPECT_EQ(r.VER, c.ver) << c.text;
        EXPECT_EQ(r.Mode, c.mode) << c.text;
        EXPECT_TRUE(r.Error.empty()) << c.text;
    }
}

TEST(ParseProtocolChoice, RefusesUnknownCountriesAndIndicesOutOfRange) {
    // Each entry is refused for its own reason: missing parts, codes of three letters or one,
    // indices past the country's list, a sign, spaces anywhere, a third field, a non-digit, or a
    // number too big for 64 bits. 4294967297 is 2^32 + 1 and would read as 1 if cut to 32 bits.
    for (const char* text : {"",
                             "NL",
                             "NL:",
                             ":1",
                             "XX:0",
                             "NLD:0",
                             "N:0",
                             "CH:1",
                             "SE:2",
                             "NL:3",
                             "BE:4",
                             "NL:-1",
                             "NL:+1",
                             "NL: 1",
                             "NL:1 ",
                             " NL:1",
                             "NL:1:2",
                             "NL:x",
                             "NL:99999999999999999999",
                             "NL:4294967297"}) {
        const auto r = Utils_parse_protocol_choice(text);
        EXPECT_FALSE(r.Valid) << '"' << text << '"';
        // Every refusal also carries a message, so a caller can show why.
        EXPECT_FALSE(r.Error.empty()) << '"' << text << '"';
    }
}

}  // namespace
