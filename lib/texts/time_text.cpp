/*
 * Builds clock texts piece by piece from a layout code, which alone decides the 12-hour form, the
 * separators, the seconds, the hundredths and the AM/PM ending. time_text copies the finished
 * string out as its last step. The two _now functions take one clock reading and pass its parts
 * on, so no text mixes two moments.
 */
#include "texts/time_text.h"

#include "base/text_buffer.h"
#include "platform/clock.h"
#include "texts/date_text.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace {

// Holds for 0..99 only: 7 gives "07", but 100 would start with ':'.
void two_digits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

bool in(int code, std::initializer_list<int> codes) {
    for (int c : codes)
        if (c == code) return true;
    return false;
}

}  // namespace

int time_text(std::span<char> target, int hours, int minutes, int seconds, int hundredths, int code) {
    if (code < 1 || code > 21) return -1;
    if (hours < 0 || hours > 23) return -2;
    if (minutes < 0 || minutes > 59) return -3;
    if (seconds < 0 || seconds > 59) return -4;
    if (hundredths < 0 || hundredths > 99) return -5;

    const char* suffix = hours > 11 ? "PM" : "AM";
    // The suffix is chosen before this, since 13 becomes 1 and would then count as AM. Noon stays
    // 12 and midnight 00: code 18 turns 13:05 into "01:05 PM" and 0:05 into "00:05 AM".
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
    copy_to_buffer(target, out);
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
