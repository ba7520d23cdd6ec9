// Include new data over 1,000, 5,000 and 10,000 price files: the whole
// rebuild of SECLIST (directory search, header reads, one store per file),
// with file names spelled as the symbols, in lower case, and differing from
// the symbols (each file renamed to its symbol), against the time of merely
// finding and reading the headers. Targets: under 2 s at 10,000 files, and
// the time per file flat (within 1.5x) from 1,000 to 10,000 files whatever
// the spelling of the names.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "texts/day_number.h"
#include "portmgr/include_new_data.h"
#include "pricefile/pricefile.h"
#include "platform/file_services.h"
#include "platform/terminal.h"
#include "program/startup.h"
#include "storage/isam.h"
#include "storage/sysparms.h"

namespace {

namespace fs = std::filesystem;

// How the files are named against the symbols in their headers.
enum Naming : int { kAsSymbol = 0, kLowerCase = 1, kOtherName = 2 };
constexpr std::array<const char*, 3> kNamingText{"named as the symbol", "lower-case names", "names not the symbol"};
constexpr std::array<int, 3> kCounts{1000, 5000, 10000};

std::string symbol_of(int i) {
    char s[16];
    std::snprintf(s, sizeof s, "S%04d", i);
    return s;
}

std::string file_of(Naming naming, int i) {
    char s[24];
    switch (naming) {
    case kAsSymbol: std::snprintf(s, sizeof s, "S%04d.DAT", i); break;
    case kLowerCase: std::snprintf(s, sizeof s, "s%04d.dat", i); break;
    case kOtherName: std::snprintf(s, sizeof s, "f%04d.dat", i); break;
    }
    return s;
}

// A directory of `count` price files named one way, made once.
struct IncludeFixture {
    fs::path dir;
    Naming naming;
    int count;
    IncludeFixture(Naming n, int c) : naming(n), count(c) {
        dir = fs::temp_directory_path() /
              ("include_bench." + std::to_string(::getpid()) + "." + std::to_string(n) + "." + std::to_string(c));
        fs::create_directories(dir / "DATA");
        const DayNumber first = day_from_date(2024, 1, 2);
        for (int i = 0; i < count; ++i) {
            TickerHeader h = make_ticker_header(symbol_of(i), "Benchmark security", "S", "NY", "IN", "Y", first);
            h.last_day = static_cast<DayNumber>(first + 400);
            // The bytes of a new price file, written plainly to keep the set-up short.
            std::array<uint8_t, kBlockSize * kNewFileBlocks> bytes{};
            encode_ticker_header(h, std::span<uint8_t, kBlockSize>(bytes.data(), kBlockSize));
            const fs::path path = dir / "DATA" / file_of(naming, i);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
                std::fprintf(stderr, "cannot make %s\n", path.c_str());
            if (f != nullptr) std::fclose(f);
        }
    }
    ~IncludeFixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Into the directory with a fresh program run.
    void enter() const {
        // A relative data directory keeps the keyed file's base name short.
        fs::current_path(dir);
        start_without_screen("bench", 0, 2, 1);
        sys_parms().data_directory = "DATA/";
    }
    // Files renamed to their symbols by a rebuild get their own names back.
    void restore_names() const {
        if (naming != kOtherName) return;
        for (int i = 0; i < count; ++i) {
            std::error_code ec;
            fs::rename(dir / "DATA" / (symbol_of(i) + ".dat"), dir / "DATA" / file_of(naming, i), ec);
        }
    }
};

IncludeFixture& fixture(Naming naming, int count) {
    static std::map<std::pair<int, int>, std::unique_ptr<IncludeFixture>> made;
    auto& f = made[{naming, count}];
    if (!f) f = std::make_unique<IncludeFixture>(naming, count);
    return *f;
}

const fs::path g_start = fs::current_path();

void BM_IncludeNewData(benchmark::State& state) {
    const auto naming = static_cast<Naming>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    IncludeFixture& f = fixture(naming, count);
    f.enter();
    bool all_listed = true;
    for (auto _ : state) {
        include_new_data();
        state.PauseTiming();
        // Every file became a record of 128 bytes (and was renamed to its
        // symbol when its name was another).
        all_listed = all_listed && fs::file_size(f.dir / "DATA" / "SECLIST.DAT") >= 128u * static_cast<unsigned>(count);
        if (naming == kOtherName) all_listed = all_listed && fs::exists(f.dir / "DATA" / "S0000.dat");
        f.restore_names();
        state.ResumeTiming();
    }
    if (!all_listed) state.SkipWithError("not every file was listed");
    state.counters["files"] = count;
    state.counters["per_file"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    fs::current_path(g_start);
}
BENCHMARK(BM_IncludeNewData)
    ->ArgsProduct({{kAsSymbol, kLowerCase, kOtherName}, {kCounts[0], kCounts[1], kCounts[2]}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ReadHeadersOnly(benchmark::State& state) {
    const int count = kCounts[2];
    IncludeFixture& f = fixture(kAsSymbol, count);
    f.enter();
    int found = 0;
    for (auto _ : state) {
        found = 0;
        SearchArea area;
        SecurityTexts texts{};
        for (int s = find_first(data_path("*.dat"), kAttrArchive, area); s == kDosOk; s = find_next(area)) {
            const std::string name = area.name.data();
            if (name.rfind("SECLIST", 0) == 0) continue;
            found += read_price_header(data_path(name).c_str(), texts) > 0;
        }
        benchmark::DoNotOptimize(found);
    }
    if (found != count) state.SkipWithError("not every header was read");
    state.counters["files"] = found;
    fs::current_path(g_start);
}
BENCHMARK(BM_ReadHeadersOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps the real time of each benchmark for the summary printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double include_seconds(int naming, int count) {
        return seconds["BM_IncludeNewData/" + std::to_string(naming) + "/" + std::to_string(count) + "/iterations:3"];
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int naming = 0; naming < 3; ++naming) {
        std::vector<double> per_file;
        std::string line;
        for (int count : kCounts) {
            const double s = reporter.include_seconds(naming, count);
            if (s <= 0) continue;
            per_file.push_back(s / count * 1e6);
            char part[96];
            std::snprintf(part, sizeof part, "  %d files %.3f s (%.1f us/file)", count, s, s / count * 1e6);
            line += part;
        }
        if (per_file.empty()) continue;
        const auto [lo, hi] = std::minmax_element(per_file.begin(), per_file.end());
        std::printf("include new data, %s:%s; per file max/min %.2f\n", kNamingText[static_cast<size_t>(naming)],
                    line.c_str(), *hi / *lo);
    }
    const double include = reporter.include_seconds(kAsSymbol, kCounts[2]);
    const double headers = reporter.seconds["BM_ReadHeadersOnly/iterations:3"];
    if (include > 0 && headers > 0) {
        std::printf("include new data over %d files: %.3f s; reading the headers alone: %.3f s; ratio %.1f\n",
                    kCounts[2], include, headers, include / headers);
    }
    benchmark::Shutdown();
    return 0;
}
