/*
 * Computes the smoothed price, two band factors around it and six indicator series, walking the
 * window from the oldest slot to the newest. The functions share no state and write into spans the
 * caller has sized to the window. The average and the band factors start at the window's lead; the
 * six indicators start at slot 0, so their running values have taken in the lead-in before the
 * first drawn slot. The one required order is price_average before envelope_ratios, which reads
 * its result.
 */
#include "chartrpt/indicators.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Each assignment is evaluated in double precision and stored as a float, as
// the running values of these series are single-precision.

namespace {

inline float f32(double v) { return static_cast<float>(v); }

}  // namespace

SeriesWindow series_window(const ChartSeries& s) {
    // The spans refer to the series' own storage, so the series must outlive the window.
    SeriesWindow w{s.high, s.low, s.close, s.volume, s.day};
    w.lowest_low = s.lowest_low;
    w.highest_high = s.highest_high;
    return w;
}

void price_average(const SeriesWindow& s, std::span<float> average) {
    std::fill(average.begin(), average.end(), 0.0f);
    const int n = s.size();
    const double k = static_cast<double>(0.071f);
    int i = s.lead;
    // A window no longer than its lead has nothing to draw; leaving here also keeps the next line
    // from reading past the end.
    if (i >= n) return;
    float p = s.close[i];
    for (; i < n && !(s.close[i] > 0); ++i) {
        average[i] = 0;
        // Seeds p with the next close, so that the first positive close becomes its own average.
        // After a close of 10, a close of 20 gives 0.929 * 10 + 0.071 * 20 = 10.71.
        if (i + 1 < n) p = s.close[i + 1];
    }
    for (; i < n; ++i) {
        if (s.close[i] > 0) {
            average[i] = f32((1.0 - k) * p + k * s.close[i]);
            p = average[i];
        } else {
            // A slot without a close repeats the last average, so the line has no drop to zero.
            average[i] = p;
        }
    }
}

// Keeps the ratios sorted in two short lists, best first; slot 20 only catches what is pushed out
// of the top 20. With fewer than 20 usable days the result keeps the starting values 0 and 200.
EnvelopeRatios envelope_ratios(const SeriesWindow& s, std::span<const float> average) {
    const int n = s.size();
    std::array<float, 21> upper{};
    std::array<float, 21> lower{};
    lower.fill(200);
    for (int i = s.lead; i < n; ++i) {
        // A slot without a positive average has no ratio to the price.
        if (!(s.close[i] > 0) || !(average[i] > 0)) continue;
        const float ru = f32(double{s.high[i]} / average[i]);
        if (ru > upper[19]) {
            // Shifts smaller entries down until the new ratio's place is found: 1.15 entering 1.2,
            // 1.1 moves 1.1 to slot 2 and lands in slot 1.
            for (int k = 19; k >= 0; --k) {
                if (ru <= upper[k]) {
                    upper[k + 1] = ru;
                    break;
                }
                upper[k + 1] = upper[k];
                if (k == 0) upper[0] = ru;
            }
        }
        const float rl = f32(double{s.low[i]} / average[i]);
        if (rl < lower[19]) {
            for (int k = 19; k >= 0; --k) {
                if (rl >= lower[k]) {
                    lower[k + 1] = rl;
                    break;
                }
                lower[k + 1] = lower[k];
                if (k == 0) lower[0] = rl;
            }
        }
    }
    return {upper[19], lower[19]};
}

void accumulation_percentage(const SeriesWindow& s, std::span<float> out) {
    const int n = s.size();
    if (n == 0) return;
    std::vector<float> day_value(size_t(n), 0.0f);
    float sum = 0;     // A
    float weight = 0;  // W
    for (int i = 0; i < n; ++i) {
        const float range = f32(double{s.high[i]} - s.low[i]);
        float location = 0;
        // Runs from -1 for a close at the low to 1 at the high: high 12, low 10, close 11.5 gives
        // 0.5. A day without range keeps 0, yet its volume still counts in the weight.
        if (range > 0) location = f32(((double{s.close[i]} - s.low[i]) - s.high[i] + s.close[i]) / range);
        day_value[i] = f32(double(s.volume[i]) * location);
        if (i < 21) {
            sum = f32(double{sum} + day_value[i]);
            weight = f32(double{weight} + s.volume[i]);
        } else {
            // From slot 21 on, the day 21 slots back leaves as the new one enters, so the sums
            // keep covering 21 days.
            sum = f32(double{day_value[i]} - day_value[i - 21] + sum);
            weight = f32(double{weight} + (int64_t{s.volume[i]} - s.volume[i - 21]));
        }
        out[i] = weight > 0 ? f32(double{sum} / weight * 100.0) : 0.0f;
    }
}

