// orbreport: its tables agree with the printed reports, its update with the
// screen's, and its exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "portrpt/price_update.h"
#include "portrpt/reports.h"
#include "printer/printer.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

// orbreport run in the installation directory for the fixture's day.
std::pair<int, std::string> orbreport(const std::string& args, const fs::path& dir = fs::current_path()) {
    return run_command("cd " + shell_quote(dir.string()) + " && " +
                       shell_quote(built_program("tools/orbreport/orbreport").string()) +
                       " --day 2026-03-02 " + args + " 2>/dev/null");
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
    std::vector<std::string> out;
    size_t page_line = 0;
    std::string line;
    for (size_t i = stream.find("\x1b@") + 2; i < stream.size(); ++i) {
        const char c = stream[i];
        if (c == '\f') {
            page_line = 0;
            continue;
        }
        if (c == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n') {
            ++i;
            while (!line.empty() && line.back() == ' ') line.pop_back();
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
    std::string printed(int (*report)()) {
        MemoryPrinter printer;
        use_memory_printer(&printer);
        {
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
    EXPECT_EQ(lines_of(stops).size(), 7u);  // two accounts: account line, heading, positions

    const auto [profit_status, profit] = orbreport("profit");
    EXPECT_EQ(profit_status, 0);
    EXPECT_EQ(lines_of(profit), printed_lines(printed(&print_profit_manager_report)));
    EXPECT_EQ(lines_of(profit).back(), "                                            ========== ==========");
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
    EXPECT_NE(json.find("\"day\": \"2026-03-02\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"number\": \"1000\", \"date\": \"2025-03-08\", \"direction\": \"S\", \"ticker\": \"SHRT\", "
                        "\"quantity\": 100, \"price\": 20, \"current\": 15.125, \"hilo\": 10, \"stop\": 15, "
                        "\"action\": \"CS\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"crossed\": 3}"), std::string::npos) << json;
    const auto [pj_status, pj] = orbreport("profit --json");
    EXPECT_EQ(pj_status, 0);
    EXPECT_NE(pj.find("\"cost\": 6710.00, \"profit\": 945.00}"), std::string::npos) << pj;
    if (std::system("python3 -c 1 2>/dev/null") == 0) {
        for (const std::string& doc : {json, pj}) {
            write_file("doc.json", doc);
            EXPECT_EQ(run_command("python3 -m json.tool doc.json >/dev/null").first, 0) << doc;
        }
    }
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
              "Q1: 1 open, 0 updated, 1 not found, 0 without data, 0 without a close, 0 not storable, 0 store "
              "failed\n");
}

TEST_F(OrbreportTest, APortfolioThatCannotBeReadIsAnErrorNotANothingFound) {
    seed_report_fixture();
    // B2's portfolio index cannot be opened: a directory holds its name.
    fs::remove(data_path("PFTB2.IDX"));
    fs::create_directory(data_path("PFTB2.IDX"));
    for (const char* args : {"stops", "profit", "update B2", "update --all"}) {
        const auto [status, out] = orbreport(args);
        EXPECT_EQ(status, 2) << args << "\n" << out;
    }
    // The other accounts are still listed.
    EXPECT_NE(orbreport("stops").second.find("SHRT"), std::string::npos);
}

// The fixture's accounts with price files: some tickers found, one missing.
void seed_update_fixture() {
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
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".JNL" || name.substr(name.size() - 4) == ".SUM")) continue;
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
        const std::string keys = std::string(code) + "{Enter}";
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
              "A1: 3 open, 2 updated, 1 not found, 0 without data, 0 without a close, 0 not storable, 0 store failed\n"
              "B2: 1 open, 1 updated, 0 not found, 0 without data, 0 without a close, 0 not storable, 0 store failed\n"
              "C3: 2 open, 1 updated, 1 not found, 0 without data, 0 without a close, 0 not storable, 0 store failed\n"
              "D4: 0 open, 0 updated, 0 not found, 0 without data, 0 without a close, 0 not storable, 0 store failed\n");
}

}  // namespace
