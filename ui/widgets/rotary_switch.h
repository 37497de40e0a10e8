// A rotary switch: a knob whose pointer turns to one of its positions, with
// the position texts beside it and the active one highlighted. Positions
// outside the switch stand at the nearest end.
#pragma once

#include <QStringList>
#include <QWidget>

class TRotarySwitch : public QWidget {
    Q_OBJECT

  public:
    explicit TRotarySwitch(QWidget* parent = nullptr);

    void setPositionTexts(const QStringList& texts);
    const QStringList& positionTexts() const { return m_texts; }

    void setPosition(int position);
    // No position known (the value did not come): no text is highlighted
    // and the knob has no pointer. setPosition ends it.
    void setNoPosition();
    bool hasPosition() const { return m_has_position; }
    // The position asked for, limited to the switch.
    int position() const { return m_position; }
    QString positionText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int Limit(int position) const;

    QStringList m_texts;
    int m_position = 0;
    bool m_has_position = true;
};
