// Closing positions, realized gains and the returns of an account, against
// worked examples computed outside the code (by hand, and the published
// example of the spreadsheets' XIRR).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "portfolio/positions.h"
#include "portfolio/returns.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/report_fixture.h"
#include "texts/day_number.h"

namespace {

DayNumber day(int y, int m, int d) { return day_from_date(y, m, d); }

// To the basis point: 0.0001 of a rate.
void expect_rate(const std::optional<double>& got, double want, const char* what) {
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_EQ(std::llround(*got * 10000.0), std::llround(want * 10000.0)) << what << ": " << *got;
}

TEST(InternalRateOfReturn, PublishedExampleWithIrregularDates) {
    // The example of the spreadsheets' XIRR documentation: 37.34 %.
    const std::vector<CashFlow> flows{{day(2008, 1, 1), -1000000},
                                      {day(2008, 3, 1), 275000},
                                      {day(2008, 10, 30), 425000},
                                      {day(2009, 2, 15), 325000},
                                      {day(2009, 4, 1), 275000}};
    expect_rate(internal_rate_of_return(flows), 0.373362535, "published");
    EXPECT_EQ(rate_text(internal_rate_of_return(flows)), "37.34%");
}

TEST(InternalRateOfReturn, CannotBeFoundWithoutFlowsOfBothSigns) {
    const std::vector<std::vector<CashFlow>> cases{
        {},
        {{day(2026, 1, 2), -5000}},
        {{day(2026, 1, 2), -5000}, {day(2026, 2, 2), -100}},
        {{day(2026, 1, 2), 5000}, {day(2026, 2, 2), 100}},
    };
    for (const auto& flows : cases) {
        EXPECT_FALSE(internal_rate_of_return(flows).has_value()) << flows.size();
    }
    EXPECT_EQ(rate_text(std::nullopt), "cannot be found");
}

TEST(CentsShare, PartsAddUpToTheWhole) {
    struct Case {
        int32_t whole, part, quantity, share;
    };
    const Case cases[] = {{100, 1, 3, 33},    {200, 1, 3, 67},      {125000, 40, 100, 50000},
                          {2501, 1, 2, 1251}, {-2501, 1, 2, -1251}, {999999999, 32766, 32767, 999969480},
                          {7, 0, 5, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(cents_share(c.whole, c.part, c.quantity), c.share) << c.whole << " " << c.part << "/" << c.quantity;
    }
    Transaction t = stock(day(2026, 3, 2), 'B', "XYZ", 3, 3.3333f, 1001);
    const SplitTransaction s = split_transaction(t, 1);
    EXPECT_EQ(s.closed.amount + s.rest.amount, t.amount);
    EXPECT_EQ(s.closed.fees + s.rest.fees, t.fees);
    EXPECT_EQ(s.closed.total + s.rest.total, t.total);
    EXPECT_EQ(s.closed.quantity + s.rest.quantity, 3);
}

class ReturnsTest : public InstallationTest {
public:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", day(2026, 4, 1), "1NNNNNNN", "1"));
    }
    // A price file for the ticker with the given closes (whole currency
    // units) from `first` on; weekdays only, each close kept until the next.
    void prices(const std::string& ticker, DayNumber first, DayNumber last,
                const std::vector<std::pair<DayNumber, double>>& closes) {
        write_price_file(ticker, ticker, first, last, 20);
        double now = 0.0;
        size_t next = 0;
        for (DayNumber d = first; d <= last; ++d) {
            while (next < closes.size() && closes[next].first <= d) now = closes[next++].second;
            if (d % 7 < 5) write_close(ticker, first, d, static_cast<int32_t>(std::llround(now * 10000.0)));
        }
    }
    ReturnFigures returns(DayNumber from, DayNumber to) {
        bool ok = false;
        const ReturnInputs in = read_return_inputs("1", ok);
        EXPECT_TRUE(ok);
        const ReturnInputs* all[] = {&in};
        PriceBook book;
        return compute_returns(all, from, to, book);
    }
};

TEST_F(ReturnsTest, WorkedExamples) {
    struct Case {
        const char* what;
        std::function<void(ReturnsTest&)> seed;
        DayNumber from, to;
        double time_weighted, money_weighted;
    };
    const Case cases[] = {
        // 100 at 10, 11 by the 13th, 50 more bought at 11 on Monday the 16th
        // (the deposit), 12.10 at the end: 1.1 x 1 x 1.1 - 1 = 21 %; the
        // flows -1000 (2nd), -550 (16th), +1815 (31st) give 983.44 % a year.
        {"a month of closes with a deposit mid-way",
         [](ReturnsTest& t) {
             t.prices("XYZ", day(2026, 3, 2), day(2026, 3, 31),
                      {{day(2026, 3, 2), 10.0},
                       {day(2026, 3, 5), 10.4},
                       {day(2026, 3, 9), 10.7},
                       {day(2026, 3, 13), 11.0},
                       {day(2026, 3, 20), 11.6},
                       {day(2026, 3, 31), 12.1}});
             seed_portfolio("1", {{1000, stock(day(2026, 3, 2), 'B', "XYZ", 100, 10.0f)},
                                  {1001, stock(day(2026, 3, 16), 'B', "XYZ", 50, 11.0f)}});
         },
         day(2026, 3, 2), day(2026, 3, 31), 0.21, 9.83442864829739},
        // Short 100 at 20, covered at 18 a month later: the proceeds 2000
        // stand in, 2200 come back: 10 %, and 1.1^(365/30) - 1 a year.
        {"a short position",
         [](ReturnsTest& t) {
             t.prices("ABC", day(2026, 3, 2), day(2026, 4, 1),
                      {{day(2026, 3, 2), 20.0}, {day(2026, 3, 16), 19.0}, {day(2026, 4, 1), 18.0}});
             seed_portfolio("1", {{1000, stock(day(2026, 3, 2), 'S', "ABC", 100, 20.0f)}});
             ASSERT_EQ(close_position("1", "1000", {day(2026, 4, 1), 100, 18.0f, 0}), CloseResult::closed);
         },
         day(2026, 3, 2), day(2026, 4, 1), 0.10, 2.1886804769053},
        // 100 at 50 held flat, a dividend of 100.00 a month in: 2 %; the flows
        // -5000, +100, +5000 give 13.16 % a year.
        {"a period with income",
         [](ReturnsTest& t) {
             t.prices("DIV", day(2026, 1, 2), day(2026, 3, 2), {{day(2026, 1, 2), 50.0}});
             seed_portfolio("1", {{1000, stock(day(2026, 1, 2), 'B', "DIV", 100, 50.0f)}});
             IncomeRecord r;
             r.number = "1000";
             r.date = day(2026, 2, 2);
             std::strcpy(r.ticker.data(), "DIV");
             r.amount = 10000;
             r.kind = 'D';
             ASSERT_EQ(store_income("1", r), 0);
         },
         day(2026, 1, 2), day(2026, 3, 2), 0.02, 0.1316354538461778},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"PFT1.IDX", "PFT1.DAT", "PFC1.IDX", "PFC1.DAT", "PFI1.IDX", "PFI1.DAT"})
            std::filesystem::remove(installation().data_dir() / f);
        c.seed(*this);
        const ReturnFigures r = returns(c.from, c.to);
        expect_rate(r.time_weighted, c.time_weighted, "time-weighted");
        expect_rate(r.money_weighted, c.money_weighted, "money-weighted");
    }
}

