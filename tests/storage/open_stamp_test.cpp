// The open's stamp of its date and time in the index header: nothing is
// written within the second of the last stamp; a new stamp is written in
// place, keeps the pair's sums describing it, is not undone by another
// program that had the header cached, and a kill before any of its writes
// leaves a sound pair with every key.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/installation_settings.h"
#include "platform/clock.h"
#include "storage/index_check.h"
#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 4> kExt{".IDX", ".DAT", ".JNL", ".SUM"};

ClockReading at_second(int16_t s) { return ClockReading{2026, 3, 2, 9, 5, s, 0}; }

// Bytes 0-17 of LIST.IDX: the open's date, two zeros, its time.
std::string stamp_in_file() {
    std::ifstream in("LIST.IDX", std::ios::binary);
    std::string s(18, '\0');
    in.read(s.data(), 18);
    return s;
}
std::string stamp_text(int16_t s) {
    return std::string(
               "03/02/26\0\0"
               "09:05:",
               16) +
           (s < 10 ? "0" : "") + std::to_string(s);
}

class OpenStamp : public ::testing::Test {
protected:
    void SetUp() override {
        in_.emplace(fs::temp_directory_path() / ("orb_stamp_" + std::to_string(::getpid())));
        set_clock_override(at_second(1));
        for (int i = 0; i < 300; ++i) model_[key(i)] = "v" + std::to_string(i);
        EXPECT_GE(f_.call('O', "LIST"), 0);
        for (const auto& [k, v] : model_) store(k, v);
        f_.call('C');
        reset_storage_state();
    }
    void TearDown() override {
        reset_storage_state();
        set_clock_override(std::nullopt);
        installation_settings() = InstallationSettings{};
        storage_settings() = StorageSettings{};
        in_.reset();
    }
    static std::string key(int i) { return "KEY" + std::to_string(i * 7919 % 10007) + std::string(i % 13, 'k'); }
    void store(const std::string& k, const std::string& v) {
        for (auto& b : f_.buffers) b.fill(0);
        std::memcpy(f_.buffers[2].data(), v.data(), v.size());
        f_.call('S', k);
    }
    // Opens the pair as a fresh program run at the given second: the writes
    // the open made.
    int64_t open_at(int16_t s) {
        reset_storage_state();
        set_clock_override(at_second(s));
        storage_settings().writes_done = 0;
        EXPECT_GE(f_.call('O', "LIST"), 0);
        return storage_settings().writes_done;
    }
    // A fresh open finds the pair sound with every key of the model; with
    // `sums_kept`, its sums describing it (no check of the whole pair
    // needed), else at least after that open made them anew.
    void expect_sound(bool sums_kept) {
        open_at(30);
        if (sums_kept) {
            EXPECT_FALSE(storage_state().structure_checked) << "the sums no longer describe the pair";
        }
        open_at(30);
        EXPECT_FALSE(storage_state().structure_checked) << "the sums were not made anew";
        f_.call('C');
        bool ok = false;
        EXPECT_EQ(crash_run::contents("LIST", ok), model_);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(index_check_pair("LIST", 128).ok());
    }

    std::optional<crash_run::ScratchDir> in_;
    crash_run::Fields f_;
    crash_run::Model model_;
};

TEST_F(OpenStamp, WithinTheSecondNothingIsWrittenAndANewStampGoesInPlace) {
    EXPECT_EQ(open_at(1), 0);
    EXPECT_EQ(stamp_in_file(), stamp_text(1));
    // The change counter, the stamp, the sums with their header.
    EXPECT_LE(open_at(2), 3);
    EXPECT_EQ(stamp_in_file(), stamp_text(2));
    expect_sound(true);
    // With the power-loss setting the stamp is a journaled commit: its
    // record synced before the page is written.
    installation_settings().power_loss = true;
    reset_storage_state();
    set_clock_override(at_second(3));
    std::vector<StorageIo::Kind> kinds;
    set_storage_io_trace([&](const StorageIo& io) { kinds.push_back(io.kind); });
    EXPECT_GE(f_.call('O', "LIST"), 0);
    set_storage_io_trace({});
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds[0], StorageIo::Kind::write);
    EXPECT_EQ(kinds[1], StorageIo::Kind::sync);
    EXPECT_EQ(stamp_in_file(), stamp_text(3));
    installation_settings().power_loss = false;
    expect_sound(true);
}

