// The portfolio screen over a crowded portfolio: a new transaction's number
// after the counter has gone round from 9999, with the first `in_use`
// numbers from 1000 taken (so the search passes over all of them), up to a
// full portfolio of 9000 where the number is refused. Each iteration is one
// pick of the account, the first page, one Enter in the number field, Esc.
// Target: under 0.5 s even for a full portfolio, since the user waits on it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "portfolio/analysis.h"
#include "portfolio/transaction.h"
#include "portfolio/list_layouts.h"
#include "portmgr/portfolio.h"
#include "program/startup.h"
#include "storage/isam.h"
#include "storage/sysparms.h"

namespace {

namespace fs = std::filesystem;

const fs::path g_start = fs::current_path();

// Opens the pair `base`, lets `fill` store into it, closes it.
void store(const char* base, FieldBounds bounds, int16_t length,
           const std::function<void(std::array<char*, 19>&, std::array<char, 32>&)>& fill) {
    std::array<std::array<char, 64>, 19> text{};
    std::array<char*, 19> ptr{};
    for (size_t i = 0; i < ptr.size(); ++i) ptr[i] = text[i].data();
    std::array<char, 32> key{};
    std::strncpy(key.data(), base, key.size() - 1);
    isam_call('O', key.data(), 0, ptr, bounds, launch_settings().field_map, length);
    fill(ptr, key);
    isam_call('C', key.data(), 0, ptr, bounds, launch_settings().field_map, length);
}

// A data directory with account 1 whose portfolio holds 1000 .. 999 + in_use
// and 9999 (the last number given out).
struct PortfolioFixture {
    fs::path dir;
    explicit PortfolioFixture(int in_use) {
        dir = fs::temp_directory_path() /
              ("portfolio_bench." + std::to_string(::getpid()) + "." + std::to_string(in_use));
        fs::create_directories(dir / "DATA");
        enter();
        store("DATA/ACCLIST", kAccountBounds, kAccountRecordLength, [](auto& ptr, auto& key) {
            std::strcpy(ptr[1], "1");
            std::strcpy(ptr[2], "Benchmark");
            std::strcpy(key.data(), "1");
            isam_call('S', key.data(), kAccountFields, ptr, kAccountBounds, launch_settings().field_map,
                      kAccountRecordLength);
        });
        store("DATA/PFT1", kTransactionBounds, kTransactionRecordLength, [in_use](auto& ptr, auto& key) {
            Transaction t;
            t.date = 16800;
            t.direction = 'B';
            t.security_type = 'S';
            std::strcpy(t.ticker.data(), "XYZ");
            t.quantity = 10;
            t.price = 12.5f;
            t.current_price = 12.5f;
            t.status = 'A';
            t.units = 1;
            std::array<uint8_t, kTransactionRecordLength> r{};
            encode_transaction(t, r);
            fields_from_record(r, ptr);
            auto put = [&](int number) {
                key.fill('\0');
                std::strcpy(key.data(), std::to_string(number).c_str());
                isam_call('S', key.data(), kTransactionFieldCount, ptr, kTransactionBounds, launch_settings().field_map,
                          kTransactionRecordLength);
            };
            for (int n = 0; n < in_use && n < 8999; ++n) put(kFirstTransactionNumber + n);
            put(kLastTransactionNumber);
        });
        fs::current_path(g_start);
    }
    ~PortfolioFixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void enter() const {
        fs::current_path(dir);
        start_without_screen("bench", 16900, 1, 0);
        sys_parms().data_directory = "DATA/";
    }
};

PortfolioFixture& fixture(int in_use) {
    static std::map<int, std::unique_ptr<PortfolioFixture>> made;
    auto& f = made[in_use];
    if (!f) f = std::make_unique<PortfolioFixture>(in_use);
    return *f;
}

void BM_NewNumberAfterTheWrap(benchmark::State& state) {
    const int in_use = static_cast<int>(state.range(0));
    PortfolioFixture& f = fixture(in_use);
    f.enter();
    for (auto _ : state) {
        // Pick account 1, Enter for a new number, Esc out of it, the
        // account and the picker.
        VirtualTerminal vt("1{Enter}{Enter}{Esc}{Esc}{Esc}");
        use_virtual_terminal(vt);
        run_portfolio();
        use_terminal(nullptr);
        if (vt.overrun()) state.SkipWithError("the screen read past its keys");
    }
    state.counters["in_use"] = in_use;
    fs::current_path(g_start);
}
BENCHMARK(BM_NewNumberAfterTheWrap)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(4500)
    ->Arg(8999)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