TEST_F(ReturnsTest, APeriodWithoutPositionsCannotBeFound) {
    seed_portfolio("1", {{1000, stock(day(2026, 3, 2), 'B', "XYZ", 100, 10.0f)}});
    const ReturnFigures r = returns(day(2025, 1, 1), day(2025, 12, 31));
    EXPECT_FALSE(r.time_weighted.has_value());
    EXPECT_FALSE(r.money_weighted.has_value());
}

TEST_F(ReturnsTest, APriceFileShorterThanItsHeaderIsReadAsItIsNeverGrown) {
    // The header's last day runs a year past the two blocks of data: the
    // last close held stands for the days after it, and the file keeps its bytes.
    write_price_file("SHORT", "Short", day(2026, 1, 5), day(2027, 1, 4), 2);
    write_close("SHORT", day(2026, 1, 5), day(2026, 1, 5), 100000);
    const std::vector<uint8_t> before = price_file_bytes("SHORT");
    seed_portfolio("1", {{1000, stock(day(2026, 1, 5), 'B', "SHORT", 10, 10.0f)}});
    const ReturnFigures r = returns(day(2026, 1, 5), day(2026, 3, 31));
    EXPECT_EQ(r.end_value, 10000);
    expect_rate(r.time_weighted, 0.0, "time-weighted");
    EXPECT_EQ(price_file_bytes("SHORT"), before);
}

