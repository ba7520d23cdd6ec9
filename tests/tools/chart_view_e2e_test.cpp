// The chart view as a user meets it: cqvt started by demo.sh in tmux, "View
// Chart" chosen, a demo ticker typed, a day right, more days per column, the
// next panels, and Esc back to the menu with the menu whole again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "support/shell.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// Braille patterns are U+2800 to U+28FF, in UTF-8 the bytes E2 A0 80 to E2 A3 BF, so the first two
// bytes are enough to recognise one.
bool has_braille(const std::string& screen) {
    return screen.find("\xE2\xA0") != std::string::npos || screen.find("\xE2\xA1") != std::string::npos ||
           screen.find("\xE2\xA2") != std::string::npos || screen.find("\xE2\xA3") != std::string::npos;
}

// Waits until the screen no longer holds the text.
bool wait_without(const TmuxPane& t, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (t.screen().find(text) != std::string::npos) {
        // The deadline is looked at after a reading of the screen, so a text that is already gone
        // succeeds at once.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(ChartViewEndToEnd, ViewChartFromTheMenuAndBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-view");
    ASSERT_FALSE(home.empty());
    const std::string start = "ORB_GRAPHICS=symbols " + std::string(ORB_SOURCE_DIR) +
                              "/demo.sh --no-build --build-dir " + shell_quote(ORB_BINARY_DIR) + " --dir " +
                              shell_quote((home / "demo").string());
    {
        // The inner block ends the pane's life before the directory it works in is removed.
        TmuxPane t(start, "xterm-256color");
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_past_notices("View Chart")) << t.screen();
        const std::string menu = t.screen();
        const size_t at = menu.find("  View Chart");
        ASSERT_NE(at, std::string::npos);
        // The character before the two blanks is the entry's key. Taking it from the screen keeps
        // the test working when the menu is renumbered.
        t.keys(std::string(1, menu[at - 1]));
        ASSERT_TRUE(t.wait_past_notices("Enter the ticker symbol for the stock chart to be shown.")) << t.screen();
        t.type("ACME");
        t.keys("Enter");
        // This text marks the chart as drawn; looking for its dots earlier could catch the prompt
        // still on screen.
        ASSERT_TRUE(t.wait_for("1 day per column")) << t.screen();
        EXPECT_TRUE(has_braille(t.screen())) << t.screen();
        EXPECT_NE(t.screen().find("Vol Osc"), std::string::npos);
        // The move itself isn't checked; the wait after "+" shows that the view still takes keys.
        t.keys("Right");
        t.keys("+");
        ASSERT_TRUE(t.wait_for("2 days per column")) << t.screen();
        t.keys("Tab");
        // Tab removes panels, so the test waits for a text to vanish; "Accum %" must remain, which
        // rules out an empty screen.
        ASSERT_TRUE(wait_without(t, "Vol Osc")) << "Tab: the first panel alone\n" << t.screen();
        EXPECT_NE(t.screen().find("Accum %"), std::string::npos) << t.screen();
        t.keys("Escape");
        // The first Escape leads back to the prompt and the second to the menu, so each step is
        // awaited before the next key.
        ASSERT_TRUE(t.wait_for("Enter the ticker symbol")) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.wait_past_notices("Main Menu")) << t.screen();
        EXPECT_FALSE(has_braille(t.screen())) << "the menu is whole again\n" << t.screen();
        EXPECT_EQ(t.screen().find("per column"), std::string::npos) << t.screen();
        t.keys("Escape");
    }
    std::error_code ec;
    // With an error code passed in, a failed removal doesn't throw and can't fail the test.
    fs::remove_all(home, ec);
}

}  // namespace
