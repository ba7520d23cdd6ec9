// The demo agrees with itself: prices only on the trading days of the
// exchange's calendar, each transaction made at a price of its day, its
// highest and lowest those of the closes since, so that the price update
// of every account changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "portfolio/analysis.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "support/shell.h"
#include "texts/day_number.h"
#include "texts/market_holidays.h"

namespace fs = std::filesystem;

namespace {

// New Year's Day 2026, a holiday: the last data day is the day before.
const DayNumber kLastDataDay = day_from_date(2025, 12, 31);

std::pair<int, std::string> run_tool(const char* tool, const std::string& args) {
    return run_command("cd " + shell_quote(fs::current_path().string()) + " && " +
                       shell_quote(built_program(std::string("tools/") + tool + "/" + tool).string()) + " " + args +
                       " 2>&1");
}

bool exchange_trading_day(DayNumber d) {
    if (plain_weekday(d) > 4) return false;
    const auto table = market_holidays::holiday_table_of_year(date_from_day(d).year);
    return std::find(table.begin(), table.end(), d) == table.end();
}

class DemoData : public InstallationTest {};

TEST_F(DemoData, PricesTransactionsAndTheUpdateAgree) {
    const auto [status, out] = run_tool("demodata", "--today 2026-01-01");
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("no day gives"), std::string::npos) << out;
    load_system_parameters();

    // Every security: a close on each trading day of its range and on no
    // other weekday (holidays such as 07/04/25 and 12/25/25 have none; the
    // records are placed by weekday, so weekends have no record of their own).
    for (const char* symbol :
         {"ACME", "BRKL", "CDRX", "DLTA", "EMBR", "FJRD", "GRNT", "HRVS", "IRON", "JNPR", "PRN", "MKTX"}) {
        SCOPED_TRACE(symbol);
        TickerFile f;
        ASSERT_EQ(open_ticker_file(price_file_base(symbol), f), 1);
        EXPECT_EQ(f.header.last_day, kLastDataDay);
        int holidays_seen = 0;
        for (DayNumber d = f.header.first_day; d <= f.header.last_day; ++d) {
            if (plain_weekday(d) > 4) continue;
            DayRecord r;
            const bool has_close = read_day_record(false, &f, f.header.first_day, d, r) == 1 && r.close > 0.0f;
            EXPECT_EQ(has_close, exchange_trading_day(d)) << "day " << d;
            if (!exchange_trading_day(d)) ++holidays_seen;
        }
        EXPECT_GE(holidays_seen, 18) << "two years of holidays lie in the range";
        close_ticker_file(f);
    }

    // Every transaction: its price traded on its day, its highest and
    // lowest the closes since, its current price the last close.
    for (const char* account : {"1", "12"}) {
        for (const auto& [number, t] : read_portfolio(account)) {
            SCOPED_TRACE(std::string(account) + "/" + number);
            TickerFile f;
            ASSERT_EQ(open_ticker_file(price_file_base(t.ticker.data()), f), 1);
            DayRecord on_date;
            ASSERT_EQ(read_day_record(false, &f, f.header.first_day, t.date, on_date), 1);
            EXPECT_TRUE(exchange_trading_day(t.date));
            EXPECT_GE(t.price, on_date.low);
            EXPECT_LE(t.price, on_date.high);
            float high = t.price, low = t.price, last = 0.0f;
            for (DayNumber d = t.date; d <= f.header.last_day; ++d) {
                if (!exchange_trading_day(d)) continue;
                DayRecord r;
                if (read_day_record(false, &f, f.header.first_day, d, r) != 1 || !(r.close > 0.0f)) continue;
                high = std::max(high, r.close);
                if (r.close > 0.1f) low = std::min(low, r.close);
                last = r.close;
            }
            EXPECT_FLOAT_EQ(t.highest, high);
            EXPECT_FLOAT_EQ(t.lowest, low);
            EXPECT_FLOAT_EQ(t.current_price, last);
            EXPECT_EQ(t.price_date, kLastDataDay);
            close_ticker_file(f);
        }
    }

    // The price update of every account on the demo's day: nothing to change.
    const std::vector<uint8_t> pft1 = portfolio_bytes("1"), pft12 = portfolio_bytes("12");
    const auto [update_status, update_out] = run_tool("orbreport", "update --all --day 2026-01-01");
    EXPECT_EQ(update_status, 0) << update_out;
    EXPECT_NE(update_out.find("1: 4 open, 4 updated, 0 not found, 0 without data, 0 without a close"),
              std::string::npos)
        << update_out;
    EXPECT_EQ(portfolio_bytes("1"), pft1);
    EXPECT_EQ(portfolio_bytes("12"), pft12);

    // Four positions are past their stops, as the demo says.
    const auto [stops_status, stops] = run_tool("orbreport", "stops --day 2026-01-01 --csv");
    EXPECT_EQ(stops_status, 1) << stops;
    for (const char* crossed : {",ACME,", ",CDRX,", ",DLTA,", ",HRVS,"})
        EXPECT_NE(stops.find(crossed), std::string::npos) << crossed << "\n" << stops;
    for (const char* held : {",BRKL,", ",EMBR,", ",GRNT,", ",IRON,"})
        EXPECT_EQ(stops.find(held), std::string::npos) << held << "\n" << stops;
}

}  // namespace
