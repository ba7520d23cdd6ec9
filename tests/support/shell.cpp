/*
 * Runs commands through sh, taking standard output from a pipe and standard error from a file read
 * after the command has ended.
 */
#include "support/shell.h"

#include <sys/wait.h>

#include <tuple>

#include <cstdio>
#include <fstream>
#include <iterator>

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped one and opens it again.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::pair<int, std::string> run_command(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    // pclose waits for the command and returns a wait status, from which the exit code must be
    // extracted; death by a signal gives -1.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string command_output(const std::string& command) { return run_command(command).second; }

ToolRun run_in_directory(const std::string& dir, const std::string& program, const std::string& args) {
    // `dir` should be absolute: the shell opens this path after its cd, the stream below without
    // one.
    const std::string err_file = dir + "/stderr.txt";
    ToolRun r;
    std::tie(r.status, r.out) = run_command("cd " + shell_quote(dir) + " && " + shell_quote(program) + " " + args +
                                            " 2>" + shell_quote(err_file));
    std::ifstream in(err_file, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}
