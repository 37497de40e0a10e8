// How the window shows the results grid: the colours and alignment of each
// cell, the columns the user shows or hides with their widths, and the detail
// panel of a clicked row. TGridLook reads the grid the check fills
// (protocol/results_grid.h) and never writes it; the window only paints what
// it decides. Plain C++, so that a test or a fuzzer can use it alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "codes/obis_table.h"
#include "common/types.h"
#include "protocol/results_grid.h"

inline constexpr std::int32_t kColumnSizeEntries = 21;
inline constexpr std::int32_t kGridDefaultRowHeight = 20;

// A column's check box on the "Parser" page and its width at start-up (the
// title is the grid's own, kGridColumnTitles).
struct TGridColumnInfo {
    std::string_view check_box;  // element name of the column's check box
    std::string_view caption;    // caption of that check box
    std::int32_t start_width;
};

inline constexpr std::array<TGridColumnInfo, kGridColumns> kGridColumnInfo{{
    {"cb_MO_column", "Mandatory/Optional", 28},
    {"cb_Result", "Result", 42},
    {"cb_Unparsed_line", "Unparsed P1 line", 280},
    {"cb_Required_obis", "Required OBIS", 105},
    {"cb_OBIS", "OBIS", 84},
    {"cb_Value", "Value", 175},
    {"cb_unit", "Units", 56},
    {"cb_Description", "Description", 490},
    {"cb_Remarks", "Remarks", 280},
    {"", "", 100},
}};
static_assert(kGridColumnInfo[0].start_width == 28 && kGridColumnInfo[8].start_width == 280);
static_assert(kGridColumnInfo[kColumnRowNumber].check_box.empty());

inline constexpr TRgb kClBlack{0, 0, 0};
inline constexpr TRgb kClWhite{255, 255, 255};
inline constexpr TRgb kClSilver{192, 192, 192};
inline constexpr TRgb kClYellow{255, 255, 0};
inline constexpr TRgb kClGreen{0, 128, 0};
inline constexpr TRgb kClRed{255, 0, 0};
inline constexpr TRgb kClOrange{231, 117, 33};
inline constexpr TRgb kClPurple{155, 0, 155};
inline constexpr TRgb kClDarkGrey{108, 108, 108};
inline constexpr TRgb kClLightGrey{202, 202, 202};
inline constexpr TRgb kClEvenRow{249, 255, 225};
inline constexpr TRgb kClOddRow{223, 235, 255};

enum class TCellAlign : std::uint8_t { Left, Centre };

// Everything the window needs to paint one cell.
struct TCellStyle {
    TRgb text = kClBlack;
    TRgb background = kClWhite;
    bool bold = false;
    TCellAlign align = TCellAlign::Left;
    std::int32_t font_size = 10;
    // Left-aligned cells start their text this far from the left edge and
    // draw their border in the background colour; centred cells are centred
    // in the cell narrowed by this much on the right.
    std::int32_t inset = 2;
    bool border_in_background = false;
};

// Decides the style of a cell from its text, row and column alone.
TCellStyle GridCellStyle(std::int32_t col, std::int32_t row, std::string_view text);

// The six value labels of the detail panel and whether the twelve labels
// (captions and values) are shown.
struct TDetailPanel {
    static constexpr std::array<std::string_view, 6> kCaptions{
        "<b>Description</b> (Value)</b>",
        "<b>OBIS</b> (reference)",
        "<b>Attribute</b>",
        "<b>Class ID</b>",
        "<b>Value Format</b>",
        "<b>Value Unit</b>",
    };
    std::array<std::string, 6> values;
    bool labels_visible = false;  // hidden at start-up
};

class TGridLook {
  public:
    // The grid must outlive the look.
    explicit TGridLook(const TResultsGrid& grid);

    const TResultsGrid& Grid() const { return grid_; }

    // As at start-up: the columns as shipped (SetupColumns) and no detail.
    void Start();

    // --- Columns ---------------------------------------------------------
    // Stored widths, indexed by column; entry 9 is stored but never applied.
    std::array<std::int32_t, kColumnSizeEntries> column_size{};
    // Ticked state of the nine column check boxes.
    std::array<bool, kManagedColumns> column_checked{};
    // Widths as the grid shows them.
    std::array<std::int32_t, kGridColumns> column_width{};

    // Start-up: start widths, all boxes ticked, then set_columns.
    void SetupColumns();
    // Width of column c := column_size[c] when ticked, 0 when not (c = 0..8).
    // Column 9 keeps its width.
    void set_columns();
    // A click on the check box of column c: toggles nothing itself, it sets
    // the box's new state and runs set_columns.
    void CheckBoxClicked(std::int32_t col, bool checked);
    // The same by the box's element name ("cb_unit", ...); false when no box
    // has that name.
    bool CheckBoxClicked(std::string_view element_name, bool checked);
    // The user dragged column c to width w: stored and returned as the text
    // of status panel 3.
    std::string ColumnResized(std::int32_t col, std::int32_t width);

    // --- Drawing ---------------------------------------------------------
    TCellStyle CellStyle(std::int32_t col, std::int32_t row) const {
        return GridCellStyle(col, row, grid_.Cell(col, row));
    }

    // --- Detail panel ----------------------------------------------------
    TDetailPanel detail;
    // Row r clicked: shows the reference-table row named by column 9 (row 0
    // for the title row and empty rows); a superfluous row ("S") only empties
    // the values.
    void CellClicked(std::int32_t row, const TObisTables& tables);

  private:
    const TResultsGrid& grid_;
};
