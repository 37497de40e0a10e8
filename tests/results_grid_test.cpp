#include "protocol/results_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ResultsGridLayout, StartsWithTitleRowAndOneDataRowAndStartWidths) {
    TResultsGrid grid;
    EXPECT_EQ(grid.RowCount(), 2);
    const char* titles[] = {"M/O",   "RES",   "Unparsed P1 line", "REQ.OBIS", "OBIS",
                            "Value", "Units", "Description",      "Remark",   ""};
    const int widths[] = {28, 42, 280, 105, 84, 175, 56, 490, 280, 100};
    for (int c = 0; c < kGridColumns; ++c) {
        EXPECT_EQ(grid.Cell(c, 0), titles[c]) << c;
        EXPECT_EQ(grid.column_size[c], widths[c]) << c;
        EXPECT_EQ(grid.column_width[c], widths[c]) << c;
    }
    for (int c = kGridColumns; c < kColumnSizeEntries; ++c) EXPECT_EQ(grid.column_size[c], 0);
}

TEST(ResultsGridLayout, ClearingKeepsRowCountAndAddingGrows) {
    TResultsGrid grid;
    for (int i = 0; i < 5; ++i) grid.AddRow();
    grid.SetCell(3, 6, "x");
    grid.SetCell(1, 2, "OK");
    grid.ClearCells();
    EXPECT_EQ(grid.RowCount(), 7);
    EXPECT_EQ(grid.Cell(3, 6), "");
    EXPECT_EQ(grid.Cell(1, 2), "");
    EXPECT_EQ(grid.Cell(0, 0), "");  // titles go too, until Set_titles
    grid.Set_titles();
    EXPECT_EQ(grid.Cell(0, 0), "M/O");
    // Out of range reads are empty and writes are ignored.
    grid.SetCell(10, 1, "x");
    grid.SetCell(0, 99, "x");
    EXPECT_EQ(grid.Cell(10, 1), "");
    EXPECT_EQ(grid.Cell(-1, 0), "");
    EXPECT_EQ(grid.RowCount(), 7);
}

// Readers that keep what they made of a row rely on its stamp: every write
// path gives the row a new one, a write of the same text through PutCell
// does not, and a row with stamp 0 is empty.
TEST(ResultsGridLayout, EveryWriteGivesTheRowANewStampAndClearedRowsStampZero) {
    TResultsGrid grid;
    for (int i = 0; i < 3; ++i) grid.AddRow();
    EXPECT_EQ(grid.RowStamp(4), 0u);
    EXPECT_EQ(grid.RowStamp(99), 0u);
    std::vector<std::uint64_t> seen;
    const auto expect_new = [&](int row, const char* how) {
        const std::uint64_t s = grid.RowStamp(row);
        EXPECT_NE(s, 0u) << how;
        for (std::uint64_t old : seen) EXPECT_NE(s, old) << how;
        seen.push_back(s);
    };
    grid.PutCell(2, 1, "a");
    expect_new(1, "PutCell");
    const std::uint64_t after_put = grid.RowStamp(1);
    grid.PutCell(2, 1, "a");
    EXPECT_EQ(grid.RowStamp(1), after_put) << "the same text again";
    EXPECT_EQ(grid.RowStamp(2), 0u) << "another row";
    grid.SetCell(3, 1, "b");
    expect_new(1, "SetCell");
    // A whole row: written where a cell differs (here only in its last
    // byte, past the first word), left alone when every cell is the same.
    std::array<std::string_view, kGridColumns> row_cells = {
        "M", "OK", "1-0:1.8.1(001234.567*kWh)", "1-0:1.8.1.255", "1-0:1.8.1", "1234.567",
        "kWh", "Meter Reading electricity delivered to client (Tariff 1)", "", "6"};
    grid.PutRow(3, row_cells);
    expect_new(3, "PutRow");
    grid.PutRow(3, row_cells);
    EXPECT_EQ(grid.RowStamp(3), seen.back()) << "the same row again";
    row_cells[2] = "1-0:1.8.1(001234.568*kWh)";
    grid.PutRow(3, row_cells);
    expect_new(3, "PutRow with one cell changed");
    EXPECT_EQ(grid.Cell(2, 3), "1-0:1.8.1(001234.568*kWh)");
    EXPECT_EQ(grid.Cell(7, 3), "Meter Reading electricity delivered to client (Tariff 1)");
    grid.CellRef(4, 2) = "c";
    expect_new(2, "CellRef");
    grid.Set_titles();
    grid.PutCell(2, 0, "changed title");
    expect_new(0, "title row");
    grid.ClearRowsFrom(2);
    EXPECT_EQ(grid.RowStamp(2), 0u);
    EXPECT_NE(grid.RowStamp(1), 0u);
    grid.PutCell(2, 2, "c");
    expect_new(2, "written again after clearing");
    grid.ClearCells();
    for (int r = 0; r < grid.RowCount(); ++r) EXPECT_EQ(grid.RowStamp(r), 0u) << r;

    // A copy is another grid, and so is the grid a copy is assigned to.
    TResultsGrid copy = grid;
    EXPECT_NE(copy.Identity(), grid.Identity());
    const std::uint64_t before = grid.Identity();
    grid = copy;
    EXPECT_NE(grid.Identity(), before);
    EXPECT_NE(grid.Identity(), copy.Identity());
}

