// The chart page as the printer receives it: the stream of each printer
// type is read back with the stream reader, the panels are rebuilt from
// its graphics and compared with bitmaps worked out here from the series by
// the drawing formulas, and the bytes around them (set-up, title, newlines,
// labels, month lines, end of page) with the sequence they must form.
#include "chartrpt/chart_page.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <string>
#include <vector>

#include "base/settings.h"
#include "chart_fixture.h"
#include "chartrpt/stock_charts.h"
#include "printer/printer.h"
#include "render/print_stream.h"
#include "support/installation.h"
#include "support/screen_test.h"
#include "texts/date_text.h"
#include "texts/price_text.h"

namespace {

using Band = std::array<uint8_t, kChartColumns>;

// --- the expected bitmaps, from the formulas --------------------------------

struct Bits {
    // The height must be a multiple of 8, because bands() returns rows / 8 bands and indexes them
    // by (r - 1) / 8. The two panel heights keep this: 136 rows make 17 bands, 88 rows make 11.
    int rows;
    // Rows count from 1 at the top, so px has one row more than the panel and px[0] stays unused.
    std::vector<std::vector<bool>> px;  // [row 1..rows][column]
    explicit Bits(int r) : rows(r), px(size_t(r) + 1, std::vector<bool>(kChartColumns, false)) {}
    // Points outside the panel are dropped without a word. The drawing code relies on this, for
    // example for the point to the right of the last slot, which would fall in column 480.
    void set(int r, int x) {
        if (r >= 1 && r <= rows && x >= 0 && x < kChartColumns) px[size_t(r)][size_t(x)] = true;
    }
    // Rows y1..y2 of column x alone within the bytes they touch.
    void stroke(int y1, int y2, int x) {
        // The ends may come in either order. They are clipped to the panel, and a stroke wholly
        // above or below it leaves nothing, not even a pixel at the edge.
        if (y1 > y2) std::swap(y1, y2);
        y1 = std::max(1, y1);
        y2 = std::min(rows, y2);
        if (y1 > y2) return;
        // The whole bytes touched are rewritten, not just the rows of the stroke. A stroke from 10
        // to 12 covers rows 9 to 16: it sets 10 to 12 and clears 9 and 13 to 16. Anything that
        // must share a column with a stroke therefore has to be drawn after it.
        for (int r = (y1 - 1) / 8 * 8 + 1; r <= std::min(rows, (y2 - 1) / 8 * 8 + 8); ++r)
            px[size_t(r)][size_t(x)] = r >= y1 && r <= y2;
    }
    // The left edge: a solid line in column 3, and to its left a three-column tick at the first
    // row of each band. The plotted columns start at 4, so the frame and the curves do not meet.
    void frame() {
        for (int b = 0; b < rows / 8; ++b)
            for (int x = 0; x < 3; ++x) set(b * 8 + 1, x);
        for (int r = 1; r <= rows; ++r) set(r, 3);
    }
    // Packs the pixels as one byte per column and band, with the topmost row in the high bit. Row
    // 10 goes to band 1 as 0x80 >> 1 = 0x40.
    std::vector<Band> bands() const {
        std::vector<Band> out(size_t(rows / 8));
        for (int r = 1; r <= rows; ++r)
            for (int x = 0; x < kChartColumns; ++x)
                if (px[size_t(r)][size_t(x)]) out[size_t(r - 1) / 8][size_t(x)] |= uint8_t(0x80 >> ((r - 1) % 8));
        return out;
    }
};

// Each slot takes two columns. Slot 26 is drawn in column 5 and slot 263 in column 479, the last
// one, so strokes stand in odd columns and the even ones are left for ticks and points.
int col(int slot) { return 5 + 2 * (slot - 26); }

// Works out the price panel from the series, the average and the envelope ratios. Only the mapping
// to pixels is done here: the average and the ratios come from the same functions the program
// offers.
Bits expected_price_panel(const ChartSeries& s) {
    Bits b(136);
    IndicatorSeries avg;
    price_average(s, avg);
    const EnvelopeRatios env = envelope_ratios(s, avg);
    // One row's worth of price. The lowest low falls on row 136, and a price halfway up the range
    // falls on row 68.
    const float scale = (s.highest_high - s.lowest_low) / 136.0f;
    // Bars and closes are truncated to a row while the average and its envelope are rounded
    // (rrow), so the same price can land one row apart in the two.
    auto row = [&](float p) { return 136 - int((p - s.lowest_low) / scale); };
    auto rrow = [&](float p) { return 136 - int((p - s.lowest_low) / scale + 0.5f); };
    // A dot is two columns wide, the slot's own and the one before it. Row 1 is left out as well
    // as everything outside the panel, so a curve that leaves at the top does not stick to the
    // edge.
    auto dots = [&](int y, int x) {
        if (y > 1 && y <= 136) {
            b.set(y, x - 1);
            b.set(y, x);
        }
    };
    for (int i = 26; i < 264; ++i) {
        if (!(s.close[size_t(i)] > 0)) continue;
        // The stroke comes first, since it would clear the average's dot where both share a byte
        // of the column. The tick for the close sits in the even column to the left, which no
        // stroke touches.
        b.stroke(row(s.high[size_t(i)]), row(s.low[size_t(i)]), col(i));
        b.set(row(s.close[size_t(i)]), col(i) - 1);
        dots(rrow(avg[size_t(i)]), col(i));
    }
    // The envelope is dotted for every slot, also those without a close. A product of 0 lies below
    // the panel when the lowest low is well above 0, and the dot is then dropped.
    for (int i = 26; i < 264; ++i) {
        dots(rrow(avg[size_t(i)] * env.upper), col(i));
        dots(rrow(avg[size_t(i)] * env.lower), col(i));
    }
    b.frame();
    return b;
}

// Works out a panel of bars around the zero line in row 44, scaled so that the largest absolute
// value among the plotted slots fills half the panel.
Bits expected_bar_panel(const IndicatorSeries& v) {
    Bits b(88);
    float m = 0;
    for (int i = 26; i < 264; ++i) m = std::max(m, std::fabs(v[size_t(i)]));
    for (int i = 26; i < 264; ++i) {
        // The cast truncates towards zero after 0.5 is added, so the two halves differ by a row.
        // With m = 5, a value of 5 gives 44 - 44 = 0, while -5 gives 44 - int(-43.5) = 87. An
        // all-zero series takes the fixed 44, which avoids dividing by zero.
        const int y = m == 0 ? 44 : 44 - int(v[size_t(i)] / m * 44.0f + 0.5f);
        if (y < 44) b.stroke(y, 43, col(i));
        if (y > 44) b.stroke(45, y, col(i));
        // This must follow the strokes: row 44 shares the byte of rows 41 to 48 with both row 43
        // and row 45, so either kind of bar clears it.
        b.set(44, col(i));
    }
    b.frame();
    return b;
}

// Works out a panel with a connected line: each slot has a vertical stroke from the previous day's
// row to its own, and a point in the next column that bridges the gap to the following slot.
Bits expected_line_panel(const IndicatorSeries& v, int kind) {
    // kind 0: fixed 0..100 (guides 26, 63); 1: the stochastic (18, 71); 2: range from the data.
    Bits b(88);
    float top = 100, bottom = 0;
    if (kind == 2) {
        // The limits start inverted so that the first non-zero value replaces both. Zeros are left
        // out of the range, otherwise slots without a value would stretch the scale down or up to
        // 0.
        top = -1e10f;
        bottom = 1e10f;
        for (int i = 26; i < 264; ++i)
            if (v[size_t(i)] != 0) {
                top = std::max(top, v[size_t(i)]);
                bottom = std::min(bottom, v[size_t(i)]);
            }
    }
    // Larger values get smaller rows. On the 0 to 100 scale one row is worth 100 / 88 = 1.136, so
    // 100 gives row 0, 50 gives row 44 and 0 gives row 88.
    auto row = [&](float x) {
        if (kind == 1) return int((100.0f - x) / 1.1363636f + 0.5f);
        const float s = (top - bottom) / 88.0f;
        return int((top - x) / s + 0.5f);
    };
    // A line's stroke: either end above row 1 counts as row 1; its point
    // beside it the same.
    int prev = 0;
    for (int i = 26; i < 264; ++i) {
        const int y = row(v[size_t(i)]);
        // Without the max, a stroke with both ends at row 0 would be clipped away entirely and a
        // line along the top would vanish. The first slot has no predecessor, so its stroke runs
        // from its row to itself.
        b.stroke(std::max(1, i == 26 ? y : prev), std::max(1, y), col(i));
        b.set(std::clamp(y, 1, 88), col(i) + 1);
        prev = y;
    }
    if (kind != 2)
        for (int x = 4; x <= 478; x += 2) {
            // The guides use even columns only, which no stroke rewrites, so they stay whole
            // wherever the line crosses them. On the fixed scale a value of 70 falls on row 26.
            b.set(kind == 0 ? 26 : 18, x);
            b.set(kind == 0 ? 63 : 71, x);
        }
    b.frame();
    return b;
}

// Builds the strip under a panel: a line along its top row from column 4 on, with four-row ticks
// every 10 columns, which is five slots of two columns.
Band expected_axis(DayNumber first) {
    Band a{};
    for (int x = 4; x < 480; ++x) a[size_t(x)] = 0x80;
    const int w = weekday_code(first);
    // The weekday of the strip's first day shifts the first tick: code 1 puts it in column 12,
    // code 4 in column 6, and codes outside 1 to 4 in column 4. The tick value 0xF0 includes the
    // 0x80 of the line it replaces.
    for (int x = (w >= 1 && w <= 4) ? 14 - 2 * w : 4; x < 480; x += 10) a[size_t(x)] = 0xF0;
    return a;
}

// Every panel's bands and axis strip in page order.
std::vector<Band> expected_bands(const ChartSeries& s) {
    std::vector<Band> out;
    // Each panel is followed at once by an axis strip, and the strip is the same for all of them.
    // A page therefore has 18 + 6 x 12 = 90 bands.
    auto add = [&](const Bits& b) {
        for (const Band& band : b.bands()) out.push_back(band);
        out.push_back(expected_axis(s.day[24]));
    };
    add(expected_price_panel(s));
    // One buffer serves all six indicators, so each panel has to be added before the next
    // calculation overwrites it.
    IndicatorSeries v;
    accumulation_percentage(s, v);
    add(expected_bar_panel(v));
    volume_oscillator(s, v);
    add(expected_bar_panel(v));
    relative_strength_index(s, v);
    add(expected_line_panel(v, 0));
    price_phase_indicator(s, v);
    add(expected_bar_panel(v));
    stochastic_21(s, v);
    add(expected_line_panel(v, 1));
    on_balance_volume(s, v);
    add(expected_line_panel(v, 2));
    return out;
}

// Builds the 132-character line with a month's initial wherever the month changes. The month of
// slot 24 itself gets no letter, as there is no earlier slot to compare it with.
std::string expected_month_line(const ChartSeries& s, bool pcl) {
    std::string line(132, ' ');
    int month = date_from_day(s.day[24]).month;
    for (int r = 24; 2 * r - 44 < 480; ++r) {
        const int m = date_from_day(s.day[size_t(r)]).month;
        if (m == month) continue;
        // Slot r stands in pixel column 2r - 44, and 60 columns correspond to 7.666 or 17.1
        // characters. Slot 54 is column 64, which gives position 8 on a PCL printer and 18 on the
        // others. Column 478 would give 136 on the latter, hence the cap at 131.
        line[size_t(std::min(131, int((2 * r - 44) / 60.0 * (pcl ? 7.666 : 17.1))))] = "JFMAMJJASOND"[m - 1];
        month = m;
        // With the loop's own step the search goes on 16 slots later, so two letters cannot come
        // closer together than that.
        r += 15;
    }
    return line;
}

// --- reading the stream back --------------------------------------------------

struct ReadBack {
    std::vector<Band> bands;                      // every graphics band in order
    std::string skeleton;                         // the stream with each graphics item's data as "@"
    std::vector<std::array<uint8_t, 1440>> pins;  // "P24": the pin bytes of each band
    bool ok = false;
};

// Splits a printed stream into pixels and the bytes around them. All printer types end up as the
// same kind of band, so that one set of expected bitmaps can serve them all, while the skeleton
// keeps what differs.
ReadBack read_back(const std::vector<uint8_t>& stream, StreamType type) {
    ReadBack rb;
    StreamReader reader(stream, type);
    StreamItem item;
    size_t copied = 0;
    Band pcl{};
    int pcl_rows = 0;
    while (reader.next(item)) {
        if (item.kind != StreamItem::graphics) continue;
        // The offset is a pointer difference, so it holds only because the item's data is a view
        // into the stream passed in. Everything since the previous graphics data, including this
        // item's own command, goes to the skeleton.
        const size_t data_at = size_t(item.data.data() - stream.data());
        rb.skeleton.append(stream.begin() + long(copied), stream.begin() + long(data_at));
        rb.skeleton += '@';
        copied = data_at + item.data.size();
        if (is_pcl(type)) {
            EXPECT_EQ(item.data.size(), 60u);
            // PCL sends one pixel row at a time, 60 bytes for 480 columns with the leftmost in the
            // high bit. Eight such rows are turned into the column bytes of one band.
            for (int x = 0; x < 480; ++x)
                if (item.data[size_t(x / 8)] & (0x80 >> (x % 8))) pcl[size_t(x)] |= uint8_t(0x80 >> pcl_rows);
            if (++pcl_rows == 8) {
                rb.bands.push_back(pcl);
                pcl = {};
                pcl_rows = 0;
            }
        } else if (type == StreamType::oth) {
            EXPECT_EQ(item.data.size(), 480u);
            Band b{};
            std::copy(item.data.begin(), item.data.end(), b.begin());
            rb.bands.push_back(b);
        } else {
            EXPECT_EQ(item.data.size(), 1440u);
            Band b{};
            std::array<uint8_t, 1440> raw{};
            std::copy(item.data.begin(), item.data.end(), raw.begin());
            for (int x = 0; x < 480; ++x) {
                // The three bytes of a column make a 24-bit number with the top pin in bit 23.
                // Pixel 0 owns bits 23 to 21 and is judged by bit 22, pixel 7 owns bits 2 to 0 and
                // is judged by bit 1.
                const uint32_t p =
                    uint32_t(raw[size_t(3 * x)]) << 16 | uint32_t(raw[size_t(3 * x + 1)]) << 8 | raw[size_t(3 * x + 2)];
                for (int px = 0; px < 8; ++px)  // the middle pin of each pixel survives the thinning
                    if (p & (1u << (22 - 3 * px))) b[size_t(x)] |= uint8_t(0x80 >> px);
            }
            rb.bands.push_back(b);
            // The band records only one pin in three, so the raw bytes are kept for checking the
            // other two.
            rb.pins.push_back(raw);
        }
    }
    rb.skeleton.append(stream.begin() + long(copied), stream.end());
    // A count of PCL rows that is not a multiple of 8 leaves part of a band unpushed, and that
    // counts as a failed reading too.
    rb.ok = !reader.error().failed && pcl_rows == 0;
    return rb;
}

// The 24-pin form written out from the pin table: three pins per pixel,
// and in even columns a pair of neighbouring pixels loses its middle pins.
std::array<uint8_t, 3> expected_pins(uint8_t byte, bool even) {
    // Three neighbouring pins for each pixel, the top pixel first.
    static constexpr uint32_t kPixel[8] = {0xE00000, 0x1C0000, 0x038000, 0x007000,
                                           0x000E00, 0x0001C0, 0x000038, 0x000007};
    // Pairs of adjacent pixels, full and thinned. 0xFC0000 is six pins in a row, and 0xCC0000
    // keeps the outer two at each end.
    static constexpr uint32_t kThin[7][2] = {{0xFC0000, 0xCC0000}, {0x1F8000, 0x198000}, {0x03F000, 0x033000},
                                             {0x007E00, 0x006600}, {0x000FC0, 0x000CC0}, {0x0001F8, 0x000198},
                                             {0x00003F, 0x000033}};
    uint32_t p = 0;
    for (int i = 0; i < 8; ++i)
        if (byte & (0x80 >> i)) p |= kPixel[i];
    // Thinning applies only when the pair is all there is in the column. Byte 0xC0 becomes
    // 0xFC0000 and then 0xCC0000, while 0xE0, with three pixels, or 0x80, with one, is sent
    // unchanged.
    if (even)
        for (const auto& t : kThin)
            if (p == t[0]) p = t[1];
    return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
}

// --- the expected sequence ----------------------------------------------------

const std::string kEsc = "\x1b";
// The literal is split before the A because a hex escape takes in every hex digit that follows:
// "\x1bA" in one piece would not be an ESC and a letter.
const std::string kP24Spacing = std::string(
    "\x0f\r\x1b"
    "A\x06\r");

// The bytes around one band's graphics, with "@" for the data as read_back() writes it. PCL needs
// eight separate one-row rasters for a band. The other types send it in one command, whose count
// bytes E0 01 are 480, low byte first.
std::string band_skeleton(StreamType t) {
    if (is_pcl(t)) {
        std::string s;
        for (int i = 0; i < 8; ++i)
            s += kEsc + "&a15C" + kEsc + "*t75R" + kEsc + "*r1A" + kEsc + "*b60W@" + kEsc + "*rB";
        return s;
    }
    if (t == StreamType::oth) return kEsc + "K\xe0\x01@";
    return kEsc + "*\x20\xe0\x01@";
}

// Centres the text in 15 columns: "Stochastic" with 10 letters starts at column 2. An empty text
// would give 7, which is outside 0 to 6, so it starts at 0. The cursor goes down a row for the
// text and back up, which leaves the next band where it belongs.
std::string hpd_label(const std::string& text) {
    const int c = (15 - int(text.size())) / 2;
    return kEsc + "&a" + std::to_string(c >= 0 && c <= 6 ? c : 0) + "C" + kEsc + "&a+1R" + text + kEsc + "&a-1R";
}

// A panel's bands followed by its axis strip. The labels must have five entries, because "HPD"
// places one before each of the bands 2, 4, 6, 8 and 10, an empty one included.
std::string panel_skeleton(StreamType t, int bands, const std::vector<std::string>& labels) {
    std::string s;
    for (int b = 0; b < bands; ++b) {
        if (t == StreamType::hpd && b >= 2 && b <= 10 && b % 2 == 0) s += hpd_label(labels[size_t(b / 2 - 1)]);
        s += band_skeleton(t);
        if (!is_pcl(t)) s += "\r\n";
    }
    // Before the strip, "P24" makes one line feed with a different spacing and then sets the usual
    // spacing again for what follows.
    if (t == StreamType::p24) s += kEsc + "3\x03\r\n" + kP24Spacing;
    s += band_skeleton(t);
    if (!is_pcl(t)) s += "\r\n";
    return s;
}

// The same 132 characters for every type, with different movements around them. "HPD" has one more
// blank in front, which shifts the letters by a position.
std::string month_skeleton(StreamType t, const std::string& line) {
    if (t == StreamType::hpl) return kEsc + "=" + line + "\r";
    if (t == StreamType::hpd) return kEsc + "= " + line + "\r";
    if (t == StreamType::p24) return line + "\r\n\r\n";
    return line + "\r\n";
}

// Puts together a page's expected bytes in print order. With whole false it stops after the title
// and adds only the page's ending, which is the page of a chart stopped before its first panel.
std::string page_skeleton(StreamType t, const ChartSeries& s, const std::string& ticker, const std::string& name,
                          bool whole = true) {
    const std::string first = day_text(s.day[24]), last = day_text(s.day[263]);
    const std::string close = price_text(s.close[263]);
    const bool pcl = is_pcl(t);
    std::string out;
    switch (t) {
    case StreamType::hpl: out = kEsc + "E" + kEsc + "&l68fl2E"; break;
    case StreamType::hpd: out = kEsc + "E" + kEsc + "&l68fl1E"; break;
    case StreamType::p24: out = "\x0f" + kEsc + kP24Spacing; break;
    case StreamType::oth: out = "\x0f" + kEsc + "1"; break;
    }
    if (pcl) {
        // On PCL printers the title is centred in 80 columns: one of 62 characters gets 9 blanks
        // in front. The other types have a fixed indent instead.
        const std::string title = "ORB STOCK CHART - " + name + " " + first + " to " + last;
        out += std::string(size_t((80 - int(title.size())) / 2), ' ') + title + "\r";
    } else {
        out += std::string(t == StreamType::p24 ? 36 : 26, ' ') + "ORB MarketSavvy    S T O C K   C H A R T   " +
               first + "   to   " + last + (t == StreamType::p24 ? "\n\r\n" : "\r\n");
    }
    if (!whole) return out + "\x0c" + (pcl ? kEsc + "E" : "\x12");
    if (!pcl) out += "  " + ticker + "  " + name + "  Closing Price " + close;
    out += "\r" + (pcl ? kEsc + "=" : "\n");
    std::vector<std::string> price_labels{ticker, "", "", "", ""};
    // A ticker of eight characters leaves out the closing price lines beside the panel. This
    // matters for "HPD" only, since panel_skeleton() ignores the labels for other types.
    if (ticker.size() < 8) price_labels = {ticker, "", "Closing", "Price", close};
    out += panel_skeleton(t, 17, price_labels);
    const std::string month = month_skeleton(t, expected_month_line(s, pcl));
    out += month;
    // The blanks at the ends of the words are part of the expected bytes, and they count in the
    // centring of hpd_label().
    const std::vector<std::vector<std::string>> labels{
        {"Accumulation ", "Percentage", "", "", ""}, {"Volume ", "Oscillator", "", "", ""},
        {"Relative ", "Strength ", "Index", "", ""}, {"Price ", "Phase ", "Indicator ", "", ""},
        {"21 Day ", "Stochastic", "", "", ""},       {"On-Balance ", "Volume", "", "", ""}};
    for (size_t i = 0; i < 6; ++i) {
        // The advance before a panel depends on what came before it. Ahead of the first indicator,
        // which follows the month line, only "OTH" has one. Ahead of the later ones every type but
        // "P24" has one.
        if (i == 0 ? t == StreamType::oth : t != StreamType::p24) out += pcl ? kEsc + "=" : "\n";
        if (!pcl) out += std::string("     ") + kIndicatorTitles[i] + "\r\n";
        out += panel_skeleton(t, 11, labels[i]);
    }
    // The month line appears twice, under the price panel and under the last indicator, with the
    // same bytes both times.
    out += month;
    if (t == StreamType::hpl) {
        // Centres a text in a field of w characters that begins at position 4 of a 16-character
        // line. "ACME" in a field of 8 starts at (8 - 4) / 2 + 4 = 6, and a text longer than the
        // field leaves the line blank.
        auto placed = [](const std::string& x, int w) {
            std::string l(16, ' ');
            if (int(x.size()) <= w) l.replace(size_t((w - int(x.size())) / 2 + 4), x.size(), x);
            return l;
        };
        // "HPL" gets its labels after all the graphics: the cursor goes back to column 0 and to a
        // fixed row for each panel, so these row numbers have to agree with where the panels were
        // printed.
        out += kEsc + "&l6D" + kEsc + "&a0C" + kEsc + "&a4R" + placed(ticker, 8) + "\n\r\n\r" + "     Closing\n\r" +
               "      Price\n\r" + placed(close, 10);
        out += kEsc + "&a0C" + kEsc + "&a17R  Accumulation\n\r   Percentage";
        out += kEsc + "&a0C" + kEsc + "&a24R     Volume\n\r   Oscillator";
        out += kEsc + "&a0C" + kEsc + "&a32R     Relative\n\r     Strength\n\r      Index";
        out += kEsc + "&a0C" + kEsc + "&a40R      Price\n\r      Phase\n\r    Indicator";
        out += kEsc + "&a0C" + kEsc + "&a49R     21 Day\n\r   Stochastic";
        out += kEsc + "&a0C" + kEsc + "&a57R   On-Balance\n\r     Volume";
    }
    // The ending undoes the set-up: PCL is reset with ESC E, and 0x12 ends the condensed print
    // that 0x0F began.
    return out + "\x0c" + (pcl ? kEsc + "E" : "\x12");
}

// The readiness test's page format of "HPL" comes before each chart.
std::string job_skeleton(StreamType t, const ChartSeries& s, const std::string& ticker, const std::string& name,
                         bool whole = true) {
    return (t == StreamType::hpl ? kEsc + "&l60fl2E" : std::string()) + page_skeleton(t, s, ticker, name, whole);
}

// Equal, or where the two first part (the streams are long).
::testing::AssertionResult same_stream(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    // Finds the length of the common start. If one stream is merely a beginning of the other, this
    // is the shorter length and that side is shown as empty.
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    auto show = [&](const std::string& x) {
        std::string out;
        for (char c : x.substr(i, 40)) {
            const auto u = static_cast<unsigned char>(c);
            out += u >= 32 && u < 127 ? std::string(1, c) : "\\x" + std::to_string(u);
        }
        return out;
    };
    return ::testing::AssertionFailure() << "differ at byte " << i << " of " << got.size() << " / " << want.size()
                                         << "\n  got:  " << show(got) << "\n  want: " << show(want);
}

// --- fixture --------------------------------------------------------------------

class ChartPageTest : public InstallationTest {
protected:
    void TearDown() override {
        // The printer state was given the address of printer_, so it is reset here, while that
        // member still exists, and before the base class takes the installation down.
        reset_printer_state();
        InstallationTest::TearDown();
    }
    // Starts chartrpt's "Stock Charts" on the printer type with the memory printer.
    void start(const char* type) {
        SysParms parms = test_system_parameters();
        parms.printer_type = type;
        // The parameters are written before the program starts, so that the start finds the wanted
        // printer type. If the start fails, the ASSERT leaves only this helper: the test goes on,
        // without the memory printer.
        installation().write_system_parameters(parms);
        ASSERT_TRUE(installation().start_program("QVT.MSG", chart_fixture_last_day(), "1NNNNNNN", "4"));
        use_memory_printer(&printer_);
    }
    // Reads the series from the price file apart from the run under test, to feed the expected
    // bitmaps. The path is given without the .DAT that the fixture writes.
    ChartSeries load(const std::string& symbol = "ACME") {
        TickerFile f;
        EXPECT_EQ(open_ticker_file((installation().data_dir() / symbol).string(), f), 1);
        ChartSeries s;
        EXPECT_EQ(load_chart_series(f, f.header.first_day, s), 1);
        close_ticker_file(f);
        return s;
    }
    MemoryPrinter printer_;
};

TEST_F(ChartPageTest, EveryPrinterTypeGetsThePanelsOfTheFormulasInItsOwnForm) {
    const struct {
        const char* name;
        StreamType type;
    } types[] = {
        {"HPL", StreamType::hpl}, {"HPD", StreamType::hpd}, {"P24", StreamType::p24}, {"OTH", StreamType::oth}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        start(t.name);
        write_chart_fixture(installation().data_dir());
        printer_.bytes.clear();
        run_with_keys("ACME{Enter}{Esc}", &run_stock_charts);
        ASSERT_FALSE(printer_.bytes.empty());
        const ChartSeries s = load();
        const ReadBack rb = read_back(printer_.bytes, t.type);
        ASSERT_TRUE(rb.ok);
        const std::vector<Band> want = expected_bands(s);
        ASSERT_EQ(rb.bands.size(), want.size());
        // Panel by panel: 17 + 1 bands of the price panel, then 11 + 1 each.
        const char* panels[] = {"price",       "accumulation", "volume oscillator", "relative strength",
                                "price phase", "stochastic",   "on-balance volume"};
        size_t at = 0;
        // The running index "at" goes through all panels, while b starts again in each, so that a
        // failure names the panel and the band within it.
        for (int p = 0; p < 7; ++p) {
            const size_t n = p == 0 ? 18 : 12;
            for (size_t b = 0; b < n; ++b, ++at)
                for (int x = 0; x < 480; ++x)
                    ASSERT_EQ(rb.bands[at][size_t(x)], want[at][size_t(x)])
                        << panels[p] << " panel, band " << b << ", column " << x;
        }
        if (t.type == StreamType::p24)
            for (size_t b = 0; b < rb.pins.size(); ++b)
                for (int x = 0; x < 480; ++x) {
                    // The bands already match at this point, so the expected pins can be derived
                    // from the wanted bytes. Only this comparison sees the thinning in even
                    // columns.
                    const auto pins = expected_pins(want[b][size_t(x)], x % 2 == 0);
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(rb.pins[b][size_t(3 * x + k)], pins[size_t(k)]) << "band " << b << " column " << x;
                }
        EXPECT_TRUE(same_stream(rb.skeleton, job_skeleton(t.type, s, "ACME", "Acme Tools Incorporated")));
        reset_printer_state();
    }
}

// Two histories at the edges of the formulas: a close at the 21-day high
// every day (the stochastic sits at 100, its line above row 1 each day) and
// closes without highs or lows. The printed bands are those of the formulas.
TEST_F(ChartPageTest, AStochasticAtTheTopAndAHistoryOfClosesOnlyChartAsTheFormulasSay) {
    start("HPL");
    write_price_history(installation().data_dir(), "RISE", "Rising", [](int i) {
        const int32_t close = 200000 + 2500 * i;
        return FixtureDay{close, close - 10000, close, uint32_t(60000 + (i * 7919) % 30000)};
    });
    write_price_history(installation().data_dir(), "CLOSES", "Closes only", [](int i) {
        return FixtureDay{0, 0, 200000 + 900 * i + 25000 * ((i * 37) % 11 - 5) / 5, uint32_t(50000 + i)};
    });
    for (const char* symbol : {"RISE", "CLOSES"}) {
        SCOPED_TRACE(symbol);
        printer_.bytes.clear();
        run_with_keys(std::string(symbol) + "{Enter}{Esc}", &run_stock_charts);
        ChartSeries s = load(symbol);
        int history = 0;  // the first slot with prices
        while (history < kSlots && !(s.close[size_t(history)] > 0)) ++history;
        // The 22 slots after the first price leave room for a full 21-day range. Earlier slots are
        // compared with the formulas only, not with the fixed results below.
        const int full = std::max(26, history + 22);  // the 21-day range lies within the history
        ASSERT_LT(full, 200);
        if (std::string(symbol) == "CLOSES") {
            // The formulas over the closes: each day's high and low are its close.
            for (int i = 0; i < kSlots; ++i) {
                EXPECT_EQ(s.high[size_t(i)], s.close[size_t(i)]) << i;
                EXPECT_EQ(s.low[size_t(i)], s.close[size_t(i)]) << i;
            }
            float lowest = 1e10f, highest = 0;
            // The range of the price scale is taken from slot 20 on, some slots before the first
            // plotted one. Empty slots must not count for the lowest price, and the top is raised
            // by 0.99.
            for (int i = 20; i < kSlots; ++i) {
                if (s.close[size_t(i)] > 0) lowest = std::min(lowest, s.close[size_t(i)]);
                highest = std::max(highest, s.close[size_t(i)]);
            }
            EXPECT_FLOAT_EQ(s.lowest_low, lowest);
            EXPECT_FLOAT_EQ(s.highest_high, highest + 0.99f);
        } else {
            IndicatorSeries st;
            stochastic_21(s, st);
            for (int i = full; i < kSlots; ++i) ASSERT_EQ(stochastic_row(st[size_t(i)]), 0) << "slot " << i;
        }
        const ReadBack rb = read_back(printer_.bytes, StreamType::hpl);
        ASSERT_TRUE(rb.ok);
        const std::vector<Band> want = expected_bands(s);
        ASSERT_EQ(rb.bands.size(), want.size());
        for (size_t b = 0; b < want.size(); ++b)
            for (int x = 0; x < 480; ++x)
                ASSERT_EQ(rb.bands[b][size_t(x)], want[b][size_t(x)]) << "band " << b << " column " << x;
        if (std::string(symbol) == "RISE") {
            // The stochastic's line runs unbroken along row 1 of its panel
            // (bands 18 + 4 x 12 on): from the first day's column onward.
            const Band& top = rb.bands[18 + 4 * 12];
            // Both kinds of column are checked: the odd ones are covered by the strokes, which are
            // lifted from row 0 to row 1, and the even ones by the points beside them.
            for (int x = col(full); x < 480; ++x) EXPECT_TRUE(top[size_t(x)] & 0x80) << "column " << x;
        } else {
            // Not a flat line: the newest close lies higher than the oldest.
            Bits price = expected_price_panel(s);
            // Gives the topmost pixel of a column, which may be an envelope dot as well as the
            // price itself, or 0 for an empty column. A smaller row means a higher price.
            auto row_of = [&](int x) {
                for (int r = 1; r <= 136; ++r)
                    if (price.px[size_t(r)][size_t(x)]) return r;
                return 0;
            };
            EXPECT_LT(row_of(col(263)), row_of(col(full)));
        }
        // start() is called once, ahead of the loop, so after the reset the memory printer has to
        // be put in place again for the second symbol.
        reset_printer_state();
        use_memory_printer(&printer_);
    }
}

// A name from the price file may hold any byte: its control bytes print
// as blanks, so that none reaches the printer as a command.
TEST_F(ChartPageTest, ControlBytesOfANamePrintAsBlanks) {
    for (const char* type : {"HPL", "OTH"}) {
        SCOPED_TRACE(type);
        start(type);
        write_chart_fixture(installation().data_dir(), "CTRL",
                            std::string("Bad\x1b"
                                        "E\x07\x0cName\x7f"));
        printer_.bytes.clear();
        run_with_keys("CTRL{Enter}{Esc}", &run_stock_charts);
        const ReadBack rb = read_back(printer_.bytes, printer_type_from_text(type));
        ASSERT_TRUE(rb.ok);
        // Outside the graphics data: one form feed, no bell, the name blanked.
        const std::string& text = rb.skeleton;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 1) << "one page";
        EXPECT_EQ(text.find('\x07'), std::string::npos);
        EXPECT_NE(text.find("Bad E  Name "), std::string::npos);
        reset_printer_state();
    }
}

