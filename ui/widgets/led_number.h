// An LED-style number display for counter texts such as "000000.000". The
// decimal point takes no digit of its own; a longer text widens the display
// rather than losing digits.
#pragma once

#include <QLCDNumber>
#include <QString>

class TLedNumber : public QLCDNumber {
    Q_OBJECT

  public:
    // digits: the digits shown without widening, the decimal point not counted.
    explicit TLedNumber(int digits = 9, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    QString m_text;
};
