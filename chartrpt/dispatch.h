// The selection of chartrpt: item 4 the stock charts, item 6 the chart
// view, any other item the report bundle settings. Argument 3 is not looked at.
#pragma once

#include "program/startup.h"

enum class ChartrptFunction { stock_charts, view_chart, report_bundle };

ChartrptFunction chartrpt_selection(int item);

// The functions; nullptr while absent. Tests may substitute entries.
struct ChartrptFunctions {
    ProgramFunction stock_charts = nullptr;
    ProgramFunction report_bundle = nullptr;
    ProgramFunction view_chart = nullptr;
};
ChartrptFunctions& chartrpt_functions();

void chartrpt_dispatch();
int chartrpt_main(int argc, const char* const* argv);
