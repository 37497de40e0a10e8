// A round dial with a scale, a needle and two extra needles (the first red,
// the second blue), painted to fit any size. Values outside the range stand
// at the nearest end of the scale.
#pragma once

#include <QString>
#include <QWidget>
#include <array>

class TDialGauge : public QWidget {
    Q_OBJECT

  public:
    explicit TDialGauge(QWidget* parent = nullptr);

    // The scale from min to max with a numbered tick every major_step; a
    // major_step of 0 picks about five intervals.
    void setRange(double min, double max, double major_step = 0);
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }

    // The unit drawn under the needle's hub, e.g. "[W]".
    void setUnit(const QString& unit);

    void setValue(double value);
    double value() const { return m_value; }
    // Where the needle stands: the value limited to the range.
    double needlePosition() const { return Limit(m_value); }

    // Extra needles: 0 is the red one, 1 the blue one. Hidden until given a
    // value.
    static constexpr int kExtraNeedles = 2;
    void setExtraNeedle(int index, double value);
    void hideExtraNeedle(int index);
    bool extraNeedleVisible(int index) const;
    double extraNeedleValue(int index) const;
    double extraNeedlePosition(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct TExtraNeedle {
        bool visible = false;
        double value = 0;
    };

    double Limit(double v) const;
    // Angle in degrees, counter-clockwise from three o'clock, of a value.
    double AngleOf(double v) const;

    double m_min = 0;
    double m_max = 100;
    double m_step = 20;
    double m_value = 0;
    QString m_unit;
    std::array<TExtraNeedle, kExtraNeedles> m_extra{};
};
