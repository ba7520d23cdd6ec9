/*
 * Plays a printer stream onto a bitmap of the sheet, one page at a time. StreamReader cuts the
 * bytes into items, and PageModel::play feeds each item to the PCL or the ESC/P half, which moves
 * the cursor or draws through set_pixel. When a page ends, end_page hands the picture to the
 * callback, then clears the same buffer for the next page. The first error, in the reader or in
 * the model, ends the playing; pages delivered before it are not taken back. PCL positions are
 * kept in 1/300 inch and divided by 4 for drawing, while dot-matrix positions are picture pixels
 * from the start.
 */
#include "render/print_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/installation_settings.h"
#include "base/text_buffer.h"
#include "render/page_font.h"

namespace {

constexpr uint8_t kEsc = 27;
// Largest numeric parameter a PCL command may carry.
constexpr double kMaxPclValue = 32767;

std::string at_text(size_t offset) { return " at byte " + std::to_string(offset); }

// Both ranges reach past the alphabet. They lie exactly 32 apart, so pcl_escape can subtract 32
// from a byte of the second range and get its partner in the first.
bool is_upper_letter(uint8_t c) { return c >= 64 && c <= 94; }
bool is_lower_letter(uint8_t c) { return c >= 96 && c <= 126; }

}  // namespace

// --- reader -----------------------------------------------------------------

bool StreamReader::fail(size_t at, const std::string& what) {
    // Returns false so that callers can end with `return fail(...)`. The failed flag makes every
    // later call of next() return false, so the first error is the one that stays.
    error_.failed = true;
    error_.offset = at;
    error_.message = what + at_text(at) + ".";
    pos_ = s_.size();
    pcl_family_.clear();
    return false;
}

bool StreamReader::next(StreamItem& item) {
    if (error_.failed) return false;
    item = StreamItem{};
    // An open family is checked before the end of the stream. A stream that stops after ESC &l68f
    // therefore fails as an unfinished escape instead of ending normally, because the lower-case f
    // promised another parameter.
    if (!pcl_family_.empty()) return pcl_escape(item);
    if (pos_ >= s_.size()) return false;
    item.offset = pos_;
    const uint8_t b = s_[pos_];
    if (b == kEsc) {
        ++pos_;
        return is_pcl(type_) ? pcl_escape(item) : escp_escape(item);
    }
    ++pos_;
    item.byte = b;
    item.kind = (b < 32 || b == 127) ? StreamItem::control : StreamItem::text;
    return true;
}

