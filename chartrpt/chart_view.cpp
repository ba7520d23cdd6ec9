/*
 * Turns the days of a price file into a picture of text cells with a price panel and indicator
 * panels, and lets keys move through it. chart_view_open loads the days and puts the view on the
 * newest one. chart_view_build then fits the panels to the terminal, groups days into columns,
 * draws the bitmaps and composes them with scales, date axis and status lines. The state lives in
 * the ChartView, where each build step reads what earlier steps left. chart_view_key only changes
 * position, zoom and choices, so its effect shows after the next build, which also brings them
 * back into range.
 */
#include "chartrpt/chart_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/settings.h"
#include "platform/cp437.h"
#include "platform/file_services.h"
#include "platform/key_codes.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"

namespace {

// Also the cell row where the panel area begins: layout, panel_rows and compose all count from it.
constexpr int kTitleRows = 1;
constexpr int kFooterRows = 3;  // the date axis and two status lines
constexpr uint8_t kTextAttr = 0x07;
constexpr uint8_t kTitleAttr = 0x0F;
constexpr uint8_t kPriceAttr = 0x0F;
constexpr uint8_t kIndicatorAttr = 0x0A;
constexpr uint8_t kCursorAttr = 0x1F;  // the cursor's column: white on blue
// The dot colours 15 and 10 are the low halves of the attributes 0x0F and 0x0A, so a panel has the
// same colour as an image and as symbols. The cursor has its own dot colour because an image shows
// it as a line of dots and not as a cell background.
constexpr uint8_t kPriceColour = 15;
constexpr uint8_t kIndicatorColour = 10;
constexpr uint8_t kCursorColour = 12;

// Short names of the panels in the scale margin and the status line.
constexpr std::array<const char*, 6> kShortTitles{"Accum %", "Vol Osc", "RSI", "Phase", "Stoch 21", "OBV"};

// The most pixels a picture of the panels may have (about 60 MB in RGBA).
constexpr int64_t kLargestImage = 16'000'000;

// The steps of + and -: days per column.
constexpr std::array<int, 12> kZoomSteps{1, 2, 3, 5, 10, 21, 42, 63, 126, 252, 504, 1260};

// Writes one cell per byte and drops what falls outside the picture, so callers may pass a
// negative column or a text that is too long. The cast through unsigned char keeps a byte above
// 127 from turning into a huge code point where char is signed.
void put_text(TerminalPicture& p, int row, int col, std::string_view text, uint8_t attr) {
    if (row < 0 || row >= p.rows) return;
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = col + static_cast<int>(i);
        if (c < 0 || c >= p.cols) continue;
        p.at(row, c) = PictureCell{static_cast<char32_t>(static_cast<unsigned char>(text[i])), attr};
    }
}

