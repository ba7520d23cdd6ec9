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

// Wiring, not state: the backend a program run starts with. Its clock is
// state, given back by reset_screen_state.
SilentTerminal g_silent;

ScreenState make_fresh_state(Terminal* backend) {
    ScreenState s;
    s.terminal = backend != nullptr ? backend : &g_silent;
    return s;
}

}  // namespace

ScreenState& screen_state() {
    static ResetState<ScreenState> state("screen", &reset_screen_state, make_fresh_state(nullptr));
    return state.value;
}

// The installed backend stays (it is the program's wiring); the silent
// one's clock starts again.
void reset_screen_state() {
    ScreenState& s = screen_state();
    s = make_fresh_state(s.terminal);
    g_silent = SilentTerminal{};
}

void use_terminal(Terminal* backend) { screen_state().terminal = backend != nullptr ? backend : &g_silent; }

Terminal& terminal() { return *screen_state().terminal; }

Cell* screen_cell(int row, int col) {
    int i = cell_index(row, col);
    return i < 0 ? nullptr : &screen_state().cells[static_cast<size_t>(i)];
}

void screen_show() { screen_state().terminal->show(screen_state()); }

void screen_show_progress() {
    ScreenState& s = screen_state();
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (s.progress_shown_ms >= 0 && now - s.progress_shown_ms < kProgressShowMs) return;
    s.progress_shown_ms = now;
    screen_show();
}
