/*
 * Paints a grey-edged rounded box filled with the colour set by Set_colour, with its letters
 * centred in bold in KEY_INDICATOR_TEXT_COLOUR.
 */
#include "ui/widgets/key_indicator.h"

#include <QPainter>

#include "decrypt/zt_aes_encryption.h"

TKeyIndicator::TKeyIndicator(const QString& letters, QWidget* parent)
    : QWidget(parent), letters_(letters) {
    setMinimumSize(36, 22);
}

void TKeyIndicator::Set_colour(const QColor& colour) {
    if (colour_ == colour) return;
    colour_ = colour;
    update();
}

void TKeyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(140, 140, 140), 1));
    p.setBrush(colour_);
    // The half-pixel inset keeps the one-pixel outline inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    const TRGB_colour t = KEY_INDICATOR_TEXT_COLOUR;
    p.setPen(QColor(t.r, t.g, t.b));
    p.drawText(rect(), Qt::AlignCenter, letters_);
}
