// The commit path of the keyed storage beyond what the kill and power-loss
// runs show: a commit whose pages cannot be written changes nothing and is
// never replayed; files put in place of a closed pair are not written over
// from its log after a restart; an undo journal left hot by an earlier
// version is rolled back; a store into a pair whose files another program
// replaced or deleted is refused.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "storage/index_check.h"
#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs `body` in a forked child: whether it returned true there.
template <typename Body>
bool in_child(Body body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body() ? 0 : 2);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another program's rename of OTHER's files over the pair's names, or its
// delete of the pair's files.
bool replace_or_delete(const std::string& base, bool rename) {
    for (const char* ext : {".DAT", ".IDX"}) {
        const std::string name = base + ext;
        if (rename ? ::rename((std::string("OTHER") + ext).c_str(), name.c_str()) != 0 : ::unlink(name.c_str()) != 0)
            return false;
    }
    return true;
}

class Commit : public ::testing::Test {
protected:
    void SetUp() override {
        in_.emplace(fs::temp_directory_path() / ("orb_commit_" + std::to_string(::getpid())));
        reset_storage_state();
    }
    void TearDown() override {
        reset_storage_state();
        storage_settings() = StorageSettings{};
        in_.reset();
    }
    // Stores keys K0.. of `n` into the open pair, in the model too.
    void fill(crash_run::Fields& f, int from, int n) {
        for (int i = from; i < from + n; ++i) {
            const std::string k = "K" + std::to_string(i * 7 % 1009);
            ASSERT_GE(f.store(k, "v" + std::to_string(i)), 0);
            model_[k] = "v" + std::to_string(i);
        }
    }
    void expect_holds(const std::string& base, const crash_run::Model& m) {
        bool ok = false;
        EXPECT_EQ(crash_run::contents(base, ok), m);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(index_check_pair(base, 128).ok());
    }
    std::optional<crash_run::ScratchDir> in_;
    crash_run::Model model_;
};

