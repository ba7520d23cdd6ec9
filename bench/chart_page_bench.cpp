// One chart page from the price file to the printer stream (target: under
// 5 ms), and from the price file to the PNG picture, for each printer type.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chartrpt/chart_page.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "render/png_pages.h"
#include "storage/sysparms.h"
#include "texts/day_number.h"

namespace {

// Measures a chart page on its way from price file to printer bytes, and on to a PNG. The fixture
// writes a two-year file once; chart_stream() then opens it, loads the series and prints into a
// caller's buffer. The first benchmark stops at that buffer, the second renders it and encodes the
// picture. The benchmark argument, 0 to 3, picks the printer and the matching stream type.
struct PageFixture {
    std::filesystem::path dir;
    std::string base;
    PageFixture() {
        dir = std::filesystem::temp_directory_path() / ("chart_page_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        base = (dir / "BENCH").string();
        const DayNumber first = day_from_date(2023, 1, 2), last = day_from_date(2024, 12, 31);
        const int records = trading_day_index(last) - trading_day_index(first) + 1;
        // One header block, the full blocks and one for the remainder: 70 records give 70 / 34 + 2
        // = 4 blocks, the last holding 2 records.
        std::vector<uint8_t> bytes(size_t(records / 34 + 2) * 512, 0);
        TickerHeader h = make_ticker_header("BENCH", "Benchmark Security", "S", "NY", "", "N", first);
        h.last_day = last;
        encode_ticker_header(h, std::span<uint8_t, 512>(bytes.data(), 512));
        for (int k = 0; k < records; ++k) {
            // Block 0 is the header, so record 35 starts at 2 * 512 + 15 = 1039. 34 records fill
            // 510 bytes, so none crosses a block boundary.
            std::span<uint8_t> r(bytes.data() + size_t(k / 34 + 1) * 512 + 15 * size_t(k % 34), 15);
            // A sawtooth on a slow rise: k = 96 gives 399840 (39.9840), k = 97 falls back to
            // 303880 (30.3880).
            const int32_t close = 300000 + 1000 * (k % 97) + 40 * k;
            encode_record_price(r, 0, close + 9000);
            encode_record_price(r, 4, close - 8000);
            encode_record_price(r, 8, close);
            // The volume has the record's last three bytes, which 999999 fits. The product is an
            // int and stays in range up to k = 20505.
            encode_record_volume(r, 12, uint32_t(100000 + (k * 104729) % 900000));
        }
        FILE* f = std::fopen((base + ".DAT").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        sys_parms().holidays = {};
        launch_settings().current_day = last;
    }
    ~PageFixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

PageFixture& fixture() {
    static PageFixture f;
    return f;
}

// Both arrays must keep the same order, since one index selects the printer here and the stream's
// decoder in kTypes.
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
    // The page holds only the addresses of the series and the buffer, so both must outlive the
    // print call.
    page.series = &series;
    page.capture = &out;
    print_chart_page(page, "BENCH", file.header.name.data());
    close_ticker_file(file);
}

void BM_ChartPageToStream(benchmark::State& state) {
    fixture();
    std::vector<uint8_t> out;
    // clear() keeps the capacity, so passes after the first reuse the storage instead of growing
    // it again.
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
        render_print_stream(out, kTypes[state.range(0)], [&](const PageImage& page, int) {
            // Assigned, not summed: the counter ends up as the size of the last page rendered.
            png_bytes = encode_page_png(page).size();
        }, error);
        benchmark::DoNotOptimize(png_bytes);
    }
    state.counters["png_bytes"] = double(png_bytes);
}
BENCHMARK(BM_ChartPageToPng)->DenseRange(0, 3)->ArgName("HPL_HPD_P24_OTH")->Unit(benchmark::kMillisecond);

}  // namespace
