// The price update of a portfolio of 1,000 open transactions over 500
// tickers (target: under 100 ms), and the crossed stops of 50 accounts of
// 200 transactions each, as the library walks them and as `orbreport stops`
// prints them (a whole process run).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/installation_settings.h"
#include "base/settings.h"
#include "base/state_reset.h"
#include "portfolio/analysis.h"
#include "portfolio/transaction.h"
#include "portfolio/list_layouts.h"
#include "portrpt/price_update.h"
#include "portrpt/report_walk.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "storage/isam.h"
#include "storage/pager.h"
#include "storage/sysparms.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

// The 1,000 transactions of the update use each of the 500 tickers twice; the 200 of an account
// use only the first 200 tickers, once each.
constexpr int kTickers = 500;
constexpr int kUpdateTransactions = 1000;
constexpr int kAccounts = 50;
constexpr int kAccountTransactions = 200;

// The orbreport run below is given this same date as text, so the two must be changed together.
// kFirst is computed from kToday and has to stay after it.
const DayNumber kToday = day_from_date(2026, 3, 2);
const DayNumber kFirst = static_cast<DayNumber>(kToday - 400);

std::string symbol(int i) {
    char s[16];
    std::snprintf(s, sizeof s, "P%03d", i);
    return s;
}

// Clears the whole buffer first, so nothing of a longer earlier key is left behind, and copies at
// most 63 characters so that the last byte stays zero.
void put_key(std::array<char, 64>& key, const std::string& text) {
    key.fill('\0');
    std::strncpy(key.data(), text.c_str(), key.size() - 1);
}

// Stores transactions into PFT<code>: every ticker in turn, each position
// bought at 20; every other one has fallen to 10, below its stop.
void write_portfolio(const std::string& code, int count) {
    // One entry more than there are fields, as the account fields below are filled from index 1.
    // `fields` only points into `text`.
    std::array<std::array<char, 72>, kTransactionFieldCount + 1> text{};
    std::array<char*, kTransactionFieldCount + 1> fields{};
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = text[i].data();
    std::array<char, 64> key{};
    std::string base = data_path(portfolio_file_name(code));
    isam_call('O', base.data(), 0, {}, {}, {}, 0);
    for (int n = 0; n < count; ++n) {
        Transaction t;
        t.date = static_cast<DayNumber>(kToday - 30);
        t.direction = 'B';
        t.security_type = 'S';
        // The tickers come round after 500. As 500 is even, a ticker has the same parity of n each
        // time: P001 is at 10 in both of its positions, P002 at 21.
        const std::string s = symbol(n % kTickers);
        std::strncpy(t.ticker.data(), s.c_str(), kTickerWidth);
        t.quantity = 100;
        t.price = 20.0f;
        t.amount = 200000;
        t.total = 200000;
        t.status = 'A';
        t.current_price = n % 2 ? 10.0f : 21.0f;
        t.highest = 21.0f;
        t.lowest = 20.0f;
        t.price_date = kToday;
        std::array<uint8_t, kTransactionRecordLength> record{};
        encode_transaction(t, record);
        // The record is encoded and split into field texts again because the store call takes
        // fields, not the packed record.
        fields_from_record(record, fields);
        // The keys are texts; from 1000 to 1999 they all have four digits, so their text order is
        // also their numeric order.
        put_key(key, std::to_string(1000 + n));
        isam_call('S', key.data(), kTransactionFieldCount, fields, kTransactionBounds, launch_settings().field_map,
                  kTransactionRecordLength);
    }
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
}

// Stores the accounts A<from> up to but not including A<to>. Only fields 1 to 6 get a text.
void write_accounts(int from, int to) {
    std::array<std::array<char, 64>, kAccountFields + 1> text{};
    std::array<char*, kAccountFields + 1> fields{};
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = text[i].data();
    std::array<char, 64> key{};
    std::string base = data_path("ACCLIST");
    isam_call('O', base.data(), 0, {}, {}, {}, 0);
    for (int a = from; a < to; ++a) {
        // strcpy writes no further than its closing zero, so each account starts from cleared
        // buffers.
        for (auto& t : text) t.fill('\0');
        const std::string code = "A" + std::to_string(a);
        std::strcpy(text[1].data(), code.c_str());
        std::strcpy(text[2].data(), "Benchmark account");
        std::strcpy(text[3].data(), "Broker");
        std::strcpy(text[4].data(), "90");
        std::strcpy(text[5].data(), "50");
        std::strcpy(text[6].data(), "10");
        put_key(key, code);
        isam_call('S', key.data(), kAccountFields, fields, kAccountBounds, launch_settings().field_map,
                  kAccountRecordLength);
    }
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
}