// ESC E, ESC =, or a parameterised escape ESC & l 68 f ... E: one item per
// parameter, the family kept between them.
bool StreamReader::pcl_escape(StreamItem& item) {
    if (pcl_family_.empty()) {
        const size_t start = pos_ - 1;
        item.offset = start;
        if (pos_ >= s_.size()) return fail(start, "The stream ends inside an escape sequence");
        const uint8_t c = s_[pos_++];
        // A byte from 48 to 126 completes a two-byte escape such as ESC E, so the family stays
        // empty. Bytes 33 to 47 open a parameterised one.
        if (c >= 48 && c <= 126) {
            item.kind = StreamItem::command;
            item.letter = static_cast<char>(c);
            return true;
        }
        if (c < 33 || c > 47) return fail(start, "Damaged escape sequence");
        if (pos_ >= s_.size()) return fail(start, "The stream ends inside an escape sequence");
        const uint8_t g = s_[pos_++];
        if (!is_lower_letter(g) && !(g >= 48 && g <= 57)) return fail(start, "Damaged escape sequence");
        // The digit already belongs to the number, so it is given back: ESC ( 8U becomes family
        // "(", value 8, letter U.
        if (g >= 48 && g <= 57) --pos_;  // ESC ( 8U: no group letter
        pcl_family_ = std::string(1, char(c)) + (g >= 48 && g <= 57 ? std::string() : std::string(1, char(g)));
    } else {
        item.offset = pos_;
    }
    item.family = pcl_family_;
    // [+|-] digits [. digits] letter
    size_t p = pos_;
    if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) {
        item.relative = true;
        ++p;
    }
    double value = 0;
    bool digits = false;
    // No digits at all read as 0. The limit is tested at each digit, so the value stays small
    // enough for the cast to a data length further down.
    while (p < s_.size() && is_digit(s_[p])) {
        value = value * 10 + (s_[p] - '0');
        if (value > kMaxPclValue) return fail(item.offset, "Number too large in an escape sequence");
        digits = true;
        ++p;
    }
    if (p < s_.size() && s_[p] == '.') {
        ++p;
        double scale = 0.1;
        while (p < s_.size() && is_digit(s_[p])) {
            value += scale * (s_[p] - '0');
            scale /= 10;
            ++p;
        }
    }
    (void)digits;
    // pos_ still stands on the sign here, since only `p` has moved; this test must come before
    // pos_ is set to `p`.
    if (item.relative && s_[pos_] == '-') value = -value;
    if (p >= s_.size()) return fail(item.offset, "The stream ends inside an escape sequence");
    const uint8_t l = s_[p++];
    pos_ = p;
    // The case of the letter decides whether the escape goes on. ESC &l68f2E gives F with 68 and
    // keeps "&l" open, then E with 2 and closes it.
    if (is_upper_letter(l)) {
        pcl_family_.clear();
        item.letter = static_cast<char>(l);
    } else if (is_lower_letter(l)) {
        item.letter = static_cast<char>(l - 32);
    } else {
        return fail(item.offset, "Damaged escape sequence");
    }
    item.value = value;
    item.kind = StreamItem::command;
    if (item.letter == 'W') {
        // Data follows the parameter.
        if (value < 0) return fail(item.offset, "Negative data length in an escape sequence");
        const auto n = static_cast<size_t>(value);
        // Compared with the bytes that are left rather than by adding to pos_, which cannot wrap
        // because pos_ never exceeds the size.
        if (n > s_.size() - pos_) return fail(item.offset, "The stream ends inside graphics data");
        // A view into the caller's stream, not a copy: the item's data is good only as long as
        // that buffer lives.
        item.data = s_.subspan(pos_, n);
        item.kind = StreamItem::graphics;
        pos_ += n;
    }
    return true;
}

bool StreamReader::escp_escape(StreamItem& item) {
    const size_t start = pos_ - 1;
    item.offset = start;
    if (pos_ >= s_.size()) return fail(start, "The stream ends inside an escape sequence");
    const uint8_t c = s_[pos_++];
    item.kind = StreamItem::command;
    item.letter = static_cast<char>(c);
    // Reads one argument byte, 0 to 255. An argument missing at the end of the stream is reported
    // at the offset of the ESC.
    auto argument = [&](int& out) {
        if (pos_ >= s_.size()) return fail(start, "The stream ends inside an escape sequence");
        out = s_[pos_++];
        return true;
    };
    switch (c) {
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
    case '*': {
        int bytes_per_column = 1;
        if (c == '*') {
            if (!argument(item.mode)) return false;
            // Modes from 32 up carry three bytes a column. escp_graphics draws by the same border,
            // and the two must agree or it would index past the data.
            bytes_per_column = item.mode >= 32 ? 3 : 1;
        }
        int lo = 0, hi = 0;
        if (!argument(lo) || !argument(hi)) return false;
        // The count comes low byte first: 44 and 1 make 44 + 256 * 1 = 300 columns, which is 300
        // data bytes in mode 1 and 900 in mode 33.
        item.columns = lo + 256 * hi;
        const size_t n = size_t(item.columns) * size_t(bytes_per_column);
        if (n > s_.size() - pos_) return fail(start, "The stream ends inside graphics data");
        item.data = s_.subspan(pos_, n);
        item.kind = StreamItem::graphics;
        pos_ += n;
        return true;
    }
    // ESC/P has no closing letter, so the length of each command must be known here. A command
    // listed in the wrong group would let its argument through as text, or swallow a byte of text.
    case 'A':
    case '3':
    case 'J':
    case 'Q':
    case 'l':
    case 'N':
    case 'C':
    case 'W':
    case 'w': return argument(item.mode);
    case '0':
    case '1':
    case '2':
    case '@':
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case '4':
    case '5':
    case 'M':
    case 'P':
    case 15:
    case 18: return true;
    // Without a known length the reader cannot tell where the next item begins, so an unknown
    // command ends the reading.
    default: {
        char what[64];
        std::snprintf(what, sizeof what, "Unknown printer command ESC %d", c);
        return fail(start, what);
    }
    }
}

