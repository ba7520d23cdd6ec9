// The full-day holidays of a US stock exchange in a given year, with the
// usual weekend observance (Saturday: the Friday before; Sunday: the Monday
// after), as DayNumbers for the holiday table of SYSPARMS.IDX.
//
// New Year's Day falling on a Saturday is not moved into the old year, so
// such a year has nine holidays and the tenth slot stays empty (0).
// Martin Luther King Jr. Day is a holiday from 1998 on and Juneteenth from
// 2022 on; earlier years have fewer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace market_holidays {

struct CivilDate {
    int year = 0, month = 0, day = 0;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr CivilDate civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// 0 Sunday .. 6 Saturday.
constexpr int weekday(int y, int m, int d) {
    const int64_t days = days_from_civil(y, m, d);  // 1970-01-01 was a Thursday
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

// DayNumber of a date: 1980-01-01 is day 1.
constexpr int64_t day_number(int y, int m, int d) { return days_from_civil(y, m, d) - days_from_civil(1980, 1, 1) + 1; }

// The years whose holidays all fit a signed 16-bit DayNumber.
inline constexpr int kFirstYear = 1980;
inline constexpr int kLastYear = 2068;

// The n-th (1-based) given weekday of a month; n = -1: the last one.
constexpr CivilDate nth_weekday(int y, int m, int wd, int n) {
    if (n > 0) {
        const int first = weekday(y, m, 1);
        return {y, m, 1 + (wd - first + 7) % 7 + 7 * (n - 1)};
    }
    const CivilDate last = civil_from_days(days_from_civil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - 1);
    const int lw = weekday(last.year, last.month, last.day);
    return {y, m, last.day - (lw - wd + 7) % 7};
}

// Easter Sunday of the Gregorian calendar (anonymous computus).
constexpr CivilDate easter(int y) {
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return {y, month, day};
}

// A fixed-date holiday moved off the weekend.
constexpr CivilDate observed(int y, int m, int d) {
    const int wd = weekday(y, m, d);
    const int64_t days = days_from_civil(y, m, d) + (wd == 6 ? -1 : wd == 0 ? 1 : 0);
    return civil_from_days(days);
}

// The holidays of the year in calendar order; unused slots are {0, 0, 0}.
constexpr std::array<CivilDate, 10> holidays_of_year(int y) {
    std::array<CivilDate, 10> out{};
    std::size_t n = 0;
    if (weekday(y, 1, 1) != 6) out[n++] = observed(y, 1, 1);
    if (y >= 1998) out[n++] = nth_weekday(y, 1, 1, 3);  // Martin Luther King Jr. Day
    out[n++] = nth_weekday(y, 2, 1, 3);                 // Washington's Birthday
    const CivilDate e = easter(y);
    out[n++] = civil_from_days(days_from_civil(e.year, e.month, e.day) - 2);  // Good Friday
    out[n++] = nth_weekday(y, 5, 1, -1);                                      // Memorial Day
    if (y >= 2022) out[n++] = observed(y, 6, 19);                             // Juneteenth
    out[n++] = observed(y, 7, 4);
    out[n++] = nth_weekday(y, 9, 1, 1);   // Labor Day
    out[n++] = nth_weekday(y, 11, 4, 4);  // Thanksgiving Day
    out[n++] = observed(y, 12, 25);
    return out;
}

// The holiday table of the year as DayNumbers (0 = empty slot).
constexpr std::array<int16_t, 10> holiday_table_of_year(int y) {
    std::array<int16_t, 10> table{};
    const auto dates = holidays_of_year(y);
    for (std::size_t i = 0; i < dates.size(); ++i)
        if (dates[i].year != 0)
            table[i] = static_cast<int16_t>(day_number(dates[i].year, dates[i].month, dates[i].day));
    return table;
}

// The year whose own table (holiday_table_of_year) is still current on the
// given date by the programs' start-up rule (first slot set, eighth holiday
// not yet passed): this year, else the next.
constexpr int default_holiday_year(int y, int m, int d) {
    const auto table = holiday_table_of_year(y);
    const int today = day_number(y, m, d);
    if (table[0] != 0 && table[7] >= today) return y;
    return y + 1;
}

// The holiday table of an installation made on the given date: the next ten
// holidays from that day on (the day itself included): what is left of this
// year's, then the next year's, in order. No holiday still ahead is missing,
// and the eighth entry, which start-up checks, passes while two holidays are
// still in the table, so the notice to renew it comes before the table runs
// out. Slots whose holiday would not fit a DayNumber stay empty (0).
constexpr std::array<int16_t, 10> holiday_table_from(int y, int m, int d) {
    std::array<int16_t, 10> table{};
    const int64_t from = day_number(y, m, d);
    std::size_t n = 0;
    for (int year = y; year <= y + 2 && n < table.size(); ++year) {
        for (const CivilDate& h : holidays_of_year(year)) {
            if (h.year == 0 || n == table.size()) continue;
            const int64_t day = day_number(h.year, h.month, h.day);
            if (day < from) continue;
            if (day > 32767) return table;
            table[n++] = static_cast<int16_t>(day);
        }
    }
    return table;
}

}  // namespace market_holidays
