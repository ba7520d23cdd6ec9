// The line under cqvt's menu after a function, as a user sees it in tmux:
// what the program reported it did, and "Nothing was printed" with the
// reason whenever no page came out; the screens of long work seen while
// they run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/installation.h"
#include "support/shell.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

const std::string kTerm = "xterm-256color";

// A demo installation of its own, made once per test.
class MenuLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
        home_ = make_temp_dir("orb-menu-line");
        ASSERT_FALSE(home_.empty());
        demo_ = home_ / "demo";
        const auto [status, out] =
            run_command(std::string(ORB_SOURCE_DIR) + "/demo.sh --no-build --prepare-only --build-dir " +
                        shell_quote(ORB_BINARY_DIR) + " --dir " + shell_quote(demo_.string()));
        ASSERT_EQ(status, 0) << out;
    }
    void TearDown() override {
        std::error_code ec;
        if (!home_.empty()) fs::remove_all(home_, ec);
    }
    // cqvt in the demo with the printer setting.
    std::string cqvt(const std::string& printer) const {
        return "cd " + shell_quote(demo_.string()) + " && ORB_PRINTER=" + shell_quote(printer) + " " +
               shell_quote(built_program("tools/cqvt/cqvt").string());
    }
    // Starts the menu entry with the label by its key.
    static void choose(const TmuxPane& t, const std::string& label) {
        ASSERT_TRUE(t.wait_past_notices("  " + label)) << t.screen();
        const std::string menu = t.screen();
        const size_t at = menu.find("  " + label);
        ASSERT_GT(at, 0u);
        t.keys(std::string(1, menu[at - 1]));
    }
    // The rows under the menu's footer.
    static std::string note(const TmuxPane& t) {
        const std::string s = t.screen();
        const size_t footer = s.rfind("\u255b");  // the footer frame's last corner
        return footer == std::string::npos ? std::string() : s.substr(footer);
    }
    fs::path home_, demo_;
};

TEST_F(MenuLine, StockChartsWithoutATickerOrWithoutPricesPrintNothingAndSayWhy) {
    // A price file with a header and no day in it.
    {
        std::ifstream in(demo_ / "DATA" / "ACME.DAT", std::ios::binary);
        std::string header(512, '\0');
        in.read(header.data(), 512);
        write_file(demo_ / "DATA" / "EMPTY.DAT", header);
    }
    TmuxPane t(cqvt("PRINTER.OUT"), kTerm);
    ASSERT_TRUE(t.ok());
    choose(t, "Stock Charts");
    ASSERT_TRUE(t.wait_past_notices("Stock to chart:")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Nothing was printed: no ticker was chosen.")) << t.screen();

    choose(t, "Stock Charts");
    ASSERT_TRUE(t.wait_past_notices("Stock to chart:")) << t.screen();
    t.type("EMPTY");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("EMPTY has no prices up to")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Nothing was printed: EMPTY has no prices up to")) << t.screen();
    t.keys("Escape");
    EXPECT_TRUE(t.wait_gone());
    EXPECT_FALSE(fs::exists(demo_ / "PRINTER.OUT")) << "not even the printer's set-up bytes";
}

TEST_F(MenuLine, APrinterPromptAnsweredNTellsThePathOrCommandAndWhy) {
    const std::string nodir = (home_ / "nodir" / "rep.prn").string();
    {
        TmuxPane t(cqvt(nodir), kTerm);
        ASSERT_TRUE(t.ok());
        choose(t, "Stock Charts");
        ASSERT_TRUE(t.wait_past_notices("Stock to chart:")) << t.screen();
        t.type("ACME");
        t.keys("Enter");
        // The prompt's first row: the path and the system's reason.
        // (a long path loses its start on the screen)
        ASSERT_TRUE(t.wait_for("nodir/rep.prn: its folder does not exist")) << t.screen();
        EXPECT_NE(t.screen().find("Printer error: "), std::string::npos) << t.screen();
        t.type("N");
        ASSERT_TRUE(t.wait_for("Nothing was printed: the printer was not ready")) << t.screen();
        EXPECT_NE(note(t).find("rep.prn: its folder does not exist)."), std::string::npos) << note(t);
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone());
    }
    {
        TmuxPane t(cqvt("|false"), kTerm);
        ASSERT_TRUE(t.ok());
        choose(t, "Print Stop Loss Report");
        ASSERT_TRUE(t.wait_past_notices("Printer error: the command false ended at once with status 1")) << t.screen();
        t.type("n");
        ASSERT_TRUE(t.wait_for("Nothing was printed: the printer was not ready (the command false ended at once"))
            << t.screen();
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone());
    }
}

