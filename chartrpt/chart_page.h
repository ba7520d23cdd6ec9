// The chart page: a title line, the price panel and six indicator panels,
// each drawn into one bitmap of 480 columns x 17 bytes and sent to the
// printer as raster graphics in the form of the printer type, with a date
// axis under every panel, month lines and the panel names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/orb_types.h"
#include "chartrpt/indicators.h"
#include "pricefile/pricefile.h"

inline constexpr int kChartColumns = 480;
inline constexpr int kChartBandBytes = 17;
inline constexpr int kPriceBands = 17;      // 136 rows
inline constexpr int kIndicatorBands = 11;  // 88 rows

// Rows are numbered from 1 at the top; row r is bit 0x80 >> ((r - 1) % 8) of
// byte (r - 1) / 8 of its column.
struct ChartBitmap {
    std::array<std::array<uint8_t, kChartBandBytes>, kChartColumns> column{};
    void clear() { column = {}; }
    bool row(int r, int x) const {
        return x >= 0 && x < kChartColumns && r >= 1 && r <= 8 * kChartBandBytes &&
               (column[size_t(x)][size_t(r - 1) / 8] & (0x80 >> ((r - 1) % 8))) != 0;
    }
    void set(int r, int x) {
        if (x >= 0 && x < kChartColumns && r >= 1 && r <= 8 * kChartBandBytes)
            column[size_t(x)][size_t(r - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((r - 1) % 8));
    }
};

// The forms of the four printer types. A type other than the four is
// printed as "OTH", the other dot-matrix printers, rather than with a lone
// ESC where the line spacing would go.
enum class ChartPrinter { hpl, hpd, p24, oth };
ChartPrinter chart_printer_from_type(std::string_view type);
inline bool is_pcl(ChartPrinter p) { return p == ChartPrinter::hpl || p == ChartPrinter::hpd; }

// The day column of a plotted slot (26..263): the odd columns 5..479.
inline int chart_day_column(int slot) { return 5 + 2 * (slot - kFirstDrawnSlot); }

// One chart being printed.
struct ChartPage {
    ChartPrinter printer = ChartPrinter::hpl;
    const ChartSeries* series = nullptr;
    ChartBitmap bitmap;
    int place = 0;                       // panel being sent: 0 price, 1..6 the indicators
    std::array<std::string, 5> labels;   // "HPD": the panel's label lines 1..5
    // Where the bytes go: the printer module, or this buffer when set.
    std::vector<uint8_t>* capture = nullptr;
};

// The six indicator panels in page order.
inline constexpr std::array<const char*, 6> kIndicatorTitles{
    "Accumulation Percentage", "Volume Oscillator", "Relative Strength Index",
    "Price Phase Indicator ",  "21 Day Stochastic",  "On-Balance Volume",
};

// --- drawing on the bitmap -------------------------------------------------
// Row of a price on the price panel (136 rows); `rounded` for the average
// and the bands. A panel whose highest high does not lie above its lowest
// low has no scale: every price then lies on row 68, mid-panel.
int price_row(const ChartSeries& s, float price, bool rounded);
// Row of a bar value, 0..88 (44 the zero line), m the largest magnitude.
int bar_row(float value, float magnitude);
// Row of a line value, top and bottom the range; a range of no height puts
// every value on row 44, mid-panel.
int line_row(float value, float top, float bottom);
int stochastic_row(float value);

void vertical_stroke(ChartBitmap& b, int y1, int y2, int x, int rows);
void close_tick(ChartBitmap& b, int y, int x, int rows);
void double_dot(ChartBitmap& b, int y, int x);
void line_point(ChartBitmap& b, int y, int x, int rows);

// The bitmaps alone, without sending (the draw_* functions below draw and send).
void draw_price_bitmap(ChartBitmap& b, const ChartSeries& s);
void draw_bar_bitmap(ChartBitmap& b, const IndicatorSeries& v);
void draw_line_bitmap(ChartBitmap& b, const IndicatorSeries& v, int mode, float top, float bottom);
void draw_stochastic_bitmap(ChartBitmap& b, const IndicatorSeries& v);
// The panel frame of emit_panel.
void frame_bitmap(ChartBitmap& b, int bands);
// The axis strip's one band: byte per column.
std::array<uint8_t, kChartColumns> axis_strip_band(DayNumber first_day);
// The 132 characters of a month line.
std::string month_line_text(const ChartSeries& s, ChartPrinter printer);
// The "HPD" label lines of a panel title or of the price panel's ticker.
std::array<std::string, 5> hpd_label_lines(std::string_view text, bool price_panel, float newest_close);
// The three 24-pin bytes of a column byte (with the thinning of two
// neighbouring pixels in even columns).
std::array<uint8_t, 3> pins_of_byte(uint8_t byte, bool even_column);

// --- the page ------------------------------------------------------------
void emit_title(ChartPage& page, DayNumber first_day, DayNumber last_day, std::string_view name);
void draw_price_panel(ChartPage& page, DayNumber first_day, std::string_view ticker, std::string_view name);
void draw_bar_panel(ChartPage& page, DayNumber first_day, const IndicatorSeries& series);
void draw_line_panel(ChartPage& page, DayNumber first_day, const IndicatorSeries& series, int mode, float top,
                     float bottom);
void draw_stochastic_panel(ChartPage& page, DayNumber first_day, const IndicatorSeries& series);
void emit_panel(ChartPage& page, DayNumber first_day, int bands);
void emit_axis_strip(ChartPage& page, DayNumber first_day);
void emit_month_line(ChartPage& page, DayNumber first_day);
void emit_hpl_labels(ChartPage& page, std::string_view ticker);

// The whole page sequence for the loaded series: set-up, title, the seven
// panels, month lines, labels and the end of page. Esc pressed before a
// panel cuts the page short with the end of page. Returns true when the
// page was printed whole.
bool print_chart_page(ChartPage& page, std::string_view ticker, std::string_view name);
