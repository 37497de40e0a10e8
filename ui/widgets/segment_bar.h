// The progress bar AdvSmoothProgressBar1: time since the last telegram as a
// row of lit segments. The position changes every 10 ms; the bar is painted
// again, at once, only when a segment lights or goes out, which keeps the
// 10 ms tick cheap.
#pragma once

#include <QWidget>

class TSegmentBar : public QWidget {
    Q_OBJECT

  public:
    explicit TSegmentBar(QWidget* parent = nullptr);

    void setMaximum(int maximum);
    int maximum() const { return maximum_; }
    void setValue(int value);
    int value() const { return value_; }
    // Segments lit for the current value.
    int Lit_segments() const { return Lit(value_); }
    int Segment_count() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr int kSegmentWidth = 8;
    static constexpr int kSegmentGap = 2;
    int Lit(int value) const;
    QRect Segment_rect(int i) const;

    int maximum_ = 1000;
    int value_ = 0;
};
