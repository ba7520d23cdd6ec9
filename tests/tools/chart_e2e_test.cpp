// A chart as a user makes one: cqvt started by demo.sh in tmux with the
// printer set to a picture, "Stock Charts" chosen, a demo ticker typed; the
// page arrives as a PNG and cqvt names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "render/png_pages.h"
#include "support/shell.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

TEST(ChartEndToEnd, StockChartFromTheMenuBecomesAPicture) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-chart");
    ASSERT_FALSE(home.empty());
    const fs::path picture = home / "charts" / "acme.png";
    fs::create_directories(picture.parent_path());
    const std::string start = "ORB_PRINTER=" + shell_quote(picture.string()) + " " + std::string(ORB_SOURCE_DIR) +
                              "/demo.sh --no-build --build-dir " + shell_quote(ORB_BINARY_DIR) + " --dir " +
                              shell_quote((home / "demo").string());
    {
        TmuxPane t(start, "xterm-256color");
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_past_notices("Main Menu")) << t.screen();
        ASSERT_TRUE(t.wait_past_notices("Stock Charts")) << t.screen();
        // The menu line " N  Stock Charts": its number starts it.
        const std::string menu = t.screen();
        const size_t at = menu.find("  Stock Charts");
        ASSERT_NE(at, std::string::npos);
        ASSERT_GT(at, 0u);
        t.keys(std::string(1, menu[at - 1]));
        ASSERT_TRUE(t.wait_past_notices("Enter the ticker symbol for the stock chart to be printed.")) << t.screen();
        t.type("ACME");
        t.keys("Enter");
        // The chart is printed and the prompt comes back for the next one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(home / "charts" / "acme-1.png") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(t.wait_past_notices("Enter the ticker symbol")) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.wait_past_notices(
            ("1 page printed as the picture " + (home / "charts" / "acme-1.png").string()).substr(0, 78)))
            << "cqvt tells where the page went\n"
            << t.screen();
        EXPECT_TRUE(t.wait_for("Charts printed: ACME")) << t.screen();
        t.keys("Escape");
    }
    PageImage page;
    ASSERT_TRUE(read_page_png((home / "charts" / "acme-1.png").string(), page));
    EXPECT_TRUE(page.marked);
    EXPECT_FALSE(fs::exists(home / "charts" / "acme-2.png")) << "one chart, one page";
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