// The largest float has 39 digits before the point, so with a sign and two decimals it still fits
// the buffer; a longer text would be cut, not overrun.
std::string number_text(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The fewest days per column that bring the whole series into view, rounded up: 1000 days in 237
// columns give (1000 + 236) / 237 = 5. A larger zoom would only add empty columns on the left.
int zoom_limit(const ChartView& v) {
    const int n = std::max(v.columns, 1);
    return std::max(1, (v.series.size() + n - 1) / n);
}

// The smallest last day that still fills the columns from the first day on.
int lowest_end(const ChartView& v) {
    // With 237 columns at 2 days each the result is 473, so the first column holds days 0 and 1. A
    // series too short to fill the columns gives its last day, which then is the only end allowed.
    const int last = v.series.size() - 1;
    return std::min(last, v.columns * v.zoom - 1);
}

// The zoom must be settled first, because lowest_end depends on it. lowest_end is never above the
// last day, so the second clamp has a valid range even for an empty series, where both are -1. The
// huge cursor set by chart_view_open becomes the last column here.
void clamp_position(ChartView& v) {
    const int last = v.series.size() - 1;
    v.zoom = std::clamp(v.zoom, 1, zoom_limit(v));
    v.end = std::clamp(v.end, lowest_end(v), last);
    v.cursor = std::clamp(v.cursor, 0, std::max(v.columns - 1, 0));
}

// Index in the series of the last day of column c.
int column_day(const ChartView& v, int c) { return v.end - (v.columns - 1 - c) * v.zoom; }

// Settles the geometry, the cells per panel and the number of columns, on which the later steps of
// the build rest.
void layout(ChartView& v) {
    if (v.page_geometry) {
        v.geometry = kPageGeometry;
        v.columns = kSlots - kFirstDrawnSlot;
        // Rounded up to whole cells, so the last cell of a panel may be partly unused: 136 rows at
        // 16 dots per cell take 9 cells. The page geometry shows all six indicators whatever
        // panel_choice says.
        v.price_cells = (v.geometry.price_rows + v.dots.y - 1) / v.dots.y;
        v.indicator_cells = (v.geometry.indicator_rows + v.dots.y - 1) / v.dots.y;
        v.shown.fill(true);
        return;
    }
    v.shown = shown_panels(v.panel_choice);
    // An image of a very large terminal would take more memory than a chart
    // is worth: braille symbols then, said on the help page.
    const bool image = v.graphics.mode != GraphicsMode::symbols && v.graphics.mode != GraphicsMode::ascii;
    // The first factor is 64 bits wide, so the whole product is. 500 x 200 cells of 10 x 20 dots
    // make 20,000,000 pixels and fall back to symbols. The mode and the dots per cell must change
    // together, and before the sizes below are worked out from v.dots.
    if (image && int64_t{v.size.cols} * v.dots.x * v.size.rows * v.dots.y > kLargestImage) {
        v.graphics = GraphicsChoice{GraphicsMode::symbols, "an image of the terminal's size would be too large"};
        v.dots = DotsPerCell{};
    }
    const int count = static_cast<int>(std::count(v.shown.begin(), v.shown.end(), true));
    const int rows = std::max(v.size.rows, kScreenRows) - kTitleRows - kFooterRows;
    // The price panel takes two fifths with indicators below it, each of
    // them at least two rows; alone it takes everything.
    v.indicator_cells = count == 0 ? 0 : std::max(2, (rows - rows * 2 / 5) / count);
    // The price panel also gets the rows left over by the division. With 21 rows and six
    // indicators, 21 - 8 = 13 rows give each indicator 2, and the price keeps 21 - 12 = 9.
    v.price_cells = rows - v.indicator_cells * count;
    const int width = (std::max(v.size.cols, kScreenCols) - v.margin) * v.dots.x;
    PanelGeometry g;
    g.width = width;
    g.price_rows = v.price_cells * v.dots.y;
    g.indicator_rows = v.indicator_cells * v.dots.y;
    v.geometry = g;
    // The last column starts at least one dot short of the right edge: a width of 480 gives 473 /
    // 2 + 1 = 237 columns, the last at 5 + 2 * 236 = 477.
    v.columns = std::max(1, (width - 1 - g.origin - 1) / g.pitch + 1);
}

// The window of slots: 26 groups of lead-in, then the columns; a group is
// `zoom` trading days (its high the highest, its low the lowest positive,
// its close the last, its volume the sum).
void build_window(ChartView& v) {
    const int lead = v.geometry.lead;
    const int n = lead + v.columns;
    v.high.assign(size_t(n), 0);
    v.low.assign(size_t(n), 0);
    v.close.assign(size_t(n), 0);
    v.volume.assign(size_t(n), 0);
    v.day.assign(size_t(n), 0);
    v.last_index.assign(size_t(n), -1);
    const FileSeries& s = v.series;
    for (int slot = 0; slot < n; ++slot) {
        // Groups are counted back from v.end, so the newest is always full and the oldest may be
        // cut short at day 0. With end 999 and zoom 5 the last slot holds days 995 to 999 and the
        // one before it 990 to 994. For the drawn slots this is the same day as column_day gives.
        // Slots before the first day keep their zeros and a last_index of -1, by which the axis
        // and the status line know them.
        const int last = v.end - (n - 1 - slot) * v.zoom;
        if (last < 0) continue;
        const int first = std::max(0, last - v.zoom + 1);
        const auto k = size_t(slot);
        v.last_index[k] = last;
        v.day[k] = s.day[size_t(last)];
        int64_t volume = 0;
        for (int i = first; i <= last; ++i) {
            const auto j = size_t(i);
            v.high[k] = std::max(v.high[k], s.high[j]);
            // A zero in v.low means that no low has been found yet, so a day without a positive
            // low cannot pull the group's low down to zero.
            if (s.low[j] > 0 && (v.low[k] == 0 || s.low[j] < v.low[k])) v.low[k] = s.low[j];
            if (s.close[j] > 0) v.close[k] = s.close[j];
            volume += s.volume[j];
        }
        // Summed in 64 bits and capped at the largest 32-bit value: 252 days of 20,000,000 each
        // would make 5,040,000,000 and wrap without the cap.
        v.volume[k] = static_cast<int32_t>(std::min<int64_t>(volume, std::numeric_limits<int32_t>::max()));
    }
    // The scale leaves out the oldest 20 slots of the page's 264, as the
    // page does.
    ChartScale scale;
    for (int slot = std::max(0, lead - 6); slot < n; ++slot)
        scale.add(v.high[size_t(slot)], v.low[size_t(slot)], v.volume[size_t(slot)]);
    scale.finish();
    v.window = SeriesWindow{v.high, v.low, v.close, v.volume, v.day};
    v.window.lead = lead;
    v.window.lowest_low = scale.lowest_low;
    v.window.highest_high = scale.highest_high;
}

// Needs the window of build_window. The frame is drawn after the curves, on the same bitmap.
void draw_panels(ChartView& v) {
    const PanelGeometry& g = v.geometry;
    v.price = ChartBitmap(g.width, g.price_rows);
    draw_price_bitmap(v.price, v.window, g, v.style);
    frame_bitmap(v.price, v.price.bands);
    for (size_t p = 0; p < 6; ++p) {
        // The values are computed for hidden panels too; only the drawing is skipped. A hidden
        // panel's bitmap may therefore be left from an earlier build, and readers must check
        // v.shown before they use it.
        v.values[p].assign(v.close.size(), 0);
        kIndicatorPanels[p].compute(v.window, v.values[p]);
        if (!v.shown[p]) continue;
        v.indicator[p] = ChartBitmap(g.width, g.indicator_rows);
        draw_indicator_bitmap(v.indicator[p], static_cast<int>(p), v.values[p], g);
        frame_bitmap(v.indicator[p], v.indicator[p].bands);
    }
}

void copy_bitmap(DotPicture& d, const ChartBitmap& b, int top, uint8_t colour) {
    for (int x = 0; x < b.width && x < d.width; ++x)
        for (int band = 0; band < b.bands; ++band) {
            const uint8_t byte = b.byte(x, band);
            if (byte == 0) continue;
            for (int bit = 0; bit < 8; ++bit)
                if (byte & (0x80 >> bit)) {
                    const int r = band * 8 + bit;
                    // r counts from 0 here, while ChartBitmap::row counts from 1. A bitmap of 36
                    // rows has 5 bands, or 40 bits per column; without this test bits 36 to 39
                    // would land in the panel below.
                    if (r < b.rows) d.set(x, top + r, colour);
                }
        }
}

// The rows of the panels from the top of the panel area, in cells.
struct PanelRows {
    int price_top = kTitleRows;
    std::array<int, 6> top{};
};
// A hidden panel gets the row of the next shown one and takes no space, so its entry has no
// meaning of its own.
PanelRows panel_rows(const ChartView& v) {
    PanelRows r;
    int row = kTitleRows + v.price_cells;
    for (size_t p = 0; p < 6; ++p) {
        r.top[p] = row;
        if (v.shown[p]) row += v.indicator_cells;
    }
    return r;
}

// The wider the range, the fewer the decimals: 123.456 reads 123.46 in a range of 5, 123.5 in one
// of 50 and 123 in one of 1500. The result has at most nine characters, which bounds what the
// right-aligned callers put in the margin.
std::string scale_text(double value, double span) {
    const int decimals = span >= 1000 ? 0 : span >= 10 ? 1 : 2;
    std::string t = number_text(value, decimals);
    return t.size() > 9 ? number_text(value, 0).substr(0, 9) : t;
}

void draw_scales(ChartView& v, const PanelRows& rows) {
    TerminalPicture& p = v.picture;
    const SeriesWindow& w = v.window;
    const int dy = v.dots.y;
    // Price: the price at the top dot row of every fourth cell row.
    const double lo = w.lowest_low, hi = w.highest_high;
    // A window without a price range has no scale, and the price margin stays empty.
    if (hi > lo) {
        const double per_row = (hi - lo) / v.geometry.price_rows;
        for (int c = 0; c < v.price_cells; c += 4) {
            // Cell row 0 shows the highest high and the price falls by dy dot rows per cell. From
            // 10 to 20 over 40 dot rows of 4 per cell, row 4 shows 10 + (40 - 16) * 0.25 = 16.
            const double price = lo + (v.geometry.price_rows - c * dy) * per_row;
            std::string t = scale_text(price, hi - lo);
            put_text(p, rows.price_top + c, v.margin - 1 - static_cast<int>(t.size()), t, kTextAttr);
        }
    }
    for (size_t panel = 0; panel < 6; ++panel) {
        if (!v.shown[panel]) continue;
        const int top = rows.top[panel];
        put_text(p, top, 0, kShortTitles[panel], kIndicatorAttr);
        if (v.indicator_cells < 2) continue;
        const auto& values = v.values[panel];
        float a = 0, b = 0;
        switch (kIndicatorPanels[panel].draw) {
        case IndicatorDraw::line_fixed:
        case IndicatorDraw::stochastic:
            a = 100;
            b = 0;
            break;
        case IndicatorDraw::bars: {
            float m = 0;
            // Starts at the first drawn slot, so lead-in values do not count. The range is the
            // same on both sides of zero, which puts the zero line mid-panel.
            for (size_t i = size_t(w.lead); i < values.size(); ++i) m = std::max(m, std::fabs(values[i]));
            a = m;
            b = -m;
            break;
        }
        case IndicatorDraw::line_range: {
            // Starts from an inverted range that the first value other than zero replaces. If all
            // drawn values are zero, the range is still inverted after the loop and becomes 0 to
            // 0.
            a = -1e10f;
            b = 1e10f;
            for (size_t i = size_t(w.lead); i < values.size(); ++i)
                if (values[i] != 0) {
                    a = std::max(a, values[i]);
                    b = std::min(b, values[i]);
                }
            if (a < b) a = b = 0;
            break;
        }
        }
        const std::string ta = scale_text(a, double{a} - b), tb = scale_text(b, double{a} - b);
        put_text(p, top + 1, v.margin - 1 - static_cast<int>(ta.size()), ta, kTextAttr);
        // The upper value stands one row below the panel's name. In a panel of two rows that is
        // also the last row, so the lower value would overwrite it.
        if (v.indicator_cells >= 3)
            put_text(p, top + v.indicator_cells - 1, v.margin - 1 - static_cast<int>(tb.size()), tb, kTextAttr);
    }
}

// Month initials where a month begins, the year where a year does.
void draw_date_axis(ChartView& v, int row) {
    static constexpr const char* kInitials = "JFMAMJJASOND";
    // First cell where a label may start. It moves past each label and one blank, so labels never
    // touch.
    int free_from = v.margin;
    CalendarDate previous{};
    bool have_previous = false;
    for (int c = 0; c < v.columns; ++c) {
        const auto slot = size_t(v.geometry.lead + c);
        if (v.last_index[slot] < 0) continue;
        const CalendarDate d = date_from_day(v.day[slot]);
        const int cell = v.margin + v.geometry.column(v.geometry.lead + c) / v.dots.x;
        // The first day shown gets no label, as there is no earlier one to compare it with. A
        // change that falls on an occupied cell is dropped, not moved, because previous advances
        // in any case.
        if (have_previous && cell >= free_from) {
            const std::string y = std::to_string(d.year);
            // A year that would run over the right edge gives way to the month initial. With
            // several days per column the date is that of the group's last day, so the label
            // stands at the first column that ends in the new month or year.
            if (d.year != previous.year && cell + static_cast<int>(y.size()) <= v.picture.cols) {
                put_text(v.picture, row, cell, y, kTitleAttr);
                free_from = cell + static_cast<int>(y.size()) + 1;
            } else if (d.month != previous.month && d.month >= 1 && d.month <= 12) {
                put_text(v.picture, row, cell, std::string(1, kInitials[d.month - 1]), kTextAttr);
                free_from = cell + 2;
            }
        }
        previous = d;
        have_previous = true;
    }
}

// draw_help replaces entry 12 by its index, so a line added above it means changing that index
// too.
const std::array<const char*, 14> kHelpLines{
    "View Chart",
    "",
    "Left, Right   the cursor a column (a day at one day per column)",
    "PgUp, PgDn    a screenful back or forward",
    "Home, End     the first or the last day of the price file",
    "+, -          more or fewer days per column",
    "Tab           the indicator panels shown",
    "B             high-low-close bars or a close line",
    "P             print the chart page of the last day shown",
    "F1            this page",
    "Esc           back to the ticker",
    "",
    "",
    "Press any key to go back to the chart.",
};

void draw_help(ChartView& v) {
    TerminalPicture& p = v.picture;
    const std::string mode =
        std::string("Graphics: ") + graphics_mode_name(v.graphics.mode) + " (" + v.graphics.reason + ")";
    // Wide enough for the graphics line, but never wider than the picture; a longer line is cut in
    // draw_help so that one blank column stays at the right of the box.
    const int width = std::min(p.cols, std::max(72, static_cast<int>(mode.size()) + 6));
    const int top = std::max(0, (p.rows - static_cast<int>(kHelpLines.size()) - 2) / 2);
    const int left = std::max(0, (p.cols - width) / 2);
    for (int r = 0; r < static_cast<int>(kHelpLines.size()) + 2; ++r)
        put_text(p, top + r, left, std::string(width, ' '), 0x70);
    for (size_t i = 0; i < kHelpLines.size(); ++i) {
        std::string line = kHelpLines[i];
        if (i == 12) line = mode;  // the blank line kept for it
        put_text(p, top + 1 + static_cast<int>(i), left + 3, line.substr(0, width - 4), 0x70);
    }
}

void compose(ChartView& v) {
    const int rows = std::max(v.size.rows, kScreenRows);
    const PanelRows pr = panel_rows(v);
    int panel_cells = v.price_cells;
    for (size_t p = 0; p < 6; ++p)
        if (v.shown[p]) panel_cells += v.indicator_cells;
    const int area_cols = (v.geometry.width + v.dots.x - 1) / v.dots.x;
    // The picture may be larger than the terminal: the page geometry has a fixed size, and the
    // panels are not cut to fit.
    const int total_rows = std::max(rows, kTitleRows + panel_cells + kFooterRows);
    const int total_cols = std::max(std::max(v.size.cols, kScreenCols), v.margin + area_cols);
    TerminalPicture& p = v.picture;
    p.rows = total_rows;
    p.cols = total_cols;
    p.cells.assign(size_t(total_rows) * size_t(total_cols), PictureCell{});
    p.images.clear();

    // The dots of every shown panel, one picture from the price panel down.
    DotPicture& d = v.dots_picture;
    d = DotPicture(area_cols * v.dots.x, panel_cells * v.dots.y);
    copy_bitmap(d, v.price, 0, kPriceColour);
    // Panel tops are in cells and include the title row; the dot picture starts below the title,
    // so that row comes off before the change to dots.
    for (size_t i = 0; i < 6; ++i)
        if (v.shown[i]) copy_bitmap(d, v.indicator[i], (pr.top[i] - kTitleRows) * v.dots.y, kIndicatorColour);
    const int cursor_x = v.geometry.column(v.geometry.lead + v.cursor);
    const int cursor_cell = v.margin + cursor_x / v.dots.x;
    const bool image = v.graphics.mode != GraphicsMode::symbols && v.graphics.mode != GraphicsMode::ascii;
    if (image)
        for (int y = 0; y < d.height && v.cursor_shown; ++y)
            if (d.at(cursor_x, y) == 0) d.set(cursor_x, y, kCursorColour);
    EncodedDots e = encode_dots(d, v.graphics.mode, area_cols, panel_cells);
    if (image && !e.image.empty()) {
        p.images.push_back(PictureImage{kTitleRows, v.margin, panel_cells, area_cols, std::move(e.image)});
    } else if (e.chars.size() == size_t(area_cols) * size_t(panel_cells)) {
        // The symbols of the dots, or what the encoder could not do.
        for (int r = 0; r < panel_cells; ++r) {
            const bool price_row = r < v.price_cells;
            for (int c = 0; c < area_cols; ++c) {
                const char32_t ch = e.chars[size_t(r) * size_t(area_cols) + size_t(c)];
                // An empty braille pattern becomes a plain space, so blank parts of a panel hold
                // ordinary blanks.
                const bool blank = ch == U'\u2800' || ch == U' ';
                uint8_t attr = price_row ? kPriceAttr : kIndicatorAttr;
                if (v.margin + c == cursor_cell && v.cursor_shown) attr = kCursorAttr;
                p.at(kTitleRows + r, v.margin + c) = PictureCell{blank ? U' ' : ch, attr};
            }
        }
    }

    std::string title = " " + v.ticker + "  " + v.name;
    if (v.end >= 0) {
        // column_day gives the last day of the first column; going back zoom - 1 days gives its
        // first. Where columns lie before the series, day 0 stands in.
        const int first = std::max(0, column_day(v, 0) - v.zoom + 1);
        title += "   " + day_text(v.series.day[size_t(first)]) + " to " + day_text(v.series.day[size_t(v.end)]);
    }
    title += "   " + std::to_string(v.zoom) + (v.zoom == 1 ? " day" : " days") + " per column";
    if (v.cursor_shown) title += "   F1 Help";
    put_text(p, 0, 0, title, kTitleAttr);
    draw_scales(v, pr);
    const int axis_row = kTitleRows + panel_cells;
    draw_date_axis(v, axis_row);
    // Reads the slot and the values filled by build_window and draw_panels, so it belongs after
    // both.
    const auto status = chart_view_status(v);
    put_text(p, axis_row + 1, 0, status[0], kTitleAttr);
    put_text(p, axis_row + 2, 0, status[1], kTextAttr);
    // Written last, so that the box replaces the cells under it.
    if (v.help) draw_help(v);
}

}  // namespace

