// The chart view's redraw after a key (the key, the window, the indicators,
// the panels and the picture in its mode) for ten years of daily prices at
// 200 x 60 cells. Target: under 20 ms in symbols and in sixel mode.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_price_file.h"
#include "chartrpt/chart_view.h"
#include "platform/key_codes.h"
#include "program/startup.h"
#include "storage/sysparms.h"
#include "texts/day_number.h"

namespace {

struct ViewFixture {
    std::filesystem::path dir;
    std::string base;
    ViewFixture() {
        dir = std::filesystem::temp_directory_path() / ("chart_view_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        base = (dir / "BENCH").string();
        const DayNumber first = day_from_date(2015, 1, 5), last = day_from_date(2024, 12, 31);
        write_bench_price_file(base, first, last, 15000, 12000,
                               [](int k) { return int32_t{1000000 + (k * 7919) % 200000}; });
        sys_parms().holidays = {};
        launch_settings().current_day = last;
    }
    ~ViewFixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void redraw_after_key(benchmark::State& state, GraphicsMode mode) {
    static ViewFixture f;
    TickerFile file;
    if (open_ticker_file(f.base, file) != 1) {
        state.SkipWithError("no price file");
        return;
    }
    ChartView v;
    v.base = f.base;
    v.graphics = GraphicsChoice{mode, "benchmark"};
    v.dots = dots_per_cell(mode, 10, 20);
    v.size = TerminalSize{60, 200};
    chart_view_open(v, file, "BENCH");
    v.cursor = 0;
    chart_view_build(v);
    for (auto _ : state) {
        // Left with the cursor in the first column: the chart scrolls a day,
        // every panel and the whole picture anew; from the first day, End.
        if (chart_view_key(v, extended_key(kScanLeft)) == ViewAction::refused) {
            chart_view_key(v, extended_key(kScanEnd));
            v.cursor = 0;
        }
        chart_view_build(v);
        benchmark::DoNotOptimize(v.picture.cells.data());
    }
    state.counters["days"] = v.series.size();
    state.counters["columns"] = v.columns;
}

void BM_ViewRedrawSymbols(benchmark::State& s) { redraw_after_key(s, GraphicsMode::symbols); }
void BM_ViewRedrawSixel(benchmark::State& s) { redraw_after_key(s, GraphicsMode::sixel); }
// CPU time of the whole process: Chafa works on threads of its own.
BENCHMARK(BM_ViewRedrawSymbols)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ViewRedrawSixel)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
