// Broker statements: sample exports of each form, written for these tests
// from the forms' public descriptions (no real account data), with their
// traps; what is stored, what is listed as not imported, and the round
// trip through the transaction export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "portfolio/portfolio_records.h"
#include "portfolio/positions.h"
#include "portfolio/statement_import.h"
#include "portfolio/transaction_export.h"
#include "storage/codec.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "texts/date_text.h"
#include "texts/day_number.h"

namespace {

// A title line, "$", thousands separators, parentheses, an "as of" date,
// an option symbol, a sale, a dividend, a ticker that cannot be stored, a
// fraction of a share and the total row.
const char* const kSchwab =
    "\"Transactions  for account XXXX-1234 as of 03/02/2026 08:15 PM ET\"\n"
    "\"Date\",\"Action\",\"Symbol\",\"Description\",\"Quantity\",\"Price\",\"Fees & Comm\",\"Amount\",\n"
    "\"02/27/2026\",\"Buy\",\"NVDA\",\"NVIDIA CORP\",\"1,000\",\"$120.50\",\"$0.65\",\"($120,500.65)\",\n"
    "\"02/26/2026 as of 02/25/2026\",\"Sell Short\",\"TSLA\",\"TESLA "
    "INC\",\"50\",\"$1,210.25\",\"$1.00\",\"$60,511.50\",\n"
    "\"02/24/2026\",\"Buy to Open\",\"NVDA 01/15/2027 145.00 P\",\"PUT NVIDIA CORP $145 EXP "
    "01/15/27\",\"3\",\"$4.25\",\"$1.95\",\"($1,276.95)\",\n"
    "\"02/23/2026\",\"Sell\",\"AAPL\",\"APPLE INC\",\"10\",\"$200.00\",\"$0.10\",\"$1,999.90\",\n"
    "\"02/20/2026\",\"Qualified Dividend\",\"MSFT\",\"MICROSOFT CORP\",\"\",\"\",\"\",\"$12.34\",\n"
    "\"02/19/2026\",\"Buy\",\"BRK.B\",\"BERKSHIRE HATHAWAY\",\"5\",\"$400.00\",\"\",\"($2,000.00)\",\n"
    "\"02/18/2026\",\"Buy\",\"AMD\",\"ADVANCED MICRO DEVICES\",\"2.5\",\"$100.00\",\"\",\"($250.00)\",\n"
    "\"Transactions Total\",\"\",\"\",\"\",\"\",\"\",\"\",\"$-61,265.70\",\n";

// A Flex report with header and trailer records: negative quantities and
// commissions, an index option as an OCC code with its multiplier, a
// closing sale, a trade dated after today.
const char* const kFlex =
    "\"BOF\",\"U1234567\",\"TradesQuery\",\"1\",\"20260302\",\"20260302\",\"20260302181500\"\n"
    "\"BOA\",\"U1234567\"\n"
    "\"BOS\",\"TRNT\",\"Trades; trade date basis\"\n"
    "\"HEADER\",\"TRNT\",\"ClientAccountID\",\"CurrencyPrimary\",\"AssetClass\",\"Symbol\",\"Description\","
    "\"Multiplier\","
    "\"TradeID\",\"TradeDate\",\"Quantity\",\"TradePrice\",\"IBCommission\",\"Buy/Sell\",\"Open/"
    "CloseIndicator\",\"UnderlyingSymbol\"\n"
    "\"DATA\",\"TRNT\",\"U1234567\",\"USD\",\"STK\",\"NVDA\",\"NVIDIA "
    "CORP\",\"1\",\"9001\",\"20260227\",\"200\",\"120.5\",\"-1.00\",\"BUY\",\"O\",\"\"\n"
    "\"DATA\",\"TRNT\",\"U1234567\",\"USD\",\"OPT\",\"SPX   260320C05000000\",\"SPX 20MAR26 5000 "
    "C\",\"100\",\"9002\",\"20260226\",\"-2\",\"35.10\",\"-2.10\",\"SELL\",\"O\",\"SPX\"\n"
    "\"DATA\",\"TRNT\",\"U1234567\",\"USD\",\"STK\",\"AAPL\",\"APPLE "
    "INC\",\"1\",\"9003\",\"20260225\",\"-100\",\"201.00\",\"-1.00\",\"SELL\",\"C\",\"\"\n"
    "\"DATA\",\"TRNT\",\"U1234567\",\"USD\",\"STK\",\"MSFT\",\"MICROSOFT\",\"1\",\"9004\",\"20260305\",\"10\",\"400\","
    "\"-1.00\",\"BUY\",\"O\",\"\"\n"
    "\"EOS\",\"TRNT\",\"4\"\n"
    "\"EOA\",\"U1234567\"\n"
    "\"EOF\",\"1\"\n";

// Descriptions over several lines, an option in the description, a sale,
// a deposit, a fraction of a share, and the disclaimer row at the end
// after blank lines.
const char* const kRobinhood =
    "\"Activity Date\",\"Process Date\",\"Settle Date\",\"Instrument\",\"Description\",\"Trans "
    "Code\",\"Quantity\",\"Price\",\"Amount\"\n"
    "\"2/27/2026\",\"2/27/2026\",\"3/2/2026\",\"NVDA\",\"NVIDIA\nCUSIP: "
    "67066G104\",\"Buy\",\"10\",\"$120.50\",\"($1,205.00)\"\n"
    "\"2/26/2026\",\"2/26/2026\",\"2/27/2026\",\"NVDA\",\"NVDA 1/15/2027 Put "
    "$145.00\",\"STO\",\"2\",\"$5.10\",\"$1,019.94\"\n"
    "\"2/25/2026\",\"2/25/2026\",\"2/26/2026\",\"TSLA\",\"Tesla\nCUSIP: "
    "88160R101\",\"Sell\",\"5\",\"$250.00\",\"$1,250.00\"\n"
    "\"2/24/2026\",\"2/24/2026\",\"2/24/2026\",\"\",\"ACH Deposit\",\"ACH\",\"\",\"\",\"$5,000.00\"\n"
    "\"2/23/2026\",\"2/23/2026\",\"2/25/2026\",\"AMD\",\"AMD\nCUSIP: "
    "007903107\",\"Buy\",\"0.5\",\"$100.00\",\"($50.00)\"\n"
    "\n\n"
    "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"The data provided is for informational purposes only.\nPlease "
    "consult a "
    "professional tax service.\"\n";

const char* const kGeneric =
    "Trade Date,Type,Ticker,Shares,Unit Price,Commission\n"
    "2026-02-27,BUY,IBM,100,250.125,4.95\n"
    "2026-02-26,SHORT,XOM,30,110,0\n"
    "2026-02-25,COVER,XOM,30,108,0\n"
    "2026-02-24,BUY,IBM,40000,1,0\n"
    "2026-02-23,BUY,IBM,abc,1,0\n"
    "2026-02-30,BUY,IBM,1,1,0\n"
    "2026-02-20,BUY,IBM,1,0.05,0\n"
    "2026-02-19,DIVIDEND,IBM,,,\n";

// One expected record. Number and date are texts because they are compared with the stored number
// and with the date written in ISO form; the price is a whole number so that no float rounding
// enters the comparison: 12102500 stands for 1,210.25.
struct Stored {
    const char* number;
    const char* date;
    char direction, type;
    const char* ticker;
    int16_t quantity, units;
    int64_t price;  // ten-thousandths
    int32_t fees;   // cents
};

struct Case {
    const char* name;
    const char* text;
    const char* form;
    std::vector<Stored> stored;
    // These are searched for in the joined messages, so an entry may stop before the message ends.
    // The number of entries is compared separately, which makes an unexpected refusal fail the
    // test too.
    std::vector<std::string> not_imported;  // "line N: ..." starts
};

// Fixes what the import would otherwise take from its surroundings: the system parameters are
// loaded and today is a set day, so date checks and price dates give the same result whenever the
// tests run.
class StatementTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        load_system_parameters();
        // Today must lie between the newest trade that is to be stored, 2026-02-27, and the Flex
        // row dated 20260305, which is to be refused as a future trade. Moving this day changes
        // the expected lists.
        launch_settings().current_day = day_from_date(2026, 3, 2);
    }
};

