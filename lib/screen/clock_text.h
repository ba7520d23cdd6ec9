// Clock texts: the date and time of day as texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The operating system's local date and time.
struct ClockReading {
    int16_t year = 1980, month = 1, day = 1;
    int16_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// The local date and time now, or the reading a test has set.
ClockReading clock_now();
// Makes clock_now() return a fixed reading (std::nullopt: the real clock
// again). Reset by start-up's state reset.
void set_clock_override(std::optional<ClockReading> reading);

// Writes the time in the layout of code 1..21 into target (zero-terminated,
// 15 bytes hold the longest layout). Returns 0; -1 code outside 1..21,
// -2 hours outside 0..23, -3 minutes, -4 seconds outside 0..59, -5
// hundredths outside 0..99, checked in that order; nothing is written then.
int time_text(std::span<char> target, int hours, int minutes, int seconds, int hundredths, int code);
// time_text of clock_now().
int time_text_now(std::span<char> target, int code);
// Today's date (clock_now()) formatted by the date formatter in the code.
int date_text_now(std::span<char> target, int code);
