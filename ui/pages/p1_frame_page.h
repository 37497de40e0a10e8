// The "P1 frame" page: the received telegram in Memo2, the hidden raw-data
// view Memo1, "Parse P1 frame", which checks Memo2's text (with an encrypted
// protocol: an encrypted frame in hexadecimal digits), "Open frame file..."
// and a line about the last text or file given.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TP1FramePage : public QWidget {
    Q_OBJECT

  public:
    explicit TP1FramePage(QWidget* parent = nullptr);

    void Set_memo2(const QString& text, bool read_only);
    void Set_memo1(const QString& text);
    // Both buttons: shown only while reading is off.
    void Set_parse_button_visible(bool visible);
    // The note beside the buttons (red for an error) and what Memo2 takes
    // while it is empty.
    void Set_note(const QString& text, bool error);
    void Set_hint(const QString& text);
    // Puts Memo2's cursor on a character (line and column from 1).
    void Show_position(int line, int column);

    QPlainTextEdit* Memo2() const { return memo2_; }
    QPlainTextEdit* Memo1() const { return memo1_; }

  signals:
    void Parse_clicked(const QString& memo2_text);
    void Open_frame_file_clicked();

  private:
    QPlainTextEdit* memo2_;
    QPlainTextEdit* memo1_;
    QPushButton* parse_;
    QPushButton* open_file_;
    QLabel* note_;
};
