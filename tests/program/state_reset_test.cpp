#include <gtest/gtest.h>
#include <fcntl.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>

#include "base/settings.h"
#include "base/state_reset.h"
#include "chartrpt/form_tables.h"
#include "forms/field_editor.h"
#include "help/message_window.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "portmgr/account_list.h"
#include "portmgr/form_tables.h"
#include "portrpt/form_tables.h"
#include "pricefile/pricefile.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"

namespace {

bool& notice_told() {
    static bool told = false;
    return told;
}

bool same_field(const FieldDef& a, const FieldDef& b) {
    return a.row == b.row && a.col == b.col && a.up == b.up && a.right == b.right && a.down == b.down &&
           a.left == b.left && a.required == b.required && a.size == b.size && a.type == b.type &&
           a.help == b.help && a.result == b.result && a.initial == b.initial && a.template_ == b.template_ &&
           a.pos_types == b.pos_types && a.allowed == b.allowed && a.max_text == b.max_text &&
           a.min_text == b.min_text && a.prompt == b.prompt && a.value == b.value;
}

template <size_t N>
bool same_table(const std::array<FieldDef, N>& a, const std::array<FieldDef, N>& b) {
    for (size_t i = 0; i < N; ++i)
        if (!same_field(a[i], b[i])) return false;
    return true;
}

// Dirties a form table as a screen does: buffers from form_alloc, a typed
// value, a picture of its own.
template <size_t N>
void fill_table(std::array<FieldDef, N>& table) {
    form_alloc(std::span<FieldDef>(table));
    std::strcpy(table[0].result, "X");
    table[0].value = 12.5;
    table[0].template_ = "##/##/##";
    table[0].row = 3;
}

bool same_screen(const ScreenState& a, const ScreenState& b) {
    return a.cells == b.cells && a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col &&
           a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end && a.cursor_hidden == b.cursor_hidden &&
           a.mode == b.mode && a.page == b.page && a.colour == b.colour;
}

bool same_settings(const LaunchSettings& a, const LaunchSettings& b) {
    return a.current_day == b.current_day && a.date_order == b.date_order &&
           a.decimal_price_entry == b.decimal_price_entry && a.message_no_wait == b.message_no_wait &&
           a.message_file_name == b.message_file_name && a.field_map == b.field_map && a.menu_code == b.menu_code &&
           a.bundle_flags == b.bundle_flags && a.item == b.item && a.menu_argument == b.menu_argument;
}

bool same_parms(const SysParms& a, const SysParms& b) {
    auto same = [](ColourPair x, ColourPair y) { return x.fg == y.fg && x.bg == y.bg; };
    return a.loaded == b.loaded && a.data_directory == b.data_directory && a.printer_type == b.printer_type &&
           same(a.screen_colours, b.screen_colours) && same(a.data_colours, b.data_colours) &&
           same(a.entry_colours, b.entry_colours) && same(a.frame_colours, b.frame_colours) &&
           a.frame_title_fg == b.frame_title_fg && same(a.help_text_colours, b.help_text_colours) &&
           same(a.help_prompt_colours, b.help_prompt_colours) && same(a.help_colours, b.help_colours) &&
           a.holidays == b.holidays;
}

// The buffer of day_to_text(n), kept to read it after the reset.
const char* g_date_buffer = nullptr;

int open_scratch_file() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

struct StateCase {
    const char* name;
    std::function<void()> dirty;
    std::function<bool()> fresh;
};

// Each process-wide state: how a program run leaves it, and whether it reads
// as a fresh one again after reset_program_state().
const StateCase kStates[] = {
    {"launch settings",
     [] {
         launch_settings().current_day = 4000;
         launch_settings().message_file_name = "QVT.MSG";
         launch_settings().bundle_flags.fill('Y');
     },
     [] {
         LaunchSettings fresh;
         for (int i = 0; i < 22; ++i) fresh.field_map[static_cast<size_t>(i)] = static_cast<int16_t>(i);
         return same_settings(launch_settings(), fresh);
     }},
    {"system parameters",
     [] {
         sys_parms().loaded = true;
         sys_parms().data_directory = "DATA/";
         default_colour_scheme(sys_parms());
         sys_parms().holidays[3] = 9000;
     },
     [] { return same_parms(sys_parms(), SysParms{}); }},
    {"clock",
     [] { set_clock_override(ClockReading{1999, 12, 31, 23, 59, 59, 0}); },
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
     },
     [] { return same_screen(screen_state(), ScreenState{}); }},
    {"keyed storage",
     [] {
         StorageState& st = storage_state();
         st.base_name = "DATA/SECLIST";
         st.dat = BlockFile(open_scratch_file());
         st.record_reads = 7;
         st.index.node_block = 3;
         st.usable = true;
         st.held = true;
         st.pager.file_reads = 5;
     },
     [] {
         const StorageState& st = storage_state();
         return st.base_name.empty() && !st.dat.is_open() && !st.idx.is_open() && st.record_reads == 0 &&
                st.record_writes == 0 && st.index.node_block == 0 && st.index.leaf_level == -1 && !st.usable &&
                !st.held && !st.pager.attached() && st.pager.file_reads == 0;
     }},
    {"storage settings and notice",
     [] {
         storage_settings().wait_limit_ms = 5;
         storage_settings().kill_at_write = 99;
         set_storage_notice([](StorageEvent, const std::string&) { notice_told() = true; });
     },
     [] {
         notice_told() = false;
         storage_notify(StorageEvent::failed, "x");
         return !notice_told() && storage_settings().wait_limit_ms == -1 && storage_settings().kill_at_write == 0 && storage_settings().wait_notice_ms == 300;
     }},
    {"message file",
     [] { message_file_state().file = BlockFile(open_scratch_file()); },
     [] { return message_file_state().handle() == -1; }},
    {"price file cache",
     [] {
         PriceFileState& p = price_file_state();
         p.block[0] = 0xAB;
         p.block_number = 4;
         p.owner = 9;
     },
     [] {
         // The serials go on counting across runs; the cached block is gone.
         const PriceFileState& p = price_file_state();
         return p.block == Block{} && p.block_number == 0 && p.owner == 0;
     }},
    {"stop-loss fractions",
     [] { stop_loss_fractions() = StopLossFractions{0.1f, 0.2f, 0.3f}; },
     [] {
         const StopLossFractions& f = stop_loss_fractions();
         return f.principal_protect == 0.0f && f.profit_protect == 0.0f && f.protect_trigger == 0.0f;
     }},
    {"date text",
     [] { g_date_buffer = day_to_text(1000); },
     // The buffer day_to_text(n) hands out reads empty again.
     [] { return g_date_buffer != nullptr && g_date_buffer[0] == '\0'; }},
    {"portmgr form", [] { fill_table(portmgr_form); },
     [] { return same_table(portmgr_form, portmgr_form_defaults()); }},
    {"portrpt form", [] { fill_table(portrpt_form); },
     [] { return same_table(portrpt_form, portrpt_form_defaults()); }},
    {"chart ticker form", [] { fill_table(chart_ticker_form); },
     [] { return same_table(chart_ticker_form, chart_ticker_form_defaults()); }},
    {"report bundle form", [] { fill_table(bundle_form); },
     [] { return same_table(bundle_form, bundle_form_defaults()); }},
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
    reset_program_state();
    for (const StateCase& c : kStates) {
        c.dirty();
        EXPECT_FALSE(c.fresh()) << c.name << ": the dirtying left it fresh";
    }
    reset_program_state();
    for (const StateCase& c : kStates) EXPECT_TRUE(c.fresh()) << c.name;
}

TEST(StateReset, TheInstalledTerminalStays) {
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
    EXPECT_EQ(&terminal(), &quiet);
    use_terminal(nullptr);
}

}  // namespace
