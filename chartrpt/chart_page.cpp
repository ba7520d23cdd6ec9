/*
 * Builds a one-page stock chart and sends it as printer commands and dot graphics. Row functions
 * turn values into panel rows, strokes and dots set them in the page's one ChartBitmap, and
 * emit_panel sends that bitmap in bands of eight rows, followed by the axis strip. The bitmap and
 * the label lines in ChartPage are shared by the panels, so each panel is cleared, drawn and sent
 * before the next one starts. print_chart_page sets the order: setup, title, price panel, month
 * line, six indicator panels, month line again, end of page. PCL printers take raster rows, the
 * others take column bytes.
 */
#include "chartrpt/chart_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/text_buffer.h"
#include "printer/printer.h"
#include "printer/printer_sink.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"

// Arithmetic of the drawing formulas: the series are single precision, and
// so is every row computation (constants as floats); a row is the quotient
// truncated toward zero, + 0.5 rounding where a formula adds it. Rows that
// fall outside a panel are clipped to it.

namespace {

constexpr uint8_t kEsc = 27;
// Starting point for the searches for a largest and a smallest value, so series values have to lie
// between -kBig and kBig.
constexpr float kBig = 10000000000.0f;
// "P24" line spacing 6/60 inch, after the condensed byte and a carriage return.
constexpr std::array<uint8_t, 6> kP24Spacing{15, 13, 27, 'A', 6, 13};

// Every byte of the page goes to the printer module (a test or benchmark
// takes them with a memory printer).
void put(ChartPage&, uint8_t b) { printer_byte(0, b); }
void put(ChartPage& p, std::string_view text) {
    // The cast keeps bytes above 127 as they are where char is signed.
    for (char c : text) put(p, static_cast<uint8_t>(c));
}
void esc(ChartPage& p, std::string_view text) {
    put(p, kEsc);
    put(p, text);
}
// Moves down without a carriage return, so a caller that needs column 0 sends 13 itself. On PCL,
// ESC = is a half-line feed, not a full line.
void newline(ChartPage& p) {
    if (is_pcl(p.printer)) esc(p, "=");
    else put(p, 10);
}

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The negated first test also catches NaN, which
// comes back as -100000.
int trunc_row(float v) {
    // Far outside any panel; keeps the conversion defined.
    if (!(v > -100000.0f)) return -100000;
    if (v > 100000.0f) return 100000;
    return static_cast<int>(v);
}

}  // namespace

// --- rows -------------------------------------------------------------------

int price_row(float lowest_low, float highest_high, float price, bool rounded, int rows) {
    const float scale = (highest_high - lowest_low) / static_cast<float>(rows);
    // Written as a negation so that a NaN scale also ends at mid-panel, as does a window whose
    // high equals its low.
    if (!(scale > 0) || !std::isfinite(scale)) return rows / 2;
    const float q = (price - lowest_low) / scale;
    // Row numbers grow downward. With a low of 10, a high of 98 and 88 rows the scale is 1, so 54
    // lands on row 44, the low on row 88 and the high on row 0, just above the panel; the stroke
    // functions deal with that.
    return rows - trunc_row(rounded ? q + 0.5f : q);
}

int bar_row(float value, float magnitude, int rows) {
    const int zero = rows / 2;
    // A series of nothing but zeros has magnitude 0 and is drawn on the zero row instead of being
    // divided by it.
    if (magnitude == 0 || !std::isfinite(magnitude)) return zero;
    // With 88 rows the zero row is 44. Half the magnitude gives 22.5, cut to 22, so row 22; minus
    // half gives -21.5, cut to -21, so row 65.
    return zero - trunc_row(value / magnitude * static_cast<float>(zero) + 0.5f);
}

