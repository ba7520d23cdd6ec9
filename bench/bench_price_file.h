// The price file of the chart benchmarks: BASE.DAT for the symbol BENCH with
// a record for every trading day from `first` to `last` (a header block,
// then 34 records of 15 bytes a block), the closes from close_of(k) in
// ten-thousandths, each high and low a fixed distance from its close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/orb_types.h"
#include "pricefile/pricefile.h"
#include "texts/day_number.h"

template <typename CloseOf>
bool write_bench_price_file(const std::string& base, DayNumber first, DayNumber last, int32_t high_above,
                            int32_t low_below, CloseOf close_of) {
    const int records = trading_day_index(last) - trading_day_index(first) + 1;
    std::vector<uint8_t> bytes(size_t(records / 34 + 2) * 512, 0);
    TickerHeader h = make_ticker_header("BENCH", "Benchmark Security", "S", "NY", "", "N", first);
    h.last_day = last;
    encode_ticker_header(h, std::span<uint8_t, 512>(bytes.data(), 512));
    for (int k = 0; k < records; ++k) {
        std::span<uint8_t> r(bytes.data() + size_t(k / 34 + 1) * 512 + 15 * size_t(k % 34), 15);
        const int32_t close = close_of(k);
        encode_record_price(r, 0, close + high_above);
        encode_record_price(r, 4, close - low_below);
        encode_record_price(r, 8, close);
        encode_record_volume(r, 12, uint32_t(100000 + (k * 104729) % 900000));
    }
    std::FILE* f = std::fopen((base + ".DAT").c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}
