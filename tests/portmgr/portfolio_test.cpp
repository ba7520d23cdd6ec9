// The portfolio screen: transaction entry, numbers, the store, deletes and
// the three views, on the virtual terminal over a throw-away installation.
#include <gtest/gtest.h>

#include "base/settings.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "portfolio/analysis.h"
#include "portfolio/transaction.h"
#include "portmgr/account_list.h"
#include "portmgr/portfolio.h"
#include "program/startup.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"
#include "support/shell.h"
#include "texts/date_text.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

// The tests are built around this weekday. The literal 03/02/26 in the expected rows, the weekend
// dates 02/28/26 and 03/01/26 and the offsets taken from it must be worked out again if it moves.
const DayNumber kToday = day_from_date(2026, 3, 2);  // a Monday

// Builds a consistent stock record without the entry screen. A zero current price falls back to
// the trade price, while a zero high or low stays zero, which the stop loss test uses for a
// never-updated position. Fees stay out of the sums, so a test that needs them sets both fees and
// total afterwards.
Transaction stock(char direction, const char* ticker, int16_t q, float price, float current = 0, float high = 0,
                  float low = 0) {
    Transaction t;
    t.date = kToday - 10;
    t.direction = direction;
    t.security_type = 'S';
    std::strncpy(t.ticker.data(), ticker, kTickerWidth);
    t.quantity = q;
    t.price = price;
    // Amounts are in cents: 100 at 12.5 gives 125000. With zero fees the total equals the amount
    // for a buy as well as a sale.
    const AmountAndTotal a = compute_amount_and_total(direction, q, price, 0.0f, 1);
    t.amount = a.amount;
    t.total = a.total;
    t.status = 'A';
    t.current_price = current != 0 ? current : price;
    t.highest = high;
    t.lowest = low;
    t.price_date = kToday - 1;
    t.units = 1;
    return t;
}

class PortfolioTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, "1NNNNNNN", "1"));
        reset_screen_state();
        seed_accounts({{"1", "Savings", "Northgate", "90", "50", "10"}});
        // The tickers the tests type have price files: they are taken
        // without the question of an unknown ticker.
        for (const char* known : {"XYZ", "SPX", "BIG"}) write_price_file(known, known, kToday - 30, kToday - 1);
    }
    void TearDown() override {
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }

    // Picks account 1, types `keys` in its portfolio, leaves it (Esc) and the
    // picker (Esc). The screen as it was when the Esc that left the account
    // was read is kept in `seen`.
    void run(const std::string& keys, const std::string& leave = "{Esc}{Esc}") {
        VirtualTerminal vt("1{Enter}" + keys + leave);
        use_virtual_terminal(vt);
        run_portfolio();
        EXPECT_FALSE(vt.overrun()) << keys;
        EXPECT_EQ(vt.keys_left(), 0u) << keys;
        const auto& reads = vt.screens_at_reads();
        if (reads.size() >= 2) seen = reads[reads.size() - 2];
        all_reads = reads;
        use_terminal(nullptr);
    }
    std::string text(int row, int col, int n) const {
        std::string out;
        for (int c = col; c < col + n; ++c)
            out.push_back(static_cast<char>(seen[static_cast<size_t>(row * 80 + c)].ch));
        return out;
    }
    uint8_t attr(int row, int col) const { return seen[static_cast<size_t>(row * 80 + col)].attr; }
    std::string row_text(int row) const { return text(row, 0, 80); }
    // Whether row 24 showed `message` at any key read.
    bool prompted(const std::string& message) const {
        for (const CellBuffer& cells : all_reads) {
            std::string row;
            for (int c = 0; c < 80; ++c) row.push_back(static_cast<char>(cells[static_cast<size_t>(24 * 80 + c)].ch));
            if (row.find(message) != std::string::npos) return true;
        }
        return false;
    }
    void seed(const std::string& number, const Transaction& t) { seed_portfolio("1", {{std::stoi(number), t}}); }

    // Both members hold the result of the latest run() and are replaced by the next one, so screen
    // checks must come before another run.
    CellBuffer seen{};
    std::vector<CellBuffer> all_reads;

    fs::path data(const std::string& name) { return installation().data_dir() / name; }
    // A missing index passes, because deleting the last transaction removes the files. Tests that
    // expect records therefore check keys() or get() as well.
    void expect_index_sound() {
        if (fs::exists(data("PFT1.IDX"))) {
            EXPECT_TRUE(index_pair_sound(data_path("PFT1"), kTransactionRecordLength));
        }
    }
    // The order of the file is kept and the tests compare it as it stands, so their expected
    // numbers are listed in ascending order.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        for (const auto& [number, t] : read_portfolio("1")) out.push_back(number);
        return out;
    }
    // A missing number is recorded as a failure without stopping the test; the default transaction
    // returned then usually makes the checks that follow fail too.
    Transaction get(const std::string& number) {
        for (const auto& [n, t] : read_portfolio("1"))
            if (n == number) return t;
        ADD_FAILURE() << "no transaction " << number;
        return Transaction{};
    }
};

// A new transaction typed from field 0: an empty number, the date, direction,
// type, ticker, quantity, price (a complete fraction ends the field) and fees.
std::string new_transaction(const std::string& date, const std::string& direction, const std::string& type,
                            const std::string& ticker, const std::string& qty, const std::string& price,
                            const std::string& fees) {
    // A complete fraction ends the price field by itself.
    const std::string price_end = price.find('/') != std::string::npos ? "" : "{Enter}";
    // Direction and type are single keys that end their own fields, so no Enter follows them. For
    // kNewBuy the keys are {Enter}{Enter}BSXYZ{Enter}100{Enter}12 1/225{Enter}: the 25 after the
    // fraction already lands in the fees.
    return "{Enter}" + date + "{Enter}" + direction + type + ticker + "{Enter}" + qty + "{Enter}" + price + price_end +
           fees + "{Enter}";
}
// Buy 100 XYZ stock at 12 1/2 with fees 25, dated by an empty date.
const std::string kNewBuy = new_transaction("", "B", "S", "XYZ", "100", "12 1/2", "25");

