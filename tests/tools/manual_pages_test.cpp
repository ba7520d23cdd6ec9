// The manual pages: one for every program and tool and one for orb.conf,
// each rendered by man without a warning, the tools' NAME lines taken from
// the README's tools table, and all installed under share/man.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/installation.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

// Checks the manual pages twice, first as they lie in the build tree and then as an install step
// copies them under a scratch prefix. The list of tools and their descriptions are read from the
// source tree at run time, so a new tool directory is held to the same checks without an edit
// here. Both tests skip unless man and help2man are found.
const fs::path kMan = fs::path(ORB_BINARY_DIR) / "man";

std::vector<std::string> tool_names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(ORB_SOURCE_DIR) / "tools"))
        if (e.is_directory() && fs::exists(e.path() / "CMakeLists.txt")) out.push_back(e.path().filename().string());
    return out;
}

// The README's row of the tool: its description column.
std::string readme_row(const std::string& tool) {
    std::ifstream in(fs::path(ORB_SOURCE_DIR) / "README.md");
    // The match includes the backquotes and both column bars, so a tool whose name merely begins
    // another's cannot take its row. For "| `orbsplit` | applies a stock split |" the prefix is 15
    // characters, and dropping the closing " |" leaves "applies a stock split". An empty
    // description fails the size test and yields an empty string, as a missing row does.
    const std::string start = "| `" + tool + "` | ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0 && line.size() > start.size() + 2)
            return line.substr(start.size(), line.size() - start.size() - 2);
    return {};
}

bool have_man() { return run_command("command -v man >/dev/null && command -v help2man >/dev/null").first == 0; }

TEST(ManualPages, EveryProgramAndToolHasAPageThatRendersCleanly) {
    if (!have_man()) GTEST_SKIP() << "man or help2man is not installed";
    std::vector<fs::path> pages = {kMan / "man5" / "orb.conf.5"};
    for (const char* program : {"portmgr", "portrpt", "chartrpt"})
        pages.push_back(kMan / "man1" / (std::string(program) + ".1"));
    for (const std::string& tool : tool_names()) {
        EXPECT_FALSE(readme_row(tool).empty()) << tool << " has no row in the README's tools table";
        pages.push_back(kMan / "man1" / (tool + ".1"));
    }
    for (const fs::path& page : pages) {
        SCOPED_TRACE(page.filename().string());
        ASSERT_TRUE(fs::exists(page));
        // The order of the redirections matters: stderr goes to the captured output first, then
        // the rendered page is discarded, leaving only warnings. The echo adds man's own exit
        // status to that text, so one comparison covers both.
        const auto [status, out] = run_command("MANWIDTH=80 man --warnings -l " + shell_quote(page.string()) +
                                               " 2>&1 >/dev/null; echo \"status $?\"");
        EXPECT_EQ(out, "status 0\n") << "man said: " << out;
        const std::string text = command_output("MANWIDTH=80 man -l " + shell_quote(page.string()) + " 2>/dev/null");
        EXPECT_NE(text.find("NAME"), std::string::npos) << text;
    }
    // A tool's NAME line is its README description.
    const std::string orbsplit =
        command_output("MANWIDTH=400 man -l " + shell_quote((kMan / "man1/orbsplit.1").string()));
    // The width of 400 keeps the NAME line from wrapping, which would split the searched phrase.
    EXPECT_NE(orbsplit.find("orbsplit - applies a stock split"), std::string::npos) << orbsplit;
}

TEST(ManualPages, InstalledUnderShareMan) {
    if (!have_man()) GTEST_SKIP() << "man or help2man is not installed";
    const fs::path prefix = fs::temp_directory_path() / ("orb_install_" + std::to_string(::getpid()));
    // Leftovers under a reused process id would otherwise satisfy the checks below.
    fs::remove_all(prefix);
    const auto [status, out] = run_command("cmake --install " + shell_quote(ORB_BINARY_DIR) + " --prefix " +
                                           shell_quote(prefix.string()) + " 2>&1");
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/orbinstall.1"));
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/portmgr.1"));
    EXPECT_TRUE(fs::exists(prefix / "share/man/man5/orb.conf.5"));
    EXPECT_TRUE(fs::exists(prefix / "bin/orbinstall"));
    fs::remove_all(prefix);
}

}  // namespace