// Takes each form through a dry run, a real import, a comparison field by field and a second
// import of the same text. The order matters: the dry run is checked against an account that is
// still empty, and the repeat needs the rows stored before it.
TEST_F(StatementTest, EachBrokerFormStoresItsTradesAndListsTheRest) {
    const std::vector<Case> cases{
        {"Schwab",
         kSchwab,
         "Charles Schwab",
         {{"1000", "2026-02-27", 'B', 'S', "NVDA", 1000, 1, 1205000, 65},
          {"1001", "2026-02-25", 'S', 'S', "TSLA", 50, 1, 12102500, 100},
          {"1002", "2026-02-24", 'B', 'E', "NVDA", 3, 100, 42500, 195}},
         {"line 1: a title line", "line 6: a sale of 10 AAPL (Sell), but 0 are held long on that day",
          "line 7: \"Qualified Dividend\" is not a trade", "line 8: symbol \"BRK.B\" cannot be a ticker",
          "line 9: quantity 2.5 is not a whole number", "line 10: a total or trailer row"}},
        {"Flex",
         kFlex,
         "Interactive Brokers Flex",
         {{"1000", "2026-02-27", 'B', 'S', "NVDA", 200, 1, 1205000, 100},
          {"1001", "2026-02-26", 'S', 'I', "SPX", 2, 100, 351000, 210}},
         {"line 1: a header or trailer record", "line 2: a header or trailer record",
          "line 3: a header or trailer record", "line 7: a sale of 100 AAPL (SELL), but 0 are held long",
          "line 8: date 20260305 lies after today", "line 9: a header or trailer record",
          "line 10: a header or trailer record", "line 11: a header or trailer record"}},
        {"Robinhood",
         kRobinhood,
         "Robinhood",
         {{"1000", "2026-02-27", 'B', 'S', "NVDA", 10, 1, 1205000, 0},
          {"1001", "2026-02-26", 'S', 'E', "NVDA", 2, 100, 51000, 0}},
         {"line 5: a sale of 5 TSLA (Sell), but 0 are held long", "line 7: \"ACH\" is not a trade",
          "line 8: quantity 0.5 is not a whole number", "line 12: no action: not a trade"}},
        {"generic",
         kGeneric,
         "generic",
         {{"1000", "2026-02-27", 'B', 'S', "IBM", 100, 1, 2501250, 495},
          {"1001", "2026-02-26", 'S', 'S', "XOM", 30, 1, 1100000, 0}},
         {"line 4: a cover of 30 XOM (COVER), but 0 are held short on that day",
          "line 5: quantity 40000 is outside 1 to 32767", "line 6: quantity \"abc\" is not a number",
          "line 7: date \"2026-02-30\" is not a date", "line 8: price 0.05 is below 1/16",
          "line 9: \"DIVIDEND\" is not a trade"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first letter of the form gives accounts AS, AF, AR and Ag. Each case thus has a
        // portfolio of its own and can expect its first number to be 1000; a new case needs a name
        // with another first letter.
        const std::string account = std::string("A") + c.name[0];
        StatementResult dry;
        ASSERT_EQ(import_statement(c.text, account, true, dry), 1) << (dry.problems.empty() ? "" : dry.problems[0]);
        std::string dry_listed;
        for (const ImportProblem& p : dry.not_imported) dry_listed += p.message + "\n";
        EXPECT_EQ(dry.stored.size(), c.stored.size()) << dry_listed;
        std::vector<PortfolioRecord> held;
        std::string problem;
        // Reading an account that holds nothing succeeds with an empty list, so the result 1 and
        // the empty list are two separate checks.
        ASSERT_EQ(read_portfolio_records(account, held, problem), 1);
        EXPECT_TRUE(held.empty()) << "a dry run stores nothing";

        StatementResult r;
        ASSERT_EQ(import_statement(c.text, account, false, r), 1) << (r.problems.empty() ? "" : r.problems[0]);
        EXPECT_EQ(r.form, c.form);
        ASSERT_EQ(read_portfolio_records(account, held, problem), 1);
        // Stops the test on a mismatch, because the loop below uses the index of the expected rows
        // for the stored ones as well.
        ASSERT_EQ(held.size(), c.stored.size());
        for (size_t i = 0; i < c.stored.size(); ++i) {
            const Stored& e = c.stored[i];
            const Transaction t = decode_transaction(held[i].bytes);
            SCOPED_TRACE(e.number);
            EXPECT_EQ(held[i].number, e.number);
            EXPECT_EQ(iso_date_text(t.date), e.date);
            EXPECT_EQ(t.direction, e.direction);
            EXPECT_EQ(t.security_type, e.type);
            EXPECT_STREQ(t.ticker.data(), e.ticker);
            EXPECT_EQ(t.quantity, e.quantity);
            EXPECT_EQ(t.units, e.units);
            // Offsets 14 and 33 are the price and the current price in the record. Both are read
            // from the bytes in ten-thousandths, past the decoded floats, so the comparison is
            // exact; a fresh import starts with the trade price as its current price.
            EXPECT_EQ(price_units(held[i].bytes, 14), e.price);
            EXPECT_EQ(price_units(held[i].bytes, 33), e.price);
            EXPECT_EQ(t.fees, e.fees);
            // Ten-thousandths become cents by dividing by 100, and the 50 rounds to the nearest
            // cent. For 1000 NVDA at 120.50: 1000 x 1 x 1205000 = 1205000000, which gives 12050000
            // cents, or 120,500.00.
            const int64_t amount = (e.quantity * e.units * e.price + 50) / 100;
            EXPECT_EQ(t.amount, amount);
            // Fees raise the cost of a purchase and lower the proceeds of a short sale. The NVDA
            // purchase comes to 120,500.00 + 0.65 = 120,500.65 and the TSLA short to 60,512.50 -
            // 1.00 = 60,511.50, the amounts in the Schwab sample.
            EXPECT_EQ(t.total, e.direction == 'B' ? amount + e.fees : amount - e.fees);
            EXPECT_EQ(t.status, 'A');
            // The price date is the day of the import, not the trade date.
            EXPECT_EQ(t.price_date, launch_settings().current_day);
        }
        std::string listed;
        // Joined into one text so that a failed check can print the whole list, and so that the
        // expected starts are found whatever their order.
        for (const ImportProblem& p : r.not_imported) listed += p.message + "\n";
        EXPECT_EQ(r.not_imported.size(), c.not_imported.size()) << listed;
        for (const std::string& n : c.not_imported) EXPECT_NE(listed.find(n), std::string::npos) << n << "\n" << listed;

        // Imported again: nothing new, every stored row told as imported before.
        StatementResult again;
        // A repeat is not an error: the call still returns 1 and reports the known rows among
        // those not imported.
        ASSERT_EQ(import_statement(c.text, account, false, again), 1);
        EXPECT_TRUE(again.stored.empty());
        size_t before = 0;
        // The rows refused the first time are listed again with their own reasons, so the messages
        // are counted by their wording instead of by the size of the list. A found text adds 1, a
        // missing one 0.
        for (const ImportProblem& p : again.not_imported)
            before += p.message.find("imported before") != std::string::npos;
        EXPECT_EQ(before, c.stored.size());
        std::vector<PortfolioRecord> after;
        ASSERT_EQ(read_portfolio_records(account, after, problem), 1);
        EXPECT_EQ(after.size(), held.size());
    }
}

TEST_F(StatementTest, AnAccountTheAccountListLacksIsRefused) {
    // With a list in place, an account has to be on it. The other tests here import without
    // seeding a list and are not refused.
    seed_accounts({{"12", "Main", "Broker", "10", "20", "30"}});
    StatementResult r;
    EXPECT_EQ(import_statement(kGeneric, "13", false, r), 0);
    EXPECT_EQ(r.problems, std::vector<std::string>{"account 13 is not in the account list; add it there first"});
    std::vector<PortfolioRecord> held;
    std::string problem;
    ASSERT_EQ(read_portfolio_records("13", held, problem), 1);
    EXPECT_TRUE(held.empty());
    // The same text is accepted for the listed account, which shows that the refusal came from the
    // account and not from the rows. The result object is used again after the failed call and
    // must hold just the new rows.
    EXPECT_EQ(import_statement(kGeneric, "12", false, r), 1);
    EXPECT_EQ(r.stored.size(), 2u);
}

TEST_F(StatementTest, TwoEqualFillsAreTwoRowsAndAnOverlappingStatementAddsOnlyItsNewRows) {
    const std::string first =
        "Date,Action,Symbol,Quantity,Price,Fees\n"
        "2026-02-27,Buy,IBM,10,250,1\n"
        "2026-02-27,Buy,IBM,10,250,1\n";
    // Holds three equal IBM fills where the account already has two. Recognising a row by its
    // contents alone would drop the third as a duplicate, so equal rows have to be counted: 3 in
    // the file less 2 stored leaves 1 new.
    const std::string second = first + "2026-02-27,Buy,IBM,10,250,1\n2026-02-26,Buy,XOM,5,100,0\n";
    StatementResult r;
    ASSERT_EQ(import_statement(first, "12", false, r), 1);
    EXPECT_EQ(r.stored.size(), 2u);
    ASSERT_EQ(import_statement(second, "12", false, r), 1);
    ASSERT_EQ(r.stored.size(), 2u);
    EXPECT_STREQ(r.stored[0].second.ticker.data(), "IBM");
    // The two fills of the first import took 1000 and 1001, so the third one continues at 1002.
    EXPECT_EQ(r.stored[0].first, "1002");
    EXPECT_STREQ(r.stored[1].second.ticker.data(), "XOM");
}

// Sales and covers close the oldest open positions of their ticker first,
// in part where the quantity ends inside one, the fees shared in cents.
TEST_F(StatementTest, SalesAndCoversCloseTheOldestPositionsFirst) {
    const std::string text =
        "Date,Action,Symbol,Quantity,Price,Fees\n"
        "2026-02-27,Sell,IBM,50,260,3.00\n"
        "2026-02-27,Buy to Cover,XOM,10,100,0\n"
        "2026-02-20,Buy,IBM,100,250,1\n"
        "2026-02-23,Buy,IBM,100,251,1\n"
        "2026-02-23,Sell Short,XOM,10,110,0\n"
        "2026-02-26,Sell,IBM,100,255,0\n"
        "2026-02-27,Sell,IBM,80,260,0\n";
    StatementResult dry;
    ASSERT_EQ(import_statement(text, "12", true, dry), 1);
    // A dry run works out the closings too, so the user can see them before anything is stored.
    EXPECT_EQ(dry.closed.size(), 3u);
    StatementResult r;
    ASSERT_EQ(import_statement(text, "12", false, r), 1) << (r.problems.empty() ? "" : r.problems[0]);
    std::string listed;
    for (const ImportProblem& p : r.not_imported) listed += p.message + "\n";
    EXPECT_EQ(r.stored.size(), 3u);
    // The sale of 02-26 closes the lot of 02-20 whole; the sales of 02-27
    // take 50 of the lot of 02-23, and then 80 are more than the 50 left.
    ASSERT_EQ(r.closed.size(), 3u) << listed;
    EXPECT_EQ(r.closed[0], "line 7: closed 100 of transaction 1000 (IBM)");
    EXPECT_EQ(r.closed[1], "line 2: closed 50 of transaction 1001 (IBM)");
    EXPECT_EQ(r.closed[2], "line 3: closed 10 of transaction 1002 (XOM)");
    EXPECT_NE(listed.find("line 8: a sale of 80 IBM (Sell), but 50 are held long on that day"), std::string::npos)
        << listed;
    const PortfolioHistory h = read_portfolio_history("12");
    ASSERT_EQ(h.realized.size(), 3u);
    int64_t gains = 0, fees = 0;
    for (const RealizedGain& g : h.realized) {
        gains += g.gain;
        fees += g.close.fees;
    }
    EXPECT_EQ(fees, 300);
    // IBM: 100 x (255 - 250) - 1.00; 50 x (260 - 251) - 0.50 - 3.00; XOM: 10 x (110 - 100).
    EXPECT_EQ(gains, (50000 - 100) + (45000 - 50 - 300) + 10000);
    // The lambda is called on the spot so that the list can be const. It returns closed records as
    // well as open ones, hence the status check in the loop below.
    const std::vector<PortfolioRecord> left = [] {
        std::vector<PortfolioRecord> v;
        std::string p;
        read_portfolio_records("12", v, p);
        return v;
    }();
    int open = 0;
    for (const PortfolioRecord& rec : left)
        if (decode_transaction(rec.bytes).status == 'A') open += decode_transaction(rec.bytes).quantity;
    // Bought 200 IBM, sold 100 and 50; the refused sale of 80 must not have taken the remaining
    // 50, not even in part.
    EXPECT_EQ(open, 50);
    StatementResult again;
    ASSERT_EQ(import_statement(text, "12", false, again), 1);
    EXPECT_TRUE(again.closed.empty());
    EXPECT_TRUE(again.stored.empty());
}

TEST_F(StatementTest, TheTransactionExportReadsBackToTheSameRecords) {
    // Records as the screen and the price update leave them: an older stock
    // record ("O"), prices that a float would not hold exactly, options,
    // a short, current prices and dates of later updates, a closed status.
    Transaction a = stock(day_from_date(2025, 6, 2), 'B', "NVDA", 100, 120.5f, 995);
    // The nearest float is about 1234.56775, so the export is expected to show 1234.5677 and the
    // import has to arrive at the same bytes from that text.
    a.current_price = 1234.5678f;
    a.highest = 1300.0f;
    a.lowest = 110.0625f;
    a.price_date = day_from_date(2026, 2, 27);
    a.security_type = 'O';
    Transaction b = stock(day_from_date(2025, 7, 1), 'S', "TSLA", 30, 250.1234f, 0);
    Transaction c = stock(day_from_date(2025, 8, 1), 'B', "SPX", 2, 35.1f, 210);
    c.security_type = 'I';
    c.units = 100;
    // The amount counts the 100 units of the contract: 2 x 100 x 35.10 = 7,020.00, and the total
    // adds the fees of 2.10.
    c.amount = 702000;
    c.total = 702210;
    c.status = 'C';
    // The numbers have gaps so that the import is seen to keep the exported ones instead of
    // counting up from 1000.
    seed_portfolio("12", {{1000, a}, {1005, b}, {2017, c}});
    reset_storage_state();
    std::string csv, problem;
    ASSERT_EQ(transactions_csv("12", csv, problem), 1) << problem;
    EXPECT_EQ(csv.substr(0, csv.find('\n')), kTransactionCsvHeading);
    EXPECT_NE(csv.find("12,1000,2025-06-02,Buy,NVDA,O,100,120.50,9.95,0,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",A,1234.5677,1300.00,110.0625,2026-02-27"), std::string::npos) << csv;
    // Into another account: the rows of account 12 belong elsewhere.
    std::string moved = csv;
    // The line break before the 12 limits the change to the first column, so a 12 elsewhere in a
    // row stays. The new number has the same length, which keeps the later positions valid.
    for (size_t at = moved.find("\n12,"); at != std::string::npos; at = moved.find("\n12,", at + 1))
        moved.replace(at + 1, 2, "99");
    StatementResult r;
    ASSERT_EQ(import_statement(moved, "99", false, r), 1) << (r.problems.empty() ? "" : r.problems[0]);
    // The message is evaluated when the check fails, and then the list has at least one entry, so
    // the index holds.
    EXPECT_TRUE(r.not_imported.empty()) << r.not_imported[0].message;
    std::vector<PortfolioRecord> from, to;
    ASSERT_EQ(read_portfolio_records("12", from, problem), 1);
    ASSERT_EQ(read_portfolio_records("99", to, problem), 1);
    ASSERT_EQ(to.size(), from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        EXPECT_EQ(to[i].number, from[i].number);
        // Compares whole records, so a field that the export leaves out or rounds shows up here
        // even without a check of its own.
        EXPECT_EQ(to[i].bytes, from[i].bytes) << from[i].number;
    }
    // The file as it was names account 12 in every row: none is for 99.
    StatementResult other;
    // Rows that name another account are refused one by one while the import as a whole still
    // succeeds, so the result is 1 with nothing stored.
    ASSERT_EQ(import_statement(csv, "98", false, other), 1);
    EXPECT_TRUE(other.stored.empty());
    ASSERT_EQ(other.not_imported.size(), 3u);
    EXPECT_NE(other.not_imported[0].message.find("a transaction of account 12, not 98"), std::string::npos);
    std::string json;
    ASSERT_EQ(transactions_json("12", json, problem), 1);
    EXPECT_NE(json.find("\"current\": 1234.5677"), std::string::npos) << json;
    // The stored letter is exported, not the "S" that is shown for it; otherwise the round trip
    // would change the record.
    EXPECT_NE(json.find("\"security_type\": \"O\""), std::string::npos) << json;
}

}  // namespace
