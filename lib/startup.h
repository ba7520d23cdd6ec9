// Start-up and shut-down shared by the three programs: the launch check,
// the process-wide launch settings and the program's message file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "orb_types.h"

// The letter that the menu shell puts first in argument 1.
inline constexpr char kStartLetter = 'Q';
inline constexpr const char* kRefusalLine = "Please type CQVT <CR> to Start ORB MarketSavvy";

// Process-wide settings set once by start-up; reset_launch_settings() gives
// a test a fresh program run in the same process.
struct LaunchSettings {
    DayNumber current_day = 0;
    std::array<char, 5> date_order{'M', 'D', 'Y', '/', '\0'};
    int16_t decimal_price_entry = 0;
    int16_t message_no_wait = 0;
    std::string message_file_name = "QVTMOD1.MSG";
    std::array<int16_t, 22> field_map{};
    int menu_code = 0;                 // leading digits of argument 3
    std::array<char, 7> bundle_flags{}; // characters 1..7 of argument 3 ('Y'/'N')
    int item = 0;                      // argument 4
    std::string menu_argument;         // argument 3 as given
};

LaunchSettings& launch_settings();
void reset_launch_settings();

// Reads a decimal launch argument as atoi does: leading blanks, an optional
// sign, then digits up to the first other character; 0 when there are none.
// Saturates instead of overflowing.
int launch_number(const char* text);

// Step 1: true when there are at least four arguments after the program's
// name and argument 1 begins with the start letter.
bool launch_check(int argc, const char* const* argv);

// Fills the launch settings from the arguments (steps 2 to 4 and 6):
// current_day takes the low 16 bits of argument 2; bundle flags missing from
// a short argument 3 count as 'N'.
void apply_launch_arguments(int argc, const char* const* argv, const char* message_file_name);

// Steps 1 to 7: the launch check (on refusal the refusal line goes to
// standard output and false is returned, with nothing else done), the
// settings, the message file, the system parameters and the holiday check.
bool program_start(int argc, const char* const* argv, const char* message_file_name);
// Step 9: closes the message file.
void program_end();

// A whole program run: start-up, the function, shut-down. Returns the exit
// status (0, the refusal included).
using ProgramFunction = void (*)();
int run_program(int argc, const char* const* argv, const char* message_file_name, ProgramFunction function);

// Registers a function that gives a subsystem's process-wide state its
// initial values; reset_program_state() calls every registered one after
// resetting the launch settings, the system parameters and the message
// file. Use from a .cpp: `static const bool r = add_state_reset(&reset_x);`
bool add_state_reset(void (*reset)());
void reset_program_state();
