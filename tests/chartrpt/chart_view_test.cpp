// The chart view on the virtual terminal in symbols mode: each panel's cells
// against the braille of a bitmap worked out here from the indicator
// formulas for a five-day file, the status line against the records and
// those values, the keys that move and zoom, a file of 3 days and one of 10
// years; and the view at the page's geometry against the page's panels.
#include "chartrpt/chart_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "chart_fixture.h"
#include "chartrpt/dispatch.h"
#include "chartrpt/stock_charts.h"
#include "base/settings.h"
#include "printer/printer.h"
#include "printer/printer_sink.h"
#include "platform/cp437.h"
#include "support/installation.h"
#include "support/screen_test.h"
#include "texts/date_text.h"
#include "texts/price_text.h"

namespace {

// Prices here are plain decimals; write_days scales them to the integers the file holds.
struct Day {
    double high, low, close;
    uint32_t volume;
};

// Writes DIR/SYMBOL.DAT with one record per weekday from `first` on.
// Returns the last day written.
DayNumber write_days(const std::filesystem::path& dir, const std::string& symbol, DayNumber first,
                     const std::vector<Day>& days) {
    // One header block of 512 bytes, then blocks of 34 records of 15 bytes each, which leaves 2
    // bytes of a block unused. Five days give 5 / 34 + 2 = 2 blocks; an exact multiple of 34 gives
    // one spare zero block at the end.
    std::vector<uint8_t> bytes(size_t(days.size() / 34 + 2) * 512, 0);
    TickerHeader h = make_ticker_header(symbol, "Five Day Test", "S", "NY", "", "N", first);
    int k = 0;
    DayNumber d = first;
    // The day advances on every pass but k only when a record is written, so a weekend uses up
    // dates without leaving a gap between records.
    for (; k < int(days.size()); ++d) {
        if (plain_weekday(d) >= 5) continue;
        // Record k lies in block k / 34 + 1, past the header. Record 33 starts at byte 512 + 495 =
        // 1007 and record 34 opens the next block at byte 1024.
        std::span<uint8_t> r(bytes.data() + size_t(k / 34 + 1) * 512 + 15 * size_t(k % 34), 15);
        // Prices are stored in ten-thousandths, 10.75 as 107500. Rounding matters because a
        // product such as 20.1 * 10000 need not come out as a whole number in binary, and a plain
        // cast could lose one unit.
        encode_record_price(r, 0, int32_t(std::lround(days[size_t(k)].high * 10000)));
        encode_record_price(r, 4, int32_t(std::lround(days[size_t(k)].low * 10000)));
        encode_record_price(r, 8, int32_t(std::lround(days[size_t(k)].close * 10000)));
        encode_record_volume(r, 12, days[size_t(k)].volume);
        h.last_day = d;
        ++k;
    }
    // The header is encoded after the loop because last_day is known only once the last record is
    // placed.
    encode_ticker_header(h, std::span<uint8_t, 512>(bytes.data(), 512));
    write_file(dir / (symbol + ".DAT"), bytes);
    return h.last_day;
}

// Monday 23 to Friday 27 February 2026; the Thursday has no volume.
const std::vector<Day> kFiveDays{
    {10.5, 9.5, 10, 1000}, {11, 10, 10.75, 2000},   {11.5, 10.25, 10.5, 1500},
    {12, 10.5, 11.75, 0},  {12.25, 11.5, 12, 3000},
};
// A Monday, so the five records fall on consecutive dates and five_first() + i is the date of
// record i.
DayNumber five_first() { return day_from_date(2026, 2, 23); }

// --- the panels worked out from the formulas -------------------------------
// The window of an 80 x 25 view: 26 slots of lead-in and 67 columns, the
// five days in the last five slots, the rest zero.
constexpr int kColumns = 67, kLead = 26, kWindow = kLead + kColumns;

// The formulas' input, one element per slot. An all-zero slot stands for a day before the file
// begins, and the indicator functions below run over those slots as well.
struct Window {
    std::vector<double> high, low, close, volume;
};
Window five_day_window() {
    Window w{std::vector<double>(kWindow), std::vector<double>(kWindow), std::vector<double>(kWindow),
             std::vector<double>(kWindow)};
    for (int i = 0; i < 5; ++i) {
        // The five days take slots 88 to 92 of the 93, so the newest day is in the rightmost
        // column.
        const auto k = size_t(kWindow - 5 + i);
        w.high[k] = float(kFiveDays[size_t(i)].high);
        w.low[k] = float(kFiveDays[size_t(i)].low);
        w.close[k] = float(kFiveDays[size_t(i)].close);
        w.volume[k] = kFiveDays[size_t(i)].volume;
    }
    return w;
}

using Series = std::vector<float>;
// Each running value is kept in single precision.
Series accumulation(const Window& w) {
    Series out(kWindow), a(kWindow);
    float sum = 0, weight = 0;
    for (int i = 0; i < kWindow; ++i) {
        // An empty slot has a range of 0, and the test on the next line then gives 0 instead of
        // dividing by it. For the second day, 11 / 10 / 10.75, the location is (0.75 - 11 + 10.75)
        // / 1 = 0.5.
        const float range = float(w.high[size_t(i)] - w.low[size_t(i)]);
        const float loc = range > 0 ? float(((w.close[i] - w.low[i]) - w.high[i] + w.close[i]) / range) : 0.0f;
        a[size_t(i)] = float(w.volume[size_t(i)] * loc);
        // A running sum over 21 slots: from slot 21 on, the value 21 slots back drops out. The
        // terms are added in double and rounded to float once per step; another grouping could
        // change the last digits that the status line test compares.
        sum = i < 21 ? float(double(sum) + a[size_t(i)]) : float(double(a[size_t(i)]) - a[size_t(i - 21)] + sum);
        weight = i < 21 ? float(weight + w.volume[size_t(i)])
                        : float(weight + (w.volume[size_t(i)] - w.volume[size_t(i - 21)]));
        // The volume-weighted location in per cent. After the second day it is 1000 / 3000 * 100 =
        // 33.33. Lead-in slots have no weight and stay 0.
        out[size_t(i)] = weight > 0 ? float(double(sum) / weight * 100.0) : 0.0f;
    }
    return out;
}
Series oscillator(const Window& w) {
    Series out(kWindow);
    float m = float(w.volume[0]), s = 0, l = 0;
    for (int i = 0; i < kWindow; ++i) {
        // The volume average is updated before the ratio is taken, so a day is measured against an
        // average that already includes it. The first day gives m = 95 and r = 1000 / 95 = 10.53.
        m = float(0.095 * w.volume[size_t(i)] + 0.905 * m);
        const float r = w.volume[size_t(i)] > 0 && m > 0 ? float(w.volume[size_t(i)] / m) : 0.0f;
        if (i == 0) s = l = r;
        else {
            // Two averages of the ratio, a fast and a slow one, whose difference is the value:
            // 2.63 - 1.05 = 1.58 on the first day. A day without volume has ratio 0 and pulls both
            // averages down.
            s = float(0.25 * r + 0.75 * s);
            l = float(0.1 * r + 0.9 * l);
            out[size_t(i)] = float(double(s) - l);
        }
    }
    return out;
}
Series strength(const Window& w) {
    Series out(kWindow);
    float up = 0, down = 0;
    for (int i = 1; i < kWindow; ++i) {
        const float change = float(w.close[size_t(i)] - w.close[size_t(i - 1)]);
        // A day changes only one of the two averages: a rise leaves down as it was, a fall leaves
        // up as it was. An unchanged close takes the second branch and shrinks down by a quarter.
        if (change > 0) up = float(0.25 * change + 0.75 * up);
        else down = float(-0.25 * change + 0.75 * down);
        // Until the first fall down is 0, the ratio is taken as 0 and the value is 0, not 100. The
        // third day brings the first fall: up 2.0625, down 0.0625, ratio 33, value 100 - 100 / 34
        // = 97.06.
        const float ratio = down != 0 ? float(double(up) / down) : 0.0f;
        out[size_t(i)] = float(100.0 - 100.0 / (1.0 + ratio));
    }
    return out;
}
Series phase(const Window& w) {
    Series out(kWindow);
    const int first = kWindow - 5;  // the first positive close sets both averages
    // Starting both averages at the first close puts the first day's value at about 0. On the
    // second day they are 10.135 and 10.03, which gives 1.05. Slots before the first close stay 0.
    float f = float(w.close[size_t(first)]), s = f;
    for (int i = first; i < kWindow; ++i) {
        f = float(0.18 * w.close[size_t(i)] + 0.82 * f);
        s = float(0.04 * w.close[size_t(i)] + 0.96 * s);
        out[size_t(i)] = float((double(f) / s - 1.0) * 100.0);
    }
    return out;
}
Series stochastic(const Window& w) {
    // Within 21 slots of the five days the range is theirs (zeros below).
    Series out(kWindow);
    for (int i = kWindow - 5; i < kWindow; ++i) {
        double hi = 0, lo = 0;
        // The range covers slot i and the 21 before it. Even for the last day that reaches back to
        // slot 71, into the empty slots, so the low is 0 on all five days and the value is the
        // close over the highest high: 10 / 10.5 = 95.24 on the first day.
        for (int j = std::max(0, i - 21); j <= i; ++j) {
            hi = std::max(hi, w.high[size_t(j)]);
            lo = std::min(lo, w.low[size_t(j)]);
        }
        out[size_t(i)] = float((w.close[size_t(i)] - lo) / (hi - lo) * 100.0);
    }
    return out;
}
Series balance(const Window& w) {
    Series out(kWindow);
    // The total starts at 1000, and the visible empty slots show that. The step from close 0 to
    // the first close counts as a rise, so the five days read 2000, 4000, 2500, 2500 and 5500.
    float t = 1000;
    for (int i = 1; i < kWindow; ++i) {
        if (w.close[size_t(i)] > 0) {
            if (w.close[size_t(i - 1)] < w.close[size_t(i)]) t = float(t + w.volume[size_t(i)]);
            else if (w.close[size_t(i - 1)] > w.close[size_t(i)]) t = float(t - w.volume[size_t(i)]);
        }
        out[size_t(i)] = t;
    }
    return out;
}

// A panel of rows x 140 dots.
struct Dots {
    int rows;
    // Indexed by row, then column. Rows count from 1 at the top, so element 0 is unused; columns
    // count from 0, and 140 of them fill 70 cells of 2 dots.
    std::vector<std::vector<bool>> on;
    explicit Dots(int r) : rows(r), on(size_t(r) + 1, std::vector<bool>(140, false)) {}
    // A dot outside the panel is dropped, so callers may pass positions beyond the edges.
    void set(int r, int x) {
        if (r >= 1 && r <= rows && x >= 0 && x < 140) on[size_t(r)][size_t(x)] = true;
    }
    // The ends may come in either order and only the part inside the panel is drawn. A stroke
    // wholly above row 1 leaves nothing, which is why line_dots raises its ends to row 1 first.
    void stroke(int y1, int y2, int x) {
        if (y1 > y2) std::swap(y1, y2);
        for (int r = std::max(1, y1); r <= std::min(rows, y2); ++r) set(r, x);
    }
    // A three-dot tick on the first row of each band of 8 rows, and the axis in column 3. A 36-row
    // panel gets ticks at rows 1, 9, 17, 25 and 33.
    void frame() {
        for (int b = 0; b < (rows + 7) / 8; ++b)
            for (int x = 0; x < 3; ++x) set(b * 8 + 1, x);
        for (int r = 1; r <= rows; ++r) set(r, 3);
    }
};
// Slot 26 goes to dot 5 and slot 92 to dot 137. This leaves dot x - 1 free to the right of the
// axis and keeps x + 1 inside the 140 dots.
int column(int slot) { return 5 + 2 * (slot - kLead); }

Dots price_dots(const Window& w, int rows) {
    Dots d(rows);
    // The lowest low and the highest high of kFiveDays, the latter raised by 0.99 to 13.24, the
    // figure expected at the top of the scale. Both must change if those days do.
    const double lowest = 9.5, highest = float(12.25 + 0.99);
    const float scale = float((highest - lowest) / rows);
    // Rows count down from the top, so the lowest price lands on the bottom row. Bars and closes
    // truncate while the smoothed close rounds: with a scale of 0.1039, a price of 10 is 4.81
    // steps up, which gives row 32 truncated and row 31 rounded.
    auto row = [&](double p, bool round) { return rows - int(float(p - lowest) / scale + (round ? 0.5f : 0.0f)); };
    float p = 0;
    for (int i = kWindow - 5; i < kWindow; ++i) {
        const int x = column(i);
        d.stroke(row(w.high[size_t(i)], false), row(w.low[size_t(i)], false), x);
        d.set(row(w.close[size_t(i)], false), x - 1);
        // The smoothed close: the first close, then 7.1 per cent of each new one.
        p = i == kWindow - 5 ? float(w.close[size_t(i)])
                             : float((1 - double(0.071f)) * p + double(0.071f) * w.close[size_t(i)]);
        const int y = row(p, true);
        // The smoothed close is left out when it falls on row 1, unlike the bars, which may reach
        // it.
        if (y > 1 && y <= rows) {
            d.set(y, x - 1);
            d.set(y, x);
        }
    }
    d.frame();
    return d;
}
Dots bar_dots(const Series& v, int rows) {
    Dots d(rows);
    float m = 0;
    // Only visible slots set the scale; a larger value in the lead-in would not shrink the bars.
    for (int i = kLead; i < kWindow; ++i) m = std::max(m, std::fabs(v[size_t(i)]));
    const int zero = rows / 2;
    for (int i = kLead; i < kWindow; ++i) {
        // With 8 rows the zero line is row 4. The largest positive value gives 4 - int(4.5) = 0,
        // which the stroke cuts to row 1. The cast truncates toward zero, so the largest negative
        // value gives 4 - int(-3.5) = 7 and the bar stops a row above the bottom.
        const int y = m == 0 ? zero : zero - int(v[size_t(i)] / m * float(zero) + 0.5f);
        if (y < zero) d.stroke(y, zero - 1, column(i));
        if (y > zero) d.stroke(zero + 1, y, column(i));
        // The zero row is marked in every column, bar or not. All values at 0 leave just this
        // dotted line.
        d.set(zero, column(i));
    }
    d.frame();
    return d;
}
// kind 0: 0..100 with guides at 26 and 63 of 88; 1: the stochastic (18, 71); 2: range of the data.
Dots line_dots(const Series& v, int rows, int kind) {
    Dots d(rows);
    float top = 100, bottom = 0;
    if (kind == 2) {
        top = -1e10f;
        bottom = 1e10f;
        // The visible slots before the five days count too, so the balance runs from its starting
        // 1000 up to 5500.
        for (int i = kLead; i < kWindow; ++i) {
            top = std::max(top, v[size_t(i)]);
            bottom = std::min(bottom, v[size_t(i)]);
        }
    }
    const float scale = (top - bottom) / float(rows);
    int previous = 0;
    for (int i = kLead; i < kWindow; ++i) {
        // Row 0 is possible at the top: on the fixed scale with 8 rows a step is 12.5, so 97.06
        // gives int(0.235 + 0.5) = 0. The two calls below bring it to row 1.
        const int y = int((top - v[size_t(i)]) / scale + 0.5f);
        // A line's stroke: either end above row 1 counts as row 1.
        d.stroke(std::max(1, i == kLead ? y : previous), std::max(1, y), column(i));
        d.set(std::clamp(y, 1, rows), column(i) + 1);
        previous = y;
    }
    if (kind != 2)
        for (int x = 4; x <= 138; x += 2) {
            // Guide rows are given for the 88-row panel and scaled. With 8 rows, 26 and 63 become
            // 2 and 6, and 18 and 71 also become 2 and 6.
            d.set(int(std::lround((kind == 0 ? 26 : 18) * rows / 88.0)), x);
            d.set(int(std::lround((kind == 0 ? 63 : 71) * rows / 88.0)), x);
        }
    d.frame();
    return d;
}

// The braille of the panel's cells, a blank for no dot.
std::vector<std::u32string> braille_rows(const Dots& d) {
    // The bit of each dot in a Unicode braille character, by row and column. The numbering runs
    // down the left and right columns for three rows and adds the fourth row last, hence 0x40 and
    // 0x80 there.
    static constexpr int kBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    std::vector<std::u32string> out;
    for (int cr = 0; cr < d.rows / 4; ++cr) {
        std::u32string line;
        for (int cc = 0; cc < 70; ++cc) {
            int bits = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (d.on[size_t(cr * 4 + dy + 1)][size_t(cc * 2 + dx)]) bits |= kBit[dy][dx];
            // U+2800 is itself an empty braille cell, so an empty cell has to be turned into a
            // space here to match the screen.
            line += bits == 0 ? U' ' : char32_t(0x2800 + bits);
        }
        out.push_back(line);
    }
    return out;
}

std::u32string cells(const TerminalPicture& p, int row, int col, int count) {
    std::u32string out;
    for (int c = col; c < col + count; ++c) out += p.at(row, c).ch;
    return out;
}
std::string text(const TerminalPicture& p, int row) { return picture_row_text(p, row); }

// --- fixture ------------------------------------------------------------------

class ChartViewTest : public InstallationTest {
protected:
    // The mode is set in the environment before run starts the program. A test that wants another
    // mode changes the variable first thing in its body.
    void SetUp() override {
        InstallationTest::SetUp();
        setenv("ORB_GRAPHICS", "symbols", 1);
    }
    void TearDown() override {
        // The variable belongs to the whole process, so it is removed to keep it from reaching
        // later tests.
        unsetenv("ORB_GRAPHICS");
        InstallationTest::TearDown();
    }
    // Runs View Chart on the given day with the keys; the pictures at each read.
    void run(DayNumber today, const std::string& keys) {
        // A failed ASSERT leaves only this function, not the test that called it. The picture
        // count a test asserts afterwards is then what stops it.
        ASSERT_TRUE(installation().start_program("QVT.MSG", today, "1NNNNNNN", "6"));
        if (printer != nullptr) use_memory_printer(printer);
        VirtualScreen screen(keys);
        chartrpt_dispatch();
        // The pictures of the view, one at each key it read.
        for (const TerminalPicture& p : screen.vt.pictures_at_reads())
            if (p.rows > 0) pictures.push_back(p);
        beeps = beep_count(screen.vt);
    }
    // A picture is taken when a key is read, so element i shows the view after i of its keys, and
    // element 0 shows it as opened.
    std::vector<TerminalPicture> pictures;
    int beeps = 0;
    MemoryPrinter* printer = nullptr;  // where P prints
};

TEST_F(ChartViewTest, EveryPanelIsTheBrailleOfItsFormulasDots) {
    write_days(installation().data_dir(), "FIVE", five_first(), kFiveDays);
    run(day_from_date(2026, 2, 27), "FIVE{Enter}{Esc}{Esc}");
    // The first Esc closes the view; the second is read outside it and adds no picture.
    ASSERT_EQ(pictures.size(), 1u);
    const TerminalPicture& p = pictures[0];
    ASSERT_EQ(p.rows, 25);
    ASSERT_EQ(p.cols, 80);
    // 21 rows of panels: the price 9, each indicator 2.
    const Window w = five_day_window();
    struct Panel {
        const char* name;
        Dots dots;
        // The screen row of the panel's first cell. Four dots make a row, so the price's 36 dots
        // fill rows 1 to 9 and each 8-dot indicator takes two rows.
        int top;
    };
    const Panel panels[] = {
        {"price", price_dots(w, 36), 1},
        {"accumulation", bar_dots(accumulation(w), 8), 10},
        {"volume oscillator", bar_dots(oscillator(w), 8), 12},
        {"relative strength", line_dots(strength(w), 8, 0), 14},
        {"price phase", bar_dots(phase(w), 8), 16},
        {"stochastic", line_dots(stochastic(w), 8, 1), 18},
        {"on-balance volume", line_dots(balance(w), 8, 2), 20},
    };
    for (const Panel& panel : panels) {
        const auto want = braille_rows(panel.dots);
        for (size_t r = 0; r < want.size(); ++r)
            EXPECT_TRUE(cells(p, panel.top + int(r), 10, 70) == want[r])
                << panel.name << " row " << r << "\n got: " << text(p, panel.top + int(r));
    }
    EXPECT_EQ(text(p, 1).substr(0, 10), "    13.24 ") << "the price scale, its highest high";
    EXPECT_NE(text(p, 10).find("Accum %"), std::string::npos);
}

TEST_F(ChartViewTest, StatusLineIsTheRecordAndTheIndicatorsOfTheCursorDay) {
    write_days(installation().data_dir(), "FIVE", five_first(), kFiveDays);
    run(day_from_date(2026, 2, 27), "FIVE{Enter}{Left}{Left}{Left}{Left}{Esc}{Esc}");
    const Window w = five_day_window();
    const Series values[] = {accumulation(w), oscillator(w), strength(w), phase(w), stochastic(w), balance(w)};
    auto fixed = [](double v, int decimals) {
        char b[32];
        std::snprintf(b, sizeof b, "%.*f", decimals, v);
        return std::string(b);
    };
    for (int back = 0; back < 5; ++back) {
        const TerminalPicture& p = pictures[size_t(back)];
        // The view opens on the newest day and each Left goes one day back, so picture 0 is the
        // Friday and picture 4 the Monday.
        const int i = 4 - back;
        const Day& d = kFiveDays[size_t(i)];
        const size_t slot = size_t(kWindow - 5 + i);
        EXPECT_EQ(text(p, 23).substr(0, 80).find(" " + day_text(five_first() + DayNumber(i)) + "  High " +
                                                 price_text(float(d.high)) + "  Low " + price_text(float(d.low)) +
                                                 "  Close " + price_text(float(d.close)) + "  Volume " +
                                                 std::to_string(d.volume)),
                  0u)
            << text(p, 23);
        const std::string want = " Accum % " + fixed(values[0][slot], 2) + "  Vol Osc " + fixed(values[1][slot], 2) +
                                 "  RSI " + fixed(values[2][slot], 2) + "  Phase " + fixed(values[3][slot], 2) +
                                 "  Stoch 21 " + fixed(values[4][slot], 2) + "  OBV " + fixed(values[5][slot], 0);
        EXPECT_EQ(text(p, 24).substr(0, want.size()), want) << "day " << i;
        // The cursor's column stands out.
        EXPECT_EQ(p.at(5, 10 + (5 + 2 * (kColumns - 5 + i)) / 2).attr, 0x1F) << "day " << i;
    }
}

TEST_F(ChartViewTest, ThreeDayFileRefusesWhatWouldLeaveItsDays) {
    write_days(installation().data_dir(), "THREE", five_first(), {kFiveDays.begin(), kFiveDays.begin() + 3});
    // Days after the launch day are never shown: the file's third day is the
    // launch day, and a fourth record would be after it.
    run(day_from_date(2026, 2, 25), "three{Enter}{Right}{PgUp}{PgDn}{Home}{Plus}-{End}{Left*2}{Left}{Esc}{Esc}");
    // One picture for each key from Right to the first Esc, with Left*2 counting as two. Picture 4
    // therefore follows Home, and picture 9 follows End and two Lefts, just before the Left that
    // is refused.
    ASSERT_EQ(pictures.size(), 11u);
    const TerminalPicture& p = pictures[0];
    EXPECT_NE(text(p, 0).find("02/23/26 to 02/25/26   1 day per column"), std::string::npos) << text(p, 0);
    // Right, PgUp, PgDn, + and - are refused; so is a Left past the first day.
    EXPECT_EQ(beeps, 6);
    EXPECT_EQ(text(pictures[4], 23).find(" 02/23/26"), 0u) << "Home: the first day under the cursor";
    EXPECT_EQ(text(pictures[9], 23).find(" 02/23/26"), 0u) << text(pictures[9], 23);
}

TEST_F(ChartViewTest, TenYearsScrollAndZoomToTheWholeFile) {
    const DayNumber first = day_from_date(2016, 1, 4);
    std::vector<Day> days;
    // Prices repeat every 50 days while the volume grows daily.
    for (int k = 0; k < 2610; ++k)
        days.push_back({20 + (k % 50) * 0.1 + 0.5, 20 + (k % 50) * 0.1 - 0.5, 20 + (k % 50) * 0.1, uint32_t(1000 + k)});
    const DayNumber last = write_days(installation().data_dir(), "TEN", first, days);
    run(last, "TEN{Enter}{Resize-200x60}{PgUp}{PgDn}{Home}{End}{Plus*12}{Home}-{Tab}b{Esc}{Esc}");
    // The resize counts as a key. Picture 1 follows it, 5 follows End, 17 the last of the twelve
    // pluses, 19 the minus, 20 Tab and 21 the b.
    ASSERT_EQ(pictures.size(), 22u);
    // 200 columns: 190 cells of 2 dots, 187 days.
    auto title = [&](size_t i) { return text(pictures[i], 0); };
    EXPECT_NE(title(1).find("1 day per column"), std::string::npos) << title(1);
    EXPECT_EQ(pictures[1].cols, 200);
    EXPECT_EQ(pictures[1].rows, 60);
    const std::string end_day = day_text(last);
    EXPECT_NE(title(1).find(" to " + end_day), std::string::npos) << title(1);
    EXPECT_EQ(title(2).find(" to " + end_day), std::string::npos) << "PgUp: a screenful back: " << title(2);
    EXPECT_NE(title(3).find(" to " + end_day), std::string::npos) << "PgDn: " << title(3);
    EXPECT_NE(title(4).find(day_text(first) + " to "), std::string::npos) << "Home: " << title(4);
    EXPECT_NE(title(5).find(" to " + end_day), std::string::npos) << "End: " << title(5);
    // + up to the whole file on one screen (14 days per column for 2609
    // trading days in 187 columns), then refused.
    const std::string whole = title(17);
    // 2609 days at 14 to a column take 187 columns, just what the width allows; at 10 they would
    // need 261.
    EXPECT_NE(whole.find(day_text(first) + " to " + end_day + "   14 days per column"), std::string::npos) << whole;
    // Twelve pluses less five accepted steps leave seven refusals.
    EXPECT_EQ(beeps, 7) << "the steps 2 3 5 10 14, then refusals";
    EXPECT_NE(title(19).find("10 days per column"), std::string::npos) << title(19);
    // Tab: the accumulation panel alone below the price panel's 22 rows.
    EXPECT_EQ(text(pictures[20], 23).find("Accum %"), 0u) << text(pictures[20], 23);
    EXPECT_EQ(text(pictures[20], 59).find(" Accum %"), 0u) << "its value alone: " << text(pictures[20], 59);
    // B: a close line in place of the bars changes the price panel alone.
    auto rows_text = [&](const TerminalPicture& p, int from, int to) {
        std::string t;
        for (int r = from; r < to; ++r) t += text(p, r);
        return t;
    };
    EXPECT_NE(rows_text(pictures[21], 1, 23), rows_text(pictures[20], 1, 23));
    // The comparison stops before the status lines in the last rows of the screen.
    EXPECT_EQ(rows_text(pictures[21], 23, 57), rows_text(pictures[20], 23, 57));
}

TEST_F(ChartViewTest, HolidaysAndDaysWithoutACloseLeaveNoColumn) {
    // Thursday 12 to Wednesday 18 February 2026: Monday the 16th is a holiday
    // of the list (its record has prices all the same), Tuesday has no close.
    write_days(installation().data_dir(), "GAPS", day_from_date(2026, 2, 12),
               {{10, 9, 9.5, 100}, {11, 10, 10.5, 200}, {12, 11, 11.5, 300}, {0, 0, 0, 0}, {13, 12, 12.5, 400}});
    run(day_from_date(2026, 2, 18), "GAPS{Enter}{Left}{Left}{Left}{Esc}{Esc}");
    ASSERT_EQ(pictures.size(), 4u);
    // 12 1/2 is this record's close; its high is 13.
    EXPECT_EQ(text(pictures[0], 23).find(" 02/18/26  High 12 1/2"), std::string::npos);
    EXPECT_EQ(text(pictures[0], 23).find(" 02/18/26  High 13"), 0u) << text(pictures[0], 23);
    // One Left goes from Wednesday to the Friday before, past both the day without a close and the
    // holiday.
    EXPECT_EQ(text(pictures[1], 23).find(" 02/13/26  High 11"), 0u) << text(pictures[1], 23);
    EXPECT_EQ(text(pictures[2], 23).find(" 02/12/26  High 10"), 0u) << text(pictures[2], 23);
    EXPECT_EQ(beeps, 1) << "nothing before the first day";
}

TEST_F(ChartViewTest, DaysAfterTheLaunchDayAreNeverShown) {
    write_days(installation().data_dir(), "FIVE", five_first(), kFiveDays);
    run(day_from_date(2026, 2, 25), "FIVE{Enter}{End}{PgDn}{Esc}{Esc}");
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_NE(text(pictures[0], 0).find("02/23/26 to 02/25/26"), std::string::npos) << text(pictures[0], 0);
    EXPECT_EQ(text(pictures[1], 23).find(" 02/25/26  High 11 1/2"), 0u) << text(pictures[1], 23);
    // End is accepted although the cursor is already on the launch day, so the single beep belongs
    // to PgDn.
    EXPECT_EQ(beeps, 1) << "PgDn: nothing after the launch day";
}

TEST_F(ChartViewTest, PPrintsThePageOfTheLastDayShown) {
    const DayNumber first = day_from_date(2024, 1, 1);
    std::vector<Day> days;
    for (int k = 0; k < 500; ++k)
        days.push_back({30 + (k % 20) * 0.25, 29 + (k % 20) * 0.25, 29.5 + (k % 20) * 0.25, 500});
    const DayNumber last = write_days(installation().data_dir(), "PAGE", first, days);
    MemoryPrinter memory;
    // To be set before run, which hands the pointer on after the program has started.
    printer = &memory;
    run(last, "PAGE{Enter}{PgUp}p{Esc}{Esc}");
    reset_printer_state();
    ASSERT_EQ(pictures.size(), 3u);
    const std::string title = text(pictures[1], 0);
    const size_t to = title.find(" to ");
    ASSERT_NE(to, std::string::npos);
    // The title's last date, 8 characters after the 4 of " to ". Picture 1 is taken after PgUp and
    // before p, so this is the date the printed page should end on.
    const std::string shown_last = title.substr(to + 4, 8);
    const std::string stream(memory.bytes.begin(), memory.bytes.end());
    EXPECT_NE(stream.find("ORB STOCK CHART - Five Day Test "), std::string::npos);
    EXPECT_NE(stream.find(" to " + shown_last), std::string::npos) << "the page ends on " << shown_last;
    EXPECT_EQ(stream.find(" to " + day_text(last)), std::string::npos);
    // The printed page ends on an earlier day than the launch day; printing it must not leave that
    // earlier day in the settings.
    EXPECT_EQ(launch_settings().current_day, last) << "the launch day is the launch day again";
}

TEST_F(ChartViewTest, WithoutUtf8TheChartIsPlainCharacters) {
    // Undoes the setting made in SetUp, so that the terminal's own abilities decide the mode.
    unsetenv("ORB_GRAPHICS");
    write_days(installation().data_dir(), "FIVE", five_first(), kFiveDays);
    ASSERT_TRUE(installation().start_program("QVT.MSG", day_from_date(2026, 2, 27), "1NNNNNNN", "6"));
    VirtualScreen screen("FIVE{Enter}{F1}{Esc}{Esc}{Esc}");
    GraphicsSupport latin1;
    latin1.utf8 = false;
    latin1.sixel = false;
    // The terminal's abilities must be set between creating the screen and starting the program,
    // which is why this test does not use run.
    screen.vt.set_graphics(latin1);
    chartrpt_dispatch();
    std::vector<TerminalPicture> shown;
    for (const TerminalPicture& p : screen.vt.pictures_at_reads())
        if (p.rows > 0) shown.push_back(p);
    ASSERT_EQ(shown.size(), 3u);
    int marks = 0;
    for (const PictureCell& c : shown[0].cells) {
        EXPECT_LT(uint32_t(c.ch), 128u);
        marks += c.ch != U' ';
    }
    // Without a lower bound on the marks, a blank screen would pass the character check above.
    EXPECT_GT(marks, 200);
    std::string help;
    for (int r = 0; r < shown[1].rows; ++r) help += text(shown[1], r);
    EXPECT_NE(help.find("Graphics: ascii (the locale is not UTF-8)"), std::string::npos) << help;
}

TEST_F(ChartViewTest, PriceFileChangedMeanwhileIsReadAgain) {
    write_days(installation().data_dir(), "FIVE", five_first(), {kFiveDays.begin(), kFiveDays.begin() + 4});
    ASSERT_TRUE(installation().start_program("QVT.MSG", day_from_date(2026, 2, 27), "1NNNNNNN", "6"));
    TickerFile f;
    ASSERT_EQ(open_ticker_file(price_file_base("FIVE"), f), 1);
    ChartView v;
    v.base = price_file_base("FIVE");
    v.dots = DotsPerCell{};
    ASSERT_TRUE(chart_view_open(v, f, "FIVE"));
    chart_view_build(v);
    EXPECT_EQ(chart_view_status(v)[0].find(" 02/26/26"), 0u);
    // Nothing has been written since the file was opened, so no reload may be reported.
    EXPECT_FALSE(chart_view_reload_if_changed(v));
    write_days(installation().data_dir(), "FIVE", five_first(), kFiveDays);
    // Four and five days both make a file of 1024 bytes, so its size does not show the change.
    // Moving the time two seconds ahead makes it differ even if both writes fall in the same clock
    // step.
    std::filesystem::last_write_time(installation().data_dir() / "FIVE.DAT",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));
    ASSERT_TRUE(chart_view_reload_if_changed(v));
    // The reload is followed by a new build before the status is read, the same order as after
    // opening.
    chart_view_build(v);
    EXPECT_EQ(chart_view_status(v)[0].find(" 02/27/26"), 0u) << "the newest day, shown, stays the newest";
}

