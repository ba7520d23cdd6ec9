/*
 * Writes accounts, portfolios and price files into the data directory and reads them back, raw or
 * decoded. A transaction starts in stock(), may be adjusted by the caller, is encoded to record
 * bytes, split into field texts and stored through a PortfolioFile that stays open for that one
 * function. Reading takes the same path backwards. Price files are handled in blocks instead, and
 * write_price_file has to run before write_close, which needs an existing file.
 */
#include "support/report_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "pricefile/pricefile.h"
#include "storage/block_file.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "base/settings.h"
#include "storage/isam.h"

void seed_accounts(const std::vector<AccountSeed>& accounts) {
    AcclistFile acclist;
    for (const AccountSeed& a : accounts) {
        // Cleared for each account, so that fields the loop below does not set stay empty whatever
        // the last call left in them.
        for (auto& t : acclist.text) t.fill('\0');
        const std::string fields[] = {a.code, a.description, a.broker, a.principal, a.profit, a.trigger};
        // Field texts count from 1, so fields[0], the code, goes to text[1]. A text is cut after
        // 63 characters.
        for (size_t i = 0; i < 6; ++i) std::strncpy(acclist.text[i + 1].data(), fields[i].c_str(), 63);
        // A failed ASSERT returns from this function alone: later accounts are not stored, but the
        // calling test runs on.
        ASSERT_GE(acclist.call('S', a.code), 0) << a.code;
    }
}