TEST(ResultsGridColumns, HiddenColumnHasWidthZeroAndComesBackAtItsStoredWidth) {
    TResultsGrid grid;
    ASSERT_TRUE(grid.CheckBoxClicked("cb_unit", false));
    EXPECT_EQ(grid.column_width[6], 0);
    EXPECT_EQ(grid.column_size[6], 56);
    ASSERT_TRUE(grid.CheckBoxClicked("cb_unit", true));
    EXPECT_EQ(grid.column_width[6], 56);

    // A dragged width is what comes back after hiding and showing.
    EXPECT_EQ(grid.ColumnResized(2, 300), "300");
    EXPECT_EQ(grid.column_width[2], 300);
    grid.CheckBoxClicked("cb_Unparsed_line", false);
    EXPECT_EQ(grid.column_width[2], 0);
    grid.CheckBoxClicked("cb_Unparsed_line", true);
    EXPECT_EQ(grid.column_width[2], 300);

    EXPECT_FALSE(grid.CheckBoxClicked("cb_nothing", false));
}

TEST(ResultsGridColumns, EveryBoxNameControlsItsOwnColumnAndColumnNineIsNeverTouched) {
    const char* names[] = {"cb_MO_column",     "cb_Result",      "cb_Unparsed_line",
                           "cb_Required_obis", "cb_OBIS",        "cb_Value",
                           "cb_unit",          "cb_Description", "cb_Remarks"};
    for (int c = 0; c < kManagedColumns; ++c) {
        TResultsGrid grid;
        grid.ColumnResized(9, 333);  // stored, never applied by set_columns
        grid.column_width[9] = 100;
        ASSERT_TRUE(grid.CheckBoxClicked(names[c], false)) << names[c];
        for (int k = 0; k < kManagedColumns; ++k) {
            EXPECT_EQ(grid.column_width[k] == 0, k == c) << names[c] << " column " << k;
        }
        EXPECT_EQ(grid.column_width[9], 100);
        EXPECT_EQ(grid.Cell(c, 0), kGridColumnInfo[c].title);  // titles rewritten
    }
}

struct StyleCase {
    int col;
    int row;
    const char* text;
    TRgb fg;
    TRgb bg;
    bool bold;
};

