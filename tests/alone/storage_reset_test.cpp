// Linked with the storage layer and the layers below it only, nothing of the
// programs or the test support: the reset of every state reached here runs
// whatever else the link leaves out, in every build type.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <algorithm>
#include <string>

#include "base/settings.h"
#include "base/state_reset.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "storage/isam.h"
#include "storage/sysparms.h"

namespace {

bool registered(const char* name) {
    const std::vector<std::string> names = registered_state_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ResetAlone, TheStorageLayersStatesAreResetWithNothingAboveThem) {
    storage_state().base_name = "DATA/SECLIST";
    storage_state().dat = BlockFile(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    storage_state().usable = true;
    storage_settings().wait_limit_ms = 5;
    sys_parms().data_directory = "DATA/";
    launch_settings().current_day = 4000;
    set_clock_override(ClockReading{1999, 12, 31, 23, 59, 59, 0});
    screen_state().cursor_row = 9;

    reset_program_state();

    for (const char* name :
         {"keyed storage", "storage settings and notice", "system parameters", "launch settings", "clock", "screen"})
        EXPECT_TRUE(registered(name)) << name;
    EXPECT_TRUE(storage_state() == StorageState{});
    EXPECT_TRUE(storage_settings() == StorageSettings{});
    EXPECT_TRUE(sys_parms() == SysParms{});
    EXPECT_TRUE(launch_settings() == LaunchSettings{});
    EXPECT_NE(clock_now().year, 1999);
    EXPECT_EQ(screen_state().cursor_row, 0);
}

}  // namespace
