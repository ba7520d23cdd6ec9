// The keyed storage beside SQLite on one workload, in one process and run:
// 100,000 stores of 64-byte records under random keys of 4 to 8 characters
// (each store complete in the file when it returns; SQLite: one autocommit
// INSERT OR REPLACE each, synchronous=OFF), 100,000 gets of random stored
// keys, one walk of all keys in order, and 100,000 deletes.
//
// Record numbers are 16-bit fields that the callers take as signed, so one
// pair holds at most 32,767 records: the 100,000 keys are spread over four
// pairs of 25,000 (as the system keeps one portfolio per account), used one
// at a time, and SQLite gets the same four tables in one database.
//
//   build/bench/storage_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/index.h"
#include "storage/isam.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPairs = 4;
constexpr int kKeysPerPair = 25000;
constexpr int kRecordSize = 64;
constexpr std::array<int16_t, 3> kBounds{0, 0, kRecordSize};
constexpr std::array<int16_t, 2> kMap{0, 1};

struct Workload {
    std::array<std::vector<std::string>, kPairs> keys;      // store order
    std::array<std::vector<std::string>, kPairs> gets;      // 25,000 random stored keys each
    std::array<std::vector<std::string>, kPairs> deletes;   // every key, random order
    std::vector<std::array<char, kRecordSize + 1>> records;
};

Workload make_workload() {
    Workload w;
    std::mt19937 rng(2026);
    std::set<std::string> used;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int p = 0; p < kPairs; ++p) {
        while (static_cast<int>(w.keys[p].size()) < kKeysPerPair) {
            std::string k;
            const int len = 4 + static_cast<int>(rng() % 5);
            for (int i = 0; i < len; ++i) k += alphabet[rng() % 36];
            if (used.insert(k).second) w.keys[p].push_back(k);
        }
        for (int i = 0; i < kKeysPerPair; ++i) w.gets[p].push_back(w.keys[p][rng() % kKeysPerPair]);
        w.deletes[p] = w.keys[p];
        std::shuffle(w.deletes[p].begin(), w.deletes[p].end(), rng);
    }
    w.records.resize(kKeysPerPair);
    for (auto& r : w.records) {
        for (int i = 0; i < kRecordSize; ++i) r[static_cast<size_t>(i)] = static_cast<char>(1 + rng() % 255);
        r[kRecordSize] = 0;
    }
    return w;
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Phase {
    const char* name;
    double orb = 0, sqlite = 0;  // operations per second
};

// ---- this storage ----

struct Orb {
    std::array<char, kIndexKeyBufferSize> key{};
    std::array<char, kRecordSize + 1> buffer{};
    std::array<char*, 2> fields{nullptr, buffer.data()};
    int16_t call(char letter, const std::string& k) {
        key.fill(0);
        std::memcpy(key.data(), k.data(), k.size());
        return isam_call(letter, key.data(), 1, fields, kBounds, kMap, kRecordSize);
    }
    void open(int p) {
        std::string name = "BENCH" + std::to_string(p);
        std::memcpy(key.data(), name.c_str(), name.size() + 1);
        isam_call('O', key.data(), 0, fields, kBounds, kMap, kRecordSize);
    }
    void close() { isam_call('C', key.data(), 0, fields, kBounds, kMap, kRecordSize); }
};

// ---- SQLite ----

struct Lite {
    sqlite3* db = nullptr;
    std::array<sqlite3_stmt*, kPairs> put{}, get{}, del{}, walk{};
    explicit Lite(const std::string& path) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        for (int p = 0; p < kPairs; ++p) {
            const std::string t = "t" + std::to_string(p);
            sqlite3_exec(db, ("CREATE TABLE " + t + "(k TEXT PRIMARY KEY, v BLOB)").c_str(), nullptr, nullptr, nullptr);
            sqlite3_prepare_v2(db, ("INSERT OR REPLACE INTO " + t + "(k, v) VALUES(?, ?)").c_str(), -1, &put[p], nullptr);
            sqlite3_prepare_v2(db, ("SELECT v FROM " + t + " WHERE k = ?").c_str(), -1, &get[p], nullptr);
            sqlite3_prepare_v2(db, ("DELETE FROM " + t + " WHERE k = ?").c_str(), -1, &del[p], nullptr);
            sqlite3_prepare_v2(db, ("SELECT k, v FROM " + t + " ORDER BY k").c_str(), -1, &walk[p], nullptr);
        }
    }
    ~Lite() {
        for (auto* list : {&put, &get, &del, &walk})
            for (sqlite3_stmt* s : *list) sqlite3_finalize(s);
        sqlite3_close(db);
    }
};

