/*
 * Tests the P1 telegram check, which splits a telegram text into lines and judges each one. It
 * fills the results grid with one row per judged line, then a CRC row, then a row for each
 * mandatory OBIS entry that is absent. Make_telegram builds each telegram from a fixed one-phase
 * head, optionally extended with L2/L3 lines. Each test feeds the text to parsuj_P1_frame_z_memo
 * with a mode and reads back grid cells, counts, CRC state and parsed data. The fixture wires one
 * TP1_parsed_data, TObisTables, TLineDispatcher and TResultsGrid into a single TTelegramCheck,
 * whose clock returns the fixture's now field. Grid rows are located through column 9, which holds
 * the table row number, and column 1, which holds the verdict.
 */
#include "protocol/telegram_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/crc16.h"

namespace {

// Joins lines with CR LF, then "!" and the CRC of everything through it.
std::string Make_telegram(const std::vector<std::string>& lines, bool lower_case = false) {
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    // The "!" is appended before crc16reverse runs, so the CRC covers it as well as every line.
    t += "!";
    char crc[8];
    // Four hex digits, in upper or lower case; the 8-byte buffer leaves room for the terminating
    // null.
    std::snprintf(crc, sizeof crc, lower_case ? "%04x" : "%04X",
                  static_cast<unsigned>(crc16reverse(t)));
    return t + crc + "\r\n";
}

// Twenty-two lines, the second of them empty, so 21 of them can produce rows; together they form a
// complete one-phase telegram body.
const std::vector<std::string> kHead = {
    "/XMX5LGBBFG1012463170",
    "",
    "1-3:0.2.8(50)",
    "0-0:1.0.0(231216220000W)",
    "0-0:96.1.1(4530303331303033323032383532353135)",
    "1-0:1.8.1(001234.567*kWh)",
    "1-0:1.8.2(002345.678*kWh)",
    "1-0:2.8.1(000000.000*kWh)",
    "1-0:2.8.2(000000.000*kWh)",
    "0-0:96.14.0(0002)",
    "1-0:1.7.0(00.432*kW)",
    "1-0:2.7.0(00.000*kW)",
    "0-0:96.7.21(00004)",
    "0-0:96.7.9(00002)",
    "1-0:99.97.0(0)(0-0:96.7.19)",
    "1-0:32.32.0(00000)",
    "1-0:32.36.0(00000)",
    "0-0:96.13.0()",
    "1-0:32.7.0(229.8*V)",
    "1-0:31.7.0(002*A)",
    "1-0:21.7.0(00.432*kW)",
    "1-0:22.7.0(00.000*kW)",
};

// Twelve L2/L3 lines; appending them to kHead turns the telegram into a poly-phase one.
const std::vector<std::string> kPolyPhase = {
    "1-0:52.32.0(00000)",    "1-0:72.32.0(00000)",    "1-0:52.36.0(00000)",
    "1-0:72.36.0(00000)",    "1-0:52.7.0(230.4*V)",   "1-0:72.7.0(231.0*V)",
    "1-0:51.7.0(001*A)",     "1-0:71.7.0(001*A)",     "1-0:41.7.0(00.000*kW)",
    "1-0:61.7.0(00.000*kW)", "1-0:42.7.0(00.000*kW)", "1-0:62.7.0(00.000*kW)",
};

std::vector<std::string> One_phase_lines() {
    return kHead;
}
std::vector<std::string> Poly_phase_lines() {
    // A copy of the head, so appending the poly-phase lines never changes kHead itself.
    std::vector<std::string> v = kHead;
    v.insert(v.end(), kPolyPhase.begin(), kPolyPhase.end());
    return v;
}

class TelegramCheck : public ::testing::Test {
  protected:
    TelegramCheck() {
        // As at start-up: requirements for a poly-phase meter.
        tables.Rebuild(true);
    }