TEST_F(ReturnsTest, CloseAndUndo) {
    // 100 at 12.50 with fees 25.00 (total 1275.00); 40 closed at 15 with
    // fees 10.00, then the rest of 60 at 11 with fees 10.00.
    seed_portfolio("1", {{1000, stock(day(2026, 3, 2), 'B', "XYZ", 100, 12.5f, 2500)}});
    std::string part;
    EXPECT_EQ(close_position("1", "1000", {day(2026, 3, 20), 101, 15.0f, 1000}), CloseResult::bad_order);
    EXPECT_EQ(close_position("1", "1000", {day(2026, 3, 1), 40, 15.0f, 1000}), CloseResult::bad_order);
    EXPECT_EQ(close_position("1", "1999", {day(2026, 3, 20), 40, 15.0f, 1000}), CloseResult::not_found);
    ASSERT_EQ(close_position("1", "1000", {day(2026, 3, 20), 40, 15.0f, 1000}, &part), CloseResult::closed);
    EXPECT_EQ(part, "1001");
    EXPECT_TRUE(index_pair_sound(data_path("PFT1"), kTransactionRecordLength));
    EXPECT_TRUE(index_pair_sound(data_path("PFC1"), kCloseRecordLength));
    PortfolioHistory h = read_portfolio_history("1");
    ASSERT_EQ(h.transactions.size(), 2u);
    EXPECT_EQ(h.transactions[0].t.quantity, 60);
    EXPECT_EQ(h.transactions[0].t.total, 76500);
    EXPECT_EQ(h.transactions[1].t.status, kClosedStatus);
    ASSERT_EQ(h.realized.size(), 1u);
    EXPECT_EQ(h.realized[0].cost, 51000);      // 40 x 12.50 + 10.00 of the fees
    EXPECT_EQ(h.realized[0].proceeds, 59000);  // 40 x 15 - 10.00
    EXPECT_EQ(h.realized[0].gain, 8000);
    EXPECT_EQ(h.realized[0].days, 18);
    EXPECT_EQ(close_position("1", "1001", {day(2026, 3, 20), 40, 15.0f, 1000}), CloseResult::not_open);
    // The undo joins the part to its rest again, as it was.
    ASSERT_EQ(undo_close("1", "1001"), CloseResult::closed);
    h = read_portfolio_history("1");
    ASSERT_EQ(h.transactions.size(), 1u);
    const Transaction back = h.transactions[0].t;
    const Transaction was = stock(day(2026, 3, 2), 'B', "XYZ", 100, 12.5f, 2500);
    EXPECT_EQ(back.quantity, was.quantity);
    EXPECT_EQ(back.amount, was.amount);
    EXPECT_EQ(back.fees, was.fees);
    EXPECT_EQ(back.total, was.total);
    EXPECT_EQ(back.status, 'A');
    EXPECT_TRUE(h.realized.empty());
    EXPECT_EQ(undo_close("1", "1000"), CloseResult::not_open);
    EXPECT_TRUE(index_pair_sound(data_path("PFT1"), kTransactionRecordLength));
    EXPECT_TRUE(index_pair_sound(data_path("PFC1"), kCloseRecordLength));
}

}  // namespace