// --- page model ---------------------------------------------------------------

PageImage blank_page(StreamType type) {
    PageImage p;
    if (is_pcl(type)) {
        p.dpi_x = p.dpi_y = 75;
    } else if (type == StreamType::p24) {
        p.dpi_x = p.dpi_y = 180;
    } else {
        p.dpi_x = 120;
        p.dpi_y = 144;
    }
    // At 75 dpi A4 comes to 620 x 877 pixels. On Letter the integer division drops the half pixel:
    // 75 * 17 / 2 is 637, by 825 high.
    if (installation_settings().paper == PaperSize::a4) {
        // 210 x 297 mm
        p.width = static_cast<int>(std::lround(p.dpi_x * 210 / 25.4));
        p.height = static_cast<int>(std::lround(p.dpi_y * 297 / 25.4));
    } else {
        p.width = p.dpi_x * 17 / 2;
        p.height = p.dpi_y * 11;
    }
    p.pixels.assign(size_t(p.width) * size_t(p.height), 0);
    return p;
}

namespace {

// Holds the state of one playing: the cursor, the spacings and a single page buffer used again for
// every page. The callback and the error are kept as references, so both must outlive the model.
class PageModel {
public:
    PageModel(StreamType type, const std::function<void(const PageImage&, int)>& on_page, StreamError& error)
        : type_(type), on_page_(on_page), error_(error), page_(blank_page(type)) {
        left_ = installation_settings().paper == PaperSize::a4 ? 71 : 75;
        reset();
    }

    bool play(std::span<const uint8_t> stream) {
        StreamReader reader(stream, type_);
        StreamItem item;
        while (reader.next(item)) {
            if (!(is_pcl(type_) ? pcl(item) : escp(item))) return false;
        }
        // next() returns false both at the end and on damage; only the error tells them apart. On
        // damage the page in progress is not handed over.
        if (reader.error().failed) {
            error_ = reader.error();
            return false;
        }
        // Only set_pixel sets `marked`, so a last page without a single dot on the sheet is not
        // counted.
        if (page_.marked) return end_page();
        return true;
    }
    int pages() const { return pages_; }

private:
    bool fail(const StreamItem& item, const std::string& what) {
        error_.failed = true;
        error_.offset = item.offset;
        error_.message = what + at_text(item.offset) + ".";
        return false;
    }

    // Restores the cursor and the spacings but leaves the picture alone; a caller that wants the
    // page ended must do so first. For PCL, 50 units are 6 lines per inch, 30 are 10 characters
    // per inch, and the first baseline lies at 150 + 0.75 * 50 = 187.5.
    void reset() {
        // Units: PCL 1/300 inch; dot matrix the picture's pixels.
        x_ = 0;
        condensed_ = false;
        if (is_pcl(type_)) {
            vmi_ = 50;
            hmi_ = 30;
            top_ = 150;
            y_ = first_line();
            dot_ = 4;
        } else {
            line_ = page_.dpi_y / 6.0;
            y_ = 0;
        }
        raster_ = false;
    }

    bool end_page() {
        ++pages_;
        // Tested before the page is handed over, so the callback never sees a number above the
        // limit.
        if (pages_ > kMaxStreamPages) {
            error_.failed = true;
            error_.message = "The stream holds more than " + std::to_string(kMaxStreamPages) + " pages.";
            return false;
        }
        // The callback gets the live buffer, which is wiped right after it returns; it must copy
        // whatever it wants to keep.
        if (on_page_) on_page_(page_, pages_);
        // Only the rows written to need clearing: blank pages cost nothing.
        if (page_.marked) {
            std::fill(page_.pixels.begin() + long(dirty_top_) * page_.width,
                      page_.pixels.begin() + long(dirty_bottom_ + 1) * page_.width, uint8_t{0});
        }
        page_.marked = false;
        page_.graphics = false;
        page_.text.clear();
        // An empty range: the first row written replaces both ends through the min and max in
        // set_pixel.
        dirty_top_ = page_.height;
        dirty_bottom_ = -1;
        return true;
    }

