#include "ui/widgets/scrolling_text.h"

#include <QEvent>
#include <QPainter>
#include <QTimerEvent>

namespace {

constexpr int kPadding = 3;

}  // namespace

TScrollingText::TScrollingText(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TScrollingText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    m_textWidth = fontMetrics().horizontalAdvance(m_text);
    m_offset = 0;
    UpdateTimer(isVisible());
    update();
}

int TScrollingText::InnerWidth() const {
    return width() - 2 * kPadding;
}

void TScrollingText::UpdateTimer(bool visible) {
    const bool needed = visible && m_textWidth > InnerWidth();
    if (needed == m_timer.isActive()) return;
    if (needed) {
        m_timer.start(kIntervalMs, this);
    } else {
        m_timer.stop();
        if (m_offset != 0) {
            m_offset = 0;
            update();
        }
    }
}

void TScrollingText::advance() {
    const int period = m_textWidth + kGapPx;
    m_offset = (m_offset + kStepPx) % period;
    update();
}

void TScrollingText::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer.timerId()) {
        advance();
        return;
    }
    QWidget::timerEvent(event);
}

void TScrollingText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateTimer(true);
}

void TScrollingText::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateTimer(false);
}

void TScrollingText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateTimer(isVisible());
}

void TScrollingText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_textWidth = fontMetrics().horizontalAdvance(m_text);
        updateGeometry();
        UpdateTimer(isVisible());
    }
}

QSize TScrollingText::sizeHint() const {
    return {200, fontMetrics().height() + 2 * kPadding};
}

QSize TScrollingText::minimumSizeHint() const {
    return {60, fontMetrics().height() + 2 * kPadding};
}

void TScrollingText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRect(frame);

    const QRect inner = rect().adjusted(kPadding, 1, -kPadding, -1);
    p.setClipRect(inner);
    p.setPen(palette().color(QPalette::Text));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (!m_timer.isActive()) {
        p.drawText(inner, flags, m_text);
        return;
    }
    // Two copies, so that the start follows the end without a blank screen.
    const int x = inner.left() - m_offset;
    p.drawText(QRect(x, inner.top(), m_textWidth + 1, inner.height()), flags, m_text);
    p.drawText(QRect(x + m_textWidth + kGapPx, inner.top(), m_textWidth + 1, inner.height()),
               flags, m_text);
}
