// With the power-loss setting on, a power cut loses nothing confirmed: every
// write, sync and cut of the pair's three files is traced while a script of
// stores, deletes and an emptying of the list runs (with a small log limit,
// so that the log is checkpointed and rewound several times); then, for
// every point of the trace, the states a power cut can leave there are made
// (each file as of its last sync, with none, all or any subset of the writes
// after it, sectors of them torn, the journal among them) and opened as
// after a restart of the machine: the pair must be sound and hold the
// operations confirmed before the cut, or those and the one in flight. A
// log record damaged after a later one was written is refused, never taken
// for the torn tail of the log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "base/installation_settings.h"
#include "storage/index_check.h"
#include "storage/repair.h"
#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 3> kExt{".IDX", ".DAT", ".JNL"};

struct Event {
    int file = 0;
    StorageIo::Kind kind = StorageIo::Kind::write;
    int64_t offset = 0;
    std::vector<uint8_t> bytes;
};

using Files = std::array<std::string, 3>;

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void apply(std::string& file, const Event& e, size_t from = 0, size_t count = std::string::npos) {
    if (e.kind == StorageIo::Kind::cut) {
        file.resize(static_cast<size_t>(e.offset), '\0');
        return;
    }
    count = std::min(count, e.bytes.size() - from);
    const size_t at = static_cast<size_t>(e.offset) + from;
    if (file.size() < at + count) file.resize(at + count, '\0');
    std::copy_n(e.bytes.begin() + static_cast<std::ptrdiff_t>(from), count,
                file.begin() + static_cast<std::ptrdiff_t>(at));
}

// An operation of the script: a store, a delete or the emptying of the list.
struct Step {
    enum Kind { store, remove, clear } kind = store;
    std::string key, value;
};

struct Trace {
    Files initial;
    std::vector<Event> events;
    std::vector<size_t> confirmed_at;      // events done when step i had returned
    std::vector<crash_run::Model> models;  // models[i]: after i steps
};

void put(crash_run::Fields& f, const std::string& k, const std::string& v) {
    for (auto& b : f.buffers) b.fill(0);
    std::memcpy(f.buffers[1].data(), k.data(), std::min<size_t>(k.size(), 8));
    std::memcpy(f.buffers[2].data(), v.data(), v.size());
    f.call('S', k);
}

Trace record(const std::vector<Step>& steps) {
    Trace t;
    crash_run::Fields f;
    {
        // The pair as it stands before the trace: 150 keys, on the disk.
        installation_settings().power_loss = false;
        EXPECT_GE(f.call('O', "PL"), 0);
        for (int i = 0; i < 150; ++i) put(f, "B" + std::to_string(i * 37 % 1000), "b" + std::to_string(i));
        f.call('C');
        installation_settings().power_loss = true;
        storage_settings().log_limit = 6000;
    }
    crash_run::Model m;
    bool ok = false;
    m = crash_run::contents("PL", ok);
    std::array<ino_t, 3> inodes{};
    for (size_t i = 0; i < 3; ++i) {
        t.initial[i] = bytes_of(std::string("PL") + kExt[i]);
        struct stat st {};
        ::stat((std::string("PL") + kExt[i]).c_str(), &st);
        inodes[i] = st.st_ino;
    }
    set_storage_io_trace([&](const StorageIo& io) {
        struct stat st {};
        if (::fstat(io.fd, &st) != 0) return;
        for (size_t i = 0; i < 3; ++i)
            if (st.st_ino == inodes[i])
                t.events.push_back({static_cast<int>(i), io.kind, io.offset, {io.bytes.begin(), io.bytes.end()}});
    });
    t.models.push_back(m);
    EXPECT_GE(f.call('O', "PL"), 0);  // the open's stamp is the first commit
    t.confirmed_at.push_back(t.events.size());
    t.models.push_back(m);
    for (const Step& s : steps) {
        if (s.kind == Step::store) {
            put(f, s.key, s.value);
            m[s.key] = s.value;
        } else if (s.kind == Step::remove) {
            f.call('D', s.key);
            m.erase(s.key);
        } else {
            EXPECT_EQ(isam_hold(true), 1);
            EXPECT_EQ(isam_clear(), 1);
            isam_hold(false);
            m.clear();
        }
        t.confirmed_at.push_back(t.events.size());
        t.models.push_back(m);
    }
    f.call('C');
    set_storage_io_trace({});
    reset_storage_state();
    return t;
}

