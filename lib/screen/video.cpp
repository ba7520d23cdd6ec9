/*
 * Turns cursor, text, keyboard, sound and clock calls into changes of the one ScreenState and
 * calls on the one Terminal. Drawing changes only cells in memory. The key read, the tone and the
 * clock wait call screen_show() before they wait, so the user looks at the current picture
 * meanwhile. The text calls share the cursor and end in scr_put_text, which moves it, while the
 * run calls go through write_run, which leaves it in place. Timed waits go in steps of kWaitStepMs
 * and leave the key that ended them in the queue.
 */
#include "screen/video.h"

#include <cstring>

#include "base/text_buffer.h"

namespace {

// A BIOS timer tick: 1/18.2 s.
constexpr int64_t tick_ms(int64_t ticks) { return ticks * 10000 / 182; }

// Step of every timed wait; short enough that a key ends the wait at once.
constexpr int kWaitStepMs = 10;

int screen_width() {
    const ScreenState& s = screen_state();
    return (s.mode == 0 || s.mode == 1) ? 40 : kScreenCols;
}

// Writes `count` cells from the cursor on, continuing on the following
// rows as display memory does, and stopping at the end of the screen.
template <typename Write>
void write_run(int16_t count, Write write) {
    ScreenState& s = screen_state();
    int start = cell_index(s.cursor_row, s.cursor_col);
    // A cursor off the screen drops the whole run, not just the part that is outside.
    if (start < 0 || count <= 0) return;
    int end = start + count;
    // From row 24, column 70, a count of 20 gives 1990 to 2010, cut to 2000: ten cells are
    // written.
    if (end > kScreenCells) end = kScreenCells;
    for (int i = start; i < end; ++i) write(s.cells[static_cast<size_t>(i)]);
}

// Lets up to `ms` pass in small steps, ending early when a key is waiting.
void wait_ms(int64_t ms) {
    Terminal& t = terminal();
    // 25 ms pass as pauses of 10, 10 and 5; with a key already waiting there is no pause at all.
    while (ms > 0 && !t.key_waiting()) {
        int step = ms < kWaitStepMs ? static_cast<int>(ms) : kWaitStepMs;
        t.pause(step);
        ms -= step;
    }
}

}  // namespace

uint8_t colour_attribute(int16_t fg, int16_t bg) {
    // Foreground 20 on background 1 gives 0x14 here, and the blink bit below makes it 0x94. A
    // background above 7 reaches that same bit, so 4 on 9 is also 0x94.
    unsigned attr = (static_cast<unsigned>(bg) & 0x0F) << 4 | (static_cast<unsigned>(fg) & 0x0F);
    if (fg & 0x10) attr |= 0x80;
    return static_cast<uint8_t>(attr);
}

void scr_put_cells(int16_t count, uint8_t ch, int16_t fg, int16_t bg) {
    uint8_t attr = colour_attribute(fg, bg);
    write_run(count, [&](Cell& c) { c = Cell{ch, attr}; });
}

void scr_put_chars(int16_t count, uint8_t ch) {
    write_run(count, [&](Cell& c) { c.ch = ch; });
}

void scr_put_text(std::string_view text, int16_t fg, int16_t bg) {
    ScreenState& s = screen_state();
    uint8_t attr = colour_attribute(fg, bg);
    for (char ch : up_to_zero(text)) {
        // Unlike write_run, text does not wrap: characters beyond the row's edge are dropped while
        // the column goes on counting. A text begun at column -2 shows from its third character.
        if (Cell* c = screen_cell(s.cursor_row, s.cursor_col)) *c = Cell{static_cast<uint8_t>(ch), attr};
        ++s.cursor_col;
    }
}

void scr_put_text(const char* text, int16_t fg, int16_t bg) { scr_put_text(up_to_zero(text), fg, bg); }

int scr_text_at(int16_t row, int16_t col, int16_t fg, int16_t bg, std::string_view text) {
    scr_set_cursor(row, col);
    scr_put_text(text, fg, bg);
    return 0;
}

int scr_text_at(int16_t row, int16_t col, int16_t fg, int16_t bg, const char* text) {
    return scr_text_at(row, col, fg, bg, up_to_zero(text));
}

int scr_centre_text(std::string_view text, int16_t fg, int16_t bg) {
    // Cut before measuring, so that bytes after the zero do not shift the text to the left.
    text = up_to_zero(text);
    if (text.empty()) return -1;
    // The cap keeps the start column within int16_t; it limits only the length used for centring.
    int len = text.size() > 1000 ? 1000 : static_cast<int>(text.size());
    // On 80 columns, 11 characters start at (80 - 11) / 2 = 34. With 90 characters the start is
    // -5, so five are lost at each end.
    scr_set_cursor(screen_state().cursor_row, static_cast<int16_t>((screen_width() - len) / 2));
    scr_put_text(text, fg, bg);
    return 0;
}

int scr_centre_text(const char* text, int16_t fg, int16_t bg) { return scr_centre_text(up_to_zero(text), fg, bg); }

void scr_set_cursor(int16_t row, int16_t col) {
    screen_state().cursor_row = row;
    screen_state().cursor_col = col;
}

