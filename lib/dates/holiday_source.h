// Where the weekday code finds the market holidays.
#pragma once

#include <cstdint>
#include <span>

// The ten holiday slots (DayNumbers; 0 or negative marks nothing).
std::span<const int16_t, 10> holiday_table();
