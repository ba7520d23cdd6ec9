// The price update of a portfolio: closes from the price files, the
// highest and lowest, COMM.ER, and price files that end early, are short,
// blank or cannot be named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/run_result.h"
#include "base/installation_settings.h"
#include "base/settings.h"
#include "platform/virtual_terminal.h"
#include "portrpt/price_update.h"
#include "portrpt/report_walk.h"
#include "pricefile/pricefile.h"
#include "storage/block_file.h"
#include "storage/isam.h"
#include "storage/pager.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/kill_at_write.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "support/list_files.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"

namespace fs = std::filesystem;

namespace {

constexpr DayNumber kToday = 16863;          // Monday 03/02/26
constexpr DayNumber kFirst = kToday - 28;    // Monday 02/02/26
constexpr DayNumber kLastWeek = kToday - 7;  // Monday 02/23/26
// Monday 02/09/26, the usual purchase date: after the first day of most price files here and
// before today.
constexpr DayNumber kEntry = kToday - 21;

// Makes a purchase of 10 whose current, highest and lowest price start at the price paid and whose
// price date is the entry date. A record the update leaves alone reads back with those values, as
// 1007 does with 10, 10, 10 and kEntry.
Transaction held(const char* ticker, float price, char status = 'A', DayNumber date = kEntry) {
    Transaction t = stock(date, 'B', ticker, 10, price);
    t.status = status;
    return t;
}

// The tests seed price files and the portfolio of one account, U1, run the update with 16863 as
// the current day, and read back what it wrote.
class PriceUpdateTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, "4", "2"));
        seed_accounts({{"U1", "Updated", "Broker", "90", "50", "10"}});
    }
    // Reads the portfolio anew on each call, so it sees what is on disk after the update. An
    // unknown number is a failure, and an empty transaction goes back so that the caller's checks
    // can finish.
    Transaction after(const std::string& number) {
        for (const auto& [k, t] : read_portfolio("U1"))
            if (k == number) return t;
        ADD_FAILURE() << "no transaction " << number;
        return {};
    }
};

TEST_F(PriceUpdateTest, ClosesHighestLowestAndPriceDates) {
    write_price_file("AAA", "Triple A Corp", kFirst, kToday);
    write_close("AAA", kFirst, kToday, 120000);  // 12
    write_price_file("OLD", "Ends last week", kFirst, kLastWeek);
    write_close("OLD", kFirst, kLastWeek, 80000);  // 8
    write_close("OLD", kFirst, kToday, 70000);     // past the header's last day: not used
    write_price_file("LOW", "Penny", kFirst, kToday);
    write_close("LOW", kFirst, kToday, 500);                 // 0.05
    write_price_file("HOLI", "No trading", kFirst, kToday);  // close 0 today
    write_price_file("ODD", "Odd cents", kFirst, kToday);
    write_close("ODD", kFirst, kToday, 126400);  // 12.64: the stored form reads it as 12
    write_price_file("DEC", "Decimal close", kFirst, kToday);
    write_close("DEC", kFirst, kToday, 305350);  // 30.535: its nearest float lies below

    Transaction low = held("LOW", 1.0f);
    Transaction holi = held("HOLI", 5.0f);
    holi.price_date = kLastWeek;
    seed_portfolio("U1", {
                             {1000, held("AAA", 10.0f)},
                             {1001, held("AAA", 11.0f)},                   // the same ticker again
                             {1002, held("AAA", 10.0f, 'A', kToday + 1)},  // future: untouched
                             {1003, held("OLD", 10.0f)},
                             {1004, low},
                             {1005, holi},
                             {1006, held("AAA", 10.0f, 'C')},  // closed: untouched
                             {1007, held("ODD", 10.0f)},
                             {1008, held("DEC", 10.0f)},
                         });
    const auto before = read_portfolio("U1");

    const UpdateSummary s = update_account_prices("U1");
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.open, 7);
    EXPECT_EQ(s.updated, 6);
    EXPECT_EQ(s.no_close, 1);

    struct Expect {
        const char* number;
        float current, highest, lowest;
        DayNumber price_date;
    } cases[] = {
        {"1000", 12.0f, 12.0f, 10.0f, kToday},       {"1001", 12.0f, 12.0f, 11.0f, kToday},
        {"1003", 8.0f, 10.0f, 8.0f, kLastWeek},       // the file's last day, lowest lowered
        {"1004", 0.05f, 1.0f, 1.0f, kToday},          // 0.05 is not above 0.1: lowest kept
        {"1005", 5.0f, 5.0f, 5.0f, kLastWeek},        // no close: nothing changes
        {"1007", 12.6401f, 12.6401f, 10.0f, kToday},  // 12.64 as the nearest price the record holds
    };
    for (const Expect& e : cases) {
        const Transaction t = after(e.number);
        EXPECT_FLOAT_EQ(t.current_price, e.current) << e.number;
        EXPECT_FLOAT_EQ(t.highest, e.highest) << e.number;
        EXPECT_FLOAT_EQ(t.lowest, e.lowest) << e.number;
        EXPECT_EQ(t.price_date, e.price_date) << e.number;
    }
    // The record holds the close itself, not the float below it truncated.
    EXPECT_EQ(std::llround(after("1008").current_price * 10000.0), 305350);
    EXPECT_EQ(std::llround(after("1008").highest * 10000.0), 305350);
    const auto now = read_portfolio("U1");
    ASSERT_EQ(now.size(), before.size());
    const auto record = [](const Transaction& t) {
        std::array<uint8_t, kTransactionRecordLength> r{};
        encode_transaction(t, r);
        return r;
    };
    for (size_t i : {size_t{2}, size_t{6}}) EXPECT_EQ(record(now[i].second), record(before[i].second)) << now[i].first;
    EXPECT_FALSE(fs::exists("COMM.ER"));

    // The same day again rewrites the same values: the file keeps its bytes.
    const auto bytes = portfolio_bytes("U1");
    update_account_prices("U1");
    EXPECT_EQ(portfolio_bytes("U1"), bytes);
    EXPECT_TRUE(index_pair_sound(data_path("PFTU1"), kTransactionRecordLength));
}

