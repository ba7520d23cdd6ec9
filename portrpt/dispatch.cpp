/*
 * Picks one function of the program from the launch settings and runs it. portrpt_main hands
 * portrpt_dispatch to the terminal start-up; portrpt_dispatch asks portrpt_selection for the
 * action and calls through g_functions or enters the bundle. Both paths share that table, so a
 * replaced entry changes a report on its own and inside the bundle. Only the bundle looks at a
 * report's return value.
 */
#include "portrpt/dispatch.h"

#include "base/run_result.h"
#include "printer/printer.h"
#include "portrpt/price_update.h"
#include "portrpt/realized_report.h"
#include "portrpt/reports.h"

namespace {
// Wiring, not state: a test may plug in its own functions, and the state
// reset leaves the table alone.
PortrptFunctions g_functions{
    .profit_manager_report = &print_profit_manager_report,
    .stop_loss_report = &print_stop_loss_report,
    .update_portfolios = &update_portfolios,
    .realized_gains_report = &print_realized_gains_report,
};
}  // namespace

PortrptFunctions& portrpt_functions() { return g_functions; }

PortrptAction portrpt_selection(const LaunchSettings& s) {
    // An empty argument gives '\0', which matches no menu digit; only the menu code can then
    // select something.
    const char first = s.menu_argument.empty() ? '\0' : s.menu_argument[0];
    if (first == '3' && s.item == 5) return PortrptAction::profit_manager_report;
    if (first == '3' && s.item == 8) return PortrptAction::stop_loss_report;
    if (first == '3' && s.item == 10) return PortrptAction::bundle;
    if (first == '3' && s.item == 11) return PortrptAction::realized_gains_report;
    // The order matters: menu code 4 with item 2 is the price update even if the argument begins
    // with '5'.
    if (s.menu_code == 4 && s.item == 2) return PortrptAction::update_portfolios;
    if (first == '5' && (s.item == 2 || s.item == 3)) return PortrptAction::bundle;
    return PortrptAction::none;
}

void portrpt_run_bundle() {
    const LaunchSettings& s = launch_settings();
    // bundle_flags holds characters 1..7 of argument 3.
    const bool profit_flag = s.bundle_flags[5] == 'Y';
    const bool stop_flag = s.bundle_flags[6] == 'Y';
    const char* run = s.menu_code == 5 ? "Output Reports" : "Complete Run";
    if (!profit_flag && !stop_flag) {
        result_not_printed("no report of this program is chosen in Bundle Reports");
        result_line(std::string(run) +
                    " prints Profit Manager and Check Stop Loss when Bundle Reports sets them to Y.");
        return;
    }
    // A return of 0 is not enough to call a report printed; the page count must have risen too.
    const int pages_before = printer_run().pages;
    int profit_result = 0;
    std::string printed;
    if (profit_flag && g_functions.profit_manager_report) {
        profit_result = g_functions.profit_manager_report();
        if (profit_result == 0 && printer_run().pages > pages_before) printed = "the profit manager report";
    }
    // Counted again so that the first report's pages are not credited to the second: with 0
    // before, 3 here and 3 at the end, only the profit manager report is named.
    const int pages_between = printer_run().pages;
    // profit_result is still 0 when the first report was not chosen or has no function, so neither
    // case holds this one back.
    if (stop_flag && profit_result == 0 && g_functions.stop_loss_report) {
        if (g_functions.stop_loss_report() == 0 && printer_run().pages > pages_between)
            printed += std::string(printed.empty() ? "" : " and ") + "the stop loss report";
    }
    result_line(std::string(run) + ": " + (printed.empty() ? "no report was printed" : "printed " + printed));
}

void portrpt_dispatch() {
    switch (portrpt_selection(launch_settings())) {
    case PortrptAction::profit_manager_report:
        if (g_functions.profit_manager_report) g_functions.profit_manager_report();
        break;
    case PortrptAction::stop_loss_report:
        if (g_functions.stop_loss_report) g_functions.stop_loss_report();
        break;
    case PortrptAction::bundle: portrpt_run_bundle(); break;
    case PortrptAction::update_portfolios:
        if (g_functions.update_portfolios) g_functions.update_portfolios();
        break;
    case PortrptAction::realized_gains_report:
        if (g_functions.realized_gains_report) g_functions.realized_gains_report();
        break;
    case PortrptAction::none: break;
    }
}

int portrpt_main(int argc, const char* const* argv) {
    return run_program_on_terminal(argc, argv, "QVTMOD1.MSG", &portrpt_dispatch);
}
