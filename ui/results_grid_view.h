// The results grid AdvColumnGrid1 as a Qt model and view over the grid model
// of the telegram check, painted and sized as the window's grid look says
// (app/telvane/grid_look.h). Row 0 of the grid model, the title row, is the
// header of the view, so it stays in sight and its sections are what the
// user drags to resize a column; rows 1 and below are the table's rows.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <array>
#include <vector>

#include "app/telvane/grid_look.h"
#include "protocol/results_grid.h"

class TResultsGridModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit TResultsGridModel(const TResultsGrid& grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The grid model's cells changed; new rows are taken in.
    void Refresh();
    // Row of the grid model shown in a table row.
    static int Grid_row(int table_row) { return table_row + 1; }
    const TResultsGrid& Grid() const { return grid_; }

  private:
    const TResultsGrid& grid_;
    int rows_ = 0;
    // The texts as last shown, so a new telegram repaints only the cells
    // that changed: from one meter that is mostly the values.
    std::vector<std::array<QString, kGridColumns>> shown_;
    std::array<QString, kGridColumns> shown_titles_;
};

// Paints a cell exactly as the window's style for it says (GridCellStyle).
class TResultsGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    TResultsGridDelegate(const TResultsGrid& grid, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    const TResultsGrid& grid_;
};

// The title row: the header sections painted with the style of row 0.
class TResultsGridHeader : public QHeaderView {
    Q_OBJECT

  public:
    TResultsGridHeader(const TResultsGrid& grid, QWidget* parent = nullptr);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

  private:
    const TResultsGrid& grid_;
};

// The background of a selected cell whose own is background.
TRgb Selected_background(TRgb background, const QColor& highlight);

// Draws one cell's text and background in rect by the style.
void Paint_grid_cell(QPainter* painter, const QRect& rect, const TCellStyle& style,
                     const QString& text, const QFont& base_font);

class TResultsGridView : public QTableView {
    Q_OBJECT

  public:
    TResultsGridView(const TGridLook& look, QWidget* parent = nullptr);

    TResultsGridModel* Model() const { return model_; }
    // Widths as the grid's look holds them, scaled to the font; a width of
    // 0 hides the column.
    void Apply_column_widths();
    void Refresh() { model_->Refresh(); }
    // Shows table rows 0 to rows - 1 only (grid rows 1 to rows): those the
    // last check filled. The model may hold more.
    void Show_rows(int rows);
    int Shown_rows() const { return shown_rows_; }
    // "Problems only": of those, the rows whose verdict is not OK and the
    // CRC row (as telvane-check --problems).
    void Set_problems_only(bool on);
    bool Problems_only() const { return problems_only_; }
    // The selected rows that are shown, in grid-model rows, top to bottom.
    std::vector<int> Selected_grid_rows() const;
    // The look's widths are pixels of the font they were made for;
    // the view's are that many times wider.
    double Width_scale() const;

  signals:
    // The user dragged a column to a new width.
    void Column_resized(int column, int width);
    // A cell was clicked, in grid-model rows (0: the title row).
    void Row_clicked(int grid_row);

  private:
    const TGridLook& look_;
    const TResultsGrid& grid_;
    TResultsGridModel* model_;
    bool problems_only_ = false;
    bool applying_ = false;
    int shown_rows_ = -1;
};