// Covers the values nobody types as well: the number, today's date for an empty one, the current,
// highest and lowest prices taken from the trade price, and the price date.
TEST_F(PortfolioTest, NewTransactionIsStoredWithEveryField) {
    run(kNewBuy);
    EXPECT_EQ(keys(), (std::vector<std::string>{"1000"}));
    const Transaction t = get("1000");
    EXPECT_EQ(t.date, kToday);
    EXPECT_EQ(t.direction, 'B');
    EXPECT_EQ(t.security_type, 'S');
    EXPECT_STREQ(t.ticker.data(), "XYZ");
    EXPECT_EQ(t.quantity, 100);
    EXPECT_FLOAT_EQ(t.price, 12.5f);
    // In cents: 100 x 12.50 is 1250.00, and the 25.00 of fees are added because this is a buy.
    EXPECT_EQ(t.amount, 125000);
    EXPECT_EQ(t.fees, 2500);
    EXPECT_EQ(t.total, 127500);
    EXPECT_EQ(t.link, 0);
    EXPECT_EQ(t.status, 'A');
    EXPECT_FLOAT_EQ(t.current_price, 12.5f);
    EXPECT_FLOAT_EQ(t.highest, 12.5f);
    EXPECT_FLOAT_EQ(t.lowest, 12.5f);
    EXPECT_EQ(t.price_date, kToday);
    EXPECT_EQ(t.units, 1);
    // Row 5 is the first row of the list. The whole line is compared, so a column that shifts by
    // one place fails.
    EXPECT_EQ(text(5, 1, 78).substr(0, 77),
              " 1000 03/02/26 B S XYZ      100   12 1/2          1250.00   25.00     1275.00");
    EXPECT_EQ(text(1, 70, 8), "03/02/26");  // the oldest price date
    expect_index_sound();
}

