// The chart view: the chart of one security on the terminal, over its whole
// history, scrolled and zoomed by keys. The panels are those of the printed
// page, drawn by the same code at the view's own size and span; the picture
// is placed over the cell screen (Terminal::show_picture) in the graphics
// mode chosen for the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/orb_types.h"
#include "chartrpt/chart_page.h"
#include "chartrpt/indicators.h"
#include "platform/terminal.h"
#include "pricefile/pricefile.h"
#include "render/terminal_graphics.h"

// Every trading day of a price file up to the current day, oldest first:
// the days that would fill the chart series' slots (weekdays outside the
// holiday list with a close above zero).
struct FileSeries {
    std::vector<float> high, low, close;
    std::vector<int32_t> volume;
    std::vector<DayNumber> day;
    int size() const { return static_cast<int>(day.size()); }
};

// What tells that another program changed a file.
struct FileStamp {
    int64_t size = -1;
    int64_t modified_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp price_file_stamp(const std::string& base);

// Reads the trading days of the open file, each block once; records past
// the end of the file are not there (the file is never grown). Returns the
// number of days.
int load_file_series(TickerFile& file, FileSeries& out);

// Which indicator panels a Tab choice shows: all six, each one alone, none.
inline constexpr int kPanelChoices = 8;
std::array<bool, 6> shown_panels(int choice);

struct ChartView {
    std::string ticker;
    std::string base;  // the price file's path without extension
    std::string name;
    FileSeries series;
    FileStamp stamp;
    GraphicsChoice graphics;
    DotsPerCell dots;
    TerminalSize size;
    // The page's own geometry (238 days, 480 x 136 and 88 dots) in place of
    // the one the terminal's size gives.
    bool page_geometry = false;

    int zoom = 1;    // trading days per column
    int end = -1;    // index in `series` of the last day shown
    int cursor = 0;  // column of the cursor, 0 the leftmost
    int panel_choice = 0;
    PriceStyle style = PriceStyle::bars;
    bool help = false;
    bool cursor_shown = true;  // a chart drawn once has no cursor

    // Built by chart_view_build from the above.
    int columns = 0;  // days (or groups of `zoom` days) shown
    int margin = 10;  // cells left of the panels, for the scales
    int price_cells = 0;
    int indicator_cells = 0;
    std::array<bool, 6> shown{};
    PanelGeometry geometry;
    std::vector<float> high, low, close;  // the window: lead-in then the columns
    std::vector<int32_t> volume;
    std::vector<DayNumber> day;
    std::vector<int> last_index;  // of each slot in `series`, -1 before the history
    SeriesWindow window;
    std::array<std::vector<float>, 6> values;
    ChartBitmap price;
    std::array<ChartBitmap, 6> indicator;
    DotPicture dots_picture;
    TerminalPicture picture;
};

// Opens the view of an open price file (which it closes). False when the
// file has no trading day up to the current day.
bool chart_view_open(ChartView& view, TickerFile& file, const std::string& ticker);
// Works the window, the indicators, the bitmaps and the picture out anew.
void chart_view_build(ChartView& view);
// Re-reads the price file when another program changed it (true then).
bool chart_view_reload_if_changed(ChartView& view);

enum class ViewAction { redraw, refused, leave, print };
// One key: what the view does with it (the build is the caller's).
ViewAction chart_view_key(ChartView& view, KeyCode key);

// The status lines of the cursor's column: date, high, low, close, volume;
// the indicator values of the shown panels.
std::array<std::string, 2> chart_view_status(const ChartView& view);

// The picture's text rows as UTF-8, for tools and tests.
std::string picture_row_text(const TerminalPicture& picture, int row);
