/*
 * Grid model: rows start empty with stamp 0, writes raise used_rows_ and move a row's stamp, and
 * clearing empties only rows below used_rows_, resetting their stamps to 0.
 */
#include "protocol/results_grid.h"

namespace {

const std::string kEmptyCell;

}  // namespace

TResultsGrid::TResultsGrid() : rows_(kGridStartRows), stamps_(kGridStartRows, 0) {
    Set_titles();
}

void TResultsGrid::ClearCells() {
    // Row 0's titles are cleared too; Set_titles writes them back.
    ClearRowsFrom(0);
}

void TResultsGrid::ClearRowsFrom(std::int32_t first_row) {
    if (first_row < 0) first_row = 0;
    for (std::int32_t r = first_row; r < used_rows_; ++r) {
        for (std::string& cell : rows_[r]) cell.clear();
        stamps_[r] = 0;
    }
    // Every row from first_row on is now empty, so used_rows_ drops to first_row; a first_row past
    // it changes nothing.
    if (used_rows_ > first_row) used_rows_ = first_row;
}

void TResultsGrid::Set_titles() {
    for (std::int32_t c = 0; c < kManagedColumns; ++c) {
        PutCell(c, 0, kGridColumnTitles[c]);
    }
    if (used_rows_ < 1) used_rows_ = 1;
}

void TResultsGrid::AddRow() {
    rows_.emplace_back();
    stamps_.push_back(0);
}

const std::string& TResultsGrid::Empty_cell() {
    return kEmptyCell;
}

void TResultsGrid::SetCell(std::int32_t col, std::int32_t row, std::string_view text) {
    if (col < 0 || col >= kGridColumns || row < 0 || row >= RowCount()) return;
    if (row >= used_rows_) used_rows_ = row + 1;
    rows_[row][col].assign(text);
    // Unlike PutCell, this moves the row's stamp even when the text is unchanged.
    Changed(row);
}
