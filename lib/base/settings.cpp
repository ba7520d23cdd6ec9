/*
 * Holds the launch settings, which register their reset on first access, and reads decimal
 * arguments with saturation.
 */
#include "base/settings.h"

#include <cctype>
#include <climits>

#include "base/text_buffer.h"
#include "base/state_reset.h"

LaunchSettings& launch_settings() {
    static ResetState<LaunchSettings> state("launch settings", &reset_launch_settings);
    return state.value;
}

void reset_launch_settings() { launch_settings() = LaunchSettings{}; }

int launch_number(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; is_digit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Clamping at each digit keeps long input from overflowing. The limit is one above INT_MAX
        // so that -2147483648 is still reached; the positive 2147483648 is cut to 2147483647
        // below.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}
