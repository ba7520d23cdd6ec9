// The curses backend in real terminals: the account list of portmgr in a
// tmux pane under several TERM values, its output logged to look for the
// cursor sequences, its cursor read from tmux.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/shell.h"
#include "support/tmux.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

// Gives today's local date as the day number passed to portmgr. tm_year counts from 1900 and
// tm_mon from 0, so 124 and 0 mean January 2024.
std::string today_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return std::to_string(day_from_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}

// Polls the condition for up to ten seconds.
bool eventually(const std::function<bool()>& done) {
    // The condition is tried before the first sleep, so one that already holds costs no time.
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// An installation with the account list of portmgr started in it.
class AccountListPane {
public:
    explicit AccountListPane(const std::string& term) : home_(make_temp_dir("orb-cursor")) {
        if (home_.empty() || !make_test_installation(home_)) return;
        const std::string portmgr = std::string(ORB_BINARY_DIR) + "/portmgr/portmgr";
        pane_.emplace(
            "cd " + shell_quote(home_.string()) + " && " + shell_quote(portmgr) + " Q " + today_text() + " 1NNNNNNN 0",
            term);
    }
    ~AccountListPane() {
        pane_.reset();
        std::error_code ec;
        if (!home_.empty()) fs::remove_all(home_, ec);
    }
    bool ok() const { return pane_ && pane_->ok(); }
    const TmuxPane& pane() const { return *pane_; }

private:
    fs::path home_;
    std::optional<TmuxPane> pane_;
};

TEST(CursesTerminal, InsShowsTheModeWithTheCursorShape) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (const char* term : {"xterm-256color", "tmux-256color"}) {
        SCOPED_TRACE(term);
        AccountListPane a(term);
        ASSERT_TRUE(a.ok());
        const TmuxPane& t = a.pane();
        ASSERT_TRUE(t.wait_for("Enter account code.")) << t.screen();
        // The editor starts in overwrite mode: an underline.
        ASSERT_TRUE(t.wait_for_output("\033[3 q")) << "no underline shape";
        // ESC [ n space q sets the cursor shape: 1 is a block, 3 an underline and 0 the terminal's
        // default.
        EXPECT_EQ(t.output().find("\033[1 q"), std::string::npos) << "a block before Ins";
        t.keys("IC");
        EXPECT_TRUE(t.wait_for_output("\033[1 q")) << "Ins gives the block";
        EXPECT_EQ(t.format("#{cursor_flag}"), "1");
        // The log still holds the first underline, so the wait after the second Ins can succeed at
        // once. With the position of the last block noted here, an underline found behind it
        // proves the change back.
        const size_t block = t.output().rfind("\033[1 q");
        t.keys("IC");
        EXPECT_TRUE(t.wait_for_output("\033[3 q")) << "Ins again gives the underline";
        eventually([&] { return t.output().rfind("\033[3 q") > block; });
        EXPECT_GT(t.output().rfind("\033[3 q"), block) << "the underline comes back after the block";
        t.keys("Escape");
        ASSERT_TRUE(t.wait_gone());
        // The user's own cursor shape is given back at the end.
        const std::string out = t.output();
        // The last reset has to lie behind the last underline; one sent earlier would leave the
        // user with the program's shape.
        const size_t reset = out.rfind("\033[0 q");
        ASSERT_NE(reset, std::string::npos) << "no reset of the shape";
        EXPECT_GT(reset, out.rfind("\033[3 q"));
    }
}

TEST(CursesTerminal, ARefusedKeyAfterInsLeavesTheCursorVisible) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (const char* term : {"vt220", "rxvt", "xterm-256color"}) {
        SCOPED_TRACE(term);
        AccountListPane a(term);
        ASSERT_TRUE(a.ok());
        const TmuxPane& t = a.pane();
        ASSERT_TRUE(t.wait_for("Enter account code.")) << t.screen();
        // Walks through the form to a number field. Waiting for each prompt before the next key
        // makes sure that the keys reach the intended field.
        t.type("77");
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for("Enter description or name of account."));
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for("Enter name of broker."));
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for("Enter principal protect percent"));
        t.keys("IC");
        t.type("x");  // no letter in a number field: refused with the bell
        t.type("8");
        ASSERT_TRUE(t.wait_for("Enter principal protect percent"));
        std::string flag;
        // Asked again until the flag is 1, so a cursor hidden for a moment is no failure. The last
        // answer stays in flag for the check below.
        eventually([&] { return (flag = t.format("#{cursor_flag}")) == "1"; });
        EXPECT_EQ(flag, "1") << "the cursor of the field is hidden";
        // It shows in the field being edited.
        EXPECT_EQ(t.format("#{cursor_y}"), "21") << "on the edit line";
        t.keys("Escape");
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone());
    }
}