TEST_F(ChartViewTest, AtThePagesGeometryTheViewHasThePagesDots) {
    write_chart_fixture(installation().data_dir());
    ASSERT_TRUE(installation().start_program("QVT.MSG", chart_fixture_last_day(), "1NNNNNNN", "6"));
    TickerFile f;
    ASSERT_EQ(open_ticker_file(price_file_base("ACME"), f), 1);
    ChartSeries s;
    ASSERT_EQ(load_chart_series(f, f.header.first_day, s), 1);
    // The file is opened again, so the view starts from a freshly opened file as the page's series
    // did.
    ASSERT_EQ(open_ticker_file(price_file_base("ACME"), f), 1);
    ChartView v;
    v.base = price_file_base("ACME");
    v.page_geometry = true;
    ASSERT_TRUE(chart_view_open(v, f, "ACME"));
    chart_view_build(v);
    ASSERT_EQ(v.columns, 238);
    // Compares dot by dot over the page's full width, with rows counted from 1 as in Dots.
    auto same = [](const ChartBitmap& a, const ChartBitmap& b, int rows) {
        for (int x = 0; x < kChartColumns; ++x)
            for (int r = 1; r <= rows; ++r)
                if (a.row(r, x) != b.row(r, x)) return false;
        return true;
    };
    ChartBitmap page;
    draw_price_bitmap(page, s);
    frame_bitmap(page, kPriceBands);
    EXPECT_TRUE(same(v.price, page, 136)) << "price panel";
    for (int panel = 0; panel < 6; ++panel) {
        IndicatorSeries values;
        // The page's values are computed and drawn afresh for each panel, so the view's bitmaps
        // are checked against the page's own drawing functions, not the formulas above.
        kIndicatorPanels[size_t(panel)].compute(series_window(s), values);
        ChartBitmap b;
        draw_indicator_bitmap(b, panel, values);
        frame_bitmap(b, kIndicatorBands);
        EXPECT_TRUE(same(v.indicator[size_t(panel)], b, 88)) << kIndicatorTitles[size_t(panel)];
    }
}

