#include "chartrpt/stock_charts.h"

#include <cstring>
#include <string>

#include "base/settings.h"
#include "chartrpt/chart_output.h"
#include "chartrpt/chart_page.h"
#include "chartrpt/form_tables.h"
#include "platform/key_codes.h"
#include "pricefile/pricefile.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/sysparms.h"

int print_stock_chart(TickerFile& file, const std::string& ticker) {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair data = colour_role(ColourRole::data);
    scr_cursor_shape(1, 0, 0);
    const std::string name = file.header.name.data();
    scr_text_at(9, static_cast<int16_t>(40 - (static_cast<int>(name.size()) + 1) / 2), data.fg, data.bg, name);
    scr_text_at(12, 32, static_cast<int16_t>(data.fg + 16), screen.bg, "Printing.....");
    if (chart_check_printer() == 1) {
        close_ticker_file(file);
        return 1;
    }
    ChartSeries series;
    if (load_chart_series(file, file.header.first_day, series) == 0) return 0;   // closed there
    ChartPage page;
    page.printer = installed_printer_type();
    page.series = &series;
    print_chart_page(page, ticker, name);
    chart_printer_flush();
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
        if (base.empty() || open_ticker_file(base, file) != 1) continue;
        if (launch_settings().current_day < file.header.first_day) {
            close_ticker_file(file);
            continue;
        }
        if (chart(file, ticker) == 1) break;
    }
    form_free(&def, 1);
}

void run_stock_charts() { chart_ticker_loop(" Stock Charts ", chart_ticker_form()[0], &print_stock_chart); }