TEST(CursesTerminal, KeypadDigitsInApplicationModeReachTheField) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    AccountListPane a("xterm-256color");
    ASSERT_TRUE(a.ok());
    const TmuxPane& t = a.pane();
    ASSERT_TRUE(t.wait_for("Enter account code.")) << t.screen();
    // curses has put the keypad in application mode.
    ASSERT_TRUE(t.wait_for_output("\033=")) << "no application keypad";
    t.type("5");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Enter description or name of account."));
    // In application mode the keypad sends sequences that begin with Escape instead of plain
    // digits. Each digit and the point are pressed once, so a key translated wrongly shows up in
    // 12.50346789.
    t.keys("KP1 KP2 KP. KP5 KP0 KP3 KP4 KP6 KP7 KP8 KP9");
    EXPECT_TRUE(t.wait_for("12.50346789")) << t.screen();
    t.keys("Escape");
    t.keys("Escape");
    EXPECT_TRUE(t.wait_gone());
}

TEST(CursesTerminal, ATerminalThatCannotPlaceTheCursorGetsOneLineAndStatus1) {
    const fs::path home = make_temp_dir("orb-dumb");
    ASSERT_TRUE(make_test_installation(home));
    const std::string err = (home / "err.txt").string();
    for (const char* term : {"dumb", "no-such-terminal"}) {
        SCOPED_TRACE(term);
        const auto [status, out] = run_command("cd " + shell_quote(home.string()) + " && TERM=" + term + " " +
                                               shell_quote(std::string(ORB_BINARY_DIR) + "/portmgr/portmgr") + " Q " +
                                               today_text() + " 1NNNNNNN 0 </dev/null 2>" + shell_quote(err));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, "") << "nothing of a screen";
        std::ifstream in(err);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all, std::string("This program needs a terminal that can place the cursor; TERM=") + term +
                           " cannot. Run it in a terminal such as xterm or the Linux console.\n");
    }
    EXPECT_FALSE(fs::exists(home / "DATA" / "ACCLIST.IDX")) << "the account list did not open its files";
    std::error_code ec;
    fs::remove_all(home, ec);
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A program that ends before its first screen (here on a fault of orb.conf)
// has read the terminal description but sends the terminal nothing, and
// leaves its modes as it found them.
TEST(CursesTerminal, AProgramEndingBeforeItsFirstScreenLeavesTheTerminalAlone) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-no-screen");
    ASSERT_TRUE(make_test_installation(home));
    {
        std::ofstream conf(home / "orb.conf", std::ios::app);
        conf << "power_loss = maybe\n";
    }
    const std::string portmgr = std::string(ORB_BINARY_DIR) + "/portmgr/portmgr";
    {
        TmuxPane t("cd " + shell_quote(home.string()) + " && stty -g >modes.before && " + shell_quote(portmgr) + " Q " +
                       today_text() + " 1NNNNNNN 0 2>err.txt; echo status $? >status.txt; stty -g >modes.after",
                   "xterm-256color");
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(
            eventually([&] { return fs::exists(home / "modes.after") && !file_text(home / "modes.after").empty(); }));
        const std::string out = t.output();
        EXPECT_EQ(out.find('\033'), std::string::npos) << "curses sent something: " << testing::PrintToString(out);
    }
    EXPECT_EQ(file_text(home / "status.txt"), "status 1\n");
    EXPECT_NE(file_text(home / "err.txt").find("power_loss must be on or off"), std::string::npos);
    EXPECT_EQ(file_text(home / "modes.after"), file_text(home / "modes.before"));
    std::error_code ec;
    fs::remove_all(home, ec);
}

// Under strace: the terminal description is read once, and a screen
// reaches the terminal in as few writes as curses' buffer allows. Its buffer
// holds (rows + 2) x (columns + 6) bytes: the first frame of 80 x 25 in
// UTF-8 takes two, a change one; a write after every cursor move would be
// some sixty for the first screen.
TEST(CursesTerminal, TheDescriptionIsReadOnceAndAFrameGoesOutWhole) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    const fs::path home = make_temp_dir("orb-one-write");
    ASSERT_TRUE(make_test_installation(home));
    const std::string portmgr = std::string(ORB_BINARY_DIR) + "/portmgr/portmgr";
    {
        TmuxPane t("cd " + shell_quote(home.string()) + " && strace -o trace.txt -e trace=openat,write -s 100000 " +
                       shell_quote(portmgr) + " Q " + today_text() + " 1NNNNNNN 0",
                   "xterm-256color");
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_past_notices("Enter account code.")) << t.screen();
        t.type("7");
        ASSERT_TRUE(t.wait_for("7"));
        t.keys("Escape");
        ASSERT_TRUE(t.wait_gone());
    }
    std::ifstream trace(home / "trace.txt");
    int descriptions = 0, writes = 0, frame_pieces = 0;
    for (std::string line; std::getline(trace, line);) {
        if (line.rfind("openat(", 0) == 0 && line.find("terminfo/") != std::string::npos &&
            line.find(" = -1") == std::string::npos)
            ++descriptions;
        if (line.rfind("write(1,", 0) != 0) continue;
        ++writes;
        // The account list's frame: its title line and its prompt line.
        if (line.find("description") != std::string::npos || line.find("Enter account code.") != std::string::npos)
            ++frame_pieces;
    }
    EXPECT_EQ(descriptions, 1);
    EXPECT_GE(frame_pieces, 1);
    EXPECT_LE(frame_pieces, 2) << "the first frame went out in pieces";
    EXPECT_LE(writes, 16) << "the screens went out in pieces";
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
