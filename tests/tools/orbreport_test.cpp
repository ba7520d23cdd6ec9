// orbreport: its tables agree with the printed reports, its update with the
// screen's, and its exit statuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "portfolio/positions.h"
#include "portfolio/returns.h"
#include "portrpt/price_update.h"
#include "portrpt/realized_report.h"
#include "portrpt/reports.h"
#include "printer/printer.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"
#include "support/shell.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// A document the tool wrote; a parse error fails the test with the text.
Json parse_json(const std::string& text) {
    Json doc = Json::parse(text, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "not JSON:\n" << text;
    return doc;
}

// orbreport run in the installation directory for the fixture's day.
std::pair<int, std::string> orbreport(const std::string& args, const fs::path& dir = fs::current_path()) {
    return run_command("cd " + shell_quote(dir.string()) + " && " +
                       shell_quote(built_program("tools/orbreport/orbreport").string()) + " --day 2026-03-02 " + args +
                       " 2>/dev/null");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The printed report as orbreport gives it: the lines of each page after
// its three header lines, without empty lines and trailing blanks.
std::vector<std::string> printed_lines(const std::string& stream) {
    // Works as a small state machine: line gathers characters up to a CR LF pair, and page_line
    // counts the lines ended since the last form feed.
    std::vector<std::string> out;
    size_t page_line = 0;
    std::string line;
    // Reading starts behind the first ESC @, so those two bytes do not become part of the first
    // header line.
    for (size_t i = stream.find("\x1b@") + 2; i < stream.size(); ++i) {
        const char c = stream[i];
        if (c == '\f') {
            page_line = 0;
            continue;
        }
        // Only CR followed by LF ends a line; a CR on its own stays in the text. The extra step of
        // i passes over the LF.
        if (c == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n') {
            ++i;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            // The count rises for empty lines too, so an empty header line still uses up one of
            // the three. With lines T, empty, H, X on a page, only X is kept.
            if (++page_line > 3 && !line.empty()) out.push_back(line);
            line.clear();
            continue;
        }
        line += c;
    }
    return out;
}

class OrbreportTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kReportDay, "3NNNNNNN", "8"));
    }
    // Runs a report inside the test process and returns what it sent to the printer. The memory
    // printer is a local object, so the shared printer state has to be reset before it goes out of
    // scope.
    std::string printed(int (*report)()) {
        MemoryPrinter printer;
        use_memory_printer(&printer);
        {
            // The inner block ends the virtual screen before the printer is reset; the report
            // needs the screen only while it runs.
            VirtualScreen screen;
            EXPECT_EQ(report(), 0);
        }
        reset_printer_state();
        return printer.text();
    }
};

TEST_F(OrbreportTest, StopsAndProfitAgreeLineForLineWithThePrintedReports) {
    seed_report_fixture();
    const auto [stops_status, stops] = orbreport("stops");
    EXPECT_EQ(stops_status, 1);  // stops are crossed
    EXPECT_EQ(lines_of(stops), printed_lines(printed(&print_stop_loss_report)));
    // That is two account lines, two headings and three positions. It also guards against both
    // sides agreeing merely because they are empty.
    EXPECT_EQ(lines_of(stops).size(), 7u);  // two accounts: account line, heading, positions

    const auto [profit_status, profit] = orbreport("profit");
    EXPECT_EQ(profit_status, 0);
    EXPECT_EQ(lines_of(profit), printed_lines(printed(&print_profit_manager_report)));
    EXPECT_EQ(lines_of(profit).back(), "                                            ========== ==========");
}

