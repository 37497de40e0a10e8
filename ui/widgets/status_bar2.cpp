/*
 * Lays out panels side by side from the left, each as wide as its kStatusPanelInfo entry, followed
 * by a message area that fills the rest. Setters store a text or tip per panel and repaint only
 * the affected rectangle; out-of-range indices are ignored, and getters return an empty string for
 * them. Each panel is painted according to its entry's drawing kind, and the tooltip is chosen by
 * which panel lies under the pointer.
 */
#include "ui/widgets/status_bar2.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

TStatusBar2::TStatusBar2(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

QSize TStatusBar2::sizeHint() const {
    return {800, fontMetrics().height() + 8};
}

QRect TStatusBar2::Panel_rect(int panel) const {
    int x = 0;
    // A panel's x is the sum of the widths of the panels before it. With widths 100 and 80, panel
    // 2 starts at 180.
    for (int i = 0; i < panel; ++i) x += kStatusPanelInfo[i].width;
    return {x, 0, kStatusPanelInfo[panel].width, height()};
}

QRect TStatusBar2::Message_rect() const {
    const QRect last = Panel_rect(static_cast<int>(texts_.size()) - 1);
    const int left = last.right() + 1;
    // The width is clamped at zero, so a narrow widget leaves an empty message area.
    return {left, 0, std::max(width() - left, 0), height()};
}

void TStatusBar2::Set_message(const QString& text) {
    if (message_ == text) return;
    message_ = text;
    setToolTip(text);
    update(Message_rect());
}

void TStatusBar2::Set_panel_text(int panel, const QString& text) {
    // Unchanged text returns early, so no repaint is queued.
    if (panel < 0 || panel >= static_cast<int>(texts_.size()) || texts_[panel] == text) return;
    texts_[panel] = text;
    update(Panel_rect(panel));
}

QString TStatusBar2::Panel_text(int panel) const {
    if (panel < 0 || panel >= static_cast<int>(texts_.size())) return {};
    return texts_[panel];
}

void TStatusBar2::Set_panel_tip(int panel, const QString& tip) {
    if (panel < 0 || panel >= static_cast<int>(tips_.size())) return;
    tips_[panel] = tip;
}

QString TStatusBar2::Panel_tip(int panel) const {
    if (panel < 0 || panel >= static_cast<int>(tips_.size())) return {};
    return tips_[panel];
}

bool TStatusBar2::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < static_cast<int>(tips_.size()); ++i) {
            const QRect r = Panel_rect(i);
            if (!r.contains(help->pos())) continue;
            if (tips_[i].isEmpty()) break;
            // Passing r makes the tip disappear once the pointer leaves the panel.
            QToolTip::showText(help->globalPos(), tips_[i], this, r);
            return true;
        }
        // Outside every panel, or over a panel with an empty tip, any tip is hidden and the event
        // is ignored but still returned as handled, so QWidget's own tooltip handling does not
        // run.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void TStatusBar2::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QColor background = palette().window().color();
    const QColor line = palette().mid().color();
    p.setPen(line);
    p.drawLine(0, 0, width(), 0);
    for (int i = 0; i < static_cast<int>(texts_.size()); ++i) {
        const QRect r = Panel_rect(i);
        // Only panels that meet the dirty area are redrawn, which matches the single-panel updates
        // made by the setters.
        if (!r.intersects(event->rect())) continue;
        const QRect inner = r.adjusted(1, 2, -2, -1);
        p.fillRect(inner, background);
        p.setPen(line);
        p.drawLine(r.right(), r.top() + 3, r.right(), r.bottom() - 2);
        const QString& text = texts_[i];
        QFont f = font();
        switch (kStatusPanelInfo[i].drawing) {
            case TPanelDrawing::Centred:
                p.setFont(f);
                p.setPen(palette().windowText().color());
                p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text);
                break;
            case TPanelDrawing::Plain:
                p.setFont(f);
                p.setPen(palette().windowText().color());
                p.drawText(inner.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
                break;
            case TPanelDrawing::Window: {
                // StatusBar2DrawPanel supplies the colour, boldness and left inset for this panel
                // and text. The text is top-aligned and not elided, so it is clipped to the
                // panel's inner area.
                const TPanelTextStyle s = StatusBar2DrawPanel(i, text.toStdString());
                f.setBold(s.bold);
                p.setFont(f);
                p.setPen(QColor(s.colour.r, s.colour.g, s.colour.b));
                p.save();
                p.setClipRect(inner);
                p.drawText(inner.adjusted(s.left_inset, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                           text);
                p.restore();
                break;
            }
        }
    }
    const QRect m = Message_rect().adjusted(6, 2, -4, -1);
    // The message is elided at the right to fit, and it is skipped when empty, when there is no
    // room or when it lies outside the dirty area.
    if (!message_.isEmpty() && m.width() > 0 && m.intersects(event->rect())) {
        p.setFont(font());
        p.setPen(palette().windowText().color());
        p.drawText(m, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(message_, Qt::ElideRight, m.width()));
    }
}
