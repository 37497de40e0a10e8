/*
 * Builds MD1 once as a modal dialog with a word-wrapped rich-text label above a button row. Each
 * Execute replaces the caption, text and buttons, centres the dialog on the parent's window and
 * blocks in exec until a button ends it with that button's result.
 */
#include "ui/message_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TMessageDialog::TMessageDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MD1"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("MD1_text"));
    text_->setTextFormat(Qt::RichText);
    text_->setWordWrap(true);
    text_->setMinimumWidth(320);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    button_row_ = new QWidget(this);
    auto* row = new QHBoxLayout(button_row_);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch is added first, so buttons added later line up at the right.
    row->addStretch(1);
    layout->addWidget(text_);
    layout->addWidget(button_row_);
}

int TMessageDialog::Execute(const TMessage& message) {
    setWindowTitle(message.caption);
    text_->setText(message.html);
    // The previous message's buttons are deleted first, so the row holds only this message's
    // buttons.
    qDeleteAll(buttons_);
    buttons_.clear();
    auto* row = static_cast<QHBoxLayout*>(button_row_->layout());
    for (const TMessageButton& b : message.buttons) {
        auto* button = new QPushButton(b.caption, button_row_);
        const int result = b.result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(button);
        buttons_.append(button);
    }
    if (!buttons_.isEmpty()) buttons_.first()->setDefault(true);
    adjustSize();
    if (parentWidget() != nullptr) {
        const QRect pr = parentWidget()->window()->geometry();
        move(pr.center() - rect().center());
    }
    // A counter rather than a flag, so Executing stays true if Execute is entered again while a
    // message is already open.
    ++executing_;
    const int result = exec();
    --executing_;
    return result;
}