// 1 to 6 pick a single indicator, and 0 or a number out of range shows all six. A choice above 6
// but below kPanelChoices shows none, and layout then gives the price panel every row.
std::array<bool, 6> shown_panels(int choice) {
    std::array<bool, 6> shown{};
    if (choice <= 0 || choice >= kPanelChoices) shown.fill(true);
    else if (choice <= 6) shown[size_t(choice - 1)] = true;
    return shown;
}

FileStamp price_file_stamp(const std::string& base) {
    struct stat st {};
    // An empty name or a file that cannot be read gives the default stamp, so a file that
    // disappears also counts as changed.
    if (base.empty() || ::stat(resolve_path(base + ".DAT").c_str(), &st) != 0) return {};
    return FileStamp{static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

int load_file_series(TickerFile& file, FileSeries& out) {
    out = FileSeries{};
    const DayNumber first = file.header.first_day;
    const int64_t length = file_length(file.file);
    // The first block is not counted as records. A failed or too short length gives zero or less,
    // and the loop then ends at the first weekday with an empty series.
    const int64_t records = length < 0 ? 0 : (length / int64_t{kBlockSize} - 1) * kRecordsPerBlock;
    const DayNumber today = launch_settings().current_day;
    for (int32_t d = first; d <= today; ++d) {
        const auto day = static_cast<DayNumber>(d);
        if (weekday_code(day) >= kSaturday) continue;
        // Trading days since the first day of the file. The index only grows with the date, so the
        // first one past the end of the file ends the loop.
        const int32_t k = int32_t{trading_day_index(day)} - trading_day_index(first);
        if (k >= records) break;
        DayRecord r;
        // Days that cannot be read or are not fit for a chart leave no gap: the next good day
        // follows directly. An index in the series is therefore not a record number, and dates
        // must come from out.day.
        if (read_day_record(false, &file, first, day, r) != 1 || !chart_slot_record(r)) continue;
        out.high.push_back(r.high);
        out.low.push_back(r.low);
        out.close.push_back(r.close);
        out.volume.push_back(r.volume);
        out.day.push_back(day);
    }
    return out.size();
}

bool chart_view_open(ChartView& v, TickerFile& file, const std::string& ticker) {
    v.ticker = ticker;
    v.name = file.header.name.data();
    // Taken before the days are read, so a write during the loading still shows as a change at the
    // next check. v.base must be set before this call.
    v.stamp = price_file_stamp(v.base);
    const int days = load_file_series(file, v.series);
    // Closes the caller's file in every case, also when no day was found and the result is false.
    close_ticker_file(file);
    if (days == 0) return false;
    v.end = v.series.size() - 1;
    v.cursor = 1 << 30;  // the last column, once the columns are known
    return true;
}

void chart_view_build(ChartView& v) {
    layout(v);
    clamp_position(v);
    build_window(v);
    draw_panels(v);
    compose(v);
}

bool chart_view_reload_if_changed(ChartView& v) {
    const FileStamp now = price_file_stamp(v.base);
    if (now == v.stamp) return false;
    // Kept even if the file then fails to open or holds no days, so the next attempt waits for
    // another change.
    v.stamp = now;
    TickerFile file;
    if (open_ticker_file(v.base, file) != 1) return false;
    // Both values must be read before the series is replaced, as v.end is an index into the old
    // one. The view needs at least one day here, which a successful chart_view_open ensures.
    const bool at_end = v.end == v.series.size() - 1;
    const DayNumber end_day = v.series.day[size_t(v.end)];
    FileSeries fresh;
    v.name = file.header.name.data();
    load_file_series(file, fresh);
    close_ticker_file(file);
    if (fresh.size() == 0) return false;  // keeps what is shown rather than nothing
    v.series = std::move(fresh);
    // The same last day stays in view, or the newest when it was shown.
    const auto& days = v.series.day;
    // Finds the last day not after end_day, even if that day has gone. With days 10, 12 and 15, an
    // end day of 13 gives index 1 (day 12); an end day of 5 gives -1, which the next line raises
    // to 0.
    v.end = at_end ? v.series.size() - 1
                   : static_cast<int>(std::upper_bound(days.begin(), days.end(), end_day) - days.begin()) - 1;
    v.end = std::max(v.end, 0);
    return true;
}

ViewAction chart_view_key(ChartView& v, KeyCode key) {
    const int last = v.series.size() - 1;
    // The key that closes the help page does nothing else, so Esc returns to the chart and does
    // not leave it.
    if (v.help) {
        v.help = false;
        return ViewAction::redraw;
    }
    if (key == kKeyResize) return ViewAction::redraw;
    if (key.extended) {
        switch (key.code) {
        case kScanLeft:
            // The cursor moves first, and the days scroll by one column only when it stands at the
            // left edge. It does not enter columns before the first day.
            if (v.cursor > 0 && column_day(v, v.cursor - 1) >= 0) --v.cursor;
            else if (v.cursor == 0 && v.end > lowest_end(v)) v.end = std::max(lowest_end(v), v.end - v.zoom);
            else return ViewAction::refused;
            return ViewAction::redraw;
        case kScanRight:
            if (v.cursor < v.columns - 1) ++v.cursor;
            else if (v.end < last) v.end = std::min(last, v.end + v.zoom);
            else return ViewAction::refused;
            return ViewAction::redraw;
        case kScanPgUp:
            if (v.end <= lowest_end(v)) return ViewAction::refused;
            // A full screen of days without overlap, stopped where the first column reaches the
            // start of the series. The cursor keeps its column, not its day.
            v.end = std::max(lowest_end(v), v.end - v.columns * v.zoom);
            return ViewAction::redraw;
        case kScanPgDn:
            if (v.end >= last) return ViewAction::refused;
            v.end = std::min(last, v.end + v.columns * v.zoom);
            return ViewAction::redraw;
        case kScanHome:
            v.end = lowest_end(v);
            v.cursor = 0;
            while (v.cursor < v.columns - 1 && column_day(v, v.cursor) < 0) ++v.cursor;
            return ViewAction::redraw;
        case kScanEnd:
            v.end = last;
            v.cursor = v.columns - 1;
            return ViewAction::redraw;
        case kScanF1: v.help = true; return ViewAction::redraw;
        default: return ViewAction::refused;
        }
    }
    switch (key.code) {
    case kCharEsc: return ViewAction::leave;
    case '+':
    case '-': {
        const int limit = zoom_limit(v);
        int z = v.zoom;
        if (key.code == '+') {
            if (z >= limit) return ViewAction::refused;
            // The search needs kZoomSteps in ascending order. The limit need not be a step: with a
            // limit of 7, + goes from 5 to 7 and is then refused, and - goes from 7 back to 5.
            const auto* next = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), z);
            z = next == kZoomSteps.end() ? limit : std::min(*next, limit);
        } else {
            if (z <= 1) return ViewAction::refused;
            const auto* below = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), z);
            z = below == kZoomSteps.begin() ? 1 : *(below - 1);
        }
        // The cursor's day stays under the cursor where it can.
        const int day = column_day(v, v.cursor);
        const int right = v.columns - 1 - v.cursor;
        v.zoom = z;
        // Where the end of the series stops the view, the next line moves the cursor to the column
        // that holds the day. With 237 columns, cursor 200 on day 500, last day 560 and zoom 1 to
        // 2, the end would be 500 + 36 * 2 = 572 and becomes 560, and the cursor goes to 236 - 60
        // / 2 = 206.
        v.end = std::clamp(day + right * z, lowest_end(v), last);
        v.cursor = std::clamp(v.columns - 1 - (v.end - day) / z, 0, v.columns - 1);
        return ViewAction::redraw;
    }
    case '\t': v.panel_choice = (v.panel_choice + 1) % kPanelChoices; return ViewAction::redraw;
    case 'b':
    case 'B':
        v.style = v.style == PriceStyle::bars ? PriceStyle::close_line : PriceStyle::bars;
        return ViewAction::redraw;
    case 'p':
    case 'P': return ViewAction::print;
    default: return ViewAction::refused;
    }
}

