#include "texts/day_number.h"

#include <array>
#include <limits>

#include "storage/sysparms.h"

int32_t julian_day(int32_t year, int32_t month, int32_t day) {
    // Integer arithmetic with truncating division, each division applied to
    // the product before it. Valid for the proleptic Gregorian calendar from
    // year -4800 on; callers keep the parts small enough for 32 bits.
    const int32_t c = (month - 14) / 12;
    return 1461 * (year + 4800 + c) / 4 + 367 * (month - 2 - 12 * c) / 12 - 3 * ((year + 4900 + c) / 100) / 4 + day -
           32075;
}

DayNumber day_from_date(int32_t year, int32_t month, int32_t day) {
    const int32_t n = julian_day(year, month, day) - kJulianDayOfDayZero;
    // Kept to 16 bits: a date outside 1890-04-13 .. 2069-09-16 wraps.
    return static_cast<DayNumber>(static_cast<uint16_t>(static_cast<uint32_t>(n)));
}

bool is_real_date(int32_t year, int32_t month, int32_t day) {
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= month_length(year, month);
}

int storable_day_from_date(int32_t year, int32_t month, int32_t day, DayNumber& out) {
    if (!is_real_date(year, month, day)) return kDateImpossible;
    // Years far outside the range are refused before the day arithmetic,
    // which would leave 32 bits for extreme years.
    if (year < 1979 || year > 2069) return kDateOutOfRange;
    const int32_t n = julian_day(year, month, day) - kJulianDayOfDayZero;
    if (!day_is_storable(n)) return kDateOutOfRange;
    out = static_cast<DayNumber>(n);
    return kDateOk;
}

const char* date_refusal_message(int status) {
    switch (status) {
    case kDateImpossible: return "There is no such date.";
    case kDateOutOfRange: return "Dates run from Dec 31, 1979 to Sep 16, 2069 only.";
    default: return "";
    }
}

CalendarDate date_from_day(DayNumber n) {
    int32_t l = int32_t{n} + 2512808;
    const int32_t nn = 4 * l / 146097;
    l = l - (146097 * nn + 3) / 4;
    const int32_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const int32_t j = 80 * l / 2447;
    CalendarDate d;
    d.day = l - 2447 * j / 80;
    const int32_t k = j / 11;
    d.month = j + 2 - 12 * k;
    d.year = 100 * nn + i + k - 6800 + 1900;
    return d;
}

int plain_weekday(DayNumber n) {
    // Day 0 (1979-12-31) is a Monday.
    int r = n % 7;
    if (r < 0) r += 7;
    return r;
}

bool is_holiday(DayNumber n) {
    if (n <= 0) return false;  // an empty or negative slot marks nothing
    for (DayNumber h : sys_parms().holidays)
        if (h > 0 && h == n) return true;
    return false;
}

int weekday_code(DayNumber n) { return is_holiday(n) ? kHoliday : plain_weekday(n); }

DayNumber back_to_trading_day(DayNumber n) {
    // At most ten holidays and the weekends between them can be passed, so
    // this ends within a few steps; it stops at the first DayNumber rather
    // than wrapping round to the last.
    while (weekday_code(n) > 4 && n > std::numeric_limits<DayNumber>::min()) --n;
    return n;
}
