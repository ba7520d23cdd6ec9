#include "dates/holiday_source.h"

#include <array>

// Until the system parameters' loader provides its holiday table, the
// holidays live here and are all empty.
namespace {
std::array<int16_t, 10> g_holidays{};
}

std::span<const int16_t, 10> holiday_table() { return g_holidays; }
