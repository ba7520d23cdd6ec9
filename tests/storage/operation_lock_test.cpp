// The operation lock of a pair: a mutex in NAME.JNL's first page that a
// holder's death gives to the next taker (whose open finds the pair as
// before the killed operation or after it), that is made anew by the only
// opener after a power cut left it held, that a forked child never gives
// back for its parent; and the fcntl fallback beside it: neither kind of
// program writes while the other reads or writes, and two writers of
// either kind lose nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

class OperationLock : public ::testing::Test {
protected:
    void SetUp() override {
        in_.emplace(fs::temp_directory_path() / ("orb_oplock_" + std::to_string(::getpid())));
        // A lock that is never had fails the test instead of hanging it.
        storage_settings().wait_limit_ms = 3000;
    }
    void TearDown() override {
        reset_storage_state();
        storage_settings() = StorageSettings{};
        set_storage_notice({});
        in_.reset();
    }
    std::optional<crash_run::ScratchDir> in_;
};

// Runs `body` in a child process (a fresh storage state) and returns its
// exit status, or -signal when it was killed.
int in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        reset_storage_state();
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A child that opens the pair, takes what `hold` takes, writes a byte to
// `ready` and waits to be killed.
pid_t holding_child(int ready, const std::function<bool()>& hold) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        reset_storage_state();
        crash_run::Fields g;
        if (g.call('O', "PAIR") < 0 || !hold()) ::_exit(2);
        const char c = 'x';
        if (::write(ready, &c, 1) != 1) ::_exit(3);
        for (;;) ::pause();
    }
    return pid;
}

bool wait_ready(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1;
}

