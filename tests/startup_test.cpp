/*
 * Checks that a reset maps each of 22 fields to itself.
 */
#include <gtest/gtest.h>

#include "startup.h"

TEST(LaunchSettings, ResetGivesIdentityFieldMap) {
    reset_launch_settings();
    for (int i = 0; i < 22; ++i) EXPECT_EQ(launch_settings().field_map[i], i);
}