// The close taken is the one of the last trading day on or before today
// that has a close, never a later record; a close whose fraction the price
// form cannot hold is stored one ten-thousandth away.
TEST_F(PriceUpdateTest, TakesTheLastCloseOnOrBeforeTodayAndEveryClose) {
    constexpr DayNumber kFriday = kToday - 3;  // 02/27/26
    constexpr DayNumber kSaturdayBefore = kToday - 2;
    constexpr DayNumber kSunday = kToday - 1;
    constexpr DayNumber kHoliday = kToday - 14;  // Presidents' Day, 02/16/26
    struct Case {
        const char* ticker;
        DayNumber today;     // the launch day
        DayNumber last_day;  // the header's
        std::vector<std::pair<DayNumber, int32_t>> closes;
        int32_t close;  // expected, ten-thousandths (0: none taken)
        DayNumber day;  // expected price date
    } cases[] = {
        {"SIXFOUR", kToday, kToday, {{kToday, 126400}}, 126401, kToday},
        {"QUANTUM", kToday, kToday, {{kToday, 50256}}, 50255, kToday},  // the float of 5.0256 lies below it
        {"HIGH", kToday, kToday, {{kToday, 329984}}, 329985, kToday},
        {"SUNDAY", kSunday, kToday, {{kFriday, 210000}, {kToday, 990000}}, 210000, kFriday},
        {"SATHDR", kToday, kSaturdayBefore, {{kFriday, 220000}, {kToday, 990000}}, 220000, kFriday},
        {"HOLIDAY", kToday, kHoliday, {{kHoliday - 3, 230000}, {kHoliday, 990000}}, 230000, kHoliday - 3},
        {"GAP", kToday, kToday, {{kFriday - 1, 240000}}, 240000, kFriday - 1},
        {"NONE", kToday, kToday, {{kToday + 1, 990000}}, 0, kEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticker);
        write_price_file(c.ticker, "Case", kFirst, c.last_day);
        for (const auto& [day, units] : c.closes) write_close(c.ticker, kFirst, day, units);
        std::remove("COMM.ER");
        seed_portfolio("U1", {{1000, held(c.ticker, 1.0f)}});
        launch_settings().current_day = c.today;
        const UpdateSummary s = update_account_prices("U1");
        const Transaction t = after("1000");
        if (c.close == 0) {
            EXPECT_EQ(s.no_close, 1);
            EXPECT_FLOAT_EQ(t.current_price, 1.0f);
        } else {
            EXPECT_EQ(s.updated, 1);
            // What the record holds, read back through its stored form.
            EXPECT_EQ(std::llround(t.current_price * 10000.0), c.close);
            EXPECT_EQ(std::llround(t.highest * 10000.0), c.close);
        }
        EXPECT_EQ(t.price_date, c.day);
        EXPECT_FALSE(fs::exists("COMM.ER"));
    }
}