    // Every dot goes through here. It clips to the sheet and keeps `marked` and the dirty rows in
    // step with the pixels; a write that went round it could survive into the next page.
    void set_pixel(int x, int y) {
        if (x < 0 || y < 0 || x >= page_.width || y >= page_.height) return;
        page_.pixels[size_t(y) * size_t(page_.width) + size_t(x)] = 1;
        page_.marked = true;
        dirty_top_ = std::min(dirty_top_, y);
        dirty_bottom_ = std::max(dirty_bottom_, y);
    }

    // A character cell at the cursor (picture pixels), `advance` wide.
    void glyph(uint8_t ch, double px, double py, double advance) {
        // The 180 dpi picture draws each font dot as 2 x 2 pixels; the coarser pictures draw it as
        // one.
        const int scale = type_ == StreamType::p24 ? 2 : 1;
        // Blanks too, so that a line's text stays whole; the cell's top lies
        // 9 font rows above the baseline.
        if (ch >= 32 && px < page_.width && py < page_.height && px >= 0 && py + 9.0 * scale >= 0)
            page_.text.push_back({px, py + 9.0 * scale, advance, ch});
        const uint8_t* rows = page_font_glyph(ch);
        // One font dot is left free at the left and the top. With scale 2, a cell at 36, 0 starts
        // its dots at 38, 2 and covers columns 38 to 47 and rows 2 to 15.
        const int x0 = static_cast<int>(std::floor(px)) + scale;
        const int y0 = static_cast<int>(std::floor(py)) + scale;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (rows[r] & (0x10 >> c))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) set_pixel(x0 + c * scale + dx, y0 + r * scale + dy);
    }

    // --- PCL ---
    // The baseline of the first line: three quarters of a line below the top margin.
    double first_line() const { return top_ + 0.75 * vmi_; }

    bool pcl(const StreamItem& item) {
        switch (item.kind) {
        case StreamItem::text:
            // Units of 1/300 inch become pixels of 1/75. On Letter the first character has its
            // left edge at (0 + 75) / 4 = 18.75 and its cell top at 187.5 / 4 - 9 = 37.875.
            glyph(item.byte, (x_ + left_) / 4, y_ / 4 - 9, hmi_ / 4);  // the cursor is the baseline
            x_ += hmi_;
            return true;
        case StreamItem::control:
            switch (item.byte) {
            case 13: x_ = 0; return true;
            case 10: y_ += vmi_; return true;
            // A form feed moves the cursor home but keeps the line and character spacing, unlike
            // ESC E, which calls reset().
            case 12:
                x_ = 0;
                y_ = first_line();
                raster_ = false;
                return end_page();
            case 8: x_ = std::max(0.0, x_ - hmi_); return true;
            // Tab stops lie every 8 columns. The added 1 makes a tab move even from a stop: at 30
            // units a column, 90 goes to 240 and 240 goes to 480.
            case 9: x_ = (std::floor(x_ / (8 * hmi_)) + 1) * 8 * hmi_; return true;
            case 0:
            case 7:
            case 14:
            case 15: return true;
            default: return fail(item, "Unknown control byte " + std::to_string(item.byte));
            }
        case StreamItem::command: return pcl_command(item);
        case StreamItem::graphics: return pcl_data(item);
        }
        return true;
    }