// Three accounts with positions closed over three years: longs and shorts,
// whole and in part, an equity option of 100 units, fees on both sides; and
// open positions, which the realized gains leave out.
void seed_realized_fixture() {
    seed_accounts({{"A1", "Growth", "Northgate", "90", "50", "10"},
                   {"B2", "Income", "Harbour", "90", "50", "10"},
                   {"C3", "Trading", "Quay", "90", "50", "10"},
                   {"D4", "Idle", "Quay", "90", "50", "10"}});
    const auto d = [](int y, int m, int dd) { return day_from_date(y, m, dd); };
    Transaction option = stock(d(2025, 1, 6), 'B', "IBMC", 5, 2.5f, 1500);
    option.security_type = 'E';
    option.units = 100;
    option.amount = 125000;
    option.total = 126500;
    seed_portfolio("A1", {{1000, stock(d(2024, 2, 5), 'B', "AAA", 100, 10.0f, 1000)},
                          {1001, stock(d(2024, 6, 3), 'S', "BBB", 50, 40.0f, 2000)},
                          {1002, option},
                          {1003, stock(d(2025, 3, 3), 'B', "CCC", 300, 7.25f, 995)}});
    seed_portfolio("B2", {{1000, stock(d(2025, 5, 5), 'B', "DDD", 30, 33.0f, 0)}});
    seed_portfolio("C3", {{1000, stock(d(2024, 9, 2), 'S', "EEE", 200, 15.5f, 1250)},
                          {1001, stock(d(2025, 11, 3), 'B', "FFF", 10, 100.0f, 500)}});
    seed_portfolio("D4", {{1000, stock(d(2025, 1, 6), 'B', "GGG", 1, 1.0f, 0)}});
    struct Close {
        const char* account;
        const char* number;
        CloseOrder order;
    };
    const Close closes[] = {
        {"A1", "1000", {d(2024, 11, 4), 40, 12.0f, 500}},    // a part of a long, 2024
        {"A1", "1000", {d(2025, 2, 3), 60, 9.5f, 500}},      // the rest at a loss, 2025
        {"A1", "1001", {d(2025, 1, 6), 50, 35.0f, 2000}},    // a short covered lower
        {"A1", "1002", {d(2025, 4, 7), 5, 4.0f, 1500}},      // the option, 100 units each
        {"A1", "1003", {d(2026, 2, 2), 100, 8.0f, 995}},     // a part, 2026; 200 stay open
        {"B2", "1000", {d(2025, 12, 1), 30, 31.0f, 0}},      // a loss
        {"C3", "1000", {d(2024, 12, 2), 120, 17.0f, 1000}},  // a short part covered higher
        {"C3", "1000", {d(2026, 1, 5), 80, 12.0f, 800}},     // the rest lower
    };
    for (const Close& c : closes) {
        ASSERT_EQ(close_position(c.account, c.number, c.order), CloseResult::closed) << c.account << " " << c.number;
    }
}

// The lines of a printed report without the heading that a page break
// repeats ("(continued)" and the column heading after it), which orbreport
// gives once.
std::vector<std::string> without_continued_headings(std::vector<std::string> lines) {
    for (size_t i = 0; i < lines.size();) {
        if (lines[i].find("(continued)") != std::string::npos)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i),
                        lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, lines.size())));
        else ++i;
    }
    return lines;
}

