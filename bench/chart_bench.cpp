// Loading the chart series of one ticker and computing every indicator of
// its chart page. Target: under 1 ms for the whole chart on one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_price_file.h"
#include "chartrpt/indicators.h"
#include "texts/day_number.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "storage/sysparms.h"

namespace {

struct ChartFixture {
    std::filesystem::path dir;
    std::string base;
    DayNumber first = 0;
    DayNumber last = 0;
    ChartFixture() {
        dir = std::filesystem::temp_directory_path() / ("chart_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        base = (dir / "BENCH").string();
        first = day_from_date(2015, 1, 5);
        last = day_from_date(2024, 12, 31);
        // Ten years of records.
        write_bench_price_file(base, first, last, 15000, 12000,
                               [](int k) { return int32_t{1000000 + (k * 7919) % 200000}; });
        sys_parms().holidays = {};
        launch_settings().current_day = last;
    }
    ~ChartFixture() {
        // The error_code form reports a failed removal instead of throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

ChartFixture& fixture() {
    // Built on the first call, which both benchmarks make before their timed loop, so writing the
    // file is not measured.
    static ChartFixture f;
    return f;
}

void compute_all(const ChartSeries& s) {
    IndicatorSeries average, out;
    // The average comes first because envelope_ratios takes it as input; the later indicators
    // overwrite only `out`.
    price_average(s, average);
    benchmark::DoNotOptimize(envelope_ratios(s, average));
    accumulation_percentage(s, out);
    benchmark::DoNotOptimize(out);
    volume_oscillator(s, out);
    benchmark::DoNotOptimize(out);
    relative_strength_index(s, out);
    benchmark::DoNotOptimize(out);
    price_phase_indicator(s, out);
    benchmark::DoNotOptimize(out);
    stochastic_21(s, out);
    benchmark::DoNotOptimize(out);
    on_balance_volume(s, out);
    benchmark::DoNotOptimize(out);
}

// Open, load the last 264 trading days, compute everything, close.
void BM_LoadSeriesAndAllIndicators(benchmark::State& state) {
    ChartFixture& f = fixture();
    for (auto _ : state) {
        TickerFile file;
        if (open_ticker_file(f.base, file) != 1) state.SkipWithError("cannot open");
        ChartSeries s;
        if (load_chart_series(file, file.header.first_day, s) != 1) state.SkipWithError("no series");
        compute_all(s);
        close_ticker_file(file);
    }
}
BENCHMARK(BM_LoadSeriesAndAllIndicators)->Unit(benchmark::kMicrosecond);

void BM_AllIndicators(benchmark::State& state) {
    ChartFixture& f = fixture();
    TickerFile file;
    open_ticker_file(f.base, file);
    ChartSeries s;
    load_chart_series(file, file.header.first_day, s);
    for (auto _ : state) compute_all(s);
}
BENCHMARK(BM_AllIndicators)->Unit(benchmark::kMicrosecond);

}  // namespace
