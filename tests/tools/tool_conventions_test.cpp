// Every tool follows the conventions of the command line: --help and
// --version on standard output with status 0, and an unknown option named on
// standard error with status 2.
#include <gtest/gtest.h>

#include <string>

#include "support/installation.h"
#include "support/shell.h"

namespace {

// Runs each listed program through the shell three times and checks exit status and captured text.
// The last part of a path is also the name expected in the output, so the two must agree.
const char* const kTools[] = {
    "tools/msgc/msgc",         "tools/keyecho/keyecho",     "tools/orbinstall/orbinstall",
    "tools/orbsplit/orbsplit", "tools/orbchart/orbchart",   "tools/orbrender/orbrender",
    "tools/cqvt/cqvt",         "tools/orbimport/orbimport", "tools/orbreport/orbreport",
    "tools/orbdb/orbdb",       "tools/demodata/demodata",   "tools/orbdaily/orbdaily",
};

// Without a slash, npos + 1 wraps to 0 and the whole path is returned.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(ToolConventions, HelpVersionAndABadOption) {
    for (const char* path : kTools) {
        const std::string name = name_of(path);
        SCOPED_TRACE(name);
        const std::string tool = shell_quote(built_program(path).string());
        const auto [help_status, help] = run_command(tool + " --help 2>/dev/null");
        EXPECT_EQ(help_status, 0);
        EXPECT_NE(help.find("Usage: " + name), std::string::npos) << help;
        EXPECT_NE(help.find("--version"), std::string::npos) << help;
        const auto [version_status, version] = run_command(tool + " --version 2>/dev/null");
        EXPECT_EQ(version_status, 0);
        // Searching backwards from position 0 can match only there, so this is a prefix test.
        EXPECT_EQ(version.rfind(name + " (ORB MarketSavvy) ", 0), 0u) << version;
        // The order of the redirections matters: standard error takes over the captured stream
        // before standard output is discarded. Reversed, both would be lost.
        const auto [bad_status, bad] = run_command(tool + " --no-such-option 2>&1 >/dev/null");
        EXPECT_EQ(bad_status, 2);
        EXPECT_NE(bad.find(name + ": "), std::string::npos) << bad;
        EXPECT_NE(bad.find("--no-such-option"), std::string::npos) << bad;
    }
}

}  // namespace