int line_row(float value, float top, float bottom, int rows) {
    const float scale = (top - bottom) / static_cast<float>(rows);
    if (!(scale > 0) || !std::isfinite(scale)) return rows / 2;
    // The top value gives row 0 and lower values give larger rows. For 100 to 0 on 88 rows, 70
    // gives 26.4 + 0.5, so row 26.
    return trunc_row((top - value) / scale + 0.5f);
}

// 100 / 88 in single precision on the page.
int stochastic_row(float value, int rows) {
    return trunc_row((100.0f - value) / static_cast<float>(100.0 / rows) + 0.5f);
}

// --- strokes ----------------------------------------------------------------

// Sets rows y1..y2 (in either order) of column x, rewriting the bytes it
// touches; an end above row 1 counts as row 1, rows below the panel end at
// its last.
void vertical_stroke(ChartBitmap& b, int y1, int y2, int x, int rows) {
    if (x < 0 || x >= b.width) return;
    if (y1 > y2) std::swap(y1, y2);
    y1 = std::max(y1, 1);
    y2 = std::min(y2, std::min(rows, b.rows));
    if (y1 > y2) return;
    // Rows are numbered from 1, eight to a byte with the top row in bit 0x80. Rows 3 to 10 give
    // 0x3F in byte 0 and 0xC0 in byte 1.
    for (int byte = (y1 - 1) / 8; byte <= (y2 - 1) / 8; ++byte) {
        uint8_t v = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int r = byte * 8 + bit + 1;
            if (r >= y1 && r <= y2) v |= static_cast<uint8_t>(0x80 >> bit);
        }
        // Assigned, not ORed: dots already set in these bytes of the column are lost. Whatever
        // shares a column with a stroke must therefore be set after it.
        b.byte(x, byte) = v;
    }
}

// Raises both ends to row 1, so a piece of line wholly above the panel still leaves a dot on row
// 1, where vertical_stroke alone would draw nothing. A piece wholly below the panel draws nothing.
void line_stroke(ChartBitmap& b, int y1, int y2, int x, int rows) {
    vertical_stroke(b, std::max(y1, 1), std::max(y2, 1), x, rows);
}

void close_tick(ChartBitmap& b, int y, int x, int rows) {
    // The tick stands one column left of the bar. A close outside the panel gets no tick, and is
    // not moved to the edge.
    if (y >= 1 && y <= rows) b.set(y, x - 1);
}

void double_dot(ChartBitmap& b, int y, int x, int rows) {
    // Row 1 is left out too, unlike in close_tick.
    if (y <= 1 || y > rows) return;
    b.set(y, x - 1);
    b.set(y, x);
}

// Clamps instead of dropping, so a line that leaves the panel runs along its edge.
void line_point(ChartBitmap& b, int y, int x, int rows) { b.set(std::clamp(y, 1, rows), x + 1); }

// --- bitmaps ----------------------------------------------------------------

namespace {
// A row of a guide line on a panel of `rows`, given on the page's 88.
int guide_row(int page_row, int rows) { return (page_row * rows + 44) / 88; }

// The line through a series: a stroke from the previous slot's row in the
// slot's column, then the point beside it.
template <typename Row>
void plot_line(ChartBitmap& b, int n, const PanelGeometry& g, int rows, Row row) {
    int previous = 0;
    for (int i = g.lead; i < n; ++i) {
        const int x = g.column(i);
        const int y = row(i);
        // The first slot has no predecessor, so its stroke starts and ends on its own row.
        line_stroke(b, i == g.lead ? y : previous, y, x, rows);
        line_point(b, y, x, rows);
        previous = y;
    }
}
// Sets every second column, which makes the guides dotted. The callers run it after the curve,
// because a later stroke would wipe the dots from the bytes it rewrites.
void guide_dots(ChartBitmap& b, const PanelGeometry& g, int r1, int r2) {
    for (int x = 4; x <= g.width - 2; x += 2) {
        b.set(r1, x);
        b.set(r2, x);
    }
}
}  // namespace

