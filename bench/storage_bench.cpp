// The keyed storage beside SQLite and LMDB on one workload, in one run,
// medians of five: stores under random keys of 1 to 25 characters (each
// complete in the files when it returns), gets of random stored keys, one
// walk of all keys in order (each key and record copied out, as isam_call
// hands them over), deletes of every key; for records of 64 and
// 128 bytes. Each row says what it guarantees, and each table compares
// only rows of one guarantee:
//
//   kill level: a killed process loses nothing that was confirmed and
//   leaves the files sound; nothing is synced, so a power cut may lose the
//   last commits
//     orb          the journal, a lock per operation, no sync
//     orb-cursor   as orb; gets and walks through IsamCursor, as the
//                  reports walk, instead of isam_call's field buffers
//     sqlite       rollback journal (DELETE), locks per transaction,
//                  synchronous off, prepared, a WITHOUT ROWID table
//     sqlite-wal   WAL, locks per transaction, synchronous off
//     lmdb         one write transaction per operation, MDB_NOSYNC
//
//   power-loss level: a power cut loses nothing confirmed
//     orb          the power-loss setting: each commit synced
//     sqlite-wal   WAL, synchronous FULL
//     sqlite       rollback journal (DELETE), synchronous FULL
//     lmdb         one write transaction per operation, synced
//
// and the start of a program: open a list of 25,000 keys and read one
// (files cached).
//
// Record numbers are 16-bit fields, so one pair holds at most 32,767
// records: the keys are spread over pairs of 25,000 (as the system keeps
// one portfolio per account), used one at a time; the others get the same
// tables. The read and write calls per operation come from /proc/self/io;
// bench/storage_syscalls.sh counts every system call of each row and phase
// under strace, through the single-row mode:
//
//   build/bench/storage_bench
//   ORB_BENCH_ROW=sync:lmdb ORB_BENCH_PHASES=2 build/bench/storage_bench
//     one run of one row (kill:NAME or sync:NAME), 64-byte records, its
//     first PHASES phases (0: create and remove the store only)
//   ORB_BENCH_ROW=start build/bench/storage_bench
//   ORB_BENCH_ROW=start:orb ORB_BENCH_STARTS=100 build/bench/storage_bench
//     the start table alone, or one row of it, of STARTS starts (0: the
//     list is made and no start is timed; for counting an open's calls)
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/index.h"
#include "storage/isam.h"
#include "storage/isam_cursor.h"
#include "base/installation_settings.h"
#include "storage/pager.h"
#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKeysPerPair = 25000;
// An odd count, so the median is one measured value: the middle of five sorted values is v[2].
constexpr int kRuns = 5;
// Maps each index to itself; the orb calls pass it where a field map is expected.
constexpr std::array<int16_t, 22> kMap{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

// keys, gets and deletes have one list per pair. records is shared by the pairs: the i-th key of a
// pair is stored with records[i], which is one byte longer than record_size for a terminating
// zero.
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
            const int len = 1 + static_cast<int>(rng() % 25);
            for (int i = 0; i < len; ++i) k += alphabet[rng() % 36];
            if (used.insert(k).second) keys.push_back(k);
        }
        for (int i = 0; i < per_pair; ++i)
            w.gets[static_cast<size_t>(p)].push_back(keys[rng() % static_cast<unsigned>(per_pair)]);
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

// Adds up the read and write calls this process has made. If the file cannot be read the sum is 0,
// and the rates built on it are 0 too. Reading the file takes a few read calls itself, which enter
// the difference of two results but weigh little against 50,000 operations.
uint64_t io_calls() {
    std::ifstream in("/proc/self/io");
    std::string name;
    uint64_t v = 0, total = 0;
    while (in >> name >> v)
        if (name == "syscr:" || name == "syscw:") total += v;
    return total;
}

// The values index the arrays of Sample, the phase names and the columns in print, so a change of
// order has to be made in all of them. kPhases is the count.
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
    // Runs operations [from, to) of a store or delete phase: one commit
    // each, or grouped where the engine is set to.
    virtual void run(int from, int to, const std::function<void(int)>& op) {
        for (int i = from; i < to; ++i) op(i);
    }
};

