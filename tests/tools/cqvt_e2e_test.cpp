// The menu shell and the programs as a user meets them: real binaries in a
// tmux session, keys sent with send-keys, the screen read with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "texts/day_number.h"
#include "storage/index.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/shell.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// The tests compare rows drawn with box characters, so every pane runs under this one terminal
// type and not under that of whoever starts the tests.
const std::string kTerm = "xterm-256color";

// Opens the account list from the menu, passing the holiday notice when the
// holiday table of the installation has run out (it does late in the year).
bool open_account_list(const TmuxPane& t) {
    // The key goes out once the menu is on the screen. A failure comes back as a bare false, so
    // callers wrap the call in ASSERT_TRUE and print the screen to show which step was missed.
    if (!t.wait_for("Main Menu")) return false;
    t.keys("3");
    return t.wait_past_notices("Enter account code.");
}

// Opens the portfolio from the menu (the fourth entry), passing the holiday
// notice, and picks the account.
bool open_portfolio(const TmuxPane& t, const std::string& account) {
    if (!t.wait_for("Main Menu")) return false;
    t.keys("4");
    if (!t.wait_past_notices("Enter an account code.")) return false;
    t.keys("C-d");
    t.type(account);
    t.keys("Enter");
    // Success leaves the program at the transaction prompt, so a caller can go straight on: Enter
    // there starts a new transaction and a plus steps to the next view.
    return t.wait_for("Enter number of old transaction");
}

// One field: its prompt must be showing before it is typed, since each field
// discards keys typed ahead of it.
void fill(const TmuxPane& t, const std::string& prompt, const std::string& text) {
    // ASSERT_TRUE leaves this helper, not the test that called it, and it needs a function
    // returning void. After a missing prompt nothing is typed, and the test runs on to its own
    // next check. An empty text sends Enter alone.
    ASSERT_TRUE(t.wait_for(prompt)) << "no prompt \"" << prompt << "\"\n" << t.screen();
    t.type(text);
    t.keys("Enter");
}

// Goes through the same installation folder twice: the first pane stores account 77 and looks it
// up in a reopened list, the second starts demo.sh with the same command line and must find it
// again. Between the two, the index is checked on disk.
TEST(CqvtEndToEnd, NewUserTypesAnAccountLeavesAndFindsItAgain) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-demo");
    ASSERT_FALSE(home.empty());
    // This folder does not exist yet, so the first start has to make the installation there and
    // the second one meets a finished one.
    const fs::path demo = home / "demo";
    const std::string start = std::string(ORB_SOURCE_DIR) + "/demo.sh --no-build --build-dir " +
                              shell_quote(ORB_BINARY_DIR) + " --dir " + shell_quote(demo.string());
    {
        TmuxPane t(start, kTerm);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(open_account_list(t)) << t.screen();
        // The calls follow the order of the fields in the form. Each waits for its own prompt, so
        // two calls swapped would time out on the first.
        fill(t, "Enter account code.", "77");
        fill(t, "Enter description or name of account.", "New user account");
        fill(t, "Enter name of broker.", "Corner Broker");
        fill(t, "Enter principal protect percent", "80");
        fill(t, "Enter profit protect percent", "40");
        fill(t, "Enter protect trigger percent", "20");
        // The percentages typed above, 80, 40 and 20, must land in the pri, pft and trg columns in
        // that order, so mixed-up fields show here.
        ASSERT_TRUE(t.wait_for("│77     New user account           Corner Broker            │  80    40    20  │"))
            << t.screen();
        // The finished row does not yet mean that the form takes keys again, so Escape is held
        // back until the first prompt is up for another account.
        ASSERT_TRUE(t.wait_for("Enter account code."));
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Main Menu")) << "back in the menu\n" << t.screen();

        ASSERT_TRUE(open_account_list(t)) << t.screen();
        // The checks below share this one capture and do not wait. They rely on the list being
        // drawn by the time open_account_list has seen the prompt.
        const std::string s = t.screen();
        EXPECT_NE(s.find("╒═══════════════════════════════ Account List ═════════════════════════════════╕"),
                  std::string::npos)
            << s;
        EXPECT_NE(s.find("│code   description                broker                     pri   pft   trg  │"),
                  std::string::npos)
            << s;
        EXPECT_NE(s.find("├───────────────────────────────────────────────────────────┬──────────────────┤"),
                  std::string::npos)
            << s;
        EXPECT_NE(s.find("│77     New user account           Corner Broker            │  80    40    20  │"),
                  std::string::npos)
            << s;
        EXPECT_NE(s.find("│12     Trading account"), std::string::npos) << "the demo accounts\n" << s;
        EXPECT_NE(s.find("╘═══════════════════════════════════════════════════════════╧══════════════════╛"),
                  std::string::npos)
            << s;
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Main Menu"));
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone()) << "Esc in the menu leaves the shell";
    }
    {
        // The account stored by the real program left a sound index.
        EXPECT_TRUE(index_pair_sound((demo / "DATA" / "ACCLIST").string(), 128));
    }
    // Started again, the installation keeps what the user typed.
    {
        TmuxPane t(start, kTerm);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(open_account_list(t)) << t.screen();
        EXPECT_NE(t.screen().find("│77     New user account"), std::string::npos) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Main Menu"));
        // The first pane was left with Escape; this one uses q, so both ways out of the menu are
        // exercised.
        t.keys("q");
        EXPECT_TRUE(t.wait_gone());
    }
    std::error_code ec;
    // The overload with an error code does not throw, so leftovers that cannot be deleted do not
    // fail a test whose checks have passed.
    fs::remove_all(home, ec);
}

