#include "program/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "help/message_window.h"
#include "platform/curses_terminal.h"
#include "portfolio/split.h"
#include "printer/printer.h"
#include "program/holiday_notice.h"
#include "program/run_result_file.h"
#include "program/settings_file.h"
#include "program/storage_notice.h"
#include "storage/pager.h"
#include "storage/sysparms.h"

bool launch_check(int argc, const char* const* argv) {
    if (argc < 5 || !argv) return false;
    for (int i = 1; i <= 4; ++i)
        if (!argv[i]) return false;
    // An empty argument 1 is refused too, since its first character is then the terminating zero.
    return argv[1][0] == kStartLetter;
}

void apply_launch_arguments(int argc, const char* const* argv, const char* message_file_name) {
    reset_launch_settings();
    LaunchSettings& s = launch_settings();
    if (argc < 5) return;
    // The shell's day travels in 16 bits: a larger number keeps its low 16 bits.
    s.current_day = static_cast<DayNumber>(static_cast<uint16_t>(static_cast<unsigned>(launch_number(argv[2]))));
    s.date_order = {'M', 'D', 'Y', '/', '\0'};
    s.decimal_price_entry = 0;
    s.message_no_wait = 0;
    s.message_file_name = message_file_name ? message_file_name : "";
    s.menu_argument = argv[3];
    s.menu_code = launch_number(argv[3]);
    for (size_t i = 0; i < s.bundle_flags.size(); ++i) s.bundle_flags[i] = 'N';
    for (size_t i = 0; i < s.bundle_flags.size() && i + 1 < s.menu_argument.size(); ++i)
        s.bundle_flags[i] = s.menu_argument[i + 1];
    s.item = launch_number(argv[4]);
    s.field_map = identity_field_map();
}

void set_launch_settings(DayNumber day, int menu_code, int item, const char* message_file_name) {
    reset_launch_settings();
    LaunchSettings& s = launch_settings();
    s.current_day = day;
    s.message_file_name = message_file_name ? message_file_name : "";
    s.menu_code = menu_code;
    s.menu_argument = std::to_string(menu_code) + std::string(s.bundle_flags.size(), 'N');
    s.bundle_flags.fill('N');
    s.item = item;
}

bool start_without_screen(const char* name, DayNumber day, int menu_code, int item, const char* message_file_name) {
    reset_program_state();
    // Waits for a lock told on standard error, given up after the default
    // (a tool with --wait installs its own seconds after this).
    install_tool_storage_notices(name, kDefaultToolWait);
    set_launch_settings(day, menu_code, item, message_file_name);
    if (!settings_file_or_report(name)) return false;
    load_system_parameters();
    // A split cut short is rolled back before anything reads the files.
    if (std::string told; sys_parms().loaded && !split_recover(told))
        std::fprintf(stderr, "%s: %s\n", name, told.c_str());
    return true;
}

namespace {
// The exit status of a start that did not go on: 0 for the launch refusal,
// 1 for a settings file with faults. Not in the state reset: every
// program_start sets it first.
int g_start_status = 0;

const char* program_name(const char* argv0) {
    if (!argv0 || !*argv0) return "orb";
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}
}  // namespace

bool program_start(int argc, const char* const* argv, const char* message_file_name) {
    g_start_status = 0;
    if (!launch_check(argc, argv)) {
        std::fputs(kRefusalLine, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
    }
    reset_program_state();
    install_storage_notices();
    apply_launch_arguments(argc, argv, message_file_name);
    if (!settings_file_or_report(program_name(argv[0]))) {
        g_start_status = 1;
        return false;
    }
    message_window(0);  // a missing message file only means no messages
    load_system_parameters();
    // A split cut short by a kill is rolled back before anything reads the
    // files it touched; one that cannot be is told through the storage notice.
    if (std::string told; !split_recover(told)) storage_notify(StorageEvent::failed, told);
    if (sys_parms().loaded) holiday_notice();
    return true;
}

void program_end() {
    printer_end_job();
    write_run_result();
    message_window(-1);
}

int run_program(int argc, const char* const* argv, const char* message_file_name, ProgramFunction function) {
    if (!program_start(argc, argv, message_file_name)) return g_start_status;
    if (function) function();
    program_end();
    return 0;
}

int run_program_on_terminal(int argc, const char* const* argv, const char* message_file_name,
                            ProgramFunction function) {
    if (launch_check(argc, argv)) use_curses_terminal();
    const int status = run_program(argc, argv, message_file_name, function);
    end_curses_terminal();
    return status;
}