void BM_StorageVsSqlite(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("orb_storage_bench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    const Workload w = make_workload();
    std::vector<Phase> phases{{"store"}, {"get"}, {"walk"}, {"delete"}};
    double reads_per_get = 0, record_reads_per_get = 0;
    std::string depths;
    bool ok = true;
    for (auto _ : state) {
        reset_storage_state();
        Orb orb;
        // Stores.
        auto t = Clock::now();
        for (int p = 0; p < kPairs; ++p) {
            orb.open(p);
            for (int i = 0; i < kKeysPerPair; ++i) {
                std::memcpy(orb.buffer.data(), w.records[static_cast<size_t>(i)].data(), kRecordSize + 1);
                if (orb.call('S', w.keys[p][static_cast<size_t>(i)]) != 0) ok = false;
            }
            orb.close();
        }
        phases[0].orb = kPairs * kKeysPerPair / seconds_since(t);
        // Gets.
        uint64_t reads = 0, record_reads = 0;
        t = Clock::now();
        for (int p = 0; p < kPairs; ++p) {
            orb.open(p);
            const uint64_t r0 = index_state().block_reads, q0 = storage_state().record_reads;
            for (const auto& k : w.gets[p])
                if (orb.call('G', k) != 1) ok = false;
            reads += index_state().block_reads - r0;
            record_reads += storage_state().record_reads - q0;
            orb.close();
        }
        phases[1].orb = kPairs * kKeysPerPair / seconds_since(t);
        reads_per_get = static_cast<double>(reads) / (kPairs * kKeysPerPair);
        record_reads_per_get = static_cast<double>(record_reads) / (kPairs * kKeysPerPair);
        for (int p = 0; p < kPairs; ++p)
            depths += (p ? " " : "") + std::to_string(index_check_pair("BENCH" + std::to_string(p), kRecordSize).depth);
        // Walk.
        long walked = 0;
        t = Clock::now();
        for (int p = 0; p < kPairs; ++p) {
            orb.open(p);
            for (int16_t r = isam_call('F', orb.key.data(), 1, orb.fields, kBounds, kMap, kRecordSize); r > 0;
                 r = isam_call('N', orb.key.data(), 1, orb.fields, kBounds, kMap, kRecordSize))
                ++walked;
            orb.close();
        }
        phases[2].orb = static_cast<double>(walked) / seconds_since(t);
        if (walked != kPairs * kKeysPerPair) ok = false;
        // Deletes.
        t = Clock::now();
        for (int p = 0; p < kPairs; ++p) {
            orb.open(p);
            for (const auto& k : w.deletes[p])
                if (orb.call('D', k) != 1) ok = false;
            orb.close();
        }
        phases[3].orb = kPairs * kKeysPerPair / seconds_since(t);
        for (int p = 0; p < kPairs; ++p)
            if (!index_check_pair("BENCH" + std::to_string(p), kRecordSize).ok()) ok = false;

        // The same with SQLite.
        fs::remove("bench.sqlite");
        Lite lite("bench.sqlite");
        t = Clock::now();
        for (int p = 0; p < kPairs; ++p)
            for (int i = 0; i < kKeysPerPair; ++i) {
                sqlite3_stmt* s = lite.put[p];
                const std::string& k = w.keys[p][static_cast<size_t>(i)];
                sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
                sqlite3_bind_blob(s, 2, w.records[static_cast<size_t>(i)].data(), kRecordSize, SQLITE_STATIC);
                if (sqlite3_step(s) != SQLITE_DONE) ok = false;
                sqlite3_reset(s);
            }
        phases[0].sqlite = kPairs * kKeysPerPair / seconds_since(t);
        t = Clock::now();
        for (int p = 0; p < kPairs; ++p)
            for (const auto& k : w.gets[p]) {
                sqlite3_stmt* s = lite.get[p];
                sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
                if (sqlite3_step(s) != SQLITE_ROW) ok = false;
                benchmark::DoNotOptimize(sqlite3_column_blob(s, 0));
                sqlite3_reset(s);
            }
        phases[1].sqlite = kPairs * kKeysPerPair / seconds_since(t);
        long lite_walked = 0;
        t = Clock::now();
        for (int p = 0; p < kPairs; ++p) {
            sqlite3_stmt* s = lite.walk[p];
            while (sqlite3_step(s) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
                benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
                ++lite_walked;
            }
            sqlite3_reset(s);
        }
        phases[2].sqlite = static_cast<double>(lite_walked) / seconds_since(t);
        t = Clock::now();
        for (int p = 0; p < kPairs; ++p)
            for (const auto& k : w.deletes[p]) {
                sqlite3_stmt* s = lite.del[p];
                sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
                if (sqlite3_step(s) != SQLITE_DONE) ok = false;
                sqlite3_reset(s);
            }
        phases[3].sqlite = kPairs * kKeysPerPair / seconds_since(t);
    }
    reset_storage_state();
    fs::current_path(home);
    fs::remove_all(dir);
    if (!ok) state.SkipWithError("a result differed from the expected one");
    std::printf("\n%-8s %14s %14s %8s\n", "phase", "orb ops/s", "sqlite ops/s", "ratio");
    for (const Phase& ph : phases) {
        std::printf("%-8s %14.0f %14.0f %8.2f\n", ph.name, ph.orb, ph.sqlite, ph.orb / ph.sqlite);
        state.counters[std::string(ph.name) + "_orb"] = ph.orb;
        state.counters[std::string(ph.name) + "_sqlite"] = ph.sqlite;
        state.counters[std::string(ph.name) + "_ratio"] = ph.orb / ph.sqlite;
    }
    std::printf("index block reads per get %.2f (tree depths of the four pairs: %s); transfers from NAME.DAT per get %.3f\n\n",
                reads_per_get, depths.c_str(), record_reads_per_get);
    state.counters["index_reads_per_get"] = reads_per_get;
}

BENCHMARK(BM_StorageVsSqlite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