    // All cells of data rows 1 .. filled_rows.
    std::vector<std::vector<std::string>> Rows() const {
        std::vector<std::vector<std::string>> rows;
        // Grid row 0 is the column header (cell 0,0 reads M/O), so data starts at row 1 and
        // Rows()[0] is grid row 1.
        for (int r = 1; r <= check.filled_rows; ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < kGridColumns; ++c) row.push_back(grid.Cell(c, r));
            rows.push_back(row);
        }
        return rows;
    }
    // The grid row whose column 9 holds table row n, or -1.
    int Row_of(int table_row) const {
        // Compares the text of column 9, so the first grid row carrying that table number wins;
        // Row_of(n) - 1 is an index into Rows().
        for (int r = 1; r <= check.filled_rows; ++r) {
            if (grid.Cell(9, r) == std::to_string(table_row)) return r;
        }
        return -1;
    }
    // Table rows of every grid row whose verdict is MIS, in grid order; std::stoi throws if column
    // 9 of such a row holds no number.
    std::vector<int> Missing_rows() const {
        std::vector<int> v;
        for (int r = 1; r <= check.filled_rows; ++r) {
            if (grid.Cell(1, r) == "MIS") v.push_back(std::stoi(grid.Cell(9, r)));
        }
        return v;
    }

    // The check's clock lambda returns this field, so a test can move time by assigning to it.
    TDateTime now = 45000.5;
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    // Members initialise in declaration order, so data and tables exist before the dispatcher and
    // check take references to them.
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid, [this] { return now; }};
};

TEST_F(TelegramCheck, FillsLineRowsCrcRowAndStatusTexts) {
    const std::string t = Make_telegram(Poly_phase_lines());
    // NL_DSMR502 is the mode whose requirements the later tests call mode 3.
    check.parsuj_P1_frame_z_memo(t, NL_DSMR502);

    // The empty second line is passed over: 21 + 12 line rows and the CRC row.
    ASSERT_EQ(check.filled_rows, 34);
    // Columns 0 to 9 hold: mandatory flag, verdict, raw line, full code, short code, value, unit,
    // description, remark and table row.
    const std::vector<std::string> header = {"M",
                                             "OK",
                                             "/XMX5LGBBFG1012463170",
                                             "/",
                                             "/",
                                             "XMX5LGBBFG1012463170",
                                             "na",
                                             "Header information",
                                             "",
                                             "1"};
    EXPECT_EQ(Rows()[0], header);
    // Table row 6 is 1-0:1.8.1; column 3 gains the .255 suffix, column 4 keeps the short form, and
    // the value loses its leading zeros.
    const auto tariff = Rows()[Row_of(6) - 1];
    EXPECT_EQ(tariff[1], "OK");
    EXPECT_EQ(tariff[2], "1-0:1.8.1(001234.567*kWh)");
    EXPECT_EQ(tariff[3], "1-0:1.8.1.255");
    EXPECT_EQ(tariff[4], "1-0:1.8.1");
    EXPECT_EQ(tariff[5], "1234.567");
    EXPECT_EQ(tariff[6], "kWh");
    EXPECT_EQ(tariff[7], tables.DSMR_info_table[6].description);

    // The CRC row comes last and carries table row 150; columns 2 and 5 show the received and
    // calculated CRC texts.
    const std::vector<std::string> crc_row = Rows().back();
    EXPECT_EQ(crc_row[0], "M");
    EXPECT_EQ(crc_row[1], "OK");
    EXPECT_EQ(crc_row[2], data.CRC_received.str());
    EXPECT_EQ(crc_row[3], "CRC");
    EXPECT_EQ(crc_row[4], "CRC");
    EXPECT_EQ(crc_row[5], data.CRC_calculated.str());
    EXPECT_EQ(crc_row[6], "");
    EXPECT_EQ(crc_row[7], "CRC calculation");
    EXPECT_EQ(crc_row[8], "");
    EXPECT_EQ(crc_row[9], "150");
    EXPECT_TRUE(check.crc_ok);
    EXPECT_EQ(data.CRC_correct, 1);
    EXPECT_TRUE(Missing_rows().empty());
    EXPECT_EQ(check.counts.ok, 33);

    EXPECT_TRUE(check.poly_phase);
    // The telegram has no M-Bus lines, so all four channels stay mNONE.
    EXPECT_EQ(check.channel_types, (std::array{mNONE, mNONE, mNONE, mNONE}));
    EXPECT_EQ(check.CRC_error_counter(), 0);
    EXPECT_EQ(check.P1_frame_counter, 1);
}