    bool pcl_command(const StreamItem& item) {
        const std::string& f = item.family;
        const char l = item.letter;
        const double v = item.value;
        if (f.empty()) {
            if (l == 'E') {
                // The page is ended before the reset, and a page over the limit stops the playing
                // here.
                if (page_.marked && !end_page()) return false;
                reset();
                return true;
            }
            if (l == '=') {
                y_ += vmi_ / 2;
                return true;
            }
            // ESC @, the reset that both reports send on every printer type,
            // is no PCL command: the printer passes it over.
            if (l == '9' || l == 'z' || l == 'Y' || l == 'Z' || l == '@') return true;
        } else if (f == "&l") {
            switch (l) {
            case 'D':
                // Lines per inch: 8 gives 37.5 units. Zero would divide by zero, so values that
                // are not positive leave the spacing as it was.
                if (v > 0) vmi_ = 300.0 / v;
                return true;
            case 'C':
                // The same spacing given in 1/48 inch: 8 gives 8 * 300 / 48 = 50 units, 6 lines
                // per inch.
                if (v > 0) vmi_ = v * 300.0 / 48.0;
                return true;
            case 'E':
                // The margin counts in lines of the spacing in force now. A later change of
                // spacing does not move it, so the order of the two commands matters.
                top_ = v * vmi_;
                y_ = first_line();
                return true;
            case 'F':
            case 'L':
            case 'O':
            case 'A':
            case 'X':
            case 'H':
            case 'P':
            case 'S':
            case 'U':
            case 'Z': return true;
            default: break;
            }
        } else if (f == "&a") {
            switch (l) {
            case 'C':
                // A signed value moves from the cursor, an unsigned one from the left edge. At 30
                // units a column, +2 takes 60 to 120; moves past the left edge stop at 0.
                x_ = (item.relative ? x_ : 0) + v * hmi_;
                x_ = std::max(0.0, x_);
                return true;
            case 'R':
                y_ = (item.relative ? y_ : first_line()) + v * vmi_;
                y_ = std::max(0.0, y_);
                return true;
            case 'H': x_ = std::max(0.0, (item.relative ? x_ : 0) + v * 300.0 / 720.0); return true;
            // Given in 1/720 inch, and counted from the top margin, whereas rows (R) count from
            // the first baseline.
            case 'V': y_ = std::max(0.0, (item.relative ? y_ : top_) + v * 300.0 / 720.0); return true;
            case 'L':
            case 'M': return true;
            default: break;
            }
        } else if (f == "&k") {
            if (l == 'H') {
                // Given in 1/120 inch: 12 gives 30 units, 10 characters per inch.
                if (v > 0) hmi_ = v * 300.0 / 120.0;
                return true;
            }
            if (l == 'S') {
                // 18 units are about 16.7 characters per inch, 25 are 12, and 30 are 10.
                hmi_ = v == 2 ? 18 : v == 4 ? 25 : 30;
                return true;
            }
            if (l == 'G') return true;
        } else if (f == "*t") {
            if (l == 'R') {
                if (v != 75 && v != 100 && v != 150 && v != 300) return fail(item, "Unsupported raster resolution");
                // The four accepted resolutions divide 300 evenly, giving dots of 4, 3, 2 and 1
                // units.
                dot_ = 300.0 / v;
                return true;
            }
        } else if (f == "*r") {
            if (l == 'A') {
                raster_ = true;
                // A value of 1 or more starts the rows at the cursor's column, 0 at the left edge
                // of the logical page.
                raster_x_ = v >= 1 ? x_ : 0;
                return true;
            }
            if (l == 'B' || l == 'C') {
                raster_ = false;
                return true;
            }
            if (l == 'S' || l == 'T' || l == 'F') return true;
        } else if (f == "*b") {
            if (l == 'M') {
                // pcl_data takes each byte as eight plain dots, so a compressed row would come out
                // as noise; it is refused instead.
                if (v != 0) return fail(item, "Compressed raster data is not supported");
                return true;
            }
            if (l == 'Y') {
                y_ += v * dot_;
                return true;
            }
        } else if (f == "*p") {
            if (l == 'X') {
                x_ = std::max(0.0, (item.relative ? x_ : 0) + v);
                return true;
            }
            if (l == 'Y') {
                y_ = std::max(0.0, (item.relative ? y_ : top_) + v);
                return true;
            }
        } else if (f == "(s" || f == ")s" || f == "(" || f == ")" || f == "&d" || f == "&p") {
            return true;
        }
        // Reached from every branch that did not return, including the `break` of the inner
        // switches, so a known family with an unlisted letter is an error too.
        std::string name = "ESC " + f;
        if (item.letter != 0) name += item.letter;
        return fail(item, "Unknown printer command " + name);
    }

