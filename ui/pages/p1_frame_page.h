// The "P1 frame" page: the received telegram in Memo2, the hidden raw-data
// view Memo1 and "Parse P1 frame", which checks Memo2's text.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TP1FramePage : public QWidget {
    Q_OBJECT

  public:
    explicit TP1FramePage(QWidget* parent = nullptr);

    void Set_memo2(const QString& text, bool read_only);
    void Set_memo1(const QString& text);
    void Set_parse_button_visible(bool visible);

    QPlainTextEdit* Memo2() const { return memo2_; }
    QPlainTextEdit* Memo1() const { return memo1_; }

  signals:
    void Parse_clicked(const QString& memo2_text);

  private:
    QPlainTextEdit* memo2_;
    QPlainTextEdit* memo1_;
    QPushButton* parse_;
};
