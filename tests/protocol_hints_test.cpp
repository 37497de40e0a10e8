// Protocol names, the protocol list, the version-line hint and the automatic
// protocol choice.
#include "protocol/protocol_hints.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "telegram/telegram_lines.h"
#include "test_data.h"

namespace {

std::vector<std::string_view> Lines(const std::string& text) {
    return Split_telegram_lines(text);
}

// Compares only the four fields that decide a protocol. Error text is ignored, so choices reached
// through different spellings still compare equal.
void ExpectSameChoice(const TProtocolChoice& got, const TProtocolChoice& want) {
    EXPECT_EQ(got.Valid, want.Valid);
    EXPECT_EQ(got.CC, want.CC);
    EXPECT_EQ(got.VER, want.VER);
    EXPECT_EQ(got.Mode, want.Mode);
}

// For each of the 15 listed protocols, its name, the upper-case form of that name and its "CC:N"
// code must all parse to the same choice that Utils_parse_protocol_choice gives for the code.
TEST(ProtocolNames, EveryNameGivesTheChoiceOfItsCountryAndPosition) {
    const auto listing = Protocol_listing();
    ASSERT_EQ(listing.size(), 15u);
    for (const TProtocolListing& p : listing) {
        SCOPED_TRACE(p.Choice);
        const TProtocolChoice want = Utils_parse_protocol_choice(p.Choice);
        ASSERT_TRUE(want.Valid);
        ExpectSameChoice(Protocol_parse_choice(p.Name), want);
        std::string upper(p.Name);
        // The char is cast to unsigned char first, because passing a negative char to std::toupper
        // is undefined.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ExpectSameChoice(Protocol_parse_choice(upper), want);
        // "CC:N" itself goes on being read as before.
        ExpectSameChoice(Protocol_parse_choice(p.Choice), want);
    }
}

TEST(ProtocolNames, IeIsAnotherNameForIr) {
    const TProtocolChoice ir = Utils_parse_protocol_choice("IR:0");
    ASSERT_TRUE(ir.Valid);
    for (const char* text : {"IE:0", "ie:0", "ie-dsmr-5-v1", "ir-dsmr-5-v1"}) {
        SCOPED_TRACE(text);
        ExpectSameChoice(Protocol_parse_choice(text), ir);
    }
    // The alias keeps the index check of the country it stands for.
    const TProtocolChoice out_of_range = Protocol_parse_choice("IE:1");
    EXPECT_FALSE(out_of_range.Valid);
    EXPECT_EQ(out_of_range.Error, "version index \"1\" of IR must be 0 to 0");
}

TEST(ProtocolNames, RefusesUnknownNamesAndLeavesAutoToTheCaller) {
    // A trailing space makes a name unknown, and "auto" is refused here too. Callers test for it
    // first with Protocol_text_is_auto, which ignores letter case but not extra spaces.
    for (const char* text : {"dsmr-9.9", "dsmr-5.0.2 ", "", "auto", "XX:0"}) {
        SCOPED_TRACE(text);
        const TProtocolChoice r = Protocol_parse_choice(text);
        EXPECT_FALSE(r.Valid);
        EXPECT_FALSE(r.Error.empty());
    }
    EXPECT_EQ(Protocol_parse_choice("dsmr-9.9").Error,
              "unknown protocol \"dsmr-9.9\"; expected a name such as dsmr-5.0.2 or "
              "COUNTRY:VERSION such as NL:2");
    EXPECT_TRUE(Protocol_text_is_auto("auto"));
    EXPECT_TRUE(Protocol_text_is_auto("AUTO"));
    EXPECT_FALSE(Protocol_text_is_auto("auto "));
    EXPECT_FALSE(Protocol_text_is_auto("NL:2"));
}

TEST(ProtocolList, ShowsEveryEntryInOrderAndEveryPrintedNameReadsBack) {
    const std::string text = Protocol_list_text();
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string_view> lines;
    // The loop cuts the text at each newline. Because the text ends with '\n', every line is
    // collected and no empty tail is left over.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(std::string_view(text).substr(at, end - at));
    // The 17 lines are one header, 15 protocol rows and one closing note on the aliases.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "CC:N\tname\tcountry\ttitle\tversion\tmode name");
    EXPECT_EQ(lines[3], "NL:2\tdsmr-5.0.2\tNetherlands\tDSMR 5.0\tversion 5.0.2\t(NL) DSMR 5.0.2");
    EXPECT_EQ(lines[6], "BE:2\te-mucs-1.5\tBelgium\te-MUCS P1\tversion 1.5\t(BE) DSMR 5.0.2.1.5");
    EXPECT_EQ(lines[7],
              "BE:3\te-mucs-1.7.1\tBelgium\te-MUCS 1.7\tversion 1.7.1\t(BE) DSMR 5.0.2.1.7.1");
    EXPECT_EQ(lines[16], "also accepted: IE for IR, ir-dsmr-5-v1 for ie-dsmr-5-v1");
    // Rows 1 to 15: the two first fields name the same protocol.
    for (std::size_t i = 1; i <= 15; ++i) {
        const std::string_view line = lines[i];
        // If a row had fewer than two tabs, tab2 would be npos and the assertion stops the test
        // before substr is called.
        const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string_view::npos);
        SCOPED_TRACE(std::string(line));
        const TProtocolChoice by_code = Protocol_parse_choice(line.substr(0, tab1));
        ASSERT_TRUE(by_code.Valid);
        ExpectSameChoice(Protocol_parse_choice(line.substr(tab1 + 1, tab2 - tab1 - 1)), by_code);
        // By country, then by version position.
        const TProtocolChoice previous =
            Protocol_parse_choice(lines[i - 1].substr(0, lines[i - 1].find('\t')));
        if (i > 1) {
            // Rows are sorted by country value. Within one country the version indices are
            // consecutive, so BE:3 must follow BE:2 directly.
            EXPECT_TRUE(previous.CC < by_code.CC ||
                        (previous.CC == by_code.CC && previous.VER + 1 == by_code.VER));
        }
    }
}

