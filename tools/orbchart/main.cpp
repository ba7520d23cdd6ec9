// orbchart: the chart of the chart view, drawn once straight into the
// terminal (or into a PNG picture) for a shell, ssh or a script.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/tool_options.h"
#include "chartrpt/chart_view.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/terminal_probe.h"
#include "program/startup.h"
#include "render/page_font.h"
#include "render/png_pages.h"
#include "render/print_stream.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"
#include "texts/day_number.h"

namespace {

constexpr const char* kDescription =
    "Draws the chart of View Chart for SYMBOL once and ends: the price panel\n"
    "and the six indicator panels up to the end day (today unless --end),\n"
    "N trading days across (as many as the width holds at one a column\n"
    "unless --days). Run it in the installation directory.\n"
    "\n"
    "The terminal is asked which graphics it shows (sixel, kitty, iTerm2);\n"
    "else braille symbols, or plain characters when the locale is not UTF-8.\n"
    "ORB_GRAPHICS=sixel|kitty|iterm2|symbols|ascii forces one.";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "orbchart: %s (see orbchart --help)\n", message.c_str());
    return 2;
}

// The start of chartrpt's View Chart (menu code 1, item 6) without a
// screen; a settings file with faults ends the tool (exit status 2, told).
bool start(DayNumber day) {
    if (!start_without_screen("orbchart", day, 1, 6, "QVT.MSG")) std::exit(2);
    return sys_parms().loaded;
}

// The terminal's answers, in raw mode for the moment of asking.
GraphicsSupport ask_terminal(int rows, int cols) {
    GraphicsSupport g;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return g;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return g;
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    g = probe_terminal_graphics(STDIN_FILENO, STDOUT_FILENO, rows, cols);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return g;
}

// PC attribute as SGR: the foreground's colour (bright ones bold) and the background's.
std::string sgr(uint8_t attr) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = attr & 15, bg = (attr >> 4) & 7;
    return "\033[0;" + std::string(fg >= 8 ? "1;" : "") + std::to_string(30 + kAnsi[fg & 7]) + ";" +
           std::to_string(40 + kAnsi[bg]) + "m";
}

