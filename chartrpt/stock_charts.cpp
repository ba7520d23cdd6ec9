#include "chartrpt/stock_charts.h"

#include <cstring>
#include <string>

#include "base/run_result.h"
#include "base/settings.h"
#include "chartrpt/chart_page.h"
#include "chartrpt/form_tables.h"
#include "platform/key_codes.h"
#include "pricefile/pricefile.h"
#include "printer/printer.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"

namespace {

constexpr const char* kChartsPrinted = "Charts printed: ";

// Row 12 of the window: why the ticker typed gives no chart, until the next
// one is typed. A function that prints (it said why nothing was printed
// yet) also keeps it as the reason for the menu.
void show_refusal(const std::string& why) {
    const ColourPair data = colour_role(ColourRole::data);
    const ColourPair screen = colour_role(ColourRole::screen);
    scr_blank_run(12, 15, 49);
    const std::string text = why.substr(0, 47);
    scr_text_at(12, static_cast<int16_t>(39 - static_cast<int>(text.size()) / 2), data.fg, screen.bg, text);
    if (!run_result().not_printed.empty()) result_not_printed(why);
}

std::string no_prices(const std::string& ticker) {
    return ticker + " has no prices up to " + day_text(launch_settings().current_day);
}

// The menu's summary names every chart printed.
void note_chart_printed(const std::string& ticker) {
    std::vector<std::string>& lines = run_result().lines;
    if (!lines.empty() && lines.back().starts_with(kChartsPrinted)) {
        lines.back() += ", " + ticker;
    } else {
        result_line(kChartsPrinted + ticker);
    }
}

}  // namespace

int print_stock_chart(TickerFile& file, const std::string& ticker) {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair data = colour_role(ColourRole::data);
    // The prices are read before the printer is asked for, so that a ticker
    // without them sends the printer nothing.
    ChartSeries series;
    if (load_chart_series(file, file.header.first_day, series) == 0) {  // closed there
        show_refusal(no_prices(ticker));
        return 0;
    }
    scr_blank_run(12, 15, 49);
    scr_cursor_shape(1, 0, 0);
    const std::string name = file.header.name.data();
    scr_text_at(9, static_cast<int16_t>(40 - (static_cast<int>(name.size()) + 1) / 2), data.fg, data.bg, name);
    scr_text_at(12, 32, static_cast<int16_t>(data.fg + 16), screen.bg, "Printing.....");
    screen_show();
    if (check_printer() == 1) {
        close_ticker_file(file);
        return 1;
    }
    ChartPage page;
    page.printer = installed_printer_type();
    page.series = &series;
    print_chart_page(page, ticker, name);
    if (printer_end_report() == 0) note_chart_printed(ticker);
    scr_blank_run(9, 17, 47);
    scr_blank_run(12, 32, 13);
    close_ticker_file(file);
    return 0;
}

void chart_ticker_screen(const char* title) {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    scr_clear(screen.fg, screen.bg);
    win_frame(4, 16, 14, 64, kScreenBoxStyle, frame.fg, frame.bg, colour_role(ColourRole::frame_title).fg, title);
    scr_text_at(7, 28, screen.fg, screen.bg, "Stock to chart:");
}

void chart_ticker_loop(const char* title, FieldDef& def, int (*chart)(TickerFile&, const std::string&)) {
    chart_ticker_screen(title);
    form_alloc(&def, 1);
    for (;;) {
        def.initial[0] = '\0';
        uint16_t key = 0;
        if (edit_field(def, key) == 0 && key == kCharEsc) break;
        const std::string ticker = def.result != nullptr ? def.result : "";
        // A name that cannot be a file (empty, or not letters, digits and
        // "-") has no price file.
        const std::string base = price_file_base(ticker);
        TickerFile file;
        if (base.empty() || open_ticker_file(base, file) != 1) {
            if (!ticker.empty()) show_refusal(ticker + " has no price file");
            continue;
        }
        if (launch_settings().current_day < file.header.first_day) {
            close_ticker_file(file);
            show_refusal(no_prices(ticker));
            continue;
        }
        if (chart(file, ticker) == 1) break;
    }
    form_free(&def, 1);
}

void run_stock_charts() {
    // Until a chart is printed or a ticker refused, this is why none was.
    result_not_printed("no ticker was chosen");
    chart_ticker_loop(" Stock Charts ", chart_ticker_form()[0], &print_stock_chart);
}
