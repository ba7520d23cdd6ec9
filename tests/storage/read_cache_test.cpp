// Reads of a keyed pair through the page cache: walks and finds that meet
// pages the cache lacks (each such read runs again under the lock) and
// pairs larger than the cache, against a model of what was stored; the
// same through the storage's cursor, with its seek, the damage it meets
// and its reads inside a batch; the cache of a closed pair kept for its
// next open in the same process, and dropped when the pair changed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "storage/block_file.h"
#include "storage/isam.h"
#include "storage/isam_cursor.h"
#include "support/installation.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<int16_t, 2> kMap{0, 1};

class ReadCache : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orb_read_cache_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        home_ = fs::current_path();
        fs::current_path(dir_);
        reset_storage_state();
    }
    void TearDown() override {
        reset_storage_state();
        set_storage_notice({});
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    // A fresh program run on the pair: nothing of it is cached.
    void reopen(int16_t size) {
        size_ = size;
        buffer_.assign(static_cast<size_t>(size) + 1, 0);
        fields_ = {nullptr, buffer_.data()};
        bounds_ = {0, 0, size};
        reset_storage_state();
        set_key("CACHE");
        ASSERT_GE(isam_call('O', key_.data(), 0, fields_, bounds_, kMap, size_), 0);
    }
    // The close of a program that goes on running: what was cached may be
    // kept for the next open. The files are left a while first, so that
    // the clock that stamps their writes has moved on (a cache is kept
    // only then).
    void close_a_while_after() {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(isam_call('C', key_.data(), 0, fields_, bounds_, kMap, size_), 0);
    }
    void open_again() {
        set_key("CACHE");
        ASSERT_GE(isam_call('O', key_.data(), 0, fields_, bounds_, kMap, size_), 0);
    }
    void set_key(const std::string& k) {
        key_.fill(0);
        std::memcpy(key_.data(), k.data(), k.size());
    }
    int16_t call(char letter, const std::string& k = "") {
        if (letter == 'G' || letter == 'S' || letter == 'D') set_key(k);
        return isam_call(letter, key_.data(), 1, fields_, bounds_, kMap, size_);
    }
    // The record text of a key (fills the record but its last byte).
    std::string record_of(const std::string& k) const {
        std::string r;
        while (static_cast<int>(r.size()) < size_ - 1) r += k + "/";
        r.resize(static_cast<size_t>(size_ - 1));
        return r;
    }
    void store_all(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            std::fill(buffer_.begin(), buffer_.end(), char{0});
            const std::string r = record_of(k);
            std::memcpy(buffer_.data(), r.data(), r.size());
            ASSERT_EQ(call('S', k), 0) << k;
        }
    }
    // The stored model of keys, sorted, with the record bytes of each.
    std::map<std::string, std::string> model(const std::vector<std::string>& keys) const {
        std::map<std::string, std::string> m;
        for (const std::string& k : keys) m[k] = record_of(k) + '\0';
        return m;
    }
    static std::string text(std::span<const uint8_t> b) { return std::string(b.begin(), b.end()); }
    std::string key() const { return key_.data(); }
    std::string record() const { return buffer_.data(); }

    fs::path dir_, home_;
    std::array<char, 30> key_{};
    std::vector<char> buffer_;
    std::array<char*, 2> fields_{};
    std::array<int16_t, 3> bounds_{};
    int16_t size_ = 0;
};

std::vector<std::string> random_keys(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::map<std::string, int> seen;
    std::vector<std::string> keys;
    while (static_cast<int>(keys.size()) < count) {
        std::string k;
        const int len = 3 + static_cast<int>(rng() % 6);
        for (int i = 0; i < len; ++i) k += static_cast<char>('A' + rng() % 26);
        if (seen.emplace(k, 0).second) keys.push_back(k);
    }
    return keys;
}