TEST_F(PortfolioTest, TransactionNumbers) {
    struct Case {
        const char* what;
        std::vector<std::string> seeded;
        std::string keys;
        std::vector<std::string> after;
        std::string new_one;  // the number the typed transaction got
    };
    const Case cases[] = {
        {"first then next", {}, kNewBuy + kNewBuy, {"1000", "1001"}, "1001"},
        {"Esc gives the number back", {}, "{Enter}{Esc}" + kNewBuy, {"1000"}, "1000"},
        {"a cursor key gives it back", {}, "{Enter}{Enter}{Up}" + kNewBuy, {"1000"}, "1000"},
        {"Esc in a later field", {}, "{Enter}{Enter}B{Esc}" + kNewBuy, {"1000"}, "1000"},
        {"deleting the highest lets it be reused",
         {"1000", "1001"},
         "1001{Ctrl-Backspace}Y" + kNewBuy,
         {"1000", "1001"},
         "1001"},
        {"deleting another keeps the counter",
         {"1000", "1001"},
         "1000{Ctrl-Backspace}Y" + kNewBuy,
         {"1001", "1002"},
         "1002"},
        {"after 9999 back to 1000, passing numbers in use",
         {"1000", "1001", "9999"},
         kNewBuy,
         {"1000", "1001", "1002", "9999"},
         "1002"},
        {"a number not in the file is asked again", {"1000"}, "1234" + kNewBuy, {"1000", "1001"}, "1001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(data("PFT1.IDX"));
        fs::remove(data("PFT1.DAT"));
        for (const std::string& n : c.seeded) seed(n, stock('S', "OLD", 5, 3.0f));
        run(c.keys);
        EXPECT_EQ(keys(), c.after);
        EXPECT_STREQ(get(c.new_one).ticker.data(), "XYZ");
        expect_index_sound();
    }
}

// The virtual terminal, with one action run before a given key is read:
// another program storing into the open portfolio meanwhile.
class InterruptedTerminal final : public Terminal {
public:
    // The virtual terminal is held by reference and must outlive this object. The key position
    // counts from 0 over the whole script, including the keys that pick the account.
    InterruptedTerminal(VirtualTerminal& vt, size_t before_key, std::function<void()> action)
        : vt_(vt), before_key_(before_key), action_(std::move(action)) {}
    void show(const ScreenState& screen) override { vt_.show(screen); }
    KeyCode read_key() override {
        // The action is emptied before it is called, so it runs once even if the position is
        // tested again. It runs after the screen was drawn and before the key is handed over, in
        // the middle of the field being typed.
        if (action_ && vt_.keys_read() == before_key_) std::exchange(action_, nullptr)();
        return vt_.read_key();
    }
    bool key_waiting() override { return vt_.key_waiting(); }
    void flush_keys() override { vt_.flush_keys(); }
    void tone(int16_t frequency, int16_t ticks) override { vt_.tone(frequency, ticks); }
    ClockTime time_of_day() override { return vt_.time_of_day(); }
    void pause(int milliseconds) override { vt_.pause(milliseconds); }

private:
    VirtualTerminal& vt_;
    size_t before_key_;
    std::function<void()> action_;
};

TEST_F(PortfolioTest, NumberTakenMeanwhileByAnotherProgramIsNotReplaced) {
    // While the fees are typed, another program stores transaction 1000 into
    // the open portfolio; the new transaction goes under the next number.
    const std::string before_fees = "1{Enter}{Enter}{Enter}BSXYZ{Enter}100{Enter}12 1/2";
    VirtualTerminal vt(before_fees + "25{Enter}{Esc}{Esc}");
    // Counted from 0: four keys up to the date's Enter, five for BSXYZ, one Enter, three for 100,
    // one Enter and six for "12 1/2" make 20, so this is the 2 of the fees. Any change to
    // before_fees changes this number.
    const size_t fees_key = 20;
    InterruptedTerminal t(vt, fees_key, [] {
        std::array<std::array<char, 16>, kTransactionFieldCount + 1> text{};
        std::array<char*, kTransactionFieldCount + 1> ptr{};
        for (size_t i = 0; i < ptr.size(); ++i) ptr[i] = text[i].data();
        std::array<uint8_t, kTransactionRecordLength> r{};
        encode_transaction(stock('S', "OTHER", 7, 2.0f), r);
        fields_from_record(r, ptr);
        // The unnamed elements are zero, so the four digits form a terminated string.
        std::array<char, 32> key{'1', '0', '0', '0'};
        // There is no open call first: the store goes into the portfolio the screen itself has
        // open, under the number the entry line has reserved but not yet written.
        isam_call('S', key.data(), kTransactionFieldCount, ptr, kTransactionBounds, launch_settings().field_map,
                  kTransactionRecordLength);
    });
    use_terminal(&t);
    run_portfolio();
    use_terminal(nullptr);
    EXPECT_FALSE(vt.overrun());
    EXPECT_EQ(keys(), (std::vector<std::string>{"1000", "1001"}));
    EXPECT_STREQ(get("1000").ticker.data(), "OTHER");
    EXPECT_STREQ(get("1001").ticker.data(), "XYZ");
    expect_index_sound();
}

// Fills the range from 1000 to 9999, which is 9000 records, so the search for a free number finds
// none and must end with a refusal instead of going round or replacing a record.
TEST_F(PortfolioTest, AllNumbersInUseRefusesANewTransaction) {
    {
        const Transaction t = stock('B', "FULL", 1, 1.0f);
        std::vector<std::pair<int, Transaction>> all;
        for (int n = kFirstTransactionNumber; n <= kLastTransactionNumber; ++n) all.emplace_back(n, t);
        seed_portfolio("1", all);
    }
    // A single Enter on the empty number field asks for a new number. After the refusal the usual
    // two Esc must still leave the screen.
    run("{Enter}");
    EXPECT_TRUE(prompted(kAllNumbersInUse));
    EXPECT_EQ(keys().size(), 9000u);
    // The first, a middle and the last number are sampled to show that nothing was overwritten.
    for (const char* n : {"1000", "5000", "9999"}) EXPECT_STREQ(get(n).ticker.data(), "FULL") << n;
    expect_index_sound();
}

TEST_F(PortfolioTest, AmountsAndTotals) {
    struct Case {
        std::string keys;
        int32_t amount, total;
        const char* shown;  // amount, fees and total on the row, columns 48..77
    };
    const Case cases[] = {
        {new_transaction("", "B", "S", "XYZ", "100", "12 1/2", "25"), 125000, 127500, "   1250.00   25.00     1275.00"},
        {new_transaction("", "S", "S", "XYZ", "100", "12 1/2", "25"), 125000, 122500, "   1250.00   25.00     1225.00"},
        {new_transaction("", "S", "S", "XYZ", "1", "1", "25"), 100, 0, "      1.00   25.00         .00"},
        {new_transaction("", "B", "I", "SPX", "2", "3 1/8", ""), 62500, 62500, "    625.00     .00      625.00"},
        {new_transaction("", "B", "S", "XYZ", "100", "12 1/2", "12.34"), 125000, 126234,
         "   1250.00   12.34     1262.34"},
        {new_transaction("", "B", "S", "BIG", "32767", "9999", "10"), kMoneyCap, kMoneyCap,
         " *********   10.00   *********"},
        // As large as the record holds: exact, marked where the column is too narrow.
        {new_transaction("", "B", "S", "BIG", "15000", "1000", "0"), 1500000000, 1500000000,
         " *********     .00   *********"},
        {new_transaction("", "B", "S", "BIG", "21474", "1000", "836.47"), 2147400000, 2147483647,
         " *********  836.47   *********"},
        {new_transaction("", "B", "S", "BIG", "9999", "1000", "0.99"), 999900000, 999900099,
         "9999000.00     .99  9999000.99"},
        // A fee cannot be negative: the minus is refused as it is typed.
        {new_transaction("", "B", "S", "XYZ", "100", "12 1/2", "-5"), 125000, 125500, "   1250.00    5.00     1255.00"},
        // Left from the fees goes back to the price.
        {"{Enter}{Enter}BSXYZ{Enter}100{Enter}12 1/2{Left}{Ctrl-D}13{Enter}25{Enter}", 130000, 132500,
         "   1300.00   25.00     1325.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove(data("PFT1.IDX"));
        fs::remove(data("PFT1.DAT"));
        run(c.keys);
        const Transaction t = get("1000");
        EXPECT_EQ(t.amount, c.amount);
        EXPECT_EQ(t.total, c.total);
        EXPECT_EQ(text(5, 48, 30), c.shown);
        expect_index_sound();
    }
    EXPECT_EQ(get("1000").units, 1);
}

TEST_F(PortfolioTest, DatesMoveBackToATradingDayAndAreNeverAnotherDay) {
    DayNumber holiday = 0;
    for (DayNumber h : test_holidays()) {
        if (h > 0 && plain_weekday(h) < 5 && plain_weekday(h) > 0) {
            holiday = h;
            break;
        }
    }
    ASSERT_GT(holiday, 0);
    struct Case {
        std::string typed;
        DayNumber stored;
        const char* refusal;  // the row-24 message of a refused date, then emptied
    };
    const Case cases[] = {
        {"", kToday, nullptr},
        {"03/01/26", day_from_date(2026, 2, 27), nullptr},  // a Sunday: the Friday before
        {"02/28/26", day_from_date(2026, 2, 27), nullptr},  // a Saturday
        {day_text(holiday), static_cast<DayNumber>(holiday - 1), nullptr},
        {"12/30/79", kToday, date_refusal_message(kDateOutOfRange)},  // before the first storable day
        {"02272026", day_from_date(2026, 2, 27), nullptr},            // the year typed in full
        {"022720", day_from_date(2020, 2, 27), nullptr},              // 20 as a two-digit year (Enter follows)
        {"023026{Enter}", kToday, "There is no such date."},          // told at the 3, not as an incomplete date
        {"0227{Enter}", kToday, kDateNotComplete},                    // half a date is never taken for today
        {"02272{Enter}", kToday, kDateNotComplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fs::remove(data("PFT1.IDX"));
        fs::remove(data("PFT1.DAT"));
        // A refused date is edited again; Ctrl-D empties it and the empty
        // date becomes today.
        const std::string date = c.refusal != nullptr ? c.typed + "{Ctrl-D}" : c.typed;
        run(new_transaction(date, "B", "S", "XYZ", "100", "12 1/2", "25"));
        EXPECT_EQ(get("1000").date, c.stored);
        if (c.refusal != nullptr) {
            EXPECT_TRUE(prompted(c.refusal));
        }
        EXPECT_EQ(text(5, 7, 8), day_text(c.stored));
        expect_index_sound();
    }
}

// An edit recomputes amount and total but must carry over what the entry line does not show: the
// market prices, their date and the bytes of field18.
TEST_F(PortfolioTest, ChangingAStoredTransactionKeepsItsPrices) {
    Transaction t = stock('B', "XYZ", 100, 12.5f, 14.0f, 15.0f, 11.0f);
    // Fees and total are set by hand to agree: 1250.00 + 25.00 = 1275.00.
    t.fees = 2500;
    t.total = 127500;
    // Values other than zero, so that a record rebuilt from scratch would be noticed.
    t.field18 = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    seed("1000", t);
    // Through date, direction, type and ticker; a new quantity; the price
    // and fees passed as they are.
    run("1000{Enter}{Enter}{Enter}{Enter}{Ctrl-D}200{Enter}{Enter}{Enter}");
    const Transaction after = get("1000");
    EXPECT_EQ(after.quantity, 200);
    // 200 x 12.50 = 2500.00, and the kept fees of 25.00 bring the total to 2525.00.
    EXPECT_EQ(after.amount, 250000);
    EXPECT_EQ(after.total, 252500);
    EXPECT_EQ(after.date, t.date);
    EXPECT_FLOAT_EQ(after.current_price, 14.0f);
    EXPECT_FLOAT_EQ(after.highest, 15.0f);
    EXPECT_FLOAT_EQ(after.lowest, 11.0f);
    EXPECT_EQ(after.price_date, t.price_date);
    EXPECT_EQ(after.field18, t.field18);
    EXPECT_EQ(keys(), (std::vector<std::string>{"1000"}));
    expect_index_sound();
}

// Decimal prices: typed with up to four decimals and stored as typed, the
// rows showing two; a transaction opened again keeps every decimal.
TEST_F(PortfolioTest, DecimalPricesAreTypedAndShownAsDecimals) {
    launch_settings().decimal_price_entry = 1;
    run(new_transaction("", "B", "S", "XYZ", "100", "12.3456", "25"));
    Transaction t = get("1000");
    EXPECT_FLOAT_EQ(t.price, 12.3456f);
    EXPECT_EQ(t.amount, 123456);
    EXPECT_EQ(t.total, 125956);
    EXPECT_EQ(text(5, 1, 78).substr(0, 77),
              " 1000 03/02/26 B S XYZ      100   12.35           1234.56   25.00     1259.56");
    // Opened again and left as it is: the same price, not the 12.35 shown.
    run("1000{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}");
    t = get("1000");
    EXPECT_FLOAT_EQ(t.price, 12.3456f);
    EXPECT_EQ(t.amount, 123456);
    expect_index_sound();
}

TEST_F(PortfolioTest, UnitsPerContract) {
    // An equity option with a stored contract size keeps it; a new index
    // option counts 100 units.
    Transaction e = stock('B', "ABC", 2, 3.0f);
    e.security_type = 'E';
    e.units = 50;
    seed("1000", e);
    run("1000{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}" + new_transaction("", "B", "I", "SPX", "2", "3", ""));
    EXPECT_EQ(get("1000").units, 50);
    EXPECT_EQ(get("1000").amount, 30000);
    EXPECT_EQ(get("1001").units, 100);
    EXPECT_EQ(get("1001").amount, 60000);
    expect_index_sound();
}

// Two identical records are seeded and only the first is passed through the entry line, which
// separates what is displayed from what is written back.
TEST_F(PortfolioTest, OlderStockCodeIsShownAndStoredAsS) {
    Transaction t = stock('B', "OLD", 10, 5.0f);
    t.security_type = 'O';
    seed("1000", t);
    seed("1001", t);
    run("1000{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}");
    EXPECT_EQ(text(5, 18, 1), "S");
    EXPECT_EQ(text(6, 18, 1), "S");
    EXPECT_EQ(get("1000").security_type, 'S');
    EXPECT_EQ(get("1001").security_type, 'O');  // only shown, not stored
    expect_index_sound();
}

// Each reserved name is entered, refused, emptied with Ctrl-D and replaced in the same field, so
// the rest of the keys must still fit and the transaction is stored as XYZ.
TEST_F(PortfolioTest, ReservedTickerIsRefused) {
    // The names of the system's own files are no ticker.
    for (const char* reserved : {"SECLIST", "PFT12", "ACCTCODE"}) {
        SCOPED_TRACE(reserved);
        fs::remove(data("PFT1.IDX"));
        fs::remove(data("PFT1.DAT"));
        run(new_transaction("", "B", "S", std::string(reserved) + "{Enter}{Ctrl-D}XYZ", "100", "12 1/2", "25"));
        EXPECT_TRUE(prompted(kTickerNotUsable));
        EXPECT_STREQ(get("1000").ticker.data(), "XYZ");
        expect_index_sound();
    }
}

TEST_F(PortfolioTest, ThePriceFieldHasAHelpPageOfItsOwn) {
    // F1 in the price field: page 26, not the missing account list's page 23.
    run("{Enter}{Enter}BSXYZ{Enter}100{Enter}{F1}", "{Esc}{Esc}{Esc}{Esc}");
    bool shown = false;
    for (const CellBuffer& cells : all_reads) {
        std::string screen;
        for (const Cell& c : cells) screen.push_back(static_cast<char>(c.ch));
        if (screen.find(" Price ") != std::string::npos && screen.find("12 3/8") != std::string::npos) shown = true;
        EXPECT_EQ(screen.find("account list does not"), std::string::npos);
    }
    EXPECT_TRUE(shown);
}

TEST_F(PortfolioTest, TickerNotInTheSecurityListAsksFirst) {
    {
        SeclistFile seclist;  // LISTED is a security without a price file yet
        std::strcpy(seclist.text[1].data(), "LISTED");
        ASSERT_EQ(seclist.call('S', "LISTED"), 0);
    }
    const std::string question = unknown_ticker_question("NEWCO");
    // "N" (or any key but "Y") edits the ticker again; "Y" takes it.
    run(new_transaction("", "B", "S", "NEWCO{Enter}N{Ctrl-D}XYZ", "100", "12 1/2", "25"));
    EXPECT_TRUE(prompted(question));
    run(new_transaction("", "B", "S", "NEWCO{Enter}Y", "1", "2", "0"));
    // A listed symbol, one with a price file, and the ticker the transaction
    // already has are taken without a question.
    all_reads.clear();
    run(new_transaction("", "B", "S", "LISTED", "1", "2", "0") +
        "1001{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}");
    EXPECT_FALSE(prompted("is not in the security list"));
    EXPECT_STREQ(get("1000").ticker.data(), "XYZ");
    EXPECT_STREQ(get("1001").ticker.data(), "NEWCO");
    EXPECT_STREQ(get("1002").ticker.data(), "LISTED");
    expect_index_sound();
}

TEST_F(PortfolioTest, DeletingTheLastTransactionRemovesThePortfolioFiles) {
    seed("1000", stock('B', "XYZ", 1, 1.0f));
    seed("1001", stock('B', "XYZ", 1, 1.0f));
    // Any other transaction asks too, and goes only with "Y".
    run("1000{Ctrl-Backspace}N");
    EXPECT_TRUE(prompted("Delete transaction 1000? (Y/N)"));
    EXPECT_EQ(keys(), (std::vector<std::string>{"1000", "1001"}));
    run("1000{Ctrl-Backspace}Y");
    EXPECT_EQ(keys(), (std::vector<std::string>{"1001"}));
    expect_index_sound();
    // The last one takes the files along: it asks first, and only "Y" deletes.
    run("1001{Ctrl-Backspace}N");
    EXPECT_TRUE(prompted("Delete transaction 1001, the last of this portfolio? (Y/N)"));
    EXPECT_EQ(keys(), (std::vector<std::string>{"1001"}));
    // With "Y" the files go and the account is left for the picker.
    run("1001{Ctrl-Backspace}Y", "{Esc}");
    EXPECT_FALSE(fs::exists(data("PFT1.IDX")));
    EXPECT_FALSE(fs::exists(data("PFT1.DAT")));
    // The next visit starts again from 1000.
    run(kNewBuy);
    EXPECT_EQ(keys(), (std::vector<std::string>{"1000"}));
    expect_index_sound();
}

TEST_F(PortfolioTest, DeletingTheOnlyRowShownBringsBackTheLastPage) {
    for (int n = 1000; n <= 1013; ++n) seed(std::to_string(n), stock('B', "XYZ", 1, 10.0f));
    // 1013 is not on the first page: the window is refilled from it and
    // shows it alone; deleting it leaves the last page of the file.
    run("1013{Ctrl-Backspace}Y");
    EXPECT_EQ(text(5, 2, 4), "1000");
    EXPECT_EQ(text(17, 2, 4), "1012");
    EXPECT_EQ(keys().size(), 13u);
    expect_index_sound();
}

TEST_F(PortfolioTest, StopLossViewFollowsTheStopRule) {
    seed("1000", stock('B', "LONGA", 100, 20.0f, 20.0f, 21.0f, 20.0f));     // stop 18: hold
    seed("1001", stock('B', "LONGB", 100, 20.0f, 24.875f, 30.0f, 20.0f));   // stop 25: sell
    seed("1002", stock('S', "SHORTA", 100, 20.0f, 20.0f, 20.0f, 19.0f));    // stop 22: hold short
    seed("1003", stock('S', "SHORTB", 100, 20.0f, 15.125f, 20.0f, 10.0f));  // stop 15: cover short
    seed("1004", stock('B', "NEVER", 100, 20.0f, 20.0f, 0.0f, 0.0f));       // highest 0: own price
    run("+");
    EXPECT_NE(text(0, 0, 80).find("Stop Loss Analysis"), std::string::npos);
    EXPECT_EQ(text(3, 41, 37), "    current   hi/low    stop      act");
    struct Row {
        int row;
        const char* current;
        const char* hilow;
        const char* stop;
        const char* act;
    };
    const Row rows[] = {
        {5, "20", "21", "18", "H "},     {6, "24 7/8", "30", "25", "S "}, {7, "20", "19", "22", "HS"},
        {8, "15 1/8", "10", "15", "CS"}, {9, "20", "20", "18", "H "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(text(r.row, 45, 10).substr(0, std::strlen(r.current)), r.current);
        EXPECT_EQ(text(r.row, 55, 10).substr(0, std::strlen(r.hilow)), r.hilow);
        EXPECT_EQ(text(r.row, 65, 10).substr(0, std::strlen(r.stop)), r.stop);
        EXPECT_EQ(text(r.row, 76, 2), r.act);
        const bool crossed = r.act[0] == 'S' || r.act[0] == 'C';
        EXPECT_EQ((attr(r.row, 76) & 0x80) != 0, crossed) << "blink bit";
        EXPECT_EQ((attr(r.row, 77) & 0x80) != 0, crossed) << "blink bit";
        EXPECT_EQ(attr(r.row, 45) & 0x80, 0);
    }
}

TEST_F(PortfolioTest, CurrentPortfolioView) {
    Transaction t = stock('B', "TEN", 100, 10.0f, 12.0f, 12.0f, 10.0f);
    t.fees = 2000;
    t.total = 102000;
    t.date = kToday;  // held one day: aroi = roi x 360
    seed("1000", t);
    Transaction future = t;
    // A trade dated after today has no holding time to scale by, so its yearly return is shown as
    // 00.
    future.date = kToday + 5;
    seed("1001", future);
    run("++");
    EXPECT_NE(text(0, 0, 80).find("Current Portfolio"), std::string::npos);
    EXPECT_EQ(text(3, 41, 35), "          cost    profit roi   aroi");
    EXPECT_EQ(text(5, 45, 10), "   1020.00");
    // 100 x 12.00 = 1200.00, less the cost of 1020.00, less the 20.00 of fees once more, leaves
    // 160.00.
    EXPECT_EQ(text(5, 55, 10), "    160.00");
    EXPECT_EQ(text(5, 66, 3), " 16");
    // The yearly figure comes from the unrounded return: 160 / 1020 is 15.686 percent, times 360
    // gives 5647. The rounded 16 would have given 5760.
    EXPECT_EQ(text(5, 72, 6), " 5647 ");
    EXPECT_EQ(text(6, 72, 4), " 00 ");
}

// The current view of positions up to the record's limit and past it: the
// same figures as the profit report, marked where a column is too narrow.
TEST_F(PortfolioTest, CurrentViewOfLargePositions) {
    ASSERT_EQ(kToday, kReportDay);
    seed_portfolio("1", large_positions());
    run("++");
    EXPECT_EQ(text(5, 45, 31), "       .06       .07  117   116");
    EXPECT_EQ(text(6, 45, 31), "1000025.00 *********  1400  139");
    EXPECT_EQ(text(7, 45, 31), " *********  -1672.94  00    00 ");
    EXPECT_EQ(text(8, 45, 31), " ********* *********  205   205");
}

TEST_F(PortfolioTest, PlusStepsTheViewsAndKeepsTheFirstRow) {
    for (int n = 1000; n < 1020; ++n) seed(std::to_string(n), stock('B', "XYZ", 1, 10.0f));
    const char* titles[] = {"Enter Transaction  ", "Stop Loss Analysis ", "Current Portfolio  ", "Realized Gains     ",
                            "Enter Transaction  "};
    for (int plus = 0; plus <= 4; ++plus) {
        SCOPED_TRACE(plus);
        run("{Down}{Down}" + std::string(static_cast<size_t>(plus), '+'));
        EXPECT_EQ(text(0, 37, 19), titles[plus]);
        EXPECT_EQ(text(5, 2, 4), "1002");
        EXPECT_EQ(text(17, 2, 4), "1014");
        reset_portfolio_state();
    }
}

// The older price date is on the first record and yesterday's on the second, so a date simply
// taken from the last row painted would fail.
TEST_F(PortfolioTest, OldestPriceDateIsTheEarliestPainted) {
    Transaction t = stock('B', "XYZ", 1, 10.0f);
    t.price_date = kToday - 40;
    seed("1000", t);
    seed("1001", stock('B', "XYZ", 1, 10.0f));
    // With no keys typed, the screen looked at is the one first painted for the account.
    run("");
    EXPECT_EQ(text(1, 70, 8), day_text(static_cast<DayNumber>(kToday - 40)));
}

// Another program working on the open portfolio while the screen has a
// transaction on its edit line: a second portfolio screen in a process of
// its own typing `keys`, or orbreport with `args`.
std::function<void()> second_screen(const std::string& keys) {
    return [keys] {
        const ToolRun r = run_in_directory(fs::current_path().string(), built_program("tests/second_screen").string(),
                                           std::to_string(kToday) + " " + shell_quote(keys));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    };
}
std::function<void()> orbreport(const std::string& args) {
    return [args] {
        const ToolRun r =
            run_in_directory(fs::current_path().string(), built_program("tools/orbreport/orbreport").string(),
                             "--day 2026-03-02 " + args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    };
}

// The screen picks account 1 and opens transaction 1000 (six keys: the
// fourth digit ends the number field), then
// the other program runs, then the screen types `keys` and leaves.
struct Meanwhile {
    PortfolioTest* test;
    std::vector<CellBuffer> reads;
    void run(const std::string& keys, std::function<void()> other) {
        VirtualTerminal vt("1{Enter}1000" + keys + "{Esc}{Esc}");
        InterruptedTerminal t(vt, 6, std::move(other));
        use_terminal(&t);
        run_portfolio();
        use_terminal(nullptr);
        EXPECT_FALSE(vt.overrun()) << keys;
        EXPECT_EQ(vt.keys_left(), 0u) << keys;
        reads = vt.screens_at_reads();
    }
    // The screen at the first key read with `message` on row 24.
    const CellBuffer* told(const std::string& message) const {
        for (const CellBuffer& cells : reads) {
            std::string row;
            for (int c = 0; c < 80; ++c) row.push_back(static_cast<char>(cells[static_cast<size_t>(24 * 80 + c)].ch));
            if (row.find(message) != std::string::npos) return &cells;
        }
        return nullptr;
    }
};

std::string row_of(const CellBuffer& cells, int row) {
    std::string out;
    for (int c = 0; c < 80; ++c) out.push_back(static_cast<char>(cells[static_cast<size_t>(row * 80 + c)].ch));
    return out;
}

// Keys from the open transaction 1000 (100 XYZ at 12 1/2, fees 25) to its store.
const std::string kNewQuantity200 = "{Enter}{Enter}{Enter}{Enter}{Ctrl-D}200{Enter}{Enter}{Enter}";
const std::string kNewFees30 = "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Ctrl-D}30{Enter}";
// The same typed by the second screen, from the account picker to leaving.
std::string other_screen_keys(const std::string& change) { return "1{Enter}1000" + change + "{Esc}{Esc}"; }

TEST_F(PortfolioTest, TwoScreensOnOneTransactionLoseNoUpdate) {
    struct Case {
        const char* what;
        std::string mine, theirs;
        bool conflict;
        const char* ticker;
        int16_t quantity;
        int32_t fees, total;
    };
    const Case cases[] = {
        {"different fields: both kept", kNewFees30, "{Enter}{Enter}{Enter}{Ctrl-D}BIG{Enter}{Enter}{Enter}{Enter}",
         false, "BIG", 100, 3000, 128000},
        {"the same change: no conflict", kNewQuantity200, kNewQuantity200, false, "XYZ", 200, 2500, 252500},
        {"one field both changed: told, the file's kept", kNewQuantity200 + "{Esc}",
         "{Enter}{Enter}{Enter}{Enter}{Ctrl-D}300{Enter}{Enter}{Enter}", true, "XYZ", 300, 2500, 377500},
        {"fees here, quantity there: the total is both's, told", kNewFees30 + "{Esc}", kNewQuantity200, true, "XYZ",
         200, 2500, 252500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(data("PFT1.IDX"));
        fs::remove(data("PFT1.DAT"));
        Transaction t = stock('B', "XYZ", 100, 12.5f);
        t.fees = 2500;
        t.total = 127500;
        seed("1000", t);
        Meanwhile m{this, {}};
        m.run(c.mine, second_screen(other_screen_keys(c.theirs)));
        const Transaction after = get("1000");
        EXPECT_STREQ(after.ticker.data(), c.ticker);
        EXPECT_EQ(after.quantity, c.quantity);
        EXPECT_EQ(after.fees, c.fees);
        EXPECT_EQ(after.total, c.total);
        const CellBuffer* told = m.told(kChangedMeanwhile);
        EXPECT_EQ(told != nullptr, c.conflict);
        if (told) {
            // The edit line shows the record as the file holds it.
            EXPECT_EQ(row_of(*told, 21).substr(29, 5), std::to_string(c.quantity) + "  ");
            EXPECT_EQ(row_of(*told, 5).substr(29, 5), std::to_string(c.quantity) + "  ");
        }
        expect_index_sound();
    }
}

TEST_F(PortfolioTest, ScreenAndPriceUpdateLoseNoUpdate) {
    // 14 on Friday, the last trading day of the fixture's price file (its
    // header ends on the Sunday after).
    write_close("XYZ", kToday - 30, kToday - 3, 140000);
    Transaction t = stock('B', "XYZ", 100, 12.5f);
    t.fees = 2500;
    t.total = 127500;
    seed("1000", t);
    Meanwhile m{this, {}};
    m.run(kNewQuantity200, orbreport("update 1"));
    const Transaction after = get("1000");
    EXPECT_EQ(after.quantity, 200);  // the screen's change
    EXPECT_EQ(after.total, 252500);
    EXPECT_FLOAT_EQ(after.current_price, 14.0f);  // the update's prices
    EXPECT_FLOAT_EQ(after.highest, 14.0f);
    EXPECT_EQ(after.price_date, kToday - 3);
    expect_index_sound();
}

TEST_F(PortfolioTest, StoreAfterThePortfolioWasDeletedIsRefused) {
    struct Case {
        const char* what;
        std::string keys;
    };
    // The notice of the refused store waits for a key; then the entry line
    // says the transaction was not stored.
    const Case cases[] = {
        {"a changed transaction", kNewQuantity200 + "{Enter}"},
        {"a new transaction", "{Esc}" + kNewBuy + "{Enter}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seed("1000", stock('B', "XYZ", 100, 12.5f));
        Meanwhile m{this, {}};
        m.run(c.keys, [this] {
            fs::remove(data("PFT1.IDX"));
            fs::remove(data("PFT1.DAT"));
            fs::remove(data("PFT1.JNL"));
        });
        EXPECT_NE(m.told("PFT1.DAT was deleted or replaced by another program: nothing was stored"), nullptr);
        EXPECT_NE(m.told(kNotStored), nullptr);
        EXPECT_FALSE(fs::exists(data("PFT1.IDX")));
        EXPECT_FALSE(fs::exists(data("PFT1.DAT")));
    }
}

TEST_F(PortfolioTest, PlusRepaintsTheRowsFromTheFile) {
    for (int n = 1000; n < 1005; ++n) seed(std::to_string(n), stock('B', n == 1002 ? "GONE" : "KEPT", 1, 10.0f));
    // Another screen deletes 1002 while this one shows it; "+" then shows
    // the rows as the file holds them, each with its own right part.
    VirtualTerminal vt("1{Enter}+{Esc}{Esc}");
    InterruptedTerminal t(vt, 2, second_screen("1{Enter}1002{Ctrl-Backspace}Y{Esc}{Esc}"));
    use_terminal(&t);
    run_portfolio();
    use_terminal(nullptr);
    EXPECT_FALSE(vt.overrun());
    const auto& reads = vt.screens_at_reads();
    ASSERT_GE(reads.size(), 2u);
    const CellBuffer& after = reads[reads.size() - 2];  // at the Esc that leaves the account
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row_of(after, 5 + r).substr(2, 4), std::to_string(r < 2 ? 1000 + r : 1001 + r));
        EXPECT_EQ(row_of(after, 5 + r).substr(20, 4), "KEPT");
    }
    EXPECT_EQ(row_of(after, 9).substr(1, 78), std::string(78, ' '));
}

}  // namespace

namespace {

// The close record of a transaction of account 1 (found false when none).
CloseRecord close_of(const std::string& number, bool& found) {
    bool ok = true;
    const auto closes = read_close_list("1", ok);
    EXPECT_TRUE(ok);
    const auto it = closes.find(number);
    found = it != closes.end();
    return found ? it->second : CloseRecord{};
}

TEST_F(PortfolioTest, ClosingPositions) {
    struct Case {
        const char* what;
        Transaction seeded;
        std::string keys;  // from the account's first field
        // The transactions after the close: number, quantity, amount, fees, total, status.
        struct Row {
            std::string number;
            int16_t quantity;
            int32_t amount, fees, total;
            char status;
        };
        std::vector<Row> after;
        std::string closed;  // the number of the closed transaction
        CloseRecord close;
        std::string told;
    };
    Transaction long_buy = stock('B', "XYZ", 100, 12.5f);
    long_buy.fees = 2500;
    long_buy.total = 127500;
    Transaction short_sale = stock('S', "BIG", 100, 20.0f);
    short_sale.fees = 2500;
    short_sale.total = 197500;
    Transaction option = stock('B', "SPX", 5, 2.5f);
    option.security_type = 'E';
    option.units = 100;
    option.amount = 125000;
    option.fees = 1500;
    option.total = 126500;
    const Case cases[] = {
        {"a full close (the date left empty: today)",
         long_buy,
         "1000{Ctrl-E}{Enter}{Enter}{Ctrl-D}15{Enter}10{Enter}",
         {{"1000", 100, 125000, 2500, 127500, 'C'}},
         "1000",
         {kToday, 15.0f, 150000, 1000, 100, 0},
         "Transaction 1000 closed."},
        {"a part of a long position",
         long_buy,
         "1000{Ctrl-E}{Enter}{Ctrl-D}40{Enter}{Ctrl-D}15{Enter}10{Enter}",
         {{"1000", 60, 75000, 1500, 76500, 'A'}, {"1001", 40, 50000, 1000, 51000, 'C'}},
         "1001",
         {kToday, 15.0f, 60000, 1000, 40, 1000},
         "40 of transaction 1000 closed as 1001."},
        {"a part of a short position, dated",
         short_sale,
         "1000{Ctrl-E}02/27/26{Ctrl-D}30{Enter}{Ctrl-D}18{Enter}5{Enter}",  // a whole date ends the field
         {{"1000", 70, 140000, 1750, 138250, 'A'}, {"1001", 30, 60000, 750, 59250, 'C'}},
         "1001",
         {static_cast<DayNumber>(kToday - 3), 18.0f, 54000, 500, 30, 1000},
         "30 of transaction 1000 closed as 1001."},
        {"an option of 100 units",
         option,
         "1000{Ctrl-E}{Enter}{Enter}{Ctrl-D}4{Enter}15{Enter}",
         {{"1000", 5, 125000, 1500, 126500, 'C'}},
         "1000",
         {kToday, 4.0f, 200000, 1500, 5, 0},
         "Transaction 1000 closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"PFT1.IDX", "PFT1.DAT", "PFC1.IDX", "PFC1.DAT"}) fs::remove(data(f));
        seed("1000", c.seeded);
        run(c.keys);
        EXPECT_TRUE(prompted(c.told));
        const auto rows = read_portfolio("1");
        ASSERT_EQ(rows.size(), c.after.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].first, c.after[i].number);
            EXPECT_EQ(rows[i].second.quantity, c.after[i].quantity) << i;
            EXPECT_EQ(rows[i].second.amount, c.after[i].amount) << i;
            EXPECT_EQ(rows[i].second.fees, c.after[i].fees) << i;
            EXPECT_EQ(rows[i].second.total, c.after[i].total) << i;
            EXPECT_EQ(rows[i].second.status, c.after[i].status) << i;
            EXPECT_EQ(rows[i].second.units, c.seeded.units) << i;
        }
        bool found = false;
        EXPECT_EQ(close_of(c.closed, found), c.close);
        EXPECT_TRUE(found);
        expect_index_sound();
        EXPECT_TRUE(index_pair_sound(data_path("PFC1"), kCloseRecordLength));
    }
}

TEST_F(PortfolioTest, UndoingACloseAndWhatAClosedPositionNoLongerDoes) {
    Transaction t = stock('B', "XYZ", 100, 20.0f, 15.0f, 30.0f, 15.0f);  // its stop is crossed
    seed("1000", t);
    run("1000{Ctrl-E}{Enter}{Ctrl-D}40{Enter}{Ctrl-D}25{Enter}{Enter}");
    ASSERT_EQ(keys(), (std::vector<std::string>{"1000", "1001"}));
    // The closed part: no action on the stop loss screen, its realized gain
    // on the fourth, which row 18 sums up; it cannot be changed.
    run("1001{Enter}{Enter}{Enter}{Enter}{Ctrl-D}50{Enter}{Enter}{Enter}+");
    EXPECT_TRUE(prompted(kClosedNotChanged));
    EXPECT_EQ(get("1001").quantity, 40);
    EXPECT_EQ(text(6, 45, 15), "closed 03/02/26");
    EXPECT_EQ(text(5, 76, 2), "S ");  // the open rest still crossed
    run("++");
    EXPECT_EQ(text(0, 37, 19), "Realized Gains     ");
    EXPECT_EQ(text(6, 35, 44), "    800.00 03/02/26   1000.00    200.00   10");  // cost, closed, proceeds, gain, days
    EXPECT_EQ(text(3, 35, 44), "cost       closed    proceeds      gain days");
    EXPECT_NE(row_text(18).find(" realized gain 200.00 in 1 close "), std::string::npos) << row_text(18);
    EXPECT_EQ(text(5, 35, 18), "20                ");  // the open rest: its price, nothing realized
    reset_portfolio_state();
    // Ctrl-E on a closed one is refused; Ctrl-U asks, and N keeps the close.
    run("1001{Ctrl-E}1001{Ctrl-U}N");
    EXPECT_TRUE(prompted("This transaction is not open."));
    EXPECT_TRUE(prompted("Undo the close of transaction 1001? (Y/N)"));
    EXPECT_EQ(get("1001").status, kClosedStatus);
    // Y: the part joins its rest again, as it was.
    run("1001{Ctrl-U}Y");
    EXPECT_TRUE(prompted("Transaction 1001 is open again."));
    EXPECT_EQ(keys(), (std::vector<std::string>{"1000"}));
    const Transaction back = get("1000");
    EXPECT_EQ(back.quantity, t.quantity);
    EXPECT_EQ(back.amount, t.amount);
    EXPECT_EQ(back.total, t.total);
    EXPECT_EQ(back.status, 'A');
    bool found = true;
    close_of("1001", found);
    EXPECT_FALSE(found);
    expect_index_sound();
    EXPECT_TRUE(index_pair_sound(data_path("PFC1"), kCloseRecordLength));
}

}  // namespace

namespace {

TEST_F(PortfolioTest, IncomeIsEnteredOnAListScreenFromThePortfolio) {
    seed("1000", stock('B', "XYZ", 100, 12.5f));
    // Ctrl-N: the income list; number 1, today, XYZ, a dividend of 125.50;
    // number 2, interest on cash, letters in the amount not taken; Esc back
    // to the portfolio.
    run("{Ctrl-N}1{Enter}{Enter}XYZ{Enter}D125.5{Enter}Q1 dividend{Enter}"
        "2{Enter}02/27/26{Enter}Iabc{Enter}{Ctrl-D}3{Enter}{Enter}{Esc}");
    bool ok = false;
    const std::vector<IncomeRecord> income = read_income("1", ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(income.size(), 2u);
    EXPECT_EQ(income[0].number, "1");
    EXPECT_EQ(income[0].date, kToday);
    EXPECT_STREQ(income[0].ticker.data(), "XYZ");
    EXPECT_EQ(income[0].kind, 'D');
    EXPECT_EQ(income[0].amount, 12550);
    EXPECT_STREQ(income[0].note.data(), "Q1 dividend");
    EXPECT_EQ(income[1].date, kToday - 3);
    EXPECT_EQ(income[1].kind, 'I');
    EXPECT_STREQ(income[1].ticker.data(), "");
    EXPECT_EQ(income[1].amount, 300);
    EXPECT_TRUE(index_pair_sound(data_path("PFI1"), kIncomeRecordLength));
    // Back on the portfolio screen as it was.
    EXPECT_EQ(text(5, 2, 4), "1000");
    EXPECT_NE(row_text(23).find("Ctrl-N income"), std::string::npos);
}

}  // namespace