// The file size limit makes the write that grows NAME.DAT fail after the
// record is in the log (a small log limit keeps the log below it). The
// process then ends without closing the pair, so that a replay after a
// restart meets the log as it left it.
TEST_F(Commit, ACommitWhosePagesCannotBeWrittenChangesNothingAndIsNeverReplayed) {
    for (int i = 0; i < 200; ++i) model_["K" + std::to_string(i * 7 % 1009)] = "v" + std::to_string(i);
    const pid_t child = ::fork();
    if (child == 0) {
        storage_settings().log_limit = 4096;
        crash_run::Fields f;
        if (f.call('O', "PAIR") < 0) ::_exit(2);
        for (const auto& [k, v] : model_)
            if (f.store(k, v) != 0) ::_exit(3);
        const std::string idx = bytes_of("PAIR.IDX"), dat = bytes_of("PAIR.DAT");
        std::vector<std::string> told;
        set_storage_notice([&](StorageEvent e, const std::string& text) {
            if (e == StorageEvent::failed) told.push_back(text);
        });
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {};
        ::getrlimit(RLIMIT_FSIZE, &small);
        const struct rlimit old = small;
        small.rlim_cur = static_cast<rlim_t>(dat.size());
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(4);
        const int16_t r = f.store("NEWKEY", "new");
        ::setrlimit(RLIMIT_FSIZE, &old);
        if (r != kIsamFailed) ::_exit(5);
        if (told != std::vector<std::string>{"PAIR.DAT could not be written: nothing was stored"}) ::_exit(6);
        // The index pages written before the failure were written back.
        if (bytes_of("PAIR.IDX") != idx || bytes_of("PAIR.DAT") != dat) ::_exit(7);
        ::_exit(f.call('G', "NEWKEY") == 0 ? 0 : 8);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "see the child's exit codes";
    // Neither the next lock nor a replay after a restart brings it back.
    expect_holds("PAIR", model_);
    storage_simulate_restart();
    expect_holds("PAIR", model_);
}

// The last program to close a pair leaves its log empty: files of an older
// state put in its place (a backup) while no program has it open are what
// the next open finds, after a restart of the machine too. (A replay of a
// log that was left full would write the newer pages over them.)
TEST_F(Commit, FilesPutInPlaceOfAClosedPairAreNotWrittenOverFromItsLog) {
    crash_run::Fields f;
    ASSERT_GE(f.call('O', "PAIR"), 0);
    fill(f, 0, 50);
    f.call('C');
    const crash_run::Model backup = model_;
    fs::copy_file("PAIR.IDX", "BACK.IDX");
    fs::copy_file("PAIR.DAT", "BACK.DAT");
    reset_storage_state();
    ASSERT_GE(f.call('O', "PAIR"), 0);
    fill(f, 50, 100);
    f.call('C');
    fs::copy_file("BACK.IDX", "PAIR.IDX", fs::copy_options::overwrite_existing);
    fs::copy_file("BACK.DAT", "PAIR.DAT", fs::copy_options::overwrite_existing);
    fs::remove("PAIR.SUM");
    storage_simulate_restart();
    expect_holds("PAIR", backup);
}

// The undo journal of an earlier version, as it wrote it: bytes 512 on of
// NAME.JNL, its checksum a serial hash of 8-byte words.
uint64_t legacy_sum(uint64_t h, const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w = 0;
        for (size_t b = 0; b < 8; ++b) w |= static_cast<uint64_t>(p[i + b]) << (8 * b);
        h ^= w;
        h *= 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    for (; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}
void put_le(std::string& s, size_t at, uint64_t v, int n) {
    for (int b = 0; b < n; ++b) s[at + static_cast<size_t>(b)] = static_cast<char>(v >> (8 * b));
}
// The journal of the pages of `now` that differ from `was` (the files as
// the interrupted operation found them), hot, or with its header's
// checksum broken (cut off while it was sealed: nothing to roll back).
std::string undo_journal(const std::array<std::string, 2>& was, const std::array<std::string, 2>& now, bool sound) {
    constexpr uint64_t kStart = 0xcbf29ce484222325ULL, kCommit = 77;
    std::string j(556, '\0');
    uint32_t count = 0;
    for (size_t f = 0; f < 2; ++f)
        for (size_t at = 0; at < was[f].size(); at += 512) {
            std::string page = was[f].substr(at, 512);
            page.resize(512, '\0');
            if (now[f].compare(at, 512, page) == 0) continue;
            std::string e(16, '\0');
            e[0] = static_cast<char>(f);
            put_le(e, 4, at / 512, 4);
            e += page;
            std::string c(8, '\0');
            put_le(c, 0, kCommit, 8);
            const auto* u = reinterpret_cast<const uint8_t*>(e.data());
            uint64_t h = legacy_sum(kStart, reinterpret_cast<const uint8_t*>(c.data()), 8);
            h = legacy_sum(legacy_sum(h, u, 8), u + 16, 512);
            put_le(e, 8, h, 8);
            j += e;
            ++count;
        }
    j.replace(512, 8, "ORBJNL02");
    put_le(j, 520, count, 4);
    put_le(j, 524, was[0].size(), 8);
    put_le(j, 532, was[1].size(), 8);
    put_le(j, 540, kCommit, 8);
    const uint64_t sum = legacy_sum(kStart, reinterpret_cast<const uint8_t*>(j.data()) + 520, 28);
    put_le(j, 548, sound ? sum : sum ^ 1, 8);
    return j;
}

TEST_F(Commit, AHotUndoJournalOfAnEarlierVersionIsRolledBackAndOneCutOffIsNot) {
    crash_run::Fields f;
    ASSERT_GE(f.call('O', "PAIR"), 0);
    fill(f, 0, 60);
    f.call('C');
    const crash_run::Model was_model = model_;
    const std::array<std::string, 2> was{bytes_of("PAIR.IDX"), bytes_of("PAIR.DAT")};
    reset_storage_state();
    ASSERT_GE(f.call('O', "PAIR"), 0);
    fill(f, 60, 80);
    f.call('C');
    const std::array<std::string, 2> now{bytes_of("PAIR.IDX"), bytes_of("PAIR.DAT")};
    const std::string jnl = bytes_of("PAIR.JNL");
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "hot" : "cut off");
        // An earlier version's run of the interrupted operation: the pair as
        // it left it, its journal in place of the first 4096 bytes' tail.
        put_bytes("PAIR.IDX", now[0]);
        put_bytes("PAIR.DAT", now[1]);
        std::string j = jnl;
        const std::string undo = undo_journal(was, now, sound);
        j.replace(512, undo.size() - 512, undo, 512);
        put_bytes("PAIR.JNL", j);
        fs::remove("PAIR.SUM");
        expect_holds("PAIR", sound ? was_model : model_);
        EXPECT_EQ(bytes_of("PAIR.JNL").compare(512, 8, std::string(8, '\0')), 0) << "the journal is cold again";
    }
}