// Draws the bars or the close line together with the average in a first pass, then the two
// envelope bands in a second. Both passes begin at g.lead, while the average is worked out over
// the whole window.
void draw_price_bitmap(ChartBitmap& b, const SeriesWindow& s, const PanelGeometry& g, PriceStyle style) {
    const int n = s.size();
    const int rows = g.price_rows;
    std::vector<float> average(size_t(n), 0.0f);
    price_average(s, average);
    const EnvelopeRatios bands = envelope_ratios(s, average);
    auto row = [&](float p, bool rounded) { return price_row(s.lowest_low, s.highest_high, p, rounded, rows); };
    int previous = 0;
    bool first = true;
    for (int i = g.lead; i < n; ++i) {
        const auto k = size_t(i);
        // Also true for NaN. In the line style `previous` keeps the row of the last slot that had
        // a close, so the next stroke bridges the gap.
        if (!(s.close[k] > 0)) continue;
        const int x = g.column(i);
        if (style == PriceStyle::bars) {
            vertical_stroke(b, row(s.high[k], false), row(s.low[k], false), x, rows);
            close_tick(b, row(s.close[k], false), x, rows);
        } else {
            const int y = row(s.close[k], false);
            // A separate flag is needed because the slot at g.lead may itself have been skipped.
            line_stroke(b, first ? y : previous, y, x, rows);
            line_point(b, y, x, rows);
            previous = y;
            first = false;
        }
        // Set after the stroke in the same column, which would otherwise erase it. Average and
        // bands are rounded, while bar ends and closes are truncated.
        double_dot(b, row(average[k], true), x, rows);
    }
    for (int i = g.lead; i < n; ++i) {
        const auto k = size_t(i);
        const int x = g.column(i);
        double_dot(b, row(average[k] * bands.upper, true), x, rows);
        double_dot(b, row(average[k] * bands.lower, true), x, rows);
    }
}

void draw_bar_bitmap(ChartBitmap& b, std::span<const float> v, const PanelGeometry& g) {
    const int n = static_cast<int>(v.size());
    const int rows = g.indicator_rows;
    const int zero = rows / 2;
    float largest = -kBig, smallest = kBig;
    for (int i = g.lead; i < n; ++i) {
        largest = std::max(largest, v[size_t(i)]);
        smallest = std::min(smallest, v[size_t(i)]);
    }
    // Takes the larger distance from zero, so both directions share one scale: -8 to 5 gives 8,
    // and 3 to 5 gives 5.
    const float m = -smallest >= largest ? std::fabs(smallest) : std::fabs(largest);
    for (int i = g.lead; i < n; ++i) {
        const int x = g.column(i);
        const int y = bar_row(v[size_t(i)], m, rows);
        // Bars stop one row short of the zero row on either side; a value whose row is the zero
        // row gets no stroke.
        if (y < zero) vertical_stroke(b, y, zero - 1, x, rows);
        if (y > zero) vertical_stroke(b, zero + 1, y, x, rows);
        // Comes last because the stroke may rewrite the byte that holds the zero row. With 88
        // rows, row 44 shares its byte with rows 41 to 48.
        b.set(zero, x);
    }
}

void draw_line_bitmap(ChartBitmap& b, std::span<const float> v, int mode, float top, float bottom,
                      const PanelGeometry& g) {
    const int n = static_cast<int>(v.size());
    const int rows = g.indicator_rows;
    // Mode 1 takes the range from the data and only widens the limits passed in, so the caller
    // passes them reversed, -kBig as top and kBig as bottom. Other modes use them as given.
    if (mode == 1) {
        for (int i = g.lead; i < n; ++i) {
            const float x = v[size_t(i)];
            // Zeros don't stretch the range but are still plotted. With a range of 50 to 10 on 88
            // rows, a zero comes out at row 110 and its point is clamped to row 88.
            if (x == 0) continue;
            top = std::max(top, x);
            bottom = std::min(bottom, x);
        }
    }
    // A range of no height (mode 1 with every non-zero value equal, or no
    // non-zero value at all) draws a flat line at mid-panel.
    plot_line(b, n, g, rows, [&](int i) { return line_row(v[size_t(i)], top, bottom, rows); });
    if (mode == 2) guide_dots(b, g, guide_row(26, rows), guide_row(63, rows));
}

