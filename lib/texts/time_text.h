// Clock texts: the time of day and today's date as texts.
#pragma once

#include <span>

// Writes the time in the layout of code 1..21 into target (zero-terminated,
// 15 bytes hold the longest layout). Returns 0; -1 code outside 1..21,
// -2 hours outside 0..23, -3 minutes, -4 seconds outside 0..59, -5
// hundredths outside 0..99, checked in that order; nothing is written then.
int time_text(std::span<char> target, int hours, int minutes, int seconds, int hundredths, int code);
// time_text of clock_now().
int time_text_now(std::span<char> target, int code);
// Today's date (clock_now()) formatted by the date formatter in the code.
int date_text_now(std::span<char> target, int code);