    bool pcl_data(const StreamItem& item) {
        if (item.family == "&p") {  // transparent print data
            for (uint8_t b : item.data) {
                glyph(b, (x_ + left_) / 4, y_ / 4 - 9, hmi_ / 4);
                x_ += hmi_;
            }
            return true;
        }
        if (item.family != "*b") return fail(item, "Unknown printer command ESC " + item.family + "W");
        // Rows sent without a start command begin at the left edge, as after a start with value 0.
        if (!raster_) {
            raster_ = true;
            raster_x_ = 0;
        }
        page_.graphics = true;
        const double scale = 4.0;  // picture pixels are 1/75 inch
        // Comes to 1 for all four accepted resolutions. At 300 dpi about four dots share a pixel,
        // which turns black when any one of them is set.
        const int size = std::max(1, static_cast<int>(std::lround(dot_ / scale)));
        // A dot lands on the picture pixel nearest to its place on the sheet.
        const double x0 = (raster_x_ + left_) / scale;
        const int y0 = static_cast<int>(std::lround(y_ / scale));
        for (size_t i = 0; i < item.data.size(); ++i) {
            const uint8_t b = item.data[i];
            if (b == 0) continue;
            for (int bit = 0; bit < 8; ++bit) {
                if (!(b & (0x80 >> bit))) continue;
                // Rounded from the exact place for each dot, so no error builds up along the row.
                // At 75 dpi on Letter, x0 is 18.75: the first dot lands on 19 and the ninth, at
                // 26.75, on 27.
                const double dx = x0 + double(i * 8 + size_t(bit)) * dot_ / scale;
                const int px = static_cast<int>(std::lround(dx));
                for (int a = 0; a < size; ++a)
                    for (int c = 0; c < size; ++c) set_pixel(px + c, y0 + a);
            }
        }
        // Outside the loop, so a row without data or without a black dot still moves down by one
        // dot.
        y_ += dot_;
        return true;
    }

    // --- ESC/P ---
    double char_width() const { return page_.dpi_x / (condensed_ ? 17.1 : 10.0); }

    bool escp(const StreamItem& item) {
        switch (item.kind) {
        case StreamItem::text:
            // Here y_ is the top of the cell, not the baseline as in PCL. A character is 12 pixels
            // wide at 120 dpi and 18 at 180.
            glyph(item.byte, x_, y_, char_width());
            x_ += char_width();
            return true;
        case StreamItem::control:
            switch (item.byte) {
            case 13: x_ = 0; return true;
            case 10:
            case 11: y_ += line_; return true;
            case 12:
                x_ = 0;
                y_ = 0;
                return end_page();
            case 15: condensed_ = true; return true;
            case 18: condensed_ = false; return true;
            case 8: x_ = std::max(0.0, x_ - char_width()); return true;
            case 9: x_ = (std::floor(x_ / (8 * char_width())) + 1) * 8 * char_width(); return true;
            case 0:
            case 7:
            case 14:
            case 20: return true;
            default: return fail(item, "Unknown control byte " + std::to_string(item.byte));
            }
        case StreamItem::command: return escp_command(item);
        case StreamItem::graphics: return escp_graphics(item);
        }
        return true;
    }

    bool escp_command(const StreamItem& item) {
        const bool p24 = type_ == StreamType::p24;
        // line_ and y_ are picture pixels, so the vertical resolution is one inch. ESC A 12 gives
        // 144 * 12 / 72 = 24 on a 9-pin printer and 180 * 12 / 60 = 36 on a 24-pin one.
        const double inch = page_.dpi_y;
        switch (item.letter) {
        case '0': line_ = inch / 8; return true;
        case '1': line_ = inch * 7 / 72; return true;
        case '2': line_ = inch / 6; return true;
        case 'A': line_ = inch * item.mode / (p24 ? 60.0 : 72.0); return true;
        case '3': line_ = inch * item.mode / (p24 ? 180.0 : 216.0); return true;
        // Feeds at once and leaves the line spacing unchanged: 24 moves 144 * 24 / 216 = 16 pixels
        // on a 9-pin printer.
        case 'J': y_ += inch * item.mode / (p24 ? 180.0 : 216.0); return true;
        case '@': reset(); return true;
        case 15: condensed_ = true; return true;
        case 18: condensed_ = false; return true;
        default: return true;  // type faces, margins and page length: no effect on the picture
        }
    }

