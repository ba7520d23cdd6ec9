// Include new data over 10,000 price files: the whole rebuild of SECLIST
// (directory search, header reads, one store per file) against the time of
// merely finding and reading the 10,000 headers. Target: under 2 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "texts/day_number.h"
#include "portmgr/include_new_data.h"
#include "pricefile/pricefile.h"
#include "platform/file_services.h"
#include "platform/terminal.h"
#include "program/startup.h"
#include "storage/isam.h"
#include "storage/sysparms.h"

namespace {

constexpr int kFiles = 10000;

struct IncludeFixture {
    std::filesystem::path dir;
    std::filesystem::path previous;
    IncludeFixture() {
        previous = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() / ("include_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "DATA");
        // A relative data directory keeps the keyed file's base name short.
        std::filesystem::current_path(dir);
        reset_program_state();
        for (int16_t i = 0; i < 22; ++i) launch_settings().field_map[static_cast<size_t>(i)] = i;
        sys_parms().data_directory = "DATA/";
        const DayNumber first = day_from_date(2024, 1, 2);
        for (int i = 0; i < kFiles; ++i) {
            char symbol[16];
            std::snprintf(symbol, sizeof symbol, "S%04d", i);
            TickerHeader h = make_ticker_header(symbol, "Benchmark security", "S", "NY", "IN", "Y", first);
            h.last_day = static_cast<DayNumber>(first + 400);
            // The bytes of a new price file, written plainly to keep the set-up short.
            std::array<uint8_t, kBlockSize * kNewFileBlocks> bytes{};
            encode_ticker_header(h, std::span<uint8_t, kBlockSize>(bytes.data(), kBlockSize));
            std::FILE* f = std::fopen(price_file_name(symbol).c_str(), "wb");
            if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
                std::fprintf(stderr, "cannot make %s\n", symbol);
            }
            if (f != nullptr) std::fclose(f);
        }
    }
    ~IncludeFixture() {
        std::error_code ec;
        std::filesystem::current_path(previous, ec);
        std::filesystem::remove_all(dir, ec);
    }
};

IncludeFixture& fixture() {
    static IncludeFixture f;
    return f;
}

void BM_IncludeNewData(benchmark::State& state) {
    fixture();
    for (auto _ : state) include_new_data();
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_IncludeNewData)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadHeadersOnly(benchmark::State& state) {
    fixture();
    int found = 0;
    for (auto _ : state) {
        found = 0;
        SearchArea area;
        SecurityTexts texts{};
        for (int s = find_first(data_path("*.dat"), kAttrArchive, area); s == kDosOk; s = find_next(area)) {
            found += read_price_header(data_path(area.name.data()).c_str(), texts) > 0;
        }
        benchmark::DoNotOptimize(found);
    }
    if (found != kFiles) state.SkipWithError("not every header was read");
    state.counters["files"] = found;
}
BENCHMARK(BM_ReadHeadersOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps the real time of each benchmark for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.iterations > 0) seconds[r.benchmark_name()] = r.real_accumulated_time / r.iterations;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double include = reporter.seconds["BM_IncludeNewData/iterations:3"];
    const double headers = reporter.seconds["BM_ReadHeadersOnly/iterations:3"];
    if (include > 0 && headers > 0) {
        std::printf("include new data over %d files: %.3f s; reading the headers alone: %.3f s; ratio %.1f\n",
                    kFiles, include, headers, include / headers);
    }
    benchmark::Shutdown();
    return 0;
}
