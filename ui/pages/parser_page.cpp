/*
 * Builds the Parser page's widgets and places every one of them by hand; no layout manager is
 * used. Apply_layout sets all geometries from a TFormLayout and stores it, and resizeEvent and
 * Show_version_notice replay the stored layout. The column check boxes and the grid view report
 * the user's changes outward as signals, while the look, held by reference, supplies the check
 * states. The twelve labels form the detail panel, with one caption label and one value label per
 * entry, found through kDetailCaptionLabels and kDetailValueLabels, which count from 1.
 */
#include "ui/pages/parser_page.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "app/telvane/window_text.h"

namespace {

constexpr int kMargin = 6;
// Each of the three check-box columns is this wide; the detail panel starts to their right.
constexpr int kCheckBoxWidth = 150;
constexpr int kResetWidth = 120;
// Share of the detail panel's width per entry, in its order: description,
// OBIS reference, attribute, class ID, value format, value unit.
constexpr std::array<int, 6> kDetailShare = {32, 14, 12, 10, 19, 13};
// The longest text an entry of the detail panel shows on one line: the
// longest reference code.
constexpr char kDetailLongestCode[] = "0-0:96.14.0.255";
constexpr int kSourceHeight = 18;

// Measures rich text as laid out on one line in the label's font: idealWidth with no document
// margin, rounded up, plus 4 pixels. A caption measured at 57.2 pixels gives 62.
int Plain_width(const QLabel* label, const QString& rich_text) {
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setHtml(rich_text);
    doc.setDocumentMargin(0);
    return static_cast<int>(std::ceil(doc.idealWidth())) + 4;
}

}  // namespace

TParserPage::TParserPage(const TGridLook& look, QWidget* parent)
    : QWidget(parent), look_(look), grid_view_(new TResultsGridView(look, this)) {
    // Each managed column gets a check box whose state comes from the look and whose clicks go out
    // with the column index; the page never writes to the look.
    for (int c = 0; c < kManagedColumns; ++c) {
        const TGridColumnInfo& info = kGridColumnInfo[c];
        auto* box = new QCheckBox(Text_from_tables(info.caption), this);
        box->setObjectName(Text_from_tables(info.check_box));
        box->setChecked(look.column_checked[c]);
        connect(box, &QCheckBox::clicked, this,
                [this, c](bool checked) { emit Column_check_box_clicked(c, checked); });
        check_boxes_[c] = box;
    }
    // HTMLabel1 to HTMLabel12 are stored at n - 1 and stay hidden until Show_detail shows them.
    for (int n = 1; n <= 12; ++n) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("HTMLabel%1").arg(n));
        label->setTextFormat(Qt::RichText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->hide();
        labels_[n - 1] = label;
    }
    for (std::size_t k = 0; k < kDetailCaptionLabels.size(); ++k) {
        labels_[kDetailCaptionLabels[k] - 1]->setText(Text_from_tables(TDetailPanel::kCaptions[k]));
        // Values may take two lines; captions keep to one.
        labels_[kDetailValueLabels[k] - 1]->setWordWrap(true);
    }
    source_ = new QLabel(this);
    source_->setObjectName(QStringLiteral("lb_grid_source"));
    source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("lb_version_notice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setStyleSheet(QStringLiteral(
        "QLabel { background: #FFF4CE; border: 1px solid #E0C060; padding: 3px 6px; }"));
    notice_->hide();
    reset_ = new QPushButton(QStringLiteral("Reset counters"), this);
    reset_->setObjectName(QStringLiteral("Button_Reset_CRC_counters"));

    connect(reset_, &QPushButton::clicked, this, &TParserPage::Reset_counters_clicked);
    problems_ = new QCheckBox(QStringLiteral("Problems only"), this);
    problems_->setObjectName(QStringLiteral("cb_Problems_only"));
    problems_->setToolTip(QStringLiteral("Shows only the rows whose verdict is not OK, and the CRC row"));
    connect(problems_, &QCheckBox::toggled, grid_view_, &TResultsGridView::Set_problems_only);
    connect(grid_view_, &TResultsGridView::Column_resized, this, &TParserPage::Column_resized);
    connect(grid_view_, &TResultsGridView::Row_clicked, this, &TParserPage::Row_clicked);
}