void kill_child(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A new pair with keys K100.. holding "old".
void make_pair(int keys) {
    reset_storage_state();
    for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"}) fs::remove(std::string("PAIR") + ext);
    crash_run::Fields f;
    ASSERT_GE(f.call('O', "PAIR"), 0);
    for (int i = 0; i < keys; ++i) f.store("K" + std::to_string(100 + i), "old");
    f.call('C');
    reset_storage_state();
}

// The events told while `body` runs.
std::vector<StorageEvent> events_of(const std::function<void()>& body) {
    std::vector<StorageEvent> events;
    set_storage_notice([&](StorageEvent e, const std::string&) { events.push_back(e); });
    body();
    set_storage_notice({});
    return events;
}

crash_run::Model pair_contents() {
    bool ok = false;
    crash_run::Model m = crash_run::contents("PAIR", ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(index_check_pair("PAIR", 128).ok());
    return m;
}

// A holder killed with the lock: killed between two operations of its hold
// (an _exit without giving the lock back, or SIGKILL) or in the middle of
// a commit. The next opener has the lock at once, the killed commit is
// rolled back, everything confirmed is there.
TEST_F(OperationLock, AHolderKilledWithTheLockLeavesItAndThePairToTheNext) {
    struct Case {
        const char* what;
        bool kill_in_commit;
        bool sigkill;
    };
    for (const Case& c : {Case{"_exit while held", false, false}, Case{"SIGKILL while held", false, true},
                          Case{"killed in a commit", true, true}}) {
        SCOPED_TRACE(c.what);
        make_pair(50);
        const int status = in_child([&] {
            crash_run::Fields g;
            if (g.call('O', "PAIR") < 0 || !storage_state().pager.lock_by_mutex() || isam_hold(true) != 1) return 2;
            g.store("DONE", "confirmed");
            if (c.kill_in_commit) {
                // Killed before the second write of this store's commit:
                // its journal is in NAME.JNL, no page of the pair yet.
                storage_settings().kill_at_write = storage_settings().writes_done + 2;
                g.store("HALF", "in flight");
                return 4;
            }
            if (c.sigkill) ::kill(::getpid(), SIGKILL);
            return 0;
        });
        EXPECT_EQ(status, c.sigkill ? -SIGKILL : 0);
        crash_run::Model m;
        const std::vector<StorageEvent> events = events_of([&] { m = pair_contents(); });
        EXPECT_TRUE(events.empty()) << "the lock was waited for or refused";
        // The store in flight is either done or not; all else as confirmed.
        const bool half = m.count("HALF") == 1;
        EXPECT_EQ(m.size(), 51u + (half ? 1 : 0));
        EXPECT_EQ(m.count("DONE"), 1u);
        if (half) {
            EXPECT_EQ(m.at("HALF"), "in flight");
        }
    }
}

// The first 4096 bytes of PAIR.JNL.
std::string control_page() {
    std::string page(4096, '\0');
    const int fd = ::open("PAIR.JNL", O_RDONLY);
    EXPECT_EQ(::pread(fd, page.data(), page.size(), 0), static_cast<ssize_t>(page.size()));
    ::close(fd);
    return page;
}

void put_control_page(const std::string& page) {
    const int fd = ::open("PAIR.JNL", O_RDWR);
    EXPECT_EQ(::pwrite(fd, page.data(), page.size(), 0), static_cast<ssize_t>(page.size()));
    ::close(fd);
}

// A power cut while a program held the lock leaves the mutex held by a
// process that is gone, which the kernel never marks as dead: the pair's
// only opener makes it anew (another opener knows it is not alone), or a
// wait for it does once the waiter alone has the pair open.
TEST_F(OperationLock, TheOnlyOpenerMakesAMutexLeftHeldByAPowerCutAnew) {
    make_pair(10);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = holding_child(ready[1], [] { return isam_hold(true) == 1; });
    ASSERT_TRUE(wait_ready(ready[0]));
    const std::string held = control_page();
    kill_child(holder);
    // (The kernel marked the holder dead in the file; the power cut did not.)
    ASSERT_NE(control_page(), held);
    put_control_page(held);
    crash_run::Fields f;
    const std::vector<StorageEvent> events = events_of([&] {
        ASSERT_GE(f.call('O', "PAIR"), 0);
        EXPECT_TRUE(storage_state().pager.sole_opener());
        EXPECT_TRUE(storage_state().pager.lock_by_mutex());
        f.store("AFTER", "v");
    });
    EXPECT_TRUE(events.empty()) << "the lock was waited for or refused";
    EXPECT_EQ(f.call('G', "AFTER"), 1);
    EXPECT_EQ(in_child([] {
                  crash_run::Fields g;
                  if (g.call('O', "PAIR") < 0) return 2;
                  return storage_state().pager.sole_opener() ? 3 : 0;
              }),
              0);
    f.call('C');
    // The same, but a reading program had the pair open first after the cut
    // (it makes no mutex) and an open came while it was there: that open's
    // wait makes the mutex anew once it is alone with the pair.
    put_control_page(held);
    const pid_t reader = ::fork();
    if (reader == 0) {
        reset_storage_state();
        if (isam_open_reading("PAIR") < 0) ::_exit(2);
        const char c = 'x';
        if (::write(ready[1], &c, 1) != 1) ::_exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ::_exit(0);
    }
    ASSERT_TRUE(wait_ready(ready[0]));
    const std::vector<StorageEvent> waited = events_of([&] {
        ASSERT_GE(f.call('O', "PAIR"), 0);
        EXPECT_FALSE(storage_state().pager.sole_opener());
        f.store("LATER", "v");
    });
    EXPECT_EQ(waited, (std::vector<StorageEvent>{StorageEvent::waiting, StorageEvent::wait_over}));
    EXPECT_EQ(f.call('G', "LATER"), 1);
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    f.call('C');
}

// A forked child's copy of a pair its parent holds gives nothing back when
// the child closes it: another program still waits for the parent.
TEST_F(OperationLock, AForkedChildLeavesItsParentsLockHeld) {
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "fcntl locks" : "mutex");
        make_pair(10);
        storage_settings().fcntl_locks_only = fallback;
        storage_settings().wait_limit_ms = 3000;
        crash_run::Fields f;
        ASSERT_GE(f.call('O', "PAIR"), 0);
        EXPECT_EQ(storage_state().pager.lock_by_mutex(), !fallback);
        ASSERT_EQ(isam_hold(true), 1);
        ASSERT_EQ(in_child([] { return 0; }), 0);  // its reset closes the copy
        storage_settings().wait_limit_ms = 200;
        const auto another_store = [] {
            crash_run::Fields g;
            if (g.call('O', "PAIR") < 0) return 2;
            g.store("OTHER", "v");
            return g.call('G', "OTHER") == 1 ? 0 : 3;
        };
        EXPECT_EQ(in_child(another_store), 2);  // gave up: the parent holds it
        isam_hold(false);
        EXPECT_EQ(in_child(another_store), 0);
        f.call('C');
    }
}

