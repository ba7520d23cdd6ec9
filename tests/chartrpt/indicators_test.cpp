#include "chartrpt/indicators.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Day {
    float high, low, close;
    int32_t volume;
};

// A series whose first slots hold the given days; the rest stay zero.
ChartSeries series_from(const std::vector<Day>& days, int from = 0) {
    ChartSeries s;
    for (size_t i = 0; i < days.size(); ++i) {
        const size_t slot = size_t(from) + i;
        s.high[slot] = days[i].high;
        s.low[slot] = days[i].low;
        s.close[slot] = days[i].close;
        s.volume[slot] = days[i].volume;
    }
    return s;
}

// The values below were worked out by hand from the formulas, in double
// precision; the float results agree to well within the tolerance.
constexpr float kTol = 1e-4f;

TEST(Indicators, AccumulationPercentageOverTwentyOneSlots) {
    // Slot 0: location ((11.5 - 10) - 12 + 11.5) / 2 = 0.5, day value 50.
    // Slot 1: high equal to low: location 0, but its volume 300 counts.
    // Slot 2: location ((9 - 9) - 11 + 9) / 2 = -1, day value -100.
    IndicatorSeries out;
    accumulation_percentage(series_from({{12, 10, 11.5f, 100}, {10, 10, 10, 300}, {11, 9, 9, 100}}), out);
    EXPECT_NEAR(out[0], 50, kTol);    // 50 / 100
    EXPECT_NEAR(out[1], 12.5, kTol);  // 50 / 400
    EXPECT_NEAR(out[2], -10, kTol);   // -50 / 500
    EXPECT_NEAR(out[20], -10, kTol) << "zero slots add nothing";
    EXPECT_NEAR(out[21], -25, kTol);   // slot 0 leaves: -100 / 400
    EXPECT_NEAR(out[22], -100, kTol);  // slot 1 leaves: -100 / 100
    EXPECT_EQ(out[23], 0) << "no volume left in the window";
}

TEST(Indicators, VolumeOscillator) {
    IndicatorSeries out;
    volume_oscillator(series_from({{1, 1, 1, 100}, {1, 1, 1, 200}}), out);
    // m: 100, 109.5, 99.0975; r: 1, 200 / 109.5, 0 (no volume).
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[1], 0.1239726, kTol);
    EXPECT_NEAR(out[2], -0.0694178, kTol);
}

TEST(Indicators, RelativeStrength) {
    IndicatorSeries out;
    relative_strength_index(series_from({{0, 0, 10, 0}, {0, 0, 12, 0}, {0, 0, 11, 0}, {0, 0, 11, 0}, {0, 0, 13, 0}}),
                            out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0) << "no fall seen yet";                       // up 0.5, down 0
    EXPECT_NEAR(out[2], 66.666667, kTol);                             // 0.5 / 0.25
    EXPECT_NEAR(out[3], 72.727273, kTol) << "no change decays down";  // 0.5 / 0.1875
    EXPECT_NEAR(out[4], 82.352941, kTol);                             // 0.875 / 0.1875

    // A series that only rises has no fall: 0 throughout, never 100.
    ChartSeries rising;
    for (int i = 0; i < kSlots; ++i) rising.close[size_t(i)] = float(1 + i);
    relative_strength_index(rising, out);
    for (int i = 0; i < kSlots; ++i) EXPECT_EQ(out[size_t(i)], 0) << i;
}

TEST(Indicators, PricePhaseStartsAtTheFirstPositiveClose) {
    IndicatorSeries out;
    price_phase_indicator(series_from({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 10, 0}, {0, 0, 20, 0}}), out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_NEAR(out[2], 0, kTol) << "both averages start at the first positive close";
    EXPECT_NEAR(out[3], 13.461538, kTol);  // 11.8 / 10.4
    EXPECT_NEAR(out[4], -3.084936, kTol);  // 9.676 / 9.984
}

