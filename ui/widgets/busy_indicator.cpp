/*
 * Shows a spinning busy indicator. While it runs, a timer turns a blue arc 30 degrees clockwise
 * over a pale ring every 60 ms; when stopped, the timer halts and the widget is hidden.
 */
#include "ui/widgets/busy_indicator.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr int kStepMs = 60;
constexpr int kStepDegrees = 30;
constexpr int kArcDegrees = 100;
}  // namespace

TBusyIndicator::TBusyIndicator(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, &TBusyIndicator::Step);
    hide();
}

void TBusyIndicator::Set_running(bool running) {
    if (running) {
        m_timer.start();
    } else {
        m_timer.stop();
    }
    setVisible(running);
}

void TBusyIndicator::Step() {
    // Clockwise: Qt's angles run counter-clockwise.
    m_angle = (m_angle - kStepDegrees + 360) % 360;
    update();
}

void TBusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    const qreal pen_width = std::max(2.0, side / 8.0);
    // The ring is the largest centred square, shrunk by half the pen width so the stroke stays
    // inside the widget.
    const QRectF ring = QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side)
                            .adjusted(pen_width / 2, pen_width / 2, -pen_width / 2, -pen_width / 2);
    p.setPen(QPen(QColor(0xDC, 0xE6, 0xF2), pen_width));
    p.drawEllipse(ring);
    p.setPen(QPen(QColor(0, 120, 215), pen_width, Qt::SolidLine, Qt::RoundCap));
    // QPainter takes arc angles in sixteenths of a degree.
    p.drawArc(ring, m_angle * 16, kArcDegrees * 16);
}