void print_picture(const TerminalPicture& p) {
    std::string out;
    for (int r = 0; r < p.rows; ++r) {
        int attr = -1;
        for (int c = 0; c < p.cols; ++c) {
            const PictureCell& cell = p.at(r, c);
            if (cell.attr != attr) {
                out += sgr(cell.attr);
                attr = cell.attr;
            }
            append_utf8(out, cell.ch);
        }
        out += "\033[0m\n";
    }
    // Images over their cells: up to the image's row, across to its column.
    for (const PictureImage& image : p.images) {
        out += "\0337\033[" + std::to_string(p.rows - image.row) + "A\r";
        if (image.col > 0) out += "\033[" + std::to_string(image.col) + "C";
        out += image.bytes + "\0338";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// The chart as a picture: the dots as they are, the text in the page font.
bool write_png(const ChartView& v, const std::string& path) {
    const TerminalPicture& p = v.picture;
    PageImage page;
    page.width = p.cols * v.dots.x;
    page.height = p.rows * v.dots.y;
    page.dpi_x = page.dpi_y = 96;
    page.pixels.assign(size_t(page.width) * size_t(page.height), 0);
    auto set = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < page.width && y < page.height)
            page.pixels[size_t(y) * size_t(page.width) + size_t(x)] = 1;
    };
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < p.cols; ++c) {
            const char32_t ch = p.at(r, c).ch;
            const int code = ch < 128 ? int(ch) : cp437_from_unicode(ch);
            if (code <= 32) continue;
            const uint8_t* glyph = page_font_glyph(uint8_t(code));
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx)
                    if (glyph[gy] & (0x10 >> gx)) set(c * v.dots.x + 1 + gx, r * v.dots.y + 4 + gy);
        }
    const DotPicture& d = v.dots_picture;
    const int left = v.margin * v.dots.x, top = v.dots.y;  // the panels begin below the title row
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            if (d.at(x, y) != 0) set(left + x, top + y);
    page.marked = true;
    std::string error;
    if (!write_page_png(page, path, error)) {
        std::fprintf(stderr, "orbchart: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Without --size: the terminal's size, else 80x25; a picture is 80x25.
void terminal_chart_size(bool to_picture, int& cols, int& rows) {
    winsize ws{};
    if (!to_picture && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 80 && ws.ws_row >= 25) {
        cols = ws.ws_col;
        rows = ws.ws_row - 1;  // the shell's prompt stays on the screen
    } else {
        cols = 80;
        rows = 25;
    }
    rows = std::max(rows, 25);
}

// The graphics the chart is drawn with and the dots of a cell: what the
// terminal answers and the environment allows, or sixel cells of 8 x 16
// pixels for a picture.
void choose_graphics(ChartView& v, bool to_picture, int rows, int cols) {
    GraphicsSupport support;
    if (!to_picture) {
        support = ask_terminal(rows, cols);
        std::setlocale(LC_ALL, "");
        support.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        v.graphics = graphics_mode_of_environment(support);
    } else {
        v.graphics = GraphicsChoice{GraphicsMode::sixel, "a picture"};
        support.cell_width = 8;
        support.cell_height = 16;
    }
    v.dots = dots_per_cell(v.graphics.mode, support.cell_width, support.cell_height);
}

}  // namespace

int main(int argc, char** argv) {
    std::string symbol, png;
    int days = 0, cols = 0, rows = 0;
    DayNumber end = 0;
    bool end_given = false;
    std::string end_text, size_text;
    CLI::App app(kDescription, "orbchart");
    add_tool_conventions(app);
    app.footer("Exit status: 0 drawn, 1 no price file or no day to chart, 2 bad use.");
    app.add_option("SYMBOL", symbol, "the security");
    std::string days_text;
    app.add_option("--days", days_text, "trading days across")->type_name("N");
    app.add_option("--end", end_text, "the last day shown (default: today)")->type_name("YYYY-MM-DD");
    app.add_option("--size", size_text, "the chart's size in cells (the terminal's, else 80x25)")
        ->type_name("COLSxROWS");
    app.add_option("--png", png, "a PNG picture of the chart instead (8 x 16 pixels a cell)")->type_name("FILE");
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    if (!days_text.empty() && (days = std::atoi(days_text.c_str())) <= 0)
        return usage_error("--days needs a number of days");
    if (!end_text.empty()) {
        if (!storable_day_from_iso_text(end_text, end)) return usage_error("--end needs a date YYYY-MM-DD");
        end_given = true;
    }
    if (!size_text.empty() && (std::sscanf(size_text.c_str(), "%dx%d", &cols, &rows) != 2 || cols < 80 || rows < 25 ||
                               cols > 1000 || rows > 1000))
        return usage_error("--size needs COLSxROWS, at least 80x25");
    if (symbol.empty()) return usage_error("no symbol given");
    if (!end_given) {
        const ClockReading now = clock_now();
        if (storable_day_from_date(now.year, now.month, now.day, end) != kDateOk)
            return usage_error("today's date lies outside the storable range; give --end");
    }
    if (!start(end)) {
        std::fprintf(stderr, "orbchart: no SYSPARMS.IDX here: run orbchart in the installation directory\n");
        return 2;
    }
    if (cols == 0) terminal_chart_size(!png.empty(), cols, rows);
    ChartView v;
    v.base = price_file_base(symbol);
    TickerFile file;
    if (v.base.empty() || open_ticker_file(v.base, file) != 1) {
        std::fprintf(stderr, "orbchart: no price file for %s in %s\n", symbol.c_str(), data_path("").c_str());
        return 1;
    }
    choose_graphics(v, !png.empty(), rows, cols);
    v.size = TerminalSize{rows, cols};
    v.cursor_shown = false;
    if (!chart_view_open(v, file, symbol)) {
        std::fprintf(stderr, "orbchart: %s has no trading day up to %s\n", symbol.c_str(), iso_date_text(end).c_str());
        return 1;
    }
    chart_view_build(v);  // the columns, to know the days per column
    if (days > 0) v.zoom = std::max(1, (days + v.columns - 1) / v.columns);
    if (!png.empty()) {
        chart_view_build(v);
        return write_png(v, png) ? 0 : 1;
    }
    chart_view_build(v);
    print_picture(v.picture);
    std::fflush(stdout);
    return 0;
}
