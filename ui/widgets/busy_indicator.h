// A circular busy indicator (progress1): an arc turning around a ring while
// a search runs, hidden otherwise.
#pragma once

#include <QTimer>
#include <QWidget>

class TBusyIndicator : public QWidget {
    Q_OBJECT

  public:
    explicit TBusyIndicator(QWidget* parent = nullptr);

    // Shows the indicator and starts it turning, or stops and hides it.
    void Set_running(bool running);
    bool Running() const { return m_timer.isActive(); }
    // The arc's start, in degrees; it moves on at every step.
    int Angle() const { return m_angle; }

    QSize sizeHint() const override { return {24, 24}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Step();

    QTimer m_timer;
    int m_angle = 90;
};