TEST_F(OrbreportTest, RealizedGainsReportAndOrbreportRealized) {
    seed_realized_fixture();
    // The golden stream: the numbers checked by hand (40 AAA of 100 bought at
    // 10 with 10.00 fees cost 404.00 and sold at 12 less 5.00 give 475.00;
    // 5 IBMC contracts of 100 at 2.50 and 4; the short EEE covered in two
    // parts, ...); C3 crosses the page's 50 lines.
    const std::string stream = printed(&print_realized_gains_report);
    const std::vector<uint8_t> golden = read_file(fs::path(ORB_SOURCE_DIR) / "tests/data/realized_gains.prn");
    EXPECT_EQ(stream, std::string(golden.begin(), golden.end()));
    EXPECT_NE(stream.find("\f                               ORB  MarketSavvy                        Page 2"),
              std::string::npos);
    const auto [status, text] = orbreport("realized");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines_of(text), without_continued_headings(printed_lines(stream)));
    EXPECT_NE(text.find("     2026 total                               968.00    1235.00     267.00"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("     PORTFOLIO TOTAL                         8781.32    9812.55    1031.23"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("D4"), std::string::npos) << text;  // nothing closed there

    const auto [year_status, year] = orbreport("realized --year 2024 --csv");
    EXPECT_EQ(year_status, 0);
    EXPECT_EQ(year,
              "account,number,date,direction,type,ticker,quantity,units,price,closed,close_price,cost,proceeds,fees,"
              "gain,days\n"
              "A1,1004,2024-02-05,B,S,AAA,40,1,10,2024-11-04,12,404.00,475.00,9.00,71.00,273\n"
              "C3,1002,2024-09-02,S,S,EEE,120,1,15.5,2024-12-02,17,2050.00,1852.50,17.50,-197.50,91\n");
    const auto [json_status, json] = orbreport("realized --json");
    EXPECT_EQ(json_status, 0);
    const Json realized = parse_json(json);
    bool found_option = false;
    for (const Json& account : realized["accounts"])
        for (const Json& g : account["realized"])
            if (g["ticker"] == "IBMC") {
                found_option = true;
                EXPECT_EQ(g["type"], "E");
                EXPECT_EQ(g["quantity"], 5);
                EXPECT_EQ(g["units"], 100);
            }
    EXPECT_TRUE(found_option) << json;
    // Closed positions count nowhere as open: not in the reports, not updated.
    const auto [profit_status, profit] = orbreport("profit --csv");
    EXPECT_EQ(profit_status, 0);
    EXPECT_EQ(lines_of(profit).size(), 4u) << profit;  // the heading; CCC's open rest, FFF and GGG
    for (const char* closed : {"AAA", "BBB", "IBMC", "DDD", "EEE"})
        EXPECT_EQ(profit.find(closed), std::string::npos) << closed;
    const auto [update_status, update] = orbreport("update --all");
    EXPECT_EQ(update_status, 0) << update;
    EXPECT_NE(update.find("A1: 1 open"), std::string::npos) << update;  // CCC's rest alone
    EXPECT_NE(update.find("B2: 0 open"), std::string::npos) << update;
    EXPECT_NE(update.find("C3: 1 open"), std::string::npos) << update;
    for (const char* pft : {"PFTA1", "PFTB2", "PFTC3", "PFCA1", "PFCB2", "PFCC3"}) {
        EXPECT_TRUE(index_pair_sound(data_path(pft), pft[2] == 'T' ? kTransactionRecordLength : kCloseRecordLength))
            << pft;
    }
}

TEST_F(OrbreportTest, ReturnsOfEachAccountAndOfAll) {
    // Account M1: 100 XYZ bought at 10 on 03/02/26, worth 12.10 on the 31st
    // with 50 more bought at 11 on the 16th (21 % time-weighted); E2 holds
    // nothing in the period; both together give M1's figures.
    seed_accounts({{"M1", "Month", "Broker", "90", "50", "10"}, {"E2", "Empty", "Broker", "90", "50", "10"}});
    const DayNumber first = day_from_date(2026, 3, 2), last = day_from_date(2026, 3, 31);
    write_price_file("XYZ", "Xyz", first, last, 20);
    for (DayNumber d = first; d <= last; ++d) {
        if (d % 7 >= 5) continue;
        const int32_t close =
            d < day_from_date(2026, 3, 13) ? 100000 : (d < day_from_date(2026, 3, 31) ? 110000 : 121000);
        write_close("XYZ", first, d, close);
    }
    seed_portfolio("M1", {{1000, stock(first, 'B', "XYZ", 100, 10.0f)},
                          {1001, stock(day_from_date(2026, 3, 16), 'B', "XYZ", 50, 11.0f)}});
    const auto [status, csv] = orbreport("returns --from 2026-03-02 --to 2026-03-31 --csv");
    EXPECT_EQ(status, 0) << csv;
    EXPECT_EQ(csv,
              "account,from,to,start_value,end_value,put_in,given_back,income,money_weighted,time_weighted\n"
              "E2,2026-03-02,2026-03-31,0.00,0.00,0.00,0.00,0.00,cannot be found,cannot be found\n"
              "M1,2026-03-02,2026-03-31,0.00,1815.00,1550.00,0.00,0.00,983.44,21.00\n"
              "all,2026-03-02,2026-03-31,0.00,1815.00,1550.00,0.00,0.00,983.44,21.00\n");
    const auto [text_status, text] = orbreport("returns --from 2026-03-02 --to 2026-03-31");
    EXPECT_EQ(text_status, 0);
    EXPECT_NE(text.find("M1       2026-03-02  2026-03-31  983.44% a year   21.00%"), std::string::npos) << text;
    EXPECT_NE(text.find("E2       2026-03-02  2026-03-31  cannot be found  cannot be found"), std::string::npos)
        << text;
    // By default: since the first transaction, and each calendar year.
    const auto [default_status, json] = orbreport("returns --json");
    EXPECT_EQ(default_status, 0);
    const Json returns = parse_json(json);
    Json m1;
    for (const Json& r : returns["returns"])
        if (r["account"] == "M1" && m1.is_null()) m1 = r;  // the period since the first transaction
    EXPECT_EQ(m1["account"], "M1");
    EXPECT_EQ(m1["from"], "2026-03-02");
    EXPECT_EQ(m1["to"], "2026-03-02");
    EXPECT_EQ(m1["money_weighted"], "cannot be found") << json;
}

TEST_F(OrbreportTest, CsvAndJson) {
    seed_report_fixture();
    const auto [csv_status, csv] = orbreport("stops --csv");
    EXPECT_EQ(csv_status, 1);
    EXPECT_EQ(csv,
              "account,number,date,direction,ticker,quantity,price,current,hilo,stop,action\n"
              "A1,1000,2025-03-08,B,IBM,100,20,24.875,30,25,S\n"
              "A1,1004,2025-03-08,B,DEF,200,5,4,5,4.5,S\n"
              "C3,1000,2025-03-08,S,SHRT,100,20,15.125,10,15,CS\n");
    const auto [profit_status, profit] = orbreport("profit --csv");
    EXPECT_EQ(profit_status, 0);
    const auto rows = lines_of(profit);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], "account,number,date,direction,ticker,quantity,price,current,cost,profit,roi,aroi");
    EXPECT_EQ(rows[3], "A1,1004,2025-03-08,B,DEF,200,5,4,1000.00,-200.00,-20,-19");
    EXPECT_EQ(rows[6], "C3,1001,2025-03-08,S,HOLD,10,20,21,200.00,-10.00,-5,-4");

    const auto [json_status, json] = orbreport("stops --json");
    EXPECT_EQ(json_status, 1);
    const Json stops = parse_json(json);
    EXPECT_EQ(stops["day"], "2026-03-02");
    EXPECT_EQ(stops["crossed"], 3);
    const Json shrt = {{"number", "1000"}, {"date", "2025-03-08"}, {"direction", "S"},  {"ticker", "SHRT"},
                       {"quantity", 100},  {"price", 20},          {"current", 15.125}, {"hilo", 10},
                       {"stop", 15},       {"action", "CS"}};
    EXPECT_EQ(stops["accounts"].back()["account"], "C3");
    EXPECT_EQ(stops["accounts"].back()["positions"][0], shrt) << json;
    const auto [pj_status, pj] = orbreport("profit --json");
    EXPECT_EQ(pj_status, 0);
    const Json profit_doc = parse_json(pj);
    EXPECT_EQ(profit_doc["cost"], 6710.00) << pj;
    EXPECT_EQ(profit_doc["profit"], 945.00) << pj;
}

