/*
 * Takes a program from its launch check to the closing of its message file. run_program calls
 * program_start, the given function and program_end; program_start resets the process-wide state
 * before it fills g_launch and loads anything. Other subsystems join that reset through
 * add_state_reset.
 */
#include "startup.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <vector>

#include "help/message_window.h"
#include "storage/holiday_notice.h"
#include "storage/sysparms.h"

namespace {
LaunchSettings g_launch;

// The list is created at the first call, so static initialisers in other files can register before
// this file's own statics are set up.
std::vector<void (*)()>& reset_hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

LaunchSettings& launch_settings() { return g_launch; }

void reset_launch_settings() {
    g_launch = LaunchSettings{};
    // LaunchSettings{} leaves field_map all zero; the starting state is entry i holding i.
    for (int i = 0; i < 22; ++i) g_launch.field_map[i] = static_cast<int16_t>(i);
}

bool add_state_reset(void (*reset)()) {
    if (reset) reset_hooks().push_back(reset);
    return true;
}

void reset_program_state() {
    reset_launch_settings();
    reset_system_parameters();
    reset_message_file_state();
    // Hooks run in the order of registration, which is not fixed between source files, so none may
    // depend on another.
    for (auto hook : reset_hooks()) hook();
}

int launch_number(const char* text) {
    if (!text) return 0;
    // std::isspace and std::isdigit are undefined for negative char values, hence unsigned char.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; std::isdigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // The cap is one above INT_MAX so that -2147483648 can still be reached; a positive value
        // is cut once more below. Capping at each digit keeps long input from overflowing.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

bool launch_check(int argc, const char* const* argv) {
    if (argc < 5 || !argv) return false;
    for (int i = 1; i <= 4; ++i)
        if (!argv[i]) return false;
    return argv[1][0] == kStartLetter;
}

void apply_launch_arguments(int argc, const char* const* argv, const char* message_file_name) {
    reset_launch_settings();
    LaunchSettings& s = g_launch;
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
    // Character 0 is skipped: "3YYN" gives menu code 3 and the flags Y, Y, N, followed by four N.
    for (size_t i = 0; i < s.bundle_flags.size() && i + 1 < s.menu_argument.size(); ++i)
        s.bundle_flags[i] = s.menu_argument[i + 1];
    s.item = launch_number(argv[4]);
    for (int i = 0; i < 22; ++i) s.field_map[i] = static_cast<int16_t>(i);
}

bool program_start(int argc, const char* const* argv, const char* message_file_name) {
    if (!launch_check(argc, argv)) {
        std::fputs(kRefusalLine, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
    }
    // Must come before the arguments are applied, since it resets the launch settings too.
    reset_program_state();
    apply_launch_arguments(argc, argv, message_file_name);
    message_window(0);  // a missing message file only means no messages
    load_system_parameters();
    if (sys_parms().loaded) holiday_notice();
    return true;
}

void program_end() { message_window(-1); }

int run_program(int argc, const char* const* argv, const char* message_file_name, ProgramFunction function) {
    // A refused launch has opened nothing, so program_end is not called.
    if (!program_start(argc, argv, message_file_name)) return 0;
    if (function) function();
    program_end();
    return 0;
}
