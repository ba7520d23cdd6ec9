// The chart page: a title line, the price panel and six indicator panels,
// each drawn into one bitmap of 480 columns x 17 bytes and sent to the
// printer as raster graphics in the form of the printer type, with a date
// axis under every panel, month lines and the panel names.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "base/orb_types.h"
#include "base/printer_type.h"
#include "chartrpt/indicators.h"
#include "pricefile/pricefile.h"

inline constexpr int kChartColumns = 480;
inline constexpr int kChartBandBytes = 17;
inline constexpr int kPriceBands = 17;      // 136 rows
inline constexpr int kIndicatorBands = 11;  // 88 rows

// Where a panel's days stand and how tall it is: the page's 238 days at two
// columns each, 480 columns wide, 136 rows for the price and 88 for an
// indicator; the chart view draws with its own.
struct PanelGeometry {
    int lead = 26;              // first drawn slot of the series window
    int origin = 5;             // column of the first drawn slot
    int pitch = 2;              // columns per slot
    int width = kChartColumns;  // columns of the bitmap
    int price_rows = 8 * kPriceBands;
    int indicator_rows = 8 * kIndicatorBands;
    int column(int slot) const { return origin + pitch * (slot - lead); }
};
inline constexpr PanelGeometry kPageGeometry{};

// A panel bitmap, kept as the printers take it: each column a run of bytes
// of 8 rows. Rows are numbered from 1 at the top; row r is bit
// 0x80 >> ((r - 1) % 8) of byte (r - 1) / 8 of its column. `rows` may end
// inside the last byte.
struct ChartBitmap {
    int width = kChartColumns;
    int bands = kChartBandBytes;
    int rows = 8 * kChartBandBytes;
    std::vector<uint8_t> bytes;  // column by column, `bands` bytes each
    ChartBitmap() : ChartBitmap(kChartColumns, 8 * kChartBandBytes) {}
    ChartBitmap(int columns, int row_count)
        : width(columns), bands((row_count + 7) / 8), rows(row_count), bytes(size_t(columns) * size_t(bands), 0) {}
    void clear() { std::fill(bytes.begin(), bytes.end(), uint8_t{0}); }
    uint8_t byte(int x, int band) const { return bytes[size_t(x) * size_t(bands) + size_t(band)]; }
    uint8_t& byte(int x, int band) { return bytes[size_t(x) * size_t(bands) + size_t(band)]; }
    bool row(int r, int x) const {
        return x >= 0 && x < width && r >= 1 && r <= rows && (byte(x, (r - 1) / 8) & (0x80 >> ((r - 1) % 8))) != 0;
    }
    void set(int r, int x) {
        if (x >= 0 && x < width && r >= 1 && r <= rows)
            byte(x, (r - 1) / 8) |= static_cast<uint8_t>(0x80 >> ((r - 1) % 8));
    }
};

// The forms of the four printer types (base/printer_type.h). A type other
// than the four is printed as "OTH", the other dot-matrix printers, rather
// than with a lone ESC where the line spacing would go.
using ChartPrinter = PrinterType;

// The day column of a plotted slot (26..263) of the page: the odd columns 5..479.
inline int chart_day_column(int slot) { return kPageGeometry.column(slot); }

// One chart being printed.
struct ChartPage {
    ChartPrinter printer = ChartPrinter::hpl;
    const ChartSeries* series = nullptr;
    ChartBitmap bitmap;
    int place = 0;                      // panel being sent: 0 price, 1..6 the indicators
    std::array<std::string, 5> labels;  // "HPD": the panel's label lines 1..5
};

// The six indicator panels in page order.
inline constexpr std::array<const char*, 6> kIndicatorTitles{
    "Accumulation Percentage", "Volume Oscillator", "Relative Strength Index",
    "Price Phase Indicator ",  "21 Day Stochastic", "On-Balance Volume",
};

// --- drawing on the bitmap -------------------------------------------------
// Rows of a panel of `rows` rows (the page: 136 for the price, 88 for an
// indicator).
// Row of a price; `rounded` for the average and the bands. A panel whose
// highest high does not lie above its lowest low has no scale: every price
// then lies mid-panel.
int price_row(float lowest_low, float highest_high, float price, bool rounded, int rows = 8 * kPriceBands);
inline int price_row(const ChartSeries& s, float price, bool rounded) {
    return price_row(s.lowest_low, s.highest_high, price, rounded);
}
// Row of a bar value, 0..rows (rows / 2 the zero line), m the largest magnitude.
int bar_row(float value, float magnitude, int rows = 8 * kIndicatorBands);
// Row of a line value, top and bottom the range; a range of no height puts
// every value mid-panel.
int line_row(float value, float top, float bottom, int rows = 8 * kIndicatorBands);
int stochastic_row(float value, int rows = 8 * kIndicatorBands);

void vertical_stroke(ChartBitmap& b, int y1, int y2, int x, int rows);
// The stroke of a line through a series: an end above row 1 (either of them)
// counts as row 1, so a line that runs above its panel shows along its top.
void line_stroke(ChartBitmap& b, int y1, int y2, int x, int rows);
void close_tick(ChartBitmap& b, int y, int x, int rows);
void double_dot(ChartBitmap& b, int y, int x, int rows = 8 * kPriceBands);
void line_point(ChartBitmap& b, int y, int x, int rows);

// How the price panel shows a day: the page's high-low bar with its close
// tick, or a line through the closes.
enum class PriceStyle { bars, close_line };

// The panel bitmaps of a series window at a geometry (the page's by
// default); the page sends them, the chart view shows them.
void draw_price_bitmap(ChartBitmap& b, const SeriesWindow& s, const PanelGeometry& g = kPageGeometry,
                       PriceStyle style = PriceStyle::bars);
void draw_bar_bitmap(ChartBitmap& b, std::span<const float> v, const PanelGeometry& g = kPageGeometry);
void draw_line_bitmap(ChartBitmap& b, std::span<const float> v, int mode, float top, float bottom,
                      const PanelGeometry& g = kPageGeometry);
void draw_stochastic_bitmap(ChartBitmap& b, std::span<const float> v, const PanelGeometry& g = kPageGeometry);
inline void draw_price_bitmap(ChartBitmap& b, const ChartSeries& s) { draw_price_bitmap(b, series_window(s)); }

// The six indicator panels in page order (titles in kIndicatorTitles):
// which series each draws and how.
enum class IndicatorDraw { bars, line_fixed, stochastic, line_range };
struct IndicatorPanel {
    void (*compute)(const SeriesWindow&, std::span<float>);
    IndicatorDraw draw;
};
extern const std::array<IndicatorPanel, 6> kIndicatorPanels;
// Draws panel `panel` (0..5) of the values computed for it.
void draw_indicator_bitmap(ChartBitmap& b, int panel, std::span<const float> v, const PanelGeometry& g = kPageGeometry);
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
// The same page taken as the printer would get it, with a memory printer in
// place of the printer's sink (for the benchmarks and the fuzz target); any
// job open before is ended first. The result of print_chart_page.
bool chart_page_bytes(ChartPage& page, std::string_view ticker, std::string_view name, std::vector<uint8_t>& out);
