// The key-echo tool on a real terminal: tmux runs it in a pane, send-keys
// types, capture-pane reads the screen back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/shell.h"
#include "support/tmux.h"

namespace {

// Each terminal test follows one path: start keyecho in a private tmux pane, wait for text on its
// screen, type keys, make it exit, then read the terminal settings that the shell behind it wrote
// to stty.txt. Pane owns the tmux server and a scratch directory, and the files written inside the
// pane are read back from there. Typing and drawing happen in another process, so the tests poll
// instead of reading once. The waits do not report a timeout; they return the last content, and
// the caller checks it. A file that does not exist yet reads as an empty string, which the polling
// relies on.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A tmux server of its own running one pane; killed at the end.
class Pane {
public:
    Pane(const std::string& shell_command, int cols, int rows) {
        static int serial = 0;
        // The process id separates test programs running at once, the serial separates panes
        // within one program; a shared name would mean a shared server and directory.
        socket_ = "orb_keyecho_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        dir_ = std::string(ORB_BINARY_DIR) + "/tests/" + socket_;
        command_output("mkdir -p " + shell_quote(dir_));
        // The pane's shell starts in dir_, so relative names such as stty.txt land where
        // wait_for_file looks.
        const std::string inside = "cd " + shell_quote(dir_) + " && " + shell_command;
        // With -d the session needs no terminal of its own, and -x and -y give the pane its size.
        // The whole command is quoted as one argument, to be parsed again by the shell inside the
        // pane.
        command_output(tmux() + " new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                       " " + shell_quote(inside) + " 2>&1");
    }
    ~Pane() {
        // The server goes first: the pane's shell may still be in its sleep, with dir_ as its
        // working directory.
        command_output(tmux() + " kill-server >/dev/null 2>&1");
        command_output("rm -rf " + shell_quote(dir_));
    }

    // Every tmux call must carry this prefix to reach the pane's own server. -u forces UTF-8, and
    // /dev/null as configuration keeps a user's settings out of the results.
    std::string tmux() const { return "tmux -u -L " + socket_ + " -f /dev/null"; }
    const std::string& dir() const { return dir_; }

    // The names go to the shell unquoted, so that flags such as -l can be passed along; text with
    // special characters must be quoted by the caller.
    void keys(const std::string& names) { command_output(tmux() + " send-keys -t t " + names); }
    void resize(int cols, int rows) {
        command_output(tmux() + " resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    std::string capture(bool escapes = false) {
        return command_output(tmux() + " capture-pane -t t -p" + (escapes ? " -e" : ""));
    }

    // Waits up to 10 s for the text on the screen; the last capture.
    std::string wait_for(const std::string& text, bool escapes = false) {
        std::string screen;
        // 200 rounds of 50 ms make the 10 s, with the time of the captures on top.
        for (int i = 0; i < 200; ++i) {
            screen = capture(escapes);
            if (screen.find(text) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return screen;
    }

    std::string wait_for_file(const std::string& name) {
        const std::string path = dir_ + "/" + name;
        for (int i = 0; i < 200; ++i) {
            std::string s = read_file(path);
            // The shell creates the file empty before the command writes to it, so existence is
            // not enough; a newline at the end is taken as the sign that the output is there.
            if (!s.empty() && s.back() == '\n') return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return read_file(path);
    }

private:
    std::string socket_;
    std::string dir_;
};

const std::string kKeyecho = std::string(ORB_BINARY_DIR) + "/tools/keyecho/keyecho";

// keyecho, then the terminal settings it left behind.
std::string keyecho_then_stty(const std::string& locale) {
    // The semicolons let stty run whatever status keyecho exits with. The sleep outlasts the 10 s
    // waits and keeps the pane, and with it the tmux server, alive meanwhile.
    return "env LANG=" + locale + " LC_ALL=" + locale + " " + shell_quote(kKeyecho) + "; stty -a > stty.txt; sleep 60";
}

// stty -a prints a setting that is off with a leading minus. The spaces matter: " echo " matches
// neither "-echo " nor "echoe". The ASSERT leaves only this function, not the calling test.
void expect_line_mode_back(const std::string& stty) {
    ASSERT_FALSE(stty.empty()) << "the shell after keyecho did not run";
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_NE(stty.find(" icanon "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon "), std::string::npos) << stty;
}

TEST(Keyecho, HelpAndBadArguments) {
    // command_output hands back text, so the exit status is echoed into it.
    const std::string help = command_output(shell_quote(kKeyecho) + " --help; echo \"status $?\"");
    EXPECT_NE(help.find("Usage: keyecho"), std::string::npos) << help;
    EXPECT_NE(help.find("status 0"), std::string::npos) << help;
    const std::string bad = command_output(shell_quote(kKeyecho) + " --frobnicate 2>&1; echo \"status $?\"");
    EXPECT_NE(bad.find("keyecho: The following argument was not expected: --frobnicate"), std::string::npos) << bad;
    EXPECT_NE(bad.find("status 2"), std::string::npos) << bad;
}

TEST(KeyechoInTmux, ShowsUnicodeFrameAndKeyCodesAndGivesTheTerminalBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Pane pane(keyecho_then_stty("C.UTF-8"), 80, 25);
    std::string screen = pane.wait_for("Key Echo");
    ASSERT_NE(screen.find("Key Echo"), std::string::npos) << screen;
    const std::string top = screen.substr(0, screen.find('\n'));
    EXPECT_EQ(top.rfind("╒═", 0), 0u) << top;
    EXPECT_NE(top.find("═ Key Echo ═"), std::string::npos) << top;
    // The corner takes three bytes in UTF-8, hence the last three of the row.
    EXPECT_EQ(top.substr(top.size() - 3), "╕") << top;
    EXPECT_NE(screen.find("├──"), std::string::npos) << screen;

    struct Step {
        const char* key;
        const char* line;
    };
    for (const Step& s :
         {Step{"Up", "code  72  extended 1   {Up}"}, Step{"C-Left", "code 115  extended 1   {Ctrl-Left}"},
          Step{"F1", "code  59  extended 1   {F1}"}}) {
        pane.keys(s.key);
        screen = pane.wait_for(s.line);
        EXPECT_NE(screen.find(s.line), std::string::npos) << s.key << "\n" << screen;
    }
    // Shift-Up and a character outside code page 437 are no keys; é is 130.
    pane.keys("S-Up");
    // -l types the characters themselves instead of looking up key names. é goes last: once its
    // line shows, the two inputs before it have been handled, and their absence can be checked
    // without a further delay.
    pane.keys("-l " + shell_quote("€é"));
    screen = pane.wait_for("{Chr-130}");
    EXPECT_NE(screen.find("code 130  extended 0   {Chr-130}"), std::string::npos) << screen;
    const size_t f1 = screen.find("{F1}");
    const size_t e_acute = screen.find("{Chr-130}");
    ASSERT_NE(f1, std::string::npos);
    // Exactly one newline means that é's line directly follows F1's; a line for Shift-Up or €
    // would make it two.
    EXPECT_EQ(std::count(screen.begin() + static_cast<long>(f1), screen.begin() + static_cast<long>(e_acute), '\n'), 1)
        << "nothing between F1 and é\n"
        << screen;
    pane.keys("Escape");
    expect_line_mode_back(pane.wait_for_file("stty.txt"));
}

// Backspace (DEL) and Ctrl-Backspace (^H) swap into the PC codes whatever
// byte the terminal description names as its backspace key: vt100 and vt220
// name ^H, xterm names DEL.
TEST(KeyechoInTmux, BackspaceAndCtrlBackspaceArriveAsOnThePcUnderEveryTerminalDescription) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (const char* term : {"xterm", "vt100", "vt220"}) {
        // env sets TERM for keyecho alone; the stty after the semicolon keeps the pane's own.
        Pane pane("env TERM=" + std::string(term) + " " + keyecho_then_stty("C.UTF-8"), 80, 25);
        std::string screen = pane.wait_for("Key Echo");
        ASSERT_NE(screen.find("Key Echo"), std::string::npos) << term << "\n" << screen;
        // BSpace sends byte 127 and must show as code 8; C-h below sends byte 8 and must show as
        // 127.
        pane.keys("BSpace");
        screen = pane.wait_for("{Backspace}");
        EXPECT_NE(screen.find("code   8  extended 0   {Backspace}"), std::string::npos) << term << "\n" << screen;
        pane.keys("C-h");
        screen = pane.wait_for("{Ctrl-Backspace}");
        EXPECT_NE(screen.find("code 127  extended 0   {Ctrl-Backspace}"), std::string::npos) << term << "\n" << screen;
        pane.keys("Escape");
        expect_line_mode_back(pane.wait_for_file("stty.txt"));
    }
}

TEST(KeyechoInTmux, WithoutUtf8TheFrameUsesTheLineDrawingSet) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Pane pane(keyecho_then_stty("C"), 80, 25);
    // "\016" switches to the line-drawing set: l q k are its corners and line.
    // The frame may reach the terminal in two writes: its top right corner
    // is waited for.
    std::string screen = pane.wait_for("qqk", true);
    const std::string top = screen.substr(0, screen.find('\n'));
    EXPECT_NE(top.find("\016lqqq"), std::string::npos) << top;
    EXPECT_NE(top.find("qqk"), std::string::npos) << top;
    pane.keys("Escape");
    expect_line_mode_back(pane.wait_for_file("stty.txt"));
}

TEST(KeyechoInTmux, ASmallTerminalGetsAMessageUntilItIsLargeEnough) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Pane pane(keyecho_then_stty("C.UTF-8"), 60, 20);
    // The message gives the size and the way out, wrapped word by word.
    std::string screen = pane.wait_for("the programs need 80 x 25");
    std::string words;
    for (char c : screen) {
        // Newlines become spaces, and leading or repeated spaces are dropped, so "25.\n   Make it"
        // compares as "25. Make it" wherever the message wraps.
        const char w = c == '\n' ? ' ' : c;
        if (w != ' ' || (!words.empty() && words.back() != ' ')) words.push_back(w);
    }
    EXPECT_NE(
        words.find("This terminal is 60 x 20; the programs need 80 x 25. Make it larger, or press Esc or q to leave."),
        std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Key Echo"), std::string::npos);
    pane.resize(80, 25);
    screen = pane.wait_for("Key Echo");
    EXPECT_NE(screen.find("Key Echo"), std::string::npos) << screen;
    // A key after the resize shows that input still works, not just the drawing.
    pane.keys("Down");
    screen = pane.wait_for("{Down}");
    EXPECT_NE(screen.find("code  80  extended 1   {Down}"), std::string::npos) << screen;
    pane.keys("Escape");
    expect_line_mode_back(pane.wait_for_file("stty.txt"));
}

TEST(KeyechoInTmux, TheMessageForASmallTerminalLeavesNothingBehindWhenItGrows) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    // Wide but too low: the message is centred beyond column 80, where the
    // screen of 80 x 25 cells does not reach.
    Pane pane(keyecho_then_stty("C.UTF-8"), 200, 20);
    std::string screen = pane.wait_for("the programs need 80 x 25");
    ASSERT_NE(screen.find("This terminal is 200 x 20; the programs need 80 x 25."), std::string::npos) << screen;
    pane.resize(200, 30);
    screen = pane.wait_for("Key Echo");
    EXPECT_NE(screen.find("Key Echo"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("80 x 25"), std::string::npos) << screen;
    pane.keys("Escape");
    expect_line_mode_back(pane.wait_for_file("stty.txt"));
}

TEST(KeyechoInTmux, EscOrQLeavesASmallTerminal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (const char* key : {"Escape", "q"}) {
        SCOPED_TRACE(key);
        // A new pane for each key, because the key ends the program.
        Pane pane(keyecho_then_stty("C.UTF-8"), 60, 20);
        ASSERT_NE(pane.wait_for("80 x 25").find("80 x 25"), std::string::npos);
        pane.keys("Down");  // any other key is not taken
        pane.keys(key);
        expect_line_mode_back(pane.wait_for_file("stty.txt"));
    }
}

TEST(KeyechoInTmux, CtrlCIsAKeyAndASignalStillGivesTheTerminalBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    // The inner sh writes its process id and then becomes keyecho through exec, so pid.txt names
    // keyecho itself. The outer shell survives the signal and goes on to stty.
    Pane pane("env LANG=C.UTF-8 sh -c 'echo $$ > pid.txt; exec " + kKeyecho + "'; stty -a > stty.txt; sleep 60", 80,
              25);
    std::string screen = pane.wait_for("Key Echo");
    ASSERT_NE(screen.find("Key Echo"), std::string::npos) << screen;
    pane.keys("C-c");
    screen = pane.wait_for("{Ctrl-C}");
    EXPECT_NE(screen.find("code   3  extended 1   {Ctrl-C}"), std::string::npos) << screen;
    const std::string pid = pane.wait_for_file("pid.txt");
    ASSERT_FALSE(pid.empty());
    // stoi drops the newline after the number. No Escape is sent here: the settings must come back
    // on the way out through SIGTERM.
    command_output("kill -TERM " + std::to_string(std::stoi(pid)));
    expect_line_mode_back(pane.wait_for_file("stty.txt"));
}

}  // namespace
