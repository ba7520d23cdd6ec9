/*
 * Formats the current time or date into caller-supplied character buffers by numeric layout code.
 * clock_now takes one reading, from the system clock or from an override held in file-wide state,
 * and the two *_now functions pass its fields to time_text or format_date.
 */
#include "screen/clock_text.h"

#include "dates/date_text.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <string>

namespace {

struct ClockState {
    std::optional<ClockReading> override_reading;
};
ClockState g_clock;

// Expects 0 to 99, which time_text's range checks ensure; 5 becomes "05".
void two_digits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

void copy_out(std::span<char> target, const std::string& text) {
    if (target.empty()) return;
    // One place is kept for the closing NUL, so longer text is cut to fit.
    const size_t n = std::min(text.size(), target.size() - 1);
    text.copy(target.data(), n);
    target[n] = '\0';
}

bool in(int code, std::initializer_list<int> codes) {
    for (int c : codes)
        if (c == code) return true;
    return false;
}

}  // namespace

ClockReading clock_now() {
    // An override is returned as it was set and stays in force until it is replaced or cleared
    // with an empty optional.
    if (g_clock.override_reading) return *g_clock.override_reading;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm t{};
    localtime_r(&ts.tv_sec, &t);
    ClockReading r;
    r.year = static_cast<int16_t>(t.tm_year + 1900);
    r.month = static_cast<int16_t>(t.tm_mon + 1);
    r.day = static_cast<int16_t>(t.tm_mday);
    r.hours = static_cast<int16_t>(t.tm_hour);
    r.minutes = static_cast<int16_t>(t.tm_min);
    r.seconds = static_cast<int16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);  // a leap second reads as :59
    // Nanoseconds to hundredths: 370000000 gives 37.
    r.hundredths = static_cast<int16_t>(ts.tv_nsec / 10000000);
    return r;
}

void set_clock_override(std::optional<ClockReading> reading) { g_clock.override_reading = reading; }

// For 14:05:09.37, code 1 gives "1405", 8 gives "02:05", 13 gives "14:05:09.37" and 21 gives
// "02:05:09.37 PM". A negative result names the first bad argument and leaves the target
// untouched.
int time_text(std::span<char> target, int hours, int minutes, int seconds, int hundredths, int code) {
    if (code < 1 || code > 21) return -1;
    if (hours < 0 || hours > 23) return -2;
    if (minutes < 0 || minutes > 59) return -3;
    if (seconds < 0 || seconds > 59) return -4;
    if (hundredths < 0 || hundredths > 99) return -5;

    // Chosen before the hour is reduced, since 14 becomes 2 on the next line.
    const char* suffix = hours > 11 ? "PM" : "AM";
    if ((code > 13 || code % 2 == 0) && hours > 12) hours -= 12;
    const bool separators = (code >= 7 && code <= 14) || (code >= 18 && code <= 21);

    std::string out;
    two_digits(out, hours);
    if (separators) out += ':';
    two_digits(out, minutes);
    if (!in(code, {1, 2, 7, 8, 15, 18})) {
        if (separators) out += ':';
        two_digits(out, seconds);
    }
    if (in(code, {5, 6, 11, 12, 13, 14, 17, 20, 21})) {
        if (in(code, {11, 12, 20})) out += ':';
        if (in(code, {13, 14, 21})) out += '.';
        two_digits(out, hundredths);
    }
    if (code > 14) {
        out += ' ';
        out += suffix;
    }
    copy_out(target, out);
    return 0;
}

int time_text_now(std::span<char> target, int code) {
    const ClockReading now = clock_now();
    return time_text(target, now.hours, now.minutes, now.seconds, now.hundredths, code);
}

int date_text_now(std::span<char> target, int code) {
    const ClockReading now = clock_now();
    return format_date(target, now.year, now.month, now.day, code);
}