// A program of the fcntl locks (an earlier version, or one that cannot map
// NAME.JNL read-write) and one of the mutex: neither reads or writes while
// the other could be writing, and each waits (here: gives up) meanwhile.
TEST_F(OperationLock, FallbackAndMutexProgramsKeepOutOfEachOther) {
    make_pair(10);
    storage_settings().wait_limit_ms = 200;
    const auto fallback = [](bool reading) {
        return [reading] {
            storage_settings().fcntl_locks_only = true;
            crash_run::Fields g;
            if ((reading ? isam_open_reading("PAIR") : g.call('O', "PAIR")) < 0) return 2;
            if (storage_state().pager.lock_by_mutex()) return 4;
            if (reading) return g.call('G', "K100") == 1 ? 0 : 3;
            g.store("FALLBACK", "v");
            return g.call('G', "FALLBACK") == 1 ? 0 : 3;
        };
    };
    // An earlier version's write lock on byte 0, beside an open pair.
    const int older = ::open("PAIR.JNL", O_RDWR);
    ASSERT_GE(older, 0);
    struct flock write_lock {};
    write_lock.l_type = F_WRLCK;
    write_lock.l_whence = SEEK_SET;
    write_lock.l_start = 0;
    write_lock.l_len = 1;
    {
        crash_run::Fields f;
        ASSERT_GE(f.call('O', "PAIR"), 0);
        ASSERT_TRUE(storage_state().pager.lock_by_mutex());
        EXPECT_NE(::fcntl(older, F_OFD_SETLK, &write_lock), 0);
        // Fallback pagers, reading and writing, give up; the pair is kept.
        EXPECT_EQ(in_child(fallback(true)), 2);
        EXPECT_EQ(in_child(fallback(false)), 2);
        f.call('C');
    }
    ASSERT_EQ(::fcntl(older, F_OFD_SETLK, &write_lock), 0);
    {
        crash_run::Fields f;
        const std::vector<StorageEvent> events = events_of([&] { EXPECT_LT(f.call('O', "PAIR"), 0); });
        EXPECT_NE(std::find(events.begin(), events.end(), StorageEvent::gave_up), events.end());
    }
    ::close(older);
    // Alone, the fallback reads and writes; a fallback holder keeps an open
    // of the mutex out.
    EXPECT_EQ(in_child(fallback(true)), 0);
    EXPECT_EQ(in_child(fallback(false)), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    storage_settings().fcntl_locks_only = true;
    const pid_t fallback_holder = holding_child(ready[1], [] { return isam_hold(true) == 1; });
    storage_settings().fcntl_locks_only = false;
    ASSERT_TRUE(wait_ready(ready[0]));
    {
        crash_run::Fields f;
        EXPECT_LT(f.call('O', "PAIR"), 0);
    }
    kill_child(fallback_holder);
    crash_run::Fields f;
    ASSERT_GE(f.call('O', "PAIR"), 0);
    EXPECT_EQ(f.call('G', "FALLBACK"), 1);
    f.call('C');
}

// One writer's operations: stores of its own keys (prefix p) and deletes
// of every fourth.
std::vector<crash_run::Op> writer_script(char p, uint32_t seed) {
    std::mt19937 rng(seed);
    crash_run::Model mine;
    std::vector<crash_run::Op> ops;
    for (int i = 0; i < 600; ++i) {
        if (i % 4 == 3 && !mine.empty()) {
            const auto it = std::next(mine.begin(), static_cast<long>(rng() % mine.size()));
            ops.push_back({false, it->first, ""});
            mine.erase(it);
        } else {
            const std::string k = std::string(1, p) + std::to_string(rng() % 100000);
            ops.push_back({true, k, crash_run::value_text(p, ops.size())});
            mine[k] = ops.back().value;
        }
    }
    return ops;
}

// Runs the script in sessions of 30 operations, each from an open to a
// close (a writer of the fallback writes only while no pager of the mutex
// has the pair open), checking every result. 0 when all were right.
int run_in_sessions(const std::vector<crash_run::Op>& ops, bool fallback) {
    storage_settings().fcntl_locks_only = fallback;
    storage_settings().wait_limit_ms = 30000;
    crash_run::Model m;
    for (size_t first = 0; first < ops.size(); first += 30) {
        crash_run::Fields f;
        if (f.call('O', "PAIR") < 0) return 2;
        if (storage_state().pager.lock_by_mutex() == fallback) return 3;
        for (size_t i = first; i < std::min(ops.size(), first + 30); ++i) {
            const crash_run::Op& op = ops[i];
            if (op.store) {
                f.store(op.key, op.value);
                m[op.key] = op.value;
            } else if (f.call('D', op.key) != 1) {
                return 4;
            } else {
                m.erase(op.key);
            }
            if (!m.empty() && (f.call('G', m.begin()->first) != 1 || m.begin()->second != f.buffers[2].data()))
                return 5;
        }
        f.call('C');
        reset_storage_state();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

TEST_F(OperationLock, AWriterOfTheMutexAndOneOfTheFallbackLoseNothing) {
    make_pair(0);
    const std::vector<crash_run::Op> a = writer_script('A', 7), b = writer_script('B', 8);
    std::array<pid_t, 2> pids{};
    for (size_t i = 0; i < 2; ++i) {
        pids[i] = ::fork();
        if (pids[i] == 0) {
            reset_storage_state();
            ::_exit(run_in_sessions(i == 0 ? a : b, i == 1));
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
    crash_run::Model expect = crash_run::model_after(a, a.size());
    const crash_run::Model from_b = crash_run::model_after(b, b.size());
    expect.insert(from_b.begin(), from_b.end());
    EXPECT_EQ(pair_contents(), expect);
}

}  // namespace
