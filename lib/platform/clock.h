// The clock: the local date and time of day, which a test can fix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The operating system's local date and time.
struct ClockReading {
    int16_t year = 1980, month = 1, day = 1;
    int16_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// The local date and time now, or the reading a test has set.
ClockReading clock_now();
// Makes clock_now() return a fixed reading (std::nullopt: the real clock
// again). The state reset puts the real clock back.
void set_clock_override(std::optional<ClockReading> reading);
