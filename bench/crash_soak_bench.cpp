// The long run of the kill test of the keyed storage: three scripts of 400
// keys (stores, re-stores, then deletes), each killed before every one of
// its writes in turn, and a fourth seed killed at 300 random writes.
// Prints the kill points tried and the keys lost (0 expected).
//
//   build/bench/crash_soak_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "support/crash_run.h"

namespace fs = std::filesystem;

namespace {

void BM_KilledWriter(benchmark::State& state) {
    const uint32_t seed = static_cast<uint32_t>(state.range(0));
    const bool every = state.range(1) != 0;
    const fs::path dir = fs::temp_directory_path() / ("orb_ck" + std::to_string(::getpid()));
    crash_run::Outcome out;
    for (auto _ : state) {
        const auto ops = crash_run::script(seed, 400);
        int depth = 0;
        const int writes = crash_run::count_writes(dir, ops, depth);
        out.total_writes = writes;
        out.max_depth = depth;
        if (every) {
            for (int n = 1; n <= writes; ++n) crash_run::kill_run(dir, ops, n, out);
        } else {
            std::mt19937 rng(seed);
            for (int i = 0; i < 300; ++i)
                crash_run::kill_run(dir, ops, 1 + static_cast<int>(rng() % static_cast<unsigned>(writes)), out);
        }
    }
    fs::remove_all(dir);
    std::printf("\nseed %u: kill points tried %d of %d writes (depth %d), unsound %d, wrong states %d, keys lost %d\n",
                seed, out.kill_points, out.total_writes, out.max_depth, out.unsound, out.wrong_states, out.keys_lost);
    for (size_t i = 0; i < out.faults.size() && i < 10; ++i) std::printf("  %s\n", out.faults[i].c_str());
    state.counters["kill_points"] = out.kill_points;
    state.counters["keys_lost"] = out.keys_lost;
    if (out.unsound || out.wrong_states || out.keys_lost) state.SkipWithError("a kill lost confirmed operations");
}

BENCHMARK(BM_KilledWriter)
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({4, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