// Enters one buy in account 1 of the demo, steps through the views until the first comes back,
// leaves to the menu and reopens the account to see that the transaction was stored. The expected
// amounts depend on the values typed here.
TEST(CqvtEndToEnd, NewUserEntersATransactionStepsTheViewsAndFindsItAgain) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-portfolio");
    ASSERT_FALSE(home.empty());
    const fs::path demo = home / "demo";
    const std::string start = std::string(ORB_SOURCE_DIR) + "/demo.sh --no-build --build-dir " +
                              shell_quote(ORB_BINARY_DIR) + " --dir " + shell_quote(demo.string());
    {
        TmuxPane t(start, kTerm);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(open_portfolio(t, "1")) << t.screen();
        // The demo transactions of the account.
        ASSERT_TRUE(t.wait_for("│ 1003 ")) << t.screen();
        EXPECT_NE(t.screen().find("Retirement savings"), std::string::npos) << t.screen();
        // A new transaction: an empty number, an empty date (today), buy,
        // stock, the ticker, the quantity, a price whose fraction ends the
        // field, the fees.
        t.keys("Enter");
        fill(t, "Enter transaction date.", "");
        ASSERT_TRUE(t.wait_for("Enter code for (B)uy or (S)ell Short."));
        // This code, the next one and the price are typed without Enter, because those fields end
        // by themselves and an extra Enter would land in the field that follows. The fields that
        // do need Enter go through fill.
        t.type("B");
        ASSERT_TRUE(t.wait_for("Type code. Enter"));
        t.type("S");
        fill(t, "Enter ticker symbol.", "JNPR");
        fill(t, "Enter quantity.", "100");
        ASSERT_TRUE(t.wait_for("Enter price in decimals or fractions."));
        t.type("12 1/2");
        fill(t, "Enter transaction fees or commission.", "25");
        // The demo's transactions run up to 1003, so the new one is given 1004.
        ASSERT_TRUE(t.wait_for("│ 1004 ")) << t.screen();
        // 100 shares at 12 1/2 make 1250.00, and the fees of 25.00 bring the buy to 1275.00. The
        // price is shown as the fraction that was typed.
        EXPECT_TRUE(t.wait_for("JNPR     100   12 1/2          1250.00   25.00     1275.00 │")) << t.screen();
        // The three views.
        ASSERT_TRUE(t.wait_for("Enter number of old transaction"));
        // At this prompt a plus is a command, not text. Four of them go round the ring: stop loss,
        // current portfolio, realized gains and back to the entry view.
        t.type("+");
        EXPECT_TRUE(t.wait_for("Stop Loss Analysis")) << t.screen();
        EXPECT_TRUE(t.wait_for("current   hi/low    stop      act")) << t.screen();
        EXPECT_TRUE(t.wait_for(" CS │")) << "a short past its stop\n" << t.screen();
        t.type("+");
        EXPECT_TRUE(t.wait_for("Current Portfolio")) << t.screen();
        EXPECT_TRUE(t.wait_for("cost    profit roi   aroi")) << t.screen();
        EXPECT_TRUE(t.wait_for("1275.00")) << t.screen();
        EXPECT_TRUE(t.wait_for("returns since")) << t.screen();
        t.type("+");
        EXPECT_TRUE(t.wait_for("Realized Gains")) << t.screen();
        // No position in the account has been closed, so the count is 0 and the sum is zero, which
        // is written .00 without a leading digit.
        EXPECT_TRUE(t.wait_for("realized gain .00 in 0 closes")) << t.screen();
        t.type("+");
        EXPECT_TRUE(t.wait_for("Enter Transaction")) << t.screen();
        // Leave the account, the picker and the program.
        t.keys("Escape");
        // Escape climbs one level at a time, from the transactions to the account picker and from
        // there to the menu, so each press is followed by a wait for the screen it leads to.
        ASSERT_TRUE(t.wait_for("Enter an account code.")) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();

        // Back again: the transaction is there.
        ASSERT_TRUE(open_portfolio(t, "1")) << t.screen();
        EXPECT_TRUE(t.wait_for("│ 1004 ")) << t.screen();
        EXPECT_NE(t.screen().find("JNPR     100   12 1/2"), std::string::npos) << t.screen();
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Enter an account code."));
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Main Menu"));
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone());
    }
    EXPECT_TRUE(index_pair_sound((demo / "DATA" / "PFT1").string(), 64));
    std::error_code ec;
    fs::remove_all(home, ec);
}

