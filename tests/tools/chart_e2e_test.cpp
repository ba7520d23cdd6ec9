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

namespace fs = std::filesystem;

namespace {

class Session {
public:
    explicit Session(const std::string& command) : socket_("orb-chart-" + std::to_string(::getpid())) {
        const std::string env = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color sh -c " + shell_quote(command);
        ok_ = std::system((tmux() + " new-session -d -x 80 -y 25 -s main " + shell_quote(env)).c_str()) == 0;
    }
    ~Session() { std::system((tmux() + " kill-server 2>/dev/null").c_str()); }
    bool ok() const { return ok_; }
    std::string screen() const { return command_output(tmux() + " capture-pane -p -t main 2>/dev/null"); }
    void keys(const std::string& k) const { std::system((tmux() + " send-keys -t main " + k).c_str()); }
    void type(const std::string& text) const {
        std::system((tmux() + " send-keys -t main -l " + shell_quote(text)).c_str());
    }
    // Waits for the text, passing the holiday notice when the installation's
    // table has run out (it does late in the year).
    bool wait_for(const std::string& text, int seconds = 20) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const std::string s = screen();
            if (s.find(text) != std::string::npos) return true;
            if (s.find("Press any key to exit help message.") != std::string::npos) keys("Enter");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string tmux() const { return "tmux -u -L " + socket_ + " -f /dev/null"; }
    std::string socket_;
    bool ok_ = false;
};

TEST(ChartEndToEnd, StockChartFromTheMenuBecomesAPicture) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    std::string templ = (fs::temp_directory_path() / "orb-chart-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path home(templ);
    const fs::path picture = home / "charts" / "acme.png";
    fs::create_directories(picture.parent_path());
    const std::string start = "ORB_PRINTER=" + shell_quote(picture.string()) + " " + std::string(ORB_SOURCE_DIR) +
                              "/demo.sh --no-build --build-dir " + shell_quote(ORB_BINARY_DIR) + " --dir " +
                              shell_quote((home / "demo").string());
    {
        Session t(start);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();
        ASSERT_TRUE(t.wait_for("Stock Charts")) << t.screen();
        // The menu line " N  Stock Charts": its number starts it.
        const std::string menu = t.screen();
        const size_t at = menu.find("  Stock Charts");
        ASSERT_NE(at, std::string::npos);
        ASSERT_GT(at, 0u);
        t.keys(std::string(1, menu[at - 1]));
        ASSERT_TRUE(t.wait_for("Enter the ticker symbol for the stock chart to be printed.")) << t.screen();
        t.type("ACME");
        t.keys("Enter");
        // The chart is printed and the prompt comes back for the next one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(home / "charts" / "acme-1.png") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(t.wait_for("Enter the ticker symbol")) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Chart picture: " + (home / "charts" / "acme-1.png").string().substr(0, 60)))
            << "cqvt tells where the page went\n" << t.screen();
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