void volume_oscillator(const SeriesWindow& s, std::span<float> out) {
    const int n = s.size();
    if (n == 0) return;
    float m = static_cast<float>(s.volume[0]);
    float shorter = 0;
    float longer = 0;
    for (int i = 0; i < n; ++i) {
        m = f32(0.095 * s.volume[i] + 0.905 * m);
        const float r = (s.volume[i] > 0 && m > 0) ? f32(double(s.volume[i]) / m) : 0.0f;
        if (i == 0) {
            // Both averages start equal, so the oscillator starts at 0 and moves only when
            // relative volume changes.
            shorter = longer = r;
            out[0] = 0;
        } else {
            shorter = f32(0.25 * r + 0.75 * shorter);
            longer = f32(0.1 * r + 0.9 * longer);
            out[i] = f32(double{shorter} - longer);
        }
    }
}

void relative_strength_index(const SeriesWindow& s, std::span<float> out) {
    const int n = s.size();
    if (n == 0) return;
    float up = 0;
    float down = 0;
    out[0] = 0;
    for (int i = 1; i < n; ++i) {
        const float change = f32(double{s.close[i]} - s.close[i - 1]);
        // Only one side moves per day and the other keeps its value; an unchanged close takes the
        // second branch and shrinks down to three quarters.
        if (change > 0) up = f32(0.25 * change + 0.75 * up);
        else down = f32(-0.25 * change + 0.75 * down);
        const float ratio = down != 0 ? f32(double{up} / down) : 0.0f;
        // With up 0.5 and down 0.25 the ratio is 2 and the index 66.7.
        out[i] = f32(100.0 - 100.0 / (1.0 + ratio));
    }
}

void price_phase_indicator(const SeriesWindow& s, std::span<float> out) {
    const int n = s.size();
    if (n == 0) return;
    float fast = s.close[0];
    float slow = s.close[0];
    int i = 0;
    for (; i < n && !(s.close[i] > 0); ++i) {
        out[i] = 0;
        // Both averages start from the first positive close, which puts the first reading at about
        // 0.
        if (i + 1 < n) fast = slow = s.close[i + 1];
    }
    for (; i < n; ++i) {
        fast = f32(0.18 * s.close[i] + 0.82 * fast);
        slow = f32(0.04 * s.close[i] + 0.96 * slow);
        out[i] = (fast > 0 && slow > 0) ? f32((double{fast} / slow - 1.0) * 100.0) : 0.0f;
    }
}

void stochastic_21(const SeriesWindow& s, std::span<float> out) {
    const int n = s.size();
    if (n == 0) return;
    float hi = s.high[0];
    float lo = s.low[0];
    int hi_at = 0;
    int lo_at = 0;
    out[0] = 0;
    for (int i = 1; i < n; ++i) {
        // Rescans only once the high is more than 21 slots old: a high at slot 5 still counts at
        // slot 26, and slot 27 searches slots 7 to 27. Ties take the later slot, which delays the
        // next rescan.
        if (i - 21 > hi_at) {
            hi = s.high[i - 20];
            hi_at = i - 20;
            for (int j = i - 20; j <= i; ++j)
                if (s.high[j] >= hi) {
                    hi = s.high[j];
                    hi_at = j;
                }
        } else if (s.high[i] >= hi) {
            hi = s.high[i];
            hi_at = i;
        }
        if (i - 21 > lo_at) {
            lo = s.low[i - 20];
            lo_at = i - 20;
            for (int j = i - 20; j <= i; ++j)
                if (s.low[j] <= lo) {
                    lo = s.low[j];
                    lo_at = j;
                }
        } else if (s.low[i] <= lo) {
            lo = s.low[i];
            lo_at = i;
        }
        // A flat range gives 0 instead of a division by zero.
        out[i] = hi > lo ? f32((double{s.close[i]} - lo) / (double{hi} - lo) * 100.0) : 0.0f;
    }
}

void on_balance_volume(const SeriesWindow& s, std::span<float> out) {
    const int n = s.size();
    if (n == 0) return;
    float total = 1000;
    float step = 0;
    out[0] = 0;
    for (int i = 1; i < n; ++i) {
        if (s.close[i] > 0) {
            if (s.close[i - 1] < s.close[i]) step = static_cast<float>(s.volume[i]);
            else if (s.close[i - 1] > s.close[i]) step = -static_cast<float>(s.volume[i]);
            else step = 0;
            // A slot without a close leaves the total alone. Closes 10, 11, 10.5 with volumes 500,
            // 300, 200 give 1300, then 1100.
            total = f32(double{total} + step);
        }
        out[i] = total;
    }
}
