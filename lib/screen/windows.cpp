/*
 * Draws and copies rectangles of the shared cell buffer, relying on screen_cell to give null for a
 * position off the screen, so most drawing is clipped cell by cell. The saving, restoring and
 * scrolling code checks its rectangle first, because it uses cells without that test. win_open
 * builds on the rest: strips, then win_frame, then scr_scroll to clear the inside. It keeps no
 * copy of what it covers, so scr_save_area has to run before it if scr_restore_area is to bring
 * the old picture back.
 */
#include "screen/windows.h"

#include <cstring>

#include "base/text_buffer.h"
#include "platform/terminal.h"
#include "screen/video.h"
#include "storage/sysparms.h"

namespace {

// In these modes scr_clear resets the mode instead of filling cells, and areas are neither saved
// nor restored.
bool graphics_mode(int16_t mode) { return mode >= 4 && mode <= 6; }

// The width shown, 40 or 80. The buffer's rows stay kScreenCols cells apart in either case, so
// index arithmetic must not use this value.
int screen_width() {
    int16_t mode, columns, page;
    scr_get_mode(mode, columns, page);
    return columns;
}

// Writes `count` cells along one row, clipped to the screen.
void put_row(int row, int col, int count, uint8_t ch, uint8_t attr) {
    // A count of zero or less writes nothing.
    for (int i = 0; i < count; ++i)
        if (Cell* c = screen_cell(row, col + i)) *c = Cell{ch, attr};
}

void put_one(int row, int col, uint8_t ch, uint8_t attr) { put_row(row, col, 1, ch, attr); }

void fill_rect(int top, int left, int bottom, int right, Cell blank) {
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (Cell* cell = screen_cell(r, c)) *cell = blank;
}

// Both edges are inclusive, and a reversed rectangle fails too.
bool area_inside_screen(int top, int left, int bottom, int right) {
    return top >= 0 && left >= 0 && bottom < kScreenRows && right < kScreenCols && top <= bottom && left <= right;
}

}  // namespace

const BoxStyle& box_style(int16_t style) {
    if (style < 0 || style >= static_cast<int16_t>(kBoxStyles.size())) return kBoxStyles[kScreenBoxStyle];
    return kBoxStyles[static_cast<size_t>(style)];
}

int scr_clear(int16_t fg, int16_t bg) {
    ScreenState& s = screen_state();
    if (graphics_mode(s.mode)) {
        // Setting the same mode again clears the cells to their default, so the colour pair has no
        // effect here.
        scr_set_mode(s.mode);
    } else {
        fill_rect(0, 0, kScreenRows - 1, screen_width() - 1, Cell{' ', colour_attribute(fg, bg)});
    }
    scr_set_cursor(0, 0);
    return 0;
}

int scr_scroll(int16_t lines, int16_t fg, int16_t bg, int16_t top, int16_t left, int16_t bottom, int16_t right,
               int16_t direction) {
    const int width = screen_width();
    const bool ok = left <= width && right <= width && lines >= 0 && lines <= bottom - top + 1 && top >= 0 &&
                    left >= 0 && left <= 79 && bottom <= 24 && right >= 0 && bottom >= top && right >= left &&
                    (top != bottom || lines == 0);
    if (!ok) return -1;
    // A right edge equal to the width names the column past the last one.
    if (right >= kScreenCols) right = kScreenCols - 1;
    const Cell blank{' ', colour_attribute(fg, bg)};
    const int height = bottom - top + 1;
    // With lines equal to the height no row would survive the move, so this is the same as
    // clearing.
    if (lines == 0 || lines >= height) {
        fill_rect(top, left, bottom, right, blank);
        return 0;
    }
    CellBuffer& cells = screen_state().cells;
    auto copy_row = [&](int from, int to) {
        std::memmove(&cells[static_cast<size_t>(to * kScreenCols + left)],
                     &cells[static_cast<size_t>(from * kScreenCols + left)],
                     static_cast<size_t>(right - left + 1) * sizeof(Cell));
    };
    if (direction == 0) {
        // Runs from the top down so that each row is read before it is overwritten. For rows 5-10
        // and 2 lines, rows 7-10 go to 5-8 and rows 9-10 are blanked.
        for (int r = top; r + lines <= bottom; ++r) copy_row(r + lines, r);
        fill_rect(bottom - lines + 1, left, bottom, right, blank);
    } else {
        // The other way round for the same reason: row 8 goes to 10 first and row 5 to 7 last,
        // then rows 5-6 are blanked.
        for (int r = bottom; r - lines >= top; --r) copy_row(r - lines, r);
        fill_rect(top, left, top + lines - 1, right, blank);
    }
    return 0;
}

