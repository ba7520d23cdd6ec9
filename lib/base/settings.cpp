#include "base/settings.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "base/text_buffer.h"
#include "base/state_reset.h"

namespace {
LaunchSettings g_launch;
[[maybe_unused]] const bool g_launch_reset = add_state_reset(&reset_launch_settings);
}  // namespace

LaunchSettings& launch_settings() { return g_launch; }

namespace {

// ORB_SYNC=1, yes or on (any case) turns the power-loss setting on.
bool sync_from_environment() {
    const char* v = std::getenv("ORB_SYNC");
    if (!v) return false;
    const std::string_view text = trim(v);
    return text == "1" || equal_ignoring_case(text, "yes") || equal_ignoring_case(text, "on");
}

}  // namespace

void reset_launch_settings() {
    g_launch = LaunchSettings{};
    for (int i = 0; i < 22; ++i) g_launch.field_map[i] = static_cast<int16_t>(i);
    g_launch.sync_writes = sync_from_environment();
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
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}