TEST_F(ChartPageTest, DecimalPricesInTheClosingPriceLabel) {
    start("HPL");
    launch_settings().decimal_price_entry = 1;
    write_chart_fixture(installation().data_dir());
    printer_.bytes.clear();
    run_with_keys("ACME{Enter}{Esc}", &run_stock_charts);
    const ChartSeries s = load();
    // The price is formatted here by hand. The comparison with the skeleton alone would not do,
    // since the expected text there comes from price_text(), which the setting affects as well.
    char close[32];
    std::snprintf(close, sizeof close, "%.2f", static_cast<double>(s.close[263]));
    const ReadBack rb = read_back(printer_.bytes, StreamType::hpl);
    ASSERT_TRUE(rb.ok);
    // The label under "Price", centred in its column.
    std::string label(16, ' ');
    // The same centring as in page_skeleton(): a price of five characters in the field of 10
    // starts at (10 - 5) / 2 + 4 = 6.
    label.replace(size_t((10 - static_cast<int>(std::strlen(close))) / 2 + 4), std::strlen(close), close);
    EXPECT_NE(rb.skeleton.find(std::string("Price\n\r") + label), std::string::npos) << close;
    EXPECT_TRUE(same_stream(rb.skeleton, job_skeleton(StreamType::hpl, s, "ACME", "Acme Tools Incorporated")));
    reset_printer_state();
}

