/*
 * Shows the telegram check's results grid in a QTableView. The model copies the grid's cell texts:
 * grid row 0 becomes the header's titles and grid rows 1 and below become table rows. The delegate
 * and the header both paint through Paint_grid_cell with the style GridCellStyle picks. The view
 * scales the look's column widths to its font and hides rows past the last check, or rows without
 * a problem. It reports drags and clicks in grid-model rows. The model sees new grid contents only
 * when Refresh is called.
 */
#include "ui/results_grid_view.h"

#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <algorithm>
#include <QPainter>
#include <cmath>

#include "app/telvane/results_export.h"
#include "app/telvane/window_text.h"

namespace {

QColor Colour(TRgb c) {
    return {c.r, c.g, c.b};
}

// The columns' widths were made for a font in which this text, the longest
// reference code, is this many pixels wide (it fits "REQ.OBIS").
constexpr char kDesignSample[] = "0-0:96.14.0.255";
// Width_scale divides the measured width of kDesignSample by this. If a font draws it 120 pixels
// wide, the scale is 1.25, so a look width of 80 becomes 100 pixels.
constexpr double kDesignSampleWidth = 96.0;

}  // namespace

// --- Model ---------------------------------------------------------------------------

TResultsGridModel::TResultsGridModel(const TResultsGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {
    // Fills the rows and titles from the grid at once, so the view shows the grid's contents
    // before any later Refresh.
    Refresh();
}

int TResultsGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TResultsGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kGridColumns;
}

QVariant TResultsGridModel::data(const QModelIndex& index, int role) const {
    // Rows at or past rows_ and roles other than display give an empty QVariant, which the view
    // draws as nothing.
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rows_) return {};
    return shown_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
}

QVariant TResultsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kGridColumns)
        return {};
    return shown_titles_[static_cast<std::size_t>(section)];
}

void TResultsGridModel::Refresh() {
    // Grid row 0 is the header, so the table has one row fewer than the grid: 12 grid rows give 11
    // table rows. An empty grid gives 0, not -1.
    const int rows = std::max(0, grid_.RowCount() - 1);
    // The model only grows. When the grid has fewer rows, the surplus table rows keep their last
    // texts and Show_rows hides them.
    if (rows > rows_) {
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        shown_.resize(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < kGridColumns; ++c)
                shown_[r][c] = Grid_cell_text(c, grid_.Cell(c, Grid_row(r)));
        }
        endInsertRows();
    }
    for (int r = 0; r < rows_; ++r) {
        auto& row = shown_[static_cast<std::size_t>(r)];
        for (int c = 0; c < kGridColumns; ++c) {
            QString text = Grid_cell_text(c, grid_.Cell(c, Grid_row(r)));
            // Only cells whose text differs are stored and signalled, one index each, so unchanged
            // cells are not repainted.
            if (text == row[c]) continue;
            row[c] = std::move(text);
            const QModelIndex i = index(r, c);
            emit dataChanged(i, i, {Qt::DisplayRole});
        }
    }
    bool titles_changed = false;
    for (int c = 0; c < kGridColumns; ++c) {
        // Titles come from grid row 0 and are compared the same way. A single headerDataChanged
        // covering every column is sent only if any title differed.
        QString text = Grid_cell_text(c, grid_.Cell(c, 0));
        if (text == shown_titles_[c]) continue;
        shown_titles_[c] = std::move(text);
        titles_changed = true;
    }
    if (titles_changed) emit headerDataChanged(Qt::Horizontal, 0, kGridColumns - 1);
}

// --- Painting ------------------------------------------------------------------------

TRgb Selected_background(TRgb background, const QColor& highlight) {
    // Half way to the selection colour: a selected verdict keeps a hint of its own.
    const auto mix = [](std::uint8_t a, int b) { return static_cast<std::uint8_t>((a + b) / 2); };
    // Each channel is the integer mean of the two: a red of 255 with a highlight red of 0 gives
    // 127.
    return {mix(background.r, highlight.red()), mix(background.g, highlight.green()),
            mix(background.b, highlight.blue())};
}

