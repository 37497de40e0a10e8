// A device list of the "Connection" page (AdvSmoothListBox1_USB_devices,
// AdvSmoothListBox1_QOV_devices): a header above, one item per device with
// its caption at the left and its picture at the right, and a footer text
// below.
#pragma once

#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <string_view>

// A device picture of the program's picture store by name ("none.png"),
// loaded once; null for an unknown name.
QPixmap Device_picture(std::string_view name);

struct TDeviceListItem {
    QString caption;  // may hold line breaks
    QString icon;     // picture name; empty: none
    int icon_width = 0;
    // false: the item only tells something; it cannot be selected.
    bool selectable = true;

    bool operator==(const TDeviceListItem&) const = default;
};

class TDeviceList : public QWidget {
    Q_OBJECT

  public:
    // Item data: the picture name at the item's right and its width.
    static constexpr int kIconRole = Qt::UserRole;
    static constexpr int kIconWidthRole = Qt::UserRole + 1;

    explicit TDeviceList(QWidget* parent = nullptr);

    void Set_header(const QString& text);
    // Replaces all items; nothing is selected afterwards.
    void Set_items(const QList<TDeviceListItem>& items);
    void Set_footer(const QString& text);
    // Selects an item (-1: none) without raising Item_selected.
    void Set_selected(int index);
    int Selected() const;

    // As tall as the least it needs: a list takes the height that is left
    // over, and a page that scrolls need not scroll for the list's sake.
    QSize sizeHint() const override;

    QListWidget* List() const { return m_list; }
    QLabel* Header() const { return m_header; }
    QLabel* Footer() const { return m_footer; }

  signals:
    // The user selected an item: by click, by key, or by clicking the item
    // that the program had selected.
    void Item_selected(int index);

  private:
    void Current_row_changed(int row);
    void Item_clicked(const QModelIndex& index);

    QLabel* m_header;
    QListWidget* m_list;
    QLabel* m_footer;
    bool m_updating = false;
    // The row the user's last selection was told for; -1 after the program
    // has set the selection, so that a click on that row is told as well.
    int m_told_row = -1;
};