TEST_F(TelegramCheck, OnePhaseMeterIsNotAskedForL2AndL3EvenOnItsFirstTelegram) {
    const std::string t = Make_telegram(One_phase_lines());
    // A telegram without L2/L3 lines clears poly_phase, even though the fixture built poly-phase
    // requirements.
    check.parsuj_P1_frame_z_memo(t, NL_DSMR502);
    EXPECT_FALSE(check.poly_phase);
    EXPECT_FALSE(data.meter_is_polyphase);
    const auto first = Rows();
    EXPECT_TRUE(Missing_rows().empty()) << "first check lists " << Missing_rows().size();

    // An identical second telegram must give identical rows, so nothing from the first check
    // lingers.
    check.parsuj_P1_frame_z_memo(t, NL_DSMR502);
    EXPECT_EQ(Rows(), first);

    // Back to a poly-phase telegram that lacks the L3 voltage: now it is missing.
    std::vector<std::string> lines = Poly_phase_lines();
    // Removing only this line must leave exactly table row 26 listed as missing.
    std::erase(lines, std::string("1-0:72.7.0(231.0*V)"));
    check.parsuj_P1_frame_z_memo(Make_telegram(lines), NL_DSMR502);
    EXPECT_EQ(Missing_rows(), std::vector<int>{26});
    // And a one-phase telegram right after it is clean again.
    check.parsuj_P1_frame_z_memo(t, NL_DSMR502);
    EXPECT_EQ(Rows(), first);
}

TEST_F(TelegramCheck, EmptyTextGivesCrcNokAndEveryMandatoryRowMissing) {
    // Even for an empty text, the CRC row comes first (row 1, table row 150, NOK), followed by one
    // MIS row per mandatory entry.
    check.parsuj_P1_frame_z_memo("", NL_DSMR502);
    ASSERT_GE(check.filled_rows, 2);
    EXPECT_EQ(grid.Cell(1, 1), "NOK");
    EXPECT_EQ(grid.Cell(9, 1), "150");
    const std::vector<std::string> first_mis = {
        "M", "MIS", "", "/", "", "", "", "Header information", "OBIS is missing", "1"};
    // The missing header row keeps its code "/" and description, and its remark says the OBIS is
    // missing.
    EXPECT_EQ(Rows()[1], first_mis);
    // Every row mandatory in mode 3 for a one-phase text, in table order.
    TObisTables fresh;
    fresh.Rebuild(false);
    std::vector<int> expected;
    for (int r = 1; r <= Max_OBIS_elements; ++r) {
        if (fresh.cell(NL_DSMR502, r).mandatory == Mandatory) expected.push_back(r);
    }
    EXPECT_EQ(Missing_rows(), expected);
    EXPECT_EQ(check.counts.mis, static_cast<int>(expected.size()));
    // An empty text counts as one CRC error.
    EXPECT_EQ(check.CRC_error_counter(), 1);
}

