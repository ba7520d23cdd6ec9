// Types shared by every part of the suite.
#pragma once

#include <cstdint>

// Signed 16-bit count of days; 1980-01-01 is day 1.
using DayNumber = int16_t;

// A key as the keyboard layer delivers it: a character code (1..255) with
// extended == 0, or a scan code with extended == 1 for keys without a
// character. Ctrl-C and Ctrl-Break arrive as {3, 1}.
struct KeyCode {
    uint16_t code = 0;
    int16_t extended = 0;
    friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

// Foreground 0..15 (16..31: the same colour blinking), background 0..7.
struct ColourPair {
    int16_t fg = 7;
    int16_t bg = 0;
    friend bool operator==(const ColourPair&, const ColourPair&) = default;
};