// Amounts are exact up to the record's 32-bit cents: CSV and JSON give them
// and the whole roi and aroi uncut; the printed columns too narrow for them
// are marked, in the report and in orbreport's text alike.
TEST_F(OrbreportTest, LargePositionsAreExactAndMarkedWhereAColumnIsTooNarrow) {
    seed_accounts({{"L1", "Large", "Broker", "90", "50", "10"}});
    seed_portfolio("L1", large_positions());
    const auto [status, csv] = orbreport("profit --csv");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(csv,
              "account,number,date,direction,ticker,quantity,price,current,cost,profit,roi,aroi\n"
              "L1,1000,2025-03-08,B,PENNY,1,0.0625,0.125,0.06,0.07,117,116\n"
              "L1,1001,2025-03-08,B,BIG,10000,100,1500,1000025.00,13999950.00,1400,1399\n"
              "L1,1002,2025-03-08,B,LIMIT,21474,1000,1000,21474836.47,-1672.94,0,0\n"
              "L1,1003,2025-03-08,B,PAST,32767,1000,2000,21474836.47,21474836.47,205,205\n");
    const auto [json_status, json] = orbreport("profit --json");
    EXPECT_EQ(json_status, 0);
    const Json large = parse_json(json);
    const Json& big = large["accounts"][0]["positions"][1];
    EXPECT_EQ(big["ticker"], "BIG");
    EXPECT_EQ(big["cost"], 1000025.00);
    EXPECT_EQ(big["profit"], 13999950.00);
    EXPECT_EQ(big["roi"], 1400);
    EXPECT_EQ(big["aroi"], 1399);
    // The account's sums are held at the limit, not wrapped.
    EXPECT_EQ(large["accounts"][0]["cost"], 21474836.47) << json;
    EXPECT_EQ(large["accounts"][0]["profit"], 21474836.47) << json;

    const auto [text_status, text] = orbreport("profit");
    EXPECT_EQ(text_status, 0);
    const auto lines = lines_of(text);
    EXPECT_EQ(lines, printed_lines(printed(&print_profit_manager_report)));
    const auto line_of = [&](const char* ticker) {
        for (const std::string& l : lines)
            if (l.find(ticker) != std::string::npos) return l + std::string(80, ' ');
        return std::string(80, '?');
    };
    // Columns 44 cost, 55 profit, 66 roi, 72 aroi.
    EXPECT_EQ(line_of("PENNY").substr(44, 34), "       .06        .07  117   116  ");
    EXPECT_EQ(line_of("BIG").substr(44, 34), "1000025.00  *********  1400  1399 ");
    EXPECT_EQ(line_of("LIMIT").substr(44, 34), " *********   -1672.94  00    00   ");
    EXPECT_EQ(line_of("PAST").substr(44, 34), " *********  *********  205   205  ");
}