// --- Version line ----------------------------------------------------------------

struct TVersionCase {
    const char* name;
    std::string telegram;
    std::int32_t mode;
    std::optional<std::string> hint;  // nullopt: no hint
    // The modes whose expected version the telegram has, in list order. The hint's text names them
    // after "it fits".
    std::vector<std::int32_t> matching;
};

std::string With(std::initializer_list<const char*> lines) {
    // Builds a minimal telegram: a header line, a blank line, the given lines and a closing
    // "!0000" with no computed CRC. The version hint looks only at the lines, so the checksum does
    // not matter here.
    std::string t = "/XMX5LGBBFFB231215493\r\n\r\n";
    for (const char* l : lines) t += std::string(l) + "\r\n";
    return t + "!0000\r\n";
}

class VersionHint : public testing::TestWithParam<TVersionCase> {};

TEST_P(VersionHint, SaysWhenTheTelegramNamesAnotherVersion) {
    const TVersionCase& c = GetParam();
    const auto lines = Lines(c.telegram);
    const std::optional<TVersionHint> hint = Protocol_version_hint(lines, c.mode);
    // Presence must match before the text is compared; when both sides expect no hint, the case is
    // done.
    ASSERT_EQ(hint.has_value(), c.hint.has_value());
    if (!hint) return;
    EXPECT_EQ(hint->Text, *c.hint);
    EXPECT_EQ(hint->Matching_modes, c.matching);
    // The window words the note itself from the parts.
    const std::string expected =
        std::string(hint->Expected_code) + "(" + std::string(hint->Expected_value) + ")";
    // rfind starting at position 0 returns 0 only when the text begins with "code(value): ", so
    // this checks a prefix.
    EXPECT_EQ(hint->Text.rfind(hint->Code + "(" + hint->Value + "): ", 0), 0u);
    EXPECT_NE(hint->Text.find(" expects " + expected + ";"), std::string::npos);
}

const std::string kV42 = test_data::Telegram("dsmr_parser__v4_2.txt");
const std::string kV5 = test_data::Telegram("dsmr_parser__v5.txt");
const std::string kFluvius = test_data::Telegram("dsmr_parser__fluvius_v171.txt");