TEST_F(ChartPageTest, EightCharacterTickerHasNoClosingAndPriceLabels) {
    for (const char* type : {"HPD", "HPL"}) {
        SCOPED_TRACE(type);
        start(type);
        write_chart_fixture(installation().data_dir(), "ABCDEFGH", "Long Ticker Company");
        printer_.bytes.clear();
        run_with_keys("ABCDEFGH{Enter}{Esc}", &run_stock_charts);
        const ChartSeries s = load("ABCDEFGH");
        ASSERT_TRUE(names_printer_type(type));
        const StreamType st = printer_type_from_text(type);
        const ReadBack rb = read_back(printer_.bytes, st);
        ASSERT_TRUE(rb.ok);
        EXPECT_TRUE(same_stream(rb.skeleton, job_skeleton(st, s, "ABCDEFGH", "Long Ticker Company")));
        if (st == StreamType::hpd) {
            EXPECT_EQ(rb.skeleton.find("Closing"), std::string::npos);
        } else {
            // The eight letters fill their field of 8 completely, so the offset is 0 + 4 and four
            // blanks remain on the right of the 16. The words "Closing" and "Price" still follow
            // on "HPL", which is why their absence is tested for "HPD" only.
            EXPECT_NE(rb.skeleton.find(kEsc + "&a4R    ABCDEFGH    \n\r"), std::string::npos)
                << "shown from position 4";
        }
        reset_printer_state();
    }
}