// A script takes the place of portmgr through --bin-dir and writes one line per launch, so the
// command line that cqvt builds can be read from args.txt. Both launches come from one running
// menu, the first without report.ctr and the second with it.
TEST(CqvtEndToEnd, ProgramsGetTheLaunchArgumentsAndTheMenuComesBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-shell");
    ASSERT_FALSE(home.empty());
    // A stand-in for portmgr that records its arguments.
    fs::create_directories(home / "bin");
    const fs::path fake = home / "bin" / "portmgr";
    {
        // The inner block closes the stream before the script is run: until then its text may sit
        // in the buffer, and Linux refuses to execute a file that is open for writing.
        std::ofstream out(fake);
        out << "#!/bin/sh\necho \"$@\" >> " << shell_quote((home / "args.txt").string()) << "\n";
    }
    // A file made by ofstream has no execute permission, so it is added here.
    fs::permissions(fake, fs::perms::owner_all);
    const std::string cqvt = built_program("tools/cqvt/cqvt").string();
    ASSERT_TRUE(make_test_installation(home));

    const std::string today = [] {
        // The launch arguments carry the local date as a day number. The tm structure counts years
        // from 1900 and months from 0, so 2 March 2026 arrives as 126, 1, 2 and is turned back
        // into 2026, 3, 2.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        return std::to_string(day_from_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    }();
    // Reads the file afresh at each call, so it can be polled. Before the first launch the file is
    // missing and the result is empty.
    auto lines = [&] {
        std::ifstream in(home / "args.txt");
        std::vector<std::string> l;
        for (std::string s; std::getline(in, s);) l.push_back(s);
        return l;
    };

    {
        // Without report.ctr the flags are the defaults.
        TmuxPane t("cd " + shell_quote(home.string()) + " && " + shell_quote(cqvt) + " --bin-dir " +
                       shell_quote((home / "bin").string()),
                   kTerm);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();
        // The footer names the keys of the entries there are: 1 to the key
        // of the last line of the menu.
        {
            const std::string s = t.screen();
            char last = 0;
            // A menu line holds the frame, two blanks, the key and two more blanks. The frame
            // character takes three bytes in UTF-8, so the key lies five bytes on, not three. The
            // last match wins; without one, last stays 0 and fails the assertion below.
            for (size_t at = s.find("│  "); at != std::string::npos; at = s.find("│  ", at + 1)) {
                const size_t k = at + std::string("│  ").size();
                if (k + 2 < s.size() && s[k + 1] == ' ' && s[k + 2] == ' ' &&
                    std::isalnum(static_cast<unsigned char>(s[k])))
                    last = s[k];
            }
            ASSERT_GE(last, '3') << s;
            // A last key of 7 gives "1-7", A gives "1-9, A" and C gives "1-9, A-C".
            const std::string range = last <= '9'   ? std::string("1-") + last
                                      : last == 'A' ? std::string("1-9, A")
                                                    : std::string("1-9, A-") + last;
            EXPECT_NE(s.find("Up/Down choose   Enter or " + range + " start   F1 help   Esc or Q leave"),
                      std::string::npos)
                << s;
        }
        t.keys("1");
        ASSERT_TRUE(t.wait_for("Main Menu"));
        // "Main Menu" was on the screen before the key was sent, so seeing it does not prove that
        // the program has run. The recorded line does, and it gets up to five seconds (100 times
        // 50 ms).
        for (int i = 0; i < 100 && lines().size() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // report.ctr as the bundle settings write it: seven flags and a zero byte.
        {
            std::ofstream ctr(home / "report.ctr", std::ios::binary);
            // The explicit length of 8 includes the zero byte, which inserting the literal with <<
            // would drop. cqvt is already running here, so the flags expected below also show that
            // the file is read at the launch and not at the start of the menu.
            ctr.write("NYNYNYY\0", 8);
        }
        t.keys("Down");
        t.keys("Down");
        // The test has no text to wait for that would show the two Down keys as handled, so a
        // fixed pause stands between them and Enter.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t.keys("Enter");
        for (int i = 0; i < 100 && lines().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(t.wait_for("Main Menu"));
        t.keys("Escape");
        EXPECT_TRUE(t.wait_gone());
    }
    // The leading 2 and 1 differ with the entry chosen. After them come the flags: YYNNNNN by
    // default, then NYNYNYY as written to report.ctr.
    EXPECT_EQ(lines(), (std::vector<std::string>{"QVT " + today + " 2YYNNNNN 0", "QVT " + today + " 1NYNYNYY 0"}));
    std::error_code ec;
    fs::remove_all(home, ec);
    EXPECT_FALSE(ec) << ec.message();
}

// The child processes of a process, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid) {
    // The kernel keeps this list per thread, and the path with the pid twice is that of the main
    // thread. For a process that has gone the file cannot be read and the list is empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> c;
    for (pid_t p; in >> p;) c.push_back(p);
    return c;
}

bool process_gone(pid_t pid) {
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    std::ifstream in(stat);
    // A missing entry means that the process has ended and its parent has collected it.
    if (!in) return true;
    std::string line;
    std::getline(in, line);
    // A zombie has ended; only its parent has not collected it yet.
    const size_t close = line.rfind(')');
    // The line looks like "1234 (portmgr) Z 1", with the state two characters after the closing
    // parenthesis. The last parenthesis is searched for because the program name may contain one
    // itself.
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// A shell sent SIGTERM while a program runs passes it on, waits, and leaves a
// terminal in its ordinary state and no process behind.
TEST(CqvtEndToEnd, SigtermToTheShellEndsTheProgramAndGivesTheTerminalBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no /proc";
    const fs::path home = make_temp_dir("orb-sigterm");
    ASSERT_FALSE(home.empty());
    const fs::path demo = home / "demo";
    const fs::path stty = home / "stty.txt";
    // demo.sh only prepares the installation here. The test starts cqvt itself, as a direct child
    // of the pane's shell, so that its process number can be found.
    ASSERT_EQ(run_command(std::string(ORB_SOURCE_DIR) + "/demo.sh --no-build --prepare-only --build-dir " +
                          shell_quote(ORB_BINARY_DIR) + " --dir " + shell_quote(demo.string()) + " >/dev/null")
                  .first,
              0);
    const std::string cqvt = built_program("tools/cqvt/cqvt").string();
    // The shell runs cqvt as its child, then records the terminal settings.
    TmuxPane t("cd " + shell_quote(demo.string()) + " && " + shell_quote(cqvt) + "; stty -a > " +
                   shell_quote(stty.string()) + "; sleep 30",
               kTerm);
    // The sleep at the end of the command keeps the pane open after stty has run, so the screen
    // can still be captured for a failure message.
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(open_account_list(t)) << t.screen();
    // This must come after the account list is up, since portmgr runs below cqvt only then. The
    // chain is the pane's shell, its one child cqvt, and cqvt's one child portmgr.
    const std::vector<pid_t> shell = children_of(static_cast<pid_t>(std::atoi(t.format("#{pane_pid}").c_str())));
    ASSERT_EQ(shell.size(), 1u);
    const pid_t cqvt_pid = shell[0];
    const std::vector<pid_t> program = children_of(cqvt_pid);
    ASSERT_EQ(program.size(), 1u) << "portmgr runs under cqvt";
    const pid_t portmgr_pid = program[0];
    ASSERT_EQ(::kill(cqvt_pid, SIGTERM), 0);
    // The shell gets to stty only after cqvt has ended, so the file appearing is the sign of that,
    // awaited for up to ten seconds. The redirection creates the file before stty writes to it,
    // hence the further pause.
    for (int i = 0; i < 200 && !fs::exists(stty); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(stty);
    const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(settings.empty()) << "cqvt did not end\n" << t.screen();
    // stty marks a setting that is off with a minus, so the blank in front matters: " echo " does
    // not match "-echo". The blank added to the text lets a word at its very start match too.
    EXPECT_NE((" " + settings).find(" echo "), std::string::npos) << settings;
    EXPECT_NE((" " + settings).find(" icanon "), std::string::npos) << settings;
    EXPECT_TRUE(process_gone(cqvt_pid));
    EXPECT_TRUE(process_gone(portmgr_pid)) << "no program left behind";
    std::error_code ec;
    fs::remove_all(home, ec);
}

TEST(CqvtEndToEnd, F1ShowsTheHelpPageOfTheMenu) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-help");
    ASSERT_FALSE(home.empty());
    ASSERT_TRUE(make_test_installation(home));
    {
        TmuxPane t("cd " + shell_quote(home.string()) + " && " + shell_quote(built_program("tools/cqvt/cqvt").string()),
                   kTerm);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();
        t.keys("F1");
        ASSERT_TRUE(t.wait_for("THE MAIN MENU OF ORB MARKETSAVVY")) << t.screen();
        EXPECT_TRUE(t.wait_for("Press PgDn key to go to next page or any other key to exit.")) << t.screen();
        // The second page lists every key of the settings file.
        t.keys("NPage");
        ASSERT_TRUE(t.wait_for("THE SETTINGS FILE orb.conf")) << t.screen();
        // The frame character before the key makes sure that it opens a row of the help box; a
        // mention within running text does not count.
        for (const char* key : {"printer", "paper", "power_loss", "graphics", "prices"})
            EXPECT_NE(t.screen().find(std::string("║ ") + key), std::string::npos) << key << "\n" << t.screen();
        t.keys("Enter");
        // This text belongs to the menu's footer, so waiting for it makes sure the menu is back
        // before the screen is searched for remains of the help page.
        ASSERT_TRUE(t.wait_for("F1 help"));
        EXPECT_EQ(t.screen().find("THE MAIN MENU OF ORB MARKETSAVVY"), std::string::npos) << t.screen();
        t.keys("q");
        EXPECT_TRUE(t.wait_gone());
    }
    std::error_code ec;
    fs::remove_all(home, ec);
}

// Installs the build into a temporary prefix and checks the files there, then lets the installed
// orbinstall make an installation and runs the installed cqvt in it, down to the help of a field.
TEST(CqvtEndToEnd, InstalledIntoAPrefixItRunsFromThePathOnAFreshInstallation) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = make_temp_dir("orb-prefix");
    ASSERT_FALSE(home.empty());
    const fs::path prefix = home / "usr";
    const auto [status, out] = run_command("cmake --install " + shell_quote(ORB_BINARY_DIR) + " --prefix " +
                                           shell_quote(prefix.string()) + " 2>&1");
    ASSERT_EQ(status, 0) << out;
    for (const char* program : {"portmgr", "portrpt", "chartrpt", "cqvt", "orbinstall", "msgc"})
        EXPECT_TRUE(fs::exists(prefix / "bin" / program)) << program;
    for (const char* msg : {"QVTMOD1.MSG", "QVT.MSG", "ORBLIB.MSG"})
        EXPECT_TRUE(fs::exists(prefix / "share" / "orb" / msg)) << msg;
    // The modules of PDF output, print queues, PNG pictures and charts on
    // the terminal, which the installed programs load from there (not from
    // the build tree).
    for (const char* module : {"orb-pdf.so", "orb-cups.so", "orb-png.so", "orb-chafa.so"})
        EXPECT_TRUE(fs::exists(prefix / "lib" / "orb" / module)) << module;
    if (std::system("strace -V >/dev/null 2>&1") == 0) {
        // strace reports on stderr. The order "2>&1 >/dev/null" sends that to the captured output
        // and drops what the program prints; the other way round, both would be lost.
        const auto [listed, trace] =
            run_command("strace -f -e trace=openat " + shell_quote((prefix / "bin" / "orbinstall").string()) +
                        " --list-printers 2>&1 >/dev/null");
        EXPECT_NE(trace.find((prefix / "lib" / "orb" / "orb-cups.so").string()), std::string::npos) << trace;
    }

    // A fresh installation made by the installed installer: no message files in it.
    const fs::path inst = home / "books";
    // Written before a command, the assignment counts for that command and its children. The
    // prefix comes first so that orbinstall and cqvt are found there by name.
    const std::string path = "PATH=" + shell_quote((prefix / "bin").string()) + ":/usr/bin:/bin ";
    ASSERT_EQ(run_command(path + "orbinstall --quiet --dir " + shell_quote(inst.string())).first, 0);
    {
        TmuxPane t("cd " + shell_quote(inst.string()) + " && " + path + "cqvt", kTerm);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();
        t.keys("3");
        ASSERT_TRUE(t.wait_for("Enter account code.")) << t.screen();
        EXPECT_NE(t.screen().find("Account List"), std::string::npos) << t.screen();
        // The help of the field comes from the suite's message folder.
        t.keys("F1");
        EXPECT_TRUE(t.wait_for("ACCOUNT CODE (up to 5 letters or digits)")) << t.screen();
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for("Enter account code."));
        t.keys("Escape");
        ASSERT_TRUE(t.wait_for("Main Menu")) << t.screen();
        t.keys("q");
        EXPECT_TRUE(t.wait_gone());
    }
    EXPECT_TRUE(fs::exists(inst / "DATA" / "ACCLIST.IDX")) << "the account list ran in the installation";
    std::error_code ec;
    fs::remove_all(home, ec);
}

// This one needs no tmux: cqvt has to give up before it shows a menu, so it runs with empty input
// and with its stderr joined to the captured output. The message is compared as a whole.
TEST(CqvtEndToEnd, OutsideAnInstallationItSaysHowToMakeOneAndCreatesNothing) {
    const fs::path home = make_temp_dir("orb-empty");
    ASSERT_FALSE(home.empty());
    const auto [status, out] = run_command("cd " + shell_quote(home.string()) + " && " +
                                           shell_quote(built_program("tools/cqvt/cqvt").string()) + " 2>&1 </dev/null");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out,
              "cqvt: this directory is not an installation of ORB MarketSavvy: it has no\n"
              "SYSPARMS.IDX. Make one with \"orbinstall --dir DIR\" (see orbinstall --help)\n"
              "and start cqvt in DIR, or run ./demo.sh in the source tree for a demo\n"
              "installation. Nothing was created here.\n");
    EXPECT_TRUE(fs::is_empty(home));
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
