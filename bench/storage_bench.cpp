// The keyed storage beside SQLite and LMDB on one workload, in one run,
// medians of five: stores under random keys of 4 to 8 characters (each
// complete in the files when it returns), gets of random stored keys, one
// walk of all keys in order, deletes of every key; for records of 64 and
// 128 bytes. Each row says what it guarantees:
//
//   orb          a store or delete is atomic against a killed process (the
//                journal), a lock per operation lets other programs in,
//                no sync
//   sqlite       exclusive locking, journal in memory, synchronous off,
//                prepared statements, a WITHOUT ROWID table keyed like ours
//   sqlite-wal   WAL journal, synchronous off
//   lmdb         one transaction per operation, no sync (when installed)
//
// and again with the power-loss setting: orb syncing each commit against
// SQLite with a rollback journal and synchronous on (a shorter workload).
//
// Record numbers are 16-bit fields, so one pair holds at most 32,767
// records: the keys are spread over pairs of 25,000 (as the system keeps
// one portfolio per account), used one at a time; the others get the same
// tables. System calls: the read and write calls per operation from
// /proc/self/io, and for orb the lock calls besides.
//
//   build/bench/storage_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#ifdef ORB_HAVE_LMDB
#include <lmdb.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/index.h"
#include "storage/isam.h"
#include "base/installation_settings.h"
#include "storage/pager.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKeysPerPair = 25000;
constexpr int kRuns = 5;
constexpr std::array<int16_t, 22> kMap{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

struct Workload {
    int pairs = 0;
    int record_size = 0;
    std::vector<std::vector<std::string>> keys, gets, deletes;
    std::vector<std::vector<char>> records;
};

Workload make_workload(int pairs, int per_pair, int record_size) {
    Workload w;
    w.pairs = pairs;
    w.record_size = record_size;
    std::mt19937 rng(2026);
    std::set<std::string> used;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    w.keys.resize(static_cast<size_t>(pairs));
    w.gets.resize(static_cast<size_t>(pairs));
    w.deletes.resize(static_cast<size_t>(pairs));
    for (int p = 0; p < pairs; ++p) {
        auto& keys = w.keys[static_cast<size_t>(p)];
        while (static_cast<int>(keys.size()) < per_pair) {
            std::string k;
            const int len = 4 + static_cast<int>(rng() % 5);
            for (int i = 0; i < len; ++i) k += alphabet[rng() % 36];
            if (used.insert(k).second) keys.push_back(k);
        }
        for (int i = 0; i < per_pair; ++i) w.gets[static_cast<size_t>(p)].push_back(keys[rng() % static_cast<unsigned>(per_pair)]);
        w.deletes[static_cast<size_t>(p)] = keys;
        std::shuffle(w.deletes[static_cast<size_t>(p)].begin(), w.deletes[static_cast<size_t>(p)].end(), rng);
    }
    w.records.resize(static_cast<size_t>(per_pair));
    for (auto& r : w.records) {
        r.resize(static_cast<size_t>(record_size) + 1);
        for (int i = 0; i < record_size; ++i) r[static_cast<size_t>(i)] = static_cast<char>(1 + rng() % 255);
        r[static_cast<size_t>(record_size)] = 0;
    }
    return w;
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

uint64_t io_calls() {
    std::ifstream in("/proc/self/io");
    std::string name;
    uint64_t v = 0, total = 0;
    while (in >> name >> v)
        if (name == "syscr:" || name == "syscw:") total += v;
    return total;
}

enum Phase { kStore, kGet, kWalk, kDelete, kPhases };
const char* const kPhaseNames[kPhases] = {"store", "get", "walk", "delete"};

struct Sample {
    std::array<double, kPhases> ops{};    // operations per second
    std::array<double, kPhases> calls{};  // read+write system calls per operation
    std::array<double, kPhases> locks{};  // lock calls per operation (orb)
    double block_reads_per_get = 0, file_reads_per_get = 0;
    bool ok = true;
};

// An engine: four phases over the workload.
struct Engine {
    virtual ~Engine() = default;
    virtual void begin(const Workload& w) = 0;  // a fresh, empty store
    virtual bool store(int p, const std::string& k, const char* rec) = 0;
    virtual bool get(int p, const std::string& k) = 0;
    virtual long walk(int p) = 0;
    virtual bool remove(int p, const std::string& k) = 0;
    virtual void select(int) {}  // the pair the next operations use
    virtual void end() {}
    virtual uint64_t lock_calls() { return 0; }
};

// ---- this storage ----

struct Orb : Engine {
    bool sync = false;
    int size = 0;
    std::array<char, kIndexKeyBufferSize> key{};
    std::vector<char> buffer;
    std::array<char*, 2> fields{};
    std::array<int16_t, 3> bounds{};
    int open_pair = -1;
    explicit Orb(bool s) : sync(s) {}
    int16_t call(char letter, const std::string& k) {
        key.fill(0);
        std::memcpy(key.data(), k.data(), k.size());
        return isam_call(letter, key.data(), 1, fields, bounds, kMap, static_cast<int16_t>(size));
    }
    void begin(const Workload& w) override {
        reset_storage_state();
        installation_settings().power_loss = sync;
        size = w.record_size;
        buffer.assign(static_cast<size_t>(size) + 1, 0);
        fields = {nullptr, buffer.data()};
        bounds = {0, 0, static_cast<int16_t>(size)};
        for (int p = 0; p < w.pairs; ++p)
            for (const char* ext : {".IDX", ".DAT", ".JNL"}) fs::remove("BENCH" + std::to_string(p) + ext);
        open_pair = -1;
    }
    void select(int p) override {
        if (p == open_pair) return;
        if (open_pair >= 0) isam_call('C', key.data(), 0, fields, bounds, kMap, static_cast<int16_t>(size));
        std::string name = "BENCH" + std::to_string(p);
        key.fill(0);
        std::memcpy(key.data(), name.c_str(), name.size());
        isam_call('O', key.data(), 0, fields, bounds, kMap, static_cast<int16_t>(size));
        open_pair = p;
    }
    bool store(int, const std::string& k, const char* rec) override {
        std::memcpy(buffer.data(), rec, static_cast<size_t>(size));
        return call('S', k) == 0;
    }
    bool get(int, const std::string& k) override { return call('G', k) == 1; }
    long walk(int) override {
        long n = 0;
        for (int16_t r = isam_call('F', key.data(), 1, fields, bounds, kMap, static_cast<int16_t>(size)); r > 0;
             r = isam_call('N', key.data(), 1, fields, bounds, kMap, static_cast<int16_t>(size)))
            ++n;
        return n;
    }
    bool remove(int, const std::string& k) override { return call('D', k) == 1; }
    void end() override {
        if (open_pair >= 0) isam_call('C', key.data(), 0, fields, bounds, kMap, static_cast<int16_t>(size));
        open_pair = -1;
        reset_storage_state();
    }
    uint64_t lock_calls() override { return storage_state().pager.lock_calls; }
};

// ---- SQLite ----

struct Lite : Engine {
    std::vector<const char*> pragmas;
    sqlite3* db = nullptr;
    int size = 0;
    std::vector<sqlite3_stmt*> put, getq, del, walkq;
    explicit Lite(std::vector<const char*> p) : pragmas(std::move(p)) {}
    void begin(const Workload& w) override {
        end();
        for (const char* f : {"bench.sqlite", "bench.sqlite-wal", "bench.sqlite-shm", "bench.sqlite-journal"}) fs::remove(f);
        sqlite3_open("bench.sqlite", &db);
        for (const char* p : pragmas) sqlite3_exec(db, p, nullptr, nullptr, nullptr);
        size = w.record_size;
        for (int p = 0; p < w.pairs; ++p) {
            const std::string t = "t" + std::to_string(p);
            sqlite3_exec(db, ("CREATE TABLE " + t + "(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID").c_str(), nullptr, nullptr, nullptr);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, ("INSERT OR REPLACE INTO " + t + "(k, v) VALUES(?, ?)").c_str(), -1, &s, nullptr);
            put.push_back(s);
            sqlite3_prepare_v2(db, ("SELECT v FROM " + t + " WHERE k = ?").c_str(), -1, &s, nullptr);
            getq.push_back(s);
            sqlite3_prepare_v2(db, ("DELETE FROM " + t + " WHERE k = ?").c_str(), -1, &s, nullptr);
            del.push_back(s);
            sqlite3_prepare_v2(db, ("SELECT k, v FROM " + t + " ORDER BY k").c_str(), -1, &s, nullptr);
            walkq.push_back(s);
        }
    }
    bool store(int p, const std::string& k, const char* rec) override {
        sqlite3_stmt* s = put[static_cast<size_t>(p)];
        sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s, 2, rec, size, SQLITE_STATIC);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return ok;
    }
    bool get(int p, const std::string& k) override {
        sqlite3_stmt* s = getq[static_cast<size_t>(p)];
        sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        const bool ok = sqlite3_step(s) == SQLITE_ROW;
        if (ok) benchmark::DoNotOptimize(sqlite3_column_blob(s, 0));
        sqlite3_reset(s);
        return ok;
    }
    long walk(int p) override {
        sqlite3_stmt* s = walkq[static_cast<size_t>(p)];
        long n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
            benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
            ++n;
        }
        sqlite3_reset(s);
        return n;
    }
    bool remove(int p, const std::string& k) override {
        sqlite3_stmt* s = del[static_cast<size_t>(p)];
        sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        const bool ok = sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(db) == 1;
        sqlite3_reset(s);
        return ok;
    }
    void end() override {
        for (auto* list : {&put, &getq, &del, &walkq}) {
            for (sqlite3_stmt* s : *list) sqlite3_finalize(s);
            list->clear();
        }
        if (db) sqlite3_close(db);
        db = nullptr;
    }
    ~Lite() override { end(); }
};

