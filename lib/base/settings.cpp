/*
 * Holds the one settings object the process shares, restores its defaults on a state reset, and
 * parses numeric arguments.
 */
#include "base/settings.h"

#include <cctype>
#include <climits>

#include "base/text_buffer.h"
#include "base/state_reset.h"

namespace {
LaunchSettings g_launch;
[[maybe_unused]] const bool g_launch_reset = add_state_reset(&reset_launch_settings);
}  // namespace

LaunchSettings& launch_settings() { return g_launch; }

void reset_launch_settings() {
    g_launch = LaunchSettings{};
    // Until the first reset runs, field_map is all zeros; afterwards each entry holds its own
    // index.
    for (int i = 0; i < 22; ++i) g_launch.field_map[i] = static_cast<int16_t>(i);
}

int launch_number(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; is_digit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Clamping per digit to INT_MAX + 1 prevents overflow, yet still lets INT_MIN be read
        // exactly.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}
