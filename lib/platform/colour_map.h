// How the attribute byte of a cell appears on a terminal. PC colour numbers
// are not ANSI numbers (PC 1 is blue, ANSI 1 red), so they go through a
// table. Bright foregrounds 8-15 use the terminal's bright colours when it
// has 16, and bold otherwise; the blink bit becomes blink. Without colours
// the attribute becomes normal, bold or reverse video by the brightness of
// the two colours, so every screen stays legible.
#pragma once

#include <cstdint>

// ANSI colour (0-7, bright 8-15) of a PC colour 0-15.
int pc_to_ansi(int pc);

struct TerminalAttribute {
    int fg = -1;  // ANSI colour, -1 on a monochrome terminal
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    friend bool operator==(const TerminalAttribute&, const TerminalAttribute&) = default;
};

// `colours` is the number of colours the terminal has (0 or 1: none).
TerminalAttribute map_attribute(uint8_t attr, int colours);
