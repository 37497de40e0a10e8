/*
 * Makes a QLCDNumber show flat green segments on a dark sunken panel. setText counts a text's
 * digits and adds digits to the display when the text needs more than it has.
 */
#include "ui/widgets/led_number.h"

#include <QPalette>

namespace {

constexpr QColor kBackground(24, 24, 24);
constexpr QColor kSegments(60, 235, 60);

// Pixels per digit at the smallest readable size and at the preferred size.
constexpr int kMinDigitWidth = 11;
constexpr int kDigitWidth = 15;

}  // namespace

TLedNumber::TLedNumber(int digits, QWidget* parent) : QLCDNumber(digits, parent) {
    setSmallDecimalPoint(true);
    setSegmentStyle(QLCDNumber::Flat);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, kSegments);
    pal.setColor(QPalette::Light, kSegments);
    pal.setColor(QPalette::Dark, kSegments.darker(300));
    setPalette(pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TLedNumber::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // Every character but the decimal point takes a digit.
    int digits = 0;
    for (QChar ch : text) {
        if (ch != QLatin1Char('.')) ++digits;
    }
    // Digits are only ever added, so a shorter text keeps the width. "0000000.000" has 10 digits
    // and widens a 9-digit display to 10.
    if (digits > digitCount()) {
        setDigitCount(digits);
        // Lets the layout pick up the wider size hints.
        updateGeometry();
    }
    display(text);
}

QSize TLedNumber::sizeHint() const {
    // At 15 px per digit, a 9-digit display asks for 135 px plus twice the frame width and 4.
    return {digitCount() * kDigitWidth + 2 * frameWidth() + 4, 32};
}

QSize TLedNumber::minimumSizeHint() const {
    return {digitCount() * kMinDigitWidth + 2 * frameWidth() + 4, 24};
}
