// Technical indicators of the chart, each computed over a window of trading
// days, oldest first: the page's ChartSeries (264 slots, slot 263 the newest
// day) or a window of the chart view. Only the slots from the window's lead
// on are drawn; the older ones are lead-in. Running sums and averages are
// single-precision: every constant is applied in double precision and the
// result stored back as a float after each step.
#pragma once

#include <array>
#include <span>

#include "pricefile/pricefile.h"

using IndicatorSeries = std::array<float, kSlots>;

// First slot drawn on the chart page; the slots before it are lead-in.
inline constexpr int kFirstDrawnSlot = 26;

// A run of trading days, oldest first, with the price scale of its panel.
// Slots before the security's history are zero.
struct SeriesWindow {
    std::span<const float> high, low, close;
    std::span<const int32_t> volume;
    std::span<const DayNumber> day;
    int lead = kFirstDrawnSlot;  // first drawn slot
    float lowest_low = 0;
    float highest_high = 0;
    int size() const { return static_cast<int>(close.size()); }
};
// The page's series as a window (lead 26, its scale values).
SeriesWindow series_window(const ChartSeries& series);

// The band factors of the price panel.
struct EnvelopeRatios {
    float upper = 0;    // the 20th largest ratio of high to average
    float lower = 200;  // the 20th smallest ratio of low to average
};

// Each output span has the window's size.
// Smoothed close for the drawn slots (the lead-in stays 0).
void price_average(const SeriesWindow& series, std::span<float> average);
// Band factors over the drawn slots with a positive close, from the average
// of price_average.
EnvelopeRatios envelope_ratios(const SeriesWindow& series, std::span<const float> average);
// 21-day volume-weighted close location, percent.
void accumulation_percentage(const SeriesWindow& series, std::span<float> out);
// Short against long average of the relative volume.
void volume_oscillator(const SeriesWindow& series, std::span<float> out);
// 0..100; 0 while no fall has been seen.
void relative_strength_index(const SeriesWindow& series, std::span<float> out);
// Fast against slow average of the close, percent.
void price_phase_indicator(const SeriesWindow& series, std::span<float> out);
// Position of the close in the range of the last 21 or 22 slots, 0..100.
void stochastic_21(const SeriesWindow& series, std::span<float> out);
// Running total of signed volume from 1000.
void on_balance_volume(const SeriesWindow& series, std::span<float> out);

// The same over the page's series.
inline void price_average(const ChartSeries& s, IndicatorSeries& out) { price_average(series_window(s), out); }
inline EnvelopeRatios envelope_ratios(const ChartSeries& s, const IndicatorSeries& average) {
    return envelope_ratios(series_window(s), average);
}
inline void accumulation_percentage(const ChartSeries& s, IndicatorSeries& out) {
    accumulation_percentage(series_window(s), out);
}
inline void volume_oscillator(const ChartSeries& s, IndicatorSeries& out) { volume_oscillator(series_window(s), out); }
inline void relative_strength_index(const ChartSeries& s, IndicatorSeries& out) {
    relative_strength_index(series_window(s), out);
}
inline void price_phase_indicator(const ChartSeries& s, IndicatorSeries& out) {
    price_phase_indicator(series_window(s), out);
}
inline void stochastic_21(const ChartSeries& s, IndicatorSeries& out) { stochastic_21(series_window(s), out); }
inline void on_balance_volume(const ChartSeries& s, IndicatorSeries& out) { on_balance_volume(series_window(s), out); }
