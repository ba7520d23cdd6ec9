#include "chartrpt/dispatch.h"

#include "platform/curses_terminal.h"

// Declared again here so that plugging a function in is a one-line edit of
// the table below.
void run_stock_charts();
void run_report_bundle();

namespace {
// Wiring, not state: a test may plug in its own functions, and the state
// reset leaves the table alone.
ChartrptFunctions g_functions{
    .stock_charts = &run_stock_charts,
    .report_bundle = &run_report_bundle,
};
}  // namespace

ChartrptFunctions& chartrpt_functions() { return g_functions; }

ChartrptFunction chartrpt_selection(int item) {
    return item == 4 ? ChartrptFunction::stock_charts : ChartrptFunction::report_bundle;
}

void chartrpt_dispatch() {
    const ProgramFunction f = chartrpt_selection(launch_settings().item) == ChartrptFunction::stock_charts
                                  ? g_functions.stock_charts
                                  : g_functions.report_bundle;
    if (f) f();
}

int chartrpt_main(int argc, const char* const* argv) {
    // The curses backend takes the terminal only at the first screen; a
    // refused start never reaches it.
    if (launch_check(argc, argv)) use_curses_terminal();
    const int status = run_program(argc, argv, "QVT.MSG", &chartrpt_dispatch);
    end_curses_terminal();
    return status;
}