// The update on every launch day of four weeks against a reference of the
// rule, written from the closes the test stored: the last weekday on or
// before the launch day and the header's last day that is no holiday and
// has a close.
TEST_F(PriceUpdateTest, EveryLaunchDayTakesTheCloseTheRuleNames) {
    constexpr DayNumber kLast = kToday - 4;  // the header's last day: a Thursday
    std::map<DayNumber, int32_t> closes;
    for (DayNumber d = kFirst; d <= kToday + 4; ++d) {
        if (d == kToday - 10) continue;  // a weekday without a record
        // Every other close with a fraction that is a multiple of 0.0256.
        const int k = d - kFirst;
        closes[d] = 100000 + (k % 2 != 0 ? 256 * k : 100 * k);
    }
    write_price_file("RULE", "Rule", kFirst, kLast);
    for (const auto& [d, units] : closes) write_close("RULE", kFirst, d, units);
    const auto holidays = test_holidays();
    auto reference = [&](DayNumber launch) -> std::pair<DayNumber, int32_t> {
        for (DayNumber d = std::min(launch, kLast); d >= kFirst; --d) {
            const bool holiday = std::find(holidays.begin(), holidays.end(), d) != holidays.end();
            if (plain_weekday(d) >= 5 || holiday || !closes.count(d)) continue;
            return {d, closes[d]};
        }
        return {0, 0};
    };
    for (DayNumber launch = kFirst; launch <= kToday + 3; ++launch) {
        SCOPED_TRACE(day_text(launch));
        seed_portfolio("U1", {{1000, held("RULE", 1.0f, 'A', kFirst)}});
        launch_settings().current_day = launch;
        update_account_prices("U1");
        const Transaction t = after("1000");
        const auto [day, units] = reference(launch);
        ASSERT_NE(day, 0);
        EXPECT_EQ(t.price_date, day);
        // The nearest price the record form holds: one ten-thousandth away
        // for a fraction that is a multiple of 0.0256.
        const int64_t got = std::llround(t.current_price * 10000.0);
        EXPECT_LE(std::abs(got - units), 1) << units;
        EXPECT_EQ(got == units, units % 10000 == 0 || units % 10000 % 256 != 0) << units;
    }
}

TEST_F(PriceUpdateTest, MissingAndLateFilesAreLoggedWithCrLf) {
    // The first day is tomorrow, so the file exists but has nothing for today; that is counted
    // apart from a missing file and has its own message.
    write_price_file("LATE", "Listed tomorrow", kToday + 1, kToday + 1);
    seed_portfolio("U1", {{1000, held("NOFILE", 3.0f)}, {1001, held("LATE", 3.0f)}});
    // A line already in COMM.ER must survive, which shows that messages are appended.
    write_file("COMM.ER", "earlier line\r\n");
    const auto bytes = portfolio_bytes("U1");
    const UpdateSummary s = update_account_prices("U1");
    EXPECT_EQ(s.not_found, 1);
    EXPECT_EQ(s.no_data, 1);
    EXPECT_EQ(read_text_file("COMM.ER"),
              "earlier line\r\n"
              "NOFILE not found during portfolio update.\r\n"
              "Data not found during portfolio update for LATE\r\n");
    EXPECT_EQ(portfolio_bytes("U1"), bytes);
}