#ifdef ORB_HAVE_LMDB
// ---- LMDB ----

struct Lmdb : Engine {
    MDB_env* env = nullptr;
    std::vector<MDB_dbi> dbs;
    MDB_txn* reader = nullptr;
    int size = 0;
    void begin(const Workload& w) override {
        end();
        fs::remove_all("bench.lmdb");
        fs::create_directories("bench.lmdb");
        mdb_env_create(&env);
        mdb_env_set_maxdbs(env, 16);
        mdb_env_set_mapsize(env, size_t{1} << 30);
        mdb_env_open(env, "bench.lmdb", MDB_NOSYNC, 0664);
        size = w.record_size;
        MDB_txn* t = nullptr;
        mdb_txn_begin(env, nullptr, 0, &t);
        for (int p = 0; p < w.pairs; ++p) {
            MDB_dbi d = 0;
            mdb_dbi_open(t, ("t" + std::to_string(p)).c_str(), MDB_CREATE, &d);
            dbs.push_back(d);
        }
        mdb_txn_commit(t);
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &reader);
        mdb_txn_reset(reader);
    }
    static MDB_val val(const void* p, size_t n) { return MDB_val{n, const_cast<void*>(p)}; }
    bool store(int p, const std::string& k, const char* rec) override {
        MDB_txn* t = nullptr;
        if (mdb_txn_begin(env, nullptr, 0, &t) != 0) return false;
        MDB_val key = val(k.data(), k.size()), data = val(rec, static_cast<size_t>(size));
        const bool ok = mdb_put(t, dbs[static_cast<size_t>(p)], &key, &data, 0) == 0;
        return mdb_txn_commit(t) == 0 && ok;
    }
    bool get(int p, const std::string& k) override {
        if (mdb_txn_renew(reader) != 0) return false;
        MDB_val key = val(k.data(), k.size()), data{};
        const bool ok = mdb_get(reader, dbs[static_cast<size_t>(p)], &key, &data) == 0;
        std::array<char, 512> copy;
        if (ok) std::memcpy(copy.data(), data.mv_data, std::min<size_t>(data.mv_size, copy.size()));
        benchmark::DoNotOptimize(copy);
        mdb_txn_reset(reader);
        return ok;
    }
    long walk(int p) override {
        long n = 0;
        if (mdb_txn_renew(reader) != 0) return 0;
        MDB_cursor* c = nullptr;
        mdb_cursor_open(reader, dbs[static_cast<size_t>(p)], &c);
        MDB_val key{}, data{};
        for (int rc = mdb_cursor_get(c, &key, &data, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &key, &data, MDB_NEXT)) {
            benchmark::DoNotOptimize(key.mv_data);
            benchmark::DoNotOptimize(data.mv_data);
            ++n;
        }
        mdb_cursor_close(c);
        mdb_txn_reset(reader);
        return n;
    }
    bool remove(int p, const std::string& k) override {
        MDB_txn* t = nullptr;
        if (mdb_txn_begin(env, nullptr, 0, &t) != 0) return false;
        MDB_val key = val(k.data(), k.size());
        const bool ok = mdb_del(t, dbs[static_cast<size_t>(p)], &key, nullptr) == 0;
        return mdb_txn_commit(t) == 0 && ok;
    }
    void end() override {
        if (reader) mdb_txn_abort(reader);
        reader = nullptr;
        if (env) mdb_env_close(env);
        env = nullptr;
        dbs.clear();
    }
    ~Lmdb() override { end(); }
};
#endif

