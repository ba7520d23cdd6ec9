// A killed process loses nothing that was confirmed: a child stores and
// deletes keys of 1 to 25 characters (splits and merges at every level of a
// three-level tree) and is killed before each of its writes in turn; after
// every kill the pair opens, verifies, and holds exactly the operations that
// returned, or those and the one in flight.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

TEST(KilledWriter, EveryKillPointLeavesTheStateBeforeOrAfterTheOperation) {
    const fs::path dir = fs::temp_directory_path() / ("orb_crash_" + std::to_string(::getpid()));
    const auto ops = crash_run::script(7, 110);
    int depth = 0;
    const int writes = crash_run::count_writes(dir, ops, depth);
    ASSERT_GT(writes, 0);
    EXPECT_GE(depth, 3);
    crash_run::Outcome out;
    for (int n = 1; n <= writes; ++n) crash_run::kill_run(dir, ops, n, out);
    std::printf("kill points tried %d (every write of %zu operations, depth %d), unsound %d, wrong states %d, keys lost %d\n",
                out.kill_points, ops.size(), depth, out.unsound, out.wrong_states, out.keys_lost);
    for (size_t i = 0; i < out.faults.size() && i < 10; ++i) ADD_FAILURE() << out.faults[i];
    EXPECT_EQ(out.unsound, 0);
    EXPECT_EQ(out.wrong_states, 0);
    EXPECT_EQ(out.keys_lost, 0);
    fs::remove_all(dir);
}

}  // namespace