// Builds a whole installation in a directory of its own and makes it the working directory for as
// long as the fixture lives, since "DATA/" is a relative path and the orbreport child inherits the
// directory. The files are made in steps: parameters, program start, price files, accounts,
// portfolios.
struct ReportFixture {
    fs::path dir;
    fs::path previous;
    ReportFixture() {
        previous = fs::current_path();
        dir = fs::temp_directory_path() / ("report_bench." + std::to_string(::getpid()));
        fs::create_directories(dir / "DATA");
        fs::current_path(dir);
        SysParms p;
        p.data_directory = "DATA/";
        p.printer_type = "OTH";
        default_colour_scheme(p);
        Block block{};
        encode_system_parameters(p, block);
        if (std::FILE* f = std::fopen(kSysParmsFileName, "wb")) {
            std::fwrite(block.data(), 1, block.size(), f);
            std::fclose(f);
        }
        start_without_screen("bench", kToday, 4, 2);
        for (int i = 0; i < kTickers; ++i) {
            TickerHeader h = make_ticker_header(symbol(i), "Benchmark security", "S", "NY", "IN", "N", kFirst);
            h.last_day = kToday;
            create_price_file(price_file_name(symbol(i)), h);
            // Today's close: 15.5 (the file grows to the block of today).
            BlockFile f = open_existing_file(price_file_name(symbol(i)));
            // Trading days from the first record to today's, counted from 0. Blocks count from 1
            // and the header takes the first, hence the + 2: with 34 records a block, k = 100 is
            // at place 32 of block 4.
            const int32_t k = int32_t{trading_day_index(kToday)} - trading_day_index(kFirst);
            Block b{};
            std::span<uint8_t> rec(b.data() + kDayRecordSize * static_cast<size_t>(k % kRecordsPerBlock),
                                   kDayRecordSize);
            // High, low and close all become 15.5, kept in ten-thousandths. The rest of the block
            // is written as zeros.
            for (size_t off : {size_t{0}, size_t{4}, size_t{8}}) encode_record_price(rec, off, 155000);
            write_block(f, k / kRecordsPerBlock + 2, b);
        }
        write_accounts(0, kAccounts);
        for (int a = 0; a < kAccounts; ++a) write_portfolio("A" + std::to_string(a), kAccountTransactions);
        // UPD gets no record in ACCLIST. The price update therefore works on a portfolio apart
        // from the 50 accounts whose stops are counted.
        write_portfolio("UPD", kUpdateTransactions);
    }
    ~ReportFixture() {
        std::error_code ec;
        // Leaves the directory before it is removed. Both calls report into ec, so the destructor
        // does not throw.
        fs::current_path(previous, ec);
        fs::remove_all(dir, ec);
    }
};

ReportFixture& fixture() {
    static ReportFixture f;
    return f;
}

// Argument 1: with the power-loss setting on (every commit synced).
void BM_UpdateAccountPrices(benchmark::State& state) {
    // Builds the installation on the first call, ahead of the timed loop and of the commit count
    // taken below.
    fixture();
    installation_settings().power_loss = state.range(0) != 0;
    UpdateSummary s;
    // The counter runs on through the whole process, so the commits of this benchmark are the
    // difference from here, divided by the iterations.
    const uint64_t commits = storage_state().pager.commits;
    for (auto _ : state) s = update_account_prices("UPD");
    // Put back so that the benchmarks that follow do not run with the setting on.
    installation_settings().power_loss = false;
    state.counters["transactions"] = s.open;
    state.counters["updated"] = s.updated;
    state.counters["tickers"] = kTickers;
    state.counters["commits_per_update"] =
        static_cast<double>(storage_state().pager.commits - commits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateAccountPrices)->Arg(0)->Arg(1)->ArgName("power_loss")->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CrossedStopsWalk(benchmark::State& state) {
    fixture();
    int crossed = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter reports one walk and not the sum of them all.
        crossed = 0;
        walk_accounts([&](const AccountRecord& a) {
            walk_open_transactions(a.code, [&](const std::string&, Transaction& t) {
                crossed += analyse_stop(t, a.fractions).crossed ? 1 : 0;
                return false;
            });
            return true;
        });
    }
    state.counters["crossed"] = crossed;
    // 50 accounts of 200 transactions, 10,000 in all.
    state.counters["transactions"] = kAccounts * kAccountTransactions;
}
BENCHMARK(BM_CrossedStopsWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Times the start, the work and the end of a separate process, which finds the fixture's files
// through the working directory it inherits.
void BM_OrbreportStops(benchmark::State& state) {
    fixture();
    const std::string tool = std::string(ORB_BINARY_DIR) + "/tools/orbreport/orbreport";
    int status = 0;
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Runs in the child only and keeps the report out of the benchmark's own output. If
            // the program cannot be started the child ends with 127, which then shows in the
            // exit_status counter.
            std::freopen("/dev/null", "w", stdout);
            ::execl(tool.c_str(), "orbreport", "--day", "2026-03-02", "stops", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::waitpid(pid, &status, 0);
    }
    // Exit status 1: stops are crossed.
    state.counters["exit_status"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    state.counters["transactions"] = kAccounts * kAccountTransactions;
}
// Repeats until at least one second has been measured, as do the two benchmarks above.
BENCHMARK(BM_OrbreportStops)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
