/*
 * Shows the chart of a ticker as a picture over the prompt screen and redraws it after keys or
 * when its price file changes. The shared prompt loop opens the file and hands it to the view,
 * which then runs its own key loop. Leaving the view returns to the prompt, and printing borrows
 * the page code of the stock charts.
 */
#include "chartrpt/view_chart.h"

#include <string>

#include "base/settings.h"
#include "chartrpt/chart_view.h"
#include "chartrpt/form_tables.h"
#include "chartrpt/stock_charts.h"
#include "platform/terminal.h"
#include "pricefile/pricefile.h"
#include "screen/video.h"

namespace {

// How often a shown chart looks whether its price file changed.
constexpr int kPollMs = 500;

// The page of the view's last day, as "Stock Charts" prints it, on the
// cell screen (the ticker prompt's) with the picture taken away meanwhile.
void print_view_page(const ChartView& v) {
    terminal().show_picture(nullptr);
    TickerFile file;
    if (open_ticker_file(v.base, file) != 1) {
        snd_beep();
        return;
    }
    // The page runs up to the current day, so the view's last day stands in for it during the
    // print and the saved one is put back after.
    DayNumber& today = launch_settings().current_day;
    const DayNumber saved = today;
    today = v.series.day[size_t(v.end)];
    print_stock_chart(file, v.ticker);
    today = saved;
}

// Returns 0 on each path, since 1 would end the prompt loop too.
int view_chart_of_file(TickerFile& file, const std::string& ticker) {
    Terminal& t = terminal();
    ChartView v;
    v.base = price_file_base(ticker);
    const GraphicsSupport support = t.graphics();
    v.graphics = graphics_mode_of_environment(support);
    v.dots = dots_per_cell(v.graphics.mode, support.cell_width, support.cell_height);
    if (!chart_view_open(v, file, ticker)) return 0;
    scr_cursor_shape(1, 0, 0);
    bool build = true;
    for (;;) {
        if (chart_view_reload_if_changed(v)) build = true;
        if (build || t.size() != v.size) {
            v.size = t.size();
            chart_view_build(v);
            t.show_picture(&v.picture);
        }
        KeyCode key;
        // Each time the wait runs out without a key, the file is checked, and the picture is built
        // anew only if it changed.
        while (!t.read_key_within(kPollMs, key)) {
            if (!chart_view_reload_if_changed(v)) continue;
            chart_view_build(v);
            t.show_picture(&v.picture);
        }
        build = true;
        switch (chart_view_key(v, key)) {
        case ViewAction::redraw: break;
        case ViewAction::refused:
            snd_beep();
            // A refused key changes nothing, so the picture stays unless the file or the screen
            // size changed.
            build = false;
            break;
        case ViewAction::print: print_view_page(v); break;
        case ViewAction::leave: t.show_picture(nullptr); return 0;
        }
    }
}

}  // namespace

void run_view_chart() { chart_ticker_loop(" View Chart ", chart_view_form()[0], &view_chart_of_file); }