TEST_F(OrbreportTest, ExitStatuses) {
    seed_accounts({{"Q1", "Quiet", "Broker", "90", "50", "10"}});
    seed_portfolio("Q1", {{1000, stock(kReportDay - 10, 'B', "AAA", 10, 10.0f)}});
    const fs::path empty = installation().root() / "elsewhere";
    fs::create_directory(empty);
    struct Case {
        std::string args;
        int status;
        fs::path dir;
    } cases[] = {
        {"stops", 0, fs::current_path()},  // nothing crossed
        {"profit", 0, fs::current_path()},
        {"update Q1", 0, fs::current_path()},
        {"update --all --json", 0, fs::current_path()},
        {"--help", 0, fs::current_path()},
        {"", 2, fs::current_path()},
        {"report", 2, fs::current_path()},
        {"stops extra", 2, fs::current_path()},
        {"update", 2, fs::current_path()},
        {"update NOPE", 2, fs::current_path()},
        {"stops --bogus", 2, fs::current_path()},
        {"stops --day 2026-02-30", 2, fs::current_path()},
        {"stops", 2, empty},  // no installation here
    };
    for (const Case& c : cases) EXPECT_EQ(orbreport(c.args, c.dir).first, c.status) << c.args;
    EXPECT_TRUE(directory_entries(empty).empty());
    EXPECT_EQ(orbreport("update Q1").second,
              "Q1: 1 open, 0 updated, 1 not found, 0 without data, 0 without a close, 0 store "
              "failed\n");
}

