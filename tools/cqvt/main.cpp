// cqvt: the menu shell of the suite. It shows the program functions in a
// framed menu, starts the chosen one with its four launch arguments and
// comes back to the menu when the program ends.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/tool_options.h"
#include "program/settings_file.h"
#include "platform/curses_terminal.h"
#include "platform/file_services.h"
#include "platform/terminal.h"
#include "program/holiday_notice.h"
#include "base/run_result.h"
#include "base/settings.h"
#include "help/message_window.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/sysparms.h"
#include "menu.h"

namespace {

const char* const kDescription =
    "The menu shell of ORB MarketSavvy. Run it in the installation directory\n"
    "(the one holding SYSPARMS.IDX, the message files and report.ctr).\n"
    "\n"
    "Keys: Up and Down choose a function, Enter or its key (1-9, then A, B,\n"
    "...) starts it, F1 shows the help page, Esc or Q leaves. Each program is\n"
    "started as\n"
    "  PROGRAM QVT CURRENT_DAY MENU+FLAGS ITEM\n"
    "with today's day number and the seven report flags of report.ctr.";

const char* const kMessageFiles =
    "Message files of the installation directory come first; else those of\n"
    "$ORB_MESSAGE_DIR, by default the suite's own (PREFIX/share/orb beside\n"
    "PREFIX/bin/cqvt, or the messages folder of the build tree).";

// The help page of the menu in the library's message file.
constexpr int kMenuHelpPage = 2;

const char* const kNotAnInstallation =
    "cqvt: this directory is not an installation of ORB MarketSavvy: it has no\n"
    "SYSPARMS.IDX. Make one with \"orbinstall --dir DIR\" (see orbinstall --help)\n"
    "and start cqvt in DIR, or run ./demo.sh in the source tree for a demo\n"
    "installation. Nothing was created here.\n";

constexpr int16_t kMenuTop = 3;
constexpr int16_t kMenuLeft = 18;
constexpr int16_t kMenuRight = 61;

std::string g_bin_dir;
// Shown under the menu until the next key: what the last function did, as
// its program told it (rows 23 and 24).
std::vector<std::string> g_note;

std::string own_directory() {
    std::array<char, PATH_MAX> path{};
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return {};
    std::string p(path.data(), static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

bool is_executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path, or its bare name for a PATH search.
std::string program_path(const std::string& name) {
    std::vector<std::string> dirs;
    if (!g_bin_dir.empty()) dirs.push_back(g_bin_dir);
    if (const char* env = std::getenv("ORB_BIN_DIR"); env != nullptr && *env != '\0') dirs.emplace_back(env);
    const std::string own = own_directory();
    if (!own.empty()) {
        dirs.push_back(own);
        dirs.push_back(own + "/../..");  // build tree: tools/cqvt/cqvt beside portmgr/portmgr
    }
    for (const std::string& d : dirs) {
        if (is_executable(d + "/" + name)) return d + "/" + name;
        if (is_executable(d + "/" + name + "/" + name)) return d + "/" + name + "/" + name;
    }
    return name;
}

// Names the suite's message folder for the programs when the environment
// does not: the one installed beside cqvt, or the build tree's.
void find_message_directory() {
    if (const char* env = std::getenv("ORB_MESSAGE_DIR"); env != nullptr && *env != '\0') return;
    const std::string own = own_directory();
    if (own.empty()) return;
    for (const std::string& d : {own + "/../share/orb", own + "/../../messages"}) {
        if (file_exists(d + "/" + kLibraryMessageFile) == 1) {
            ::setenv("ORB_MESSAGE_DIR", d.c_str(), 1);
            return;
        }
    }
}

void draw_menu(std::span<const MenuEntry> entries, size_t chosen) {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    const ColourPair data = colour_role(ColourRole::data);
    const ColourPair entry = colour_role(ColourRole::entry);
    const int16_t title_fg = colour_role(ColourRole::frame_title).fg;
    scr_cursor_shape(1, 0, 0);
    scr_clear(screen.fg, screen.bg);
    win_frame(0, 2, 0, 79, kScreenBoxStyle, frame.fg, frame.bg, title_fg, " ORB MarketSavvy ");
    scr_set_cursor(1, 0);
    scr_centre_text("Portfolio and Charting", screen.fg, screen.bg);
    const auto bottom = static_cast<int16_t>(kMenuTop + entries.size() + 3);
    win_frame(kMenuTop, bottom, kMenuLeft, kMenuRight, kScreenBoxStyle, frame.fg, frame.bg, title_fg, " Main Menu ");
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto row = static_cast<int16_t>(kMenuTop + 2 + i);
        const ColourPair c = i == chosen ? entry : data;
        std::string line = std::string(" ") + menu_key(i) + "  " + entries[i].label;
        line.resize(40, ' ');
        scr_text_at(row, kMenuLeft + 2, c.fg, c.bg, line);
    }
    win_frame(20, 22, 0, 79, kScreenBoxStyle, frame.fg, frame.bg, title_fg, "");
    scr_set_cursor(21, 0);
    const std::string footer =
        "Up/Down choose   Enter or " + menu_key_range(entries.size()) + " start   F1 help   Esc or Q leave";
    scr_centre_text(footer, screen.fg, screen.bg);
    const std::vector<std::string> rows = note_rows(g_note, 80, 2);
    for (size_t i = 0; i < rows.size(); ++i) {
        scr_set_cursor(static_cast<int16_t>(23 + i), 0);
        scr_centre_text(rows[i], data.fg, data.bg);
    }
}

// While a program runs, a SIGTERM, SIGHUP or SIGINT sent to the shell is
// passed on to it, and the shell waits for it to end: the program gives the
// terminal back as it ends, and only then does the shell end too (it would
// otherwise leave the program running with the terminal raw).
constexpr std::array<int, 3> kForwarded{SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_forwarded = 0;

extern "C" void forward_signal(int sig) {
    g_forwarded = sig;
    if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
}

// Installs the forwarding for the life of the object; the handlers before it
// come back afterwards.
class SignalForwarding {
public:
    SignalForwarding() {
        g_child = 0;
        g_forwarded = 0;
        struct sigaction sa {};
        sa.sa_handler = forward_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: waitpid returns and is called again
        for (size_t i = 0; i < kForwarded.size(); ++i) ::sigaction(kForwarded[i], &sa, &saved_[i]);
    }
    ~SignalForwarding() {
        for (size_t i = 0; i < kForwarded.size(); ++i) ::sigaction(kForwarded[i], &saved_[i], nullptr);
    }
    SignalForwarding(const SignalForwarding&) = delete;
    SignalForwarding& operator=(const SignalForwarding&) = delete;
    // The child is known: a signal that came before is passed on now.
    static void child_started(pid_t pid) {
        g_child = pid;
        if (g_forwarded != 0) ::kill(pid, g_forwarded);
    }

private:
    std::array<struct sigaction, kForwarded.size()> saved_{};
};

// Ends the shell by the signal it was sent, with the default action.
[[noreturn]] void end_by_signal(int sig) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    ::_exit(128 + sig);
}

// Starts the program with the terminal given back, waits for it and takes
// the terminal again.
void run_entry(const MenuEntry& entry) {
    // The settings file may have been changed since the menu began: a program
    // would refuse it, so the menu says why and starts nothing.
    if (std::vector<std::string> faults; !load_settings_file(faults)) {
        g_note = {faults.front()};
        return;
    }
    ResultFile result;
    const std::vector<std::string> args = launch_arguments(entry, today_day_number(), read_bundle_flags());
    const std::string path = program_path(entry.program);
    end_curses_terminal();
    std::fflush(stdout);
    int status = 0;
    pid_t pid = -1;
    int forwarded = 0;
    {
        SignalForwarding forwarding;
        pid = ::fork();
        if (pid == 0) {
            for (int sig : kForwarded) std::signal(sig, SIG_DFL);
            if (!result.path().empty()) ::setenv(kResultVariable, result.path().c_str(), 1);
            std::vector<char*> argv;
            std::string name = entry.program;
            argv.push_back(name.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (path.find('/') != std::string::npos) {
                ::execv(path.c_str(), argv.data());
            } else {
                ::execvp(path.c_str(), argv.data());
            }
            std::fprintf(stderr, "cqvt: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
            ::_exit(127);
        }
        if (pid > 0) {
            SignalForwarding::child_started(pid);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
        forwarded = g_forwarded;
        g_child = 0;
    }
    // The program has ended and given the terminal back: the shell ends too.
    if (forwarded != 0) end_by_signal(forwarded);
    if (pid < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
        std::fprintf(stderr, "Press Enter to go back to the menu.");
        std::fflush(stderr);
        int c;
        while ((c = std::getchar()) != '\n' && c != EOF) {}
    }
    use_curses_terminal();
    reset_screen_state();
    const int exit_status = pid < 0 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    g_note = menu_note(entry, result.lines(), exit_status);
}

// The menu's help page from ORBLIB.MSG, opened only while it is shown.
void show_menu_help() {
    if (message_window(0) < 0) {
        snd_beep();
        return;
    }
    message_window(kMenuHelpPage);
    message_window(-1);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(kDescription, "cqvt");
    add_tool_conventions(app);
    app.footer(kMessageFiles);
    app.add_option("--bin-dir", g_bin_dir,
                   "where portmgr, portrpt and chartrpt are (DIR/NAME or DIR/NAME/NAME); default: $ORB_BIN_DIR, "
                   "then the folder of cqvt and the build tree around it, then the PATH")
        ->type_name("DIR");
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    // The programs would create their lists wherever they are started; the
    // shell starts them only inside an installation.
    if (file_exists(kSysParmsFileName) == 0) {
        std::fputs(kNotAnInstallation, stderr);
        return 1;
    }
    find_message_directory();
    load_system_parameters();
    if (!settings_file_or_report("cqvt")) return 1;
    launch_settings().message_file_name = kLibraryMessageFile;
    use_curses_terminal();

    const std::span<const MenuEntry> entries = menu_entries();
    size_t chosen = 0;
    for (;;) {
        draw_menu(entries, chosen);
        KeyCode key;
        kbd_read(key);
        g_note.clear();
        if (key.extended != 0) {
            if (key.code == kScanUp) chosen = chosen == 0 ? entries.size() - 1 : chosen - 1;
            if (key.code == kScanDown) chosen = (chosen + 1) % entries.size();
            if (key.code == kScanHome) chosen = 0;
            if (key.code == kScanEnd) chosen = entries.size() - 1;
            if (key == kKeyBreak) break;
            if (key.code == kScanF1) show_menu_help();
            continue;
        }
        if (key.code == kCharEsc || key.code == 'q' || key.code == 'Q') break;
        if (const int n = menu_entry_of_key(key.code, entries.size()); n >= 0) {
            chosen = static_cast<size_t>(n);
            run_entry(entries[chosen]);
            continue;
        }
        if (key.code == kCharEnter || key.code == kCharCtrlEnter) {
            run_entry(entries[chosen]);
            continue;
        }
        snd_beep();
    }
    const ColourPair screen = colour_role(ColourRole::screen);
    scr_clear(screen.fg, screen.bg);
    screen_show();
    end_curses_terminal();
    return 0;
}
