#include "startup.h"

namespace {
LaunchSettings g_launch;
}

LaunchSettings& launch_settings() { return g_launch; }

void reset_launch_settings() {
    g_launch = LaunchSettings{};
    for (int i = 0; i < 22; ++i) g_launch.field_map[i] = static_cast<int16_t>(i);
}