// A portfolio another program holds for a write: orbreport says on standard
// error that it waits, and gives up after --wait with exit status 2.
TEST_F(OrbreportTest, AHeldPortfolioIsWaitedForAndGivenUpAfterWaitSeconds) {
    seed_accounts({{"Q1", "Quiet", "Broker", "90", "50", "10"}});
    seed_portfolio("Q1", {{1000, stock(kReportDay - 10, 'B', "AAA", 10, 10.0f)}});
    std::array<char, 32> name{};
    const std::string base = data_path("PFTQ1");
    ASSERT_LT(base.size(), name.size());
    std::copy(base.begin(), base.end(), name.begin());
    ASSERT_GE(isam_call('O', name.data(), 0, {}, {}, {}, 64), 0);
    ASSERT_EQ(isam_hold(true), 1);
    const auto [status, out] = run_command("cd " + shell_quote(fs::current_path().string()) + " && " +
                                           shell_quote(built_program("tools/orbreport/orbreport").string()) +
                                           " --day 2026-03-02 update Q1 --wait 1 2>&1");
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("orbreport: waiting for another program to finish with " + base), std::string::npos) << out;
    EXPECT_NE(out.find("orbreport: gave up waiting for " + base + " after 1 s"), std::string::npos) << out;
    isam_call('C', name.data(), 0, {}, {}, {}, 64);
    EXPECT_EQ(orbreport("update Q1 --wait 1").first, 0);
}

TEST_F(OrbreportTest, APortfolioThatCannotBeReadIsAnErrorNotANothingFound) {
    seed_report_fixture();
    // B2's portfolio index cannot be opened: a directory holds its name.
    fs::remove(data_path("PFTB2.IDX"));
    fs::create_directory(data_path("PFTB2.IDX"));
    for (const char* args : {"stops", "profit", "update B2", "update --all"}) {
        const auto [status, out] = orbreport(args);
        // Status 2 wins over status 1: C3 still has a crossed stop here, but the unreadable
        // portfolio decides the result of stops.
        EXPECT_EQ(status, 2) << args << "\n" << out;
    }
    // The other accounts are still listed.
    EXPECT_NE(orbreport("stops").second.find("SHRT"), std::string::npos);
}

// The fixture's accounts with price files: some tickers found, one missing.
void seed_update_fixture() {
    // DEF and HOLD are held by the fixture's accounts but get no price file, so an update of all
    // accounts meets both found and missing tickers.
    seed_report_fixture();
    constexpr DayNumber first = kReportDay - 28;
    for (const auto& [symbol, close] : std::vector<std::pair<std::string, int32_t>>{
             {"IBM", 230000}, {"XYZ", 130000}, {"HLD", 1200000}, {"SHRT", 160000}}) {
        write_price_file(symbol, symbol + " Inc", first, kReportDay);
        write_close(symbol, first, kReportDay, close);
    }
}

// The files of the data directory. An index header records the date and
// time of its last open and of its creation, which differ between the test
// (its clock is set) and orbreport (the real clock): those bytes are blanked.
std::map<std::string, std::vector<uint8_t>> data_files(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const std::string& name : directory_entries(dir)) {
        // A pair's journal counts commits (opens among them), and its sums
        // name the files' times: neither holds data.
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".JNL" || name.substr(name.size() - 4) == ".SUM"))
            continue;
        std::vector<uint8_t> bytes = read_file(dir / name);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".IDX" && bytes.size() >= 122) {
            std::fill(bytes.begin(), bytes.begin() + 18, uint8_t{0});
            std::fill(bytes.begin() + 114, bytes.begin() + 122, uint8_t{0});
        }
        out[name] = std::move(bytes);
    }
    return out;
}

