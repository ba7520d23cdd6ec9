// The returns of 50 accounts of 200 transactions each (half of them closed,
// a quarter short sales, twenty dividends an account) over ten years of
// daily closes of 50 tickers: each account and all accounts together, since
// the first transaction and for each of the ten calendar years, as
// orbreport returns gives them. Goal: under 100 ms.
//   BM_ReturnsFromTheFiles  reading the lists and the price files, then the figures
//   BM_ReturnsFigures       the figures alone, the inputs and closes read once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_price_file.h"
#include "portfolio/list_layouts.h"
#include "portfolio/positions.h"
#include "portfolio/returns.h"
#include "program/startup.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "texts/day_number.h"

namespace {

namespace fs = std::filesystem;

// Builds a set of account, close, income and price files in a temporary directory and times the
// return calculations over it. The first call of fixture() writes the files through the storage
// calls, one list open at a time, and both benchmarks then share them. Each benchmark calls
// enter() before it reads, since paths are relative and the program settings are global. read_all
// turns the files into inputs, and all_returns feeds these with a PriceBook to compute_returns.
constexpr int kAccounts = 50, kTransactions = 200, kTickers = 50, kIncome = 20;
const DayNumber kFirst = day_from_date(2016, 1, 4), kLast = day_from_date(2025, 12, 31);

// One whole record as the one field of isam_call.
int16_t put_record(char op, const std::string& key, std::span<const uint8_t> bytes) {
    // Zeroed and one byte longer than a 512-byte record, so the copied text still ends in a null.
    // Slot 0 of the pointers is unused: field 1 runs from bounds[1] to bounds[2], here the whole
    // record.
    std::array<char, 513> text{};
    std::memcpy(text.data(), bytes.data(), bytes.size());
    std::array<char*, 2> ptr{nullptr, text.data()};
    const std::array<int16_t, 3> bounds{0, 0, static_cast<int16_t>(bytes.size())};
    const std::array<int16_t, 2> map{0, 1};
    std::array<char, 32> k{};
    std::strncpy(k.data(), key.c_str(), k.size() - 1);
    return isam_call(op, k.data(), 1, ptr, bounds, map, static_cast<int16_t>(bytes.size()));
}

// The opened list becomes the current one: put_record and close_list name no list, so each open
// needs its close before the next open.
void open_list(const std::string& name) {
    std::string base = data_path(name);
    isam_call('O', base.data(), 0, {}, {}, {}, 0);
}
void close_list() { isam_call('C', nullptr, 0, {}, {}, {}, 0); }

std::string ticker_of(int i) { return "T" + std::to_string(100 + i); }

// A close in ten-thousandths that wanders between 10 and 60.
int32_t close_of(int ticker, int k) { return 350000 + ((k * (37 + ticker) + ticker * 4099) % 5000) * 50; }

struct Fixture {
    fs::path dir;
    std::vector<ReturnInputs> inputs;
    Fixture() {
        dir = fs::temp_directory_path() / ("returns_bench." + std::to_string(::getpid()));
        fs::create_directories(dir / "DATA");
        // Must come before any file is written, as it sets the working directory and the settings
        // that the relative paths below depend on.
        enter();
        for (int t = 0; t < kTickers; ++t) {
            const std::string base = "DATA/" + ticker_of(t);
            write_bench_price_file(base, kFirst, kLast, 1000, 1000, [t](int k) { return close_of(t, k); });
            // The header names the ticker the returns look up.
            TickerHeader h = make_ticker_header(ticker_of(t), "Benchmark Security", "S", "NY", "", "N", kFirst);
            // make_ticker_header is given the first day only, so the last day is set by hand
            // before block 1 is overwritten.
            h.last_day = kLast;
            std::array<uint8_t, 512> block{};
            encode_ticker_header(h, block);
            BlockFile f = open_existing_file(base + ".DAT");
            write_block(f, 1, block);
        }
        open_list("ACCLIST");
        for (int a = 0; a < kAccounts; ++a) {
            std::array<uint8_t, kAccountRecordLength> r{};
            const std::string code = std::to_string(a + 1);
            std::memcpy(r.data(), code.c_str(), code.size());
            put_record('S', code, r);
        }
        close_list();
        // Runs only after ACCLIST is closed, because seed_account opens lists of its own.
        for (int a = 0; a < kAccounts; ++a) seed_account(a);
        fs::current_path(fs::temp_directory_path());
    }
    ~Fixture() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of the destructor.
        fs::remove_all(dir, ec);
    }
    void enter() const {
        fs::current_path(dir);
        // The reset comes first so that it cannot undo the settings made after it. The current day
        // is fixed at kLast, which keeps the figures independent of the day of the run.
        reset_program_state();
        for (int16_t i = 0; i < 22; ++i) launch_settings().field_map[static_cast<size_t>(i)] = i;
        sys_parms().data_directory = "DATA/";
        launch_settings().current_day = kLast;
    }
    void seed_account(int a) {
        const std::string code = std::to_string(a + 1);
        std::vector<std::pair<std::string, CloseRecord>> closes;
        open_list(portfolio_file_name(code));
        for (int i = 0; i < kTransactions; ++i) {
            Transaction t;
            // Spreads the trades about 18 days apart: i = 199 gives 199 * 3643 / 200 = 3624 days,
            // and with the account's shift of up to 6 and the weekday step of up to 2 it still
            // falls before kLast.
            t.date = static_cast<DayNumber>(kFirst + (i * 3643 / kTransactions) + a % 7);
            while (t.date % 7 >= 5) ++t.date;
            // Every fourth trade is a short sale. These have odd i while closed trades have even
            // i, so only buys are closed: 100 closed buys, 50 open buys and 50 open shorts.
            t.direction = i % 4 == 3 ? 'S' : 'B';
            t.security_type = 'S';
            const int ticker = (a * 7 + i) % kTickers;
            std::strcpy(t.ticker.data(), ticker_of(ticker).c_str());
            // 13 shares no factor with 200, so the 200 trades take each quantity from 10 to 209
            // once.
            t.quantity = static_cast<int16_t>(10 + (i * 13) % 200);
            t.price =
                static_cast<float>(close_of(ticker, trading_day_index(t.date) - trading_day_index(kFirst))) / 10000.0f;
            // Adding 0.5 before the cast rounds to the nearest hundredth: 10 at 35.0 gives 35000,
            // and with the fees a buy totals 35995.
            t.amount = static_cast<int32_t>(t.quantity * static_cast<double>(t.price) * 100.0 + 0.5);
            t.fees = 995;
            t.total = t.direction == 'B' ? t.amount + t.fees : t.amount - t.fees;
            t.status = i % 2 == 0 ? kClosedStatus : 'A';
            t.current_price = t.price;
            t.units = 1;
            const std::string number = std::to_string(kFirstTransactionNumber + i);
            if (t.status == kClosedStatus) {
                CloseRecord c;
                // Late closes are capped at the last day with prices: for i = 198 in the first
                // account, 3606 + 30 + 166 days would run past it.
                c.date = static_cast<DayNumber>(std::min<int>(t.date + 30 + (i * 17) % 400, kLast));
                c.price = t.price * 1.05f;
                c.quantity = t.quantity;
                c.amount = static_cast<int32_t>(t.quantity * static_cast<double>(c.price) * 100.0 + 0.5);
                c.fees = 995;
                // Kept under the transaction's own number and written later, since the transaction
                // list is still the open one.
                closes.emplace_back(number, c);
            }
            std::array<uint8_t, kTransactionRecordLength> r{};
            encode_transaction(t, r);
            put_record('S', number, r);
        }
        close_list();
        open_list(close_list_name(code));
        for (const auto& [number, c] : closes) {
            std::array<uint8_t, kCloseRecordLength> r{};
            encode_close_record(c, r);
            put_record('S', number, r);
        }
        close_list();
        open_list(income_list_name(code));
        for (int i = 0; i < kIncome; ++i) {
            IncomeRecord rec;
            rec.number = std::to_string(kFirstTransactionNumber + i);
            // The last of the twenty falls at 60 + 19 * 180 = 3480 days, inside the price range.
            rec.date = static_cast<DayNumber>(kFirst + 60 + i * 180);
            std::strcpy(rec.ticker.data(), ticker_of(a % kTickers).c_str());
            rec.amount = 2500 + i * 10;
            std::array<uint8_t, kIncomeRecordLength> r{};
            encode_income_record(rec, r);
            put_record('S', rec.number, r);
        }
        close_list();
    }
};

