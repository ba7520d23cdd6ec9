#include "texts/date_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/text_buffer.h"
#include "texts/day_number.h"
#include "base/settings.h"
#include "base/state_reset.h"

namespace {

// The buffer that day_to_text(n) returns; every call overwrites it.
struct DateTextState {
    std::array<char, kDateTextSize> text{};
};
void reset_date_text_state();

DateTextState& date_text_state() {
    static ResetState<DateTextState> state("date text", &reset_date_text_state);
    return state.value;
}

void reset_date_text_state() { date_text_state() = DateTextState{}; }

constexpr std::array<const char*, 12> kMonthNames{"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kWeekdayNames{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};

// A digit run longer than this saturates, which keeps the day arithmetic
// inside 32 bits for any text.
constexpr int32_t kPartLimit = 999999;

void put_two_digits(char*& p, int v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
}

}  // namespace

int windowed_year(int two_digit_year) { return two_digit_year < 70 ? 2000 + two_digit_year : 1900 + two_digit_year; }

// Date texts carry the year as two digits, read back in the window
// 1970-2069: the hundred years that end where a DayNumber ends. A day before
// 1970-01-01 therefore no longer survives a round trip through its text
// (1969-12-31 is written 12/31/69 and read back as 2069-12-31, wrapped).
namespace {

// The year, month and day a date text names, the year read in the window.
CalendarDate date_parts_of_text(std::string_view text) {
    std::array<int32_t, 3> value{};
    std::array<int, 3> digits{};
    std::size_t pos = 0;
    auto at_end = [&] { return pos >= text.size() || text[pos] == '\0'; };
    for (std::size_t part = 0; part < 3 && !at_end(); ++part) {
        for (; !at_end() && is_digit(text[pos]); ++pos) {
            value[part] = std::min(kPartLimit, value[part] * 10 + (text[pos] - '0'));
            ++digits[part];
        }
        if (!at_end()) ++pos;  // one separator of any kind
    }

    int32_t year = 0, month = 0, day = 0;
    int year_digits = 0;
    const auto& order = launch_settings().date_order;
    for (std::size_t i = 0; i < 3; ++i) {
        switch (order[i]) {
        case 'D': day = value[i]; break;
        case 'M': month = value[i]; break;
        case 'Y':
            year = value[i];
            year_digits = digits[i];
            break;
        default: break;
        }
    }
    if (year_digits <= 2) year = windowed_year(year);  // an empty year part counts as 00
    else if (year < 1900) year += 1900;                // texts written as year - 1900 (01/01/100) still read
    return CalendarDate{year, month, day};
}

}  // namespace

DayNumber day_from_text(std::string_view text) {
    const CalendarDate d = date_parts_of_text(text);
    return day_from_date(d.year, d.month, d.day);
}

int storable_day_from_text(std::string_view text, DayNumber& out) {
    const CalendarDate d = date_parts_of_text(text);
    return storable_day_from_date(d.year, d.month, d.day, out);
}

void day_to_text(DayNumber n, std::span<char, kDateTextSize> out) {
    const CalendarDate d = date_from_day(n);
    const auto& order = launch_settings().date_order;
    char* p = out.data();
    for (std::size_t i = 0; i < 3; ++i) {
        switch (order[i]) {
        case 'D': put_two_digits(p, d.day); break;
        case 'M': put_two_digits(p, d.month); break;
        case 'Y': put_two_digits(p, d.year % 100); break;
        default: break;
        }
        if (i < 2) *p++ = order[3];
    }
    *p = '\0';
}

const char* day_to_text(DayNumber n) {
    day_to_text(n, std::span<char, kDateTextSize>(date_text_state().text));
    return date_text_state().text.data();
}

std::string day_text(DayNumber n) {
    std::array<char, kDateTextSize> buf{};
    day_to_text(n, std::span<char, kDateTextSize>(buf));
    return buf.data();
}

std::string iso_date_text(DayNumber n) {
    const CalendarDate d = date_from_day(n);
    char s[16];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d", static_cast<int>(d.year), static_cast<int>(d.month),
                  static_cast<int>(d.day));
    return s;
}

bool storable_day_from_iso_text(std::string_view text, DayNumber& out) {
    const std::string t(up_to_zero(text));
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    DayNumber day = 0;
    if (storable_day_from_date(y, m, d, day) != kDateOk) return false;
    out = day;
    return true;
}

void date_picture(std::span<char, kDateTextSize> out) {
    const auto& order = launch_settings().date_order;
    char* p = out.data();
    for (std::size_t i = 0; i < 3; ++i) {
        if (order[i] == 'D' || order[i] == 'M' || order[i] == 'Y') {
            *p++ = order[i];
            *p++ = order[i];
        }
        if (i < 2) *p++ = order[3];
    }
    *p = '\0';
}

// Codes 1..12 are the forms below (for 1987-02-05); 13..24 put the weekday
// name and a blank in front, 25..36 its first three letters and a blank.
//   1 870205   2 19870205   3 02/05/87   4 02-05-87
//   5 February 5, 87   6 February 5, 1987   7 Feb 5, 1987   8 Feb 5, 87
//   9 5 Feb 87   10 5 Feb 1987   11 5 February 87   12 5 February 1987
// The month-offset (50..84) and quarter (98..128) forms are not requested
// anywhere in the suite and are refused like any other code.
int format_date(std::span<char> out, int year, int month, int day, int code) {
    if (code < 1 || code > 36) return -1;
    int full_year;
    if (year >= 0 && year <= 99) full_year = windowed_year(year);
    else if (year >= 1000 && year <= 9999) full_year = year;
    else return -2;
    if (month < 1 || month > 12 || day < 1 || day > month_length(full_year, month)) return -2;

    const int form = (code - 1) % 12 + 1;
    const int yy = full_year % 100;
    const char* month_name = kMonthNames[static_cast<std::size_t>(month - 1)];
    std::array<char, 64> buf{};
    int len = 0;
    if (code > 12) {
        const int wd = julian_day(full_year, month, day) % 7;  // 0 is a Monday
        const char* name = kWeekdayNames[static_cast<std::size_t>(wd)];
        len = code > 24 ? std::snprintf(buf.data(), buf.size(), "%.3s ", name)
                        : std::snprintf(buf.data(), buf.size(), "%s ", name);
    }
    char* p = buf.data() + len;
    const std::size_t room = buf.size() - static_cast<std::size_t>(len);
    switch (form) {
    case 1: std::snprintf(p, room, "%02d%02d%02d", yy, month, day); break;
    case 2: std::snprintf(p, room, "%04d%02d%02d", full_year, month, day); break;
    case 3: std::snprintf(p, room, "%02d/%02d/%02d", month, day, yy); break;
    case 4: std::snprintf(p, room, "%02d-%02d-%02d", month, day, yy); break;
    case 5: std::snprintf(p, room, "%s %d, %02d", month_name, day, yy); break;
    case 6: std::snprintf(p, room, "%s %d, %04d", month_name, day, full_year); break;
    case 7: std::snprintf(p, room, "%.3s %d, %04d", month_name, day, full_year); break;
    case 8: std::snprintf(p, room, "%.3s %d, %02d", month_name, day, yy); break;
    case 9: std::snprintf(p, room, "%d %.3s %02d", day, month_name, yy); break;
    case 10: std::snprintf(p, room, "%d %.3s %04d", day, month_name, full_year); break;
    case 11: std::snprintf(p, room, "%d %s %02d", day, month_name, yy); break;
    default: std::snprintf(p, room, "%d %s %04d", day, month_name, full_year); break;
    }
    copy_to_buffer(out, buf.data());
    return 0;
}