TEST_F(ReadCache, WalksAndFindsOnAColdCacheGiveEveryKeyOnceWithItsRecord) {
    // Keys stored in random order spread neighbouring keys over leaves and
    // records far apart: steps of a walk keep meeting leaves and records
    // whose pages are not cached yet. 200-byte records: some lie across two
    // pages.
    const std::vector<std::string> keys = random_keys(10000, 5);
    reopen(200);
    store_all(keys);
    const std::map<std::string, int> sorted = [&] {
        std::map<std::string, int> m;
        for (const std::string& k : keys) m[k] = 0;
        return m;
    }();

    reopen(200);
    const uint64_t reads_before = storage_state().pager.file_reads;
    auto it = sorted.begin();
    for (int16_t r = call('F'); r > 0; r = call('N'), ++it) {
        ASSERT_NE(it, sorted.end());
        ASSERT_EQ(key(), it->first);
        ASSERT_EQ(record(), record_of(it->first)) << it->first;
    }
    EXPECT_EQ(it, sorted.end());
    EXPECT_GT(storage_state().pager.file_reads - reads_before, 5u);

    reopen(200);
    auto back = sorted.rbegin();
    for (int16_t r = call('L'); r > 0; r = call('P'), ++back) {
        ASSERT_NE(back, sorted.rend());
        ASSERT_EQ(key(), back->first);
        ASSERT_EQ(record(), record_of(back->first)) << back->first;
    }
    EXPECT_EQ(back, sorted.rend());

    // A find, then a few steps from it each way, at random keys.
    reopen(200);
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        const std::string& k = keys[rng() % keys.size()];
        ASSERT_EQ(call('G', k), 1) << k;
        ASSERT_EQ(record(), record_of(k));
        const bool forward = rng() % 2 == 0;
        auto at = sorted.find(k);
        for (int step = 0; step < 40; ++step) {
            if (forward ? std::next(at) == sorted.end() : at == sorted.begin()) {
                EXPECT_EQ(call(forward ? 'N' : 'P'), 0);
                break;
            }
            at = forward ? std::next(at) : std::prev(at);
            ASSERT_GT(call(forward ? 'N' : 'P'), 0) << k << " step " << step;
            ASSERT_EQ(key(), at->first);
            ASSERT_EQ(record(), record_of(at->first));
        }
    }
}

// Bytes this process has read from files so far (0 when the system does
// not say).
uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t n = 0;
    while (io >> name >> n)
        if (name == "rchar:") return n;
    return 0;
}

TEST_F(ReadCache, AColdLookupReadsThePagesOnItsWayAndAWalkReadsAhead) {
    const std::vector<std::string> keys = random_keys(10000, 6);
    reopen(200);
    store_all(keys);
    reopen(200);
    const uint64_t idx_length = static_cast<uint64_t>(fs::file_size("CACHE.IDX"));
    const uint64_t dat_length = static_cast<uint64_t>(fs::file_size("CACHE.DAT"));
    const uint64_t sums = 72 + (idx_length + dat_length) / 512 * 8;

    // An open and one lookup: the sums, then the header, each level of the
    // tree and the record (not runs of 64 KB).
    reset_storage_state();
    const uint64_t before = bytes_read();
    reopen(200);
    ASSERT_EQ(call('G', keys[4321]), 1);
    ASSERT_EQ(record(), record_of(keys[4321]));
    if (before > 0) {
        EXPECT_LT(static_cast<int64_t>(bytes_read() - before) - static_cast<int64_t>(sums), 48 * 1024);
    }

    // A walk from a cold cache reads runs: not many more transfers than the
    // files hold 64 KB runs.
    reopen(200);
    const uint64_t reads = storage_state().pager.file_reads;
    int walked = 0;
    for (int16_t r = call('F'); r > 0; r = call('N')) ++walked;
    EXPECT_EQ(walked, static_cast<int>(keys.size()));
    EXPECT_LE(storage_state().pager.file_reads - reads, 24 + (idx_length + dat_length) / 65536);
}

