// The selection of portrpt from the first character of argument 3 (or its
// menu code) and the item, and the report bundle.
#pragma once

#include "program/startup.h"

enum class PortrptAction {
    none,
    profit_manager_report,
    stop_loss_report,
    bundle,
    update_portfolios,
    realized_gains_report
};

// Menu "3": item 5 profit manager, 8 stop loss, 10 the bundle, 11 realized gains; menu code 4
// item 2: the price update; menu "5" item 2 or 3: the bundle.
PortrptAction portrpt_selection(const LaunchSettings& settings);

// The functions; nullptr while absent (that selection then runs nothing).
// Tests may substitute entries.
struct PortrptFunctions {
    int (*profit_manager_report)() = nullptr;
    int (*stop_loss_report)() = nullptr;
    int (*update_portfolios)() = nullptr;
    int (*realized_gains_report)() = nullptr;
};
PortrptFunctions& portrpt_functions();

// The bundle: the profit manager report when its flag (character 6 of
// argument 3) is 'Y'; then the stop loss report when its flag (character 7)
// is 'Y' and the profit manager report did not run or returned 0.
void portrpt_run_bundle();

void portrpt_dispatch();
int portrpt_main(int argc, const char* const* argv);
