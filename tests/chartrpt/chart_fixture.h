// A small price file for chart tests: ACME, about 190 trading days from
// Monday 2 June 2025 to Friday 27 February 2026, so that the oldest slots of
// the chart are empty lead-in; 2026 holidays carry no record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/orb_types.h"
#include "pricefile/pricefile.h"
#include "texts/day_number.h"

inline DayNumber chart_fixture_first_day() { return day_from_date(2025, 6, 2); }
inline DayNumber chart_fixture_last_day() { return day_from_date(2026, 2, 27); }

// One weekday's prices in ten-thousandths (a close of 0: no record).
struct FixtureDay {
    int32_t high = 0, low = 0, close = 0;
    uint32_t volume = 0;
};

// Writes DIR/SYMBOL.DAT over the fixture's days: the prices of the index-th
// weekday from the first day (2026 holidays carry no record).
inline void write_price_history(const std::filesystem::path& dir, const std::string& symbol, const std::string& name,
                                const std::function<FixtureDay(int index)>& prices) {
    const DayNumber first = chart_fixture_first_day();
    const DayNumber last = chart_fixture_last_day();
    const int records = trading_day_index(last) - trading_day_index(first) + 1;
    std::vector<uint8_t> bytes(size_t(records / 34 + 2) * 512, 0);
    TickerHeader h = make_ticker_header(symbol, name, "S", "NY", "", "N", first);
    h.last_day = last;
    encode_ticker_header(h, std::span<uint8_t, 512>(bytes.data(), 512));
    int k = 0;
    for (DayNumber d = first; d <= last; ++d) {
        if (plain_weekday(d) >= 5) continue;
        const int index = k++;
        const FixtureDay p = prices(index);
        if (is_holiday(d) || p.close == 0) continue;
        std::span<uint8_t> r(bytes.data() + size_t(index / 34 + 1) * 512 + 15 * size_t(index % 34), 15);
        encode_record_price(r, 0, p.high);
        encode_record_price(r, 4, p.low);
        encode_record_price(r, 8, p.close);
        encode_record_volume(r, 12, p.volume);
    }
    FILE* f = std::fopen((dir / (symbol + ".DAT")).string().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Writes DIR/SYMBOL.DAT. days: how many weekdays from the first day carry
// prices (all of them when negative). flat: every price the same.
inline void write_chart_fixture(const std::filesystem::path& dir, const std::string& symbol = "ACME",
                                const std::string& name = "Acme Tools Incorporated", int days = -1, bool flat = false) {
    write_price_history(dir, symbol, name, [&](int index) {
        if (days >= 0 && index >= days) return FixtureDay{};
        // A wave with a trend, in ten-thousandths.
        const int32_t close = flat ? 250000 : 200000 + 900 * index + 25000 * ((index * 37) % 11 - 5) / 5;
        return FixtureDay{flat ? close : close + 6000 + (index % 7) * 1500,
                          flat ? close : close - 5000 - (index % 5) * 1200, close,
                          uint32_t(50000 + (index * 7919) % 40000)};
    });
}
