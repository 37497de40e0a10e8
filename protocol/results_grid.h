// The results grid as a model: a title row and one row per telegram line, the
// CRC row and the missing mandatory codes; the columns the user shows or
// hides and their widths; how each cell is to be drawn; and the detail panel
// of a clicked row. The window only paints what this model decides.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/types.h"
#include "codes/obis_table.h"

inline constexpr std::int32_t kGridColumns = 10;
// Columns 0 to 8 have a title, a check box and a managed width; column 9
// holds the table row number.
inline constexpr std::int32_t kManagedColumns = 9;
inline constexpr std::int32_t kColumnSizeEntries = 21;
inline constexpr std::int32_t kGridStartRows = 2;
inline constexpr std::int32_t kGridDefaultRowHeight = 20;
inline constexpr std::int32_t kColumnRowNumber = 9;

struct TGridColumnInfo {
    std::string_view title;
    std::string_view check_box;  // element name of the column's check box
    std::string_view caption;    // caption of that check box
    std::int32_t start_width;
};

inline constexpr std::array<TGridColumnInfo, kGridColumns> kGridColumnInfo{{
    {"M/O", "cb_MO_column", "Mandatory/Optional", 28},
    {"RES", "cb_Result", "Result", 42},
    {"Unparsed P1 line", "cb_Unparsed_line", "Unparsed P1 line", 280},
    {"REQ.OBIS", "cb_Required_obis", "Required OBIS", 105},
    {"OBIS", "cb_OBIS", "OBIS", 84},
    {"Value", "cb_Value", "Value", 175},
    {"Units", "cb_unit", "Units", 56},
    {"Description", "cb_Description", "Description", 490},
    {"Remark", "cb_Remarks", "Remarks", 280},
    {"", "", "", 100},
}};
static_assert(kGridColumnInfo[0].start_width == 28 && kGridColumnInfo[8].start_width == 280);
static_assert(kGridColumnInfo[kColumnRowNumber].title.empty());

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

// A number no other grid object has had in this process: a copy or a moved
// grid gets a new one (and so does the grid moved from), so that change
// stamps of two grids are never taken for one another.
class TGridIdentity {
  public:
    TGridIdentity() : id_(Next()) {}
    TGridIdentity(const TGridIdentity&) : id_(Next()) {}
    TGridIdentity(TGridIdentity&& other) noexcept : id_(Next()) { other.id_ = Next(); }
    TGridIdentity& operator=(const TGridIdentity& other) {
        if (this != &other) id_ = Next();
        return *this;
    }
    TGridIdentity& operator=(TGridIdentity&& other) noexcept {
        if (this != &other) {
            id_ = Next();
            other.id_ = Next();
        }
        return *this;
    }
    std::uint64_t value() const { return id_; }

  private:
    static std::uint64_t Next() {
        static std::atomic<std::uint64_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    std::uint64_t id_;
};

class TResultsGrid {
  public:
    TResultsGrid();

