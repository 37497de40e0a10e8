// The "Statistics" page: the session's figures (telegrams, CRC, verdicts,
// intervals, gaps, the meter's clock) and three plots: the reception
// interval, the CRC failures and findings, and the meter clock's offset,
// each over time. It redraws at most once a second, and only while it is in
// front.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "session/session_figures.h"

class QChartView;
class QLineSeries;
class QValueAxis;

class TStatisticsPage : public QWidget {
    Q_OBJECT

  public:
    explicit TStatisticsPage(QWidget* parent = nullptr);

    // The session changed (generation: TSessionController::Generation()).
    // Redraws now when in front and a second has passed, later otherwise.
    void Session_changed(const TSessionFigures& session, std::uint64_t generation);
    // Draws the session now (the page came to the front).
    void Show_now();
    QLabel* Figures_label() const { return figures_; }
    std::int64_t Redraws() const { return redraws_; }

  private:
    void Redraw();
    const TSessionFigures* session_ = nullptr;
    std::uint64_t drawn_ = ~std::uint64_t{0}, wanted_ = 0;
    QElapsedTimer since_;
    QTimer later_;
    QLabel* figures_;
    QChartView* charts_[3]{};
    QLineSeries* series_[4]{};
    std::int64_t redraws_ = 0;
};