// Another program renames the files of another pair over the open pair's
// names, or deletes them: the open files are no longer the pair's, and a
// store into them would be lost.
TEST_F(Commit, AStoreIntoAPairWhoseFilesAnotherProgramReplacedOrDeletedIsRefused) {
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "renamed over" : "deleted");
        reset_storage_state();
        crash_run::Fields other;
        ASSERT_GE(other.call('O', "OTHER"), 0);
        other.store("O1", "o");
        other.call('C');
        reset_storage_state();
        crash_run::Fields f;
        ASSERT_GE(f.call('O', "PAIR"), 0);
        ASSERT_GE(f.store("P1", "p"), 0);  // the names were looked up, and are watched
        ASSERT_GE(f.store("P2", "p"), 0);  // no news
        std::vector<std::string> told;
        set_storage_notice([&](StorageEvent e, const std::string& text) {
            if (e == StorageEvent::failed) told.push_back(text);
        });
        ASSERT_TRUE(in_child([&] { return replace_or_delete("PAIR", rename); }));
        EXPECT_EQ(f.store("P3", "p"), kIsamFailed);
        set_storage_notice({});
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "PAIR.DAT was deleted or replaced by another program: nothing was stored");
        f.call('C');
        for (const char* ext : {".DAT", ".IDX", ".JNL", ".SUM"}) {
            fs::remove(std::string("PAIR") + ext);
            fs::remove(std::string("OTHER") + ext);
        }
    }
}

// The watch of the files is kept from one pair to the next in a process,
// and a forked child shares it: a pair closed before, or the close of the
// open pair's copy in a child, leaves the open pair watched.
TEST_F(Commit, TheOpenPairStaysWatchedAfterAnEarlierPairOrAChildsCopyIsClosed) {
    for (const bool child_closes : {false, true})
        for (const bool rename : {true, false}) {
            SCOPED_TRACE(std::string(child_closes ? "a child closed its copy, " : "an earlier pair closed, ") +
                         (rename ? "renamed over" : "deleted"));
            reset_storage_state();
            crash_run::Fields f;
            ASSERT_GE(f.call('O', "OTHER"), 0);
            ASSERT_GE(f.store("O1", "o"), 0);
            f.call('C');
            ASSERT_GE(f.call('O', "EARLIER"), 0);
            ASSERT_GE(f.store("E1", "e"), 0);
            ASSERT_GE(f.call('O', "PAIR"), 0);
            ASSERT_GE(f.store("P1", "p"), 0);
            if (child_closes) {
                ASSERT_TRUE(in_child([&] {
                    // Closed, opened again and written with a watch of its own.
                    f.call('C');
                    const bool stored = f.call('O', "PAIR") >= 0 && f.store("C1", "c") >= 0;
                    f.call('C');
                    return stored;
                }));
            }
            ASSERT_GE(f.store("P2", "p"), 0);
            ASSERT_TRUE(in_child([&] { return replace_or_delete("PAIR", rename); }));
            EXPECT_EQ(f.store("P3", "p"), kIsamFailed);
            f.call('C');
            for (const char* base : {"PAIR", "OTHER", "EARLIER"})
                for (const char* ext : {".DAT", ".IDX", ".JNL", ".SUM"}) fs::remove(std::string(base) + ext);
        }
}

}  // namespace