// Another program opens (and stamps) the pair while this one has its header
// cached: this one's next store rewrites the header from the file, so the
// later stamp stays, and the sums this one had are read again.
TEST_F(OpenStamp, AnotherProgramsStampIsNotUndoneByAStoreOfAProgramThatHadTheHeaderCached) {
    open_at(2);
    EXPECT_EQ(f_.call('G', key(5)), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        reset_storage_state();
        set_clock_override(at_second(9));
        crash_run::Fields g;
        ::_exit(g.call('O', "LIST") >= 0 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(stamp_in_file(), stamp_text(9));
    store("NEWKEY", "new");
    model_["NEWKEY"] = "new";
    EXPECT_EQ(stamp_in_file(), stamp_text(9));
    for (const auto& [k, v] : model_) EXPECT_EQ(f_.call('G', k), 1) << k;
    f_.call('C');
    expect_sound(true);
}

// A program stamps the pair while another one has commits in the log that
// a restart of the machine replays: the log stays whole, and after the
// restart every key of both is there.
TEST_F(OpenStamp, AStampBetweenAnotherProgramsCommitsKeepsThemForAReplayAfterARestart) {
    const pid_t writer = ::fork();
    if (writer == 0) {
        // Killed after its stores, with its commits still in the log.
        reset_storage_state();
        set_clock_override(at_second(2));
        if (f_.call('O', "LIST") < 0) ::_exit(2);
        store("FIRST", "1");
        const pid_t stamper = ::fork();
        if (stamper == 0) {
            reset_storage_state();
            set_clock_override(at_second(9));
            crash_run::Fields h;
            ::_exit(h.call('O', "LIST") >= 0 ? 0 : 2);
        }
        int status = 0;
        ::waitpid(stamper, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ::_exit(3);
        store("SECOND", "2");
        store("THIRD", "3");
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    model_["FIRST"] = "1";
    model_["SECOND"] = "2";
    model_["THIRD"] = "3";
    storage_simulate_restart();
    bool ok = false;
    EXPECT_EQ(crash_run::contents("LIST", ok), model_);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(index_check_pair("LIST", 128).ok());
}

// Killed before each write of an open that stamps anew: the pair opens
// sound with every key, the stamp old or new; the sums a kill left behind
// are made anew by that open. (The files copied back have new times, so
// each open first sums the pair anew: its kill points are those writes and
// then the stamp's.)
TEST_F(OpenStamp, AnOpenKilledBeforeAnyOfItsWritesLeavesTheSoundPair) {
    for (const char* ext : kExt) fs::copy_file(std::string("LIST") + ext, std::string("KEEP") + ext);
    int points = 0;
    for (int n = 1; n < 20; ++n) {
        for (const char* ext : kExt)
            fs::copy_file(std::string("KEEP") + ext, std::string("LIST") + ext, fs::copy_options::overwrite_existing);
        const pid_t child = ::fork();
        if (child == 0) {
            reset_storage_state();
            set_clock_override(at_second(7));
            storage_settings().writes_done = 0;
            storage_settings().kill_at_write = n;
            crash_run::Fields g;
            ::_exit(g.call('O', "LIST") >= 0 ? 0 : 2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool killed = WIFSIGNALED(status);
        if (!killed) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(stamp_in_file(), stamp_text(7));
            break;
        }
        ++points;
        const std::string stamp = stamp_in_file();
        EXPECT_TRUE(stamp == stamp_text(1) || stamp == stamp_text(7)) << "kill point " << n;
        expect_sound(false);
    }
    EXPECT_GE(points, 3);
}

}  // namespace
