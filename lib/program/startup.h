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

// The launch settings of a run that the menu shell did not start (a tool, a
// script, a benchmark): current_day `day`, the menu code and item the shell
// would give for the function, every bundle flag 'N'; the rest as a fresh
// run has them (date order MDY, the identity field map).
void set_launch_settings(DayNumber day, int menu_code, int item, const char* message_file_name);

// The one way to start a program function without a screen: a fresh state,
// the storage's lock waits told on standard error and given up after
// kDefaultToolWait seconds (storage_notice.h), those launch settings, the
// settings file (its faults told on standard
// error as "NAME: ...", and false returned), the system parameters of the
// current directory. The caller tells a missing SYSPARMS.IDX
// (sys_parms().loaded) as suits it.
bool start_without_screen(const char* name, DayNumber day, int menu_code, int item,
                          const char* message_file_name = "QVTMOD1.MSG");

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
// The main of each program: run_program on the user's terminal. The curses
// backend takes the terminal only at the first screen, and only after the
// launch check passed (a refused start never reaches it); it gives the
// terminal back at the end.
int run_program_on_terminal(int argc, const char* const* argv, const char* message_file_name, ProgramFunction function);
