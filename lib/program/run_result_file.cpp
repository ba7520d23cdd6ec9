#include "program/run_result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/run_result.h"
#include "platform/file_services.h"
#include "printer/printer.h"

std::vector<std::string> run_result_lines() {
    std::vector<std::string> lines;
    const PrinterRun& run = printer_run();
    const RunResultState& r = run_result();
    // The printer's own account comes first whenever it printed or failed;
    // the function's reason when it never got as far as the printer.
    if (run.pages > 0 || run.given_up || !run.failure.empty()) {
        lines.push_back(printer_run_text());
    } else if (!r.not_printed.empty()) {
        lines.push_back("Nothing was printed: " + r.not_printed + ".");
    } else if (run.used) {
        lines.push_back(printer_run_text());
    }
    for (const std::string& l : r.lines) lines.push_back(l);
    return lines;
}

bool write_run_result() {
    const char* path = std::getenv(kResultVariable);
    if (path == nullptr || *path == '\0') return true;
    // Only the shell's own file is written: no file is made, and a link is
    // not followed.
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::string text;
    for (const std::string& l : run_result_lines()) {
        for (char c : l) text.push_back(c == '\n' || c == '\r' ? ' ' : c);
        text.push_back('\n');
    }
    const size_t done = write_fully(fd, text);
    return ::close(fd) == 0 && done == text.size();
}
