// Importing a ten-year CSV export (about 2,500 rows) of one security into a
// new price file. Target: under 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "texts/day_number.h"
#include "pricefile/csv_import.h"
#include "pricefile/pricefile.h"
#include "storage/sysparms.h"

namespace {

// Builds a ten-year CSV text in memory and times importing it. The fixture is made once and
// shared, and its row count is what the benchmarks check the import summary against. One benchmark
// deletes the price file before each pass, one imports over an existing file, and one only parses,
// which shows how much of the import time is spent on the text.
struct ImportFixture {
    std::filesystem::path dir;
    std::string csv;
    int rows = 0;
    ImportFixture() {
        dir = std::filesystem::temp_directory_path() / ("import_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        sys_parms().data_directory = dir.string() + "/";
        csv = "Date,Open,High,Low,Close,Adj Close,Volume\n";
        // Newest first, as price sites export.
        const DayNumber first = day_from_date(2015, 1, 2);
        char line[160];
        for (DayNumber d = day_from_date(2024, 12, 31); d >= first; --d) {
            // Only weekends are passed over; a holiday on a weekday, such as 25 December 2023,
            // still gets a row.
            if (plain_weekday(d) >= 5) continue;
            const CalendarDate c = date_from_day(d);
            // Closes run from 100.0 to 199.9: row 28 gives 1036 % 1000 = 36, so 103.6. The offsets
            // below keep low < open < close < high in each row.
            const double close = 100 + (rows * 37 % 1000) / 10.0;
            std::snprintf(line, sizeof line, "%04d-%02d-%02d,%.4f,%.4f,%.4f,%.4f,%.6f,%d\n", int(c.year), int(c.month),
                          int(c.day), close - 0.5, close + 1.25, close - 1.5, close, close * 0.98, 100000 + rows * 11);
            csv += line;
            // Counted after the row is written, so the heading line is left out and the first row
            // uses 0.
            ++rows;
        }
    }
    ~ImportFixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

ImportFixture& fixture() {
    static ImportFixture f;
    return f;
}

void BM_ImportTenYearsIntoANewFile(benchmark::State& state) {
    ImportFixture& f = fixture();
    const std::string path = price_file_name("BENCH");
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, later passes would import over a file that already holds the records. On a
        // first pass with no file, remove() just returns false.
        std::filesystem::remove(path);
        state.ResumeTiming();
        ImportSummary summary;
        if (import_price_csv("BENCH", f.csv, {}, {}, summary) != 1 || summary.stored != f.rows)
            state.SkipWithError("import failed");
    }
    state.counters["rows"] = f.rows;
}
BENCHMARK(BM_ImportTenYearsIntoANewFile)->Unit(benchmark::kMillisecond);

// The same import again over the file it made: every record unchanged.
void BM_ReimportUnchanged(benchmark::State& state) {
    ImportFixture& f = fixture();
    ImportSummary summary;
    // An untimed import makes the file, so this benchmark also works when it is run alone through
    // a filter.
    import_price_csv("BENCH", f.csv, {}, {}, summary);
    for (auto _ : state) {
        if (import_price_csv("BENCH", f.csv, {}, {}, summary) != 1 || summary.unchanged != f.rows)
            state.SkipWithError("reimport changed records");
    }
    state.counters["rows"] = f.rows;
}
BENCHMARK(BM_ReimportUnchanged)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
    ImportFixture& f = fixture();
    for (auto _ : state) {
        ParsedCsv parsed;
        parse_price_csv(f.csv, {}, parsed);
        benchmark::DoNotOptimize(parsed.rows.data());
    }
    state.counters["rows"] = f.rows;
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
