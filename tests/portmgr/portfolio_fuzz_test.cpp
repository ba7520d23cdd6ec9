// Random keys to the portfolio screen: whatever is typed, the program ends
// when the keys run out (the terminal then answers Esc), the index stays
// sound, and every transaction in the file is a whole one: a number from
// 1000 to 9999, a storable date, a direction, a type, a usable ticker, a
// quantity in range and money no larger than the columns show.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/file_services.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "portfolio/analysis.h"
#include "portfolio/transaction.h"
#include "portmgr/portfolio.h"
#include "program/startup.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScripts = 40;
constexpr int kKeysPerScript = 250;
const DayNumber kToday = day_from_date(2026, 3, 2);

// Keys weighted toward what moves the entry line on: digits, the codes of
// the direction and type fields, Enter, and now and then every other key.
std::string random_key(std::mt19937& rng) {
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Y answers the questions of the ticker and the delete.
    static constexpr const char* kTyped = "0123456789012345 /1/2/4/8 BSEISBSXYZAC-.YYYY";
    static constexpr int kScans[] = {72, 80, 73, 81, 75, 77, 71, 79, 82, 83, 115, 116, 117, 118, 119, 132};
    const int r = pick(100);
    if (r < 45) return "{Chr-" + std::to_string(static_cast<unsigned char>(kTyped[pick(std::strlen(kTyped))])) + "}";
    if (r < 65) return "{Enter}";
    if (r < 75) return "{Scan-" + std::to_string(kScans[pick(std::size(kScans))]) + "}";
    if (r < 78) return "+";
    if (r < 80) return "{Ctrl-Backspace}";
    if (r < 82) return "{Esc}";
    if (r < 84) return "{F1}";
    if (r < 87) return "{Chr-" + std::to_string(std::array{4, 8, 11}[static_cast<size_t>(pick(3))]) + "}";
    if (r < 95) return "{Chr-" + std::to_string(32 + pick(95)) + "}";
    if (r < 98) return "{Chr-" + std::to_string(pick(256)) + "}";
    return "{Scan-" + std::to_string(pick(256)) + "}";
}

class PortfolioFuzzTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, "1NNNNNNN", "1"));
        reset_screen_state();
        seed_accounts({{"1", "Savings", "", "90", "50", "10"}});
    }
    void TearDown() override {
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }
};

int g_transactions = 0;  // counted by the last whole_transactions()

::testing::AssertionResult whole_transactions() {
    g_transactions = 0;
    const std::string base = data_path("PFT1");
    if (!fs::exists(base + ".IDX")) return ::testing::AssertionSuccess();
    if (auto sound = index_pair_sound(base, kTransactionRecordLength); !sound) return sound;
    auto result = ::testing::AssertionSuccess();
    for (const auto& [key, t] : read_portfolio("1")) {
        const int number = std::atoi(key.c_str());
        ++g_transactions;
        const bool ok = key.size() == 4 && number >= 1000 && number <= 9999 && day_is_storable(t.date) &&
                        (t.direction == 'B' || t.direction == 'S') &&
                        (t.security_type == 'S' || t.security_type == 'E' || t.security_type == 'I') &&
                        is_symbol_file_name(t.ticker.data()) && t.quantity >= 1 && t.price > 0.0f && t.amount >= 0 &&
                        t.amount <= kMoneyCap && t.total >= 0 && t.total <= kMoneyCap && t.fees >= 0 &&
                        t.status == 'A' && t.units >= 1;
        if (!ok) {
            result = ::testing::AssertionFailure()
                     << "transaction " << key << " is not whole: " << t.direction << t.security_type << " "
                     << t.ticker.data() << " q " << t.quantity << " p " << t.price << " total " << t.total;
            break;
        }
    }
    return result;
}

TEST_F(PortfolioFuzzTest, RandomKeysLeaveWholeTransactionsAndASoundIndex) {
    std::mt19937 rng(20261224);
    int stored_runs = 0;
    for (int s = 0; s < kScripts; ++s) {
        std::string script = "1{Enter}";
        for (int i = 0; i < kKeysPerScript; ++i) script += random_key(rng);
        SCOPED_TRACE("script " + std::to_string(s) + ": " + script);
        VirtualTerminal vt(script);
        use_virtual_terminal(vt);
        reset_portfolio_state();
        run_portfolio();
        // Past the script the terminal answers Esc: the screen must unwind
        // within those answers.
        EXPECT_LT(vt.overrun_reads(), VirtualTerminal::kMaxOverrunReads);
        use_terminal(nullptr);
        ASSERT_TRUE(whole_transactions());
        if (g_transactions > 0) ++stored_runs;
    }
    // The keys reach the store: transactions are typed, kept and deleted.
    EXPECT_GT(stored_runs, kScripts / 2);
    EXPECT_GT(g_transactions, 0);
}

}  // namespace
