/*
 * Tests TObisTables, the matrix that holds one requirement (Mandatory, Optional, Superfluous or
 * Unknown) and one found flag for each mode and OBIS row, plus the six description texts of each
 * row. The fixture builds a poly-phase table in SetUp. Tests that depend on the phase call
 * RebuildAfterTelegram, which clears the whole matrix and then fills it for one phase, as the
 * telegram check does. Other tests show which cells each reset or fill owns: found flags, unfilled
 * modes, empty rows and the CRC row survive a fill. The free text helpers and
 * Utils_Is_meter_polyphase are checked on literal strings and on reference telegram files.
 */
#include "test_data.h"
#include "codes/obis_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The modes of the letter strings below (e-MUCS 1.7.1 is compared with
// e-MUCS 1.5 on its own).
constexpr std::array<std::int32_t, 15> kLettered{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15};
// Modes the fill writes: kLettered plus mode 16, which the letter strings leave out and which is
// checked against its own rule. Together with kUnfilled this lists modes 0 to 19.
constexpr std::array<std::int32_t, 16> kFilled{0, 1, 2,  3,  4,  5,  6,  7,
                                               8, 9, 10, 11, 12, 14, 15, 16};
// Modes the fill never writes; every row of these stays Unknown whatever the phase.
constexpr std::array<std::int32_t, 4> kUnfilled{13, 17, 18, 19};
// Rows that only a poly-phase meter requires. These are rows 25 to 35 without 27, 30 and 33, plus
// 141 and 142. A one-phase rebuild turns each of them to "S" in every lettered mode.
constexpr std::array<std::int32_t, 10> kL2L3Rows{25, 26, 28, 29, 31, 32, 34, 35, 141, 142};

// Any value outside the four named requirements prints as '#', so a stray value shows up in a
// letter string instead of matching a real letter.
char Letter(T_mandatory m) {
    switch (m) {
        case Mandatory:
            return 'M';
        case Optional:
            return 'O';
        case Superfluous:
            return 'S';
        case Unknown:
            return 'U';
        default:
            return '#';
    }
}

// The requirements of one row as "S MMM SSS MM MM MM M M" (modes 0, 1-3, 4-6,
// 7-8, 9-10, 11-12, 14, 15).
std::string Letters(TObisTables& t, std::int32_t row) {
    std::string s;
    // A space goes before list indices 1, 4, 7, 9, 11, 13 and 14, so 15 letters become a
    // 22-character string. Index 13 holds mode 14 and index 14 holds mode 15, because mode 13 is
    // skipped.
    for (std::size_t i = 0; i < kLettered.size(); ++i) {
        if (i == 1 || i == 4 || i == 7 || i == 9 || i == 11 || i == 13 || i == 14) s += ' ';
        s += Letter(t.cell(kLettered[i], row).mandatory);
    }
    return s;
}

// Linear search over the ten rows of kL2L3Rows.
bool IsL2L3Row(std::int32_t row) {
    for (std::int32_t r : kL2L3Rows) {
        if (r == row) return true;
    }
    return false;
}

// SetUp calls Rebuild(true), so each test starts with poly-phase requirements and no found flags,
// with no telegram checked yet.
class ObisTablesTest : public ::testing::Test {
  protected:
    void SetUp() override { t.Rebuild(true); }

    // What the telegram check does after every telegram.
    void RebuildAfterTelegram(bool poly_phase) {
        // The reset must come first: it sets every cell to Unknown and clears the found flags. The
        // fill then writes the requirements for the phase; doing it the other way round would wipe
        // the fill.
        t.Init_DSMR_whole_table();
        t.Init_DSMR_info_tables(poly_phase);
    }

    // Each test gets its own table, so changes made in one test never reach another.
    TObisTables t;
};

// The expected texts of one row. Description is compared directly; the other five are fixed-size
// fields, compared through str().
struct TextCase {
    std::int32_t row;
    const char* description;
    const char* obis_ref;
    const char* attribute;
    const char* class_ID;
    const char* value_format;
    const char* value_unit;
};

