// The window's look of the results grid: columns shown, hidden and resized,
// cell styles, the detail panel of a clicked row, and the session report's
// requirement and verdict colours, which must stay those of the window.
#include "app/telvane/grid_look.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codes/parsing_modes.h"
#include "protocol/check_session.h"
#include "session/session_figures.h"
#include "session/session_report.h"
#include "test_data.h"

namespace {

// Ten shipped widths, one per column 0 to 9; the stored size and the shown width start equal.
TEST(GridLookColumns, StartsWithTheShippedWidthsAllShown) {
    TResultsGrid grid;
    TGridLook look(grid);
    const int widths[] = {28, 42, 280, 105, 84, 175, 56, 490, 280, 100};
    for (int c = 0; c < kGridColumns; ++c) {
        EXPECT_EQ(look.column_size[c], widths[c]) << c;
        EXPECT_EQ(look.column_width[c], widths[c]) << c;
    }
    // Entries past the grid's columns up to kColumnSizeEntries are zero.
    for (int c = kGridColumns; c < kColumnSizeEntries; ++c) EXPECT_EQ(look.column_size[c], 0);
    for (int c = 0; c < kManagedColumns; ++c) EXPECT_TRUE(look.column_checked[c]) << c;
}

// Hiding sets the shown width of column 6 to 0 and keeps its stored size 56, from which showing
// restores it.
TEST(GridLookColumns, HiddenColumnHasWidthZeroAndComesBackAtItsStoredWidth) {
    TResultsGrid grid;
    TGridLook look(grid);
    ASSERT_TRUE(look.CheckBoxClicked("cb_unit", false));
    EXPECT_EQ(look.column_width[6], 0);
    EXPECT_EQ(look.column_size[6], 56);
    ASSERT_TRUE(look.CheckBoxClicked("cb_unit", true));
    EXPECT_EQ(look.column_width[6], 56);

    // A dragged width is what comes back after hiding and showing.
    EXPECT_EQ(look.ColumnResized(2, 300), "300");
    EXPECT_EQ(look.column_width[2], 300);
    look.CheckBoxClicked("cb_Unparsed_line", false);
    EXPECT_EQ(look.column_width[2], 0);
    look.CheckBoxClicked("cb_Unparsed_line", true);
    EXPECT_EQ(look.column_width[2], 300);

    // An unknown box name changes nothing and returns false.
    EXPECT_FALSE(look.CheckBoxClicked("cb_nothing", false));
}

TEST(GridLookColumns, EveryBoxNameControlsItsOwnColumnAndColumnNineIsNeverTouched) {
    // In column order: the name at index c controls column c, for columns 0 to 8.
    const char* names[] = {"cb_MO_column",     "cb_Result",      "cb_Unparsed_line",
                           "cb_Required_obis", "cb_OBIS",        "cb_Value",
                           "cb_unit",          "cb_Description", "cb_Remarks"};
    TResultsGrid grid;
    for (int c = 0; c < kManagedColumns; ++c) {
        // A fresh look each pass has every box checked, so only column c may be 0 afterwards.
        TGridLook look(grid);
        look.ColumnResized(9, 333);  // stored, never applied by set_columns
        // Width 9 set to 100 directly; it staying 100 shows hiding a column does not rewrite
        // column 9.
        look.column_width[9] = 100;
        ASSERT_TRUE(look.CheckBoxClicked(names[c], false)) << names[c];
        for (int k = 0; k < kManagedColumns; ++k) {
            EXPECT_EQ(look.column_width[k] == 0, k == c) << names[c] << " column " << k;
        }
        EXPECT_EQ(look.column_width[9], 100);
    }
    // The look never writes the grid: the titles are the grid's own.
    for (int c = 0; c < kGridColumns; ++c) EXPECT_EQ(grid.Cell(c, 0), kGridColumnTitles[c]) << c;
}

// Start (the window's start-up) puts back what the user changed.
TEST(GridLookColumns, StartShowsTheShippedColumnsAndHidesTheDetail) {
    TCheckSession session;
    session.Start();
    // A reference telegram is checked so the grid and tables have rows for CellClicked.
    session.Check(test_data::Telegram("dsmr_parser__v5.txt"), NL_DSMR502);
    TGridLook look(session.grid);
    // A second look on the same grid keeps the shipped state to compare against.
    const TGridLook fresh(session.grid);
    // The overload taking a column index hides column 2 like its box name would.
    look.CheckBoxClicked(2, false);
    look.ColumnResized(5, 12);
    // Clicking row 2 makes the labels visible, so Start has a detail to undo.
    look.CellClicked(2, session.tables);
    ASSERT_TRUE(look.detail.labels_visible);

    look.Start();
    EXPECT_FALSE(look.detail.labels_visible);
    for (const std::string& v : look.detail.values) EXPECT_EQ(v, "");
    EXPECT_EQ(look.column_width, fresh.column_width);
    EXPECT_EQ(look.column_size, fresh.column_size);
    EXPECT_EQ(look.column_checked, fresh.column_checked);
}

struct StyleCase {
    int col;
    int row;
    const char* text;
    TRgb fg;
    TRgb bg;
    bool bold;
};

TEST(GridLookDrawing, CellStylesFollowTheRulesInOrder) {
    // The title row wins over "na" and verdicts; column 0 styles only M, O and ?, so S or OK fall
    // to the plain style; odd rows take kClOddRow, even rows kClEvenRow.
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
        // Names the failing case, since the cases share one loop.
        SCOPED_TRACE(std::string("col ") + std::to_string(k.col) + " row " + std::to_string(k.row) +
                     " text '" + k.text + "'");
        EXPECT_EQ(st.text, k.fg);
        EXPECT_EQ(st.background, k.bg);
        EXPECT_EQ(st.bold, k.bold);
        // Every case has font size 10.
        EXPECT_EQ(st.font_size, 10);
    }
}

