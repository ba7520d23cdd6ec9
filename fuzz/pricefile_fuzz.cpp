// Reads an arbitrary file as a price file: the header, day records (with the
// zero-block extension) and a chart series, then every indicator over it.
// Input: two bytes choosing the current day relative to the file's first
// day, then the file's bytes.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "chartrpt/indicators.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "storage/sysparms.h"

namespace {

// A directory of this process for the one file, removed at exit.
struct WorkDir {
    std::filesystem::path dir;
    WorkDir() : dir(std::filesystem::temp_directory_path() / ("pricefile_fuzz." + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::string& work_base() {
    static const WorkDir work;
    static const std::string base = (work.dir / "FUZZ").string();
    return base;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = work_base();
    {
        std::ofstream out(base + ".DAT", std::ios::binary | std::ios::trunc);
        if (size > 2) out.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
    }
    reset_price_file_state();
    sys_parms().holidays = {};
    if (size >= 4) sys_parms().holidays[0] = static_cast<DayNumber>(data[2] | data[3] << 8);

    TickerFile file;
    check(open_ticker_file(base, file) == 1);
    const DayNumber first = file.header.first_day;
    // Up to about 700 days after the first day: the file may grow by zero
    // blocks to cover them, never beyond.
    const int32_t offset = size >= 2 ? ((data[0] | data[1] << 8) % 1000) - 300 : 0;
    const int32_t current = std::clamp<int32_t>(int32_t{first} + offset, -32768, 32767);
    launch_settings().current_day = static_cast<DayNumber>(current);

    for (int32_t d : {int32_t{first} - 1, int32_t{first}, int32_t{first} + 40, current}) {
        DayRecord r;
        read_day_record(d == current, &file, first, static_cast<DayNumber>(std::clamp<int32_t>(d, -32768, 32767)), r);
        check(r.volume >= 0 && r.volume <= 16777215);
    }

    ChartSeries series;
    if (load_chart_series(file, first, series) == 1) {
        IndicatorSeries average, out;
        price_average(series, average);
        (void)envelope_ratios(series, average);
        accumulation_percentage(series, out);
        volume_oscillator(series, out);
        relative_strength_index(series, out);
        price_phase_indicator(series, out);
        stochastic_21(series, out);
        on_balance_volume(series, out);
    }
    close_ticker_file(file);
    // Growth is bounded by the days asked for.
    std::error_code ec;
    const auto length = std::filesystem::file_size(base + ".DAT", ec);
    check(!ec && length <= std::max<uintmax_t>(size, (2 + 66000 / 34) * 512u));
    return 0;
}
