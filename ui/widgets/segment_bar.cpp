/*
 * Paints a row of fixed-width segments, lighting the share of them given by value over maximum.
 * setValue repaints at once only the segments whose state changed. The frame is drawn only when
 * the dirty area reaches an edge.
 */
#include "ui/widgets/segment_bar.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

TSegmentBar::TSegmentBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TSegmentBar::Segment_count() const {
    // With a 2 px margin on each side and no gap after the last segment, a 104 px wide bar holds
    // (104 − 4 + 2) / 10 = 10 segments.
    return std::max(0, (width() - 4 + kSegmentGap) / (kSegmentWidth + kSegmentGap));
}

int TSegmentBar::Lit(int value) const {
    if (maximum_ <= 0) return 0;
    // The product is computed in long long so it cannot overflow. For example, 250 of 1000 with 10
    // segments lights 2.
    const long long n = static_cast<long long>(std::clamp(value, 0, maximum_)) * Segment_count();
    return static_cast<int>(n / maximum_);
}

QRect TSegmentBar::Segment_rect(int i) const {
    return {2 + i * (kSegmentWidth + kSegmentGap), 2, kSegmentWidth, height() - 4};
}

void TSegmentBar::setMaximum(int maximum) {
    if (maximum_ == maximum) return;
    maximum_ = maximum;
    update();
}

void TSegmentBar::setValue(int value) {
    if (value_ == value) return;
    const int before = Lit(value_);
    value_ = value;
    const int after = Lit(value_);
    if (before == after || !isVisible()) return;
    // Going from 3 lit segments to 5 repaints only segments 3 and 4.
    const int first = std::min(before, after), last = std::max(before, after) - 1;
    repaint(Segment_rect(first).united(Segment_rect(last)));
}

void TSegmentBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect dirty = event->rect();
    p.fillRect(dirty, QColor(244, 244, 244));
    const int lit = Lit(value_);
    const int n = Segment_count();
    for (int i = 0; i < n; ++i) {
        const QRect r = Segment_rect(i);
        if (!r.intersects(dirty)) continue;
        p.fillRect(r, i < lit ? QColor(46, 160, 67) : QColor(222, 222, 222));
    }
    // Segment rects start 2 px inside the edges, so repaints limited to segments skip the frame.
    if (dirty.left() == 0 || dirty.top() == 0 || dirty.right() >= width() - 1 ||
        dirty.bottom() >= height() - 1) {
        p.setPen(QColor(170, 170, 170));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
