// The price update and the stop loss report as a user meets them: from the
// menu shell in tmux, over the demo installation, with the printer output
// going to a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "portrpt/price_update.h"
#include "pricefile/pricefile.h"
#include "storage/codec.h"
#include "support/installation.h"
#include "support/shell.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// Presses Enter when a notice of a program start (the holiday table) shows.
void pass_notice(const TmuxPane& t) {
    const std::string s = t.screen();
    if (s.find("Press any key to continue.") != std::string::npos ||
        s.find("Press any key to exit help message.") != std::string::npos) {
        t.keys("Enter");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The close of the price file's last day, as orbreport writes prices.
std::string last_close(const fs::path& data, const char* symbol) {
    TickerFile f;
    if (open_ticker_file((data / symbol).string(), f) != 1) return "no file";
    const DatedClose last = close_on_or_before(f, f.header.last_day);
    close_ticker_file(f);
    // The price the record holds: the nearest one its form can keep.
    char s[32];
    std::snprintf(s, sizeof s, "%.4f", static_cast<double>(nearest_storable_units(last.close)) / 10000.0);
    std::string t = s;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
}

TEST(ReportsEndToEnd, UpdateADemoAccountThenPrintItsCrossedStopsToAFile) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-reports");
    ASSERT_FALSE(home.empty());
    const fs::path demo = home / "demo";
    const fs::path out = home / "report.prn";
    const std::string start = "ORB_PRINTER=" + shell_quote(out.string()) + " " + std::string(ORB_SOURCE_DIR) +
                              "/demo.sh --no-build --build-dir " + shell_quote(ORB_BINARY_DIR) + " --dir " +
                              shell_quote(demo.string());
    {
        TmuxPane t(start, "xterm-256color");
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();
        ASSERT_TRUE(t.wait_for("Update Portfolio Prices")) << t.screen();
        t.keys("5");
        ASSERT_TRUE(t.wait_past_notices("Enter an account code.")) << t.screen();
        ASSERT_TRUE(t.wait_for("Update Portfolio With The Most Recent Prices")) << t.screen();
        t.keys("C-d");
        t.type("1");
        t.keys("Enter");
        // The update ends with its result, which the menu shows again.
        ASSERT_TRUE(t.wait_for("Press any key to go back.")) << t.screen();
        ASSERT_TRUE(t.wait_for("Account 1: ")) << t.screen();
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for("Main Menu")) << "back in the menu after the update\n" << t.screen();
        EXPECT_TRUE(t.wait_for("Account 1: ")) << t.screen();

        t.keys("6");
        // The menu stays on the screen until the report starts: wait for
        // the page to be ejected, then for the menu.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(out) && !read_file(out).empty() && read_file(out).back() == '\f') break;
            pass_notice(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(t.wait_for("Main Menu")) << "back in the menu after the report\n" << t.screen();
        // The menu tells where the report went (the path may be cut at the screen's edge).
        EXPECT_TRUE(t.wait_for(("1 page printed to the file " + out.string()).substr(0, 70))) << t.screen();
        EXPECT_TRUE(t.wait_for("Stop loss report: 4 crossed stops in 2 accounts")) << t.screen();
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone());
    }
    const std::string printed = read_text_file(out);
    ASSERT_NE(printed.find("Stop Loss Report"), std::string::npos) << printed;
    // The demo's crossed stops: account 1 sells ACME and covers CDRX; account
    // 12 sells DLTA and covers HRVS. The holding positions are not printed.
    for (const char* crossed : {"ACME", "CDRX", "DLTA", "HRVS"})
        EXPECT_NE(printed.find(crossed), std::string::npos) << crossed << "\n" << printed;
    for (const char* holding : {"BRKL", "EMBR", "GRNT", "IRON"})
        EXPECT_EQ(printed.find(holding), std::string::npos) << holding << "\n" << printed;
    EXPECT_EQ(printed.back(), '\f');

    // The update gave account 1 the last closes of its price files.
    const auto [status, csv] =
        run_command("cd " + shell_quote(demo.string()) + " && " +
                    shell_quote(built_program("tools/orbreport/orbreport").string()) + " stops --csv");
    EXPECT_EQ(status, 1) << csv;
    const std::string acme = "1,1000,";
    const size_t row = csv.find("\n" + acme);
    ASSERT_NE(row, std::string::npos) << csv;
    const std::string line = csv.substr(row + 1, csv.find('\n', row + 1) - row - 1);
    // account,number,date,direction,ticker,quantity,price,current,...
    size_t at = 0;
    for (int i = 0; i < 7; ++i) at = line.find(',', at) + 1;
    const std::string close = last_close(demo / "DATA", "ACME");
    EXPECT_EQ(line.substr(at, line.find(',', at) - at), close) << line;
    fs::remove_all(home);
}

}  // namespace
