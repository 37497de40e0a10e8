// The status bar StatusBar2: nine panels of fixed widths. Panels 0 to 4 are
// centred, 5 and 7 are drawn by the window's rule (StatusBar2DrawPanel), 6
// and 8 are plain. Right of the panels a message takes the rest of the bar,
// cut short with "..." where it does not fit (its tool tip holds it whole).
#pragma once

#include <QString>
#include <QWidget>
#include <array>

#include "app/telvane/form_layout.h"

class TStatusBar2 : public QWidget {
    Q_OBJECT

  public:
    explicit TStatusBar2(QWidget* parent = nullptr);

    void Set_panel_text(int panel, const QString& text);
    QString Panel_text(int panel) const;
    // What a panel's text means, shown as its tooltip; empty: none.
    void Set_panel_tip(int panel, const QString& tip);
    QString Panel_tip(int panel) const;
    QRect Panel_rect(int panel) const;
    void Set_message(const QString& text);
    QString Message() const { return message_; }
    QRect Message_rect() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    std::array<QString, kStatusPanelInfo.size()> texts_;
    std::array<QString, kStatusPanelInfo.size()> tips_;
    QString message_;
};
