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

void run_stock_charts() {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    const ColourPair data = colour_role(ColourRole::data);
    scr_clear(screen.fg, screen.bg);
    win_frame(4, 16, 14, 64, kScreenBoxStyle, frame.fg, frame.bg, colour_role(ColourRole::frame_title).fg,
              " Stock Charts ");
    scr_text_at(7, 28, screen.fg, screen.bg, "Stock to chart:");
    FieldDef& def = chart_ticker_form()[0];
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
        scr_cursor_shape(1, 0, 0);
        const std::string name = file.header.name.data();
        scr_text_at(9, static_cast<int16_t>(40 - (static_cast<int>(name.size()) + 1) / 2), data.fg, data.bg, name);
        scr_text_at(12, 32, static_cast<int16_t>(data.fg + 16), screen.bg, "Printing.....");
        if (chart_check_printer() == 1) {
            close_ticker_file(file);
            break;
        }
        ChartSeries series;
        if (load_chart_series(file, file.header.first_day, series) == 0) continue;   // closed there
        ChartPage page;
        page.printer = chart_printer_from_type(sys_parms().printer_type);
        page.series = &series;
        print_chart_page(page, ticker, name);
        chart_printer_flush();
        scr_blank_run(9, 17, 47);
        scr_blank_run(12, 32, 13);
        close_ticker_file(file);
    }
    form_free(&def, 1);
}
