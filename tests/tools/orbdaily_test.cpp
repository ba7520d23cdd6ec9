// The daily job as cron runs it: a bare environment (env -i with
// PATH=/usr/bin:/bin), the tools found beside the script, its folders made,
// each CSV imported once, the portfolios updated, crossed stops and
// failures told on standard error with a non-zero exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "pricefile/pricefile.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "support/shell.h"
#include "texts/date_text.h"

namespace fs = std::filesystem;

namespace {

class Orbdaily : public InstallationTest {
protected:
    // The job under cron's environment; standard error apart.
    std::pair<int, std::string> run_job(std::string& err) const {
        const fs::path err_file = fs::current_path() / "job.err";
        const auto [status, out] = run_command(
            "cd / && env -i PATH=/usr/bin:/bin " + shell_quote(built_program("tools/orbdaily/orbdaily").string()) +
            " --dir " + shell_quote(fs::current_path().string()) + " 2>" + shell_quote(err_file.string()));
        err = read_text_file(err_file);
        return {status, out};
    }
};

TEST_F(Orbdaily, UnderCronItImportsOnceUpdatesAndReportsCrossedStops) {
    const auto [made, made_out] = run_command(shell_quote(built_program("tools/demodata/demodata").string()) + " 2>&1");
    ASSERT_EQ(made, 0) << made_out;
    load_system_parameters();
    TickerFile acme;
    ASSERT_EQ(open_ticker_file(price_file_base("ACME"), acme), 1);
    const DayNumber last = acme.header.last_day;
    close_ticker_file(acme);
    // A corrected close for ACME's last day arrives in incoming/.
    fs::create_directory("incoming");
    write_file("incoming/ACME.csv", "Date,High,Low,Close,Volume\n" + iso_date_text(last) + ",30,20,21.5,1000\n");

    std::string err;
    auto [status, out] = run_job(err);
    EXPECT_EQ(status, 1) << "a crossed stop\n" << out << err;
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_NE(err.find("orbdaily: stops crossed"), std::string::npos) << err;
    EXPECT_NE(err.find("ACME"), std::string::npos) << err;
    for (const char* folder : {"incoming", "imported", "failed"}) EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_TRUE(fs::is_empty("incoming"));
    int imported = 0;
    for (const auto& e : fs::directory_iterator("imported"))
        imported += e.path().filename().string().starts_with("ACME-");
    EXPECT_EQ(imported, 1);
    // The portfolio took the imported close.
    for (const auto& [number, t] : read_portfolio("1"))
        if (std::string(t.ticker.data()) == "ACME") {
            EXPECT_FLOAT_EQ(t.current_price, 21.5f) << number;
        }
    // Every log line starts with its date and time.
    const std::string log = read_text_file("daily.log");
    const std::regex dated("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ");
    size_t lines = 0;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        if (line.rfind("20", 0) == 0 || line.rfind("19", 0) == 0) {
            ++lines;
            EXPECT_TRUE(std::regex_search(line, dated)) << line;
        }
        at = end == std::string::npos ? log.size() : end + 1;
    }
    EXPECT_GE(lines, 5u) << log;
    EXPECT_NE(log.find("imported ACME.csv"), std::string::npos) << log;

    // Again with incoming/ empty: nothing is imported again, no error.
    const std::vector<uint8_t> prices = price_file_bytes("ACME");
    std::tie(status, out) = run_job(err);
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(err.find("FAILED"), std::string::npos) << err;
    EXPECT_EQ(price_file_bytes("ACME"), prices);
    EXPECT_NE(read_text_file("daily.log").find("no new prices in incoming/"), std::string::npos);

    // A portfolio that cannot be read, and a file orbimport refuses: told
    // on standard error, exit status 2.
    write_file(installation().data_dir() / "PFT12.IDX", std::string(512, '\x5a'));
    write_file("incoming/BAD.csv", "not a price file\n");
    std::tie(status, out) = run_job(err);
    EXPECT_EQ(status, 2) << err;
    EXPECT_NE(err.find("BAD.csv could not be imported"), std::string::npos) << err;
    EXPECT_NE(err.find("orbreport update --all failed"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty("incoming"));
    EXPECT_FALSE(fs::is_empty("failed"));
}

TEST_F(Orbdaily, OutsideAnInstallationItFailsAndSaysSo) {
    fs::remove("SYSPARMS.IDX");
    std::string err;
    const auto [status, out] = run_job(err);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("is not an installation"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists("incoming")) << "nothing is made outside an installation";
}

}  // namespace
