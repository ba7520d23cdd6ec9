// The "Stock Charts" screen of chartrpt, which prints a one-page chart for
// each ticker typed, and the ticker prompt it shares with "View Chart".
#pragma once

#include <string>

#include "pricefile/pricefile.h"

// Prints the chart page of an open price file up to the current day, as the
// "Stock Charts" screen does for a ticker: the name and "Printing....." on
// the screen, the printer asked, the page printed. Closes the file. Returns
// 1 when the user gave up at the printer prompt, else 0.
int print_stock_chart(TickerFile& file, const std::string& ticker);

struct FieldDef;
// The screen of the ticker prompt: the frame with its title and "Stock to
// chart:".
void chart_ticker_screen(const char* title);
// The ticker prompt's loop of "Stock Charts" and "View Chart": the screen,
// then for every ticker typed whose price file opens and begins on or
// before the current day, `chart` with the open file (which it closes);
// Esc at the prompt, or `chart` returning 1, ends it.
void chart_ticker_loop(const char* title, FieldDef& def, int (*chart)(TickerFile&, const std::string&));

void run_stock_charts();
