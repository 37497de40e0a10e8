// A pick list whose items are rich-text markup, with a header above and an
// optional footer below (asc_Protocol_countries, asc_Protocol). Each item
// also carries a caption that is not drawn (font size 0).
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <QWidget>

// The item markup as Qt's rich text draws it: a FONT size above 7 is a size
// in points, not an HTML size step.
QString Rich_item_html(const QString& markup);

class TRichList : public QWidget {
    Q_OBJECT

  public:
    explicit TRichList(QWidget* parent = nullptr);

    void Set_header(const QString& text);
    void Set_items(const QStringList& captions, const QStringList& items);
    void Set_footer(const QString& text);
    // Selects an item (-1: none) without raising Item_chosen.
    void Set_selected(int index);
    int Selected() const;

    QListWidget* List() const { return list_; }
    QString Header() const { return header_->text(); }
    QString Footer() const { return footer_->text(); }

  signals:
    // The user chose an item.
    void Item_chosen(int index);

  private:
    QLabel* header_;
    QListWidget* list_;
    QLabel* footer_;
    bool updating_ = false;
};