void scr_get_cursor(int16_t& row, int16_t& col) {
    row = screen_state().cursor_row;
    col = screen_state().cursor_col;
}

void scr_cursor_right() { ++screen_state().cursor_col; }

int scr_cursor_left() {
    ScreenState& s = screen_state();
    if (s.cursor_col == 0) return -1;
    --s.cursor_col;
    return 0;
}

void scr_get_mode(int16_t& mode, int16_t& columns, int16_t& page) {
    mode = screen_state().mode;
    columns = static_cast<int16_t>(screen_width());
    page = screen_state().page;
}

int scr_set_mode(int16_t mode) {
    ScreenState& s = screen_state();
    s.mode = mode;
    // Cells return to their default value, not to a colour pair of the caller; the cursor's shape
    // and hide flag stay as they were.
    s.cells.fill(Cell{});
    s.cursor_row = 0;
    s.cursor_col = 0;
    return 0;
}

int scr_cursor_shape(int16_t hide, int16_t start, int16_t end) {
    if (start < 0 || start > 13 || end < 0 || end > 13) return -1;
    // One call gives an underline on both kinds of adapter: the colour
    // adapter's character cell has 8 scan lines, the monochrome one's 14.
    if (is_colour_display() && start == 12 && end == 13) {
        start = 6;
        end = 7;
    }
    ScreenState& s = screen_state();
    s.cursor_start = start;
    s.cursor_end = end;
    s.cursor_hidden = hide != 0;
    return 0;
}

int is_colour_display() { return screen_state().colour ? 1 : 0; }
int is_mono_display() { return screen_state().colour ? 0 : 1; }

int16_t kbd_read(KeyCode& key) {
    screen_show();
    key = terminal().read_key();
    return key.extended;
}

KeyCode kbd_read() {
    KeyCode k;
    kbd_read(k);
    return k;
}

int kbd_waiting() { return terminal().key_waiting() ? 1 : 0; }

int kbd_flush() {
    terminal().flush_keys();
    return 0;
}

void snd_tone(int16_t frequency, int16_t ticks) {
    if (frequency < 0) frequency = 0;
    if (ticks < 0) ticks = 0;
    screen_show();
    terminal().tone(frequency, ticks);
    // Four ticks become 40000 / 182 = 219 ms in whole numbers.
    wait_ms(tick_ms(ticks));
}

void snd_beep() { snd_tone(500, 4); }

void clk_now(ClockTime& now) { now = terminal().time_of_day(); }

double clk_elapsed(const ClockTime& start, const ClockTime& end, ClockTime& difference) {
    int borrow = 0;
    auto part = [&borrow](int from, int to, int base) {
        int d = to - from - borrow;
        // Equal parts must borrow too when the smaller unit did, since the difference is then -1.
        if (to < from || (to == from && borrow)) {
            d += base;
            borrow = 1;
        } else {
            borrow = 0;
        }
        return static_cast<int16_t>(d);
    };
    // The smallest unit goes first because each call leaves its borrow for the next. From
    // 23:59:58.50 to 00:00:01.25 the parts are 75, 2, 0 and 0, thus 2.75 seconds; the borrow left
    // after the hours is dropped, which gives the modulo 24.
    difference.hundredths = part(start.hundredths, end.hundredths, 100);
    difference.seconds = part(start.seconds, end.seconds, 60);
    difference.minutes = part(start.minutes, end.minutes, 60);
    difference.hours = part(start.hours, end.hours, 24);
    return difference.hours * 3600.0 + difference.minutes * 60.0 + difference.seconds + difference.hundredths / 100.0;
}

double clk_elapsed(const ClockTime& start, const ClockTime& end) {
    ClockTime d;
    return clk_elapsed(start, end, d);
}

int clk_wait(int16_t hours, int16_t minutes, int16_t seconds, int16_t hundredths) {
    if (hours < 0 || hours > 23) return -1;
    if (minutes < 0 || minutes > 59) return -2;
    if (seconds < 0 || seconds > 59) return -3;
    if (hundredths < 0 || hundredths > 99) return -4;
    ClockTime start;
    clk_now(start);
    const double wanted = hours * 3600.0 + minutes * 60.0 + hundredths / 100.0 + seconds;
    screen_show();
    Terminal& t = terminal();
    // A clock that stands still (or jumps back) must not hold the program:
    // the steps taken bound the wait as well, with a second to spare.
    const int64_t max_steps = static_cast<int64_t>(wanted * 1000.0) / kWaitStepMs + 1000 / kWaitStepMs;
    double elapsed = 0.0;
    // A wait of half a second allows 50 + 100 = 150 steps. A wait of zero shows the screen and
    // returns without a pause.
    for (int64_t step = 0; elapsed < wanted && step < max_steps; ++step) {
        // Tested before the pause, so a key typed ahead ends the wait at once; the result 0 does
        // not tell this from a full wait.
        if (t.key_waiting()) return 0;
        t.pause(kWaitStepMs);
        ClockTime now;
        clk_now(now);
        elapsed = clk_elapsed(start, now);
    }
    return 0;
}
