/*
 * Tests the one-minute polar power chart. Perpare_series_seconds turns the first sixty values of a
 * point array into sixty green spokes, six degrees apart and labelled like clock seconds.
 * TPowerTrend keeps a seconds counter and an array: Add_point writes each value at the counter and
 * redraws the series. After the sixtieth value it clears the array and the counter. A counter
 * outside 0..59 restarts at slot 0 instead of writing past the array.
 */
#include "dashboard/power_trend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Currency Watts(std::int64_t w) {
    return Currency::FromInt(w);
}

TEST(PerpareSeriesSeconds, BuildsSixtyClockPointsFromTheFirstSixtyValues) {
    T_zt_serie_points pts{};
    // The radius check below reads this back as 1500.0, so FromRaw holds ten thousand raw units
    // per watt: 15'000'000 / 10'000 = 1500.
    pts[0] = Currency::FromRaw(15'000'000);  // 1500 W
    pts[59] = Watts(-800);
    pts[60] = Watts(4000);  // never drawn
    TPolarSeries ser;
    // The fill must replace these five stale points, not append to them, or the size would be 65
    // instead of 60.
    ser.points.resize(5);  // left over from an earlier fill
    Perpare_series_seconds(ser, pts);

    ASSERT_EQ(ser.points.size(), 60u);
    EXPECT_TRUE(ser.clockwise_labels);
    for (int i = 0; i < 60; ++i) {
        const TChartPoint& p = ser.points[static_cast<std::size_t>(i)];
        EXPECT_DOUBLE_EQ(p.angle, 6.0 * i);
        // Spoke i is labelled (i + 1) % 60, so spoke 0 reads "1" and spoke 59, at 354 degrees,
        // reads "0", like the top of a clock.
        EXPECT_EQ(p.label, std::to_string((i + 1) % 60));
        EXPECT_EQ(p.colour, (TRgb{0, 255, 0}));
    }
    EXPECT_EQ(ser.points[0].label, "1");
    EXPECT_EQ(ser.points[58].label, "59");
    EXPECT_EQ(ser.points[59].label, "0");
    EXPECT_DOUBLE_EQ(ser.points[0].radius, 1500.0);
    EXPECT_DOUBLE_EQ(ser.points[1].radius, 0.0);
    EXPECT_DOUBLE_EQ(ser.points[59].radius, -800.0);
}

TEST(PowerTrend, StartsWithSixtyPointsAtTheCentre) {
    TPowerTrend t;
    EXPECT_EQ(t.seriec_sec_counter, 0);
    ASSERT_EQ(t.pser.points.size(), 60u);
    for (const auto& p : t.pser.points) EXPECT_EQ(p.radius, 0.0);
}

TEST(PowerTrend, FirstPointGoesToSpokeZeroOthersStayZero) {
    TPowerTrend t;
    t.Add_point(Watts(1500));
    EXPECT_EQ(t.seriec_sec_counter, 1);
    EXPECT_EQ(t.series_A[0], Watts(1500));
    EXPECT_DOUBLE_EQ(t.pser.points[0].radius, 1500.0);
    for (std::size_t i = 1; i < 60; ++i) EXPECT_EQ(t.pser.points[i].radius, 0.0) << i;
}

TEST(PowerTrend, SixtiethPointFillsTheFaceThenTheMinuteStartsAgain) {
    TPowerTrend t;
    for (int k = 1; k <= 60; ++k) t.Add_point(Watts(k * 10));

    // The chart still shows the full minute, spoke 59 (angle 354, "0") last.
    ASSERT_EQ(t.pser.points.size(), 60u);
    // The redraw happens before the clear, so the full minute stays visible: spoke 59 holds the
    // 60th value, 60 × 10 = 600.
    EXPECT_DOUBLE_EQ(t.pser.points[59].radius, 600.0);
    EXPECT_DOUBLE_EQ(t.pser.points[59].angle, 354.0);
    EXPECT_EQ(t.pser.points[59].label, "0");
    EXPECT_DOUBLE_EQ(t.pser.points[0].radius, 10.0);
    // The array is already cleared for the next minute.
    EXPECT_EQ(t.seriec_sec_counter, 0);
    for (const Currency& c : t.series_A) EXPECT_EQ(c, Currency{});

    t.Add_point(Watts(-800));
    EXPECT_EQ(t.seriec_sec_counter, 1);
    EXPECT_DOUBLE_EQ(t.pser.points[0].radius, -800.0);
    for (std::size_t i = 1; i < 60; ++i) EXPECT_EQ(t.pser.points[i].radius, 0.0) << i;
}

TEST(PowerTrend, CounterOutsideTheMinuteRestartsInsteadOfWritingPastTheArray) {
    // Covers 60, the first index past the array, values far above it and a negative counter; each
    // must write slot 0 and leave the counter at 1.
    for (const std::int32_t bad : {60, 61, 1000, -1}) {
        TPowerTrend t;
        t.seriec_sec_counter = bad;
        t.Add_point(Watts(42));
        EXPECT_EQ(t.series_A[0], Watts(42));
        EXPECT_EQ(t.seriec_sec_counter, 1);
    }
}

}  // namespace