Transaction stock(DayNumber date, char direction, const char* ticker, int16_t quantity, float price,
                  int32_t fee_cents) {
    Transaction t;
    t.date = date;
    t.direction = direction;
    t.security_type = 'S';
    std::strncpy(t.ticker.data(), ticker, kTickerWidth);
    t.quantity = quantity;
    t.price = price;
    // An amount past what the record holds is held at its limit, as the
    // entry form holds it.
    t.amount = static_cast<int32_t>(std::clamp(quantity * static_cast<double>(price) * 100.0 + 0.5,
                                               static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    t.fees = fee_cents;
    // Fees add to a buy and reduce a sale: 50 x 10.00 with 1000 cents of fees has the amount 50000
    // and the total 51000 for 'B', 49000 for any other direction.
    t.total = direction == 'B' ? t.amount + fee_cents : t.amount - fee_cents;
    t.status = 'A';
    t.current_price = price;
    t.highest = price;
    t.lowest = price;
    t.price_date = date;
    t.units = 0;
    return t;
}

std::vector<std::pair<int, Transaction>> large_positions() {
    // Day 16504: 360 days held when both this day and the report day are counted.
    const DayNumber date = kReportDay - 359;
    // 6.25 cents become 6: the half added in stock() gives 6.75, and the cast drops the fraction.
    Transaction penny = stock(date, 'B', "PENNY", 1, 0.0625f);
    penny.current_price = 0.125f;
    Transaction big = stock(date, 'B', "BIG", 10000, 100.0f, 2500);
    big.current_price = 1500.0f;
    // The amount is 2147400000 cents, and the fees of 83647 bring the total to exactly 2147483647,
    // the largest int32_t.
    Transaction limit = stock(date, 'B', "LIMIT", 21474, 1000.0f, 83647);
    // Its amount is beyond 32 bits: the record holds the limit.
    Transaction past = stock(date, 'B', "PAST", 32767, 1.0f);
    // stock() worked out its values from a price of 1.00, so everything that depends on the price
    // is set again here. 32767 x 1000.00 would be 3276700000 cents.
    past.price = 1000.0f;
    past.highest = past.lowest = 1000.0f;
    past.amount = 2147483647;
    past.total = 2147483647;
    past.current_price = 2000.0f;
    return {{1000, penny}, {1001, big}, {1002, limit}, {1003, past}};
}

namespace {

// Keeps one portfolio file open from construction to destruction. Opening passes the file name as
// the key; the later calls carry no file name. The entries of ptrs point into storage, so an
// object must not be copied: the copy's pointers would still lead to the first object's buffers.
struct PortfolioFile {
    explicit PortfolioFile(const std::string& code) {
        // storage has no initializer, so it is zeroed before a text can be read from it.
        storage.fill({});
        for (size_t i = 0; i < ptrs.size(); ++i) ptrs[i] = storage[i].data();
        key.fill('\0');
        base = data_path(portfolio_file_name(code));
        isam_call('O', base.data(), 0, {}, {}, {}, 0);
    }
    ~PortfolioFile() { isam_call('C', nullptr, 0, {}, {}, {}, 0); }
    int16_t tx(char op, const std::string& k = "") {
        // The zero fill and the limit of size() - 1 keep the last byte zero, so a key is cut to 63
        // characters.
        key.fill('\0');
        std::strncpy(key.data(), k.c_str(), key.size() - 1);
        return isam_call(op, key.data(), kTransactionFieldCount, ptrs, kTransactionBounds, launch_settings().field_map,
                         kTransactionRecordLength);
    }
    // Unlike tx(), leaves the key buffer as the call before left it, so N is given the key just
    // returned.
    int16_t next(char op) {
        return isam_call(op, key.data(), kTransactionFieldCount, ptrs, kTransactionBounds, launch_settings().field_map,
                         kTransactionRecordLength);
    }
    std::string base;
    std::array<char, 64> key{};
    std::array<std::array<char, 72>, kTransactionFieldCount + 1> storage;
    std::array<char*, kTransactionFieldCount + 1> ptrs{};
};

}  // namespace

void seed_portfolio(const std::string& code, const std::vector<std::pair<int, Transaction>>& transactions) {
    PortfolioFile pft(code);
    for (const auto& [number, t] : transactions) {
        std::array<uint8_t, kTransactionRecordLength> record{};
        encode_transaction(t, record);
        // isam_call takes field texts, not record bytes, so the record is split into the buffers
        // behind ptrs, which tx() then passes on.
        fields_from_record(record, pft.ptrs);
        ASSERT_GE(pft.tx('S', std::to_string(number)), 0) << code << " " << number;
    }
}

void seed_portfolio_records(const std::string& code,
                            const std::vector<std::pair<int, std::array<uint8_t, kTransactionRecordLength>>>& records) {
    PortfolioFile pft(code);
    for (const auto& [number, record] : records) {
        fields_from_record(record, pft.ptrs);
        ASSERT_GE(pft.tx('S', std::to_string(number)), 0) << code << " " << number;
    }
}

std::vector<std::pair<std::string, Transaction>> read_portfolio(const std::string& code) {
    PortfolioFile pft(code);
    std::vector<std::pair<std::string, Transaction>> out;
    pft.key.fill('\0');
    for (int r = pft.next('F'); r > 0; r = pft.next('N')) {
        // An array of char* does not convert to an array of const char*, so the pointers are
        // copied one by one.
        std::array<const char*, kTransactionFieldCount + 1> in{};
        for (size_t i = 0; i < in.size(); ++i) in[i] = pft.ptrs[i];
        std::array<uint8_t, kTransactionRecordLength> record{};
        record_from_fields(in, record);
        out.emplace_back(pft.key.data(), decode_transaction(record));
    }
    return out;
}

std::vector<uint8_t> portfolio_bytes(const std::string& code) {
    return read_file(data_path(portfolio_file_name(code)) + ".DAT");
}

void write_price_file(const std::string& symbol, const std::string& name, DayNumber first_day, DayNumber last_day,
                      int blocks) {
    TickerHeader h = make_ticker_header(symbol, name, "S", "N", "", "N", first_day);
    h.last_day = last_day;
    const std::string path = price_file_name(symbol);
    ASSERT_FALSE(path.empty()) << symbol;
    ASSERT_EQ(create_price_file(path, h), 1) << symbol;
    BlockFile f = open_existing_file(path);
    Block zero{};
    // Blocks are numbered from 1, so this starts just past a new file's blocks and ends with block
    // `blocks`. It does nothing when no more are asked for.
    for (int b = kNewFileBlocks + 1; b <= blocks; ++b) {
        ASSERT_EQ(write_block(f, b, zero), 512);
    }
    // A smaller count cuts the new file instead: 2 blocks leave 1024 bytes.
    if (blocks < kNewFileBlocks) {
        ASSERT_EQ(::ftruncate(f.fd(), int64_t{blocks} * 512), 0);
    }
}

void write_close(const std::string& symbol, DayNumber first_day, DayNumber day, int32_t ten_thousandths) {
    BlockFile f = open_existing_file(price_file_name(symbol));
    ASSERT_TRUE(f.is_open()) << symbol;
    // Records are placed by trading-day index, counted from 0 at first_day; a day before it has no
    // record.
    const int32_t k = int32_t{trading_day_index(day)} - trading_day_index(first_day);
    ASSERT_GE(k, 0);
    // Day records start in block 2: k = 0 is its first record, and k = kRecordsPerBlock the first
    // of block 3.
    const int32_t b = k / kRecordsPerBlock + 2;
    // The whole block is written back, so its other records are read first. It starts as zeros for
    // a day whose block is not in the file yet.
    Block block{};
    read_block(f, b, block);
    const size_t at = kDayRecordSize * static_cast<size_t>(k % kRecordsPerBlock);
    std::span<uint8_t> rec(block.data() + at, kDayRecordSize);
    // All three prices of the record get the same value; the volume is a fixed 1000.
    for (size_t off : {size_t{0}, size_t{4}, size_t{8}}) encode_record_price(rec, off, ten_thousandths);
    encode_record_volume(rec, 12, 1000);
    ASSERT_EQ(write_block(f, b, block), 512);
}

std::vector<uint8_t> price_file_bytes(const std::string& symbol) { return read_file(price_file_name(symbol)); }

namespace {
constexpr DayNumber kYearBefore = kReportDay - 359;  // 03/08/25: 360 days held
}  // namespace

void seed_report_fixture() {
    seed_accounts({
        {"A1", "Growth account", "Main Street Brokers", "90", "50", "10"},
        {"B2", "Holds only", "Second Broker", "90", "50", "10"},
        {"C3", "Shorts", "Third Broker", "90", "50", "10"},
        {"D4", "No portfolio", "Fourth Broker", "90", "50", "10"},
    });
    Transaction ibm = stock(kYearBefore, 'B', "IBM", 100, 20.0f);
    ibm.current_price = 24.875f;
    ibm.highest = 30.0f;
    Transaction xyz = stock(kYearBefore, 'B', "XYZ", 50, 10.0f, 1000);
    xyz.current_price = 12.0f;
    xyz.highest = 12.0f;
    Transaction closed = stock(kYearBefore, 'B', "CLSD", 10, 20.0f);
    closed.status = 'C';
    closed.current_price = 1.0f;
    Transaction future = stock(kReportDay + 3, 'B', "FUTR", 10, 20.0f);
    future.current_price = 1.0f;
    Transaction def = stock(kYearBefore, 'B', "DEF", 200, 5.0f);
    def.current_price = 4.0f;
    // stock() set both to the price of 5.00; zero marks a position whose extremes were never
    // updated.
    def.highest = 0.0f;
    def.lowest = 0.0f;
    seed_portfolio("A1", {{1000, ibm}, {1001, xyz}, {1002, closed}, {1003, future}, {1004, def}});

    Transaction hld = stock(kYearBefore, 'B', "HLD", 10, 100.0f);
    hld.current_price = 110.0f;
    // Deliberately below the current price of 110, so the stored highest does not cover it.
    hld.highest = 105.0f;
    seed_portfolio("B2", {{1000, hld}});

    // Here 'S' is the direction, a short. For shorts the lowest price is adjusted, and the highest
    // stays at the 20.00 from stock().
    Transaction shrt = stock(kYearBefore, 'S', "SHRT", 100, 20.0f);
    shrt.current_price = 15.125f;
    shrt.lowest = 10.0f;
    Transaction hold = stock(kYearBefore, 'S', "HOLD", 10, 20.0f);
    hold.current_price = 21.0f;
    hold.lowest = 19.0f;
    seed_portfolio("C3", {{1000, shrt}, {1001, hold}});
}
