// The "Actual electricity" trend: the net power of the last sixty telegrams,
// drawn like a clock face with one spoke per telegram, 6 degrees apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"


// Points 0 to 59 are drawn; point 60 is only ever cleared.
inline constexpr int kSeriePoints = 61;
inline constexpr int kDrawnPoints = 60;
using T_zt_serie_points = std::array<Currency, kSeriePoints>;

inline constexpr double kTrendAngleStep = 6.0;  // degrees between spokes
inline constexpr TRgb kTrendPointColour{0, 255, 0};

struct TChartPoint {
    double angle = 0;   // degrees
    double radius = 0;  // watts
    std::string label;  // the clock second, "1" ... "59", "0"
    TRgb colour;
};

// The polar series behind the chart.
struct TPolarSeries {
    bool clockwise_labels = false;
    std::vector<TChartPoint> points;
};

// Refills ser with the 60 drawn points of points.
void Perpare_series_seconds(TPolarSeries& ser, const T_zt_serie_points& points);

class TPowerTrend {
  public:
    // Start-up: all points 0, counter 0, the series drawn once at the centre.
    TPowerTrend();

    // Stores the power dial's value (watts, already limited to the dial) at
    // seriec_sec_counter, refills pser and advances the counter. After the
    // sixtieth point the array is cleared and the counter starts again at 0;
    // pser keeps the full set until the next point.
    void Add_point(Currency watts);

    T_zt_serie_points series_A{};
    std::int32_t seriec_sec_counter = 0;
    TPolarSeries pser;
};
