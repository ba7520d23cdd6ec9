// Day numbers: the signed 16-bit day count of every stored date, the weekday
// code that also marks the market holidays, and the move back to a trading day.
#pragma once

#include <cstdint>

#include "base/orb_types.h"

// 1980-01-01 (a Tuesday) is day 1; day n is Julian day n + 2444239.
inline constexpr int32_t kJulianDayOfDayZero = 2444239;

// Weekday codes: 0 Monday ... 6 Sunday, and 7 for a holiday of the system
// parameters.
inline constexpr int kSaturday = 5;
inline constexpr int kSunday = 6;
inline constexpr int kHoliday = 7;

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
