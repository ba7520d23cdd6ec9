// A killed process loses nothing that was confirmed: a child stores and
// deletes keys of 1 to 25 characters (splits and merges at every level of a
// three-level tree) and is killed before each of its writes in turn; after
// every kill the pair opens, verifies, and holds exactly the operations that
// returned, or those and the one in flight.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

TEST(KilledWriter, EveryKillPointLeavesTheStateBeforeOrAfterTheOperation) {
    const fs::path dir = fs::temp_directory_path() / ("orb_crash_" + std::to_string(::getpid()));
    const auto ops = crash_run::script(7, 110);
    // A small log, so that kills fall between the writes of its rewinds too.
    storage_settings().log_limit = 16384;
    int depth = 0;
    const int writes = crash_run::count_writes(dir, ops, depth);
    ASSERT_GT(writes, 0);
    EXPECT_GE(depth, 3);
    crash_run::Outcome out;
    for (int n = 1; n <= writes; ++n) crash_run::kill_run(dir, ops, n, out);
    std::printf(
        "kill points tried %d (every write of %zu operations, depth %d), unsound %d, wrong states %d, keys lost %d\n",
        out.kill_points, ops.size(), depth, out.unsound, out.wrong_states, out.keys_lost);
    for (size_t i = 0; i < out.faults.size() && i < 10; ++i) ADD_FAILURE() << out.faults[i];
    EXPECT_EQ(out.unsound, 0);
    EXPECT_EQ(out.wrong_states, 0);
    EXPECT_EQ(out.keys_lost, 0);
    storage_settings() = StorageSettings{};
    fs::remove_all(dir);
}

}  // namespace

namespace {

// The emptying of a list (Include New Data) is one commit: killed before
// any of its writes it leaves the old list or an empty one with its header,
// never a pair of zeros that a check calls damaged.
TEST(KilledWriter, TheEmptyingOfAListLeavesTheOldListOrAnEmptyOne) {
    const fs::path dir = fs::temp_directory_path() / ("orb_clear_" + std::to_string(::getpid()));
    const auto ops = crash_run::script(9, 200);
    const crash_run::InDir in(dir);
    ASSERT_TRUE(crash_run::run_script("LIST", ops, -1));
    reset_storage_state();
    for (const char* ext : {".IDX", ".DAT", ".JNL"}) fs::copy_file(std::string("LIST") + ext, std::string("OLD") + ext);
    bool ok = false;
    const crash_run::Model old = crash_run::contents("LIST", ok);
    ASSERT_TRUE(ok);
    ASSERT_GT(old.size(), 0u);
    int points = 0, old_kept = 0, emptied = 0, faults = 0;
    for (int n = 1; n < 100; ++n) {
        for (const char* ext : {".IDX", ".DAT", ".JNL"})
            fs::copy_file(std::string("OLD") + ext, std::string("LIST") + ext, fs::copy_options::overwrite_existing);
        const pid_t child = ::fork();
        if (child == 0) {
            reset_storage_state();
            crash_run::Fields f;
            if (f.call('O', "LIST") < 0) ::_exit(2);
            storage_settings().writes_done = 0;
            storage_settings().kill_at_write = n;
            ::_exit(isam_hold(true) == 1 && isam_clear() == 1 ? 0 : 3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool killed = WIFSIGNALED(status);  // else past the emptying's last write
        points += killed ? 1 : 0;
        const crash_run::Model held = crash_run::contents("LIST", ok);
        const IndexCheck check = index_check_pair("LIST", 128);
        if (ok && check.ok() && held == old) ++old_kept;
        else if (ok && check.ok() && held.empty()) ++emptied;
        else if (++faults <= 5)
            ADD_FAILURE() << "kill point " << n << ": " << (check.ok() ? "neither list" : check.violations[0]);
        if (!killed) break;
    }
    std::printf("emptying killed at %d points: old list %d, empty list %d, faults %d\n", points, old_kept, emptied,
                faults);
    EXPECT_GT(points, 2);
    EXPECT_GT(old_kept, 0);
    // The run that was not killed, and the runs killed after the record of
    // the emptying was in the log (rolled forward at the next open).
    EXPECT_GE(emptied, 2);
    EXPECT_EQ(faults, 0);
}

}  // namespace
