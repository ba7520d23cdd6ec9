// orbreport over a damaged portfolio of 2,000 transactions: single bit
// flips and zeroed sectors in PFT7.IDX, as a failing medium leaves them (the
// file keeps its time). Each run must end within seconds; a run that met the
// damage exits 2 naming the file, orbdb and the account, and the update
// never writes into the damaged index.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "portrpt/reports.h"
#include "printer/printer.h"
#include "storage/index.h"
#include "storage/isam.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTransactions = 2000;

class DamagedPortfolio : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kReportDay, "3NNNNNNN", "8"));
        seed_accounts({{"7", "Many positions", "Broker", "90", "50", "10"}});
        std::vector<std::pair<int, Transaction>> many;
        for (int i = 0; i < kTransactions; ++i)
            many.push_back({1000 + i, stock(kReportDay - 100, 'B', i % 2 ? "IBM" : "XYZ", 10, 20.0f)});
        seed_portfolio("7", many);
        for (const char* symbol : {"IBM", "XYZ"}) {
            write_price_file(symbol, std::string(symbol) + " Inc", kReportDay - 28, kReportDay);
            write_close(symbol, kReportDay - 28, kReportDay, 250000);
        }
        reset_storage_state();
        for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"}) {
            const fs::path p = data_path(std::string("PFT7") + ext);
            pristine_.push_back(read_file(p));
            times_.push_back(fs::last_write_time(p));
        }
    }
    void restore() {
        int i = 0;
        for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"}) {
            const fs::path p = data_path(std::string("PFT7") + ext);
            write_file(p, pristine_[static_cast<size_t>(i)]);
            fs::last_write_time(p, times_[static_cast<size_t>(i++)]);
        }
    }
    // orbreport with its standard error, ended after 20 seconds (status 124).
    std::pair<int, std::string> orbreport(const std::string& args) {
        return run_command("cd " + shell_quote(fs::current_path().string()) + " && timeout 20 " +
                           shell_quote(built_program("tools/orbreport/orbreport").string()) + " --day 2026-03-02 " +
                           args + " 2>&1");
    }
    // PFT7.IDX without the date and time of its last open.
    std::vector<uint8_t> index_bytes() {
        std::vector<uint8_t> b = read_file(data_path("PFT7.IDX"));
        std::fill_n(b.begin(), 18, uint8_t{0});
        return b;
    }
    std::vector<std::vector<uint8_t>> pristine_;
    std::vector<fs::file_time_type> times_;
};

TEST_F(DamagedPortfolio, EveryRunEndsAndOneThatMetDamageExits2NamingTheFileAndWritesNoIndex) {
    const auto sound = orbreport("update 7");
    ASSERT_EQ(sound.first, 0) << sound.second;
    const int64_t size = static_cast<int64_t>(pristine_[0].size());
    std::mt19937 rng(31067);
    struct Damage {
        int64_t offset;
        int bit;  // -1: the sector at offset zeroed
    };
    std::vector<Damage> cases;
    for (int i = 0; i < 24; ++i)
        cases.push_back(
            {512 + static_cast<int64_t>(rng() % static_cast<uint32_t>(size - 512)), static_cast<int>(rng() % 8)});
    for (int i = 0; i < 6; ++i)
        cases.push_back({512 * (1 + static_cast<int64_t>(rng() % static_cast<uint32_t>(size / 512 - 1))), -1});
    int refused = 0, index_written = 0, hung = 0, silent = 0;
    for (const Damage& d : cases) {
        for (const char* command : {"update 7", "profit"}) {
            restore();
            std::vector<uint8_t> bytes = pristine_[0];
            if (d.bit >= 0) {
                const uint8_t b = static_cast<uint8_t>(bytes[static_cast<size_t>(d.offset)] ^ (1u << d.bit));
                damage_file(data_path("PFT7.IDX"), d.offset, std::span<const uint8_t>(&b, 1));
            } else {
                const Block zero{};
                damage_file(data_path("PFT7.IDX"), d.offset, zero);
            }
            const std::vector<uint8_t> damaged = index_bytes();
            const auto [status, out] = orbreport(command);
            const std::string where = std::string(command) + ", byte " + std::to_string(d.offset) +
                                      (d.bit >= 0 ? " bit " + std::to_string(d.bit) : " sector zeroed");
            if (status == 124) {
                ++hung;
                ADD_FAILURE() << where << ": still running after 20 s";
                continue;
            }
            if (index_bytes() != damaged) {
                ++index_written;
                ADD_FAILURE() << where << ": the index was written";
            }
            if (status == 2) {
                ++refused;
                EXPECT_NE(out.find("PFT7.IDX"), std::string::npos) << where << "\n" << out;
                EXPECT_NE(out.find("orbdb"), std::string::npos) << where << "\n" << out;
                EXPECT_NE(out.find("account 7"), std::string::npos) << where << "\n" << out;
            } else {
                // Every page of the index is read by the walk: no damage
                // passes unseen.
                ++silent;
                ADD_FAILURE() << where << ": exit " << status << "\n" << out;
            }
        }
    }
    std::printf(
        "orbreport over %zu damaged copies of PFT7.IDX (update and profit): exit 2 %d, index written %d, still running "
        "%d, "
        "damage unseen %d\n",
        cases.size(), refused, index_written, hung, silent);
}

// The printed reports over the same damage: the account whose portfolio
// could not be read is named where its lines stop, and the screen's prompt
// line named the file.
TEST_F(DamagedPortfolio, ThePrintedReportsNameTheAccountTheyCouldNotRead) {
    const Block zero{};
    damage_file(data_path("PFT7.IDX"), 512 * 3, zero);
    for (int (*report)() : {&print_stop_loss_report, &print_profit_manager_report}) {
        std::string told;
        MemoryPrinter printer;
        use_memory_printer(&printer);
        {
            VirtualScreen screen("{Enter}{Enter}{Enter}");
            set_storage_notice([&](StorageEvent e, const std::string& text) {
                if (e == StorageEvent::damaged) told = text;
            });
            report();
            set_storage_notice({});
        }
        reset_printer_state();
        EXPECT_NE(printer.text().find("The portfolio of account 7 could not be read to its end."), std::string::npos)
            << printer.text();
        EXPECT_NE(told.find("PFT7.IDX is damaged"), std::string::npos) << told;
        reset_storage_state();
    }
}

}  // namespace
