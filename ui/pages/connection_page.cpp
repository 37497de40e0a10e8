/*
 * Builds the "Connection" page: a frameless scroll area holding one grid with the USB section, the
 * radio section and the "Other inputs" group, and renders the links' views into it. Each section
 * is built once as three widgets (list, buttons row, details), so Place_sections can move them
 * between two columns and one column without rebuilding them. On every resize Arrange_sections
 * compares the width beside the scroll bar with the sections' minimum widths and calls
 * Place_sections only when that decision flips. Show_usb and Show_radio compare each field with
 * the view kept from the previous call and touch only the widgets whose field changed; while
 * nothing has been kept, every field is applied.
 */
#include "ui/pages/connection_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

namespace {

// Every device picture gets this fixed box; larger pictures are scaled down to fit, and smaller
// ones stay at their own size, centred.
constexpr int kPictureWidth = 200;
constexpr int kPictureHeight = 150;
constexpr int kButtonMinWidth = 80;
constexpr int kSpacing = 8;
constexpr int kMargin = 8;
// Property under which Show_picture stores the requested picture name on the label, so the name
// can be read back from the widget even when no pixmap could be loaded.
constexpr char kPictureProperty[] = "picture";

// The links' texts are 8-bit: one byte, one character.
QString Text(const std::string& text) {
    // Latin-1 maps each byte to the code point of the same value, so the text has as many
    // characters as the string has bytes and no byte can fail to convert; passing the size keeps
    // embedded NUL bytes.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A list caption: its CR LF line breaks as plain ones.
QString Caption(const std::string& text) {
    QString caption = Text(text);
    // For example "Meter\r\nNo 5" becomes "Meter\nNo 5"; a lone CR is left as it is.
    caption.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return caption;
}

// True when nothing has been shown yet (empty optional) or the given member differs between the
// kept view and the new one; the member's type must support !=, which for a vector compares its
// elements one by one.
template <class V, class T>
bool Changed(const std::optional<V>& shown, const V& now, T V::*member) {
    return !shown || (*shown).*member != now.*member;
}

// The object name lets the element be found by its name, and the minimum width keeps buttons with
// short captions from shrinking.
QPushButton* Button(const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumWidth(kButtonMinWidth);
    return b;
}

QLabel* Label(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    // Plain text, so a device name containing markup characters is shown literally.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* Picture(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFixedSize(kPictureWidth, kPictureHeight);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The name is recorded before loading, so the property holds it even when Device_picture returns a
// null pixmap, which setPixmap then uses to clear the label. Scaling keeps the aspect ratio: a 400
// x 150 picture in the 200 x 150 box becomes 200 x 75.
void Show_picture(QLabel* label, const std::string& name) {
    label->setProperty(kPictureProperty, Text(name));
    QPixmap picture = Device_picture(name);
    if (!picture.isNull() &&
        (picture.width() > label->width() || picture.height() > label->height())) {
        picture = picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    label->setPixmap(picture);
}

// A hidden element keeps its place, so the rest of the page stays put.
void Keep_place_when_hidden(QWidget* w) {
    // With the size retained, the layout keeps reserving the widget's space while it is hidden.
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

// Converts a link's items into list items; `selectable` is copied only when the item type has such
// a member, checked at compile time, otherwise the list item keeps its own default.
template <class Item>
QList<TDeviceListItem> List_items(const std::vector<Item>& items) {
    QList<TDeviceListItem> list;
    list.reserve(static_cast<qsizetype>(items.size()));
    for (const Item& item : items) {
        TDeviceListItem d;
        d.caption = Caption(item.caption);
        d.icon = Text(item.icon);
        d.icon_width = item.icon_width;
        if constexpr (requires { item.selectable; }) d.selectable = item.selectable;
        list.append(d);
    }
    return list;
}

}  // namespace

// The sections start side by side (Place_sections(true)); the first resize then measures and
// rearranges them if needed. Row 8 for "Other inputs" lies below rows 0 to 6, the most the stacked
// arrangement uses, and spans both columns.
TConnectionPage::TConnectionPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Connection_page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("Connection_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the scroll area's size, so scroll bars appear only when the area is
    // smaller than the grid's minimum size.
    m_scroll->setWidgetResizable(true);
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("Connection_content"));
    m_grid = new QGridLayout(content);
    m_grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_grid->setHorizontalSpacing(2 * kSpacing);
    m_grid->setVerticalSpacing(kSpacing);
    m_usb_parts = Build_usb_section(content);
    m_radio_parts = Build_radio_section(content);
    Place_sections(true);
    m_other = new TOtherInputsGroup(content);
    m_grid->addWidget(m_other, 8, 0, 1, 2);
    m_scroll->setWidget(content);

    // Both kept views are still empty, so these calls apply every field once and give all widgets
    // their first texts and states.
    Show_usb(TUsbLinkView{});
    Show_radio(TRadioView{});
}

// The third part returned is a wrapper holding the details group and the picture, so hiding the
// group leaves the picture in place.
TConnectionPage::TSectionParts TConnectionPage::Build_usb_section(QWidget* parent) {
    m_usb_list = new TDeviceList(parent);
    m_usb_list->setObjectName(QLatin1String(usb_elements::kDeviceList));

    auto* buttons = new QWidget(parent);
    auto* buttons_row = new QHBoxLayout(buttons);
    buttons_row->setContentsMargins(0, 0, 0, 0);
    m_usb_refresh = Button(usb_elements::kRefreshButton, buttons);
    m_usb_open = Button(usb_elements::kOpenButton, buttons);
    m_usb_close = Button(usb_elements::kCloseButton, buttons);
    buttons_row->addWidget(m_usb_refresh);
    buttons_row->addWidget(m_usb_open);
    buttons_row->addWidget(m_usb_close);
    buttons_row->addStretch(1);

    // The picture is not part of the details group: it stays when the group
    // is hidden.
    auto* details = new QWidget(parent);
    auto* details_row = new QHBoxLayout(details);
    details_row->setContentsMargins(0, 0, 0, 0);
    m_usb_details = new QGroupBox(details);
    m_usb_details->setObjectName(QLatin1String(usb_elements::kDetailsGroup));
    // The group keeps its space when hidden, so the picture beside it does not slide left.
    Keep_place_when_hidden(m_usb_details);
    auto* labels = new QVBoxLayout(m_usb_details);
    m_usb_name = Label(usb_elements::kNameLabel, m_usb_details);
    m_usb_number = Label(usb_elements::kSerialLabel, m_usb_details);
    QFont bold = m_usb_name->font();
    bold.setBold(true);
    m_usb_name->setFont(bold);
    m_usb_number->setFont(bold);
    labels->addWidget(m_usb_name);
    labels->addWidget(m_usb_number);
    labels->addStretch(1);
    m_usb_picture = Picture(usb_elements::kPicture, details);
    details_row->addWidget(m_usb_details, 1);
    // The group takes the spare width; the picture keeps its size and sits at the bottom of the
    // row.
    details_row->addWidget(m_usb_picture, 0, Qt::AlignBottom);

    connect(m_usb_refresh, &QPushButton::clicked, this, &TConnectionPage::Usb_refresh_clicked);
    connect(m_usb_open, &QPushButton::clicked, this, &TConnectionPage::Usb_open_clicked);
    connect(m_usb_close, &QPushButton::clicked, this, &TConnectionPage::Usb_close_clicked);
    connect(m_usb_list, &TDeviceList::Item_selected, this, &TConnectionPage::Usb_item_selected);
    return {m_usb_list, buttons, details};
}

// Unlike the USB section, the picture sits inside the details group, so hiding the group hides the
// picture as well; the third part returned is the group itself.
TConnectionPage::TSectionParts TConnectionPage::Build_radio_section(QWidget* parent) {
    m_radio_list = new TDeviceList(parent);
    m_radio_list->setObjectName(QLatin1String(radio_elements::kDeviceList));

    auto* buttons = new QWidget(parent);
    auto* buttons_row = new QHBoxLayout(buttons);
    buttons_row->setContentsMargins(0, 0, 0, 0);
    m_radio_refresh = Button(radio_elements::kRefreshButton, buttons);
    m_radio_open = Button(radio_elements::kOpenButton, buttons);
    m_radio_close = Button(radio_elements::kCloseButton, buttons);
    m_progress1 = new TBusyIndicator(buttons);
    m_progress1->setObjectName(QLatin1String(radio_elements::kBusyIndicator));
    Keep_place_when_hidden(m_progress1);
    m_search_counter = new QLabel(buttons);
    m_search_counter->setObjectName(QLatin1String(radio_elements::kSearchCounter));
    m_search_counter->setTextFormat(Qt::PlainText);
    // Room for four digits in the page's font, so a growing counter does not widen the row; with
    // its place kept, showing or hiding the indicator and counter does not move the buttons.
    m_search_counter->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    Keep_place_when_hidden(m_search_counter);
    buttons_row->addWidget(m_radio_refresh);
    buttons_row->addWidget(m_radio_open);
    buttons_row->addWidget(m_radio_close);
    buttons_row->addStretch(1);
    buttons_row->addWidget(m_progress1);
    buttons_row->addWidget(m_search_counter);

    m_radio_details = new QGroupBox(parent);
    m_radio_details->setObjectName(QLatin1String(radio_elements::kDetailsGroup));
    Keep_place_when_hidden(m_radio_details);
    auto* details = new QHBoxLayout(m_radio_details);
    auto* labels = new QGridLayout;
    // Values in column 1 take the spare width; captions in column 0 are kept on one line below
    // while values may wrap.
    labels->setColumnStretch(1, 1);
    m_radio_name_caption = Label("l_QOV_device_name_caption", m_radio_details);
    m_radio_name = Label(radio_elements::kNameLabel, m_radio_details);
    m_radio_serial_caption = Label("l_QOV_serial_caption", m_radio_details);
    m_radio_serial = Label(radio_elements::kSerialLabel, m_radio_details);
    m_radio_port_caption = Label("l_QOV_COM_caption", m_radio_details);
    m_radio_port = Label(radio_elements::kPortLabel, m_radio_details);
    const std::array<std::pair<QLabel*, QLabel*>, 3> rows = {{
        {m_radio_name_caption, m_radio_name},
        {m_radio_serial_caption, m_radio_serial},
        {m_radio_port_caption, m_radio_port},
    }};
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& [caption, value] = rows[static_cast<std::size_t>(r)];
        caption->setWordWrap(false);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        labels->addWidget(caption, r, 0, Qt::AlignTop);
        labels->addWidget(value, r, 1, Qt::AlignTop);
    }
    // A stretching row after the last one pushes the three rows to the top of the group.
    labels->setRowStretch(static_cast<int>(rows.size()), 1);
    m_radio_picture = Picture(radio_elements::kPicture, m_radio_details);
    details->addLayout(labels, 1);
    details->addWidget(m_radio_picture, 0, Qt::AlignBottom);

    connect(m_radio_refresh, &QPushButton::clicked, this, &TConnectionPage::Radio_refresh_clicked);
    connect(m_radio_open, &QPushButton::clicked, this, &TConnectionPage::Radio_open_clicked);
    connect(m_radio_close, &QPushButton::clicked, this, &TConnectionPage::Radio_close_clicked);
    connect(m_radio_list, &TDeviceList::Item_selected, this, &TConnectionPage::Radio_item_selected);
    return {m_radio_list, buttons, m_radio_details};
}

// Items are set before the selection, so the index refers to the new items. The selection is
// applied on every call, not only on change, so the list always ends up matching
// view.selected_index.
void TConnectionPage::Show_usb(const TUsbLinkView& view) {
    const auto& shown = m_usb_shown;
    using V = TUsbLinkView;

    if (Changed(shown, view, &V::list_header)) m_usb_list->Set_header(Text(view.list_header));
    if (Changed(shown, view, &V::items)) m_usb_list->Set_items(List_items(view.items));
    m_usb_list->Set_selected(view.selected_index);
    if (Changed(shown, view, &V::footer)) m_usb_list->Set_footer(Text(view.footer));
    if (Changed(shown, view, &V::list_enabled)) m_usb_list->setEnabled(view.list_enabled);

    if (Changed(shown, view, &V::open_caption)) m_usb_open->setText(Text(view.open_caption));
    if (Changed(shown, view, &V::open_enabled)) m_usb_open->setEnabled(view.open_enabled);
    if (Changed(shown, view, &V::close_caption)) m_usb_close->setText(Text(view.close_caption));
    if (Changed(shown, view, &V::close_enabled)) m_usb_close->setEnabled(view.close_enabled);
    if (Changed(shown, view, &V::refresh_caption)) {
        m_usb_refresh->setText(Text(view.refresh_caption));
    }
    if (Changed(shown, view, &V::refresh_enabled)) {
        m_usb_refresh->setEnabled(view.refresh_enabled);
    }

    if (Changed(shown, view, &V::details_caption)) {
        m_usb_details->setTitle(Text(view.details_caption));
    }
    if (Changed(shown, view, &V::details_visible)) m_usb_details->setVisible(view.details_visible);
    if (Changed(shown, view, &V::device_name)) m_usb_name->setText(Text(view.device_name));
    if (Changed(shown, view, &V::device_number)) m_usb_number->setText(Text(view.device_number));
    if (Changed(shown, view, &V::picture)) Show_picture(m_usb_picture, view.picture);

    // Kept last, so every comparison above is against the previous view.
    m_usb_shown = view;
}

// Same scheme as Show_usb: items before selection, selection on every call, only changed fields
// touched, the view kept at the end.
void TConnectionPage::Show_radio(const TRadioView& view) {
    const auto& shown = m_radio_shown;
    using V = TRadioView;

    if (Changed(shown, view, &V::list_header)) m_radio_list->Set_header(Text(view.list_header));
    if (Changed(shown, view, &V::items)) m_radio_list->Set_items(List_items(view.items));
    m_radio_list->Set_selected(view.selected_index);
    if (Changed(shown, view, &V::footer)) m_radio_list->Set_footer(Text(view.footer));
    if (Changed(shown, view, &V::list_enabled)) m_radio_list->setEnabled(view.list_enabled);

    if (Changed(shown, view, &V::refresh_caption)) {
        m_radio_refresh->setText(Text(view.refresh_caption));
    }
    if (Changed(shown, view, &V::refresh_enabled)) {
        m_radio_refresh->setEnabled(view.refresh_enabled);
    }
    if (Changed(shown, view, &V::open_caption)) m_radio_open->setText(Text(view.open_caption));
    if (Changed(shown, view, &V::open_enabled)) m_radio_open->setEnabled(view.open_enabled);
    if (Changed(shown, view, &V::close_caption)) m_radio_close->setText(Text(view.close_caption));
    if (Changed(shown, view, &V::close_enabled)) m_radio_close->setEnabled(view.close_enabled);

    // The busy flag starts or stops the indicator; the counter's visibility and text are applied
    // separately.
    if (Changed(shown, view, &V::busy)) m_progress1->Set_running(view.busy);
    if (Changed(shown, view, &V::counter_visible)) {
        m_search_counter->setVisible(view.counter_visible);
    }
    if (Changed(shown, view, &V::counter)) m_search_counter->setText(Text(view.counter));

    if (Changed(shown, view, &V::details_caption)) {
        m_radio_details->setTitle(Text(view.details_caption));
    }
    if (Changed(shown, view, &V::details_visible)) {
        m_radio_details->setVisible(view.details_visible);
    }
    if (Changed(shown, view, &V::name_caption)) {
        m_radio_name_caption->setText(Text(view.name_caption));
    }
    if (Changed(shown, view, &V::device_name)) m_radio_name->setText(Text(view.device_name));
    if (Changed(shown, view, &V::serial_caption)) {
        m_radio_serial_caption->setText(Text(view.serial_caption));
    }
    if (Changed(shown, view, &V::serial)) m_radio_serial->setText(Text(view.serial));
    if (Changed(shown, view, &V::port_caption)) {
        m_radio_port_caption->setText(Text(view.port_caption));
    }
    if (Changed(shown, view, &V::com_port)) m_radio_port->setText(Text(view.com_port));
    if (Changed(shown, view, &V::picture)) Show_picture(m_radio_picture, view.picture);

    m_radio_shown = view;
}

// All six parts are first removed from the grid (they stay alive, parented to the content) and the
// stretch and minimum height of rows 0 to 6 are reset, so nothing from the other arrangement
// lingers. Side by side, part i goes to row i in columns 0 and 1. Stacked, the USB parts take rows
// 0 to 2, row 3 is a gap of kSpacing, and the radio parts take rows 4 to 6 in column 0.
void TConnectionPage::Place_sections(bool side_by_side) {
    m_side_by_side = side_by_side;
    for (const TSectionParts* parts : {&m_usb_parts, &m_radio_parts}) {
        for (QWidget* part : *parts) m_grid->removeWidget(part);
    }
    // Seven rows: two sections of three parts plus the gap row.
    for (int row = 0; row < 7; ++row) {
        m_grid->setRowStretch(row, 0);
        m_grid->setRowMinimumHeight(row, 0);
    }
    const int part_count = static_cast<int>(m_usb_parts.size());
    if (side_by_side) {
        for (int i = 0; i < part_count; ++i) {
            m_grid->addWidget(m_usb_parts[static_cast<std::size_t>(i)], i, 0);
            m_grid->addWidget(m_radio_parts[static_cast<std::size_t>(i)], i, 1);
        }
        // Row 0 holds the lists, so extra height goes to them; stacked, the first radio row gets
        // stretch as well.
        m_grid->setRowStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
    } else {
        // The radio section below the cable section, a little apart.
        const int radio_top = part_count + 1;
        for (int i = 0; i < part_count; ++i) {
            m_grid->addWidget(m_usb_parts[static_cast<std::size_t>(i)], i, 0);
            m_grid->addWidget(m_radio_parts[static_cast<std::size_t>(i)], radio_top + i, 0);
        }
        m_grid->setRowMinimumHeight(part_count, kSpacing);
        m_grid->setRowStretch(0, 1);
        m_grid->setRowStretch(radio_top, 1);
        m_grid->setColumnStretch(1, 0);
    }
    m_grid->setColumnStretch(0, 1);
}

// Example: a 900-pixel scroll area with a 17-pixel scroll bar hint leaves 883. With widest USB
// part 400, widest radio part 420, spacing 16 and margins 8 + 8, 852 are needed, so the sections
// stand side by side; at 860 only 843 are left and they stack.
void TConnectionPage::Arrange_sections() {
    // Measured against the width left beside a vertical scroll bar, whether
    // one shows or not, so that its coming and going cannot flip the layout.
    const int available = m_scroll->width() - m_scroll->verticalScrollBar()->sizeHint().width();
    const auto width_of = [](const TSectionParts& parts) {
        int width = 0;
        for (const QWidget* part : parts) width = std::max(width, part->minimumSizeHint().width());
        return width;
    };
    const QMargins margins = m_grid->contentsMargins();
    const int needed = width_of(m_usb_parts) + width_of(m_radio_parts) +
                       m_grid->horizontalSpacing() + margins.left() + margins.right();
    const bool side_by_side = available >= needed;
    if (side_by_side != m_side_by_side) Place_sections(side_by_side);
}

// The base handler runs first; Arrange_sections re-places the parts only when the decision
// changes, so ordinary resizes leave the grid alone.
void TConnectionPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Arrange_sections();
}
