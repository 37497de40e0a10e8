/*
 * Loads device pictures by name and shows them in a list of captioned items with a header above
 * and a footer below. Device_picture looks up each picture in QPixmapCache under its resource path
 * and loads it only on a miss. TDeviceItemDelegate paints each item with its wrapped caption on
 * the left and its picture on the right, scaled to the stored width. It sizes items from the
 * list's current viewport width. TDeviceList fills the items and turns row changes and clicks into
 * Item_selected, keeping quiet while its own setters hold m_updating.
 */
#include "ui/widgets/device_picture_list.h"

#include <QPainter>
#include <QPixmapCache>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/resources.h"

QPixmap Device_picture(std::string_view name) {
    // An empty name returns a null pixmap before any resource path is built.
    if (name.empty()) return {};
    Telvane_init_resources();
    const QString path = Picture_resource_path(name);
    QPixmap picture;
    // A cache hit fills picture directly. On a miss the picture is loaded and cached. A failed
    // load is not cached, so an unknown name is tried again on every call and yields a null
    // pixmap.
    if (!QPixmapCache::find(path, &picture) && picture.load(path)) {
        QPixmapCache::insert(path, picture);
    }
    return picture;
}

namespace {

constexpr int kPad = 4;
// Shared by paint and sizeHint, so the caption is measured with the same wrapping it is drawn
// with.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

// The caption at the left, wrapped where it is too long; the picture at the
// right, at its width, centred in the item's height.
class TDeviceItemDelegate : public QStyledItemDelegate {
  public:
    explicit TDeviceItemDelegate(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        const bool enabled = option.state & QStyle::State_Enabled;
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, selected ? QColor(204, 228, 247) : option.palette.base().color());
        if (selected) {
            p->setPen(QColor(0, 120, 215));
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        const int icon_width = Icon_width(index);
        const QRect text_rect = Text_rect(option.rect, icon_width);
        p->setFont(Font(option.font, index));
        // The caption uses the disabled text colour when the list is disabled or the item cannot
        // be selected.
        p->setPen(option.palette.color(
            enabled && Selectable(index) ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        p->drawText(text_rect, kTextFlags, index.data(Qt::DisplayRole).toString());

        const QPixmap icon = Icon(index, icon_width);
        if (!icon.isNull()) {
            // Only the picture is dimmed for a disabled item; the caption already has its disabled
            // colour.
            if (!enabled) p->setOpacity(0.45);
            // QRect::right() is left + width - 1, hence the + 1. For an item at x 0, 200 wide,
            // with a 60 px picture: 199 - 4 - 60 + 1 = 136, so the picture ends 4 px from the
            // edge.
            const int x = option.rect.right() - kPad - icon_width + 1;
            const int y = option.rect.top() + (option.rect.height() - icon.height()) / 2;
            p->drawPixmap(x, y, icon);
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Items are measured at the viewport's width, at least 120 px. With QListView::Adjust they
        // are laid out again when the list resizes, so wrapped captions get new heights.
        const int width = std::max(m_list->viewport()->width(), 120);
        const int icon_width = Icon_width(index);
        // A 10000 px tall box leaves the caption's height unbounded, so boundingRect gives the
        // full wrapped height.
        const QRect text_rect = Text_rect(QRect(0, 0, width, 10000), icon_width);
        const QFontMetrics metrics(Font(option.font, index));
        const int text_height =
            metrics.boundingRect(text_rect, kTextFlags, index.data(Qt::DisplayRole).toString())
                .height();
        const int icon_height = Icon(index, icon_width).height();
        // The taller of the caption and the picture, plus padding: a 30 px caption beside a 48 px
        // picture gives 48 + 8 = 56.
        return {width, std::max(text_height, icon_height) + 2 * kPad};
    }

  private:
    static int Icon_width(const QModelIndex& index) {
        // Without a picture name the width is 0, whatever width is stored; a negative stored width
        // also becomes 0.
        if (index.data(TDeviceList::kIconRole).toString().isEmpty()) return 0;
        return std::max(index.data(TDeviceList::kIconWidthRole).toInt(), 0);
    }
    static QPixmap Icon(const QModelIndex& index, int width) {
        if (width == 0) return {};
        const QPixmap picture =
            Device_picture(index.data(TDeviceList::kIconRole).toString().toStdString());
        // The picture is scaled only when its width differs; scaledToWidth keeps its aspect ratio,
        // so the height follows.
        if (picture.isNull() || picture.width() == width) return picture;
        return picture.scaledToWidth(width, Qt::SmoothTransformation);
    }
    static QRect Text_rect(const QRect& item, int icon_width) {
        const int icon_space = icon_width > 0 ? icon_width + kPad : 0;
        // Text starts 6 px from the left and stays 4 px from top and bottom. With a 60 px picture,
        // its right edge lies 4 + 64 = 68 px inside the item.
        return item.adjusted(kPad + 2, kPad, -(kPad + icon_space), -kPad);
    }
    static bool Selectable(const QModelIndex& index) {
        return index.flags() & Qt::ItemIsSelectable;
    }
    static QFont Font(QFont font, const QModelIndex& index) {
        // Items that cannot be selected are set in italics, both when painted and when measured.
        font.setItalic(!Selectable(index));
        return font;
    }

    // The list whose viewport width sizes every item.
    QListWidget* m_list;
};

}  // namespace

TDeviceList::TDeviceList(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("header"));
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_header->setStyleSheet(QStringLiteral("QLabel { background: #DCE6F2; padding: 3px; }"));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("items"));
    // The delegate is parented to the list, which therefore owns it.
    m_list->setItemDelegate(new TDeviceItemDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Item heights follow the list's width, as long captions wrap.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(false);
    m_list->setMinimumHeight(104);  // two cable items

    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setStyleSheet(QStringLiteral("QLabel { padding: 1px 3px; }"));

    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_footer);

