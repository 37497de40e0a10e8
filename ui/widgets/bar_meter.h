// A horizontal bar meter with a numbered scale. A value below the scale
// leaves the bar empty, one above fills it; both are marked at that end.
#pragma once

#include <QWidget>

class TBarMeter : public QWidget {
    Q_OBJECT

  public:
    explicit TBarMeter(QWidget* parent = nullptr);

    // The scale from min to max, numbered every step.
    void setScale(double min, double max, double step);
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }

    void setValue(double value);
    double value() const { return m_value; }
    // Where the bar ends: the value limited to the scale.
    double barPosition() const;
    // The value lies outside the scale and is drawn at one of its ends.
    bool outOfScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double m_min = 0;
    double m_max = 100;
    double m_step = 10;
    double m_value = 0;
};