TEST(ResultsGridDrawing, CellStylesFollowTheRulesInOrder) {
    const StyleCase cases[] = {
        // Title row: black on silver, even for "na" or a verdict.
        {6, 0, "na", kClBlack, kClSilver, false},
        {1, 0, "OK", kClBlack, kClSilver, false},
        // Plain cells: alternating backgrounds, "na" in silver.
        {6, 1, "na", kClSilver, kClOddRow, false},
        {6, 2, "kWh", kClBlack, kClEvenRow, false},
        // Column 0 by requirement letter.
        {0, 3, "M", kClWhite, kClDarkGrey, true},
        {0, 3, "O", kClDarkGrey, kClLightGrey, true},
        {0, 3, "?", kClDarkGrey, kClWhite, true},
        {0, 4, "S", kClBlack, kClEvenRow, false},
        {0, 4, "OK", kClBlack, kClEvenRow, false},
        // Column 1 by verdict.
        {1, 1, "OK", kClYellow, kClGreen, true},
        {1, 1, "NOK", kClYellow, kClRed, true},
        {1, 1, "PAR", kClBlack, kClYellow, true},
        {1, 1, "???", kClYellow, kClOrange, true},
        {1, 1, "MIS", kClYellow, kClPurple, true},
        {1, 1, "SUP", kClYellow, kClPurple, true},
        {1, 2, "", kClBlack, kClEvenRow, false},
        {1, 2, "na", kClSilver, kClEvenRow, false},
        // Verdicts colour column 1 only.
        {4, 1, "OK", kClBlack, kClOddRow, false},
        // Column 9 in white.
        {9, 5, "150", kClWhite, kClOddRow, false},
    };
    for (const StyleCase& k : cases) {
        const TCellStyle st = GridCellStyle(k.col, k.row, k.text);
        SCOPED_TRACE(std::string("col ") + std::to_string(k.col) + " row " + std::to_string(k.row) +
                     " text '" + k.text + "'");
        EXPECT_EQ(st.text, k.fg);
        EXPECT_EQ(st.background, k.bg);
        EXPECT_EQ(st.bold, k.bold);
        EXPECT_EQ(st.font_size, 10);
    }
}

TEST(ResultsGridDrawing, VerdictColumnsAreCentredOthersLeftWithBorder) {
    EXPECT_EQ(GridCellStyle(0, 1, "M").align, TCellAlign::Centre);
    EXPECT_EQ(GridCellStyle(1, 1, "OK").align, TCellAlign::Centre);
    EXPECT_FALSE(GridCellStyle(1, 1, "OK").border_in_background);
    const TCellStyle st = GridCellStyle(5, 1, "12.3");
    EXPECT_EQ(st.align, TCellAlign::Left);
    EXPECT_EQ(st.inset, 2);
    EXPECT_TRUE(st.border_in_background);
}

class ResultsGridDetail : public ::testing::Test {
  protected:
    void SetUp() override { tables.Rebuild(true); }
    TObisTables tables;
    TResultsGrid grid;
};

TEST_F(ResultsGridDetail, CrcRowShowsTableRow150AndMakesLabelsVisible) {
    EXPECT_FALSE(grid.detail.labels_visible);
    grid.SetCell(0, 1, "M");
    grid.SetCell(9, 1, "150");
    grid.CellClicked(1, tables);
    EXPECT_TRUE(grid.detail.labels_visible);
    EXPECT_EQ(grid.detail.values[0], "CRC 16, from \".\" to \"!\"");
    EXPECT_EQ(grid.detail.values[1], "CRC");
    EXPECT_EQ(grid.detail.values[2], "MSB first");
    EXPECT_EQ(grid.detail.values[4], "polynominal: x^16+x^15+x^2+1");
    EXPECT_EQ(grid.detail.values[5], "na");
}

TEST_F(ResultsGridDetail, TitleEmptyAndForeignRowsShowRowZero) {
    grid.AddRow();
    grid.SetCell(9, 2, "9999");
    for (int row : {0, 1, 2, 50}) {
        grid.detail.values.fill("x");
        grid.CellClicked(row, tables);
        for (const std::string& v : grid.detail.values) EXPECT_EQ(v, "na") << "row " << row;
    }
}

TEST_F(ResultsGridDetail, SuperfluousRowEmptiesValuesAndLeavesLabelVisibility) {
    grid.SetCell(0, 1, "S");
    grid.SetCell(9, 1, "25");
    grid.detail.values.fill("x");
    grid.CellClicked(1, tables);
    for (const std::string& v : grid.detail.values) EXPECT_EQ(v, "");
    EXPECT_FALSE(grid.detail.labels_visible);

    grid.SetCell(0, 1, "M");
    grid.CellClicked(1, tables);
    EXPECT_TRUE(grid.detail.labels_visible);
    grid.SetCell(0, 1, "S");
    grid.CellClicked(1, tables);
    EXPECT_TRUE(grid.detail.labels_visible);
    EXPECT_EQ(grid.detail.values[1], "");
}

}  // namespace
