// The result of a program run for the menu shell: the lines it shows under
// its menu, written at shut-down into the file the shell named in
// ORB_RESULT (a file it made; nothing is created when it is missing).
#pragma once

#include <string>
#include <vector>

// The printer's line ("2 pages printed to the file PRINTER.OUT", or
// "Nothing was printed: ..." with the reason) when the function printed or
// said why it did not, then the function's summary.
std::vector<std::string> run_result_lines();
// Writes the lines, one a line, into the file ORB_RESULT names. False when
// it is set and the file could not be written.
bool write_run_result();
