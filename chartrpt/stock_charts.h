// The two functions of chartrpt: the "Stock Charts" screen, which prints a
// one-page chart for each ticker typed, and the report bundle settings with
// their control file report.ctr.
#pragma once

void run_stock_charts();
void run_report_bundle();