TEST(GridLookDrawing, VerdictColumnsAreCentredOthersLeftWithBorder) {
    EXPECT_EQ(GridCellStyle(0, 1, "M").align, TCellAlign::Centre);
    EXPECT_EQ(GridCellStyle(1, 1, "OK").align, TCellAlign::Centre);
    // The verdict column keeps no border in its background, unlike plain cells.
    EXPECT_FALSE(GridCellStyle(1, 1, "OK").border_in_background);
    const TCellStyle st = GridCellStyle(5, 1, "12.3");
    EXPECT_EQ(st.align, TCellAlign::Left);
    EXPECT_EQ(st.inset, 2);
    EXPECT_TRUE(st.border_in_background);
}

class GridLookDetail : public ::testing::Test {
  protected:
    // Tables are rebuilt before each test so CellClicked can look up rows.
    void SetUp() override { tables.Rebuild(true); }
    TObisTables tables;
    TResultsGrid grid;
    TGridLook look{grid};
};

TEST_F(GridLookDetail, CrcRowShowsTableRow150AndMakesLabelsVisible) {
    EXPECT_FALSE(look.detail.labels_visible);
    grid.SetCell(0, 1, "M");
    // Column 0 "M" and column 9 "150" make the click show table row 150.
    grid.SetCell(9, 1, "150");
    look.CellClicked(1, tables);
    EXPECT_TRUE(look.detail.labels_visible);
    EXPECT_EQ(look.detail.values[0], "CRC 16, from \".\" to \"!\"");
    EXPECT_EQ(look.detail.values[1], "CRC");
    EXPECT_EQ(look.detail.values[2], "MSB first");
    EXPECT_EQ(look.detail.values[4], "polynominal: x^16+x^15+x^2+1");
    EXPECT_EQ(look.detail.values[5], "na");
}

TEST_F(GridLookDetail, TitleEmptyAndForeignRowsShowRowZero) {
    grid.AddRow();
    grid.SetCell(9, 2, "9999");
    for (int row : {0, 1, 2, 50}) {
        // Each value is filled with "x" first, so the check proves the click rewrote it.
        look.detail.values.fill("x");
        // Row 0 is the title, row 1 has no number in column 9, row 2 has one missing from the
        // tables, and row 50 is past the grid: each shows "na".
        look.CellClicked(row, tables);
        for (const std::string& v : look.detail.values) EXPECT_EQ(v, "na") << "row " << row;
    }
}

