// The menu shell's note under the menu: what a program told, "Nothing was
// printed." for a printing function that told nothing, and the rows the
// note takes on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cqvt/menu.h"

namespace {

using Lines = std::vector<std::string>;

// The program's name does not decide whether an entry prints: report and update both start
// portrpt, yet only report gets the added sentence. It goes in front when the told lines hold
// neither a page count nor a reason why nothing was printed.
TEST(CqvtMenuNote, APrintingFunctionThatToldNothingPrintedNothing) {
    const MenuEntry charts{"Stock Charts", "chartrpt", 1, 4};
    const MenuEntry report{"Print Stop Loss Report", "portrpt", 3, 8};
    const MenuEntry update{"Update Portfolio Prices", "portrpt", 4, 2};
    struct Case {
        const char* what;
        const MenuEntry& entry;
        Lines told;
        // A status other than 0 adds a closing line that names the program. 137 is the shell's
        // convention for an end by signal 9 (128 + 9).
        int status;
        Lines note;
    } cases[] = {
        {"told pages",
         report,
         {"1 page printed to the file PRINTER.OUT", "Stop loss report: 0 crossed stops in 1 account"},
         0,
         {"1 page printed to the file PRINTER.OUT", "Stop loss report: 0 crossed stops in 1 account"}},
        {"told why not",
         charts,
         {"Nothing was printed: no ticker was chosen."},
         0,
         {"Nothing was printed: no ticker was chosen."}},
        {"told nothing", charts, {}, 0, {"Nothing was printed."}},
        {"a summary only",
         report,
         {"Stop loss report: 2 crossed stops"},
         0,
         {"Nothing was printed.", "Stop loss report: 2 crossed stops"}},
        {"killed", report, {}, 137, {"Nothing was printed.", "portrpt ended with status 137."}},
        {"not a printing function",
         update,
         {"Account 1: 2 transactions updated, 0 kept, 0 without a close"},
         0,
         {"Account 1: 2 transactions updated, 0 kept, 0 without a close"}},
        {"a function that tells nothing", update, {}, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_note(c.entry, c.told, c.status), c.note) << c.what;
}

// At width 80 the first 46 characters of the long line fit; the path, a word of 39, would bring
// the row to 86 and so opens the second. At width 20 with another line waiting, the long one gets
// a single row: 17 characters and three dots.
TEST(CqvtMenuNote, LongLinesWrapIntoTheRowsTheOthersLeave) {
    const std::string long_line =
        "Nothing was printed: the printer was not ready (/home/someone/printouts/nodir/rep.prn: "
        "its folder does not exist).";
    struct Case {
        const char* what;
        size_t width;
        Lines note;
        Lines rows;
    } cases[] = {
        {"short lines, two rows", 80, {"a", "b", "c"}, {"a", "b"}},
        {"a long line alone takes both rows",
         80,
         {long_line},
         {"Nothing was printed: the printer was not ready",
          "(/home/someone/printouts/nodir/rep.prn: its folder does not exist)."}},
        {"a long line before another is cut", 20, {long_line, "next"}, {long_line.substr(0, 17) + "...", "next"}},
        {"a word longer than the row is cut at the width",
         20,
         {std::string(25, 'x')},
         {std::string(20, 'x'), std::string(5, 'x')}},
    };
    // The 2 is the number of rows to fill: of three short lines the third is dropped, and a word
    // of 25 characters at width 20 becomes rows of 20 and 5.
    for (const Case& c : cases) EXPECT_EQ(note_rows(c.note, c.width, 2), c.rows) << c.what;
}

}  // namespace
