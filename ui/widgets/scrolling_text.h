// One line of text that moves from right to left when it is wider than the
// widget, and stands still when it fits. The timer that moves it runs only
// while the widget is visible and the text is wider than it, so a page of
// short texts, or a page not shown, costs nothing.
#pragma once

#include <QBasicTimer>
#include <QString>
#include <QWidget>

class TScrollingText : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kIntervalMs = 40;
    static constexpr int kStepPx = 2;
    // Space between the end of the text and its next start.
    static constexpr int kGapPx = 40;

    explicit TScrollingText(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    // The timer that moves the text is running.
    bool isScrolling() const { return m_timer.isActive(); }
    // How far the text has moved to the left, in pixels.
    int offset() const { return m_offset; }
    // Moves the text one step, as one timer tick does.
    void advance();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int InnerWidth() const;
    void UpdateTimer(bool visible);

    QString m_text;
    int m_textWidth = 0;
    int m_offset = 0;
    QBasicTimer m_timer;
};
