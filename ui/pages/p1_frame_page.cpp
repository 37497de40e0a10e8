#include "ui/pages/p1_frame_page.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

TP1FramePage::TP1FramePage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    parse_ = new QPushButton(QStringLiteral("Parse P1 frame"), this);
    parse_->setObjectName(QStringLiteral("Button_Parse_P1_frame"));
    row->addWidget(parse_);
    row->addStretch(1);
    layout->addLayout(row);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    memo2_ = new QPlainTextEdit(this);
    memo2_->setObjectName(QStringLiteral("Memo2"));
    memo2_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo2_->setFont(fixed);
    layout->addWidget(memo2_, 1);

    memo1_ = new QPlainTextEdit(this);
    memo1_->setObjectName(QStringLiteral("Memo1"));
    memo1_->setReadOnly(true);
    memo1_->setFont(fixed);
    memo1_->hide();
    layout->addWidget(memo1_);

    connect(parse_, &QPushButton::clicked, this,
            [this] { emit Parse_clicked(memo2_->toPlainText()); });
}

void TP1FramePage::Set_memo2(const QString& text, bool read_only) {
    if (memo2_->toPlainText() != text) memo2_->setPlainText(text);
    memo2_->setReadOnly(read_only);
}

void TP1FramePage::Set_memo1(const QString& text) {
    memo1_->setPlainText(text);
}

void TP1FramePage::Set_parse_button_visible(bool visible) {
    parse_->setVisible(visible);
}