// The cases include texts with markup, single non-ASCII bytes, and texts cut at their field's
// size, such as row 16's value_format and the 20-character attribute and class_ID texts.
TEST_F(ObisTablesTest, RowsHoldTheirSixTextsIncludingCutAndMarkupTexts) {
    const TextCase cases[] = {
        {0, "na", "na", "na", "na", "na", "na"},
        {1, "Header information", "/", "na", "na", "Manufacturer specific", "na"},
        {11, "Tariff indicator electricity. (2-Low) \"Belgium\"", "0-0:96.14.0.255", "2 Value",
         "1 Data", "S4, tag 9", "na"},
        {16, "Power Failure Event Log (long power failures)", "1-0:99.97.0.255", "2 Buffer",
         "7 Profile Generic",
         "TST, F10(0,0) - tag 6 Format applicable for the value within the log (OBIS code ",
         "Timestamp (end of failure) \x96 duration in"},
        {37, "Breaker state", "0-0:96.3.10.255", "3 (control state)", "70 (Disconnector con",
         "I1, tag 22", "na"},
        {39, "Fuse supervision threshold (L1)", "1-0:31.4.0.255", "2 (Thresholds)",
         "21 (Register Monitor", "F3(0,0), tag 18", "A"},
        {68, "Switch position Electricity (in/out/enabled)", "0-0:96.3.10.255",
         "3 (Threshold active)", "70 (Disconnector con", "I1, tag 22", ""},
        {72, "Instantaneous active power L1 (+P) in W resolution", "1-0:21.7.0.255", "2 Value",
         "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>"},
        {96, "Equipment identifier channel 1", "0-1:96.1.0.255", "2 Value", "1 Data",
         "<FONT color=\"#FF0000\">S16</FONT>", "na"},
        {104, "Last 5-minute value (temperature converted), gas delivered to client in m3",
         "0-1:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
         "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3"},
        {111,
         "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 4), "
         "including decimal values and capture time",
         "0-4:24.2.3.255", "5 Capture time, 2 Va", "4 Extended Register",
         "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3"},
        {124, "Total imported energy (P+)", "1-0:1.8.0.255", "2 Value", "3 Register",
         "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>"},
        {142, "Instantaneous current L3 in A resolution (Belgian v1.4 & v1.5)", "1-0:71.7.0.255",
         "2 Value", "3 Register", "F5(2,2), tag 18", "A"},
        {149, "Unknown OBIS code", "unknown", "unknown", "unknown", "unknown", "unknown"},
        {150, "CRC 16, from \".\" to \"!\"", "CRC", "MSB first", "na",
         "polynominal: x^16+x^15+x^2+1", "na"},
    };
    // Each case reads the row from the table that SetUp built; nothing is rebuilt between cases.
    for (const TextCase& c : cases) {
        // The trace puts the row number on any failing EXPECT in this pass of the loop.
        SCOPED_TRACE(c.row);
        const T_OBIS_information& info = t.DSMR_info_table[c.row];
        EXPECT_EQ(info.description, c.description);
        EXPECT_EQ(info.obis_ref.str(), c.obis_ref);
        EXPECT_EQ(info.attribute.str(), c.attribute);
        EXPECT_EQ(info.class_ID.str(), c.class_ID);
        EXPECT_EQ(info.value_format.str(), c.value_format);
        EXPECT_EQ(info.value_unit.str(), c.value_unit);
    }
}

TEST_F(ObisTablesTest, CutTextsFillTheirFieldsExactly) {
    // A text longer than its field is cut to fill it completely: value_unit holds 40, value_format
    // 80, attribute and class_ID 20. Row 42's class_ID is one more such text.
    EXPECT_EQ(t.DSMR_info_table[16].value_unit.size(), 40u);  // one byte per character
    EXPECT_EQ(t.DSMR_info_table[16].value_format.size(), 80u);
    EXPECT_EQ(t.DSMR_info_table[104].attribute.size(), 20u);
    EXPECT_EQ(t.DSMR_info_table[42].class_ID.size(), 20u);
}

TEST_F(ObisTablesTest, EmptyRowsHaveNoTextsAndAreUnknownEverywhere) {
    // These rows have no texts at all. Every mode, filled or not, leaves them Unknown, so the fill
    // skips them.
    for (std::int32_t row : {40, 41, 71, 146, 147, 148}) {
        SCOPED_TRACE(row);
        const T_OBIS_information& info = t.DSMR_info_table[row];
        EXPECT_TRUE(info.description.empty() && info.obis_ref.empty() && info.attribute.empty() &&
                    info.class_ID.empty() && info.value_format.empty() && info.value_unit.empty());
        for (std::int32_t mode = 0; mode < kMatrixModes; ++mode) {
            EXPECT_EQ(t.cell(mode, row).mandatory, Unknown);
        }
    }
}