TEST_F(ReadCache, APairLargerThanTheCacheReadsBackWhole) {
    // 512-byte records: the record file alone has more pages than the cache
    // keeps, so the cache is emptied in the middle of walks and finds.
    const std::vector<std::string> keys = random_keys(17000, 8);
    reopen(512);
    store_all(keys);
    std::map<std::string, int> sorted;
    for (const std::string& k : keys) sorted[k] = 0;

    reopen(512);
    auto it = sorted.begin();
    for (int16_t r = call('F'); r > 0; r = call('N'), ++it) {
        ASSERT_NE(it, sorted.end());
        ASSERT_EQ(key(), it->first);
        ASSERT_EQ(record(), record_of(it->first)) << it->first;
    }
    EXPECT_EQ(it, sorted.end());
    for (size_t i = 0; i < keys.size(); i += 7) {
        ASSERT_EQ(call('G', keys[i]), 1) << keys[i];
        ASSERT_EQ(record(), record_of(keys[i]));
    }
}

TEST_F(ReadCache, CursorWalksBothWaysGiveEveryKeyOnceWithItsRecordInPlace) {
    // 200-byte records: some lie across two pages and are put together.
    const std::vector<std::string> keys = random_keys(3000, 11);
    reopen(200);
    store_all(keys);
    const std::map<std::string, std::string> m = model(keys);
    reopen(200);
    IsamCursor c(200);
    auto it = m.begin();
    int16_t r = c.first();
    for (; r > 0; r = c.next(), ++it) {
        ASSERT_NE(it, m.end());
        ASSERT_EQ(c.key(), it->first);
        ASSERT_EQ(text(c.record()), it->second) << it->first;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(it, m.end());

    reopen(200);
    auto back = m.rbegin();
    for (r = c.last(); r > 0; r = c.previous(), ++back) {
        ASSERT_NE(back, m.rend());
        ASSERT_EQ(c.key(), back->first);
        ASSERT_EQ(text(c.record()), back->second) << back->first;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(back, m.rend());
}

TEST_F(ReadCache, CursorFindAndSeekStandWhereTheModelSays) {
    const std::vector<std::string> keys = random_keys(2000, 12);
    reopen(200);
    store_all(keys);
    const std::map<std::string, std::string> m = model(keys);
    reopen(200);
    IsamCursor c(200);
    // Probes of every kind: stored keys, keys between them (past the last
    // key of a leaf among them), before the first and after the last.
    std::vector<std::string> probes{"", "A", "AA", "ZZZZZZZZZ", "@", "["};
    std::mt19937 rng(3);
    for (int i = 0; i < 600; ++i) {
        auto at = std::next(m.begin(), static_cast<long>(rng() % m.size()));
        probes.push_back(i % 3 == 0 ? at->first : at->first + static_cast<char>('A' + rng() % 26));
    }
    for (const std::string& p : probes) {
        const auto want = m.lower_bound(p);
        const bool stored = want != m.end() && want->first == p;
        EXPECT_EQ(c.find(p), stored ? 1 : 0) << p;
        if (stored) {
            EXPECT_EQ(text(c.record()), want->second);
        }
        const int16_t r = c.seek(p);
        if (want == m.end()) {
            EXPECT_EQ(r, 0) << p;
            continue;
        }
        ASSERT_GT(r, 0) << p;
        ASSERT_EQ(c.key(), want->first) << p;
        ASSERT_EQ(text(c.record()), want->second);
        // The walk goes on from there in order.
        const auto after = std::next(want);
        if (after == m.end()) {
            EXPECT_EQ(c.next(), 0);
        } else {
            ASSERT_GT(c.next(), 0) << p;
            EXPECT_EQ(c.key(), after->first) << p;
        }
    }
    // Keys no index holds are never found; a size no record has is refused.
    EXPECT_EQ(c.find(std::string(26, 'A')), 0);
    EXPECT_EQ(IsamCursor(0).first(), -1);
    EXPECT_EQ(IsamCursor(kIsamMaxRecordSize + 1).find("A"), -1);
}

TEST_F(ReadCache, ACursorWalkThatWritesOnTheWayGoesOnAfterItsKey) {
    // At keys of the walk the walker stores new keys (before and after its
    // place, splitting leaves) and deletes the key it stands on: each move
    // of the pair's position is found again, and the walk gives every key
    // after its place exactly once, in order.
    const std::vector<std::string> keys = random_keys(1500, 14);
    reopen(200);
    store_all(keys);
    std::set<std::string> expected(keys.begin(), keys.end());
    const std::vector<std::string> added = random_keys(3000, 15);
    size_t next_added = 0;
    std::vector<std::string> walked;
    IsamCursor c(200);
    int i = 0;
    for (int16_t r = c.first(); r > 0; ++i) {
        const std::string at(c.key());
        walked.push_back(at);
        if (i % 3 == 0)
            for (int n = 0; n < 2 && next_added < added.size(); ++next_added) {
                const std::string& k = added[next_added];
                if (expected.count(k)) continue;
                store_all({k});
                if (k > at) expected.insert(k);
                ++n;
            }
        if (i % 7 == 0) {
            ASSERT_EQ(call('D', at), 1);
        }
        r = c.next_after(at);
        ASSERT_GE(r, 0);
    }
    EXPECT_EQ(walked, std::vector<std::string>(expected.begin(), expected.end()));
}

TEST_F(ReadCache, AZeroedLeafFailsACursorWalkInsteadOfEndingIt) {
    std::vector<std::string> keys;
    for (int i = 0; i < 400; ++i) keys.push_back("K" + std::to_string(1000 + i));
    reopen(200);
    store_all(keys);
    IsamCursor c(200);
    ASSERT_EQ(c.find("K1200"), 1);
    const int32_t leaf = storage_state().index.node_block;
    reset_storage_state();
    const Block zero{};
    damage_file("CACHE.IDX", (leaf - 1) * 512, zero);
    std::vector<std::string> told;
    set_storage_notice([&](StorageEvent e, const std::string& t) {
        if (e == StorageEvent::damaged) told.push_back(t);
    });
    reopen(200);
    int walked = 0;
    int16_t r = c.first();
    for (; r > 0; r = c.next()) ++walked;
    EXPECT_EQ(r, kIsamFailed) << walked << " keys and then the end";
    EXPECT_LT(walked, 400);
    for (r = c.last(); r > 0; r = c.previous()) {}
    EXPECT_EQ(r, kIsamFailed);
    EXPECT_EQ(c.seek("K1200"), kIsamFailed);
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].find("CACHE.IDX"), std::string::npos) << told[0];
}

