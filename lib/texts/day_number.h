// Day numbers: the signed 16-bit day count of every stored date, the weekday
// code that also marks the market holidays, and the move back to a trading day.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/orb_types.h"

// 1980-01-01 (a Tuesday) is day 1; day n is Julian day n + 2444239.
inline constexpr int32_t kJulianDayOfDayZero = 2444239;

// Weekday codes: 0 Monday ... 6 Sunday, and 7 for a holiday of the system
// parameters.
inline constexpr int kSaturday = 5;
inline constexpr int kSunday = 6;
inline constexpr int kHoliday = 7;

// The day numbers that survive the stored form: day 0 (Monday 1979-12-31,
// record 0 of every price file) to day 32767 (2069-09-16). The codec's
// signed 16-bit form writes a negative n as n % 256 and n / 256 (truncated)
// and reads it back as if it were two's complement, so days -255..-1 come
// back as 1..255 and a negative multiple of 256 comes back 256 days early.
// The bytes of those days already mean other days to every program that
// reads the files, so the decoding cannot be mended without changing what
// existing files say; instead no writer stores a day outside this range, and
// one unbroken range (rather than one with a hole in 1979) is what a user
// can be told.
inline constexpr int32_t kFirstStorableDay = 0;
inline constexpr int32_t kLastStorableDay = 32767;

// True when day number n (taken before any cut to 16 bits) lies in the
// storable range.
constexpr bool day_is_storable(int32_t n) { return n >= kFirstStorableDay && n <= kLastStorableDay; }

struct CalendarDate {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};

// The Julian day number of a Gregorian date, computed in 32 bits with
// truncating division. Parts are not validated: month 13 or day 40 lands on
// a later date. Parts are taken as given (no year window).
int32_t julian_day(int32_t year, int32_t month, int32_t day);

// The day number of a Gregorian date (julian_day minus 2444239, kept to
// 16 bits).
DayNumber day_from_date(int32_t year, int32_t month, int32_t day);

// True when the parts name a real Gregorian date: month 1..12, day within
// its month (February 29 only in leap years).
bool is_real_date(int32_t year, int32_t month, int32_t day);

// The Gregorian leap rule, and the days of a month (1..12) of a year.
constexpr bool is_leap_year(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
constexpr int month_length(int32_t year, int32_t month) {
    constexpr std::array<int, 12> kLengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kLengths[static_cast<size_t>(month - 1)];
}

// Day number of a real date within the storable range, as a checked step
// before a store: kDateOk and the day in `out`, or kDateImpossible (no such
// date, such as 02/31), or kDateOutOfRange (a real date outside
// 1979-12-31..2069-09-16). `out` is untouched on a refusal.
inline constexpr int kDateOk = 0, kDateImpossible = 1, kDateOutOfRange = 2;
int storable_day_from_date(int32_t year, int32_t month, int32_t day, DayNumber& out);
// The message for a refusal of storable_day_from_date; "" for kDateOk.
const char* date_refusal_message(int status);

// The Gregorian date of a day number (full four-digit year).
CalendarDate date_from_day(DayNumber n);

// 7 when n equals one of the positive holidays of the system parameters,
// otherwise 0 (Monday) to 6 (Sunday).
int weekday_code(DayNumber n);

// The weekday of n alone (0 Monday ... 6 Sunday), holidays not considered.
int plain_weekday(DayNumber n);

// True when n is one of the positive holidays of the system parameters.
bool is_holiday(DayNumber n);

// n, moved back one day at a time while it falls on a Saturday, a Sunday or
// a holiday (weekday_code greater than 4). Never moves below the first
// DayNumber.
DayNumber back_to_trading_day(DayNumber n);
