// Kill runs of the keyed storage: a child process runs a script of stores
// and deletes on a fresh pair and kills itself (SIGKILL) just before its
// n-th write; the parent then opens the pair (which rolls a hot journal
// back), checks it, and compares what it holds with the operations the
// child had confirmed. Shared by the crash test and the crash soak bench.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "storage/index.h"
#include "storage/index_check.h"
#include "storage/isam.h"
#include "storage/pager.h"

namespace crash_run {

struct Op {
    bool store = true;
    std::string key;
    std::string value;
};

// Stores of `keys` keys of 1 to 25 characters (mostly long, so that the
// tree grows several levels), a tenth of them stored again, then deletes of
// all but a few in random order, so that merges run at every level.
inline std::string value_text(char tag, size_t n) {
    std::string v(1, tag);
    v.append(std::to_string(n));
    return v;
}

inline std::vector<Op> script(uint32_t seed, int keys) {
    std::mt19937 rng(seed);
    std::vector<Op> ops;
    std::vector<std::string> made;
    for (int i = 0; i < keys; ++i) {
        const int len = rng() % 5 == 0 ? 1 + static_cast<int>(rng() % 25) : 18 + static_cast<int>(rng() % 8);
        std::string k(static_cast<size_t>(len), 'A');
        for (char& c : k) c = static_cast<char>('0' + rng() % 75);
        made.push_back(k);
        ops.push_back({true, k, value_text('v', ops.size())});
        if (rng() % 10 == 0) ops.push_back({true, made[rng() % made.size()], value_text('w', ops.size())});
    }
    std::shuffle(made.begin(), made.end(), rng);
    for (size_t i = 0; i + 3 < made.size(); ++i) ops.push_back({false, made[i], ""});
    return ops;
}

using Model = std::map<std::string, std::string>;

inline Model model_after(const std::vector<Op>& ops, size_t count) {
    Model m;
    for (size_t i = 0; i < count && i < ops.size(); ++i) {
        if (ops[i].store) m[ops[i].key] = ops[i].value;
        else m.erase(ops[i].key);
    }
    return m;
}

constexpr std::array<int16_t, 12> kBounds{0, 0, 8, 43, 44, 46, 48, 49, 50, 58, 66, 128};
constexpr std::array<int16_t, 22> kMap{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

struct Fields {
    std::array<std::array<char, 64>, 11> buffers{};
    std::array<char*, 11> pointers{};
    std::array<char, kIndexKeyBufferSize> key{};
    Fields() {
        for (size_t i = 0; i < buffers.size(); ++i) pointers[i] = buffers[i].data();
    }
    int16_t call(char letter, const std::string& k = {}) {
        if (letter != 'F' && letter != 'N') {
            key.fill(0);
            std::memcpy(key.data(), k.data(), std::min(k.size(), key.size() - 1));
        }
        return isam_call(letter, key.data(), 8, pointers, kBounds, kMap, 128);
    }
    // A store of key k with field 1 its first 8 characters and field 2 v.
    int16_t store(const std::string& k, const std::string& v) {
        for (auto& b : buffers) b.fill(0);
        std::memcpy(buffers[1].data(), k.data(), std::min<size_t>(k.size(), 8));
        std::memcpy(buffers[2].data(), v.data(), std::min(v.size(), buffers[2].size() - 1));
        return call('S', k);
    }
};

// Runs the script in this process; after each operation that returned,
// its index is written to `confirm` (when >= 0). false when an operation
// gave an unexpected result.
inline bool run_script(const std::string& base, const std::vector<Op>& ops, int confirm) {
    reset_storage_state();
    Fields f;
    if (f.call('O', base) < 0) return false;
    Model m;
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        for (auto& b : f.buffers) b.fill(0);
        int16_t r;
        if (op.store) {
            std::memcpy(f.buffers[1].data(), op.key.data(), std::min<size_t>(op.key.size(), 8));
            std::memcpy(f.buffers[2].data(), op.value.data(), op.value.size());
            r = f.call('S', op.key);
            if (r != (m.count(op.key) ? 1 : 0)) return false;
            m[op.key] = op.value;
        } else {
            r = f.call('D', op.key);
            if (r != (m.erase(op.key) ? 1 : 0)) return false;
        }
        if (confirm >= 0) {
            const uint32_t done = static_cast<uint32_t>(i + 1);
            if (::write(confirm, &done, sizeof done) != static_cast<ssize_t>(sizeof done)) return false;
        }
    }
    f.call('C');
    return true;
}

// What the pair holds: every key with its field 2, by a walk.
inline Model contents(const std::string& base, bool& ok) {
    reset_storage_state();
    Fields f;
    Model m;
    ok = f.call('O', base) >= 0;
    for (int16_t r = f.call('F'); ok && r > 0; r = f.call('N')) m[f.key.data()] = f.buffers[2].data();
    // Every key is found by G too.
    for (const auto& [k, v] : m)
        if (f.call('G', k) != 1 || v != f.buffers[2].data()) ok = false;
    f.call('C');
    reset_storage_state();
    return m;
}

struct Outcome {
    int kill_points = 0;   // runs killed before a write
    int unsound = 0;       // runs after which the checker found violations or the open failed
    int keys_lost = 0;     // confirmed keys (or values) missing, keys that should be gone present
    int wrong_states = 0;  // runs that left neither the state before nor after the operation in flight
    int total_writes = 0;  // writes of the whole script, unkilled
    int max_depth = 0;
    std::vector<std::string> faults;
};

// The number of writes of the unkilled script (and its depth at the peak).
// A fresh, empty dir as the current directory while it lives (the pair is
// CRASH there, a base name well inside 25 characters).
struct InDir {
    std::filesystem::path home;
    explicit InDir(const std::filesystem::path& dir) : home(std::filesystem::current_path()) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~InDir() { std::filesystem::current_path(home); }
};
// The same, and the dir removed when it ends (a fixture's scratch folder).
struct ScratchDir : InDir {
    std::filesystem::path dir;
    explicit ScratchDir(const std::filesystem::path& d) : InDir(d), dir(std::filesystem::current_path()) {}
    ~ScratchDir() {
        std::filesystem::current_path(home);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

inline int count_writes(const std::filesystem::path& dir, const std::vector<Op>& ops, int& depth) {
    std::optional<InDir> in(dir);
    const std::string base = "CRASH";
    storage_settings().kill_at_write = 0;
    storage_settings().writes_done = 0;
    size_t peak = 0;
    for (size_t i = 0; i < ops.size(); ++i)
        if (!ops[i].store) {
            peak = i;
            break;
        }
    depth = 0;
    if (!run_script(base, std::vector<Op>(ops.begin(), ops.begin() + static_cast<long>(peak)), -1)) return -1;
    depth = index_check_pair(base, 128).depth;
    in.reset();
    in.emplace(dir);
    storage_settings().writes_done = 0;
    if (!run_script(base, ops, -1)) return -1;
    reset_storage_state();
    return static_cast<int>(storage_settings().writes_done);
}

// One run killed before write n; adds what it found to out.
inline void kill_run(const std::filesystem::path& dir, const std::vector<Op>& ops, int n, Outcome& out) {
    const InDir in(dir);
    const std::string base = "CRASH";
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        storage_settings().writes_done = 0;
        storage_settings().kill_at_write = n;
        const bool ok = run_script(base, ops, pipe_fds[1]);
        ::_exit(ok ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    uint32_t confirmed = 0, v = 0;
    while (::read(pipe_fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) confirmed = v;
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ++out.kill_points;
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        out.faults.push_back("kill point " + std::to_string(n) + ": the script failed before the kill");
        ++out.unsound;
        return;
    }
    bool ok = false;
    const Model held = contents(base, ok);
    const IndexCheck check = index_check_pair(base, 128);
    if (!ok || !check.ok()) {
        ++out.unsound;
        out.faults.push_back("kill point " + std::to_string(n) + ": " +
                             (check.ok() ? "open or walk failed" : check.violations[0]));
    }
    const Model before = model_after(ops, confirmed), after = model_after(ops, confirmed + 1);
    if (held == before || held == after) return;
    ++out.wrong_states;
    int lost = 0;
    for (const auto& [k, val] : before) {
        const auto it = held.find(k);
        if (it == held.end() || it->second != val) ++lost;
    }
    for (const auto& [k, val] : held)
        if (!before.count(k) && !after.count(k)) ++lost;
    out.keys_lost += lost;
    out.faults.push_back("kill point " + std::to_string(n) + " after " + std::to_string(confirmed) +
                         " operations: " + std::to_string(lost) + " keys wrong");
}

}  // namespace crash_run