TEST_F(ChartPageTest, EscBeforeThePricePanelEndsThePageWithFormFeedAndReset) {
    for (const char* type : {"HPL", "OTH"}) {
        SCOPED_TRACE(type);
        start(type);
        write_chart_fixture(installation().data_dir());
        printer_.bytes.clear();
        // The first Esc stops the page and the second leaves the ticker prompt. No graphics are
        // printed, so the raw text can be compared without read_back().
        run_with_keys("ACME{Enter}{After-0}{Esc}{Esc}", &run_stock_charts);
        ASSERT_TRUE(names_printer_type(type));
        const StreamType st = printer_type_from_text(type);
        EXPECT_TRUE(same_stream(printer_.text(), job_skeleton(st, load(), "ACME", "Acme Tools Incorporated", false)));
        reset_printer_state();
    }
}

TEST_F(ChartPageTest, TwoChartsInARowAreEachAWholePageWithTheirOwnLabels) {
    start("HPL");
    write_chart_fixture(installation().data_dir());
    write_chart_fixture(installation().data_dir(), "BOLT", "Bolt and Nut Works");
    run_with_keys("ACME{Enter}BOLT{Enter}{Esc}", &run_stock_charts);
    // The printer's bytes are not cleared between the charts, so the expected stream is two
    // complete jobs end to end, each with its own set-up and ending.
    const std::string first = job_skeleton(StreamType::hpl, load(), "ACME", "Acme Tools Incorporated");
    const ReadBack rb = read_back(printer_.bytes, StreamType::hpl);
    ASSERT_TRUE(rb.ok);
    EXPECT_TRUE(
        same_stream(rb.skeleton, first + job_skeleton(StreamType::hpl, load("BOLT"), "BOLT", "Bolt and Nut Works")));
    EXPECT_EQ(printer_.jobs, 2) << "each chart is a job of its own";
}