// The e-MUCS 1.7.1 sample without the capacity tariff's lines and with the
// version line of 50216, a version between those of the list.
std::string Fluvius_of_version_50216() {
    std::string t = kFluvius;
    // Each line is erased from its code through its newline, inclusive. This drops the three lines
    // of the capacity tariff so the older versions have no unknown codes to count.
    for (const char* code : {"1-0:1.4.0(", "1-0:1.6.0(", "0-0:98.1.0("}) {
        const std::size_t at = t.find(code);
        t.erase(at, t.find('\n', at) + 1 - at);
    }
    // 7 is the length of "(50217)", so exactly the value in parentheses is replaced.
    t.replace(t.find("(50217)"), 7, "(50216)");
    // Cuts everything after the '!', so the new checksum covers the header through '!' alone.
    t.erase(t.find('!') + 1);
    char crc[8];
    // The buffer of 8 holds four hex digits, CR, LF and the terminating NUL.
    std::snprintf(crc, sizeof crc, "%04X\r\n", static_cast<unsigned>(crc16reverse(t)));
    return t + crc;
}
// Built once when the file's statics are set up. This depends on kFluvius being defined above it,
// since statics in one file are initialized in order.
const std::string kFluvius50216 = Fluvius_of_version_50216();

INSTANTIATE_TEST_SUITE_P(
    Table, VersionHint,
    testing::Values(
        TVersionCase{"dsmr42_as_dsmr502", kV42, NL_DSMR502,
                     "1-3:0.2.8(42): the telegram is of version 42, the chosen protocol "
                     "dsmr-5.0.2 (NL:2) expects 1-3:0.2.8(50); it fits dsmr-4.2.2 (NL:1)",
                     {NL_DSMR422}},
        TVersionCase{"dsmr42_as_dsmr422", kV42, NL_DSMR422, std::nullopt, {}},
        TVersionCase{"dsmr5_as_dsmr502", kV5, NL_DSMR502, std::nullopt, {}},
        TVersionCase{"dsmr5_as_swedish_dsmr5", kV5, SE_DSMR5_v2, std::nullopt, {}},
        // No Belgian protocol expects 50: every protocol that does is named.
        TVersionCase{"dsmr5_as_emucs15", kV5, BE_DSMR50215,
                     "1-3:0.2.8(50): the telegram is of version 50, the chosen protocol "
                     "e-mucs-1.5 (BE:2) expects 0-0:96.1.4(50215); it fits dsmr-5.0.2 (NL:2), "
                     "at-dsmr-5-v2 (AT:1), se-dsmr-5-v1 (SE:0), se-dsmr-5-v2 (SE:1), "
                     "ch-dsmr-5-v1 (CH:0), ie-dsmr-5-v1 (IR:0)",
                     {NL_DSMR502, AT_DSMR5_v2, SE_DSMR5_v1, SE_DSMR5_v2, CH_DSMR5_v1,
                      IR_DSMR5_v1}},
        TVersionCase{"fluvius_as_emucs15", kFluvius, BE_DSMR50215,
                     "0-0:96.1.4(50217): the telegram is of version 50217, the chosen protocol "
                     "e-mucs-1.5 (BE:2) expects 0-0:96.1.4(50215); it fits e-mucs-1.7.1 (BE:3)",
                     {BE_DSMR50217}},
        TVersionCase{"fluvius_as_dsmr502", kFluvius, NL_DSMR502,
                     "0-0:96.1.4(50217): the telegram is of version 50217, the chosen protocol "
                     "dsmr-5.0.2 (NL:2) expects 1-3:0.2.8(50); it fits e-mucs-1.7.1 (BE:3)",
                     {BE_DSMR50217}},
        TVersionCase{"fluvius_as_emucs171", kFluvius, BE_DSMR50217, std::nullopt, {}},
        TVersionCase{"emucs16_in_no_list", With({"0-0:96.1.4(50216)"}), BE_DSMR50217,
                     "0-0:96.1.4(50216): the telegram is of version 50216, the chosen protocol "
                     "e-mucs-1.7.1 (BE:3) expects 0-0:96.1.4(50217); no protocol of the list "
                     "expects it",
                     {}},
        // Only a protocol of the chosen country is named when one fits.
        TVersionCase{"emucs14_as_emucs15", With({"0-0:96.1.4(50214)"}), BE_DSMR50215,
                     "0-0:96.1.4(50214): the telegram is of version 50214, the chosen protocol "
                     "e-mucs-1.5 (BE:2) expects 0-0:96.1.4(50215); it fits e-mucs-1.4 (BE:1)",
                     {BE_DSMR50214}},
        TVersionCase{"dsmr42_as_swedish", With({"1-3:0.2.8(42)"}), SE_DSMR5_v1,
                     "1-3:0.2.8(42): the telegram is of version 42, the chosen protocol "
                     "se-dsmr-5-v1 (SE:0) expects 1-3:0.2.8(50); it fits dsmr-4.2.2 (NL:1)",
                     {NL_DSMR422}},
        // The expected line with the expected value settles it.
        TVersionCase{"both_lines_expected_fits",
                     With({"1-3:0.2.8(50)", "0-0:96.1.4(50215)"}), BE_DSMR50215, std::nullopt,
                     {}},
        // A value of another shape is the line verdict's business.
        TVersionCase{"letters_in_value", With({"1-3:0.2.8(4a)"}), NL_DSMR502, std::nullopt, {}},
        TVersionCase{"unclosed_value", With({"1-3:0.2.8(42"}), NL_DSMR502, std::nullopt, {}},
        TVersionCase{"nine_digits", With({"1-3:0.2.8(123456789)"}), NL_DSMR502, std::nullopt,
                     {}},
        TVersionCase{"code_elsewhere_in_line", With({"0-0:96.13.0(1-3:0.2.8(42))"}),
                     NL_DSMR502, std::nullopt, {}},
        TVersionCase{"no_version_line", With({"0-0:1.0.0(170102192002W)"}), NL_DSMR502,
                     std::nullopt, {}},
        // Luxmetering does not settle its version: nothing to say.
        TVersionCase{"luxmetering_expects_nothing", kV42, LU_LUX_v1, std::nullopt, {}}),
    [](const testing::TestParamInfo<TVersionCase>& info) { return std::string(info.param.name); });

