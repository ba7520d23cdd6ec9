/*
 * Turns the menu code and item of the launch settings into one of four functions and runs it.
 * portmgr_main passes portmgr_dispatch to run_program_on_terminal; portmgr_dispatch gets the
 * choice from portmgr_selection and then looks up the pointer in g_functions, the table that
 * portmgr_functions opens to changes.
 */
#include "portmgr/dispatch.h"

#include "portmgr/account_list.h"
#include "portmgr/include_new_data.h"
#include "portmgr/portfolio.h"
#include "portmgr/security_list.h"

namespace {
// Wiring, not state: a test may plug in its own functions, and the state
// reset leaves the table alone.
PortmgrFunctions g_functions{
    .security_list = &run_security_list,
    .include_new_data = &include_new_data,
    .account_list = &run_account_list,
    .portfolio = &run_portfolio,
};
}  // namespace

// The reference is to the live table, so a substituted entry stays in force until it is set back.
PortmgrFunctions& portmgr_functions() { return g_functions; }

PortmgrFunction portmgr_selection(int menu_code, int item) {
    if (menu_code == 2) return item == 0 ? PortmgrFunction::security_list : PortmgrFunction::include_new_data;
    return item == 0 ? PortmgrFunction::account_list : PortmgrFunction::portfolio;
}

void portmgr_dispatch() {
    const LaunchSettings& s = launch_settings();
    ProgramFunction f = nullptr;
    switch (portmgr_selection(s.menu_code, s.item)) {
    case PortmgrFunction::security_list: f = g_functions.security_list; break;
    case PortmgrFunction::include_new_data: f = g_functions.include_new_data; break;
    case PortmgrFunction::account_list: f = g_functions.account_list; break;
    case PortmgrFunction::portfolio: f = g_functions.portfolio; break;
    }
    // An empty entry makes this a plain return.
    if (f) f();
}

int portmgr_main(int argc, const char* const* argv) {
    return run_program_on_terminal(argc, argv, "QVTMOD1.MSG", &portmgr_dispatch);
}