TEST_F(ChartPageTest, PromptComesBackWithoutPrintingForMissingOrLateData) {
    start("HPL");
    // With 0 days the file gets a valid header but no price record, which sets this case apart
    // from a missing file.
    write_chart_fixture(installation().data_dir(), "LATE", "Starts After Today", 0);
    // No price file, an unusable name, a file with no day of data.
    run_with_keys("NOPE{Enter}A.B{Enter}LATE{Enter}{Esc}", &run_stock_charts);
    EXPECT_TRUE(printer_.bytes.empty());
    // The window says why the last ticker gave no chart.
    EXPECT_NE(screen_rows_utf8(12, 12).find("LATE has no prices up to 02/27/26"), std::string::npos)
        << screen_rows_utf8();
}

TEST_F(ChartPageTest, GivingUpAtThePrinterPromptLeavesStockCharts) {
    start("OTH");
    write_chart_fixture(installation().data_dir());
    printer_.refuse_open = true;
    // "n" at the prompt ends the function: no further key is read.
    run_with_keys("ACME{Enter}n", &run_stock_charts);
    EXPECT_TRUE(printer_.bytes.empty());
    EXPECT_NE(screen_rows_utf8(23, 23).find("Printer error: the memory printer is switched off"), std::string::npos)
        << screen_rows_utf8();
}

