// The two functions of chartrpt: the "Stock Charts" screen, which prints a
// one-page chart for each ticker typed, and the report bundle settings with
// their control file report.ctr.
#pragma once

#include <span>

void run_stock_charts();
void run_report_bundle();

// Fills the 8-byte buffer from report.ctr in the current directory: one
// line of at most 7 characters, zero-terminated, without its line end (a
// line feed ends it early), or "YYNNNNN" when the file cannot be opened.
void read_report_flags(std::span<char, 8> buffer);