int scr_blank_run(int16_t row, int16_t col, int16_t count) {
    const int width = screen_width();
    if (row < 0 || row > 24) return -1;
    if (col < 0 || col >= width) return -2;
    const int step = count < 0 ? -1 : 1;
    // Widened to int before the sign changes, as 32768 does not fit int16_t.
    const int total = count < 0 ? -static_cast<int>(count) : count;
    int r = row, c = col, written = 0;
    scr_set_cursor(row, col);
    // Leaving the screen ends the run early: a count of 5 from row 24, column 78 returns 2.
    for (int i = 0; i < total && r >= 0 && r < kScreenRows; ++i) {
        if (Cell* cell = screen_cell(r, c)) cell->ch = ' ';
        ++written;
        c += step;
        // Backward by 3 from row 3, column 1 blanks (3,1), (3,0) and (2,79) at 80 columns and
        // leaves the cursor at (2,78).
        if (c < 0) {
            c = width - 1;
            --r;
        } else if (c >= width) {
            c = 0;
            ++r;
        }
        // After the last cell of the screen this puts the cursor on row 25, and after the first
        // one, going backward, on row -1.
        scr_set_cursor(static_cast<int16_t>(r), static_cast<int16_t>(c));
    }
    return written;
}

void win_divider(int16_t row, int16_t col, int16_t length, int16_t fg, int16_t bg) {
    const uint8_t attr = colour_attribute(fg, bg);
    put_one(row, col, kDividerLeft, attr);
    put_row(row, col + 1, length - 1, kDividerLine, attr);
    // The divider covers length + 1 cells: from column 5 with length 10 the ends are at 5 and 15.
    // To join both sides of a frame, length is right - left.
    put_one(row, col + length, kDividerRight, attr);
}

void win_frame(int16_t top, int16_t bottom, int16_t left, int16_t right, int16_t style, int16_t fg, int16_t bg,
               int16_t title_fg, std::string_view title) {
    // At least one column inside is needed, but two rows are enough; the side loop then draws
    // nothing.
    if (right - left - 1 <= 0 || top >= bottom) return;
    const BoxStyle& box = box_style(style);
    const uint8_t attr = colour_attribute(fg, bg);
    const int inside = right - left - 1;
    put_one(top, left, box.top_left, attr);
    put_row(top, left + 1, inside, box.horizontal, attr);
    put_one(top, right, box.top_right, attr);
    for (int r = top + 1; r < bottom; ++r) {
        put_one(r, left, box.vertical, attr);
        put_one(r, right, box.vertical, attr);
    }
    put_one(bottom, left, box.bottom_left, attr);
    put_row(bottom, left + 1, inside, box.horizontal, attr);
    put_one(bottom, right, box.bottom_right, attr);

    title = up_to_zero(title);
    if (title.empty() || title.front() == '&') return;
    const int len = title.size() > kScreenCols ? kScreenCols : static_cast<int>(title.size());
    // Between 10 and 30 a title of 5 starts at 10 + 10 - 2 = 18. It is drawn after the border
    // because it replaces part of that line.
    const int col = left + (right - left) / 2 - len / 2;
    const uint8_t title_attr = colour_attribute(title_fg, bg);
    for (int i = 0; i < len; ++i)
        put_one(top, col + i, static_cast<uint8_t>(title[static_cast<size_t>(i)]), title_attr);
}

