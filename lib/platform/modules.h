// The parts of the suite that need a large library (Cairo for PDF files,
// libcups for print queues) are shared modules, loaded the first time a job
// needs one, so that a program that never does starts without them.
#pragma once

#include <string>

// The address of the symbol `symbol` in the module `file` ("orb-pdf.so"),
// loaded once for the process; nullptr with the reason in `why` (which
// names the module) when it is not installed or does not load. The module is
// looked for beside the program, in the lib/orb folder of the installation
// the program belongs to (bin/../lib/orb), then in the build tree; only in
// ORB_MODULE_DIR when that is set.
const void* module_symbol(const std::string& file, const char* symbol, std::string& why);
