// The repair of a pair loses nothing: killed before each of its writes,
// links and renames it leaves the old pair or the new one whole, and a run
// after the kill gives what an uninterrupted run gives; it runs only while
// no other program has the pair open, and what such a program stores
// before, while and after it waits is all in the repaired pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "storage/index_check.h"
#include "storage/repair.h"
#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pair's files without the header's open stamp (date and time of the
// last open, bytes 0-17 of the index), which every open rewrites.
std::string pair_bytes(const std::string& base) {
    std::string idx = bytes_of(base + ".IDX");
    if (idx.size() >= 18) std::fill_n(idx.begin(), 18, '\0');
    return idx + "|" + bytes_of(base + ".DAT");
}

RepairOptions options() {
    RepairOptions o;
    o.record_size = 128;
    o.key_width = 8;
    return o;
}

class Repair : public ::testing::Test {
protected:
    // A rebuild syncs whatever the setting; a memory file system, where
    // there is one, keeps the many runs fast.
    void SetUp() override {
        const fs::path tmp = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        in_.emplace(tmp / ("orb_repair_" + std::to_string(::getpid())));
    }
    void TearDown() override {
        reset_storage_state();
        storage_settings() = StorageSettings{};
        in_.reset();
    }
    // A pair of `keys` stores and a delete of every third key, so that its
    // records are out of key order and some are free: the rebuilt pair
    // differs from it in every block.
    crash_run::Model make_pair(int keys) {
        std::vector<crash_run::Op> ops;
        for (int i = 0; i < keys; ++i)
            ops.push_back({true, "K" + std::to_string((i * 7919) % 10007), "v" + std::to_string(i)});
        for (int i = 0; i < keys; i += 3) ops.push_back({false, ops[static_cast<size_t>(i)].key, ""});
        EXPECT_TRUE(crash_run::run_script("LIST", ops, -1));
        reset_storage_state();
        return crash_run::model_after(ops, ops.size());
    }
    std::optional<crash_run::ScratchDir> in_;
};

// Copies the pair's files (the two, its journal and its sums) aside and
// back, with their times.
void save(const std::string& to) {
    fs::create_directories(to);
    for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"})
        if (fs::exists(std::string("LIST") + ext)) {
            fs::copy_file(std::string("LIST") + ext, to + "/LIST" + ext, fs::copy_options::overwrite_existing);
            fs::last_write_time(to + "/LIST" + ext, fs::last_write_time(std::string("LIST") + ext));
        }
}
void restore(const std::string& from) {
    for (const auto& e : fs::directory_iterator("."))
        if (e.is_regular_file()) fs::remove(e.path());
    for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"})
        if (fs::exists(from + "/LIST" + ext)) {
            fs::copy_file(from + "/LIST" + ext, std::string("LIST") + ext);
            fs::last_write_time(std::string("LIST") + ext, fs::last_write_time(from + "/LIST" + ext));
        }
}