std::array<std::string, 2> chart_view_status(const ChartView& v) {
    std::array<std::string, 2> out;
    const auto slot = size_t(v.geometry.lead + v.cursor);
    // The bounds test also covers a cursor not yet clamped by a build. Without a day the second
    // line stays empty.
    if (slot >= v.last_index.size() || v.last_index[slot] < 0) {
        out[0] = " Before the first day of the price file";
        return out;
    }
    out[0] = " " + day_text(v.day[slot]) + "  High " + price_text(v.high[slot]) + "  Low " + price_text(v.low[slot]) +
             "  Close " + price_text(v.close[slot]) + "  Volume " + std::to_string(v.volume[slot]);
    if (v.zoom > 1) out[0] += "  (" + std::to_string(v.zoom) + " days to this)";
    for (size_t p = 0; p < 6; ++p) {
        if (!v.shown[p]) continue;
        const float value = v.values[p][slot];
        // Panels scaled by their own range are shown without decimals, the others with two.
        const bool whole = kIndicatorPanels[p].draw == IndicatorDraw::line_range;
        out[1] += std::string(" ") + kShortTitles[p] + " " + number_text(value, whole ? 0 : 2) + " ";
    }
    return out;
}

// Gives the characters of one row as UTF-8, trailing blanks included and attributes left out.
// Panels sent as an image are not in the cells and so do not appear in it.
std::string picture_row_text(const TerminalPicture& p, int row) {
    std::string out;
    if (row < 0 || row >= p.rows) return out;
    for (int c = 0; c < p.cols; ++c) append_utf8(out, p.at(row, c).ch);
    return out;
}
