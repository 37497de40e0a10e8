#include "protocol/results_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ResultsGridLayout, StartsWithTitleRowAndOneDataRow) {
    TResultsGrid grid;
    EXPECT_EQ(grid.RowCount(), 2);
    const char* titles[] = {"M/O",   "RES",   "Unparsed P1 line", "REQ.OBIS", "OBIS",
                            "Value", "Units", "Description",      "Remark",   ""};
    for (int c = 0; c < kGridColumns; ++c) EXPECT_EQ(grid.Cell(c, 0), titles[c]) << c;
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

}  // namespace