Fixture& fixture() {
    // Built on first use and destroyed at normal exit, which removes the files.
    static std::unique_ptr<Fixture> f = std::make_unique<Fixture>();
    return *f;
}

// Each account and all of them: the whole time and each calendar year.
int64_t all_returns(std::span<const ReturnInputs> inputs, PriceBook& prices) {
    int64_t found = 0;
    const auto periods = [&](std::span<const ReturnInputs* const> in) {
        const DayNumber first = first_activity_day(in);
        const ReturnFigures whole = compute_returns(in, first, kLast, prices);
        // Each rate that has a value adds 1. With activity starting in 2016, 51 groups of 11
        // periods give at most 1122.
        found += whole.money_weighted.has_value() + whole.time_weighted.has_value();
        for (int y = date_from_day(first).year; y <= date_from_day(kLast).year; ++y) {
            // The first year starts at the first activity, not on January 1.
            const ReturnFigures r = compute_returns(in, std::max<DayNumber>(first, day_from_date(y, 1, 1)),
                                                    std::min<DayNumber>(kLast, day_from_date(y, 12, 31)), prices);
            found += r.money_weighted.has_value() + r.time_weighted.has_value();
        }
    };
    std::vector<const ReturnInputs*> all;
    // By reference, so the stored pointers refer to the caller's inputs and outlive the loop pass.
    for (const ReturnInputs& in : inputs) {
        const ReturnInputs* one[] = {&in};
        periods(one);
        all.push_back(&in);
    }
    periods(all);
    return found;
}

std::vector<ReturnInputs> read_all() {
    std::vector<ReturnInputs> out;
    for (int a = 0; a < kAccounts; ++a) {
        bool ok = true;
        out.push_back(read_return_inputs(std::to_string(a + 1), ok));
    }
    return out;
}

void BM_ReturnsFromTheFiles(benchmark::State& state) {
    Fixture& f = fixture();
    f.enter();
    int64_t found = 0;
    for (auto _ : state) {
        // A new book in each pass makes the closes be read again within the timed part.
        PriceBook prices;
        const std::vector<ReturnInputs> inputs = read_all();
        found = all_returns(inputs, prices);
    }
    state.counters["rates_found"] = static_cast<double>(found);
    fs::current_path(fs::temp_directory_path());
}
BENCHMARK(BM_ReturnsFromTheFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReturnsFigures(benchmark::State& state) {
    Fixture& f = fixture();
    f.enter();
    // Read outside the loop, so no list reading is timed.
    const std::vector<ReturnInputs> inputs = read_all();
    PriceBook prices;
    all_returns(inputs, prices);  // the closes read once
    int64_t found = 0;
    for (auto _ : state) found = all_returns(inputs, prices);
    state.counters["rates_found"] = static_cast<double>(found);
    fs::current_path(fs::temp_directory_path());
}
BENCHMARK(BM_ReturnsFigures)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
