#include <gtest/gtest.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <string>

#include "base/installation_settings.h"
#include "base/run_result.h"
#include "base/settings.h"
#include "base/state_reset.h"
#include "chartrpt/form_tables.h"
#include "forms/field_editor.h"
#include "help/message_window.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "portfolio/analysis.h"
#include "portmgr/account_list.h"
#include "portmgr/form_tables.h"
#include "portmgr/portfolio.h"
#include "portrpt/form_tables.h"
#include "portrpt/price_update.h"
#include "portrpt/report_line.h"
#include "pricefile/pricefile.h"
#include "printer/printer.h"
#include "printer/printer_sink.h"
#include "program/storage_notice.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"

namespace {

// Shared by the notice callback and the check that calls it, which are separate lambdas without
// captures.
bool& notice_told() {
    static bool told = false;
    return told;
}

// Dirties a form table as a screen does: buffers from form_alloc, a typed
// value, a picture of its own.
template <size_t N>
void fill_table(std::array<FieldDef, N>& table) {
    // The buffers must come first, as the copy below writes through the result pointer of the
    // first field.
    form_alloc(std::span<FieldDef>(table));
    std::strcpy(table[0].result, "X");
    table[0].value = 12.5;
    table[0].template_ = "##/##/##";
    table[0].row = 3;
}

// The buffer of day_to_text(n), kept to read it after the reset.
const char* g_date_buffer = nullptr;

// Where the printer case sends its bytes, so that no file is written.
MemoryPrinter g_printer;

// Gives a real open descriptor without needing a file of the installation, so that the closed
// state after the reset differs from the dirty one.
int open_scratch_file() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// The saved prompt line shows through the end of a wait: it puts the line
// and the cursor back as they were saved.
void end_a_wait() {
    install_storage_notices();
    storage_notify(StorageEvent::wait_over, "");
}

struct StateCase {
    const char* name;  // as registered
    std::function<void()> dirty;
    std::function<bool()> fresh;
};

// Each registered state: how a program run leaves it, and whether it reads
// as a fresh one again after reset_program_state(). States whose struct is
// visible compare with a fresh one by their operator== (a field that the
// reset forgets fails); the others by what they show.
const StateCase kStates[] = {
    {"launch settings",
     [] {
         launch_settings().current_day = 4000;
         launch_settings().message_file_name = "QVT.MSG";
         launch_settings().bundle_flags.fill('Y');
     },
     [] { return launch_settings() == LaunchSettings{}; }},
    {"installation settings",
     [] {
         installation_settings().printer = "|lp";
         installation_settings().power_loss = true;
     },
     [] { return installation_settings() == InstallationSettings{}; }},
    {"system parameters",
     [] {
         sys_parms().loaded = true;
         sys_parms().data_directory = "DATA/";
         default_colour_scheme(sys_parms());
         // One slot is enough, since the whole holiday table is compared with a default one.
         sys_parms().holidays[3] = 9000;
     },
     [] { return sys_parms() == SysParms{}; }},
    {"clock",
     [] {
         set_clock_override(ClockReading{1999, 12, 31, 23, 59, 59, 0});
     },
     [] { return clock_now().year != 1999; }},
    {"screen",
     [] {
         ScreenState& s = screen_state();
         s.cells[5] = Cell{'A', 0x1F};
         s.cursor_row = 12;
         s.cursor_col = 40;
         s.cursor_hidden = true;
         s.cursor_start = 0;
         s.mode = 6;
         s.page = 1;
         s.colour = false;
         use_terminal(nullptr);
         terminal().pause(90000);  // the silent backend's clock moves
     },
     [] {
         ScreenState fresh;
         fresh.terminal = &terminal();
         return screen_state() == fresh && terminal().time_of_day() == ClockTime{};
     }},
    {"keyed storage",
     [] {
         StorageState& st = storage_state();
         st.base_name = "DATA/SECLIST";
         // Holding an open file here shows that the reset closes it and does not merely clear the
         // counters.
         st.dat = BlockFile(open_scratch_file());
         st.record_reads = 7;
         st.index.node_block = 3;
         st.usable = true;
         st.held = true;
         st.pager.file_reads = 5;
     },
     [] { return storage_state() == StorageState{}; }},
    {"storage settings and notice",
     [] {
         storage_settings().wait_limit_ms = 5;
         storage_settings().kill_at_write = 99;
         set_storage_notice([](StorageEvent, const std::string&) { notice_told() = true; });
     },
     [] {
         notice_told() = false;
         storage_notify(StorageEvent::failed, "x");
         return !notice_told() && storage_settings() == StorageSettings{};
     }},
    {"message file", [] { message_file_state().file = BlockFile(open_scratch_file()); },
     [] { return message_file_state() == MessageFileState{}; }},
    {"price file cache",
     [] {
         PriceFileState& p = price_file_state();
         p.block[0] = 0xAB;
         p.block_number = 4;
         p.owner = 9;
     },
     [] {
         // The serials go on counting across runs; the cached block is gone.
         PriceFileState fresh;
         fresh.next_serial = price_file_state().next_serial;
         return price_file_state() == fresh;
     }},
    {"printer",
     [] {
         use_memory_printer(&g_printer);
         printer_text("X");
     },
     [] { return printer_state() == PrinterState{}; }},
    {"run result",
     [] {
         result_line("3 transactions updated");
         result_not_printed("no ticker was chosen");
     },
     [] { return run_result() == RunResultState{}; }},
    {"stop-loss fractions",
     [] {
         stop_loss_fractions() = StopLossFractions{0.1f, 0.2f, 0.3f};
     },
     [] { return stop_loss_fractions() == StopLossFractions{}; }},
    {"date text", [] { g_date_buffer = day_to_text(1000); },
     // The buffer day_to_text(n) hands out reads empty again.
     [] { return g_date_buffer != nullptr && g_date_buffer[0] == '\0'; }},
    {"field editor keys", [] { field_editor_state().screen_keys = "\x05"; },
     [] { return field_editor_state() == FieldEditorState{}; }},
    {"portfolio screen",
     [] {
         PortfolioState& p = portfolio_state();
         p.closes["1000"].quantity = 5;
         p.view = 2;
         p.units = 100;
         p.last_code = {'A', 'B', '\0'};
         p.oldest_price_date = 1200;
     },
     [] { return portfolio_state() == PortfolioState{}; }},
    {"price update",
     [] {
         update_state().last_code = {'A', 'B', '\0'};
     },
     [] { return update_state() == UpdateState{}; }},
    {"report line",
     [] {
         ReportState& r = report_state();
         r.line[3] = 'Q';
         r.page = 4;
         r.line_count = 50;
         r.heading_pending = true;
     },
     [] {
         ReportState fresh;  // a blank line to fill
         fresh.line.fill(' ');
         fresh.line[kReportWidth] = '\0';
         return report_state() == fresh;
     }},
    {"portmgr form", [] { fill_table(portmgr_form()); }, [] { return portmgr_form() == portmgr_form_defaults(); }},
    {"portrpt form", [] { fill_table(portrpt_form()); }, [] { return portrpt_form() == portrpt_form_defaults(); }},
    {"chart ticker form", [] { fill_table(chart_ticker_form()); },
     [] { return chart_ticker_form() == chart_ticker_form_defaults(); }},
    {"chart view form", [] { fill_table(chart_view_form()); },
     [] { return chart_view_form() == chart_view_form_defaults(); }},
    {"report bundle form", [] { fill_table(bundle_form()); }, [] { return bundle_form() == bundle_form_defaults(); }},
    // After the screen and the storage notice: its check writes the saved
    // line back on the screen and installs the prompt-line notices.
    {"saved prompt line",
     [] {
         scr_text_at(kPromptRow, 0, 7, 0, "Saved line");
         scr_set_cursor(5, 6);
         install_storage_notices();
         storage_notify(StorageEvent::waiting, "DATA/SECLIST.JNL");
         set_storage_notice(nullptr);
     },
     [] {
         end_a_wait();
         set_storage_notice(nullptr);
         int16_t row = -1, col = -1;
         scr_get_cursor(row, col);
         return row == 0 && col == 0 && screen_cell(kPromptRow, 0)->ch != 'S';
     }},
    // Last: the cap it sets would stop the tables' buffers above.
    {"form memory",
     [] {
         std::array<FieldDef, 2> local{};
         form_alloc(std::span<FieldDef>(local));
         set_form_memory_limit(64);
     },
     [] {
         const FormMemoryUse use = form_memory_use();
         return use.bytes_in_use == 0 && use.limit == -1 && use.texts == 0 && use.pictures == 0;
     }},
};

TEST(StateReset, EveryStateReadsAsFreshAfterTheReset) {
    // Clears what earlier tests in this process left, so that the dirtying starts from a known
    // state.
    reset_program_state();
    for (const StateCase& c : kStates) {
        c.dirty();
        // Guards the test itself: a state that still reads as fresh after being dirtied would pass
        // the final check even if the reset ignored it.
        EXPECT_FALSE(c.fresh()) << c.name << ": the dirtying left it fresh";
    }
    reset_program_state();
    // All states are dirty together before the single reset, so this also covers states that
    // depend on each other, such as form tables and the memory behind their buffers.
    for (const StateCase& c : kStates) EXPECT_TRUE(c.fresh()) << c.name;
}

// Every state that registered a reset has a case above, and every case names
// a registered state: a new state without a case, or a case whose state
// lost its registration, fails.
TEST(StateReset, TheCasesAreTheRegisteredStates) {
    for (const StateCase& c : kStates) c.dirty();
    reset_program_state();
    const std::vector<std::string> names = registered_state_names();
    const std::set<std::string> registered(names.begin(), names.end());
    std::set<std::string> cases;
    for (const StateCase& c : kStates) cases.insert(c.name);
    EXPECT_EQ(names.size(), registered.size()) << "a name registered twice";
    EXPECT_EQ(registered, cases);
}

TEST(StateReset, TheInstalledTerminalStays) {
    // A terminal that answers at once and draws nothing; a key read gives Escape, so nothing can
    // wait for input.
    struct Quiet final : Terminal {
        void show(const ScreenState&) override {}
        KeyCode read_key() override { return KeyCode{27, 0}; }
        bool key_waiting() override { return false; }
        void flush_keys() override {}
        void tone(int16_t, int16_t) override {}
        ClockTime time_of_day() override { return {}; }
        void pause(int) override {}
    } quiet;
    use_terminal(&quiet);
    reset_program_state();
    // Compares addresses, because the very same object must still be installed, not another of its
    // kind.
    EXPECT_EQ(&terminal(), &quiet);
    // The object is local to this test, so it is uninstalled before it goes out of scope.
    use_terminal(nullptr);
}

}  // namespace
