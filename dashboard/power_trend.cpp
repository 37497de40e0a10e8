#include "dashboard/power_trend.h"

#include <string>
#include <utility>

void Perpare_series_seconds(TPolarSeries& ser, const T_zt_serie_points& points) {
    ser.points.clear();
    ser.clockwise_labels = true;
    for (int i = 0; i < kDrawnPoints; ++i) {
        TChartPoint p;
        p.angle = kTrendAngleStep * i;
        p.radius = points[static_cast<std::size_t>(i)].ToDouble();
        // Labelled like the seconds of a clock: spoke 0 is the first second.
        p.label = std::to_string((i + 1) % kDrawnPoints);
        p.colour = kTrendPointColour;
        ser.points.push_back(std::move(p));
    }
}

TPowerTrend::TPowerTrend() {
    // The chart is rebuilt once per telegram; keep its storage for the whole run.
    pser.points.reserve(kDrawnPoints);
    Perpare_series_seconds(pser, series_A);
}

void TPowerTrend::Add_point(Currency watts) {
    // The counter only ever holds 0 to 59; anything else would be a corrupted
    // state, which starts the minute again rather than writing out of bounds.
    if (seriec_sec_counter < 0 || seriec_sec_counter >= kDrawnPoints) seriec_sec_counter = 0;
    series_A[static_cast<std::size_t>(seriec_sec_counter)] = watts;
    Perpare_series_seconds(pser, series_A);
    ++seriec_sec_counter;
    if (seriec_sec_counter == kDrawnPoints) {
        seriec_sec_counter = 0;
        series_A.fill(Currency{});
    }
}