    bool escp_graphics(const StreamItem& item) {
        const bool p24 = type_ == StreamType::p24;
        // These defaults cover ESC K; the other letters and the modes of ESC * change them below.
        int density = 60;
        int pins = 8;
        if (item.letter == 'L' || item.letter == 'Y') density = 120;
        if (item.letter == 'Z') density = 240;
        if (item.letter == '*') {
            switch (item.mode) {
            case 0: density = 60; break;
            case 1:
            case 2: density = 120; break;
            case 3: density = 240; break;
            case 4: density = 80; break;
            case 6: density = 90; break;
            case 32: density = 60; break;
            case 33: density = 120; break;
            case 38: density = 90; break;
            case 39: density = 180; break;
            case 40: density = 360; break;
            default: return fail(item, "Unsupported graphics mode " + std::to_string(item.mode));
            }
            if (item.mode >= 32) {
                if (!p24) return fail(item, "24-pin graphics sent to a 9-pin printer");
                pins = 24;
            }
        }
        // Pin pitch in picture pixels: 9-pin 1/72 inch, 24-pin 1/180, the
        // 8-dot modes of a 24-pin printer 1/60.
        const double pitch = pins == 24 ? page_.dpi_y / 180.0 : (p24 ? page_.dpi_y / 60.0 : page_.dpi_y / 72.0);
        // May be a fraction. At 120 dpi on a 24-pin printer it is 180 / 120 = 1.5, so columns
        // start at 0, 1, 3, 4 and each is drawn 2 pixels wide.
        const double width = double(page_.dpi_x) / density;
        const int w = std::max(1, static_cast<int>(std::lround(width)));
        const int h = std::max(1, static_cast<int>(std::lround(pitch)));
        // Must match the bytes per column that escp_escape used to cut the data, since the loop
        // indexes by it without a further check.
        const size_t bpc = pins == 24 ? 3 : 1;
        page_.graphics = true;
        for (int col = 0; col < item.columns; ++col) {
            const int px = static_cast<int>(std::floor(x_ + col * width));
            for (size_t k = 0; k < bpc; ++k) {
                const uint8_t b = item.data[size_t(col) * bpc + k];
                if (b == 0) continue;
                for (int bit = 0; bit < 8; ++bit) {
                    if (!(b & (0x80 >> bit))) continue;
                    // The top bit of the first byte is the uppermost pin: byte 2, bit 7 is pin 23,
                    // the lowest of 24.
                    const int pin = static_cast<int>(k) * 8 + bit;
                    const int py = static_cast<int>(std::floor(y_ + pin * pitch));
                    for (int a = 0; a < h; ++a)
                        for (int c = 0; c < w; ++c) set_pixel(px + c, py + a);
                }
            }
        }
        // Only the column moves on. The stream must send its own line feed, and text or dots that
        // follow on the same pass stand beside these.
        x_ += item.columns * width;
        return true;
    }

    StreamType type_;
    const std::function<void(const PageImage&, int)>& on_page_;
    StreamError& error_;
    PageImage page_;
    int pages_ = 0;
    // The start value lies below any real row of the sheet, so the first dot sets the range.
    int dirty_top_ = 1 << 30, dirty_bottom_ = -1;  // rows written since the page began
    // For PCL in 1/300 inch, x_ from the logical page's left edge and y_ as the baseline; for dot
    // matrix in pixels, y_ as the top of the print line.
    double x_ = 0, y_ = 0;
    // PCL
    double vmi_ = 50, hmi_ = 30, top_ = 150, dot_ = 4, raster_x_ = 0;
    // The logical page's left edge on the sheet, in 1/300 inch: a PCL
    // printer places column 0 (and every horizontal position) this far in
    // from the paper's edge in portrait, 1/4 inch on letter paper and 71
    // dots on A4; the top of the logical page is the top of the sheet.
    double left_ = 75;
    bool raster_ = false;
    // ESC/P
    double line_ = 0;
    bool condensed_ = false;
};

}  // namespace

int render_print_stream(std::span<const uint8_t> stream, StreamType type,
                        const std::function<void(const PageImage&, int)>& on_page, StreamError& error) {
    // Clears what an earlier run left in `error`, so the same object can serve two runs in a row.
    error = StreamError{};
    PageModel model(type, on_page, error);
    if (!model.play(stream)) {
        if (error.message.empty()) error.message = "Damaged printer stream.";
        error.failed = true;
        return -1;
    }
    return model.pages();
}
