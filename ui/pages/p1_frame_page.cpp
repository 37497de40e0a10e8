/*
 * Builds the P1 frame page and passes the user's actions out as signals: Parse_clicked carries
 * Memo2's text as it is at the moment of the click, and Open_frame_file_clicked carries nothing.
 * The setters only write into the widgets, so the page keeps no state beyond them. Show_position
 * turns a line and column into a one-character selection in Memo2.
 */
#include "ui/pages/p1_frame_page.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QTextBlock>
#include <QVBoxLayout>

TP1FramePage::TP1FramePage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    parse_ = new QPushButton(QStringLiteral("Parse P1 frame"), this);
    parse_->setObjectName(QStringLiteral("Button_Parse_P1_frame"));
    open_file_ = new QPushButton(QStringLiteral("Open frame file..."), this);
    open_file_->setObjectName(QStringLiteral("Button_Open_frame_file"));
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lbl_P1_frame_note"));
    // Plain text, so a note that contains markup characters is shown exactly as written.
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(parse_);
    row->addWidget(open_file_);
    row->addSpacing(8);
    row->addWidget(note_, 1);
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
    // Memo1 starts hidden; Set_memo1 fills it but never shows it.
    memo1_->hide();
    layout->addWidget(memo1_);

    connect(parse_, &QPushButton::clicked, this,
            [this] { emit Parse_clicked(memo2_->toPlainText()); });
    connect(open_file_, &QPushButton::clicked, this, &TP1FramePage::Open_frame_file_clicked);
}

void TP1FramePage::Set_memo2(const QString& text, bool read_only) {
    // Replacing the text only when it differs keeps an unchanged memo's cursor, selection and undo
    // history, which setPlainText would reset.
    if (memo2_->toPlainText() != text) memo2_->setPlainText(text);
    memo2_->setReadOnly(read_only);
}

void TP1FramePage::Set_memo1(const QString& text) {
    memo1_->setPlainText(text);
}

void TP1FramePage::Set_parse_button_visible(bool visible) {
    parse_->setVisible(visible);
    open_file_->setVisible(visible);
}

void TP1FramePage::Set_note(const QString& text, bool error) {
    note_->setText(text);
    note_->setStyleSheet(error ? QStringLiteral("QLabel { color: #C00000; }") : QString());
}

void TP1FramePage::Set_hint(const QString& text) {
    memo2_->setPlaceholderText(text);
}

void TP1FramePage::Show_position(int line, int column) {
    const QTextBlock block = memo2_->document()->findBlockByNumber(line - 1);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    // Columns count characters; a character beyond the first 16 bits takes two.
    const QString text = block.text();
    // Example: in a line of 'a', a character that takes a surrogate pair, then 'b', column 3 steps
    // over 'a' (position 1) and the pair (position 3), landing on 'b'. A column past the line's
    // end stops at the line's length.
    int position = 0;
    for (int c = 1; c < column && position < text.size(); ++c)
        position += text.at(position).isHighSurrogate() ? 2 : 1;
    cursor.setPosition(block.position() + position);
    // Keeping the anchor selects the single character at that position, so it stands out once
    // Memo2 has focus.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    memo2_->setTextCursor(cursor);
    memo2_->setFocus();
}
