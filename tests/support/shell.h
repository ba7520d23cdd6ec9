// Running shell commands from tests: programs of the build, tmux sessions.
#pragma once

#include <string>
#include <utility>

// `s` in single quotes for sh, each ' inside written as '\''.
std::string shell_quote(const std::string& s);
// Runs `command` with sh: its exit status (-1 when it could not be run or
// did not exit normally) and what it wrote on standard output.
std::pair<int, std::string> run_command(const std::string& command);
// What `command` wrote on standard output, whatever its status.
std::string command_output(const std::string& command);

// How a program ended and what it wrote on each stream.
struct ToolRun {
    int status = -1;
    std::string out, err;
};
// Runs `program` with `args` (already quoted for sh) in the directory `dir`;
// standard error goes through the file stderr.txt there.
ToolRun run_in_directory(const std::string& dir, const std::string& program, const std::string& args);
