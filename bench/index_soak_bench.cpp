// Soak run of the keyed index against std::map: random inserts, replacing
// inserts, deletes, finds and walks from found and missing keys, with the
// invariant checker after every batch, in phases of growth and shrinkage.
//
//   build/bench/index_soak_bench                    five seeds x 400,000 operations
//                                                    (seed 5: long keys only)
//   build/bench/index_soak_bench --benchmark_filter=/3/   one seed
//
// A failure stops that seed's run with the seed, the operation number and
// the checker's findings, so the run can be replayed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/block_file.h"
#include "storage/index.h"
#include "storage/index_check.h"
#include "storage/isam.h"

namespace fs = std::filesystem;

namespace {

// Seeds divisible by 5 use long keys only (18 to 25 bytes): few keys per
// node, so that merges are often refused by the size rule.
bool g_long_keys = false;

// Without long keys, six in ten are 1 to 6 characters long and the rest 7 to 25. The short ones
// repeat often, which is what brings replacing inserts and random hits on stored keys.
std::string random_key(std::mt19937& rng) {
    // The bytes from 0x7f up test the key order: std::string compares as unsigned char, so the
    // index must sort 0x80 and 0xfe after the letters for its walks to match the model. The "- 1"
    // below leaves out the closing zero, which would cut a key short when it is passed as a C
    // string.
    static const char alphabet[] = "AaBb09Zz\x7f\x80\xfe";
    const int len = g_long_keys      ? 18 + static_cast<int>(rng() % 8)
                    : rng() % 10 < 6 ? 1 + static_cast<int>(rng() % 6)
                                     : 7 + static_cast<int>(rng() % 19);
    std::string k;
    for (int i = 0; i < len; ++i) k += alphabet[rng() % (sizeof alphabet - 1)];
    return k;
}

// Runs the same random operations on the index and on a std::map and stops at the first
// difference, leaving its description in `failure`.
struct Soak {
    BlockFile file;
    std::string failure;
    // rec goes in and comes out and may be null, as may found. The status starts at -9, so a call
    // that never sets it matches neither 0 nor 1 and counts as a failure.
    int16_t call(char letter, const std::string& key, int16_t* rec, std::string* found) {
        std::array<char, kIndexKeyBufferSize> out{};
        int16_t st = -9, r = rec ? *rec : 0;
        index_call(letter, 0, &r, file, key.c_str(), key.c_str(), out.data(), &st);
        if (rec) *rec = r;
        if (found) *found = out.data();
        return st;
    }
    bool fail(const std::string& what, unsigned seed, long op) {
        failure = "seed " + std::to_string(seed) + " op " + std::to_string(op) + ": " + what;
        return false;
    }

