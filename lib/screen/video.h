// Video, keyboard, sound and clock operations over the process-wide cell
// buffer (terminal.h). Rows 0-24, columns 0-79, row first. Colours are a PC
// foreground 0-15 (16-31: the same colour blinking) and a background 0-7.
//
// Texts are code page 437 and end at their first zero byte. Writes that fall
// outside the screen are dropped; nothing here ever stops the program.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/orb_types.h"
#include "platform/key_codes.h"
#include "platform/terminal.h"

// Attribute byte of a colour pair: bg * 16 + fg for fg 0-15; for fg 16-31
// bg * 16 + (fg - 16) with the blink bit (0x80).
uint8_t colour_attribute(int16_t fg, int16_t bg);
inline uint8_t colour_attribute(ColourPair c) { return colour_attribute(c.fg, c.bg); }

// --- Characters and texts ------------------------------------------------

// `count` copies of the character in the colour pair from the cursor on,
// continuing on the next rows; the cursor does not move.
void scr_put_cells(int16_t count, uint8_t ch, int16_t fg, int16_t bg);
// As scr_put_cells, keeping the attributes already in the cells.
void scr_put_chars(int16_t count, uint8_t ch);
// The text from the cursor in the colour pair, the cursor moving one column
// right after each character (it may end at column 80).
void scr_put_text(const char* text, int16_t fg, int16_t bg);
void scr_put_text(std::string_view text, int16_t fg, int16_t bg);
// scr_set_cursor, then scr_put_text. Returns 0.
int scr_text_at(int16_t row, int16_t col, int16_t fg, int16_t bg, const char* text);
int scr_text_at(int16_t row, int16_t col, int16_t fg, int16_t bg, std::string_view text);
// The text on the cursor's row from column (width - length) / 2. Returns 0,
// or -1 for an empty text (nothing written).
int scr_centre_text(const char* text, int16_t fg, int16_t bg);
int scr_centre_text(std::string_view text, int16_t fg, int16_t bg);

// --- Cursor and mode -----------------------------------------------------

void scr_set_cursor(int16_t row, int16_t col);
void scr_get_cursor(int16_t& row, int16_t& col);
// One column right, no bound check.
void scr_cursor_right();
// One column left; -1 (and no move) in column 0, else 0.
int scr_cursor_left();
// Mode 3 unless scr_set_mode chose another; 40 columns in modes 0 and 1.
void scr_get_mode(int16_t& mode, int16_t& columns, int16_t& page);
// Sets the mode and clears the screen. Returns 0.
int scr_set_mode(int16_t mode);
// Shape of the cursor by scan lines 0-13 (-1 and no change otherwise). On a
// colour display 12-13 becomes 6-7. The hide flag switches the cursor off.
int scr_cursor_shape(int16_t hide, int16_t start, int16_t end);
int is_colour_display();
int is_mono_display();

// --- Keyboard ------------------------------------------------------------

// Shows the screen, waits for a key and returns its extended flag.
int16_t kbd_read(KeyCode& key);
KeyCode kbd_read();
// 1 when a key is waiting (it stays waiting), else 0.
int kbd_waiting();
// Discards every waiting key. Returns 0.
int kbd_flush();

// --- Sound ---------------------------------------------------------------

// A tone of `frequency` Hz (0: silence) for `ticks` timer ticks of 1/18.2 s;
// the wait ends early when a key is waiting.
void snd_tone(int16_t frequency, int16_t ticks);
// 500 Hz for 4 ticks: the error signal of all keyboard input.
void snd_beep();

// --- Clock ---------------------------------------------------------------

void clk_now(ClockTime& now);
// end - start, part by part with borrows, hours modulo 24 (so an interval
// that crosses midnight once counts right). Returns seconds.
double clk_elapsed(const ClockTime& start, const ClockTime& end, ClockTime& difference);
double clk_elapsed(const ClockTime& start, const ClockTime& end);
// Waits the time or until a key is waiting (the key stays waiting). Returns
// 0; -1 hours outside 0-23, -2 minutes outside 0-59, -3 seconds outside
// 0-59, -4 hundredths outside 0-99.
int clk_wait(int16_t hours, int16_t minutes, int16_t seconds, int16_t hundredths);
