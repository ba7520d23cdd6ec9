// Two processes on one pair: stores and deletes from both at the same time
// lose nothing that was confirmed and leave a sound pair; a walk goes on
// from its key after another process changed the pair; a process that
// waits for a held pair is told so, and sees the holder's changes after.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

class TwoWriters : public ::testing::Test {
protected:
    void SetUp() override { in_.emplace(fs::temp_directory_path() / ("orb_two_" + std::to_string(::getpid()))); }
    void TearDown() override {
        reset_storage_state();
        in_.reset();
    }
    std::optional<crash_run::ScratchDir> in_;
};

// One writer: 1,200 stores of its own keys (prefix p), a delete of every
// fourth, and a lookup of a random own key after each operation, which must
// give that key's own record. Exits 0 when every result was right.
int writer(char p, uint32_t seed) {
    crash_run::Fields f;
    if (f.call('O', "PAIR") < 0) return 2;
    std::mt19937 rng(seed);
    crash_run::Model mine;
    for (int i = 0; i < 1200; ++i) {
        std::string k(1, p);
        k += std::to_string(rng() % 100000);
        k.append(rng() % 12, 'x');
        const std::string v = k.substr(0, 8) + "/" + std::to_string(i);
        if (i % 4 == 3 && !mine.empty()) {
            const auto it = std::next(mine.begin(), static_cast<long>(rng() % mine.size()));
            if (f.call('D', it->first) != 1) return 3;
            mine.erase(it);
        } else {
            f.store(k, v);
            mine[k] = v;
        }
        const auto it = std::next(mine.begin(), static_cast<long>(rng() % mine.size()));
        if (f.call('G', it->first) != 1 || it->second != f.buffers[2].data()) return 4;
    }
    // Everything confirmed is there at the end, as this process sees it.
    for (const auto& [k, v] : mine)
        if (f.call('G', k) != 1 || v != f.buffers[2].data()) return 5;
    f.call('C');
    return 0;
}

TEST_F(TwoWriters, StoresAndDeletesFromTwoProcessesLoseNothing) {
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        pids[i] = ::fork();
        if (pids[i] == 0) {
            reset_storage_state();
            ::_exit(writer(i == 0 ? 'A' : 'B', 40 + static_cast<uint32_t>(i)));
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
    const IndexCheck c = index_check_pair("PAIR", 128);
    EXPECT_TRUE(c.ok()) << (c.violations.empty() ? "" : c.violations[0]);
    // Both writers' keys, replayed here, are exactly what the pair holds.
    crash_run::Model expect;
    for (int i = 0; i < 2; ++i) {
        std::mt19937 rng(40 + static_cast<uint32_t>(i));
        crash_run::Model mine;
        const char p = i == 0 ? 'A' : 'B';
        for (int n = 0; n < 1200; ++n) {
            std::string k(1, p);
            k += std::to_string(rng() % 100000);
            k.append(rng() % 12, 'x');
            if (n % 4 == 3 && !mine.empty())
                mine.erase(std::next(mine.begin(), static_cast<long>(rng() % mine.size())));
            else mine[k] = k.substr(0, 8) + "/" + std::to_string(n);
            rng();  // the lookup
        }
        expect.insert(mine.begin(), mine.end());
    }
    bool ok = false;
    EXPECT_EQ(crash_run::contents("PAIR", ok), expect);
    EXPECT_TRUE(ok);
}

TEST_F(TwoWriters, AWalkGoesOnFromItsKeyAfterAnotherProcessChangedThePair) {
    // The walk stands on K1102 after a step, or after a lookup of it.
    for (const bool lookup : {false, true}) {
        SCOPED_TRACE(lookup ? "after a lookup" : "after a step");
        reset_storage_state();
        for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"}) fs::remove(std::string("PAIR") + ext);
        crash_run::Fields f;
        ASSERT_GE(f.call('O', "PAIR"), 0);
        for (int i = 0; i < 300; ++i) f.store("K" + std::to_string(1000 + i * 2), "v");
        if (lookup) {
            ASSERT_EQ(f.call('G', "K1102"), 1);
        } else {
            ASSERT_GT(f.call('G', "K1100"), 0);
            ASSERT_GT(f.call('N'), 0);
            ASSERT_STREQ(f.key.data(), "K1102");
        }
        // Another process deletes the key the cursor stands on and the next one,
        // and stores keys before and after it (splitting the leaf).
        const pid_t pid = ::fork();
        if (pid == 0) {
            reset_storage_state();
            crash_run::Fields g;
            if (g.call('O', "PAIR") < 0) ::_exit(2);
            g.call('D', "K1102");
            g.call('D', "K1104");
            for (int i = 0; i < 26; ++i) {
                g.store(std::string("K1101") + static_cast<char>('a' + i), "w");
                g.store(std::string("K1103") + static_cast<char>('a' + i), "w");
            }
            g.call('C');
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_GT(f.call('N'), 0);
        EXPECT_STREQ(f.key.data(), "K1103a");  // the first key after K1102 now
        ASSERT_GT(f.call('P'), 0);
        EXPECT_STREQ(f.key.data(), "K1101z");
        ASSERT_GT(f.call('P'), 0);
        EXPECT_STREQ(f.key.data(), "K1101y");
        f.call('C');
    }
}

TEST_F(TwoWriters, AWaitForAHeldPairIsToldAndTheHoldersChangesAreSeen) {
    crash_run::Fields f;
    ASSERT_GE(f.call('O', "PAIR"), 0);
    f.store("OLD", "v");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        reset_storage_state();
        crash_run::Fields g;
        if (g.call('O', "PAIR") < 0 || isam_hold(true) != 1 || isam_clear() != 1) ::_exit(2);
        g.store("NEW", "w");
        const char c = 'x';
        if (::write(ready[1], &c, 1) != 1) ::_exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        g.call('C');
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::vector<StorageEvent> events;
    set_storage_notice([&](StorageEvent e, const std::string&) { events.push_back(e); });
    storage_settings().wait_notice_ms = 100;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(f.call('G', "OLD"), 0);  // the holder emptied the list meanwhile
    EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_EQ(events, (std::vector<StorageEvent>{StorageEvent::waiting, StorageEvent::wait_over}));
    EXPECT_EQ(f.call('G', "NEW"), 1);
    EXPECT_STREQ(f.buffers[2].data(), "w");
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    set_storage_notice({});
    storage_settings() = StorageSettings{};
    f.call('C');
}

}  // namespace