TEST_F(MenuLine, AReportPrintedTellsItsPagesAndWithoutAccountsNothing) {
    {
        TmuxPane t(cqvt("PRINTER.OUT"), kTerm);
        ASSERT_TRUE(t.ok());
        choose(t, "Print Stop Loss Report");
        ASSERT_TRUE(t.wait_past_notices("1 page printed to the file PRINTER.OUT")) << t.screen();
        EXPECT_TRUE(t.wait_for("Stop loss report: ")) << t.screen();
        // The bundle with the default flags prints neither of these reports.
        choose(t, "Complete Run (report bundle)");
        ASSERT_TRUE(t.wait_past_notices("Nothing was printed: no report of this program is chosen in Bundle Reports."))
            << t.screen();
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone());
    }
    for (const char* f : {"ACCLIST.IDX", "ACCLIST.DAT", "ACCLIST.JNL"}) fs::remove(demo_ / "DATA" / f);
    const auto size = fs::file_size(demo_ / "PRINTER.OUT");
    {
        TmuxPane t(cqvt("PRINTER.OUT"), kTerm);
        ASSERT_TRUE(t.ok());
        choose(t, "Print Profit Manager Report");
        ASSERT_TRUE(t.wait_past_notices("Nothing was printed: the Account List holds no account.")) << t.screen();
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone());
    }
    EXPECT_EQ(fs::file_size(demo_ / "PRINTER.OUT"), size);
}

// A command sink that waits before it reads: "Printing......" is on the
// screen meanwhile. The price update's ticker list and result stay up until
// a key is pressed, and the menu repeats the result.
TEST_F(MenuLine, WorkIsSeenWhileItRunsAndEndsWithItsResult) {
    const fs::path out = home_ / "slow.prn";
    TmuxPane t(cqvt("|sleep 2; cat > " + shell_quote(out.string())), kTerm);
    ASSERT_TRUE(t.ok());
    choose(t, "Print Profit Manager Report");
    ASSERT_TRUE(t.wait_past_notices("Printing......", 5)) << t.screen();
    EXPECT_FALSE(fs::exists(out) && fs::file_size(out) > 0) << "seen while the command had not yet read";
    ASSERT_TRUE(t.wait_for("1 page printed to the printer command sleep 2")) << t.screen();
    EXPECT_TRUE(t.wait_for("Profit manager report: ")) << t.screen();

    choose(t, "Update Portfolio Prices");
    ASSERT_TRUE(t.wait_past_notices("Enter an account code.")) << t.screen();
    t.keys("C-d");
    t.type("1");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Press any key to go back.")) << t.screen();
    const std::string screen = t.screen();
    for (const char* ticker : {"ACME", "BRKL", "CDRX"}) EXPECT_NE(screen.find(ticker), std::string::npos) << screen;
    EXPECT_NE(screen.find("transactions read"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Account 1: "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" kept, "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" without a close"), std::string::npos) << screen;
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();
    EXPECT_NE(note(t).find("Account 1: "), std::string::npos) << t.screen();
    t.keys("Escape");
    EXPECT_TRUE(t.wait_gone());
}

}  // namespace
