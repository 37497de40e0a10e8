// One line of text that moves from right to left when it is wider than the
// widget, and stands still when it fits. The text moves only while the
// widget is visible and the text is wider than it, so a page of short texts,
// or a page not shown, costs nothing. All moving texts share one timer, so
// that they move in one repaint.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class TScrollingText : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kIntervalMs = 50;
    static constexpr int kStepPx = 2;
    // Space between the end of the text and its next start.
    static constexpr int kGapPx = 40;

    explicit TScrollingText(QWidget* parent = nullptr);
    ~TScrollingText() override;

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    // The text is moving: the widget is on the shared timer.
    bool isScrolling() const { return m_scrolling; }
    // How far the text has moved to the left, in pixels.
    int offset() const { return m_offset; }
    // Moves the text one step, as one timer tick does.
    void advance();

    // Texts on the shared timer, and whether the timer runs.
    static int scrollingCount();
    static bool timerActive();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int InnerWidth() const;
    void UpdateScrolling(bool visible);
    // The text drawn once into a pixmap; every step only copies it.
    const QPixmap& Strip(int height);

    QString m_text;
    int m_textWidth = 0;
    int m_offset = 0;
    bool m_scrolling = false;
    QPixmap m_strip;
};