struct LettersCase {
    std::int32_t row;
    const char* poly_phase;
    const char* one_phase;
};

// Each row is checked after a poly-phase and after a one-phase rebuild. In this list only rows 25,
// 29, 32 and 141 differ between the two columns; the others are identical.
TEST_F(ObisTablesTest, RequirementsFollowTheRowLettersForPolyAndOnePhaseMeters) {
    const LettersCase cases[] = {
        {0, "U UUU UUU UU UU UU U U", "U UUU UUU UU UU UU U U"},
        {1, "M MMM MMM MM MM MM M M", "M MMM MMM MM MM MM M M"},
        {2, "S MMM SSS MM MM MM M M", "S MMM SSS MM MM MM M M"},
        {15, "M OOO OOO SS SM MM M M", "M OOO OOO SS SM MM M M"},
        {16, "O OOO OOO SS SO OO O O", "O OOO OOO SS SO OO O O"},
        {24, "S SSM MMM SM MS SS S S", "S SSM MMM SM MS SS S S"},
        {25, "S SSM MMM SM MS SS S S", "S SSS SSS SS SS SS S S"},
        {27, "S MMM MSS MM MS MM M M", "S MMM MSS MM MS MM M M"},
        {29, "S MMM MSS MM MS MM M M", "S SSS SSS SS SS SS S S"},
        {30, "S MMM SSM SM MS MM M M", "S MMM SSM SM MS MM M M"},
        {32, "S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},
        {38, "S MSS MMM SS SS SS S S", "S MSS MMM SS SS SS S S"},
        {42, "S SSS OOO OO OS SS S S", "S SSS OOO OO OS SS S S"},
        {47, "S SSS SSS MM SS SS S S", "S SSS SSS MM SS SS S S"},
        {51, "S SSS SSS OM MS SS S S", "S SSS SSS OM MS SS S S"},
        {62, "S SSS SSS MS SS SS S S", "S SSS SSS MS SS SS S S"},
        {68, "M MSS MMM SS SS SS S S", "M MSS MMM SS SS SS S S"},
        {77, "S SSS SSS MS SS SS S S", "S SSS SSS MS SS SS S S"},
        {84, "O OOO OOO OO OO OO O O", "O OOO OOO OO OO OO O O"},
        {108, "S SSS OOO SS SS SS S S", "S SSS OOO SS SS SS S S"},
        {125, "S SSS SSS SS MM SS S S", "S SSS SSS SS MM SS S S"},
        {130, "S SSS SSS SS SM SS S S", "S SSS SSS SS SM SS S S"},
        {133, "S SSS SSS SS MM SS S S", "S SSS SSS SS MM SS S S"},
        {140, "S SSS SMM SS SS SS S S", "S SSS SMM SS SS SS S S"},
        {141, "S SSS SMM SS SS SS S S", "S SSS SSS SS SS SS S S"},
        {149, "S SSS SSS SS SS SS S S", "S SSS SSS SS SS SS S S"},
        {150, "U UUU UUU UU UU UU U U", "U UUU UUU UU UU UU U U"},
    };
    for (const LettersCase& c : cases) {
        SCOPED_TRACE(c.row);
        // Both rebuilds clear the whole matrix first, so the result for each phase does not depend
        // on which rebuild ran before it.
        RebuildAfterTelegram(true);
        EXPECT_EQ(Letters(t, c.row), c.poly_phase);
        RebuildAfterTelegram(false);
        EXPECT_EQ(Letters(t, c.row), c.one_phase);
    }
}

// e-MUCS 1.7.1 requires what e-MUCS 1.5 requires and the capacity tariff's
// three rows, which no other mode knows.
TEST_F(ObisTablesTest, EMucs171IsEMucs15WithTheCapacityRowsMandatory) {
    // The three capacity rows are Mandatory in BE_DSMR50217 but read "U" in every lettered mode.
    // Every other row copies BE_DSMR50215 exactly, in both phases.
    for (bool poly : {true, false}) {
        RebuildAfterTelegram(poly);
        for (std::int32_t row = 0; row < kObisRows; ++row) {
            SCOPED_TRACE(std::to_string(row) + (poly ? " poly" : " one"));
            if (row == kRowDemandAverage || row == kRowMonthPeak || row == kRowPeakHistory) {
                EXPECT_EQ(t.cell(BE_DSMR50217, row).mandatory, Mandatory);
                EXPECT_EQ(Letters(t, row), "U UUU UUU UU UU UU U U");
            } else {
                EXPECT_EQ(t.cell(BE_DSMR50217, row).mandatory, t.cell(BE_DSMR50215, row).mandatory);
            }
        }
    }
}

// The letters of every row are recorded after a poly-phase rebuild and compared with a one-phase
// rebuild. Only the kL2L3Rows must change, to all "S"; every other row must stay the same.
TEST_F(ObisTablesTest, OnePhaseMeterChangesOnlyTheL2AndL3Rows) {
    RebuildAfterTelegram(true);
    std::vector<std::string> poly;
    for (std::int32_t row = 0; row < kObisRows; ++row) poly.push_back(Letters(t, row));
    RebuildAfterTelegram(false);
    for (std::int32_t row = 0; row < kObisRows; ++row) {
        SCOPED_TRACE(row);
        if (IsL2L3Row(row)) {
            EXPECT_EQ(Letters(t, row), "S SSS SSS SS SS SS S S");
            EXPECT_NE(poly[row], Letters(t, row));
        } else {
            EXPECT_EQ(Letters(t, row), poly[row]);
        }
    }
}

// ASSERT stops at the first Unknown-breaking cell, instead of reporting every row of every
// unfilled mode.
TEST_F(ObisTablesTest, ModesWithoutLettersStayUnknownInEveryRow) {
    for (bool poly : {true, false}) {
        RebuildAfterTelegram(poly);
        for (std::int32_t mode : kUnfilled) {
            for (std::int32_t row = 0; row < kObisRows; ++row) {
                ASSERT_EQ(t.cell(mode, row).mandatory, Unknown) << mode << " " << row;
            }
        }
    }
}

// The dispatcher reports a line on one row only; a mode that required two
// rows of the same code would report the other one missing for every meter.
TEST_F(ObisTablesTest, NoModeRequiresTwoRowsOfTheSameCode) {
    for (bool poly : {true, false}) {
        RebuildAfterTelegram(poly);
        for (std::int32_t mode : kFilled) {
            // Maps each OBIS reference to the first row that a mode requires with it. A failed
            // emplace leaves it pointing at that earlier row, so the message can name both rows.
            // Empty rows are never Mandatory, so their empty references never collide.
            std::map<std::string, std::int32_t> required;
            for (std::int32_t row = 0; row < kObisRows; ++row) {
                if (t.cell(mode, row).mandatory != Mandatory) continue;
                auto [it, fresh] = required.emplace(t.DSMR_info_table[row].obis_ref.str(), row);
                EXPECT_TRUE(fresh) << "mode " << mode << ": rows " << it->second << " and " << row;
            }
        }
    }
}

// In LU_LUX_v1, rows 30 to 35 are Superfluous and rows 72 to 77 are Mandatory; row 72's unit text
// says no units. The same holds for both phases.
TEST_F(ObisTablesTest, LuxMode7RequiresThePhasePowersOnlyInTheirUnitlessRows) {
    for (bool poly : {true, false}) {
        RebuildAfterTelegram(poly);
        for (std::int32_t row = 30; row <= 35; ++row) {
            EXPECT_EQ(t.cell(LU_LUX_v1, row).mandatory, Superfluous) << row;
        }
        for (std::int32_t row = 72; row <= 77; ++row) {
            EXPECT_EQ(t.cell(LU_LUX_v1, row).mandatory, Mandatory) << row;
        }
    }
    // Mode 8 still takes the kW form.
    RebuildAfterTelegram(true);
    for (std::int32_t row = 30; row <= 35; ++row) {
        EXPECT_EQ(t.cell(LU_LUX_v2, row).mandatory, Mandatory) << row;
    }
}

// Uses SetUp's poly-phase table. In AT_Sagemcom_v1, rows 47 to 50 are Superfluous while rows 124,
// 127, 132 and 133 are Mandatory.
TEST_F(ObisTablesTest, SagemcomMode9RequiresTheTotalsOnlyInTheirWattHourRows) {
    for (std::int32_t row = 47; row <= 50; ++row) {
        EXPECT_EQ(t.cell(AT_Sagemcom_v1, row).mandatory, Superfluous) << row;
    }
    for (std::int32_t row : {124, 127, 132, 133}) {
        EXPECT_EQ(t.cell(AT_Sagemcom_v1, row).mandatory, Mandatory) << row;
    }
    // The tariff registers in varh stay superfluous in mode 9.
    EXPECT_EQ(t.cell(AT_Sagemcom_v1, 134).mandatory, Superfluous);
    // Row 47 stays Mandatory in LU_LUX_v1, so the change in mode 9 belongs to that mode only.
    EXPECT_EQ(t.cell(LU_LUX_v1, 47).mandatory, Mandatory);
}

// Before any telegram, SetUp's poly-phase rebuild makes NL_DSMR502 require its L2 and L3 rows. The
// telegram carries only L1 lines and 1-0:52.32.0, which is not one of the poly-phase codes.
// Utils_Is_meter_polyphase therefore returns false, and the rebuild turns those rows Superfluous.
TEST_F(ObisTablesTest, StartUpAssumesPolyPhaseUntilAOnePhaseTelegramWasChecked) {
    const std::string one_phase_telegram =
        "/ISK5\\2M550T-1012\r\n\r\n1-3:0.2.8(50)\r\n1-0:32.7.0(230.1*V)\r\n"
        "1-0:31.7.0(001*A)\r\n1-0:21.7.0(00.196*kW)\r\n1-0:22.7.0(00.000*kW)\r\n"
        "1-0:52.32.0(00000)\r\n!ABCD\r\n";
    // kL2L3Rows without 141 and 142, which NL_DSMR502 does not require even poly-phase.
    const std::int32_t l2l3_nl[] = {25, 26, 28, 29, 31, 32, 34, 35};
    for (std::int32_t row : l2l3_nl) EXPECT_EQ(t.cell(NL_DSMR502, row).mandatory, Mandatory);

    RebuildAfterTelegram(Utils_Is_meter_polyphase(one_phase_telegram));
    for (std::int32_t row : l2l3_nl) EXPECT_EQ(t.cell(NL_DSMR502, row).mandatory, Superfluous);
}

// set_MOS_all_DSMR_variants writes the given requirement into every filled mode of one row. It
// leaves the unfilled modes Unknown, keeps the found flag and does not touch row 24.
TEST_F(ObisTablesTest, SetMosChangesTheFilledModesOnly) {
    t.mark_found(NL_DSMR502, 23);
    t.set_MOS_all_DSMR_variants(23, Superfluous);
    for (std::int32_t mode : kFilled) EXPECT_EQ(t.cell(mode, 23).mandatory, Superfluous);
    for (std::int32_t mode : kUnfilled) EXPECT_EQ(t.cell(mode, 23).mandatory, Unknown);
    EXPECT_TRUE(t.cell(NL_DSMR502, 23).found);
    EXPECT_EQ(t.cell(NL_DSMR502, 24).mandatory, Mandatory);

    // Rows outside the table are ignored.
    t.set_MOS_all_DSMR_variants(-1, Mandatory);
    t.set_MOS_all_DSMR_variants(kObisRows, Mandatory);
    EXPECT_EQ(t.cell(0, 0).mandatory, Unknown);
}

// Init_DSMR_info_tables is called here without the whole-table reset, so the fill runs on the
// hand-changed cells.
TEST_F(ObisTablesTest, FillLeavesFoundFlagsAndUnfilledCellsAsTheyAre) {
    // A change made during a check is undone by the next fill; everything
    // the fill does not own survives it.
    t.set_MOS_all_DSMR_variants(23, Superfluous);
    t.mark_found(NL_DSMR502, 6);
    t.mark_found(SE_DSMR5_v3, 7);
    t.cell(SE_DSMR5_v3, 7).mandatory = Mandatory;
    t.cell(NL_DSMR502, kRowCrc).mandatory = Optional;
    t.cell(NL_DSMR502, 40).mandatory = Superfluous;
    t.cell(19, 1).mandatory = Optional;

    t.Init_DSMR_info_tables(true);

    // Row 23 returns to Mandatory, so the set_MOS change is undone. The found flags, the CRC row,
    // empty row 40 and unfilled mode 19 all keep what was set by hand.
    EXPECT_EQ(t.cell(NL_DSMR502, 23).mandatory, Mandatory);
    EXPECT_TRUE(t.cell(NL_DSMR502, 6).found);
    EXPECT_EQ(t.cell(NL_DSMR502, 6).mandatory, Mandatory);
    EXPECT_TRUE(t.cell(SE_DSMR5_v3, 7).found);
    EXPECT_EQ(t.cell(SE_DSMR5_v3, 7).mandatory, Mandatory);
    EXPECT_EQ(t.cell(NL_DSMR502, kRowCrc).mandatory, Optional);
    EXPECT_EQ(t.cell(NL_DSMR502, 40).mandatory, Superfluous);
    EXPECT_EQ(t.cell(19, 1).mandatory, Optional);
    // mark_found set row 7 only in SE_DSMR5_v3, so NL_DSMR502's row 7 is still not found.
    EXPECT_FALSE(t.cell(NL_DSMR502, 7).found);
}

TEST_F(ObisTablesTest, ResetsClearWhatTheyOwn) {
    t.mark_found(NL_DSMR502, 6);
    t.mark_found(19, kRowCrc);
    // Init_DSMR_found_table clears the found flags in every mode, unfilled mode 19 included, and
    // leaves the requirements alone.
    t.Init_DSMR_found_table();
    EXPECT_FALSE(t.cell(NL_DSMR502, 6).found);
    EXPECT_FALSE(t.cell(19, kRowCrc).found);
    EXPECT_EQ(t.cell(NL_DSMR502, 6).mandatory, Mandatory);

    t.mark_found(NL_DSMR502, 6);
    // Init_DSMR_whole_table sets every cell to Unknown and not found.
    t.Init_DSMR_whole_table();
    for (std::int32_t mode = 0; mode < kMatrixModes; ++mode) {
        for (std::int32_t row = 0; row < kObisRows; ++row) {
            ASSERT_EQ(t.cell(mode, row).mandatory, Unknown);
            ASSERT_FALSE(t.cell(mode, row).found);
        }
    }
    // The texts are not part of the matrix.
    EXPECT_EQ(t.DSMR_info_table[1].description, "Header information");

    t.mark_found(NL_DSMR502, 6);
    // Rebuild(false) clears the found flags and fills the one-phase requirements, so row 25 is
    // Superfluous.
    t.Rebuild(false);
    EXPECT_FALSE(t.cell(NL_DSMR502, 6).found);
    EXPECT_EQ(t.cell(NL_DSMR502, 25).mandatory, Superfluous);
}

// Both tables are dirtied the same way: t is reset and filled in two calls, the copy through
// Rebuild_requirements. t was built by SetUp, while the copy is new, so the texts must also match
// whether the fill is a table's first or not.
TEST_F(ObisTablesTest, OneCopyRebuildEqualsResetAndFill) {
    for (bool poly : {true, false}) {
        SCOPED_TRACE(poly);
        TObisTables copy;
        for (TObisTables* x : {&t, &copy}) {
            x->mark_found(NL_DSMR502, 6);
            x->mark_found(19, kRowCrc);
            x->set_MOS_all_DSMR_variants(24, Optional);
            x->cell(SE_DSMR5_v3, 40).mandatory = Mandatory;
        }
        t.Init_DSMR_whole_table();
        t.Init_DSMR_info_tables(poly);
        copy.Rebuild_requirements(poly);
        for (std::int32_t mode = 0; mode < kMatrixModes; ++mode) {
            for (std::int32_t row = 0; row < kObisRows; ++row) {
                ASSERT_EQ(t.cell(mode, row).mandatory, copy.cell(mode, row).mandatory);
                ASSERT_EQ(t.cell(mode, row).found, copy.cell(mode, row).found);
            }
        }
        for (std::int32_t row = 0; row < kObisRows; ++row) {
            ASSERT_EQ(t.DSMR_info_table[row].description, copy.DSMR_info_table[row].description);
            ASSERT_EQ(t.DSMR_info_table[row].value_unit.str(),
                      copy.DSMR_info_table[row].value_unit.str());
        }
    }
}

// The fixed seed makes each round reproducible. Rounds 0 to 19 keep the rebuilt requirements and
// vary only the found flags; rounds 20 to 39 also draw requirement values 0 to 3.
TEST_F(ObisTablesTest, MissingRowsAreTheRequiredRowsNotFoundFromRowOneOn) {
    // Fresh requirements with varied found flags, then cells of every kind
    // (row 0 and the last rows included), against the plain reading.
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        for (std::int32_t mode = 0; mode < kMatrixModes; ++mode) {
            for (std::int32_t row = 0; row < kObisRows; ++row) {
                T_OBIS_found_mandatory& c = t.cell(mode, row);
                if (round >= 20) c.mandatory = static_cast<T_mandatory>(rng() % 4);
                c.found = rng() % 3 == 0;
            }
        }
        // Row 0 is made a missing Mandatory cell, and For_each_missing must still skip it, since
        // the scan starts at row 1.
        t.cell(0, 0) = {Mandatory, false};
        // The last row, Max_OBIS_elements, is forced missing so that an off-by-one at the top end
        // shows up.
        t.cell(1, Max_OBIS_elements) = {Mandatory, false};
        for (std::int32_t mode = 0; mode < kMatrixModes; ++mode) {
            std::vector<std::int32_t> want, got;
            for (std::int32_t row = 1; row <= Max_OBIS_elements; ++row) {
                const T_OBIS_found_mandatory& c = t.cell(mode, row);
                if (c.mandatory == Mandatory && !c.found) want.push_back(row);
            }
            // The rows must come in ascending order, since want is built by a forward scan.
            t.For_each_missing(mode, [&got](std::int32_t row) { got.push_back(row); });
            EXPECT_EQ(got, want) << "round " << round << " mode " << mode;
        }
    }
}

