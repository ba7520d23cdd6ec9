// The conventions every tool's command line follows, on CLI11: --help and
// --version, a usage error named with its option on standard error and exit
// status 2, and no exception leaving the parse.
#pragma once

#include <CLI/CLI.hpp>

// The suite's version, as --version prints it.
const char* suite_version();

// A tool's options: its name and a line on what it does; --version added.
void add_tool_conventions(CLI::App& app);

// The seconds a tool waits for a list another program keeps locked before
// it gives up with exit status 2 (program/storage_notice.h), and the option
// --wait SECONDS that sets them (0 to 86400).
inline constexpr int kDefaultToolWait = 30;
void add_wait_option(CLI::App& app, int& seconds);

// Parses the command line. Returns -1 when the tool goes on; otherwise the
// exit status: 0 after --help or --version (printed on standard output), 2
// for a usage error ("TOOL: the error" and a pointer to --help on standard
// error).
int parse_tool_options(CLI::App& app, int argc, const char* const* argv);