void draw_stochastic_bitmap(ChartBitmap& b, std::span<const float> v, const PanelGeometry& g) {
    const int rows = g.indicator_rows;
    plot_line(b, static_cast<int>(v.size()), g, rows, [&](int i) { return stochastic_row(v[size_t(i)], rows); });
    guide_dots(b, g, guide_row(18, rows), guide_row(71, rows));
}

// The position in this table is the panel number. It must stay in step with kIndicatorTitles and
// with the label order in emit_hpl_labels, and the page loop counts on six entries.
const std::array<IndicatorPanel, 6> kIndicatorPanels{{
    {&accumulation_percentage, IndicatorDraw::bars},
    {&volume_oscillator, IndicatorDraw::bars},
    {&relative_strength_index, IndicatorDraw::line_fixed},
    {&price_phase_indicator, IndicatorDraw::bars},
    {&stochastic_21, IndicatorDraw::stochastic},
    {&on_balance_volume, IndicatorDraw::line_range},
}};

void draw_indicator_bitmap(ChartBitmap& b, int panel, std::span<const float> v, const PanelGeometry& g) {
    // `panel` indexes the table unchecked and must be 0 to 5.
    switch (kIndicatorPanels[size_t(panel)].draw) {
    case IndicatorDraw::bars: draw_bar_bitmap(b, v, g); break;
    case IndicatorDraw::line_fixed: draw_line_bitmap(b, v, 2, 100, 0, g); break;
    case IndicatorDraw::stochastic: draw_stochastic_bitmap(b, v, g); break;
    case IndicatorDraw::line_range: draw_line_bitmap(b, v, 1, -kBig, kBig, g); break;
    }
}

// Adds a short tick in columns 0 to 2 at the top row of each band (rows 1, 9, 17 and so on) and
// the vertical axis in column 3. emit_panel calls it after the drawing, so no stroke can wipe it.
void frame_bitmap(ChartBitmap& b, int bands) {
    for (int band = 0; band < bands; ++band) {
        for (int x = 0; x < 3; ++x) b.set(band * 8 + 1, x);
    }
    for (int r = 1; r <= std::min(bands * 8, b.rows); ++r) b.set(r, 3);
}

std::array<uint8_t, kChartColumns> axis_strip_band(DayNumber first_day) {
    std::array<uint8_t, kChartColumns> band{};
    for (int x = 4; x < kChartColumns; ++x) band[size_t(x)] = 0x80;
    const int w = weekday_code(first_day);
    // A tick every 10 columns is one every five slots at two columns a slot. The weekday code of
    // the first day shifts the first tick: 1 starts at column 12, 4 at column 6, any other code at
    // column 4.
    for (int x = (w >= 1 && w <= 4) ? 14 - 2 * w : 4; x < kChartColumns; x += 10) band[size_t(x)] = 0xF0;
    return band;
}

std::string month_line_text(const ChartSeries& s, ChartPrinter printer) {
    static constexpr const char* kInitials = "JFMAMJJASOND";
    std::string line(132, ' ');
    const double k = is_pcl(printer) ? 7.666 : 17.1;
    // The month of slot 24 counts as already shown, so a letter appears only where the month
    // changes.
    int current = date_from_day(s.day[24]).month;
    // The scan covers the slots whose column 2r - 44 lies inside the 480
    // columns, 24..261: slot 262 would stand at column 480, past the page's
    // last. Positions are worked out in double precision (integer slots,
    // decimal constants) and truncated.
    for (int r = 24; 2 * r - 44 < kChartColumns; ++r) {
        const int month = date_from_day(s.day[size_t(r)]).month;
        if (month == current) continue;
        // Scales a graphic column to a character position. Slot 52 is column 60, which gives
        // position 17, or 7 on PCL. Slot 261 is column 478 and would give 136 at 17.1, past the
        // 132 characters, hence the cap.
        const int pos = std::min(131, static_cast<int>((2 * r - 44) / 60.0 * k));
        if (month >= 1 && month <= 12) line[size_t(pos)] = kInitials[month - 1];
        current = month;
        // With the loop's own step the next slot examined is 16 further on, so two letters stand
        // at least 32 graphic columns apart.
        r += 15;
    }
    return line;
}