// A table that was constructed but never filled has empty texts and Unknown cells. The first
// Init_DSMR_info_tables writes both.
TEST(ObisTablesFresh, TextsAppearWithTheFirstFill) {
    TObisTables t;
    EXPECT_TRUE(t.DSMR_info_table[1].description.empty());
    EXPECT_EQ(t.cell(NL_DSMR502, 1).mandatory, Unknown);
    t.Init_DSMR_info_tables(true);
    EXPECT_EQ(t.DSMR_info_table[1].obis_ref.str(), "/");
    EXPECT_EQ(t.cell(NL_DSMR502, 1).mandatory, Mandatory);
}

TEST(ObisTableTexts, RequirementLetters) {
    // Only the three named requirements get a letter. Unknown, Zero and Four all give "?", unlike
    // the local Letter helper, which prints 'U' for Unknown.
    EXPECT_EQ(Mandatory_to_string(Optional), "O");
    EXPECT_EQ(Mandatory_to_string(Mandatory), "M");
    EXPECT_EQ(Mandatory_to_string(Superfluous), "S");
    EXPECT_EQ(Mandatory_to_string(Unknown), "?");
    EXPECT_EQ(Mandatory_to_string(Zero), "?");
    EXPECT_EQ(Mandatory_to_string(Four), "?");
}