// A telegram whose lines end in LF alone is one line: its header row holds
// the whole telegram and is never OK.
TEST_F(TelegramCheck, HeaderRowOfSeveralLinesIsNok) {
    std::string lf;
    // Every CR is stripped, so lines end in LF alone.
    for (char c : Make_telegram(Poly_phase_lines()))
        if (c != '\r') lf += c;
    // A single CR LF is restored at the end, so the whole text is one line that starts with "/".
    check.parsuj_P1_frame_z_memo(lf + "\r\n", NL_DSMR502);
    ASSERT_GE(check.filled_rows, 2);
    EXPECT_EQ(grid.Cell(3, 1), "/");
    EXPECT_EQ(grid.Cell(1, 1), "NOK");
    EXPECT_EQ(grid.Cell(8, 1), "Header runs over several lines: their ends are not CR LF.");
    // The header row is the only row, and it counts as the single NOK.
    EXPECT_EQ(check.counts.ok, 0);
    EXPECT_EQ(check.counts.nok, 1);

    // A header of one line stays OK.
    check.parsuj_P1_frame_z_memo(Make_telegram(Poly_phase_lines()), NL_DSMR502);
    EXPECT_EQ(grid.Cell(1, 1), "OK");
    EXPECT_EQ(grid.Cell(8, 1), "");
}

struct CrcCase {
    const char* name;
    std::string text;
    bool ok;
};

TEST_F(TelegramCheck, CrcVerdicts) {
    const std::string good = Make_telegram(One_phase_lines());
    std::string changed = good;
    // Changing one value character changes the computed CRC, so the received digits no longer
    // match.
    changed.replace(changed.find("229.8"), 5, "229.9");
    std::string non_hex = good;
    // size() - 6 is the first of the four CRC digits before the closing CR LF; the G makes them
    // non-hexadecimal.
    non_hex.replace(non_hex.size() - 6, 4, "12G4");
    std::string trailing_blank = good;
    // size() - 2 places the blank between the CRC digits and CR LF.
    trailing_blank.insert(trailing_blank.size() - 2, " ");
    // A text whose CRC through "!" is 0: found by varying a message.
    std::string zero;
    // Tries up to 2^20 message numbers until the CRC through "!" is 0, so a received 0000 is
    // tested on a real text; the ASSERT stops the test if none is found.
    for (int i = 0; i < 1 << 20 && zero.empty(); ++i) {
        std::string t = "/ABC5\r\n0-0:96.13.0(" + std::to_string(i) + ")\r\n!";
        if (crc16reverse(t) == 0) zero = t + "0000\r\n";
    }
    ASSERT_FALSE(zero.empty());

    const CrcCase cases[] = {
        {"valid", good, true},
        {"lower-case digits", Make_telegram(One_phase_lines(), true), true},
        {"one value character changed", changed, false},
        {"non-hexadecimal digits", non_hex, false},
        {"blank after the digits", trailing_blank, false},
        {"text after the CRC line", good + "x\r\n", false},
        {"computed 0 and 0000 received", zero, true},
    };
    // The error counter accumulates across calls on one check object, so the expected count is the
    // number of NOK cases seen so far.
    int errors = 0;
    for (const CrcCase& k : cases) {
        check.parsuj_P1_frame_z_memo(k.text, NL_DSMR502);
        EXPECT_EQ(check.crc_ok, k.ok) << k.name;
        EXPECT_EQ(check.crc_verdict, k.ok ? "OK" : "NOK") << k.name;
        // The CRC row is found through table row 150, because its grid position depends on how
        // many lines came before it.
        const int row = Row_of(150);
        ASSERT_GT(row, 0) << k.name;
        EXPECT_EQ(grid.Cell(1, row), check.crc_verdict) << k.name;
        if (!k.ok) ++errors;
        EXPECT_EQ(check.CRC_error_counter(), errors) << k.name;
    }
    // Received digits were lower case, yet CRC_calculated prints in upper case, the same four
    // digits Make_telegram wrote into good.
    check.parsuj_P1_frame_z_memo(Make_telegram(One_phase_lines(), true), NL_DSMR502);
    EXPECT_EQ(data.CRC_calculated.str(), good.substr(good.size() - 6, 4));
}

