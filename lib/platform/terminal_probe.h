// Asks a terminal which graphics it shows, by the terminal's own answers to
// queries (never by its name in TERM).
#pragma once

#include <string>

#include "platform/terminal.h"

// Sends the queries on out_fd and reads the answers from in_fd, which must
// be in raw mode: a kitty graphics query, the terminal's name and version
// (XTVERSION), the size of a cell and of the text area in pixels, and last
// the primary device attributes, which every terminal answers and whose 4
// stands for sixel. Inside tmux the answers are tmux's own, so pixel
// graphics that tmux does not pass on are not reported. rows and cols: the
// terminal's size, for a cell size worked out from the text area's.
GraphicsSupport probe_terminal_graphics(int in_fd, int out_fd, int rows, int cols);

// The answers' meaning (for tests): what `answers` tells.
void parse_graphics_answers(const std::string& answers, int rows, int cols, GraphicsSupport& g);