TEST_F(ChartViewTest, SixelModeShowsTheDotsAsAnImageOverThePanels) {
    // Replaces the symbols mode from SetUp; TearDown removes the variable whatever its value.
    setenv("ORB_GRAPHICS", "sixel", 1);
    write_days(installation().data_dir(), "FIVE", five_first(), kFiveDays);
    run(day_from_date(2026, 2, 27), "FIVE{Enter}{F1}{Esc}{Esc}{Esc}");
    ASSERT_EQ(pictures.size(), 3u);
    const TerminalPicture& p = pictures[0];
    ASSERT_EQ(p.images.size(), 1u);
    // The image starts at the same cell as the braille panels: below the title row and right of
    // the ten columns of scale.
    EXPECT_EQ(p.images[0].row, 1);
    EXPECT_EQ(p.images[0].col, 10);
    // ESC P opens the terminal control string that carries sixel data; rfind from position 0 tests
    // for a prefix.
    EXPECT_EQ(p.images[0].bytes.rfind("\033P", 0), 0u);
    // The help page says the mode and why.
    std::string help;
    for (int r = 0; r < pictures[1].rows; ++r) help += text(pictures[1], r);
    EXPECT_NE(help.find("Graphics: sixel (set by ORB_GRAPHICS)"), std::string::npos);
}

TEST_F(ChartViewTest, AnImageTooLargeForMemoryBecomesSymbols) {
    setenv("ORB_GRAPHICS", "sixel", 1);
    write_days(installation().data_dir(), "FIVE", five_first(), kFiveDays);
    run(day_from_date(2026, 2, 27), "FIVE{Enter}{Resize-600x400}{F1}{Esc}{Esc}{Esc}");
    ASSERT_EQ(pictures.size(), 4u);
    // Picture 1 follows the resize and picture 2 is the help page, which has to give the reason
    // for the change of mode.
    EXPECT_TRUE(pictures[1].images.empty());
    EXPECT_EQ(pictures[1].cols, 600);
    std::string help;
    for (int r = 0; r < pictures[2].rows; ++r) help += text(pictures[2], r);
    EXPECT_NE(help.find("Graphics: symbols (an image of the terminal's size would be too large)"), std::string::npos);
}

}  // namespace
