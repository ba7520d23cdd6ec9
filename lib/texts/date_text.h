// Date texts in the process-wide date_order (launch_settings().date_order,
// "MDY/": month, day, year, slash), the picture of a date entry field, and
// the general date formatter.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/orb_types.h"

// Room for a date text or a date picture with its terminator.
inline constexpr std::size_t kDateTextSize = 9;

// The day number of a date text: three runs of digits, each ended by one
// separator of any kind, assigned to day, month and year by date_order. A
// missing part is 0. A year part of one or two digits (or none) is read in
// the window 1970-2069; three or more digits below 1900 count from 1900.
// The text ends at its end or at a zero byte.
DayNumber day_from_text(std::string_view text);

// The same reading, checked before a store: kDateOk with the day in `out`,
// kDateImpossible for a date that does not exist (02/31, month 13, an empty
// part), kDateOutOfRange for a real date outside the storable range
// (day_number.h). `out` is untouched on a refusal.
int storable_day_from_text(std::string_view text, DayNumber& out);

// The date text of n (two-digit parts, the year as year mod 100) in a
// process-wide buffer that the next call overwrites.
const char* day_to_text(DayNumber n);

// The same text written into a caller's buffer (at least kDateTextSize).
void day_to_text(DayNumber n, std::span<char, kDateTextSize> out);

// The same text as a string.
std::string day_text(DayNumber n);

// The picture of a date entry field: "DD", "MM" and "YY" in date_order with
// the separator after the first and second ("MM/DD/YY" with "MDY/").
void date_picture(std::span<char, kDateTextSize> out);

// Room for the longest format_date text with its terminator.
inline constexpr std::size_t kFormatDateSize = 32;

// Formats a date by code 1..36 (see date_text.cpp for the forms). The year
// is two digits (0..99, read in the window 1970-2069) or four (1000..9999).
// Returns 0, -1 for a code outside 1..36, -2 for an invalid date; on -1 and
// -2 the output is untouched. The text is cut to fit a smaller buffer.
int format_date(std::span<char> out, int year, int month, int day, int code);

// The year of a one- or two-digit year part: 00..69 are 2000..2069,
// 70..99 are 1970..1999.
int windowed_year(int two_digit_year);