std::array<std::string, 5> hpd_label_lines(std::string_view text, bool price_panel, float newest_close) {
    std::array<std::string, 5> lines;
    size_t n = 0;
    for (char c : text) {
        if (n >= lines.size()) break;
        lines[n] += c;
        // Breaks after a blank or slash once the line holds six characters, and keeps that
        // character on the line. "21 Day Stochastic" becomes "21 Day " and "Stochastic", since "21
        // " is still too short to break. Text beyond the fifth line is dropped.
        const bool breaks = (c == ' ' || c == '/') && lines[n].size() > 5;
        if (breaks || lines[n].size() >= 17) ++n;
    }
    if (price_panel && text.size() < 8) {
        lines[2] = "Closing";
        lines[3] = "Price";
        lines[4] = price_text(newest_close);
    }
    return lines;
}

std::array<uint8_t, 3> pins_of_byte(uint8_t byte, bool even_column) {
    uint32_t pins = 0;
    int set = 0;
    for (int p = 0; p < 8; ++p) {
        if (byte & (0x80 >> p)) {
            // Each of the eight dots becomes three pins of a 24-pin column, the top dot in the
            // highest three bits: 0x80 gives E0 00 00.
            pins |= 0x7u << (21 - 3 * p);
            ++set;
        }
    }
    // Thins exactly two adjacent dots in even columns by dropping the two pins where they meet.
    // For 0xC0 the first byte is 0xCC there, and 0xFC in odd columns.
    if (even_column && set == 2) {
        for (int p = 0; p < 7; ++p) {
            const uint8_t pair = static_cast<uint8_t>((0x80 >> p) | (0x80 >> (p + 1)));
            if (byte == pair) pins &= ~(0x3u << (20 - 3 * p));  // last pin of p, first of p + 1
        }
    }
    return {static_cast<uint8_t>(pins >> 16), static_cast<uint8_t>(pins >> 8), static_cast<uint8_t>(pins)};
}

// --- sending ------------------------------------------------------------------