TEST(ObisTableTexts, ParseResultTexts) {
    // Codes 0, 1 and 2 have their own texts. Every larger code, up to INT32_MAX, gives "NOK".
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "not found"}, {1, "OK"}, {2, "PAR"}, {3, "NOK"}, {7, "NOK"}, {INT32_MAX, "NOK"}};
    for (const auto& [code, text] : cases) {
        std::string s = "???";
        Parsing_Res_To_STring(code, s);
        EXPECT_EQ(s, text) << code;
    }
    for (std::int32_t code : {-1, INT32_MIN}) {
        std::string s = "???";
        Parsing_Res_To_STring(code, s);
        EXPECT_EQ(s, "???") << code;
    }
}

TEST(ObisTableTexts, MBusDeviceTypes) {
    // Only codes 3, 4 and 7 are named, each with its number in parentheses; every other value,
    // negative ones included, gives one text.
    EXPECT_EQ(MBusTypeToStr(3), "(3) Gas meter");
    EXPECT_EQ(MBusTypeToStr(4), "(4) Heat meter");
    EXPECT_EQ(MBusTypeToStr(7), "(7) Water meter");
    for (std::int32_t other : {0, 1, 5, 8, -1, INT32_MAX}) {
        EXPECT_EQ(MBusTypeToStr(other), "Unknown type") << other;
    }
}