// The files a power cut at event `cut` can leave; variant 0: none of the
// writes after each file's last sync, 1: all of them, else a random choice
// per sector (kept, lost or torn) and per cut.
Files state_at(const Trace& t, size_t cut, int variant, int& torn) {
    Files files = t.initial;
    std::mt19937 rng(static_cast<uint32_t>(cut * 131 + static_cast<size_t>(variant)));
    for (size_t f = 0; f < 3; ++f) {
        size_t last_sync = 0;  // events before it are durable
        for (size_t i = 0; i < cut; ++i)
            if (t.events[i].file == static_cast<int>(f) && t.events[i].kind == StorageIo::Kind::sync) last_sync = i + 1;
        for (size_t i = 0; i < cut; ++i) {
            const Event& e = t.events[i];
            if (e.file != static_cast<int>(f) || e.kind == StorageIo::Kind::sync) continue;
            if (i < last_sync || variant == 1) {
                apply(files[f], e);
                continue;
            }
            if (variant == 0) continue;
            if (e.kind == StorageIo::Kind::cut) {
                if (rng() % 2) apply(files[f], e);
                continue;
            }
            // Sector by sector as the disk may have kept them.
            for (size_t from = 0; from < e.bytes.size();) {
                const size_t sector_end = (static_cast<size_t>(e.offset) + from) / 512 * 512 + 512;
                const size_t n = std::min(e.bytes.size() - from, sector_end - static_cast<size_t>(e.offset) - from);
                switch (rng() % 3) {
                case 0: break;
                case 1: apply(files[f], e, from, n); break;
                default: apply(files[f], e, from, rng() % n); ++torn;
                }
                from += n;
            }
        }
    }
    return files;
}

std::vector<Step> script() {
    std::vector<Step> steps;
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i) {
        const std::string k = "K" + std::to_string(rng() % 500) + std::string(rng() % 18, 'x');
        steps.push_back({Step::store, k, "v" + std::to_string(i)});
        if (i % 3 == 2) steps.push_back({Step::remove, "B" + std::to_string(i * 37 % 1000), ""});
    }
    steps.push_back({Step::clear, "", ""});
    for (int i = 0; i < 6; ++i) steps.push_back({Step::store, "N" + std::to_string(i), "n"});
    return steps;
}

class PowerLoss : public ::testing::Test {
protected:
    void SetUp() override {
        // The disk's own syncs are not what is tested (the trace stands for
        // them): a memory file system where there is one keeps it fast.
        const fs::path tmp = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        in_.emplace(tmp / ("orb_power_" + std::to_string(::getpid())));
        installation_settings().power_loss = true;
    }
    void TearDown() override {
        reset_storage_state();
        set_storage_io_trace({});
        installation_settings() = InstallationSettings{};
        in_.reset();
    }
    std::optional<crash_run::ScratchDir> in_;
};

// The state's three files; it has no sums of its own (the sums an earlier
// state's open made describe another pair).
void write_state(const Files& files) {
    for (size_t i = 0; i < 3; ++i)
        std::ofstream(std::string("SIM") + kExt[i], std::ios::binary | std::ios::trunc) << files[i];
    fs::remove("SIM.SUM");
}