Sample run_once(Engine& e, const Workload& w) {
    Sample s;
    e.begin(w);
    const int per = static_cast<int>(w.keys[0].size());
    const double total = static_cast<double>(w.pairs) * per;
    auto phase = [&](Phase ph, const std::function<void()>& body, double count) {
        const uint64_t c0 = io_calls(), l0 = e.lock_calls();
        const auto t = Clock::now();
        body();
        s.ops[ph] = count / seconds_since(t);
        s.calls[ph] = static_cast<double>(io_calls() - c0) / count;
        s.locks[ph] = static_cast<double>(e.lock_calls() - l0) / count;
    };
    phase(kStore, [&] {
        for (int p = 0; p < w.pairs; ++p) {
            e.select(p);
            for (int i = 0; i < per; ++i)
                if (!e.store(p, w.keys[static_cast<size_t>(p)][static_cast<size_t>(i)], w.records[static_cast<size_t>(i)].data())) s.ok = false;
        }
    }, total);
    uint64_t r0 = 0, f0 = 0;
    phase(kGet, [&] {
        for (int p = 0; p < w.pairs; ++p) {
            e.select(p);
            if (p == 0) {
                r0 = index_state().block_reads;
                f0 = storage_state().pager.file_reads;
            }
            for (const auto& k : w.gets[static_cast<size_t>(p)])
                if (!e.get(p, k)) s.ok = false;
            if (p == 0) {
                s.block_reads_per_get = static_cast<double>(index_state().block_reads - r0) / per;
                s.file_reads_per_get = static_cast<double>(storage_state().pager.file_reads - f0) / per;
            }
        }
    }, total);
    long walked = 0;
    phase(kWalk, [&] {
        for (int p = 0; p < w.pairs; ++p) {
            e.select(p);
            walked += e.walk(p);
        }
    }, total);
    if (walked != static_cast<long>(total)) s.ok = false;
    phase(kDelete, [&] {
        for (int p = 0; p < w.pairs; ++p) {
            e.select(p);
            for (const auto& k : w.deletes[static_cast<size_t>(p)])
                if (!e.remove(p, k)) s.ok = false;
        }
    }, total);
    e.end();
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Row {
    std::string name, guarantees;
    Sample med;
};

// Medians of kRuns runs, the engines interleaved so that none gets the
// quiet moments of the machine alone.
std::vector<Row> measure(std::vector<std::pair<std::string, std::string>> names, std::vector<Engine*> engines, const Workload& w,
                         bool& ok) {
    std::vector<std::vector<Sample>> samples(engines.size());
    for (int r = 0; r < kRuns; ++r)
        for (size_t e = 0; e < engines.size(); ++e) {
            samples[e].push_back(run_once(*engines[e], w));
            if (!samples[e].back().ok) ok = false;
        }
    std::vector<Row> rows;
    for (size_t e = 0; e < engines.size(); ++e) {
        Row row{names[e].first, names[e].second, {}};
        for (int ph = 0; ph < kPhases; ++ph) {
            std::vector<double> ops, calls, locks;
            for (const Sample& s : samples[e]) {
                ops.push_back(s.ops[static_cast<size_t>(ph)]);
                calls.push_back(s.calls[static_cast<size_t>(ph)]);
                locks.push_back(s.locks[static_cast<size_t>(ph)]);
            }
            row.med.ops[static_cast<size_t>(ph)] = median(ops);
            row.med.calls[static_cast<size_t>(ph)] = median(calls);
            row.med.locks[static_cast<size_t>(ph)] = median(locks);
        }
        std::vector<double> br, fr;
        for (const Sample& s : samples[e]) {
            br.push_back(s.block_reads_per_get);
            fr.push_back(s.file_reads_per_get);
        }
        row.med.block_reads_per_get = median(br);
        row.med.file_reads_per_get = median(fr);
        rows.push_back(row);
    }
    return rows;
}

void print(const char* title, const std::vector<Row>& rows, benchmark::State& state, const std::string& tag) {
    std::printf("\n%s\n", title);
    std::printf("%-11s %10s %10s %10s %10s   %s\n", "", "store/s", "get/s", "walk/s", "delete/s", "read+write calls per op (store get walk delete)");
    for (const Row& r : rows) {
        std::printf("%-11s %10.0f %10.0f %10.0f %10.0f   %5.2f %5.2f %5.2f %5.2f", r.name.c_str(), r.med.ops[0], r.med.ops[1], r.med.ops[2],
                    r.med.ops[3], r.med.calls[0], r.med.calls[1], r.med.calls[2], r.med.calls[3]);
        if (r.name == "orb")
            std::printf("  + lock calls %4.2f %4.2f %4.2f %4.2f", r.med.locks[0], r.med.locks[1], r.med.locks[2], r.med.locks[3]);
        std::printf("\n");
        for (int ph = 0; ph < kPhases; ++ph) state.counters[tag + r.name + "_" + kPhaseNames[ph]] = r.med.ops[static_cast<size_t>(ph)];
    }
    for (const Row& r : rows) std::printf("  %-10s %s\n", r.name.c_str(), r.guarantees.c_str());
    const Row& orb = rows[0];
    for (size_t i = 1; i < rows.size(); ++i) {
        std::printf("orb / %-10s", rows[i].name.c_str());
        for (int ph = 0; ph < kPhases; ++ph) std::printf("  %s %5.2f", kPhaseNames[ph], orb.med.ops[static_cast<size_t>(ph)] / rows[i].med.ops[static_cast<size_t>(ph)]);
        std::printf("\n");
    }
    std::printf("orb: index block reads per get %.2f, reads from the files per get %.3f\n", orb.med.block_reads_per_get,
                orb.med.file_reads_per_get);
}

const char* const kOrbGuarantee = "store/delete atomic against a kill (journal), a lock per operation, files open, no sync";
const char* const kLiteGuarantee = "exclusive locking, journal in memory, synchronous off, prepared, WITHOUT ROWID";
const char* const kWalGuarantee = "WAL, synchronous off, prepared, WITHOUT ROWID";
const char* const kLmdbGuarantee = "one transaction per operation, no sync";

void BM_StorageVsPeers(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("orb_storage_bench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    bool ok = true;
    for (auto _ : state) {
        for (int size : {64, 128}) {
            const Workload w = make_workload(2, kKeysPerPair, size);
            Orb orb(false);
            Lite lite({"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=MEMORY", "PRAGMA synchronous=OFF"});
            Lite wal({"PRAGMA journal_mode=WAL", "PRAGMA synchronous=OFF"});
            std::vector<std::pair<std::string, std::string>> names{{"orb", kOrbGuarantee}, {"sqlite", kLiteGuarantee}, {"sqlite-wal", kWalGuarantee}};
            std::vector<Engine*> engines{&orb, &lite, &wal};
#ifdef ORB_HAVE_LMDB
            Lmdb lmdb;
            names.emplace_back("lmdb", kLmdbGuarantee);
            engines.push_back(&lmdb);
#endif
            const std::string title = std::to_string(size) + "-byte records, 2 pairs of 25,000 keys, medians of 5 runs";
            print(title.c_str(), measure(names, engines, w, ok), state, std::to_string(size) + "_");
        }
        // Power-loss durability: every commit synced.
        const Workload w = make_workload(1, 400, 64);
        Orb orb(true);
        Lite lite({"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"});
        print("synced: 64-byte records, 400 keys, medians of 5 runs",
              measure({{"orb", "as above, and the journal and both files synced at each commit"},
                       {"sqlite", "exclusive locking, rollback journal, synchronous full"}},
                      {&orb, &lite}, w, ok),
              state, "sync_");
    }
    storage_settings() = StorageSettings{};
    fs::current_path(home);
    fs::remove_all(dir);
    if (!ok) state.SkipWithError("a result differed from the expected one");
}

BENCHMARK(BM_StorageVsPeers)->Iterations(1)->Unit(benchmark::kSecond);

// The reads alone, on one warm pair of 25,000 keys of 64-byte records: the
// cost of what every read checks (the nodes, the records' places, the
// pages' sums) shows here, apart from the writes. CPU time per operation;
// run with --benchmark_filter=Warm --benchmark_repetitions=N on a quiet
// machine and compare medians.
struct WarmPair {
    fs::path dir, home;
    Workload w = make_workload(1, kKeysPerPair, 64);
    Orb orb{false};
    WarmPair() {
        dir = fs::temp_directory_path() / ("orb_storage_warm_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        home = fs::current_path();
        fs::current_path(dir);
        orb.begin(w);
        orb.select(0);
        for (int i = 0; i < kKeysPerPair; ++i) orb.store(0, w.keys[0][static_cast<size_t>(i)], w.records[static_cast<size_t>(i)].data());
    }
    ~WarmPair() {
        orb.end();
        fs::current_path(home);
        fs::remove_all(dir);
    }
};

WarmPair& warm_pair() {
    static WarmPair p;
    return p;
}

void BM_WarmGet(benchmark::State& state) {
    WarmPair& p = warm_pair();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& k = p.w.gets[0][i++ % p.w.gets[0].size()];
        if (!p.orb.get(0, k)) state.SkipWithError("a stored key was not found");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WarmGet);

void BM_WarmWalk(benchmark::State& state) {
    WarmPair& p = warm_pair();
    for (auto _ : state)
        if (p.orb.walk(0) != kKeysPerPair) state.SkipWithError("the walk did not give every key");
    state.SetItemsProcessed(state.iterations() * kKeysPerPair);
}
BENCHMARK(BM_WarmWalk);

}  // namespace
