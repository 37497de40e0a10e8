// The "AK" and "EK" key indicators: a lit shape with a grey letter pair.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class TKeyIndicator : public QWidget {
    Q_OBJECT

  public:
    TKeyIndicator(const QString& letters, QWidget* parent = nullptr);

    void Set_colour(const QColor& colour);
    QColor Colour() const { return colour_; }
    const QString& Letters() const { return letters_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString letters_;
    QColor colour_{Qt::white};
};
