/*
 * Picks one of three program functions from the item number in the launch settings and runs it.
 * chartrpt_main gives chartrpt_dispatch to the startup code as a callback, and the call goes
 * through a table that callers can change through chartrpt_functions.
 */
#include "chartrpt/dispatch.h"

#include "chartrpt/report_bundle.h"
#include "chartrpt/stock_charts.h"
#include "chartrpt/view_chart.h"

namespace {
// Wiring, not state: a test may plug in its own functions, and the state
// reset leaves the table alone.
ChartrptFunctions g_functions{
    .stock_charts = &run_stock_charts,
    .report_bundle = &run_report_bundle,
    .view_chart = &run_view_chart,
};
}  // namespace

ChartrptFunctions& chartrpt_functions() { return g_functions; }

ChartrptFunction chartrpt_selection(int item) {
    if (item == 4) return ChartrptFunction::stock_charts;
    if (item == 6) return ChartrptFunction::view_chart;
    return ChartrptFunction::report_bundle;
}

void chartrpt_dispatch() {
    ProgramFunction f = g_functions.report_bundle;
    switch (chartrpt_selection(launch_settings().item)) {
    case ChartrptFunction::stock_charts: f = g_functions.stock_charts; break;
    case ChartrptFunction::view_chart: f = g_functions.view_chart; break;
    case ChartrptFunction::report_bundle: break;
    }
    // A null entry makes its selection do nothing; it does not fall back to the report bundle.
    if (f) f();
}

int chartrpt_main(int argc, const char* const* argv) {
    return run_program_on_terminal(argc, argv, "QVT.MSG", &chartrpt_dispatch);
}