TEST_F(TelegramCheck, ShortLinesAndTheClosingLineGiveNoRowButALongLineDoes) {
    // "abc" has three characters and gets no row, while "abcd" has four and becomes an unknown
    // row; the over-long line goes to table row 149.
    std::vector<std::string> lines = {"/ABC5", "abc", std::string(kMaxLineLength + 1, '1'), "abcd"};
    check.parsuj_P1_frame_z_memo(Make_telegram(lines), NL_DSMR502);
    // Header, the too long line, the 4-character line and the CRC row.
    ASSERT_EQ(Row_of(150), 4);
    EXPECT_EQ(grid.Cell(1, 2), "NOK");
    EXPECT_EQ(grid.Cell(9, 2), "149");
    EXPECT_EQ(grid.Cell(2, 3), "abcd");
    EXPECT_EQ(grid.Cell(1, 3), "???");
    EXPECT_EQ(check.counts.unknown, 1);
    EXPECT_EQ(check.counts.nok, 1);
}

struct LengthCase {
    const char* name;
    std::string line;  // in place of the telegram's text message line
    int table_row;
    const char* verdict;
    std::string remark;
    std::vector<int> missing;
    std::vector<std::string> finding_codes;  // the CRC's left out
};

// A complete one-phase telegram with its text message line at lengths around
// the limit: the line's row, its verdict and remark, and the rows listed
// missing; the same with and without the line memory, with the long line
// unchanged among lines that change.
TEST_F(TelegramCheck, LinesAroundTheLengthLimitGiveTheirRowsAndNoMissingCode) {
    // message(n) is exactly n characters long: 12 for the code and "(", n - 13 digits, and ")".
    const auto message = [](std::size_t length) {
        return "0-0:96.13.0(" + std::string(length - 13, '4') + ")";
    };
    const auto too_long = [](std::size_t n) {
        return "Line too long (" + std::to_string(n) + " characters)";
    };
    // Within the limit the line keeps table row 23. Over the limit it stays on row 23 but becomes
    // NOK. Without a code it falls to row 149, and row 23 is then listed missing.
    const LengthCase cases[] = {
        {"longest legal message", message(2061), 23, "OK", "", {}, {}},
        {"one more than the limit",
         message(kMaxLineLength + 1),
         23,
         "NOK",
         too_long(kMaxLineLength + 1),
         {},
         {"0-0:96.13.0"}},
        {"5000 characters", message(5000), 23, "NOK", too_long(5000), {}, {"0-0:96.13.0"}},
        {"5000 characters without a code",
         std::string(5000, 'x'),
         149,
         "NOK",
         too_long(5000) + " OBIS is Superfluous.",
         {23},
         {std::string(32, 'x'), "0-0:96.13.0"}},
    };
    // Builds a one-phase telegram with the message line and the power value replaced.
    const auto replaced = [](const std::string& message_line, const char* power) {
        std::vector<std::string> lines = One_phase_lines();
        for (std::string& l : lines) {
            if (l == "0-0:96.13.0()") l = message_line;
            if (l == "1-0:1.7.0(00.432*kW)") l = std::string("1-0:1.7.0(") + power + "*kW)";
        }
        return Make_telegram(lines);
    };
    for (const LengthCase& c : cases) {
        // Every case runs both with and without the dispatcher's line memory.
        for (const bool memo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (memo ? ", line memory" : ""));
            dispatcher.use_memo = memo;
            // A telegram with an empty message comes first, so every case starts from the same
            // previous telegram.
            check.parsuj_P1_frame_z_memo(replaced("0-0:96.13.0()", "00.432"), NL_DSMR502);
            // The power value repeats and then changes in one and then two digits, so the long
            // line stays the same while a neighbouring line differs.
            for (const char* power : {"00.432", "00.432", "00.433", "01.433"}) {
                // The check's finding codes point into the telegram: it stays.
                const std::string telegram = replaced(c.line, power);
                check.parsuj_P1_frame_z_memo(telegram, NL_DSMR502);
                const int r = Row_of(c.table_row);
                ASSERT_GT(r, 0);
                EXPECT_EQ(grid.Cell(1, r), c.verdict);
                EXPECT_EQ(grid.Cell(2, r), c.line);
                EXPECT_EQ(grid.Cell(8, r), c.remark);
                EXPECT_EQ(Missing_rows(), c.missing);
                std::vector<std::string> codes(check.finding_codes().begin(),
                                               check.finding_codes().end());
                EXPECT_EQ(codes, c.finding_codes);
                // The 20 other head lines are OK; the message line adds one more only when its
                // verdict is OK.
                EXPECT_EQ(check.counts.ok, 20 + (c.verdict == std::string("OK") ? 1 : 0));
                // Only an accepted message line leaves parsed message text; every rejected length
                // leaves it empty.
                EXPECT_EQ(data.text_message__96_13_0,
                          c.remark.empty() ? std::string(1024, 'D') : "");
            }
        }
    }
}