void TParserPage::Apply_layout(const TFormLayout& l) {
    layout_ = l;
    // T, the top of the first check-box row, is also the line the grid must end above.
    const int T = l.check_box_row_top[0];
    const int w = std::max(width(), 100);
    source_->setGeometry(kMargin, 2, w - 2 * kMargin, kSourceHeight);
    int grid_top = 2 + kSourceHeight;
    // A shown notice is as tall as its wrapped text needs at this width, and it pushes the grid
    // down by that height plus 4.
    if (!notice_->isHidden()) {
        const int h = notice_->heightForWidth(w - 2 * kMargin);
        notice_->setGeometry(kMargin, grid_top, w - 2 * kMargin, h);
        grid_top += h + 4;
    }
    // The grid fills down to one margin above the check boxes, but it is never less than 20 pixels
    // high.
    grid_view_->setGeometry(kMargin, grid_top, w - 2 * kMargin,
                            std::max(T - kMargin - grid_top, 20));
    // kCheckBoxRows lays the nine columns out three by three: row r sits at check_box_row_top[r],
    // and the i-th box in the row sits at kMargin + i × 150.
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 3; ++i) {
            const int column = kCheckBoxRows[row][i];
            check_boxes_[column]->setGeometry(kMargin + i * kCheckBoxWidth,
                                              l.check_box_row_top[row], kCheckBoxWidth - 4, 17);
        }
    }
    const int reset_left = w - kMargin - kResetWidth;
    reset_->setGeometry(reset_left, l.reset_button_top, kResetWidth, 25);
    problems_->setGeometry(reset_left, l.reset_button_top + 30, kResetWidth, 22);

    // The detail panel runs from 8 pixels right of the check boxes to 10 pixels left of the reset
    // button, and it is at least 60 pixels wide.
    const int detail_left = kMargin + 3 * kCheckBoxWidth + 8;
    const int detail_width = std::max(reset_left - 10 - detail_left, 60);
    // Each entry its share, but at least as wide as its caption and, for
    // the reference, its longest code; the description, which may take two
    // lines, gives up what the others need.
    std::array<int, kDetailShare.size()> widths{};
    int needed = 0;
    for (std::size_t k = 0; k < kDetailShare.size(); ++k) {
        QLabel* caption = labels_[kDetailCaptionLabels[k] - 1];
        int least = Plain_width(caption, caption->text()) + 6;
        // Entry 1 is the reference. Its value font must fit the longest code on one line, plus 10
        // pixels.
        if (k == 1) {
            const QFontMetrics fm(labels_[kDetailValueLabels[k] - 1]->font());
            least =
                std::max(least, fm.horizontalAdvance(QString::fromLatin1(kDetailLongestCode)) + 10);
        }
        widths[k] = std::max(detail_width * kDetailShare[k] / 100, least);
        needed += widths[k];
    }
    // The description gives up the excess but keeps at least 40 pixels. The clamp at 0 covers a
    // description that is already under 40.
    if (needed > detail_width) {
        const int taken = std::min(needed - detail_width, widths[0] - 40);
        widths[0] -= std::max(taken, 0);
        needed -= std::max(taken, 0);
    }
    // A window too narrow for them all: every entry gives up its part, so
    // that none runs into the button.
    if (needed > detail_width) {
        // Example: detail_width 300 with widths 40, 110, 50, 50, 57, 50 (needed 357) scales each
        // by 300/357, giving 33, 92, 42, 42, 47, 42, a total of 298.
        for (int& w : widths) w = w * detail_width / needed;
    }
    int x = detail_left;
    for (std::size_t k = 0; k < kDetailShare.size(); ++k) {
        const int cw = widths[k];
        // Each label is 6 pixels narrower than its share, which leaves a gap between entries. A
        // value label is 34 pixels high, room for two wrapped lines.
        labels_[kDetailCaptionLabels[k] - 1]->setGeometry(x, l.detail_caption_top, cw - 6, 18);
        labels_[kDetailValueLabels[k] - 1]->setGeometry(x, l.detail_value_top, cw - 6, 34);
        x += cw;
    }
}

void TParserPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizes replay the last layout given, but only one with a positive H.
    if (layout_.H > 0) Apply_layout(layout_);
}

void TParserPage::Show_columns() {
    // Re-reads the check states from the look. setChecked does not emit clicked, so this sends no
    // Column_check_box_clicked back out.
    for (int c = 0; c < kManagedColumns; ++c) check_boxes_[c]->setChecked(look_.column_checked[c]);
    grid_view_->Apply_column_widths();
}

void TParserPage::Show_source(const QString& text) {
    if (source_->text() != text) source_->setText(text);
}

void TParserPage::Show_version_notice(const QString& text) {
    // Returns early when the text is unchanged and the visibility already matches it. Otherwise
    // the grid moves, so the layout is replayed.
    if (text == notice_->text() && text.isEmpty() == notice_->isHidden()) return;
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
    if (layout_.H > 0) Apply_layout(layout_);
}

void TParserPage::Show_detail(const TDetailPanel& detail) {
    // Values fill the entries in order. The tooltip repeats the value, in case two lines cannot
    // hold it in full.
    for (std::size_t k = 0; k < detail.values.size(); ++k) {
        QLabel* value = labels_[kDetailValueLabels[k] - 1];
        value->setText(Text_from_tables(detail.values[k]));
        value->setToolTip(value->text());
    }
    // All twelve labels, captions included, follow one visibility flag.
    for (QLabel* label : labels_) label->setVisible(detail.labels_visible);
}