TEST(ObisTableTexts, MBusChannelSummary) {
    struct Case {
        std::array<Mbus_submeter_type, 4> types;
        const char* summary;
    };
    // Channels print as x, G, ?, W or H. A trailing comma appears in these cases exactly when
    // channel 4 is not mNONE.
    const Case cases[] = {
        {{mNONE, mNONE, mNONE, mNONE}, "1-x,2-x,3-x,4-x"},
        {{mGAS, mNONE, mNONE, mNONE}, "1-G,2-x,3-x,4-x"},
        {{mNONE, mNONE, mUNKNOWN, mNONE}, "1-x,2-x,3-?,4-x"},
        {{mNONE, mNONE, mNONE, mWATER}, "1-x,2-x,3-x,4-W,"},
        {{mHEAT, mWATER, mGAS, mHEAT}, "1-H,2-W,3-G,4-H,"},
        {{mNONE, mNONE, mNONE, mUNKNOWN}, "1-x,2-x,3-x,4-?,"},
    };
    // The form writing into a string replaces what it held before.
    std::string reused = "a previous summary that is longer";
    // reused starts longer than any summary, so any leftover characters from earlier text would
    // show.
    for (const Case& c : cases) {
        TP1_parsed_data data;
        data.device_type_ch1 = c.types[0];
        data.device_type_ch2 = c.types[1];
        data.device_type_ch3 = c.types[2];
        data.device_type_ch4 = c.types[3];
        EXPECT_EQ(Modbus_types_to_string(data), c.summary);
        Modbus_types_to_string(data, reused);
        EXPECT_EQ(reused, c.summary);
    }
}