TEST_F(TelegramCheck, SuperfluousLinesBecomeSupOnlyWhenOkOrPar) {
    std::vector<std::string> lines = One_phase_lines();
    lines.push_back("1-0:1.8.0(000123.456*kWh)");  // row 47, superfluous in mode 3
    lines.push_back("1-0:2.8.0(0123.4*kWh)");      // row 48, wrong digit counts: PAR
    lines.push_back("1-0:3.8.0(abc*kvarh)");       // row 49, no number: NOK
    lines.push_back("foo:bar(1)");                 // unknown line, row 149
    // None of the four added lines is required by NL_DSMR502.
    check.parsuj_P1_frame_z_memo(Make_telegram(lines), NL_DSMR502);

    struct {
        int table_row;
        const char* verdict;
        const char* remark_end;
    } expect[] = {
        {47, "SUP", " OBIS is Superfluous."},
        {48, "SUP", "Wrong decimal fromat.  OBIS is Superfluous."},
        {49, "NOK", " OBIS is Superfluous."},
        {149, "???", "Unspecified P1 line. OBIS is Superfluous."},
    };
    for (const auto& e : expect) {
        const int r = Row_of(e.table_row);
        ASSERT_GT(r, 0) << e.table_row;
        EXPECT_EQ(grid.Cell(0, r), "S") << e.table_row;
        EXPECT_EQ(grid.Cell(1, r), e.verdict) << e.table_row;
        EXPECT_TRUE(grid.Cell(8, r).ends_with(e.remark_end)) << grid.Cell(8, r);
    }
    // The PAR row was turned into SUP, so par stays 0 and sup counts both converted rows.
    EXPECT_EQ(check.counts.sup, 2);
    EXPECT_EQ(check.counts.nok, 1);
    EXPECT_EQ(check.counts.par, 0);
}