TEST(Indicators, StochasticKeepsAnExtremeForTwentyTwoSlots) {
    // A high of 100 in slot 0, highs of 10 after it; low 1, close 5 throughout.
    ChartSeries s;
    for (size_t i = 0; i < kSlots; ++i) {
        s.high[i] = i == 0 ? 100 : 10;
        s.low[i] = 1;
        s.close[i] = 5;
    }
    IndicatorSeries out;
    stochastic_21(s, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[1], 4.040404, kTol);
    EXPECT_NEAR(out[21], 4.040404, kTol) << "slot 0 still in force";
    EXPECT_NEAR(out[22], 44.444444, kTol) << "searched again over slots 2..22";

    // High equal to low throughout: 0.
    ChartSeries flat;
    for (size_t i = 0; i < kSlots; ++i) flat.high[i] = flat.low[i] = flat.close[i] = 7;
    stochastic_21(flat, out);
    for (size_t i = 0; i < kSlots; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(Indicators, OnBalanceVolume) {
    IndicatorSeries out;
    on_balance_volume(
        series_from(
            {{0, 0, 10, 100}, {0, 0, 11, 200}, {0, 0, 11, 300}, {0, 0, 10, 400}, {0, 0, 0, 500}, {0, 0, 12, 600}}),
        out);
    const std::vector<float> expected{0, 1200, 1200, 800, 800, 1400, 1400};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i]) << "slot " << i;
    EXPECT_EQ(out[263], 1400);
}

TEST(Indicators, PriceAverageFromSlot26) {
    ChartSeries s =
        series_from({{0, 0, 0, 0}, {0, 0, 10, 0}, {0, 0, 20, 0}, {0, 0, 0, 0}, {0, 0, 30, 0}}, kFirstDrawnSlot);
    s.close[5] = 99;  // lead-in slots do not take part
    IndicatorSeries avg;
    price_average(s, avg);
    EXPECT_EQ(avg[5], 0);
    EXPECT_EQ(avg[26], 0);
    EXPECT_FLOAT_EQ(avg[27], 10) << "the first average is the first positive close";
    EXPECT_NEAR(avg[28], 10.71, kTol);  // 0.929 * 10 + 0.071 * 20
    EXPECT_NEAR(avg[29], 10.71, kTol) << "a zero close keeps the average";
    EXPECT_NEAR(avg[30], 12.07959, kTol);  // 0.929 * 10.71 + 0.071 * 30
    EXPECT_NEAR(avg[31], 12.07959, kTol);
}

TEST(Indicators, EnvelopeTakesTheTwentiethExtremeRatio) {
    // Close 10 (so the average is 10) and highs 10 + j / 100, lows
    // 10 - j / 100 for the 238 drawn slots j = 0..237.
    ChartSeries s;
    for (int i = kFirstDrawnSlot; i < kSlots; ++i) {
        const float j = float(i - kFirstDrawnSlot);
        s.close[size_t(i)] = 10;
        s.high[size_t(i)] = 10 + j / 100;
        s.low[size_t(i)] = 10 - j / 100;
    }
    IndicatorSeries avg;
    price_average(s, avg);
    EnvelopeRatios e = envelope_ratios(s, avg);
    EXPECT_NEAR(e.upper, 1.218, 1e-5);  // the 20th largest j is 218
    EXPECT_NEAR(e.lower, 0.782, 1e-5);

    // With fewer than 20 plotted days the factors stay 0 and 200.
    ChartSeries few;
    for (int i = 250; i < kSlots; ++i) few.close[size_t(i)] = few.high[size_t(i)] = few.low[size_t(i)] = 5;
    price_average(few, avg);
    e = envelope_ratios(few, avg);
    EXPECT_EQ(e.upper, 0);
    EXPECT_EQ(e.lower, 200);
}

TEST(Indicators, AllZeroSeriesStaysFinite) {
    ChartSeries zero;
    IndicatorSeries out;
    using Indicator = void (*)(const ChartSeries&, IndicatorSeries&);
    for (Indicator f : std::array<Indicator, 5>{accumulation_percentage, volume_oscillator, relative_strength_index,
                                                price_phase_indicator, stochastic_21}) {
        f(zero, out);
        for (size_t i = 0; i < kSlots; ++i) ASSERT_EQ(out[i], 0) << i;
    }
    on_balance_volume(zero, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[263], 1000) << "zero slots leave the total unchanged";
}

}  // namespace