// Runs the stores and deletes of a phase in groups of `group` operations,
// one commit each (a job of many records).
template <typename Base>
struct Grouped : Base {
    int group = 0;
    template <typename... A>
    explicit Grouped(int g, A... a) : Base(a...), group(g) {}
    void run(int from, int to, const std::function<void(int)>& op) override {
        for (int i = from; i < to; i += group)
            Base::group_commit([&] {
                for (int j = i; j < std::min(to, i + group); ++j) op(j);
            });
    }
};

// A walk step of a peer hands the key and the record over as isam_call
// does: copied into the caller's buffers.
void copy_out(const void* key, size_t key_size, const void* record, size_t record_size) {
    static std::array<char, kIndexKeyBufferSize> k;
    static std::array<char, 512> r;
    std::memcpy(k.data(), key, std::min(key_size, k.size()));
    std::memcpy(r.data(), record, std::min(record_size, r.size()));
    benchmark::DoNotOptimize(k);
    benchmark::DoNotOptimize(r);
}

// ---- this storage ----

struct Orb : Engine {
    bool sync = false;
    // Gets and walks through IsamCursor (the key and the record copied out
    // as a peer's are) instead of isam_call's field buffers.
    bool through_cursor = false;
    int size = 0;
    std::array<char, kIndexKeyBufferSize> key{};
    std::vector<char> buffer;
    std::array<char*, 2> fields{};
    std::array<int16_t, 3> bounds{};
    int open_pair = -1;
    explicit Orb(bool s, bool cursor = false) : sync(s), through_cursor(cursor) {}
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
    bool get(int, const std::string& k) override {
        if (!through_cursor) return call('G', k) == 1;
        IsamCursor c(static_cast<int16_t>(size));
        if (c.find(k) != 1) return false;
        std::array<char, 512> copy;
        std::memcpy(copy.data(), c.record().data(), c.record().size());
        benchmark::DoNotOptimize(copy);
        return true;
    }
    long walk(int) override {
        long n = 0;
        if (through_cursor) {
            IsamCursor c(static_cast<int16_t>(size));
            for (int16_t r = c.first(); r > 0; r = c.next()) {
                copy_out(c.key().data(), c.key().size(), c.record().data(), c.record().size());
                ++n;
            }
            return n;
        }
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
    void group_commit(const std::function<void()>& ops) {
        isam_batch([&] {
            ops();
            return int16_t{1};
        });
    }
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
        for (const char* f : {"bench.sqlite", "bench.sqlite-wal", "bench.sqlite-shm", "bench.sqlite-journal"})
            fs::remove(f);
        sqlite3_open("bench.sqlite", &db);
        for (const char* p : pragmas) sqlite3_exec(db, p, nullptr, nullptr, nullptr);
        size = w.record_size;
        for (int p = 0; p < w.pairs; ++p) {
            const std::string t = "t" + std::to_string(p);
            sqlite3_exec(db, ("CREATE TABLE " + t + "(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID").c_str(), nullptr,
                         nullptr, nullptr);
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
            copy_out(sqlite3_column_text(s, 0), static_cast<size_t>(sqlite3_column_bytes(s, 0)),
                     sqlite3_column_blob(s, 1), static_cast<size_t>(sqlite3_column_bytes(s, 1)));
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
    unsigned flags = 0;  // MDB_NOSYNC, or 0: synced at each commit
    MDB_env* env = nullptr;
    std::vector<MDB_dbi> dbs;
    MDB_txn* reader = nullptr;
    int size = 0;
    explicit Lmdb(unsigned f) : flags(f) {}
    void begin(const Workload& w) override {
        end();
        fs::remove_all("bench.lmdb");
        fs::create_directories("bench.lmdb");
        mdb_env_create(&env);
        mdb_env_set_maxdbs(env, 16);
        mdb_env_set_mapsize(env, size_t{1} << 30);
        mdb_env_open(env, "bench.lmdb", flags, 0664);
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
        for (int rc = mdb_cursor_get(c, &key, &data, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(c, &key, &data, MDB_NEXT)) {
            copy_out(key.mv_data, key.mv_size, data.mv_data, data.mv_size);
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

Sample run_once(Engine& e, const Workload& w, int phases = kPhases) {
    Sample s;
    e.begin(w);
    const int per = static_cast<int>(w.keys[0].size());
    const double total = static_cast<double>(w.pairs) * per;
    auto phase = [&](Phase ph, const std::function<void()>& body, double count) {
        if (ph >= phases) return;
        const uint64_t c0 = io_calls(), l0 = e.lock_calls();
        const auto t = Clock::now();
        body();
        s.ops[ph] = count / seconds_since(t);
        s.calls[ph] = static_cast<double>(io_calls() - c0) / count;
        s.locks[ph] = static_cast<double>(e.lock_calls() - l0) / count;
    };
    phase(
        kStore,
        [&] {
            for (int p = 0; p < w.pairs; ++p) {
                e.select(p);
                e.run(0, per, [&](int i) {
                    if (!e.store(p, w.keys[static_cast<size_t>(p)][static_cast<size_t>(i)],
                                 w.records[static_cast<size_t>(i)].data()))
                        s.ok = false;
                });
            }
        },
        total);
    uint64_t r0 = 0, f0 = 0;
    phase(
        kGet,
        [&] {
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
        },
        total);
    long walked = 0;
    phase(
        kWalk,
        [&] {
            for (int p = 0; p < w.pairs; ++p) {
                e.select(p);
                walked += e.walk(p);
            }
        },
        total);
    if (phases > kWalk && walked != static_cast<long>(total)) s.ok = false;
    phase(
        kDelete,
        [&] {
            for (int p = 0; p < w.pairs; ++p) {
                e.select(p);
                e.run(0, per, [&](int i) {
                    if (!e.remove(p, w.deletes[static_cast<size_t>(p)][static_cast<size_t>(i)])) s.ok = false;
                });
            }
        },
        total);
    e.end();
    return s;
}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty; an even
// count would give the upper of the two middle values.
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
std::vector<Row> measure(std::vector<std::pair<std::string, std::string>> names, std::vector<Engine*> engines,
                         const Workload& w, bool& ok) {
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
    std::printf("%-11s %10s %10s %10s %10s   %s\n", "", "store/s", "get/s", "walk/s", "delete/s",
                "read+write calls per op (store get walk delete)");
    for (const Row& r : rows) {
        std::printf("%-11s %10.0f %10.0f %10.0f %10.0f   %5.2f %5.2f %5.2f %5.2f", r.name.c_str(), r.med.ops[0],
                    r.med.ops[1], r.med.ops[2], r.med.ops[3], r.med.calls[0], r.med.calls[1], r.med.calls[2],
                    r.med.calls[3]);
        if (r.name == "orb")
            std::printf("  + lock calls %4.2f %4.2f %4.2f %4.2f", r.med.locks[0], r.med.locks[1], r.med.locks[2],
                        r.med.locks[3]);
        std::printf("\n");
        for (int ph = 0; ph < kPhases; ++ph)
            state.counters[tag + r.name + "_" + kPhaseNames[ph]] = r.med.ops[static_cast<size_t>(ph)];
    }
    for (const Row& r : rows) std::printf("  %-10s %s\n", r.name.c_str(), r.guarantees.c_str());
    // The ratios of this storage's rows (higher: faster) to each other row.
    const auto ours = [](const Row& r) { return r.name.rfind("orb", 0) == 0; };
    for (const Row& a : rows)
        for (const Row& b : rows) {
            if (!ours(a) || &a == &b || (ours(b) && a.name < b.name)) continue;
            std::printf("%-7s / %-10s", a.name.c_str(), b.name.c_str());
            for (int ph = 0; ph < kPhases; ++ph)
                std::printf("  %s %6.2f", kPhaseNames[ph],
                            a.med.ops[static_cast<size_t>(ph)] / b.med.ops[static_cast<size_t>(ph)]);
            std::printf("\n");
        }
    const Row& orb = rows[0];
    std::printf("orb: index block reads per get %.2f, reads from the files per get %.3f\n", orb.med.block_reads_per_get,
                orb.med.file_reads_per_get);
}

// The rows of the two tables, each with what it guarantees. A row is made
// afresh for each table so that the single-row mode can pick one.
struct Rows {
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<std::unique_ptr<Engine>> engines;
    void add(std::string name, std::string guarantee, std::unique_ptr<Engine> e) {
        names.emplace_back(std::move(name), std::move(guarantee));
        engines.push_back(std::move(e));
    }
    std::vector<Engine*> list() const {
        std::vector<Engine*> v;
        for (const auto& e : engines) v.push_back(e.get());
        return v;
    }
};

Rows kill_rows() {
    Rows r;
    r.add("orb", "kill-safe: the journal, a lock per operation, no sync", std::make_unique<Orb>(false));
    r.add("orb-cursor", "kill-safe: as orb, gets and walks through IsamCursor instead of isam_call",
          std::make_unique<Orb>(false, true));
    r.add("sqlite", "kill-safe: rollback journal (DELETE), locks per transaction, synchronous off",
          std::make_unique<Lite>(std::vector<const char*>{"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=OFF"}));
    r.add("sqlite-wal", "kill-safe: WAL, locks per transaction, synchronous off",
          std::make_unique<Lite>(std::vector<const char*>{"PRAGMA journal_mode=WAL", "PRAGMA synchronous=OFF"}));
#ifdef ORB_HAVE_LMDB
    r.add("lmdb", "kill-safe: a write transaction per operation, MDB_NOSYNC", std::make_unique<Lmdb>(MDB_NOSYNC));
#endif
    return r;
}

Rows sync_rows() {
    Rows r;
    r.add("orb", "power-loss-safe: the power-loss setting, each commit synced", std::make_unique<Orb>(true));
    r.add("orb-job", "power-loss-safe: as orb, 1,000 stores or deletes a commit (isam_batch)",
          std::make_unique<Grouped<Orb>>(1000, true));
    r.add("sqlite-wal", "power-loss-safe: WAL, synchronous FULL",
          std::make_unique<Lite>(std::vector<const char*>{"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}));
    r.add("sqlite", "power-loss-safe: rollback journal (DELETE), synchronous FULL",
          std::make_unique<Lite>(std::vector<const char*>{"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"}));
#ifdef ORB_HAVE_LMDB
    r.add("lmdb", "power-loss-safe: a write transaction per operation, synced", std::make_unique<Lmdb>(0u));
#endif
    return r;
}

// The synced workload is shorter: each commit waits for the disk.
constexpr int kSyncedKeys = 2000;

// A program's start: open the list of 25,000 keys made by a kill-level
// run and read one key, then close; the files are in the page cache.
// Microseconds, the median of 201 starts (or of ORB_BENCH_STARTS).
int g_starts = 201;
double start_micros(const std::function<void()>& start) {
    std::vector<double> t;
    for (int i = 0; i < g_starts; ++i) {
        const auto t0 = Clock::now();
        start();
        t.push_back(seconds_since(t0) * 1e6);
    }
    return t.empty() ? 0.0 : median(t);
}

// The rows named by `only` (every row when empty).
void print_starts(const Workload& w, bool& ok, const std::string& only = {}) {
    const auto row = [&](const char* name) { return only.empty() || only == name; };
    const std::string& key = w.keys[0][w.keys[0].size() / 2];
    std::printf("\nstart: open a list of %zu keys, get one, close (files cached), median of %d, microseconds\n",
                w.keys[0].size(), g_starts);
    auto fill = [&](Engine& e) {
        e.begin(w);
        e.select(0);
        for (size_t i = 0; i < w.keys[0].size(); ++i) e.store(0, w.keys[0][i], w.records[i].data());
    };
    if (row("orb")) {
        Orb orb(false);
        fill(orb);
        orb.end();
        const double us = start_micros([&] {
            reset_storage_state();
            orb.open_pair = -1;
            orb.select(0);
            if (!orb.get(0, key)) ok = false;
            orb.end();
        });
        std::printf("  %-10s %8.1f   (starts within a second: the header's stamp stands)\n", "orb", us);
    }
    if (row("orb-stamp")) {
        // As programs start, a second or more apart: each open stamps anew.
        Orb orb(false);
        fill(orb);
        orb.end();
        int tick = 0;
        const double us = start_micros([&] {
            reset_storage_state();
            ++tick;
            set_clock_override(ClockReading{2026, 1, 1, static_cast<int16_t>(tick / 3600 % 24),
                                            static_cast<int16_t>(tick / 60 % 60), static_cast<int16_t>(tick % 60), 0});
            orb.open_pair = -1;
            orb.select(0);
            if (!orb.get(0, key)) ok = false;
            orb.end();
        });
        set_clock_override(std::nullopt);
        std::printf("  %-10s %8.1f   (each open writes its stamp)\n", "orb-stamp", us);
    }
    if (row("sqlite-wal")) {
        Lite wal({"PRAGMA journal_mode=WAL", "PRAGMA synchronous=OFF"});
        wal.size = w.record_size;
        fill(wal);
        wal.end();
        const double us = start_micros([&] {
            sqlite3* db = nullptr;
            sqlite3_stmt* q = nullptr;
            sqlite3_open("bench.sqlite", &db);
            sqlite3_prepare_v2(db, "SELECT v FROM t0 WHERE k = ?", -1, &q, nullptr);
            sqlite3_bind_text(q, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            if (sqlite3_step(q) != SQLITE_ROW) ok = false;
            sqlite3_finalize(q);
            sqlite3_close(db);
        });
        std::printf("  %-10s %8.1f\n", "sqlite-wal", us);
    }
#ifdef ORB_HAVE_LMDB
    if (row("lmdb")) {
        Lmdb lmdb(MDB_NOSYNC);
        fill(lmdb);
        lmdb.end();
        const double us = start_micros([&] {
            MDB_env* env = nullptr;
            MDB_txn* t = nullptr;
            MDB_dbi d = 0;
            mdb_env_create(&env);
            mdb_env_set_maxdbs(env, 16);
            mdb_env_set_mapsize(env, size_t{1} << 30);
            mdb_env_open(env, "bench.lmdb", MDB_NOSYNC, 0664);
            mdb_txn_begin(env, nullptr, MDB_RDONLY, &t);
            mdb_dbi_open(t, "t0", 0, &d);
            MDB_val k = Lmdb::val(key.data(), key.size()), v{};
            if (mdb_get(t, d, &k, &v) != 0) ok = false;
            mdb_txn_abort(t);
            mdb_env_close(env);
        });
        std::printf("  %-10s %8.1f\n", "lmdb", us);
    }
#endif
}

// One run of one row, for counting its system calls from outside.
int run_single_row(const std::string& row, int phases) {
    if (row == "start" || row.rfind("start:", 0) == 0) {
        if (const char* starts = std::getenv("ORB_BENCH_STARTS")) g_starts = std::atoi(starts);
        bool ok = true;
        print_starts(make_workload(1, kKeysPerPair, 64), ok, row == "start" ? std::string() : row.substr(6));
        return ok ? 0 : 1;
    }
    const bool synced = row.rfind("sync:", 0) == 0;
    if (!synced && row.rfind("kill:", 0) != 0) return 2;
    const std::string name = row.substr(5);
    Rows rows = synced ? sync_rows() : kill_rows();
    for (size_t i = 0; i < rows.names.size(); ++i)
        if (rows.names[i].first == name) {
            const Workload w = make_workload(synced ? 1 : 2, synced ? kSyncedKeys : kKeysPerPair, 64);
            const Sample s = run_once(*rows.engines[i], w, phases);
            std::printf("%s %d phases, %d operations a phase\n", row.c_str(), phases,
                        w.pairs * static_cast<int>(w.keys[0].size()));
            for (int ph = 0; ph < phases && ph < kPhases; ++ph)
                std::printf("  %-7s %12.0f/s\n", kPhaseNames[ph], s.ops[static_cast<size_t>(ph)]);
            return s.ok ? 0 : 1;
        }
    return 2;
}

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
            Rows rows = kill_rows();
            const std::string title =
                "kill level: " + std::to_string(size) + "-byte records, 2 pairs of 25,000 keys, medians of 5 runs";
            print(title.c_str(), measure(rows.names, rows.list(), w, ok), state, std::to_string(size) + "_");
            if (size == 64) print_starts(w, ok);
        }
        const Workload w = make_workload(1, kSyncedKeys, 64);
        Rows rows = sync_rows();
        const std::string title =
            "power-loss level: 64-byte records, " + std::to_string(kSyncedKeys) + " keys, medians of 5 runs";
        print(title.c_str(), measure(rows.names, rows.list(), w, ok), state, "sync_");
    }
    storage_settings() = StorageSettings{};
    fs::current_path(home);
    fs::remove_all(dir);
    if (!ok) state.SkipWithError("a result differed from the expected one");
}

// One iteration is enough, since the body repeats each measurement kRuns times itself.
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
        for (int i = 0; i < kKeysPerPair; ++i)
            orb.store(0, w.keys[0][static_cast<size_t>(i)], w.records[static_cast<size_t>(i)].data());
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

// Closes the warm pair and opens it again, as a program run anew in the
// same process does (the pair's kept cache is taken back when nothing
// changed); fallback: with the fcntl locks instead of the mutex.
void reopen_warm_pair(WarmPair& p, bool fallback = false) {
    storage_settings().fcntl_locks_only = fallback;
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    p.orb.open_pair = -1;
    p.orb.select(0);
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

void BM_WarmCursorGet(benchmark::State& state) {
    WarmPair& p = warm_pair();
    p.orb.through_cursor = true;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& k = p.w.gets[0][i++ % p.w.gets[0].size()];
        if (!p.orb.get(0, k)) state.SkipWithError("a stored key was not found");
    }
    p.orb.through_cursor = false;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WarmCursorGet);

void BM_WarmCursorWalk(benchmark::State& state) {
    WarmPair& p = warm_pair();
    p.orb.through_cursor = true;
    for (auto _ : state)
        if (p.orb.walk(0) != kKeysPerPair) state.SkipWithError("the walk did not give every key");
    p.orb.through_cursor = false;
    state.SetItemsProcessed(state.iterations() * kKeysPerPair);
}
BENCHMARK(BM_WarmCursorWalk);

// A walk just after a close and open, as a report run again: the pair's
// pages come back from the cache it kept when it was closed.
void BM_OpenAndCursorWalk(benchmark::State& state) {
    WarmPair& p = warm_pair();
    p.orb.through_cursor = true;
    for (auto _ : state) {
        reopen_warm_pair(p);
        if (p.orb.walk(0) != kKeysPerPair) state.SkipWithError("the walk did not give every key");
    }
    p.orb.through_cursor = false;
    state.SetItemsProcessed(state.iterations() * kKeysPerPair);
}
BENCHMARK(BM_OpenAndCursorWalk);

// The gets of a pair just closed and opened again: its kept cache taken
// back (the get phase above meets pairs whose cache could not be kept, as
// they were written within the clock's last tick).
void BM_OpenAndCursorGets(benchmark::State& state) {
    WarmPair& p = warm_pair();
    p.orb.through_cursor = true;
    for (auto _ : state) {
        reopen_warm_pair(p);
        for (const std::string& k : p.w.gets[0])
            if (!p.orb.get(0, k)) state.SkipWithError("a stored key was not found");
    }
    p.orb.through_cursor = false;
    state.SetItemsProcessed(state.iterations() * kKeysPerPair);
}
BENCHMARK(BM_OpenAndCursorGets);

// The operation lock of an open pair taken exclusively and given back, as
// each store and delete does, with no other process contending: the mutex
// (0) and the fcntl fallback (1).
void BM_OperationLock(benchmark::State& state) {
    WarmPair& p = warm_pair();
    reopen_warm_pair(p, state.range(0) == 1);
    Pager& pager = storage_state().pager;
    if (pager.lock_by_mutex() != (state.range(0) == 0)) state.SkipWithError("the pair has the other lock");
    const uint64_t calls = pager.lock_calls;
    for (auto _ : state) {
        bool changed = false;
        if (!pager.lock(LockKind::exclusive, changed)) state.SkipWithError("the lock failed");
        pager.unlock();
    }
    state.counters["lock_calls_per_op"] =
        static_cast<double>(pager.lock_calls - calls) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
    reopen_warm_pair(p);
}
BENCHMARK(BM_OperationLock)->Arg(0)->Arg(1);

}  // namespace

// Google Benchmark's own main, unless one row is asked for.
int main(int argc, char** argv) {
    if (const char* row = std::getenv("ORB_BENCH_ROW")) {
        const char* phases = std::getenv("ORB_BENCH_PHASES");
        const fs::path dir = fs::temp_directory_path() / ("orb_storage_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
        const int rc = run_single_row(row, phases ? std::atoi(phases) : kPhases);
        fs::current_path("/");
        fs::remove_all(dir);
        return rc;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