    // `model` holds the expected contents; `present` holds the same keys in no order, so that a
    // stored key can be drawn by position. Both must change together. All choices come from rng,
    // so a seed repeats its run exactly.
    bool run(unsigned seed, long operations, size_t high_water) {
        std::mt19937 rng(seed);
        std::map<std::string, int16_t> model;
        std::vector<std::string> present;
        // The two limits lie far apart so that the index really fills and empties: with a high
        // water of 4000 it grows to 4000 keys, then shrinks to 80. Inserts, deletes and finds
        // share 60, 25 and 15 per cent while growing, and 20, 65 and 15 while shrinking.
        bool growing = true;
        int16_t next_record = 1;
        for (long op = 1; op <= operations; ++op) {
            if (growing && model.size() >= high_water) growing = false;
            if (!growing && model.size() <= high_water / 50) growing = true;
            const int dice = static_cast<int>(rng() % 100);
            const int insert_share = growing ? 60 : 20;
            std::string found;
            if (dice < insert_share) {
                const std::string k = random_key(rng);
                int16_t rec = next_record;
                const bool had = model.count(k) != 0;
                // Status 1 means the key was there already. The model then keeps its old record
                // number, so later finds and deletes expect the first number, not the one just
                // offered.
                if (call('I', k, &rec, nullptr) != (had ? 1 : 0)) return fail("insert " + k, seed, op);
                if (!had) {
                    model[k] = rec;
                    present.push_back(k);
                    // Runs from 1 to 32767 and starts again at 1, so it stays positive in 16 bits.
                    next_record = static_cast<int16_t>(next_record % 32767 + 1);
                }
            } else if (dice < 85) {
                // About four deletes in five take a stored key; the others draw a random one,
                // which may still be stored.
                const bool known = !present.empty() && rng() % 5 != 0;
                const size_t at = known ? rng() % present.size() : 0;
                const std::string k = known ? present[at] : random_key(rng);
                const auto it = model.find(k);
                int16_t rec = 0;
                if (call('D', k, &rec, nullptr) != (it != model.end() ? 1 : 0)) return fail("delete " + k, seed, op);
                if (it != model.end()) {
                    if (rec != it->second) return fail("delete record of " + k, seed, op);
                    model.erase(it);
                    if (!known) {
                        // A random key that was stored has no known position, so it is searched
                        // for. The last key fills the gap, since the order of `present` does not
                        // matter.
                        for (size_t i = 0; i < present.size(); ++i)
                            if (present[i] == k) {
                                present[i] = present.back();
                                present.pop_back();
                                break;
                            }
                    } else {
                        present[at] = present.back();
                        present.pop_back();
                    }
                }
            } else {
                const bool known = !present.empty() && rng() % 2 == 0;
                const std::string k = known ? present[rng() % present.size()] : random_key(rng);
                int16_t rec = 0;
                const auto it = model.find(k);
                if (call('G', k, &rec, nullptr) != (it != model.end() ? 1 : 0)) return fail("find " + k, seed, op);
                // `want` is the key the first step must return, and end() stands for walking off
                // either side. Backwards it is the nearest smaller key: with a, c and e stored, a
                // search for d expects c, and one for a expects the end.
                auto want = model.lower_bound(k);
                const bool forward = rng() % 2 == 0;
                if (forward) {
                    // Must be read straight after the find, before a step moves the cursor. With
                    // a, c and e stored, a forward walk from the missing b expects e when
                    // same_leaf holds, and c when it does not. From a stored key it expects the
                    // one after it.
                    const bool same_leaf = index_state().cursor <= index_state().node[249];
                    if (it != model.end() || (same_leaf && want != model.end())) ++want;
                } else {
                    want = want == model.begin() ? model.end() : std::prev(want);
                }
                for (int steps = 1 + static_cast<int>(rng() % 5); steps > 0; --steps) {
                    const int16_t st = call(forward ? 'N' : 'P', "", &rec, &found);
                    if (want == model.end()) {
                        if (st != 0) return fail("walk past the end from " + k, seed, op);
                        break;
                    }
                    if (st != 1 || found != want->first || rec != want->second) return fail("walk from " + k, seed, op);
                    if (forward) ++want;
                    else want = want == model.begin() ? model.end() : std::prev(want);
                }
            }
            // Checks the structure and the key count every 1000 operations, so damage that no call
            // has shown yet is caught within that distance.
            if (op % 1000 == 0) {
                const IndexCheck c = index_check(file, BlockFile(), 0);
                if (!c.ok() || c.keys != static_cast<int32_t>(model.size())) {
                    std::string all;
                    for (const auto& v : c.violations) all += "\n  " + v;
                    return fail(
                        "checker (keys " + std::to_string(c.keys) + " of " + std::to_string(model.size()) + ")" + all,
                        seed, op);
                }
            }
        }
        return true;
    }
};

void BM_IndexSoak(benchmark::State& state) {
    const unsigned seed = static_cast<unsigned>(state.range(0));
    const long operations = state.range(1);
    const fs::path dir =
        fs::temp_directory_path() / ("orb_soak_" + std::to_string(::getpid()) + "_" + std::to_string(seed));
    fs::create_directories(dir);
    for (auto _ : state) {
        reset_storage_state();
        // Set before the run because random_key reads it; of the seeds registered below only 5
        // turns it on.
        g_long_keys = seed % 5 == 0;
        Soak soak;
        // The model starts empty, so the index must too.
        fs::remove(dir / "SOAK.IDX");
        soak.file = open_data_file((dir / "SOAK.IDX").string());
        index_call('O', 0, nullptr, soak.file, nullptr, nullptr, nullptr, nullptr);
        // Seeds 1 to 5 get high waters of 4000, 5000, 6000, 3000 and 4000 keys.
        if (!soak.run(seed, operations, 3000 + 1000 * (seed % 4))) {
            state.SkipWithError(soak.failure.c_str());
            std::fprintf(stderr, "%s\n", soak.failure.c_str());
        }
    }
    state.counters["ops"] = static_cast<double>(operations);
    state.counters["ops_per_s"] = benchmark::Counter(static_cast<double>(operations), benchmark::Counter::kIsRate);
    reset_storage_state();
    fs::remove_all(dir);
}

BENCHMARK(BM_IndexSoak)->ArgsProduct({{1, 2, 3, 4, 5}, {400000}})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