// --- edge cases of the drawing ----------------------------------------------------

TEST(ChartDrawing, BarsReachTheEdgesAndAZeroPanelHasOnlyTheZeroLine) {
    IndicatorSeries v{};
    ChartBitmap zero;
    draw_bar_bitmap(zero, v);
    // The columns left of 5 are expected to be empty as well: the bitmap holds only the plot, and
    // the frame is not part of it.
    for (int x = 0; x < 480; ++x)
        for (int r = 1; r <= 88; ++r) EXPECT_EQ(zero.row(r, x), r == 44 && x >= 5 && x % 2 == 1) << r << "," << x;

    // The largest absolute value is 5, so the three days reach the full height, the full depth and
    // half the depth. The other slots stay 0 and do not affect the scale.
    v[26] = 5;
    v[27] = -5;
    v[28] = -2.5f;
    ChartBitmap b;
    draw_bar_bitmap(b, v);
    for (int r = 1; r <= 88; ++r) {
        EXPECT_EQ(b.row(r, col(26)), r <= 44) << "largest value: rows 1 to 43 and the zero line, row " << r;
        EXPECT_EQ(b.row(r, col(27)), r >= 44 && r <= 87) << "most negative: down to row 87, row " << r;
        EXPECT_EQ(b.row(r, col(28)), r >= 44 && r <= 65) << "half way: 44 - trunc(-21.5), row " << r;
    }
}

