// Windows and screen areas: clearing, scrolling, blank runs, framed windows
// with a title, dividers, saving and restoring rectangles, and the colour
// roles of the system parameters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/orb_types.h"

// Box-drawing characters (code page 437) of one frame style.
struct BoxStyle {
    uint8_t horizontal;
    uint8_t vertical;
    uint8_t top_left;
    uint8_t top_right;
    uint8_t bottom_right;
    uint8_t bottom_left;
};

// Styles 0-5: 0 all character 0 (shows blank), 1 single line, 2 double line,
// 3 double horizontal with single vertical (every screen of the programs),
// 4 blank, 5 corners only.
inline constexpr std::array<BoxStyle, 6> kBoxStyles{{
    {0, 0, 0, 0, 0, 0},
    {196, 179, 218, 191, 217, 192},
    {205, 186, 201, 187, 188, 200},
    {205, 179, 213, 184, 190, 212},
    {32, 32, 32, 32, 32, 32},
    {32, 32, 218, 191, 217, 192},
}};
inline constexpr int16_t kScreenBoxStyle = 3;

// The style of a number; an unknown number (a damaged help file) gives
// style 3 so that the window still has a frame.
const BoxStyle& box_style(int16_t style);

// Divider characters: left end, line, right end.
inline constexpr uint8_t kDividerLeft = 195;
inline constexpr uint8_t kDividerLine = 196;
inline constexpr uint8_t kDividerRight = 180;

// Columns by which win_open widens its blank area at each step.
inline constexpr int16_t open_step = 2;

// The prompt line of the field editors.
inline constexpr int16_t kPromptRow = 24;

// Clears the whole screen to the colour pair; cursor to (0, 0). Returns 0.
int scr_clear(int16_t fg, int16_t bg);

// Scrolls rows top-bottom, columns left-right up (direction 0) or down (1)
// by `lines`, filling the vacated rows with blanks in the colour pair;
// lines 0 clears the rectangle. Returns 0, or -1 for a bad rectangle (see
// the checks in the implementation), drawing nothing.
int scr_scroll(int16_t lines, int16_t fg, int16_t bg, int16_t top, int16_t left, int16_t bottom, int16_t right,
               int16_t direction);

// Blanks `count` cells forward (count >= 0) or -count cells backward from
// (row, col), keeping their colours and wrapping between rows; stops at the
// screen's end. Returns the number blanked; -1 bad row, -2 bad column. The
// cursor is left on the cell after the last one blanked.
int scr_blank_run(int16_t row, int16_t col, int16_t count);

// ├ at (row, col), length - 1 ─ from col + 1, ┤ at col + length.
void win_divider(int16_t row, int16_t col, int16_t length, int16_t fg, int16_t bg);

// A frame of the style with corners at the four positions and the title
// centred in the top border in title_fg on bg. Nothing for a frame without
// inside; a title beginning with "&" is not drawn.
void win_frame(int16_t top, int16_t bottom, int16_t left, int16_t right, int16_t style, int16_t fg, int16_t bg,
               int16_t title_fg, std::string_view title);

// Hides the cursor, opens a blank area from the middle outward in strips of
// open_step columns, draws the frame and clears the inside.
void win_open(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t style, int16_t fg, int16_t bg,
              int16_t title_fg, std::string_view title);

// Bytes a saved rectangle takes: two per cell (character, attribute), row
// after row. 0 for an empty or reversed rectangle.
size_t area_bytes(int16_t top, int16_t left, int16_t bottom, int16_t right);

// Copy the rectangle's cells into the buffer and back. Return the number of
// bytes copied; -1 in graphics modes 4-6; -2 when the rectangle is not
// inside the screen or the buffer is shorter than area_bytes (nothing is
// copied then).
int scr_save_area(int16_t top, int16_t left, int16_t bottom, int16_t right, std::span<uint8_t> buffer);
int scr_restore_area(int16_t top, int16_t left, int16_t bottom, int16_t right, std::span<const uint8_t> buffer);

// The colour roles of the system parameters.
enum class ColourRole {
    screen,       // clearing the screen; the prompt line outside editing
    data,         // field contents outside editing; list rows
    entry,        // the field being edited and its prompt
    frame,        // frames and dividers
    frame_title,  // frame titles: the title foreground on the frame background
    help,         // the help window: frame, inside, title
    help_text,    // the text lines of a help page
    help_prompt,  // the key prompt under a help page
};

// The pair of the role from sys_parms(). Before the system parameters are
// loaded (no SYSPARMS.IDX) the roles give legible defaults instead of the
// all-zero black on black.
ColourPair colour_role(ColourRole role);