// --- Automatic choice --------------------------------------------------------------

TEST(AutoCandidates, FollowTheKindOfInput) {
    // Collects just the modes of the candidates that the given kind of input gets.
    const auto modes = [](T_encryptions input) {
        std::vector<std::int32_t> m;
        for (const auto& p : Protocol_auto_candidates(input)) m.push_back(p.Mode);
        return m;
    };
    // Unencrypted input tries all 15 listed protocols; each encrypted kind narrows the list to its
    // own two modes.
    EXPECT_EQ(modes(no_enctryption).size(), 15u);
    EXPECT_EQ(modes(Luxmetering_enctryption), (std::vector<std::int32_t>{LU_LUX_v1, LU_LUX_v2}));
    EXPECT_EQ(modes(Sagemcom_encryption),
              (std::vector<std::int32_t>{AT_Sagemcom_v1, AT_DSMR5_v2}));
}

struct TAutoCase {
    const char* name;
    std::string telegram;
    std::int32_t mode;
    std::string reason;
    // The runner-up's mode; edge tells why the winner beat it.
    std::int32_t next_mode;
    TAutoEdge edge;
};

class AutoChoice : public testing::TestWithParam<TAutoCase> {};

TEST_P(AutoChoice, PicksTheProtocolWithTheFewestFindings) {
    const TAutoCase& c = GetParam();
    const auto candidates = Protocol_auto_candidates(no_enctryption);
    // Scores each candidate by its findings in the first telegram and picks the fewest, breaking
    // ties as edge records.
    const TAutoChoice choice = Protocol_choose_auto(c.telegram, candidates);
    ASSERT_TRUE(choice.Choice.Valid);
    EXPECT_EQ(choice.Choice.Mode, c.mode);
    EXPECT_EQ(choice.Reason, c.reason);
    EXPECT_EQ(choice.Next_mode, c.next_mode);
    EXPECT_EQ(choice.Edge, c.edge);
    // For every edge but Fewer_findings, the winner and the runner-up tied on their count, so both
    // counts must be equal.
    if (c.edge != TAutoEdge::Fewer_findings) {
        EXPECT_EQ(choice.Next_findings, choice.Findings);
    }
    // The result is that of the "CC:N" the list gives for it.
    const TProtocolChoice by_code =
        Protocol_parse_choice(std::string(kCountries[choice.Choice.CC].Code) + ":" +
                              std::to_string(choice.Choice.VER));
    EXPECT_EQ(by_code.Mode, choice.Choice.Mode);
    ASSERT_EQ(choice.Scores.size(), candidates.size());
    // One score per candidate, in input order, and none has fewer findings than the winner.
    for (const TAutoScore& s : choice.Scores) EXPECT_GE(s.Findings, choice.Findings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutoChoice,
    testing::Values(
        // DSMR 4.2.2 and the DSMR 5 variants accept this telegram with no
        // finding, like DSMR 5.0.2: its version line decides.
        TAutoCase{"dsmr5", kV5, NL_DSMR502,
                  "protocol auto: dsmr-5.0.2 (NL:2), 0 findings in the first telegram; as many "
                  "as se-dsmr-5-v1 (SE:0), which comes later in --list-protocols",
                  SE_DSMR5_v1, TAutoEdge::Listed_earlier},
        TAutoCase{"dsmr42", kV42, NL_DSMR422,
                  "protocol auto: dsmr-4.2.2 (NL:1), 0 findings in the first telegram; as many "
                  "as se-dsmr-5-v1 (SE:0), whose version the telegram is not of",
                  SE_DSMR5_v1, TAutoEdge::Next_version_differs},
        TAutoCase{"sagemcom_t210", test_data::Telegram("dsmr_parser__sagemcom_t210_d_r.txt"),
                  AT_DSMR5_v2,
                  "protocol auto: at-dsmr-5-v2 (AT:1), 8 findings in the first telegram; next "
                  "best dsmr-4.2.2 (NL:1), 22 findings",
                  NL_DSMR422, TAutoEdge::Fewer_findings},
        // The capacity tariff's lines are unknown codes in the older
        // versions.
        TAutoCase{"fluvius", kFluvius, BE_DSMR50217,
                  "protocol auto: e-mucs-1.7.1 (BE:3), 0 findings in the first telegram; next "
                  "best e-mucs-1.5 (BE:2), 3 findings",
                  BE_DSMR50215, TAutoEdge::Fewer_findings},
        // No Belgian protocol expects 50216: the nearest version wins.
        TAutoCase{"fluvius_50216", kFluvius50216, BE_DSMR50215,
                  "protocol auto: e-mucs-1.5 (BE:2), 0 findings in the first telegram; as many "
                  "as e-mucs-1.4 (BE:1), whose version is further from the telegram's",
                  BE_DSMR50214, TAutoEdge::Nearer_version}),
    [](const testing::TestParamInfo<TAutoCase>& info) { return std::string(info.param.name); });

TEST(AutoChoiceAlone, EachCandidateIsCheckedAfreshAndTheOrderBreaksTies) {
    // The same candidate twice: the second check must score as the first
    // (no counter or matrix carried over), and the first wins the tie.
    const auto listing = Protocol_listing();
    // listing[2] is dsmr-5.0.2 and listing[1] is dsmr-4.2.2, in list order. The same entry is
    // placed at positions 0 and 2, so any state left over from checking it first would show up as
    // a different score.
    std::vector<TProtocolListing> twice = {listing[2], listing[1], listing[2]};
    const TAutoChoice choice = Protocol_choose_auto(kV42, twice);
    ASSERT_EQ(choice.Scores.size(), 3u);
    EXPECT_EQ(choice.Scores[0].Findings, choice.Scores[2].Findings);
    EXPECT_EQ(choice.Choice.Mode, NL_DSMR422);

    const std::vector<TProtocolListing> same = {listing[1], listing[1]};
    // With two equal entries the first wins, and the reason names the second as coming later in
    // the list.
    EXPECT_EQ(Protocol_choose_auto(kV42, same).Reason,
              "protocol auto: dsmr-4.2.2 (NL:1), 0 findings in the first telegram; as many as "
              "dsmr-4.2.2 (NL:1), which comes later in --list-protocols");

    // A broken CRC counts as one finding.
    std::string broken = kV42;
    // Flips the lowest bit of the first checksum character, so the checksum no longer matches. The
    // sample is otherwise clean, so exactly one finding is expected.
    broken[broken.find("!") + 1] ^= 1;
    EXPECT_EQ(Protocol_choose_auto(broken, same).Findings, 1);

    const std::vector<TProtocolListing> one = {listing[1]};
    const TAutoChoice alone = Protocol_choose_auto(kV42, one);
    // With a single candidate there is nothing to compare: the edge is Alone, Next_mode is -1 and
    // the reason has no comparison clause.
    EXPECT_EQ(alone.Edge, TAutoEdge::Alone);
    EXPECT_EQ(alone.Next_mode, -1);
    EXPECT_EQ(alone.Reason, "protocol auto: dsmr-4.2.2 (NL:1), 0 findings in the first telegram");

    // An empty candidate list gives an invalid choice.
    EXPECT_FALSE(Protocol_choose_auto(kV42, {}).Choice.Valid);
}

}  // namespace
