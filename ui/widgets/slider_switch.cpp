/*
 * Paints a checkable button as a pill-shaped track with a round knob, at the right end when
 * checked and at the left when not, and the caption of the current state beneath it.
 * QAbstractButton's own click handling toggles the checked state.
 */
#include "ui/widgets/slider_switch.h"

#include <QPainter>
#include <QPainterPath>

TSliderSwitch::TSliderSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TSliderSwitch::Set_captions(const QString& on, const QString& off) {
    caption_on_ = on;
    caption_off_ = off;
    // Paint reads the captions directly; the button text only takes the caption for the state at
    // the time of this call.
    setText(isChecked() ? on : off);
    update();
}

QSize TSliderSwitch::sizeHint() const {
    return {118, 44};
}

void TSliderSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const bool enabled = isEnabled();

    // The track across the top, the state's caption below it.
    const QRectF track(4, 3, width() - 8, 22);
    // When the switch is disabled, the grey track is used in either state.
    const QColor track_colour = !enabled ? QColor(215, 215, 215)
                                : on     ? QColor(46, 160, 67)
                                         : QColor(170, 170, 170);
    p.setPen(Qt::NoPen);
    p.setBrush(track_colour);
    // A radius of 11, half of the 22 px height, makes both ends semicircles.
    p.drawRoundedRect(track, 11, 11);

    // The knob is 18 px and sits 2 px inside the track, at the right end when checked.
    const qreal knob = track.height() - 4;
    const qreal x = on ? track.right() - knob - 2 : track.left() + 2;
    p.setBrush(enabled ? QColor(Qt::white) : QColor(240, 240, 240));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The focus ring is drawn 2 px outside the track.
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 12, 12);
    }

    QFont f = font();
    // The caption is bold only in the on state.
    f.setBold(on);
    p.setFont(f);
    p.setPen(enabled ? palette().windowText().color()
                     : palette().color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRectF(0, track.bottom() + 1, width(), height() - track.bottom() - 1),
               Qt::AlignHCenter | Qt::AlignTop, on ? caption_on_ : caption_off_);
}