// The terminal checker's summary runs without the grid and the value texts.
TEST_F(TelegramCheck, WithoutGridFillingEverythingButTheGridIsTheSame) {
    std::vector<std::string> superfluous = One_phase_lines();
    superfluous.push_back("1-0:1.8.0(000123.456*kWh)");
    superfluous.push_back("foo:bar(1)");
    superfluous.push_back("0-1:24.1.0(003)");
    superfluous.push_back("0-1:24.2.1(231216220000W)(00456.789*m3)");
    std::string bad_crc = Make_telegram(Poly_phase_lines());
    // Flips the low bit of the last CRC digit, so the received CRC no longer matches.
    bad_crc[bad_crc.size() - 3] ^= 1;
    // The stream mixes poly-phase, superfluous, bad-CRC, empty and lower-case telegrams in one
    // sequence, so state carried between calls is compared too.
    const std::string stream[] = {Make_telegram(Poly_phase_lines()), Make_telegram(superfluous),
                                  bad_crc, "", Make_telegram(One_phase_lines(), true)};

    // A second check with its own state, the grid left alone.
    TP1_parsed_data quiet_data;
    TObisTables quiet_tables;
    quiet_tables.Rebuild(true);
    TResultsGrid quiet_grid;
    // A marker cell that must survive every call.
    quiet_grid.SetCell(2, 1, "left alone");
    TLineDispatcher quiet_dispatcher{quiet_data, quiet_tables};
    TTelegramCheck quiet{quiet_data, quiet_tables, quiet_dispatcher, quiet_grid,
                         [this] { return now; }};
    quiet.fill_grid = false;
    quiet_dispatcher.format_values = false;

    for (const std::string& text : stream) {
        const bool dashboard = check.parsuj_P1_frame_z_memo(text, NL_DSMR502);
        // The return value, the dashboard flag, must not depend on grid filling.
        EXPECT_EQ(quiet.parsuj_P1_frame_z_memo(text, NL_DSMR502), dashboard);
        const TCheckCounts& a = check.counts;
        const TCheckCounts& b = quiet.counts;
        EXPECT_EQ(std::vector<int>({a.ok, a.par, a.nok, a.sup, a.unknown, a.mis, a.other}),
                  std::vector<int>({b.ok, b.par, b.nok, b.sup, b.unknown, b.mis, b.other}));
        EXPECT_EQ(quiet.filled_rows, check.filled_rows);
        EXPECT_EQ(quiet.crc_verdict, check.crc_verdict);
        EXPECT_EQ(quiet.CRC_error_counter(), check.CRC_error_counter());
        EXPECT_EQ(quiet.poly_phase, check.poly_phase);
        EXPECT_EQ(quiet.channel_types, check.channel_types);
        EXPECT_EQ(quiet_data.CRC_received, data.CRC_received);
        EXPECT_EQ(quiet_data.CRC_calculated, data.CRC_calculated);
        // All parsed values must match, not just the fields compared above.
        EXPECT_TRUE(quiet_data == data);
    }
    EXPECT_EQ(quiet_grid.Cell(2, 1), "left alone");
    // The quiet grid keeps its starting row count, so no rows were ever added.
    EXPECT_EQ(quiet_grid.RowCount(), kGridStartRows);
}

TEST_F(TelegramCheck, MbusPreScanKnowsEveryChannelBeforeItsLines) {
    std::vector<std::string> lines = One_phase_lines();
    // The water value comes before its channel's device-type line.
    lines.push_back("0-2:24.2.1(231216220000W)(00012.345*m3)");
    lines.push_back("0-3:24.1.0(12)");
    lines.push_back("0-2:24.1.0(007)");
    check.parsuj_P1_frame_z_memo(Make_telegram(lines), NL_DSMR502);
    EXPECT_EQ(data.device_type_ch1, mNONE);
    EXPECT_EQ(data.device_type_ch2, mWATER);
    EXPECT_EQ(data.device_type_ch3, mUNKNOWN);
    EXPECT_EQ(check.channel_types, (std::array{mNONE, mWATER, mUNKNOWN, mNONE}));
    // Water rows are 116 to 119; channel 2 is 117.
    EXPECT_GT(Row_of(117), 0);

    lines = One_phase_lines();
    lines.push_back("0-4:24.1.0(03)");  // "03)" is not a number: unknown type
    lines.push_back("0-1:24.1.0(004)");
    // Channel types from the previous telegram do not carry over: channels 2 and 3 return to
    // mNONE.
    check.parsuj_P1_frame_z_memo(Make_telegram(lines), NL_DSMR502);
    EXPECT_EQ(data.device_type_ch1, mHEAT);
    EXPECT_EQ(data.device_type_ch2, mNONE);
    EXPECT_EQ(data.device_type_ch4, mUNKNOWN);
    EXPECT_EQ(check.channel_types, (std::array{mHEAT, mNONE, mNONE, mUNKNOWN}));
}

