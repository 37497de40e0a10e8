// The results grid as a model: a title row and one row per telegram line, the
// CRC row and the missing mandatory codes, with a change stamp per row. The
// outputs read its cells (the column titles of row 0 among them); how the
// window shows them (colours, column widths, the detail panel) is the
// window's own (app/telvane/grid_look.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

inline constexpr std::int32_t kGridColumns = 10;
// Columns 0 to 8 have a title (and in the window a check box and a width of
// their own); column 9 holds the table row number.
inline constexpr std::int32_t kManagedColumns = 9;
inline constexpr std::int32_t kGridStartRows = 2;
inline constexpr std::int32_t kColumnRowNumber = 9;

// The titles of columns 0 to 8, the cells of row 0; column 9 has none.
inline constexpr std::array<std::string_view, kGridColumns> kGridColumnTitles{
    "M/O",   "RES",   "Unparsed P1 line", "REQ.OBIS", "OBIS",
    "Value", "Units", "Description",      "Remark",   "",
};
static_assert(kGridColumnTitles[kColumnRowNumber].empty());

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

