// The reading switch: a two-state slide switch with the caption of its state.
// clicked(bool) comes only from the user; setChecked from the program does
// not raise it.
#pragma once

#include <QAbstractButton>
#include <QString>

class TSliderSwitch : public QAbstractButton {
    Q_OBJECT

  public:
    explicit TSliderSwitch(QWidget* parent = nullptr);

    void Set_captions(const QString& on, const QString& off);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString caption_on_;
    QString caption_off_;
};