TEST(ChartDrawing, ZeroScalesDrawAFlatLineAtMidPanel) {
    // On-balance volume that never moves: every non-zero value equal.
    IndicatorSeries v{};
    // The zeros at the start are expected in row 44 just like the 1000s, so no step may show at
    // slot 100.
    for (int i = 26; i < 264; ++i) v[size_t(i)] = i < 100 ? 0 : 1000;
    ChartBitmap b;
    draw_line_bitmap(b, v, 1, -1e10f, 1e10f);
    for (int i = 26; i < 264; ++i)
        for (int r = 1; r <= 88; ++r) EXPECT_EQ(b.row(r, col(i)), r == 44) << i << " row " << r;

    // A price panel whose highest high is its lowest low.
    ChartSeries s;
    for (int i = 0; i < 264; ++i) {
        s.high[size_t(i)] = s.low[size_t(i)] = s.close[size_t(i)] = 25;
        s.volume[size_t(i)] = 100;
    }
    s.lowest_low = s.highest_high = 25;
    // With no range to divide by, both the truncated and the rounded form have to give the middle
    // row, 136 / 2 = 68.
    EXPECT_EQ(price_row(s, 25, false), 68);
    EXPECT_EQ(price_row(s, 25, true), 68);
    ChartBitmap p;
    draw_price_bitmap(p, s);
    for (int r = 1; r <= 136; ++r) EXPECT_EQ(p.row(r, col(100)), r == 68) << r;
}