    // Key and programmatic row changes arrive through currentRowChanged; clicks arrive separately,
    // so a click on the current row can still be reported.
    connect(m_list, &QListWidget::currentRowChanged, this, &TDeviceList::Current_row_changed);
    connect(m_list, &QListWidget::clicked, this, &TDeviceList::Item_clicked);
}

QSize TDeviceList::sizeHint() const {
    // Width from the layout, height only as much as the minimum needs.
    return {QWidget::sizeHint().width(), minimumSizeHint().height()};
}

void TDeviceList::Set_header(const QString& text) {
    m_header->setText(text);
}

void TDeviceList::Set_items(const QList<TDeviceListItem>& items) {
    // clear and setCurrentRow may emit currentRowChanged; m_updating keeps those from being
    // reported as user selections.
    m_updating = true;
    m_list->clear();
    for (const TDeviceListItem& d : items) {
        auto* item = new QListWidgetItem(d.caption, m_list);
        item->setData(kIconRole, d.icon);
        item->setData(kIconWidthRole, d.icon_width);
        // Items that cannot be selected stay enabled, so their pictures are not dimmed while their
        // captions use the disabled colour.
        item->setFlags(d.selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled);
    }
    m_list->setCurrentRow(-1);
    // With no row told, a later click on any row is reported.
    m_told_row = -1;
    m_updating = false;
}

void TDeviceList::Set_footer(const QString& text) {
    m_footer->setText(text);
}

void TDeviceList::Set_selected(int index) {
    // Selecting the current row again returns early and leaves m_told_row as it is.
    if (index == m_list->currentRow()) return;
    m_updating = true;
    // An index outside the items clears the selection, like -1.
    m_list->setCurrentRow(index >= 0 && index < m_list->count() ? index : -1);
    m_told_row = -1;
    m_updating = false;
}

int TDeviceList::Selected() const {
    return m_list->currentRow();
}

void TDeviceList::Current_row_changed(int row) {
    // A row of -1, as when the list is cleared, is never reported.
    if (m_updating || row < 0) return;
    m_told_row = row;
    emit Item_selected(row);
}

void TDeviceList::Item_clicked(const QModelIndex& index) {
    // A click on the current row changes nothing in the list, but it is a
    // selection all the same; one that just made the row current was told.
    if (m_updating || !index.isValid() || index.row() == m_told_row) return;
    // Remembered so the currentRowChanged that this click may also raise is not reported twice.
    m_told_row = index.row();
    emit Item_selected(index.row());
}
