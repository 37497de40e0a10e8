// The shared modal message dialog MD1: a caption, an HTML text and a row of
// buttons, each ending the dialog with its result code.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPushButton>

#include "app/telvane/window_controller.h"

class TMessageDialog : public QDialog {
    Q_OBJECT

  public:
    explicit TMessageDialog(QWidget* parent = nullptr);

    // Shows the message centred on the parent and waits for a button.
    int Execute(const TMessage& message);

    // A message is being shown: Execute has not returned yet.
    bool Executing() const { return executing_ > 0; }

    QString Html() const { return text_->text(); }
    const QList<QPushButton*>& Buttons() const { return buttons_; }

  private:
    QLabel* text_;
    QWidget* button_row_;
    QList<QPushButton*> buttons_;
    int executing_ = 0;
};