namespace {

// One band of 480 column bytes in the printer's form. PCL: 8 raster rows.
void send_band(ChartPage& p, const std::array<uint8_t, kChartColumns>& band) {
    if (is_pcl(p.printer)) {
        // Turns the band from columns into rows: each pass collects one bit from all 480 columns
        // into 60 bytes, leftmost column in the top bit.
        for (int bit = 0; bit < 8; ++bit) {
            std::array<uint8_t, kChartColumns / 8> row{};
            for (int x = 0; x < kChartColumns; ++x)
                if (band[size_t(x)] & (0x80 >> bit)) row[size_t(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            esc(p, "&a15C");
            esc(p, "*t75R");
            esc(p, "*r1A");
            // The count must equal the size of `row`, 480 / 8 = 60. With any other number the
            // printer would take graphic data for commands, or commands for data.
            esc(p, "*b60W");
            for (uint8_t b : row) put(p, b);
            esc(p, "*rB");
        }
    } else if (p.printer == ChartPrinter::oth) {
        esc(p, "K");
        // The column count goes low byte first: 224 + 1 * 256 = 480, which has to match
        // kChartColumns.
        put(p, 224);
        put(p, 1);
        for (uint8_t b : band) put(p, b);
    } else {
        esc(p, "*");
        put(p, 32);
        // Again 480 columns, but each is followed by three bytes from pins_of_byte, 1440 in all.
        put(p, 224);
        put(p, 1);
        for (int x = 0; x < kChartColumns; ++x)
            for (uint8_t b : pins_of_byte(band[size_t(x)], x % 2 == 0)) put(p, b);
    }
}

void send_hpd_label(ChartPage& p, const std::string& text) {
    // Centres the text in 15 characters: "Price" starts at column 5. Results outside 0 to 6, as
    // for an empty line or one of 17 characters, fall back to column 0.
    const int col = (15 - static_cast<int>(text.size())) / 2;
    esc(p, "&a" + std::to_string(col >= 0 && col <= 6 ? col : 0) + "C");
    esc(p, "&a+1R");
    put(p, text);
    // Undoes the move down, so the band that follows starts at the height where the cursor stood
    // before the label.
    esc(p, "&a-1R");
}

void print_setup(ChartPage& p) {
    if (is_pcl(p.printer)) esc(p, "E");
    else put(p, 15);
    switch (p.printer) {
    case ChartPrinter::hpl: esc(p, "&l68fl2E"); break;
    case ChartPrinter::hpd: esc(p, "&l68fl1E"); break;
    case ChartPrinter::p24:
        put(p, kEsc);
        for (uint8_t b : kP24Spacing) put(p, b);
        break;
    case ChartPrinter::oth: esc(p, "1"); break;
    }
}

// Undoes print_setup: a reset on PCL, and on the others byte 18, which ends the condensed print
// that byte 15 began. It runs after an Esc stop too, so the next job doesn't inherit the chart's
// modes.
void print_end(ChartPage& p) {
    printer_ff();
    if (is_pcl(p.printer)) esc(p, "E");
    else put(p, 18);
}

}  // namespace

void emit_title(ChartPage& p, DayNumber first_day, DayNumber last_day, std::string_view name) {
    const std::string first = day_text(first_day), last = day_text(last_day);
    if (is_pcl(p.printer)) {
        const std::string text = "ORB STOCK CHART - " + std::string(name) + " " + first + " to " + last;
        // Centres the title on 80 columns: 50 characters get 15 blanks. A title longer than the
        // line gets none.
        put(p, std::string(size_t(std::max(0, (80 - static_cast<int>(text.size())) / 2)), ' '));
        put(p, text);
        put(p, 13);
        return;
    }
    put(p, std::string(p.printer == ChartPrinter::p24 ? 36 : 26, ' '));
    put(p, "ORB MarketSavvy    S T O C K   C H A R T");
    put(p, "   ");
    put(p, first);
    put(p, "   to   ");
    put(p, last);
    if (p.printer == ChartPrinter::p24) {
        for (uint8_t b : {uint8_t{10}, uint8_t{13}, uint8_t{10}}) put(p, b);
    } else {
        put(p, 13);
        put(p, 10);
    }
}

void emit_axis_strip(ChartPage& p, DayNumber first_day) {
    const auto band = axis_strip_band(first_day);
    if (p.printer == ChartPrinter::p24) {
        // ESC 3 sets a fine line spacing for just the one line feed below, then kP24Spacing
        // restores the spacing the bands need.
        esc(p, "3");
        put(p, 3);
        put(p, 13);
        put(p, 10);
        for (uint8_t b : kP24Spacing) put(p, b);
    }
    send_band(p, band);
    if (!is_pcl(p.printer)) {
        put(p, 13);
        put(p, 10);
    }
}

// Expects the finished curve in p.bitmap and, for hpd, the panel's text in p.labels.
void emit_panel(ChartPage& p, DayNumber first_day, int bands) {
    frame_bitmap(p.bitmap, bands);
    for (int band = 0; band < bands; ++band) {
        // The five label lines go beside bands 2, 4, 6, 8 and 10, each sent before its band; band
        // 4 takes labels[1].
        if (p.printer == ChartPrinter::hpd && band >= 2 && band <= 10 && band % 2 == 0)
            send_hpd_label(p, p.labels[size_t(band / 2 - 1)]);
        std::array<uint8_t, kChartColumns> bytes{};
        for (int x = 0; x < kChartColumns; ++x) bytes[size_t(x)] = p.bitmap.byte(x, band);
        send_band(p, bytes);
        // PCL needs no line end here, as the raster rows move the cursor down themselves.
        if (!is_pcl(p.printer)) {
            put(p, 13);
            put(p, 10);
        }
    }
    emit_axis_strip(p, first_day);
}

void emit_month_line(ChartPage& p, DayNumber) {
    const std::string line = month_line_text(*p.series, p.printer);
    if (is_pcl(p.printer)) {
        newline(p);
        if (p.printer == ChartPrinter::hpd) put(p, ' ');
    }
    put(p, line);
    put(p, 13);
    if (p.printer == ChartPrinter::p24) {
        put(p, 10);
        put(p, 13);
    }
    if (!is_pcl(p.printer)) put(p, 10);
}

void draw_price_panel(ChartPage& p, DayNumber first_day, std::string_view ticker, std::string_view name) {
    const ChartSeries& s = *p.series;
    const float newest = s.close[kSlots - 1];
    // Only the non-PCL printers get a heading above the panel. On hpd the ticker and price go
    // beside it through p.labels, on hpl through emit_hpl_labels at the end.
    if (!is_pcl(p.printer)) {
        put(p, "  ");
        put(p, ticker);
        put(p, "  ");
        put(p, name);
        put(p, "  Closing Price ");
        put(p, price_text(newest));
    }
    put(p, 13);
    newline(p);
    p.bitmap.clear();
    draw_price_bitmap(p.bitmap, series_window(s));
    p.labels = hpd_label_lines(ticker, true, newest);
    emit_panel(p, first_day, kPriceBands);
}

// Clears, draws and sends one panel. It leaves p.labels alone, so on hpd the caller sets them
// first or the previous panel's text is printed again.
void draw_bar_panel(ChartPage& p, DayNumber first_day, const IndicatorSeries& series) {
    p.bitmap.clear();
    draw_bar_bitmap(p.bitmap, series);
    emit_panel(p, first_day, kIndicatorBands);
}

void draw_line_panel(ChartPage& p, DayNumber first_day, const IndicatorSeries& series, int mode, float top,
                     float bottom) {
    p.bitmap.clear();
    draw_line_bitmap(p.bitmap, series, mode, top, bottom);
    emit_panel(p, first_day, kIndicatorBands);
}

void draw_stochastic_panel(ChartPage& p, DayNumber first_day, const IndicatorSeries& series) {
    p.bitmap.clear();
    draw_stochastic_bitmap(p.bitmap, series);
    emit_panel(p, first_day, kIndicatorBands);
}

// Writes all labels in one go after the graphics, moving back up the page by absolute rows. It
// therefore has to run before print_end sends the form feed.
void emit_hpl_labels(ChartPage& p, std::string_view ticker) {
    auto crlf = [&] {
        put(p, 10);
        put(p, 13);
    };
    auto placed = [](std::string_view text, int width) {
        std::string line(16, ' ');
        // Text wider than `width` leaves the line blank. A ticker of three characters in width 8
        // starts at (8 - 3) / 2 + 4 = 6.
        if (static_cast<int>(text.size()) <= width) {
            const int at = (width - static_cast<int>(text.size())) / 2 + 4;
            line.replace(size_t(at), text.size(), text);
        }
        return line;
    };
    // Sets six lines per inch, the unit in which the row numbers below are counted.
    esc(p, "&l6D");
    esc(p, "&a0C");
    esc(p, "&a4R");
    put(p, placed(ticker, 8));
    crlf();
    crlf();
    put(p, "     Closing");
    crlf();
    put(p, "      Price");
    crlf();
    put(p, placed(price_text(p.series->close[kSlots - 1]), 10));
    struct Label {
        int row;
        std::array<const char*, 3> lines;
    };
    static constexpr std::array<Label, 6> kLabels{{
        {17, {"  Accumulation", "   Percentage", nullptr}},
        {24, {"     Volume", "   Oscillator", nullptr}},
        {32, {"     Relative", "     Strength", "      Index"}},
        {40, {"      Price", "      Phase", "    Indicator"}},
        {49, {"     21 Day", "   Stochastic", nullptr}},
        {57, {"   On-Balance", "     Volume", nullptr}},
    }};
    for (const Label& l : kLabels) {
        esc(p, "&a0C");
        esc(p, "&a" + std::to_string(l.row) + "R");
        // A nullptr ends a label of fewer than three lines.
        for (size_t i = 0; i < l.lines.size() && l.lines[i] != nullptr; ++i) {
            if (i > 0) crlf();
            put(p, l.lines[i]);
        }
    }
}

// Returns true only when all six indicator panels and the closing month line were sent. Esc is
// tested between panels, so a panel once begun is sent in full.
bool print_chart_page(ChartPage& p, std::string_view ticker, std::string_view file_name) {
    // The name comes from the price file and may hold any byte: a control
    // byte is printed as a blank, as the reports print them, so that it
    // cannot reach the printer as a command.
    const std::string name = controls_as_blanks(file_name);
    const ChartSeries& s = *p.series;
    const DayNumber first = s.day[24];
    const DayNumber last = s.day[kSlots - 1];
    bool whole = false;
    print_setup(p);
    emit_title(p, first, last, name);
    // Runs once; the loop is there so that a break on Esc still reaches print_end.
    do {
        if (escape_pressed()) break;
        // 0 marks the price panel, 1 to 6 the indicator panels.
        p.place = 0;
        draw_price_panel(p, first, ticker, name);
        emit_month_line(p, first);
        int panel = 0;
        for (; panel < 6; ++panel) {
            if (escape_pressed()) break;
            p.place = panel + 1;
            // The first indicator panel gets the extra line only on oth, the later ones on every
            // printer but p24.
            if (panel == 0 ? p.printer == ChartPrinter::oth : p.printer != ChartPrinter::p24) newline(p);
            if (!is_pcl(p.printer)) {
                put(p, "     ");
                put(p, kIndicatorTitles[size_t(panel)]);
                put(p, 13);
                put(p, 10);
            }
            p.labels = hpd_label_lines(kIndicatorTitles[size_t(panel)], false, 0);
            IndicatorSeries v;
            kIndicatorPanels[size_t(panel)].compute(series_window(s), v);
            p.bitmap.clear();
            draw_indicator_bitmap(p.bitmap, panel, v);
            emit_panel(p, first, kIndicatorBands);
        }
        // The inner break only leaves the panel loop; this test carries the Esc stop on, past the
        // month line and the labels.
        if (panel < 6) break;
        emit_month_line(p, first);
        if (p.printer == ChartPrinter::hpl) emit_hpl_labels(p, ticker);
        whole = true;
    } while (false);
    print_end(p);
    return whole;
}

bool chart_page_bytes(ChartPage& page, std::string_view ticker, std::string_view name, std::vector<uint8_t>& out) {
    printer_end_job();
    MemoryPrinter memory;
    // Takes over the caller's buffer so that its capacity is reused; the old contents are dropped.
    memory.bytes.swap(out);
    memory.bytes.clear();
    use_memory_printer(&memory);
    const bool whole = print_chart_page(page, ticker, name);
    // The job is ended while `memory` is still attached, and `memory` is detached before it goes
    // out of scope. When Esc cuts the page short, `out` holds the bytes sent up to then,
    // print_end's included.
    printer_end_job();
    use_memory_printer(nullptr);
    out.swap(memory.bytes);
    return whole;
}
