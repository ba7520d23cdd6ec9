// A second portfolio screen in a process of its own, for the tests of two
// programs changing one portfolio at the same time:
//   second_screen DAY KEYS
// runs portmgr's portfolio function in the current directory (an
// installation) with DAY as the current day, on a virtual terminal that
// types KEYS, and prints the screen as it was at the last key read. The
// exit status is the program's, or 3 when it read past the keys.
#include <cstdio>
#include <string>

#include "base/state_reset.h"
#include "platform/clock.h"
#include "platform/virtual_terminal.h"
#include "portmgr/portfolio.h"
#include "program/startup.h"

namespace {

// The installations of the tests keep their holidays for 2026.
void keep_test_clock() { set_clock_override(ClockReading{2026, 3, 2, 10, 0, 0, 0}); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: second_screen DAY KEYS\n", stderr);
        return 2;
    }
    // After the clock's own reset: the clock is reached first.
    (void)clock_now();
    add_state_reset("test clock", &keep_test_clock);
    VirtualTerminal vt(argv[2]);
    use_virtual_terminal(vt);
    const char* args[] = {"portmgr", "Q", argv[1], "1NNNNNNN", "1", nullptr};
    const int status = run_program(5, args, "QVTMOD1.MSG", &run_portfolio);
    const auto& reads = vt.screens_at_reads();
    // The prompt line at each key read, for the messages of a failed test.
    for (const CellBuffer& cells : reads) {
        std::string line;
        for (int c = 0; c < kScreenCols; ++c)
            line.push_back(static_cast<char>(cells[static_cast<size_t>(24 * kScreenCols + c)].ch));
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!reads.empty()) {
        const CellBuffer& cells = reads.back();
        for (int row = 0; row < kScreenRows; ++row) {
            std::string line;
            for (int c = 0; c < kScreenCols; ++c)
                line.push_back(static_cast<char>(cells[static_cast<size_t>(row * kScreenCols + c)].ch));
            std::printf("%s\n", line.c_str());
        }
    }
    return vt.overrun() ? 3 : status;
}
