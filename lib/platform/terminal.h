// The process-wide screen: an 80 x 25 buffer of cells that plays the part of
// display memory, the cursor, and the backend that shows the cells and
// delivers keys, tones and the time of day.
//
// Every screen operation (video.h, windows.h) works on this buffer. A backend
// only sees it when the video layer asks it to show the cells, which happens
// before every key read and at the start of every timed wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/orb_types.h"

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr int kScreenCells = kScreenRows * kScreenCols;

// One character cell: a code page 437 character and its attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

using CellBuffer = std::array<Cell, kScreenCells>;

// Time of day as the clock operations see it.
struct ClockTime {
    int16_t hours = 0;
    int16_t minutes = 0;
    int16_t seconds = 0;
    int16_t hundredths = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// The size of the terminal in cells.
struct TerminalSize {
    int rows = kScreenRows;
    int cols = kScreenCols;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// What the terminal answered for when asked (never guessed from TERM): the
// pixel graphics it shows, the size of a cell in pixels, and whether the
// locale's characters are UTF-8.
struct GraphicsSupport {
    bool sixel = false;
    bool kitty = false;
    bool iterm2 = false;
    bool utf8 = true;
    int cell_width = 0;  // pixels; 0 when the terminal did not say
    int cell_height = 0;
};

// A picture placed over the terminal while a program shows it: the cell
// screen stays the one the programs draw on and comes back when the picture
// goes. The picture covers `rows` x `cols` cells from the top left, each a
// Unicode character in a PC attribute, and pixel images (escape sequences
// of the terminal's graphics) placed over areas of those cells.
struct PictureCell {
    char32_t ch = U' ';
    uint8_t attr = 0x07;
    friend bool operator==(const PictureCell&, const PictureCell&) = default;
};
struct PictureImage {
    int row = 0;
    int col = 0;
    int rows = 0;
    int cols = 0;
    std::string bytes;  // the image's escape sequence, sent with the cursor at (row, col)
};
struct TerminalPicture {
    int rows = 0;
    int cols = 0;
    std::vector<PictureCell> cells;  // rows x cols, row by row
    std::vector<PictureImage> images;
    PictureCell& at(int row, int col) { return cells[size_t(row) * size_t(cols) + size_t(col)]; }
    const PictureCell& at(int row, int col) const { return cells[size_t(row) * size_t(cols) + size_t(col)]; }
};

struct ScreenState;

// What the PC BIOS did for the programs. Implementations: VirtualTerminal
// (virtual_terminal.h) for tests, the curses backend (curses_terminal.h) for
// a real terminal.
class Terminal {
public:
    virtual ~Terminal() = default;
    // Shows the cells and the cursor of the screen.
    virtual void show(const ScreenState& screen) = 0;
    // Waits for a key and returns it.
    virtual KeyCode read_key() = 0;
    // True when a key has been typed and not yet read; it stays waiting.
    virtual bool key_waiting() = 0;
    // Discards every key typed and not yet read.
    virtual void flush_keys() = 0;
    // Starts a tone of the frequency for the duration in timer ticks
    // (0 Hz = silence). The video layer does the waiting itself.
    virtual void tone(int16_t frequency, int16_t ticks) = 0;
    // The time of day.
    virtual ClockTime time_of_day() = 0;
    // Lets about `milliseconds` of time pass; timed waits call this in small
    // steps and look for a key between steps.
    virtual void pause(int milliseconds) = 0;
    // Waits at most about `milliseconds` for a key: true with the key, false
    // when none came. (A backend without a clock of its own waits for one.)
    virtual bool read_key_within(int milliseconds, KeyCode& key) {
        (void)milliseconds;
        key = read_key();
        return true;
    }
    // The terminal's size in cells (at least the screen's where it can show it).
    virtual TerminalSize size() { return {}; }
    // Asks the terminal what it can show (a backend without graphics: none).
    virtual GraphicsSupport graphics() { return {}; }
    // Shows the picture over the cells until it is replaced or taken away
    // (nullptr), and shows it again whenever the cells are shown. While a
    // picture is shown a change of the terminal's size arrives as kKeyResize.
    virtual void show_picture(const TerminalPicture* picture) { (void)picture; }
};

// The display memory and the video state of the BIOS.
struct ScreenState {
    CellBuffer cells{};
    int16_t cursor_row = 0;
    int16_t cursor_col = 0;
    // Cursor shape as last sent: scan lines and whether it is switched off.
    int16_t cursor_start = 6;
    int16_t cursor_end = 7;
    bool cursor_hidden = false;
    int16_t mode = 3;  // 80 x 25 colour text
    int16_t page = 0;
    // The initial display is a colour adapter (bits 4-5 of the equipment
    // word not both set). Tests may clear it to act as a monochrome display.
    bool colour = true;
    // When screen_show_progress last showed the screen (steady clock, ms).
    int64_t progress_shown_ms = -1;
    // The active backend; never null (a silent backend whose key reads
    // return Esc is installed until a program chooses one).
    Terminal* terminal = nullptr;
    friend bool operator==(const ScreenState&, const ScreenState&) = default;
};

ScreenState& screen_state();

// A fresh screen for a new program run: blank cells in light grey on black,
// cursor at (0, 0) with the colour underline shape, mode 3, page 0. The
// installed backend stays installed.
void reset_screen_state();

// Installs a backend (nullptr installs the silent one). The caller keeps the
// backend alive while it is installed.
void use_terminal(Terminal* terminal);

// The installed backend.
Terminal& terminal();

// The cell at (row, column), or nullptr outside the screen. Every write to
// the buffer goes through the clipping of this function or cell_index.
Cell* screen_cell(int row, int col);

// Offset of (row, column) in the buffer, or -1 outside the screen.
inline int cell_index(int row, int col) {
    if (row < 0 || row >= kScreenRows || col < 0 || col >= kScreenCols) return -1;
    return row * kScreenCols + col;
}

// Asks the backend to show the buffer now.
void screen_show();
// The same for a line of progress inside a long job (a ticker read, a file
// taken, an account printed): shown at most every kProgressShowMs, so that
// a fast job is not slowed by the terminal. The next key read or
// screen_show shows the rest.
inline constexpr int kProgressShowMs = 40;
void screen_show_progress();