TEST_F(PriceUpdateTest, TickersThatCannotNameAFileOpenNothing) {
    // Decoys where a ticker read as a path would lead.
    write_price_file("AAA", "Inside", kFirst, kToday);
    // The copy lies where ../AAA would lead if the ticker were joined to the data directory as it
    // stands.
    const fs::path outside = installation().root() / "AAA.DAT";
    fs::copy_file(price_file_name("AAA"), outside);
    {
        // The braces end f before the bytes of the file are read for comparison.
        BlockFile f = open_existing_file(outside.string());
        Block b{};
        read_block(f, 2, b);
        b[8] = 50;  // a close of 50 in record 0 (the first day)
        write_block(f, 2, b);
    }
    const auto outside_bytes = read_file(outside);
    // The tickers differ in what rules them out: two hold a path separator, SECLIST is a file of
    // the system, A.B has a dot and the last one has line-end characters.
    seed_portfolio("U1", {{1000, held("../AAA", 3.0f, 'A', kFirst)},
                          {1001, held("DATA/AAA", 3.0f, 'A', kFirst)},
                          {1002, held("SECLIST", 3.0f, 'A', kFirst)},
                          {1003, held("A.B", 3.0f, 'A', kFirst)},
                          {1004, held("X\r\nY", 3.0f, 'A', kFirst)}});
    const UpdateSummary s = update_account_prices("U1");
    EXPECT_EQ(s.not_found, 5);
    EXPECT_EQ(s.updated, 0);
    EXPECT_EQ(read_file(outside), outside_bytes);
    // In the last message CR and LF have each become a blank; written as they are, they would
    // split it into two lines.
    EXPECT_EQ(read_text_file("COMM.ER"),
              "../AAA not found during portfolio update.\r\n"
              "DATA/AAA not found during portfolio update.\r\n"
              "SECLIST not found during portfolio update.\r\n"
              "A.B not found during portfolio update.\r\n"
              "X  Y not found during portfolio update.\r\n");  // one message, one line
}

TEST_F(PriceUpdateTest, ShortFilesKeepTheirBytesAndBlankRecordsHaveNoClose) {
    // SHORT: the header promises today, the file holds the header and one
    // record block with the first day's close, and today lies in block 3:
    // the first day's close is the last one there is. PART: block 3 is half there
    // and holds today's close. BLANK: today's record begins with two blanks.
    constexpr DayNumber kLongAgo = kToday - 70;  // 50 trading days: record 50, block 3
    write_price_file("SHORT", "Short file", kLongAgo, kToday, 2);
    write_close("SHORT", kLongAgo, kLongAgo, 10000);
    write_price_file("PART", "Partial block", kLongAgo, kToday, 2);
    write_close("PART", kLongAgo, kToday, 90000);
    {
        BlockFile f = open_existing_file(price_file_name("PART"));
        ASSERT_EQ(::ftruncate(f.fd(), 2 * 512 + 256), 0);
    }
    write_price_file("BLANK", "Blank record", kFirst, kToday);
    write_close("BLANK", kFirst, kToday, 90000);
    {
        BlockFile f = open_existing_file(price_file_name("BLANK"));
        Block b{};
        read_block(f, 2, b);
        const size_t at = 15 * static_cast<size_t>(trading_day_index(kToday) - trading_day_index(kFirst));
        b[at] = ' ';
        b[at + 1] = ' ';
        write_block(f, 2, b);
    }
    const auto short_before = price_file_bytes("SHORT");
    const auto part_before = price_file_bytes("PART");
    seed_portfolio("U1", {{1000, held("SHORT", 3.0f)}, {1001, held("PART", 3.0f)}, {1002, held("BLANK", 3.0f)}});

    const UpdateSummary s = update_account_prices("U1");
    EXPECT_EQ(s.updated, 2);
    EXPECT_EQ(s.no_close, 1);
    const auto short_after = price_file_bytes("SHORT");
    // Days past the file's end are passed over unread: the file keeps its size.
    EXPECT_EQ(short_after, short_before);
    const auto part_after = price_file_bytes("PART");
    ASSERT_EQ(part_after.size(), 3u * 512);
    EXPECT_TRUE(std::equal(part_before.begin(), part_before.end(), part_after.begin()));
    EXPECT_FLOAT_EQ(after("1000").current_price, 1.0f);
    EXPECT_EQ(after("1000").price_date, kLongAgo);
    EXPECT_FLOAT_EQ(after("1001").current_price, 9.0f);
    EXPECT_FLOAT_EQ(after("1002").current_price, 3.0f);
}

