/*
 * Gives the local date and time from the system's realtime clock, unless a fixed reading is
 * stored, which is then returned unchanged until it is cleared.
 */
#include "platform/clock.h"

#include "base/state_reset.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>
#include <string>

namespace {

struct ClockState {
    std::optional<ClockReading> override_reading;
};
void reset_clock_state();

ClockState& clock_state() {
    static ResetState<ClockState> state("clock", &reset_clock_state);
    return state.value;
}

void reset_clock_state() { clock_state() = ClockState{}; }

}  // namespace

ClockReading clock_now() {
    if (clock_state().override_reading) return *clock_state().override_reading;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm t{};
    localtime_r(&ts.tv_sec, &t);
    ClockReading r;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    r.year = static_cast<int16_t>(t.tm_year + 1900);
    r.month = static_cast<int16_t>(t.tm_mon + 1);
    r.day = static_cast<int16_t>(t.tm_mday);
    r.hours = static_cast<int16_t>(t.tm_hour);
    r.minutes = static_cast<int16_t>(t.tm_min);
    r.seconds = static_cast<int16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);  // a leap second reads as :59
    // Nanoseconds are cut down, not rounded: 987654321 gives 98, so the value stays within 0 to
    // 99.
    r.hundredths = static_cast<int16_t>(ts.tv_nsec / 10000000);
    return r;
}

void set_clock_override(std::optional<ClockReading> reading) { clock_state().override_reading = reading; }