// The edges come as left, top, right, bottom here but as top, bottom, left, right in win_frame;
// all are int16_t, so the compiler does not notice a mix-up.
void win_open(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t style, int16_t fg, int16_t bg,
              int16_t title_fg, std::string_view title) {
    scr_cursor_shape(1, 0, 0);
    const uint8_t attr = colour_attribute(fg, bg);
    const int half = (right - left) / 2;
    // For columns 10 to 30, half is 10 and the offsets run 0, 2, 4, 6, 8. The strips reach columns
    // 12 and 29; the border is left to win_frame and column 11 to the clearing below.
    for (int offset = 0; offset <= half - open_step + 1; offset += open_step) {
        for (int r = top; r <= bottom; ++r) {
            put_row(r, left + half - offset, open_step, ' ', attr);
            put_row(r, right - half + offset, open_step, ' ', attr);
        }
        // Each strip is shown as it is drawn, so the window visibly opens.
        screen_show();
    }
    win_frame(top, bottom, left, right, style, fg, bg, title_fg, title);
    scr_scroll(0, fg, bg, static_cast<int16_t>(top + 1), static_cast<int16_t>(left + 1),
               static_cast<int16_t>(bottom - 1), static_cast<int16_t>(right - 1), 1);
}

size_t area_bytes(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    // Tested before the casts, since a negative difference would turn into a huge size_t.
    if (bottom < top || right < left) return 0;
    return static_cast<size_t>(bottom - top + 1) * static_cast<size_t>(right - left + 1) * 2;
}

int scr_save_area(int16_t top, int16_t left, int16_t bottom, int16_t right, std::span<uint8_t> buffer) {
    if (graphics_mode(screen_state().mode)) return -1;
    const size_t bytes = area_bytes(top, left, bottom, right);
    // A reversed rectangle needs 0 bytes and would pass the size test, so the area test has to
    // reject it.
    if (!area_inside_screen(top, left, bottom, right) || buffer.size() < bytes) return -2;
    size_t at = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            const Cell* cell = screen_cell(r, c);
            buffer[at++] = cell->ch;
            buffer[at++] = cell->attr;
        }
    return static_cast<int>(bytes);
}

int scr_restore_area(int16_t top, int16_t left, int16_t bottom, int16_t right, std::span<const uint8_t> buffer) {
    if (graphics_mode(screen_state().mode)) return -1;
    const size_t bytes = area_bytes(top, left, bottom, right);
    // Only the size is checked. The bytes carry no shape, so the rectangle must have the width and
    // height it was saved with, though it may lie elsewhere.
    if (!area_inside_screen(top, left, bottom, right) || buffer.size() < bytes) return -2;
    size_t at = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            Cell* cell = screen_cell(r, c);
            cell->ch = buffer[at++];
            cell->attr = buffer[at++];
        }
    return static_cast<int>(bytes);
}

ColourPair colour_role(ColourRole role) {
    static const SysParms kUnloaded = [] {
        SysParms p;
        set_colour_scheme(p, ColourScheme::unloaded);
        return p;
    }();
    // Chosen at each call, so colours loaded later take effect at the next call; the defaults are
    // built once.
    const SysParms& p = sys_parms().loaded ? sys_parms() : kUnloaded;
    switch (role) {
    case ColourRole::screen: return p.screen_colours;
    case ColourRole::data: return p.data_colours;
    case ColourRole::entry: return p.entry_colours;
    case ColourRole::frame: return p.frame_colours;
    case ColourRole::frame_title: return {p.frame_title_fg, p.frame_colours.bg};
    case ColourRole::help: return p.help_colours;
    case ColourRole::help_text: return p.help_text_colours;
    case ColourRole::help_prompt: return p.help_prompt_colours;
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers that
    // warn about unhandled enumerators can point out a new role.
    return {7, 0};
}