TEST_F(TelegramCheck, GridKeepsItsLargestRowCountAndBlanksTheRest) {
    check.parsuj_P1_frame_z_memo(Make_telegram(Poly_phase_lines()), NL_DSMR502);
    const int big = grid.RowCount();
    const int big_filled = check.filled_rows;
    // One grid row more than the filled rows: the extra one is header row 0.
    EXPECT_EQ(big, big_filled + 1);
    check.parsuj_P1_frame_z_memo(Make_telegram(One_phase_lines()), NL_DSMR502);
    // The row count never shrinks; rows past filled_rows are blanked instead.
    EXPECT_EQ(grid.RowCount(), big);
    ASSERT_LT(check.filled_rows, big_filled);
    for (int r = check.filled_rows + 1; r < big; ++r) {
        for (int c = 0; c < kGridColumns; ++c) EXPECT_EQ(grid.Cell(c, r), "") << r << "," << c;
    }
    // Blanking stops at data rows, so the column header in row 0 survives.
    EXPECT_EQ(grid.Cell(0, 0), "M/O");
}

TEST_F(TelegramCheck, DashboardFlagAndFrameCountAcrossResetAndReadingStart) {
    const std::string t = Make_telegram(Poly_phase_lines());
    // The dashboard flag is false for the first telegram after construction, reset or
    // Reading_started, and true from the second one on.
    EXPECT_FALSE(check.parsuj_P1_frame_z_memo(t, NL_DSMR502));
    EXPECT_EQ(check.P1_frame_counter, 1);
    EXPECT_TRUE(check.parsuj_P1_frame_z_memo(t, NL_DSMR502));
    // Text without a valid telegram still counts as a frame and as a CRC error.
    check.parsuj_P1_frame_z_memo("garbage", NL_DSMR502);
    EXPECT_EQ(check.P1_frame_counter, 3);
    EXPECT_EQ(check.CRC_error_counter(), 1);

    // The clock moves before the reset, so Start_time can be seen to take the current time.
    now += 65.0 / 86400;
    check.Reset_counters();
    EXPECT_EQ(check.P1_frame_counter, 0);
    EXPECT_EQ(check.CRC_error_counter(), 0);
    EXPECT_EQ(check.Start_time, now);
    EXPECT_FALSE(check.parsuj_P1_frame_z_memo(t, NL_DSMR502));
    EXPECT_TRUE(check.parsuj_P1_frame_z_memo(t, NL_DSMR502));

    check.Reading_started();
    EXPECT_FALSE(check.parsuj_P1_frame_z_memo(t, NL_DSMR502));
}

// Modes 20 and -1 lie outside the requirement matrix, so nothing is counted, no rows are filled
// and the result is false.
TEST_F(TelegramCheck, ModeOutsideTheMatrixChecksNothing) {
    EXPECT_FALSE(check.parsuj_P1_frame_z_memo(Make_telegram(One_phase_lines()), 20));
    EXPECT_FALSE(check.parsuj_P1_frame_z_memo(Make_telegram(One_phase_lines()), -1));
    EXPECT_EQ(check.P1_frame_counter, 0);
    EXPECT_EQ(check.filled_rows, 0);
}

TEST_F(TelegramCheck, ModeThirteenHasNoRequirements) {
    check.parsuj_P1_frame_z_memo(Make_telegram(One_phase_lines()), SE_DSMR5_v3);
    EXPECT_TRUE(Missing_rows().empty());
    // The loop stops before the last filled row, the CRC row; every line row is marked "?" because
    // this mode neither requires nor rejects any line.
    for (int r = 1; r < check.filled_rows; ++r) EXPECT_EQ(grid.Cell(0, r), "?") << r;
    EXPECT_EQ(check.counts.sup, 0);
}

}  // namespace
