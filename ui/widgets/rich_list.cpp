/*
 * Shows a bold header label, a list of rich-text items and a footer label that hides itself when
 * its text is empty. Item markup passes through Rich_item_html, and a private delegate lays each
 * item out as a QTextDocument at the row's width, both to size the row and to paint it. Each
 * item's caption is stored in the user and accessible-text roles and is never painted. The
 * updating_ flag keeps row changes made by the program from emitting Item_chosen, so only the
 * user's choices reach that signal.
 */
#include "ui/widgets/rich_list.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

// Capture 1 holds "<font" and any attributes before size, and capture 2 holds the number. For
// example, <font color="red" size="12"> becomes <font color="red" style="font-size:12pt">, while
// size="3" is left unchanged.
QString Rich_item_html(const QString& markup) {
    static const QRegularExpression size(
        QStringLiteral("(<font\\b[^>]*?)\\bsize\\s*=\\s*\"(\\d+)\""),
        QRegularExpression::CaseInsensitiveOption);
    QString html = markup;
    QRegularExpressionMatchIterator it = size.globalMatch(markup);
    // Replaced from the end, so the positions of earlier matches hold.
    QList<QRegularExpressionMatch> matches;
    while (it.hasNext()) matches.append(it.next());
    for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
        const int points = m->captured(2).toInt();
        // Values up to 7 stay as they are, and Qt's rich text reads them as HTML size steps.
        if (points <= 7) continue;
        html.replace(m->capturedStart(0), m->capturedLength(0),
                     m->captured(1) + QStringLiteral("style=\"font-size:%1pt\"").arg(points));
    }
    return html;
}

namespace {

class TRichItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        const bool selected = option.state & QStyle::State_Selected;
        // The whole row is filled first, so the document is drawn over either the selection colour
        // or the base colour.
        p->fillRect(option.rect, selected ? QColor(204, 228, 247) : option.palette.base().color());
        if (selected) {
            p->setPen(QColor(0, 120, 215));
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        QTextDocument doc;
        Setup(doc, index, option.rect.width());
        p->translate(option.rect.topLeft() + QPoint(0, kPad));
        doc.drawContents(p);
        p->restore();
    }

    // Lays out the same document as paint does, at the row width, so the row height matches what
    // is painted. Before the view has a width the rect is empty, and 200 px is assumed. The height
    // is the document's height plus kPad above and below.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QTextDocument doc;
        const int w = option.rect.width() > 0 ? option.rect.width() : 200;
        Setup(doc, index, w);
        return {w, static_cast<int>(doc.size().height()) + 2 * kPad};
    }

  private:
    static constexpr int kPad = 3;

    // Shared by paint and sizeHint, so the margin, the converted markup and the wrapping width are
    // identical in both.
    static void Setup(QTextDocument& doc, const QModelIndex& index, int width) {
        doc.setDocumentMargin(4);
        doc.setHtml(Rich_item_html(index.data(Qt::DisplayRole).toString()));
        doc.setTextWidth(width);
    }
};

}  // namespace

TRichList::TRichList(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("header"));
    QFont hf = header_->font();
    hf.setBold(true);
    header_->setFont(hf);
    header_->setStyleSheet(QStringLiteral("QLabel { background: #DCE6F2; padding: 3px; }"));
    list_ = new QListWidget(this);
    list_->setItemDelegate(new TRichItemDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(false);
    footer_ = new QLabel(this);
    footer_->setObjectName(QStringLiteral("footer"));
    footer_->setStyleSheet(QStringLiteral("QLabel { color: #505050; padding: 2px; }"));
    footer_->hide();
    layout->addWidget(header_);
    layout->addWidget(list_, 1);
    layout->addWidget(footer_);
    // Row -1 comes when the list is cleared or loses its current row. That row, and every change
    // made while updating_ is set, is not reported.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!updating_ && row >= 0) emit Item_chosen(row);
    });
}

void TRichList::Set_header(const QString& text) {
    header_->setText(text);
}

void TRichList::Set_items(const QStringList& captions, const QStringList& items) {
    // Clearing and refilling move the current row, and without this flag that would emit
    // Item_chosen. Items beyond the end of captions get an empty caption.
    updating_ = true;
    list_->clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* item = new QListWidgetItem(items[i], list_);
        const QString caption = i < captions.size() ? captions[i] : QString();
        item->setData(Qt::UserRole, caption);
        item->setData(Qt::AccessibleTextRole, caption);
    }
    updating_ = false;
}

void TRichList::Set_footer(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

void TRichList::Set_selected(int index) {
    updating_ = true;
    // An out-of-range index clears the selection rather than being ignored.
    list_->setCurrentRow(index >= 0 && index < list_->count() ? index : -1);
    updating_ = false;
}

int TRichList::Selected() const {
    return list_->currentRow();
}