TEST_F(PriceUpdateTest, ScreenPicksTheAccountAndListsEachTickerRead) {
    write_price_file("AAA", "Triple A Corp", kFirst, kToday);
    write_close("AAA", kFirst, kToday, 120000);
    write_price_file("BBB", "Double B Inc", kFirst, kToday);
    write_close("BBB", kFirst, kToday, 50000);
    seed_portfolio("U1", {{1000, held("AAA", 10.0f)}, {1001, held("BBB", 4.0f)}, {1002, held("NONE", 1.0f)}});

    // The result waits for a key under the list of tickers read.
    run_with_keys("U1{Enter}{Enter}", [] { EXPECT_EQ(update_portfolios(), 1); });
    EXPECT_NE(VirtualTerminal::row_text(0).find(" Update Portfolio With The Most Recent Prices "), std::string::npos);
    EXPECT_EQ(VirtualTerminal::text_at(1, 1, 8), "Account:");
    EXPECT_EQ(VirtualTerminal::text_at(1, 40, 19), "3 transactions read");
    EXPECT_EQ(VirtualTerminal::text_at(18, 2, 22), "AAA      Triple A Corp");
    EXPECT_EQ(VirtualTerminal::text_at(19, 2, 21), "BBB      Double B Inc");
    const std::string summary = "Account U1: 2 transactions updated, 1 kept, 0 without a close";
    EXPECT_EQ(VirtualTerminal::text_at(21, 2, static_cast<int>(summary.size())), summary);
    EXPECT_EQ(VirtualTerminal::text_at(22, 2, 35), "No prices for NONE (see COMM.ER)   ");
    EXPECT_NE(VirtualTerminal::row_text(24).find("Press any key to go back."), std::string::npos);
    EXPECT_EQ(run_result().lines, (std::vector<std::string>{summary, "No prices for NONE (see COMM.ER)"}));
    EXPECT_FLOAT_EQ(after("1001").current_price, 5.0f);
    EXPECT_EQ(read_text_file("COMM.ER"), "NONE not found during portfolio update.\r\n");

    // Esc at the picker: nothing is updated.
    write_close("AAA", kFirst, kToday, 130000);
    const auto bytes = portfolio_bytes("U1");
    run_with_keys("{Esc}", [] { EXPECT_EQ(update_portfolios(), 0); });
    EXPECT_EQ(portfolio_bytes("U1"), bytes);
}