TEST_F(GridLookDetail, SuperfluousRowEmptiesValuesAndLeavesLabelVisibility) {
    // An "S" row empties the values and leaves the labels as they were: hidden stay hidden,
    // visible stay visible.
    grid.SetCell(0, 1, "S");
    grid.SetCell(9, 1, "25");
    look.detail.values.fill("x");
    look.CellClicked(1, tables);
    for (const std::string& v : look.detail.values) EXPECT_EQ(v, "");
    EXPECT_FALSE(look.detail.labels_visible);

    grid.SetCell(0, 1, "M");
    look.CellClicked(1, tables);
    EXPECT_TRUE(look.detail.labels_visible);
    grid.SetCell(0, 1, "S");
    look.CellClicked(1, tables);
    EXPECT_TRUE(look.detail.labels_visible);
    EXPECT_EQ(look.detail.values[1], "");
}

std::string Hex(TRgb c) {
    char b[16];
    // Lowercase #rrggbb, as the report writes its colours.
    std::snprintf(b, sizeof b, "#%02x%02x%02x", c.r, c.g, c.b);
    return b;
}

// The report keeps a colour table of its own (it is made below the window);
// every requirement and verdict cell must come out as the window paints it,
// on odd and even rows.
TEST(GridLookReport, MarkCellsHaveTheWindowsColours) {
    TCheckSession session;
    session.Start();
    const std::string telegram = test_data::Telegram("dsmr_parser__v5.txt");
    session.Check(telegram, NL_DSMR502);
    TSessionFigures figures;
    TSessionTelegram t;
    t.text = telegram;
    t.check = &session.check;
    t.mode = NL_DSMR502;
    // One checked telegram is added so the report has figures to render.
    figures.Add_telegram(t);

    // Nine pairs written twice fill rows 1 to 18; as 9 is odd, each pair lands once on an odd and
    // once on an even row, e.g. M and OK on rows 1 and 10.
    const char* const marks[][2] = {
        {"M", "OK"},  {"O", "NOK"}, {"?", "PAR"},   {"S", "???"}, {"M", "MIS"},
        {"O", "SUP"}, {"na", "na"}, {"x", "other"}, {"?", ""},
    };
    TResultsGrid& grid = session.grid;
    std::int32_t rows = 0;
    for (int twice = 0; twice < 2; ++twice) {
        for (const auto& m : marks) {
            ++rows;
            // The checked telegram must have given the grid enough rows; the loop only overwrites
            // their first two cells.
            ASSERT_LT(rows, grid.RowCount());
            grid.SetCell(0, rows, m[0]);
            grid.SetCell(1, rows, m[1]);
        }
    }
    TReportContext context;
    context.grid = &grid;
    // 18 after both passes.
    context.grid_rows = rows;
    const std::string html = Session_report_html(figures, context);
    // The table's rows in order, after its title row.
    std::size_t at = html.find("The last telegram&#39;s rows");
    ASSERT_NE(at, std::string::npos);
    // Skips the table's title row, so the next "<tr>" found is grid row 1.
    at = html.find("</tr>", at);
    for (std::int32_t row = 1; row <= rows; ++row) {
        std::string expected = "<tr>";
        for (std::int32_t col = 0; col <= 1; ++col) {
            const std::string& text = grid.Cell(col, row);
            // The expected colours come from the window's own style of the same cell, so any
            // difference in the report's table fails the row.
            const TCellStyle st = GridCellStyle(col, row, text);
            expected += "<td class=\"v\" style=\"color:" + Hex(st.text) +
                        ";background:" + Hex(st.background) + "\">" + text + "</td>";
        }
        at = html.find("<tr>", at);
        ASSERT_NE(at, std::string::npos) << "row " << row;
        EXPECT_EQ(html.substr(at, expected.size()), expected) << "row " << row;
        // Moves past the matched "<tr>" so the next search finds the following row.
        ++at;
    }
}

}  // namespace