TEST_F(Repair, AKillBeforeAnyWriteOrRenameLeavesOneWholePairAndARunAfterItGivesTheUninterruptedResult) {
    const crash_run::Model model = make_pair(400);
    save("old");
    const std::string old_bytes = pair_bytes("LIST");
    storage_settings().writes_done = 0;
    const RepairResult first = repair_pair("LIST", options());
    ASSERT_EQ(first.status, RepairResult::rebuilt) << first.message;
    EXPECT_EQ(first.records, model.size());
    EXPECT_TRUE(first.lost.empty());
    const int writes = static_cast<int>(storage_settings().writes_done);
    const std::string new_bytes = pair_bytes("LIST");
    ASSERT_NE(new_bytes, old_bytes);
    EXPECT_EQ(bytes_of("LIST.IDX.BAK").substr(18), bytes_of("old/LIST.IDX").substr(18));

    int old_whole = 0, new_whole = 0, lost = 0, unsound = 0, reruns_differing = 0, finished = 0;
    for (int n = 1; n <= writes; ++n) {
        restore("old");
        const pid_t child = ::fork();
        if (child == 0) {
            storage_settings().writes_done = 0;
            storage_settings().kill_at_write = n;
            repair_pair("LIST", options());
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "kill point " << n << " of " << writes;
        if (n % 2 == 1) {
            // Run again at once: it finishes a swap left unfinished, or
            // starts again from the old pair.
            const RepairResult again = repair_pair("LIST", options());
            EXPECT_TRUE(again.status == RepairResult::rebuilt || again.status == RepairResult::finished)
                << "kill point " << n << ": " << again.message;
            finished += again.status == RepairResult::finished ? 1 : 0;
            if (pair_bytes("LIST") != new_bytes) ++reruns_differing;
            bool ok = false;
            if (crash_run::contents("LIST", ok) != model || !ok) ++lost;
            continue;
        }
        // As a program finds it (its open finishes a swap left unfinished).
        bool ok = false;
        const crash_run::Model held = crash_run::contents("LIST", ok);
        if (!ok || !index_check_pair("LIST", 128).ok()) ++unsound;
        if (held != model) ++lost;
        const std::string now = pair_bytes("LIST");
        if (now == old_bytes) ++old_whole;
        else if (now == new_bytes) ++new_whole;
        else ADD_FAILURE() << "kill point " << n << ": neither the old pair nor the new one";
        // Run again: what the uninterrupted run gave.
        const RepairResult again = repair_pair("LIST", options());
        EXPECT_EQ(again.status, RepairResult::rebuilt) << "kill point " << n << ": " << again.message;
        if (pair_bytes("LIST") != new_bytes) ++reruns_differing;
        EXPECT_EQ(crash_run::contents("LIST", ok), model);
    }
    std::printf(
        "repair kill points %d: opened after the kill: old pair whole %d, new pair whole %d; run again at once: %d "
        "finished the swap; keys lost in %d, unsound %d, reruns differing %d\n",
        writes, old_whole, new_whole, finished, lost, unsound, reruns_differing);
    EXPECT_GE(writes, 8);
    EXPECT_GT(old_whole, 0);
    EXPECT_GT(new_whole, 0);
    EXPECT_GT(finished, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(unsound, 0);
    EXPECT_EQ(reruns_differing, 0);
}

// A child stores key after key, opening and closing the pair for each, or
// (hold) keeping it open; each store is confirmed on the pipe once it
// returned.
pid_t start_writer(int confirm, int from, int count, bool hold) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    reset_storage_state();
    storage_settings() = StorageSettings{};  // its waits have no limit
    crash_run::Fields f;
    if (hold && f.call('O', "LIST") < 0) ::_exit(2);
    for (int i = from; i < from + count; ++i) {
        if (!hold && f.call('O', "LIST") < 0) ::_exit(2);
        for (auto& b : f.buffers) b.fill(0);
        const std::string k = "W" + std::to_string(i);
        std::memcpy(f.buffers[1].data(), k.data(), k.size());
        std::memcpy(f.buffers[2].data(), "w", 1);
        if (f.call('S', k) < 0) ::_exit(3);
        if (!hold) f.call('C');
        if (::write(confirm, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) ::_exit(4);
        if (hold) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    f.call('C');
    ::_exit(0);
}

TEST_F(Repair, RunBesideAProgramThatStoresItWaitsOrRefusesAndNothingConfirmedIsLost) {
    crash_run::Model model = make_pair(200);
    storage_settings().wait_limit_ms = 50;
    storage_settings().wait_notice_ms = 10;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // A writer that keeps the pair open: every repair is refused, naming it.
    const pid_t holder = start_writer(pipe_fds[1], 0, 60, true);
    int refused = 0, rebuilt = 0;
    int first_confirm = 0;
    ASSERT_EQ(::read(pipe_fds[0], &first_confirm, sizeof first_confirm), static_cast<ssize_t>(sizeof first_confirm));
    for (int i = 0; i < 3; ++i) {
        const RepairResult r = repair_pair("LIST", options());
        if (r.status == RepairResult::refused) {
            ++refused;
            EXPECT_NE(r.message.find("LIST is open in another program"), std::string::npos) << r.message;
        }
    }
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(refused, 3);
    // A writer that opens the pair for each store: repairs run between its
    // stores, and its opens wait for them.
    int confirmed = 1, v = 0, between = 0;
    ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    while (::read(pipe_fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) ++confirmed;  // the holder's
    const pid_t opener = start_writer(pipe_fds[1], 1000, 150, false);
    for (int i = 0; i < 40; ++i) {
        if (repair_pair("LIST", options()).status == RepairResult::rebuilt) ++rebuilt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (::read(pipe_fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) ++between;
    }
    ::fcntl(pipe_fds[0], F_SETFL, 0);
    confirmed += between;
    ::waitpid(opener, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(pipe_fds[1]);
    while (::read(pipe_fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) ++confirmed;
    ::close(pipe_fds[0]);
    for (int i = 0; i < 60; ++i) model["W" + std::to_string(i)] = "w";
    for (int i = 1000; i < 1150; ++i) model["W" + std::to_string(i)] = "w";
    bool ok = false;
    const crash_run::Model held = crash_run::contents("LIST", ok);
    int lost = 0;
    for (const auto& [k, val] : model) {
        const auto it = held.find(k);
        if (it == held.end() || it->second != val) ++lost;
    }
    std::printf(
        "repairs beside a writer: %d refused while it held the pair, %d rebuilt between its opens (%d of its "
        "stores confirmed while they ran); %d stores confirmed, %d keys lost\n",
        refused, rebuilt, between, confirmed, lost);
    EXPECT_TRUE(ok);
    EXPECT_EQ(confirmed, 210);
    EXPECT_GT(rebuilt, 0);
    EXPECT_GT(between, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(held.size(), model.size());
    EXPECT_TRUE(index_check_pair("LIST", 128).ok());
}

}  // namespace