TEST(ObisTablePolyPhase, AnyL2OrL3LineMakesAMeterPolyPhase) {
    // Each of the eight L2 and L3 codes makes a meter poly-phase, both alone and inside a short
    // telegram.
    for (const char* code : {"1-0:41.7.0", "1-0:61.7.0", "1-0:42.7.0", "1-0:62.7.0", "1-0:52.7.0",
                             "1-0:72.7.0", "1-0:51.7.0", "1-0:71.7.0"}) {
        EXPECT_TRUE(Utils_Is_meter_polyphase(std::string(code))) << code;
        EXPECT_TRUE(Utils_Is_meter_polyphase("/X\r\n1-0:32.7.0(230*V)\r\n" + std::string(code) +
                                             "(00.000*kW)\r\n!"))
            << code;
    }
    // Negative cases: empty and cut-off text ("1-0:41.7." lacks its last digit), L1-only lines,
    // and codes with an L2 or L3 reference but a different 0-0 or 1-1 prefix.
    const char* not_poly[] = {
        "",
        ":",
        "1-0:",
        "1-0:41.7.",
        "1-0:52.32.0(00000)\r\n1-0:32.7.0(230.0*V)\r\n",
        "0-0:41.7.0(1)\r\n1-1:71.7.0(1)",
        "1-0:21.7.0(00.100*kW)\r\n1-0:31.7.0(001*A)\r\n1-0:1.8.1(1*kWh)",
    };
    for (const char* text : not_poly) EXPECT_FALSE(Utils_Is_meter_polyphase(text)) << text;
    // A substring anywhere counts, even inside another line.
    EXPECT_TRUE(Utils_Is_meter_polyphase("0-0:96.13.0(x 1-0:71.7.0 y)"));
}

TEST(ObisTablePolyPhase, ReferenceTelegrams) {
    const std::pair<const char*, bool> cases[] = {
        {"dsmr_parser__fluvius_v171.txt", true},
        {"dsmr_parser__v4_2.txt", true},
        {"dsmr_parser__v5.txt", true},
        {"dsmr_parser__sagemcom_t210_d_r.txt", false},
        {"esphome_dsmr_parser__packet_accumulator_kaifa_lowercase_crc.txt", false},
    };
    // ASSERT on an empty text makes a missing file fail loudly. An empty string would otherwise
    // read as one-phase and could pass the false cases.
    for (const auto& [file, poly] : cases) {
        const std::string text = test_data::Telegram(file);
        ASSERT_FALSE(text.empty()) << file;
        EXPECT_EQ(Utils_Is_meter_polyphase(text), poly) << file;
    }
}

}  // namespace
