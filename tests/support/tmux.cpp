/*
 * Runs a command in a detached tmux session and lets a test type into it and watch it. The
 * constructor starts the session with the command held back by a shell loop, attaches the log,
 * then creates the file that releases the command. Later calls reach the session through the same
 * socket name. The wait methods poll the screen, the log or the session until a deadline.
 */
#include "support/tmux.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/shell.h"

namespace fs = std::filesystem;

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

fs::path make_temp_dir(const char* name) {
    // mkdtemp replaces the X characters in place, so the template must be a writable string;
    // afterwards it holds the real name.
    std::string templ = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    return ::mkdtemp(templ.data()) != nullptr ? fs::path(templ) : fs::path();
}

bool make_test_installation(const fs::path& dir) {
    const std::string bin = ORB_BINARY_DIR;
    if (run_command(bin + "/tools/orbinstall/orbinstall --quiet --dir " + shell_quote(dir.string())).first != 0)
        return false;
    // Copy errors end up in ec and do not change the result, which depends on orbinstall alone.
    std::error_code ec;
    for (const char* msg : {"QVTMOD1.MSG", "QVT.MSG", "ORBLIB.MSG"})
        fs::copy_file(fs::path(bin) / "messages" / msg, dir / msg, fs::copy_options::overwrite_existing, ec);
    return true;
}

namespace {

int g_sessions = 0;

// Tries done() about every 50 ms. steady_clock keeps the deadline unmoved when the system time
// changes; with 0 seconds done() is not tried at all.
bool wait_until(int seconds, auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

// The process id and the counter keep socket names apart between test processes and between panes
// of one process.
TmuxPane::TmuxPane(const std::string& command, const std::string& term)
    : socket_("orb-pane-" + std::to_string(::getpid()) + "-" + std::to_string(++g_sessions)),
      dir_(make_temp_dir("orb-pane")) {
    if (dir_.empty()) return;
    const fs::path go = dir_ / "go";
    // The command starts once the log is piped, so that its first bytes are
    // logged too.
    const std::string wait = "while [ ! -e " + shell_quote(go.string()) + " ]; do sleep 0.02; done; ";
    // TERM is set inside the pane because tmux gives its panes a TERM of its own. Each shell on
    // the way strips one level of quotes, hence the nested shell_quote calls.
    const std::string env = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=" + term + " sh -c " + shell_quote(wait + command);
    ok_ = std::system((tmux() + " new-session -d -x 80 -y 25 -s main " + shell_quote(env)).c_str()) == 0;
    if (!ok_) return;
    const std::string log = (dir_ / "pane.log").string();
    ok_ = std::system((tmux() + " pipe-pane -o -t main " + shell_quote("cat >> " + shell_quote(log))).c_str()) == 0;
    // Written even when pipe-pane failed, since the command would otherwise wait in its loop.
    std::ofstream(go).put('\n');
}

TmuxPane::~TmuxPane() {
    // The server is ended before the folder goes, because the pane's log is written there.
    std::system((tmux() + " kill-server 2>/dev/null").c_str());
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

// The separate socket keeps the user's own sessions out of reach, and the empty configuration
// keeps personal settings from changing the pane.
std::string TmuxPane::tmux() const { return "tmux -u -L " + socket_ + " -f /dev/null"; }

std::string TmuxPane::screen() const { return command_output(tmux() + " capture-pane -p -t main 2>/dev/null"); }

std::string TmuxPane::format(const std::string& format) const {
    std::string out = command_output(tmux() + " display-message -p -t main " + shell_quote(format) + " 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Not quoted, so that several key names parted by spaces arrive as separate keys.
void TmuxPane::keys(const std::string& keys) const { std::system((tmux() + " send-keys -t main " + keys).c_str()); }

void TmuxPane::type(const std::string& text) const {
    // Without -l tmux would take a text such as Enter for the key of that name.
    std::system((tmux() + " send-keys -t main -l " + shell_quote(text)).c_str());
}

bool TmuxPane::alive() const { return std::system((tmux() + " has-session -t main 2>/dev/null").c_str()) == 0; }

bool TmuxPane::wait_for(const std::string& text, int seconds) const {
    return wait_until(seconds, [&] { return screen().find(text) != std::string::npos; });
}

bool TmuxPane::wait_past_notices(const std::string& text, int seconds) const {
    return wait_until(seconds, [&] {
        const std::string s = screen();
        if (s.find(text) != std::string::npos) return true;
        if (s.find("Press any key to continue.") != std::string::npos ||
            s.find("Press any key to exit help message.") != std::string::npos) {
            // The pause gives the program time to redraw; otherwise the next poll could see the
            // same notice and send a second Enter.
            keys("Enter");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    });
}

bool TmuxPane::wait_gone(int seconds) const {
    return wait_until(seconds, [&] { return !alive(); });
}

bool TmuxPane::wait_for_output(const std::string& bytes, int seconds) const {
    return wait_until(seconds, [&] { return output().find(bytes) != std::string::npos; });
}

std::string TmuxPane::output() const {
    std::ifstream in(dir_ / "pane.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
