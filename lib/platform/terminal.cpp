#include "platform/terminal.h"

#include <chrono>
#include <cstddef>

#include "base/state_reset.h"

namespace {

// Until a program installs a backend: shows nothing and has no keys (a read
// gives Esc so that a program without a terminal unwinds). Its clock moves
// only by the pauses of timed waits, so a wait ends at once in real time.
class SilentTerminal final : public Terminal {
public:
    void show(const ScreenState&) override {}
    KeyCode read_key() override { return KeyCode{27, 0}; }
    bool key_waiting() override { return false; }
    void flush_keys() override {}
    void tone(int16_t, int16_t) override {}
    ClockTime time_of_day() override {
        int64_t cs = (ms_ / 10) % (24LL * 360000);
        return ClockTime{static_cast<int16_t>(cs / 360000), static_cast<int16_t>(cs / 6000 % 60),
                         static_cast<int16_t>(cs / 100 % 60), static_cast<int16_t>(cs % 100)};
    }
    void pause(int milliseconds) override { ms_ += milliseconds > 0 ? milliseconds : 0; }

private:
    int64_t ms_ = 0;
};

SilentTerminal g_silent;

ScreenState make_fresh_state(Terminal* backend) {
    ScreenState s;
    s.terminal = backend != nullptr ? backend : &g_silent;
    return s;
}

ScreenState g_screen = make_fresh_state(nullptr);

}  // namespace

ScreenState& screen_state() { return g_screen; }

void reset_screen_state() { g_screen = make_fresh_state(g_screen.terminal); }

namespace {
[[maybe_unused]] const bool g_screen_reset = add_state_reset(&reset_screen_state);
}  // namespace

void use_terminal(Terminal* backend) { g_screen.terminal = backend != nullptr ? backend : &g_silent; }

Terminal& terminal() { return *g_screen.terminal; }

Cell* screen_cell(int row, int col) {
    int i = cell_index(row, col);
    return i < 0 ? nullptr : &g_screen.cells[static_cast<size_t>(i)];
}

void screen_show() { g_screen.terminal->show(g_screen); }

void screen_show_progress() {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (g_screen.progress_shown_ms >= 0 && now - g_screen.progress_shown_ms < kProgressShowMs) return;
    g_screen.progress_shown_ms = now;
    screen_show();
}