TEST_F(PowerLoss, EveryStateAPowerCutCanLeaveOpensSoundWithEveryConfirmedOperation) {
    const Trace t = record(script());
    ASSERT_GT(t.events.size(), 100u);
    installation_settings().power_loss = false;  // the checks need no syncs of their own
    int states = 0, lost = 0, unsound = 0, hot = 0, torn = 0;
    for (size_t cut = 0; cut <= t.events.size(); ++cut) {
        // Steps confirmed before the cut; the one in flight may be had too.
        size_t done = 0;
        while (done < t.confirmed_at.size() && t.confirmed_at[done] <= cut) ++done;
        const crash_run::Model& before = t.models[done];
        const crash_run::Model& after = t.models[std::min(done + 1, t.models.size() - 1)];
        for (int variant = 0; variant < 6; ++variant) {
            const Files files = state_at(t, cut, variant, torn);
            // Past the commit point (the record's sync) of the step in flight.
            for (size_t i = done > 0 ? t.confirmed_at[done - 1] : 0; i < cut; ++i)
                if (t.events[i].file == 2 && t.events[i].kind == StorageIo::Kind::sync) {
                    ++hot;
                    break;
                }
            write_state(files);
            ++states;
            storage_simulate_restart();
            bool ok = false;
            const crash_run::Model held = crash_run::contents("SIM", ok);
            const IndexCheck check = index_check_pair("SIM", 128);
            if (!ok || !check.ok()) {
                if (++unsound <= 5)
                    ADD_FAILURE() << "cut " << cut << " variant " << variant << ": "
                                  << (check.ok() ? "open failed" : check.violations[0]);
            } else if (held != before && held != after) {
                if (++lost <= 5)
                    ADD_FAILURE() << "cut " << cut << " variant " << variant << " after " << done
                                  << " steps: " << held.size() << " keys, expected " << before.size() << " or "
                                  << after.size();
            }
        }
    }
    std::printf(
        "power-loss states %d at %zu trace points (%d past a commit point, %d torn sectors): unsound %d, "
        "confirmed operations lost %d\n",
        states, t.events.size() + 1, hot, torn, unsound, lost);
    EXPECT_EQ(unsound, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_GT(hot, 50);
    EXPECT_GT(torn, 100);
}

// A log record whose page fails its checksum while the record after it is
// sound was whole when that one was written: the pair is refused as
// damaged and no byte of it is written; taking it for the torn tail of the
// log would lose the confirmed operations of both.
TEST_F(PowerLoss, ALogRecordDamagedBeforeALaterOneIsRefusedAndNothingWritten) {
    const Trace t = record(script());
    // A point after two records in a row were synced, the second at the
    // end of the first.
    size_t cut = 0;
    int64_t first = -1;
    std::vector<const Event*> records;
    for (size_t i = 0; i < t.events.size() && cut == 0; ++i) {
        const Event& e = t.events[i];
        if (e.file == 2 && e.kind == StorageIo::Kind::write && e.bytes.size() > 48 &&
            std::equal(e.bytes.begin(), e.bytes.begin() + 8, "ORBLOG01")) {
            if (!records.empty() &&
                records.back()->offset + static_cast<int64_t>(records.back()->bytes.size()) == e.offset)
                first = records.back()->offset;
            records.push_back(&e);
        }
        if (first >= 0 && e.file == 2 && e.kind == StorageIo::Kind::sync) cut = i + 1;
    }
    ASSERT_GT(cut, 0u);
    int torn = 0;
    Files files = state_at(t, cut, 1, torn);
    ASSERT_EQ(files[2].compare(static_cast<size_t>(first), 8, "ORBLOG01"), 0);
    files[2][static_cast<size_t>(first) + 48 + 8 + 100] ^= 0x10;  // a byte of the first record's first page
    write_state(files);
    storage_simulate_restart();
    std::vector<std::string> told;
    set_storage_notice([&](StorageEvent e, const std::string& text) {
        if (e == StorageEvent::damaged) told.push_back(text);
    });
    crash_run::Fields f;
    EXPECT_EQ(f.call('O', "SIM"), kIsamFailed);
    set_storage_notice({});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "SIM.JNL is damaged and was not changed; repair it with orbdb");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(bytes_of(std::string("SIM") + kExt[i]), files[i]) << kExt[i];
    // The repair keeps the journal and makes a sound pair of what is there.
    RepairOptions o;
    o.record_size = 128;
    o.key_width = 8;
    const RepairResult r = repair_pair("SIM", o);
    EXPECT_EQ(r.status, RepairResult::rebuilt) << r.message;
    ASSERT_FALSE(r.lost.empty());
    EXPECT_NE(r.lost.back().find("SIM.JNL was damaged"), std::string::npos) << r.lost.back();
    // Every byte of the journal is kept, but for its lock's (bytes 64-255).
    std::string kept = files[2];
    std::fill(kept.begin() + 64, kept.begin() + 256, '\0');
    EXPECT_EQ(bytes_of("SIM.JNL.BAK"), kept);
    bool ok = false;
    crash_run::contents("SIM", ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(index_check_pair("SIM", 128).ok());
}

}  // namespace