void Paint_grid_cell(QPainter* p, const QRect& rect, const TCellStyle& style, const QString& text,
                     const QFont& base_font) {
    p->save();
    p->fillRect(rect, Colour(style.background));
    QFont f = base_font;
    // Size and weight come from the style, and everything else about the font comes from
    // base_font.
    f.setPointSize(style.font_size);
    f.setBold(style.bold);
    p->setFont(f);
    p->setPen(Colour(style.text));
    // Centred text loses inset pixels on the right. Left-aligned text starts inset pixels in and
    // is clipped to the cell, so a long text cannot run into the next column.
    if (style.align == TCellAlign::Centre) {
        p->drawText(rect.adjusted(0, 0, -style.inset, 0), Qt::AlignCenter | Qt::TextSingleLine,
                    text);
    } else {
        p->setClipRect(rect);
        p->drawText(rect.adjusted(style.inset, 0, 0, 0),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    // With border_in_background, the outline is drawn in the cell's own background colour, so no
    // line shows. Otherwise light grey right and bottom edges draw the grid that
    // setShowGrid(false) turns off.
    if (style.border_in_background) {
        p->setPen(Colour(style.background));
        p->setBrush(Qt::NoBrush);
        p->drawRect(rect.adjusted(0, 0, -1, -1));
    } else {
        // Centred cells keep the grid's lines.
        p->setPen(QColor(200, 200, 200));
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
    }
    p->restore();
}

TResultsGridDelegate::TResultsGridDelegate(const TResultsGrid& grid, QObject* parent)
    : QStyledItemDelegate(parent), grid_(grid) {}

void TResultsGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const int col = index.column();
    const int row = TResultsGridModel::Grid_row(index.row());
    // The style depends on the column, the grid row (table row + 1) and the cell's content.
    TCellStyle style = GridCellStyle(col, row, grid_.Cell(col, row));
    // Selection is shown by blending the highlight into the style's background, so the verdict
    // colour still shows.
    if (option.state & QStyle::State_Selected)
        style.background =
            Selected_background(style.background, option.palette.color(QPalette::Highlight));
    Paint_grid_cell(p, option.rect, style, index.data(Qt::DisplayRole).toString(), option.font);
}

TResultsGridHeader::TResultsGridHeader(const TResultsGrid& grid, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), grid_(grid) {}

void TResultsGridHeader::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const {
    // The section index is the column; the section is styled as grid row 0.
    TCellStyle style = GridCellStyle(logicalIndex, 0, grid_.Cell(logicalIndex, 0));
    // Section edges stay visible: they are where a column is dragged.
    style.border_in_background = false;
    Paint_grid_cell(p, rect, style, model()->headerData(logicalIndex, Qt::Horizontal).toString(),
                    font());
}

// --- View ------------------------------------------------------------------------------

TResultsGridView::TResultsGridView(const TGridLook& look, QWidget* parent)
    : QTableView(parent),
      look_(look),
      grid_(look.Grid()),
      model_(new TResultsGridModel(grid_, this)) {
    setObjectName(QStringLiteral("AdvColumnGrid1"));
    auto* header = new TResultsGridHeader(grid_, this);
    setHorizontalHeader(header);
    setModel(model_);
    setItemDelegate(new TResultsGridDelegate(grid_, this));
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    // Rows have a fixed height, and the header is the same height. Minimum section sizes of 1
    // allow the look's small sizes.
    verticalHeader()->setDefaultSectionSize(kGridDefaultRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1);
    header->setFixedHeight(kGridDefaultRowHeight);
    // Columns keep exactly the look's widths; the last one is not stretched to fill the view.
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    setShowGrid(false);
    // Rows can be selected for "Copy rows".
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Runs before the sectionResized connection exists, so these first widths are never reported.
    Apply_column_widths();

    // Converts a dragged width back to the look's units by dividing by Width_scale and rounding,
    // with a minimum of 1: 150 pixels at scale 1.25 reports 120. Widths set by Apply_column_widths
    // (applying_) are not reported, and neither are zero widths.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!applying_ && width > 0)
            emit Column_resized(column,
                                std::max(1, static_cast<int>(std::lround(width / Width_scale()))));
    });
    // A click on the header reports grid row 0, the title row.
    connect(header, &QHeaderView::sectionClicked, this, [this](int) { emit Row_clicked(0); });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        emit Row_clicked(TResultsGridModel::Grid_row(index.row()));
    });
}

double TResultsGridView::Width_scale() const {
    QFont f = font();
    // Measured in the view's font at the point size of a default TCellStyle, so the scale follows
    // the font family and the screen.
    f.setPointSize(TCellStyle{}.font_size);
    return QFontMetricsF(f).horizontalAdvance(QString::fromLatin1(kDesignSample)) /
           kDesignSampleWidth;
}

void TResultsGridView::Apply_column_widths() {
    applying_ = true;
    const double scale = Width_scale();
    for (int c = 0; c < kGridColumns; ++c) {
        // A width of 0 or less hides the column instead of sizing it.
        const int w = look_.column_width[c];
        setColumnHidden(c, w <= 0);
        if (w > 0) horizontalHeader()->resizeSection(c, static_cast<int>(std::lround(w * scale)));
    }
    applying_ = false;
}

void TResultsGridView::Show_rows(int rows) {
    const int count = model_->rowCount();
    rows = std::clamp(rows, 0, count);
    // True on the first call (shown_rows_ is -1) or when fewer rows are shown than before.
    const bool fewer = shown_rows_ < 0 || rows < shown_rows_;
    for (int r = 0; r < count; ++r) {
        // A row is hidden when it is past the requested count, or when "Problems only" is on and
        // Grid_row_is_problem says its grid row is no problem.
        const bool hidden = r >= rows || (problems_only_ &&
                                          !Grid_row_is_problem(grid_, TResultsGridModel::Grid_row(r)));
        // Rows already in the wanted state are left alone.
        if (isRowHidden(r) != hidden) setRowHidden(r, hidden);
    }
    shown_rows_ = rows;
    // A shorter telegram starts at its top.
    if (fewer) scrollToTop();
}

void TResultsGridView::Set_problems_only(bool on) {
    if (problems_only_ == on) return;
    problems_only_ = on;
    // Setting shown_rows_ to -1 makes Show_rows treat the call as a first one: it re-checks every
    // row and scrolls to the top. A view never shown yet keeps 0 rows.
    const int rows = shown_rows_ < 0 ? 0 : shown_rows_;
    shown_rows_ = -1;
    Show_rows(rows);
}

std::vector<int> TResultsGridView::Selected_grid_rows() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) return rows;
    // Hidden rows in the selection are left out, so only rows that can be seen are returned.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (!isRowHidden(index.row())) rows.push_back(TResultsGridModel::Grid_row(index.row()));
    if (rows.empty()) {
        // Cells selected rather than whole rows: their rows.
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            if (!isRowHidden(index.row())) rows.push_back(TResultsGridModel::Grid_row(index.row()));
    }
    // selectedIndexes gives one entry per cell, so a row with 5 selected cells appears 5 times
    // until it is sorted and deduplicated here.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
