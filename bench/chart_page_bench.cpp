// One chart page from the price file to the printer stream (target: under
// 5 ms), and from the price file to the PNG picture, for each printer type.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_price_file.h"
#include "chartrpt/chart_page.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "render/png_pages.h"
#include "storage/sysparms.h"
#include "texts/day_number.h"

namespace {

// Makes the one price file both benchmarks read and sets the state they run under: no holidays,
// and the file's last day as the current day. The process id in the directory name keeps two runs
// at once apart.
struct PageFixture {
    std::filesystem::path dir;
    std::string base;
    PageFixture() {
        dir = std::filesystem::temp_directory_path() / ("chart_page_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        base = (dir / "BENCH").string();
        const DayNumber first = day_from_date(2023, 1, 2), last = day_from_date(2024, 12, 31);
        // For k = 100 the close is 300000 + 1000 * 3 + 40 * 100 = 307000, or 30.70, with the high
        // at 31.60 and the low at 29.90.
        write_bench_price_file(base, first, last, 9000, 8000,
                               [](int k) { return int32_t{300000 + 1000 * (k % 97) + 40 * k}; });
        sys_parms().holidays = {};
        launch_settings().current_day = last;
    }
    ~PageFixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

PageFixture& fixture() {
    // Built on the first call and kept until the program ends, so the runs for all printers share
    // one file.
    static PageFixture f;
    return f;
}

// Both tables are indexed by the benchmark's argument, so their order must match: the stream made
// for kPrinters[i] is rendered as kTypes[i].
constexpr ChartPrinter kPrinters[] = {ChartPrinter::hpl, ChartPrinter::hpd, ChartPrinter::p24, ChartPrinter::oth};
constexpr StreamType kTypes[] = {StreamType::hpl, StreamType::hpd, StreamType::p24, StreamType::oth};

// Open, load the series, print the whole page into memory, close.
void chart_stream(ChartPrinter printer, std::vector<uint8_t>& out) {
    TickerFile file;
    open_ticker_file(fixture().base, file);
    ChartSeries series;
    load_chart_series(file, file.header.first_day, series);
    ChartPage page;
    page.printer = printer;
    page.series = &series;
    chart_page_bytes(page, "BENCH", file.header.name.data(), out);
    close_ticker_file(file);
}

void BM_ChartPageToStream(benchmark::State& state) {
    // Called ahead of the timed loop so that writing the price file is not measured.
    fixture();
    std::vector<uint8_t> out;
    // clear() keeps the capacity, so a stream of up to 262,144 bytes never makes the buffer grow
    // inside the loop.
    out.reserve(1 << 18);
    for (auto _ : state) {
        out.clear();
        chart_stream(kPrinters[state.range(0)], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["stream_bytes"] = double(out.size());
}
BENCHMARK(BM_ChartPageToStream)->DenseRange(0, 3)->ArgName("HPL_HPD_P24_OTH")->Unit(benchmark::kMillisecond);

void BM_ChartPageToPng(benchmark::State& state) {
    fixture();
    std::vector<uint8_t> out;
    size_t png_bytes = 0;
    for (auto _ : state) {
        out.clear();
        chart_stream(kPrinters[state.range(0)], out);
        StreamError error;
        // The callback overwrites png_bytes, so with several pages the counter would show the last
        // one.
        render_print_stream(
            out, kTypes[state.range(0)], [&](const PageImage& page, int) { png_bytes = encode_page_png(page).size(); },
            error);
        benchmark::DoNotOptimize(png_bytes);
    }
    state.counters["png_bytes"] = double(png_bytes);
}
BENCHMARK(BM_ChartPageToPng)->DenseRange(0, 3)->ArgName("HPL_HPD_P24_OTH")->Unit(benchmark::kMillisecond);

}  // namespace
