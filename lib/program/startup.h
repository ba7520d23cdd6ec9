// Start-up and shut-down shared by the three programs: the launch check,
// the launch settings, the message file, the system parameters and the
// holiday notice.
#pragma once

#include "base/settings.h"
#include "base/state_reset.h"

// The letter that the menu shell puts first in argument 1.
inline constexpr char kStartLetter = 'Q';
inline constexpr const char* kRefusalLine = "Please type CQVT <CR> to Start ORB MarketSavvy";

// True when there are at least four arguments after the program's name and
// argument 1 begins with the start letter.
bool launch_check(int argc, const char* const* argv);

// Fills the launch settings from the arguments: current_day takes the low
// 16 bits of argument 2; bundle flags missing from a short argument 3 count
// as 'N'.
void apply_launch_arguments(int argc, const char* const* argv, const char* message_file_name);

// The launch check (on refusal the refusal line goes to standard output and
// false is returned, with nothing else done), then a fresh state, the launch
// settings, the message file, the system parameters and the holiday notice.
bool program_start(int argc, const char* const* argv, const char* message_file_name);
// Hands on what was printed and closes the message file.
void program_end();

// A whole program run: start-up, the function, shut-down. Returns the exit
// status (0, the refusal included).
using ProgramFunction = void (*)();
int run_program(int argc, const char* const* argv, const char* message_file_name, ProgramFunction function);
