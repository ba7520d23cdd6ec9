// Technical indicators of the chart page, each computed over the whole
// ChartSeries (slot 263 the newest day). Only slots 26..263 are drawn; the
// older slots are lead-in. Running sums and averages are single-precision:
// every constant is applied in double precision and the result stored back
// as a float after each step.
#pragma once

#include <array>

#include "pricefile/pricefile.h"

using IndicatorSeries = std::array<float, kSlots>;

// First slot drawn on the chart; the slots before it are lead-in.
inline constexpr int kFirstDrawnSlot = 26;

// The band factors of the price panel.
struct EnvelopeRatios {
    float upper = 0;     // the 20th largest ratio of high to average
    float lower = 200;   // the 20th smallest ratio of low to average
};

// Smoothed close for slots 26..263 (the slots before stay 0).
void price_average(const ChartSeries& series, IndicatorSeries& average);
// Band factors over the slots 26..263 with a positive close, from the
// average of price_average.
EnvelopeRatios envelope_ratios(const ChartSeries& series, const IndicatorSeries& average);

// 21-day volume-weighted close location, percent.
void accumulation_percentage(const ChartSeries& series, IndicatorSeries& out);
// Short against long average of the relative volume.
void volume_oscillator(const ChartSeries& series, IndicatorSeries& out);
// 0..100; 0 while no fall has been seen.
void relative_strength_index(const ChartSeries& series, IndicatorSeries& out);
// Fast against slow average of the close, percent.
void price_phase_indicator(const ChartSeries& series, IndicatorSeries& out);
// Position of the close in the range of the last 21 or 22 slots, 0..100.
void stochastic_21(const ChartSeries& series, IndicatorSeries& out);
// Running total of signed volume from 1000.
void on_balance_volume(const ChartSeries& series, IndicatorSeries& out);