TEST(ChartDrawing, FewerThanTwentyPlottedDaysHaveNoBandDots) {
    ChartSeries s;
    // Only 14 slots have prices. The highs run from 11 to 13 and the lows from 8 to 9, which fits
    // the limits set below: 8, and 13 + 0.99.
    for (int i = 250; i < 264; ++i) {
        s.high[size_t(i)] = 11.0f + float(i % 3);
        s.low[size_t(i)] = 9.0f - float(i % 2);
        s.close[size_t(i)] = 10.0f;
    }
    s.lowest_low = 8;
    s.highest_high = 13.99f;
    IndicatorSeries avg;
    price_average(s, avg);
    const EnvelopeRatios env = envelope_ratios(s, avg);
    // These ratios push both curves off the panel. Times 0, the price falls below the lowest low:
    // 136 + 181 = row 317. Times 200, an average near 10 becomes about 2000, far above the top.
    EXPECT_EQ(env.upper, 0);
    EXPECT_EQ(env.lower, 200);
    ChartBitmap b;
    draw_price_bitmap(b, s);
    const Bits want = expected_price_panel(s);
    // The comparison starts at column 4 because the expected panel has the frame in columns 0 to 3
    // and the drawn bitmap does not.
    for (int x = 4; x < 480; ++x)
        for (int r = 1; r <= 136; ++r) ASSERT_EQ(b.row(r, x), bool(want.px[size_t(r)][size_t(x)])) << r << "," << x;
}

TEST(ChartDrawing, HpdLabelLinesSplitAfterABlankOrSlash) {
    const struct {
        const char* text;
        bool price;
        std::array<std::string, 5> lines;
    } cases[] = {
        {"Price Phase Indicator ", false, {"Price ", "Phase ", "Indicator ", "", ""}},
        {"21 Day Stochastic", false, {"21 Day ", "Stochastic", "", "", ""}},
        {"A/B/CDEFG/H", false, {"A/B/CDEFG/", "H", "", "", ""}},
        {"XYZ", true, {"XYZ", "", "Closing", "Price", "12 1/2"}},
        {"ABCDEFGH", true, {"ABCDEFGH", "", "", "", ""}},
    };
    // A break is not made at every blank or slash: "21 Day " and "A/B/CDEFG/" each stay on one
    // line. The price is used only in the rows with the price flag, where 12.5 reads "12 1/2", and
    // an eight-character ticker leaves it out.
    for (const auto& c : cases) EXPECT_EQ(hpd_label_lines(c.text, c.price, 12.5f), c.lines) << c.text;
}

}  // namespace