TEST_F(PriceUpdateTest, APricesStoreKeepsWhatAnotherProgramChangedMeanwhile) {
    // Between the walk's read of a transaction and its store of the prices,
    // another program changes the quantity of 1000 and deletes 1001: the
    // prices go onto 1000 as it is then, and 1001 is not made again.
    seed_portfolio("1", {{1000, stock(kEntry, 'B', "AAA", 100, 10.0f)}, {1001, stock(kEntry, 'B', "AAA", 5, 10.0f)}});
    std::array<std::array<char, 65>, kTransactionFieldCount + 1> text{};
    std::array<char*, kTransactionFieldCount + 1> ptr{};
    for (size_t i = 0; i < ptr.size(); ++i) ptr[i] = text[i].data();
    const PortfolioWalk walk = walk_open_transactions("1", [&](const std::string& number, Transaction& t) {
        std::array<char, 32> key{};
        std::copy(number.begin(), number.end(), key.begin());
        if (number == "1000") {
            std::array<uint8_t, kTransactionRecordLength> r{};
            Transaction other = t;
            other.quantity = 300;
            encode_transaction(other, r);
            fields_from_record(r, ptr);
            EXPECT_EQ(isam_call('S', key.data(), kTransactionFieldCount, ptr, kTransactionBounds,
                                launch_settings().field_map, kTransactionRecordLength),
                      1);
        } else {
            EXPECT_EQ(isam_call('D', key.data(), kTransactionFieldCount, ptr, kTransactionBounds,
                                launch_settings().field_map, kTransactionRecordLength),
                      1);
        }
        t.current_price = 12.0f;
        t.highest = 12.0f;
        t.price_date = kToday;
        return true;
    });
    EXPECT_EQ(walk.stored, 1);
    EXPECT_EQ(walk.store_failures, 1);
    const auto rows = read_portfolio("1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second.quantity, 300);
    EXPECT_FLOAT_EQ(rows[0].second.current_price, 12.0f);
    EXPECT_EQ(rows[0].second.price_date, kToday);
    EXPECT_TRUE(index_pair_sound(data_path("PFT1"), kTransactionRecordLength));
}

// AAA's price file with a close of 12 today.
void write_aaa_prices() {
    write_price_file("AAA", "Triple A Corp", kFirst, kToday);
    write_close("AAA", kFirst, kToday, 120000);
}

// A portfolio of `count` open AAA transactions priced 10, numbered from 1000.
void seed_aaa_portfolio(int count) {
    std::vector<std::pair<int, Transaction>> rows;
    for (int i = 0; i < count; ++i) rows.emplace_back(1000 + i, held("AAA", 10.0f));
    seed_portfolio("U1", rows);
}

TEST_F(PriceUpdateTest, AThousandPricesWithPowerLossSafetyTakeAFewSyncsNotAThousand) {
    write_aaa_prices();
    seed_aaa_portfolio(1000);
    installation_settings().power_loss = true;
    int syncs = 0;
    set_storage_io_trace([&](const StorageIo& io) { syncs += io.kind == StorageIo::Kind::sync ? 1 : 0; });
    const UpdateSummary s = update_account_prices("U1");
    set_storage_io_trace({});
    installation_settings().power_loss = false;
    EXPECT_EQ(s.updated, 1000);
    EXPECT_EQ(s.store_failures, 0);
    // Four groups and the open's stamp, each one commit of a few syncs.
    EXPECT_GT(syncs, 0);
    EXPECT_LE(syncs, 5 * 8) << syncs << " syncs";
    for (const auto& [number, t] : read_portfolio("U1")) ASSERT_FLOAT_EQ(t.current_price, 12.0f) << number;
}

// A child killed before each of its writes leaves every transaction with its
// old prices or its new ones, the new ones whole groups from the first key
// on; a rerun then updates the rest.
TEST_F(PriceUpdateTest, KilledBeforeEachWriteEveryTransactionIsDoneOrLeftForTheRerun) {
    constexpr int kCount = 600;  // groups of 256, 256 and 88
    write_aaa_prices();
    int killed_runs = 0;
    bool finished = false;
    for (int64_t n = 1; n < 400 && !finished; ++n) {
        SCOPED_TRACE("kill at write " + std::to_string(n));
        reset_storage_state();
        for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"}) fs::remove(data_path(std::string("PFTU1") + ext));
        seed_aaa_portfolio(kCount);
        reset_storage_state();
        const bool killed = killed_before_write(n, [] { update_account_prices("U1"); });
        finished = !killed;
        killed_runs += killed ? 1 : 0;
        reset_storage_state();
        const auto rows = read_portfolio("U1");
        ASSERT_EQ(rows.size(), static_cast<size_t>(kCount));
        size_t done = 0;
        while (done < rows.size() && rows[done].second.current_price == 12.0f) ++done;
        for (size_t i = done; i < rows.size(); ++i) ASSERT_FLOAT_EQ(rows[i].second.current_price, 10.0f) << i;
        EXPECT_TRUE(done == 0 || done == 256 || done == 512 || done == kCount) << done << " done";
        if (!killed) {
            EXPECT_EQ(done, static_cast<size_t>(kCount));
        }
        EXPECT_TRUE(index_pair_sound(data_path("PFTU1"), kTransactionRecordLength));
        reset_storage_state();
        const UpdateSummary rerun = update_account_prices("U1");
        EXPECT_EQ(rerun.updated, kCount);
        for (const auto& [number, t] : read_portfolio("U1")) ASSERT_FLOAT_EQ(t.current_price, 12.0f) << number;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(killed_runs, 3);
}

TEST(PriceForm, ClosesWhoseFractionTheStoredFormLoses) {
    const std::pair<float, bool> cases[] = {
        {12.0f, true}, {12.5f, true},  {24.875f, true}, {0.0625f, true},  {1000.25f, true}, {30.535f, true},
        {0.1f, true},  {99.99f, true}, {12.64f, false}, {1.0512f, false}, {300.64f, false},
    };
    for (const auto& [price, exact] : cases) EXPECT_EQ(price_stores_exactly(price), exact) << price;
}

}  // namespace