TEST_F(OrbreportTest, UpdateAllLeavesTheBytesOfTheScreensUpdateOfEachAccount) {
    seed_update_fixture();
    const fs::path data = installation().data_dir();
    const fs::path saved = installation().root() / "saved";
    fs::copy(data, saved, fs::copy_options::recursive);

    for (const char* code : {"A1", "B2", "C3", "D4"}) {
        const std::string keys = std::string(code) + "{Enter}{Enter}";  // the account, then a key after the result
        VirtualScreen screen(keys);
        EXPECT_EQ(update_portfolios(), 1) << code;
        EXPECT_TRUE(script_read_exactly(screen.vt)) << code;
    }
    auto by_screen = data_files(data);
    by_screen.erase("ACCTCODE.DAT");  // the picker remembers the account; orbreport does not
    by_screen.erase("acctcode.dat");
    const std::string screen_log = read_text_file("COMM.ER");
    EXPECT_EQ(screen_log, "DEF not found during portfolio update.\r\nHOLD not found during portfolio update.\r\n");

    fs::remove_all(data);
    fs::rename(saved, data);
    fs::remove("COMM.ER");
    const auto [status, out] = orbreport("update --all");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(data_files(data), by_screen);
    EXPECT_EQ(read_text_file("COMM.ER"), screen_log);
    EXPECT_EQ(out,
              "A1: 3 open, 2 updated, 1 not found, 0 without data, 0 without a close, 0 store failed\n"
              "B2: 1 open, 1 updated, 0 not found, 0 without data, 0 without a close, 0 store failed\n"
              "C3: 2 open, 1 updated, 1 not found, 0 without data, 0 without a close, 0 store failed\n"
              "D4: 0 open, 0 updated, 0 not found, 0 without data, 0 without a close, 0 store failed\n");
}

// The exports for other programs: the price lines of the price files and
// the transactions with the columns the statement import reads.
TEST_F(OrbreportTest, PricesAndTransactionsForOtherPrograms) {
    seed_report_fixture();
    const DayNumber first = day_from_date(2026, 2, 23);
    write_price_file("IBM", "IBM", first, kReportDay);
    write_close("IBM", first, first, 251250);
    write_close("IBM", first, kReportDay, 1234567);
    const auto [prices_status, prices] = orbreport("prices --beancount");
    EXPECT_EQ(prices_status, 0);
    const std::vector<std::string> all = lines_of(prices);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all, (std::vector<std::string>{"2026-02-23 price IBM 25.125 USD", "2026-03-02 price IBM 123.4567 USD"}));
    const std::string day = all.back().substr(0, 10);
    const auto [one_status, one] = orbreport("prices --beancount --from " + day + " --to " + day);
    EXPECT_EQ(one_status, 0);
    for (const std::string& l : lines_of(one)) EXPECT_EQ(l.rfind(day + " price ", 0), 0u) << l;
    const auto [ledger_status, ledger] = orbreport("prices --ledger NOSUCH");
    EXPECT_EQ(ledger_status, 2);
    const auto [csv_status, csv] = orbreport("transactions --csv --account A1");
    EXPECT_EQ(csv_status, 0);
    const std::vector<std::string> rows = lines_of(csv);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].rfind("Account,Number,Date,Action,Symbol,Security Type,Quantity,Price", 0), 0u) << rows[0];
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].rfind("A1,", 0), 0u) << rows[i];
    const auto [json_status, json] = orbreport("transactions --json");
    EXPECT_EQ(json_status, 0);
    EXPECT_EQ(json.rfind("[", 0), 0u) << json;
    EXPECT_EQ(orbreport("transactions").first, 2) << "a form is needed";
}

}  // namespace