TEST_F(ReadCache, ReadsInsideABatchKeepItsExclusiveLock) {
    const std::vector<std::string> keys = random_keys(50, 13);
    reopen(200);
    store_all(keys);
    std::vector<LockKind> seen;
    ASSERT_EQ(isam_batch([&] {
                  IsamCursor c(200);
                  c.first();
                  seen.push_back(storage_state().pager.lock_held());
                  call('G', keys[0]);
                  seen.push_back(storage_state().pager.lock_held());
                  return call('S', "NEWKEY");
              }),
              0);
    EXPECT_EQ(seen, (std::vector<LockKind>{LockKind::exclusive, LockKind::exclusive}));
    EXPECT_EQ(storage_state().pager.lock_held(), LockKind::none);
    reopen(200);
    EXPECT_EQ(IsamCursor(200).find("NEWKEY"), 1);
}

// The bytes of a file, and the same with `from` replaced by `to` (the same
// length) where it first occurs.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void replace_in_file(const std::string& path, const std::string& from, const std::string& to, bool in_place) {
    std::string bytes = file_text(path);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(from.size(), to.size());
    bytes.replace(at, from.size(), to);
    if (in_place) {
        // As a program that keeps no journal writes: into the same file.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(at));
        out.write(to.data(), static_cast<std::streamsize>(to.size()));
        return;
    }
    // As a copy put in place of the file.
    {
        std::ofstream out(path + ".new", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::rename(path + ".new", path);
}

TEST_F(ReadCache, AClosedPairsCacheServesItsNextOpenWhenNothingChanged) {
    const std::vector<std::string> keys = random_keys(3000, 17);
    reopen(64);
    store_all(keys);
    const std::map<std::string, std::string> m = model(keys);
    IsamCursor c(64);
    for (int16_t r = c.first(); r > 0; r = c.next()) {}
    close_a_while_after();
    const uint64_t reads = storage_state().pager.file_reads;
    open_again();
    auto it = m.begin();
    for (int16_t r = c.first(); r > 0; r = c.next(), ++it) {
        ASSERT_NE(it, m.end());
        ASSERT_EQ(c.key(), it->first);
        ASSERT_EQ(text(c.record()), it->second);
    }
    EXPECT_EQ(it, m.end());
    EXPECT_EQ(storage_state().pager.file_reads, reads) << "the open and the walk read the files";

    // Walked backwards too, and changed: the cache goes on as the pair's.
    for (int16_t r = c.last(); r > 0; r = c.previous()) {}
    std::fill(buffer_.begin(), buffer_.end(), char{0});
    std::memcpy(buffer_.data(), "CHANGED", 7);
    ASSERT_EQ(call('S', keys[5]), 1);
    close_a_while_after();
    open_again();
    ASSERT_EQ(call('G', keys[5]), 1);
    EXPECT_EQ(record(), "CHANGED");
    ASSERT_EQ(call('G', keys[6]), 1);
    EXPECT_EQ(record(), record_of(keys[6]));
}

TEST_F(ReadCache, AClosedPairsCacheIsDroppedWhenThePairChangedMeanwhile) {
    // Each change is made while the pair is closed, after its cache was
    // kept; the next open must see it.
    const std::vector<std::string> keys = random_keys(800, 19);
    const std::string changed(63, 'Z');
    struct Case {
        const char* name;
        std::function<void(const std::string& old_record)> change;
    };
    const std::vector<Case> cases = {
        {"another program's store",
         [&](const std::string&) {
             const pid_t pid = ::fork();
             if (pid == 0) {
                 reset_storage_state();
                 std::array<char, 30> k{};
                 std::memcpy(k.data(), "CACHE", 5);
                 std::vector<char> rec(65, 0);
                 std::memcpy(rec.data(), changed.data(), changed.size());
                 std::array<char*, 2> f{nullptr, rec.data()};
                 std::array<int16_t, 3> b{0, 0, 64};
                 if (isam_call('O', k.data(), 0, f, b, kMap, 64) < 0) ::_exit(2);
                 k.fill(0);
                 std::memcpy(k.data(), keys[3].data(), keys[3].size());
                 if (isam_call('S', k.data(), 1, f, b, kMap, 64) != 1) ::_exit(3);
                 isam_call('C', k.data(), 0, f, b, kMap, 64);
                 ::_exit(0);
             }
             int status = 0;
             ::waitpid(pid, &status, 0);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
         }},
        {"a write by a program without the journal",
         [&](const std::string& old_record) { replace_in_file("CACHE.DAT", old_record, changed, true); }},
        {"a copy put in place of the records",
         [&](const std::string& old_record) { replace_in_file("CACHE.DAT", old_record, changed, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("CACHE.IDX");
        fs::remove("CACHE.DAT");
        fs::remove("CACHE.JNL");
        fs::remove("CACHE.SUM");
        reopen(64);
        store_all(keys);
        for (const std::string& k : keys) ASSERT_EQ(call('G', k), 1);
        close_a_while_after();
        c.change(record_of(keys[3]));
        open_again();
        ASSERT_EQ(call('G', keys[3]), 1);
        EXPECT_EQ(record(), changed);
        ASSERT_EQ(call('G', keys[4]), 1);
        EXPECT_EQ(record(), record_of(keys[4]));
    }
}

}  // namespace