    // --- Cells -----------------------------------------------------------
    std::int32_t RowCount() const { return static_cast<std::int32_t>(rows_.size()); }
    // Empties every cell and keeps the row count (and the strings' storage).
    void ClearCells();
    // Empties the cells of rows first_row and below, keeping the row count.
    void ClearRowsFrom(std::int32_t first_row);
    // Columns 0 to 8 of row 0 get their titles; column 9 gets none.
    void Set_titles();
    void AddRow();
    // Out-of-range cells read as empty and ignore writes.
    // Inline: the terminal checker reads every cell of every row it prints.
    const std::string& Cell(std::int32_t col, std::int32_t row) const {
        if (static_cast<std::uint32_t>(col) < static_cast<std::uint32_t>(kGridColumns) &&
            static_cast<std::size_t>(static_cast<std::uint32_t>(row)) < rows_.size())
            return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
        return Empty_cell();
    }
    // The ten cells of a row at once; nullptr out of range.
    const std::array<std::string, kGridColumns>* RowCells(std::int32_t row) const {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(row)) < rows_.size()
                   ? &rows_[static_cast<std::size_t>(row)]
                   : nullptr;
    }
    void SetCell(std::int32_t col, std::int32_t row, std::string_view text);
    // Writes a cell only when its text changes: a grid refilled with much the
    // same telegram again and again then costs a comparison per cell.
    void PutCell(std::int32_t col, std::int32_t row, std::string_view text) {
        std::string& cell = rows_[row][col];
        if (row >= used_rows_) used_rows_ = row + 1;
        if (!Same_text(cell, text)) {
            cell.assign(text);
            Changed(row);
        }
    }
    // The ten cells of a row at once, each written only when its text
    // changes (as PutCell); the row's stamp moves once when any did.
    void PutRow(std::int32_t row, const std::array<std::string_view, kGridColumns>& cells) {
        std::array<std::string, kGridColumns>& r = rows_[static_cast<std::size_t>(row)];
        if (row >= used_rows_) used_rows_ = row + 1;
        bool changed = false;
        for (std::size_t c = 0; c < kGridColumns; ++c) {
            if (!Same_text(r[c], cells[c])) {
                Assign(r[c], cells[c]);
                changed = true;
            }
        }
        if (changed) Changed(row);
    }
    // The general assignment takes its overlap checks through a replace; a
    // cell's new text rarely lies in the cell itself.
    static void Assign(std::string& cell, std::string_view text) {
        const char* own = cell.data();
        if (text.data() >= own && text.data() <= own + cell.size()) {
            cell.assign(text);
            return;
        }
        cell.clear();
        cell.append(text.data(), text.size());
    }
    // Direct access for writers that build a cell in place (no range check;
    // the caller owns the row). The row counts as changed now: the text is
    // to be written before anyone reads the row again, not later through a
    // kept reference.
    std::string& CellRef(std::int32_t col, std::int32_t row) {
        if (row >= used_rows_) used_rows_ = row + 1;
        Changed(row);
        return rows_[row][col];
    }

    // --- Change tracking -------------------------------------------------
    // For readers that keep what they made of a row (the terminal checker's
    // output forms): while the grid's Identity and a row's stamp stay the
    // same, so do the row's ten cells. Every write gets a new stamp (a write
    // that keeps the text may or may not); stamp 0 means every cell is empty.
    // Rows out of range read as stamp 0, like their cells.
    std::uint64_t Identity() const { return identity_.value(); }
    std::uint64_t RowStamp(std::int32_t row) const {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(row)) < stamps_.size()
                   ? stamps_[static_cast<std::size_t>(row)]
                   : 0;
    }

    // --- Columns ---------------------------------------------------------
    // Stored widths, indexed by column; entry 9 is stored but never applied.
    std::array<std::int32_t, kColumnSizeEntries> column_size{};
    // Ticked state of the nine column check boxes.
    std::array<bool, kManagedColumns> column_checked{};
    // Widths as the grid shows them.
    std::array<std::int32_t, kGridColumns> column_width{};

    // Start-up: start widths, all boxes ticked, then set_columns.
    void SetupColumns();
    // Width of column c := column_size[c] when ticked, 0 when not (c = 0..8);
    // then the titles again. Column 9 keeps its width.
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
    TCellStyle CellStyle(std::int32_t col, std::int32_t row) const;

    // --- Detail panel ----------------------------------------------------
    TDetailPanel detail;
    // Row r clicked: shows the reference-table row named by column 9 (row 0
    // for the title row and empty rows); a superfluous row ("S") only empties
    // the values.
    void CellClicked(std::int32_t row, const TObisTables& tables);

  private:
    static const std::string& Empty_cell();
    void Changed(std::int32_t row) { stamps_[static_cast<std::size_t>(row)] = ++last_stamp_; }

    std::vector<std::array<std::string, kGridColumns>> rows_;
    // Per row, the stamp of its last write; never reused within a grid.
    std::vector<std::uint64_t> stamps_;
    std::uint64_t last_stamp_ = 0;
    TGridIdentity identity_;
    // Rows below this one are known to be empty, so clearing stays cheap
    // when the grid has grown large once.
    std::int32_t used_rows_ = 0;
};

// Decides the style of a cell from its text, row and column alone.
TCellStyle GridCellStyle(std::int32_t col, std::int32_t row, std::string_view text);
