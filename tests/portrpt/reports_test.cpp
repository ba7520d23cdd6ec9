// The stop loss and profit manager reports: their byte streams over a
// fixture of several accounts, page breaks, Esc, the printer prompt and the
// bundle.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/installation_settings.h"
#include "base/run_result.h"
#include "platform/virtual_terminal.h"
#include "program/settings_file.h"
#include "portrpt/dispatch.h"
#include "portrpt/price_update.h"
#include "portrpt/report_line.h"
#include "portrpt/reports.h"
#include "printer/printer.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"

namespace fs = std::filesystem;

namespace {

// Every test runs as if today were this day, which the expected headers print as 03/02/26.
constexpr DayNumber kToday = kReportDay;
// 359 days before today is 03/08/25, the opening date in the expected rows. Being close to a year,
// it keeps the roi and aroi columns within a point of each other.
constexpr DayNumber kYearAgo = kToday - 359;

// One printed line: the text padded with blanks to `width`, then CR LF.
struct Row {
    // A negative width marks raw bytes that get neither padding nor a line end; zero gives a line
    // with no characters.
    int width;
    std::string text;
};
// Builds the exact bytes a report should send, so that a test can compare whole print jobs.
// Expected rows can leave out their trailing blanks, since these are added here.
std::string stream(const std::vector<Row>& rows) {
    std::string s;
    for (const Row& r : rows) {
        if (r.width < 0) {
            s += r.text;  // control bytes as they are
            continue;
        }
        std::string t = r.text;
        // The resize also cuts: a text longer than the width loses its end without a message, so
        // an expected row must fit its width to be compared in full.
        t.resize(static_cast<size_t>(r.width), ' ');
        s += t + "\r\n";
    }
    return s;
}
// Printer control sequences and the form feed go through here, because a CR LF after them would
// not match the printed stream.
Row bytes(const std::string& b) { return {-1, b}; }
Row line(const std::string& t) { return {80, t}; }    // the report line
// One column narrower than the position rows. The difference is part of the expected bytes, so
// these headings cannot be written with line().
Row line79(const std::string& t) { return {79, t}; }  // the stop loss headings
Row empty0() { return {0, ""}; }                      // a bare CR LF

// Expected once at the head of a report and not again after a page break. The page tests skip its
// length to reach the first printed line.
const std::string kStart = "\x1b&l60fl2E\x1b@";  // HPL page format, printer reset
const std::string kFormFeed = "\f";

// Runs each test in a started installation with a memory printer in place of a real one. The
// reports write into printer_, and the tests compare what it collected.
class ReportTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        // A failed start is fatal here, so Google Test skips the test body and goes on to
        // TearDown. The last two characters of the menu string are the ones the bundle test sets
        // to Y to choose reports.
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, "3NNNNNNN", "8"));
        use_memory_printer(&printer_);
    }
    void TearDown() override {
        // The printer state is reset first, while printer_ still exists and the installation has
        // not been taken down.
        reset_printer_state();
        InstallationTest::TearDown();
    }
    // Collects the output of all reports a test prints. A test that compares a second report by
    // itself clears the bytes in between.
    MemoryPrinter printer_;
};

// A long position is listed when its price is below the stop (IBM 24 7/8 against 25, DEF 4 against
// 4 1/2), a short one when it is above (SHRT 15 1/8 against 15). Positions that hold, such as XYZ
// in A1, are left out even when their account is printed.
TEST_F(ReportTest, StopLossReportPrintsTheCrossedPositionsOfEachAccount) {
    seed_report_fixture();
    VirtualScreen screen;
    EXPECT_EQ(print_stop_loss_report(), 0);
    // 1001 holds, 1002 is closed, 1003 lies in the future; B2 holds
    // everything and D4 has no portfolio: neither gets a heading.
    const std::string expected = stream({
        bytes(kStart),
        line("                               ORB  MarketSavvy                        Page 1"),
        line("                               Stop Loss Report"),
        line("                                   03/02/26"),
        empty0(),
        empty0(),
        line79("     A1       Growth account            Main Street Brokers"),
        empty0(),
        line79("     date     b/s symbol   qty   price      current    hi/lo      stop      act"),
        line("     03/08/25  B  IBM      100   20         24 7/8     30         25         S "),
        line("     03/08/25  B  DEF      200   5          4          5          4 1/2      S "),
        empty0(),
        empty0(),
        line79("     C3       Shorts                    Third Broker"),
        empty0(),
        line79("     date     b/s symbol   qty   price      current    hi/lo      stop      act"),
        line("     03/08/25  S  SHRT     100   20         15 1/8     10         15         CS"),
        bytes(kFormFeed),
    });
    EXPECT_EQ(printer_.text(), expected);
    // Two accounts are printed, but they share one job: one start sequence and one form feed.
    EXPECT_EQ(printer_.jobs, 1);
    // The screen while printing.
    EXPECT_NE(VirtualTerminal::row_text(5).find(" Print Stop Loss Report "), std::string::npos);
    EXPECT_EQ(VirtualTerminal::text_at(8, 32, 14), "Printing......");
    EXPECT_NE(VirtualTerminal::attr_at(8, 32) & 0x80, 0);  // blinking
}

// Unlike the stop loss report, headings and blank lines are here full 80 column rows. The totals
// add up from the rows: A1 gives 487.50 + 80.00 - 200.00 = 367.50, and the accounts 3510 + 1000 +
// 2200 = 6710. The roi of SHRT, 32, agrees with 487.50 on the closing value 1512.50; on the
// opening 2000.00 it would be 24.
TEST_F(ReportTest, ProfitManagerReportPrintsEveryOpenPositionWithTotals) {
    seed_report_fixture();
    VirtualScreen screen;
    EXPECT_EQ(print_profit_manager_report(), 0);
    const std::string heading = "     date     b/s symbol   qty   price           total     profit roi   aroi";
    const std::string expected = stream({
        bytes(kStart),
        line("                               ORB  MarketSavvy                        Page 1"),
        line("                           Profit Manager Portfolio"),
        line("                                   03/02/26"),
        line(""),
        line(""),
        line(""),
        line("     A1       Growth account            Main Street Brokers"),
        line(""),
        line(heading),
        line("     03/08/25  B  IBM      100   20            2000.00     487.50  24    24"),
        line("     03/08/25  B  XYZ      50    10             510.00      80.00  16    15"),
        line("     03/08/25  B  DEF      200   5             1000.00    -200.00 -20   -19"),
        line("                                            ========== =========="),
        line("     Account Total                             3510.00     367.50"),
        line(""),
        line(""),
        line(""),
        line("     B2       Holds only                Second Broker"),
        line(""),
        line(heading),
        line("     03/08/25  B  HLD      10    100           1000.00     100.00  10    10"),
        line("                                            ========== =========="),
        line("     Account Total                             1000.00     100.00"),
        line(""),
        line(""),
        line(""),
        line("     C3       Shorts                    Third Broker"),
        line(""),
        line(heading),
        line("     03/08/25  S  SHRT     100   20            2000.00     487.50  32    32"),
        line("     03/08/25  S  HOLD     10    20             200.00     -10.00 -05   -04"),
        line("                                            ========== =========="),
        line("     Account Total                             2200.00     477.50"),
        // Every account gets its heading; D4's cost total is 0: no total.
        line(""),
        line(""),
        line(""),
        line("     D4       No portfolio              Fourth Broker"),
        line(""),
        line(heading),
        line(""),
        line("     PORTFOLIO TOTAL                           6710.00     945.00"),
        line("                                            ========== =========="),
        bytes(kFormFeed),
    });
    EXPECT_EQ(printer_.text(), expected);
    EXPECT_NE(VirtualTerminal::row_text(5).find(" Print Profit Manager Report "), std::string::npos);
}

// With decimal prices chosen, the price columns of both reports are
// written with two decimals and the values follow the prices as printed;
// every other byte is as in fractions.
TEST_F(ReportTest, DecimalPricesInBothReports) {
    seed_report_fixture();
    installation_settings().prices = PriceForm::decimal;
    // The changed setting is applied before the first report, so that both print in decimals.
    apply_installation_settings();
    VirtualScreen screen;
    EXPECT_EQ(print_stop_loss_report(), 0);
    const std::string stops = stream({
        bytes(kStart),
        line("                               ORB  MarketSavvy                        Page 1"),
        line("                               Stop Loss Report"),
        line("                                   03/02/26"),
        empty0(),
        empty0(),
        line79("     A1       Growth account            Main Street Brokers"),
        empty0(),
        line79("     date     b/s symbol   qty   price      current    hi/lo      stop      act"),
        line("     03/08/25  B  IBM      100   20.00      24.88      30.00      25.00      S "),
        line("     03/08/25  B  DEF      200   5.00       4.00       5.00       4.50       S "),
        empty0(),
        empty0(),
        line79("     C3       Shorts                    Third Broker"),
        empty0(),
        line79("     date     b/s symbol   qty   price      current    hi/lo      stop      act"),
        line("     03/08/25  S  SHRT     100   20.00      15.13      10.00      15.00      CS"),
        bytes(kFormFeed),
    });
    EXPECT_EQ(printer_.text(), stops);
    // The printer still holds the stop loss report; without this the comparison below would find
    // both reports in one stream.
    printer_.bytes.clear();
    EXPECT_EQ(print_profit_manager_report(), 0);
    // The values from the prices as printed: IBM 100 x 24.88 - 2000.00,
    // SHRT 2000.00 - 100 x 15.13.
    const std::string heading = "     date     b/s symbol   qty   price           total     profit roi   aroi";
    // Rounding 24.875 to 24.88 raises IBM's profit from 487.50 to 488.00, and 15.125 to 15.13
    // lowers SHRT's to 487.00. The account totals follow, to 368.00 and 477.00, but the two half
    // dollars cancel, so the portfolio total remains 945.00 as in fractions.
    const std::string profits = stream({
        bytes(kStart),
        line("                               ORB  MarketSavvy                        Page 1"),
        line("                           Profit Manager Portfolio"),
        line("                                   03/02/26"),
        line(""),
        line(""),
        line(""),
        line("     A1       Growth account            Main Street Brokers"),
        line(""),
        line(heading),
        line("     03/08/25  B  IBM      100   20.00         2000.00     488.00  24    24"),
        line("     03/08/25  B  XYZ      50    10.00          510.00      80.00  16    15"),
        line("     03/08/25  B  DEF      200   5.00          1000.00    -200.00 -20   -19"),
        line("                                            ========== =========="),
        line("     Account Total                             3510.00     368.00"),
        line(""),
        line(""),
        line(""),
        line("     B2       Holds only                Second Broker"),
        line(""),
        line(heading),
        line("     03/08/25  B  HLD      10    100.00        1000.00     100.00  10    10"),
        line("                                            ========== =========="),
        line("     Account Total                             1000.00     100.00"),
        line(""),
        line(""),
        line(""),
        line("     C3       Shorts                    Third Broker"),
        line(""),
        line(heading),
        line("     03/08/25  S  SHRT     100   20.00         2000.00     487.00  32    32"),
        line("     03/08/25  S  HOLD     10    20.00          200.00     -10.00 -05   -04"),
        line("                                            ========== =========="),
        line("     Account Total                             2200.00     477.00"),
        line(""),
        line(""),
        line(""),
        line("     D4       No portfolio              Fourth Broker"),
        line(""),
        line(heading),
        line(""),
        line("     PORTFOLIO TOTAL                           6710.00     945.00"),
        line("                                            ========== =========="),
        bytes(kFormFeed),
    });
    EXPECT_EQ(printer_.text(), profits);
}

// Having no accounts counts as success: both reports return 0, and the reason is left in the run
// result instead.
TEST_F(ReportTest, NoAccountsPrintNoLinesAndNoFormFeed) {
    VirtualScreen screen;
    EXPECT_EQ(print_stop_loss_report(), 0);
    EXPECT_EQ(print_profit_manager_report(), 0);
    // Without an account the printer is not even asked for.
    EXPECT_EQ(printer_.text(), "");
    EXPECT_EQ(printer_.opens, 0);
    EXPECT_EQ(run_result().not_printed, kNoAccounts);
}

// With the printer set to pictures, both reports are drawn as the
// installation's printer would print them, whatever its type.
TEST_F(ReportTest, ReportsBecomePicturesOnEveryPrinterType) {
    seed_report_fixture();
    // Takes away the memory printer that SetUp installed, so that the printer named by the
    // environment variable is used.
    use_memory_printer(nullptr);
    for (const char* type : {"HPL", "HPD", "P24", "OTH"}) {
        SCOPED_TRACE(type);
        sys_parms().printer_type = type;
        const std::string picture = std::string(type) + ".png";
        // The name is relative, so the pictures appear in the current directory. The type is part
        // of it, which keeps one pass from finding the files of another.
        setenv(kPrinterVariable, picture.c_str(), 1);
        VirtualScreen screen;
        EXPECT_EQ(print_profit_manager_report(), 0);
        EXPECT_EQ(print_stop_loss_report(), 0);
        // Each report over this fixture fills one page. The page number goes into the file name
        // before the extension and runs on from the first report to the second, giving for example
        // HPL-1.png and HPL-2.png.
        EXPECT_TRUE(fs::exists(std::string(type) + "-1.png"));
        EXPECT_TRUE(fs::exists(std::string(type) + "-2.png"));
        // Ends this type's printing, so that the next pass picks up its own type and file name and
        // counts its pages from 1 again.
        reset_printer_state();
    }
    // The environment belongs to the whole process; left set, the variable would still be there
    // for the tests that follow.
    unsetenv(kPrinterVariable);
}

// The screen is shown before the printing starts and again as each
// account is reached (not only at the next key read), and the run ends
// with what was printed.
TEST_F(ReportTest, PrintingIsShownWhileItRunsAndEndsWithItsResult) {
    seed_report_fixture();
    VirtualScreen screen;
    // Recording must be on before the report runs, because the progress text is looked for in the
    // screens shown along the way and not in the final one.
    screen.vt.record_shows(true);
    EXPECT_EQ(print_profit_manager_report(), 0);
    // Joins the cells of a screen into one string without breaks between rows, which is enough to
    // search for a text that lies within a row.
    auto text_of = [](const CellBuffer& cells) {
        std::string t;
        for (const Cell& c : cells) t.push_back(static_cast<char>(c.ch));
        return t;
    };
    bool printing_shown = false, progress_shown = false;
    for (const CellBuffer& cells : screen.vt.screens_shown()) {
        const std::string t = text_of(cells);
        printing_shown = printing_shown || t.find("Printing......") != std::string::npos;
        // The message belongs to the first account, so it shows that progress appears from the
        // start and not just at the end of the run.
        progress_shown = progress_shown || t.find("Account A1 (1 account so far)") != std::string::npos;
    }
    EXPECT_TRUE(printing_shown);
    EXPECT_TRUE(progress_shown);
    // A1 has three open positions, B2 one, C3 two and D4 none: six positions, with the empty D4
    // still counted as the fourth account.
    EXPECT_EQ(run_result().lines, (std::vector<std::string>{"Profit manager report: 6 positions in 4 accounts"}));
    EXPECT_EQ(printer_run_text(), "1 page printed to the memory printer");
}

TEST_F(ReportTest, UnreadyPrinterPrintsNothingWhenTheUserGivesUp) {
    seed_report_fixture();
    printer_.refuse_open = true;
    // The keys serve two prompts, one for each report: both n and Esc give up. The later check
    // that the script was read exactly shows that no further key was asked for.
    VirtualScreen screen("n{Esc}");
    EXPECT_EQ(print_stop_loss_report(), 1);
    EXPECT_EQ(print_profit_manager_report(), 1);
    EXPECT_TRUE(printer_.bytes.empty());
    EXPECT_TRUE(script_read_exactly(screen.vt));
    EXPECT_NE(VirtualTerminal::row_text(23).find("Printer error: the memory printer is switched off"),
              std::string::npos);
}

TEST_F(ReportTest, PrinterThatFailsMidReportIsNotTakenForPrinted) {
    seed_report_fixture();
    // The limit falls inside the report: 11 start bytes and three rows of 82 make 257, so byte 300
    // lies in the fourth row. The report must then return 1, although part of it was accepted.
    printer_.accept_bytes = 300;
    VirtualScreen screen("{Enter}{Enter}");
    EXPECT_EQ(print_profit_manager_report(), 1);
    EXPECT_EQ(print_stop_loss_report(), 1);
    EXPECT_NE(VirtualTerminal::row_text(24).find(kPrinterLostLine), std::string::npos);
    EXPECT_TRUE(script_read_exactly(screen.vt));
}

// 60 crossed positions in one account: 8 heading lines and 43 positions
// fill page 1 (51 > 50), then the page header and heading come again.
TEST_F(ReportTest, PagesBreakAfterFiftyLinesWithHeaderAndHeadingAgain) {
    // The second account has one position that holds, to show that a page break in the first does
    // not bring out a heading for an account with nothing to list.
    seed_accounts({{"BIG", "Many positions", "Broker", "90", "50", "10"},
                   {"Z9", "After the big one", "Other", "90", "50", "10"}});
    std::vector<std::pair<int, Transaction>> many;
    for (int i = 0; i < 60; ++i) {
        // The quantity doubles as a serial number from 1 to 60, so the row checks below can tell
        // which position landed on which line.
        Transaction t = stock(kYearAgo, 'B', "LOSS", static_cast<int16_t>(i + 1), 10.0f);
        t.current_price = 5.0f;  // below the stop of 9
        many.emplace_back(1000 + i, t);
    }
    seed_portfolio("BIG", many);
    seed_portfolio("Z9", {{1000, stock(kYearAgo, 'B', "LOSS", 1, 10.0f)}});
    VirtualScreen screen;
    ASSERT_EQ(print_stop_loss_report(), 0);
    const std::string out = printer_.text();
    // Splits the stream at its form feeds, starting after the start sequence. The check that
    // nothing follows the last one proves that the final page is ejected too. It is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    const auto pages = [&] {
        std::vector<std::string> p;
        size_t from = kStart.size();
        for (size_t ff; (ff = out.find('\f', from)) != std::string::npos; from = ff + 1)
            p.push_back(out.substr(from, ff - from));
        EXPECT_EQ(from, out.size());
        return p;
    }();
    ASSERT_EQ(pages.size(), 2u);
    // Splits a page at CR LF and drops the line ends. Text after the last CR LF is not returned,
    // so a trailing form feed does not count as a line.
    const auto lines_of = [](const std::string& page) {
        std::vector<std::string> l;
        for (size_t at = 0, end; (end = page.find("\r\n", at)) != std::string::npos; at = end + 2)
            l.push_back(page.substr(at, end - at));
        return l;
    };
    const auto p1 = lines_of(pages[0]);
    const auto p2 = lines_of(pages[1]);
    ASSERT_EQ(p1.size(), 51u);
    // Page header, account heading, and the 60 - 43 = 17 positions that are left.
    ASSERT_EQ(p2.size(), 3u + 5u + 17u);
    const std::string page2 = "                               ORB  MarketSavvy                        Page 2";
    EXPECT_EQ(p2[0].substr(0, 77), page2);
    EXPECT_EQ(p2[1].substr(0, 47), "                               Stop Loss Report");
    // Index 5 follows the three header lines and two blank ones. The whole 79 columns are
    // compared, so this also shows that the stop loss report repeats its heading without
    // "(continued)"; substr takes off the CR LF that stream() adds.
    EXPECT_EQ(p2[5], stream({line79("     BIG      Many positions            Broker")}).substr(0, 79));
    EXPECT_EQ(p1[50].substr(0, 29), "     03/08/25  B  LOSS     43");
    EXPECT_EQ(p2[8].substr(0, 29), "     03/08/25  B  LOSS     44");
    EXPECT_EQ(p2[24].substr(0, 29), "     03/08/25  B  LOSS     60");
    // Z9's position holds: no heading for it.
    EXPECT_EQ(out.find("Z9"), std::string::npos);

    // The profit report breaks the same way, with "(continued)" at column 66.
    printer_.bytes.clear();
    // The heading is one line longer in this report, so page 1 ends after position 42 and page 2
    // begins with 43.
    ASSERT_EQ(print_profit_manager_report(), 0);
    const std::string profit = printer_.text();
    const size_t ff = profit.find('\f');
    ASSERT_NE(ff, std::string::npos);
    const auto q1 = lines_of(profit.substr(kStart.size(), ff - kStart.size()));
    ASSERT_EQ(q1.size(), 51u);  // 3 + 6 + 42
    // Takes in everything after the first form feed, so it also holds the totals and the next
    // account; the checks below look at its first lines only.
    const auto q2 = lines_of(profit.substr(ff + 1));
    EXPECT_EQ(q2[0].substr(0, 77), page2);
    // The account line is at index 6 here, after three header lines and three blank ones.
    EXPECT_EQ(
        q2[6],
        stream({line("     BIG      Many positions            Broker                    (continued)")}).substr(0, 80));
    EXPECT_EQ(q2[9].substr(0, 29), "     03/08/25  B  LOSS     43");
}

TEST_F(ReportTest, EscBetweenAccountsEndsTheReportAfterTheCurrentOne) {
    seed_report_fixture();
    // Esc is typed while A1 prints.
    VirtualScreen screen("{Ahead}{Esc}");
    // The 1 tells the caller that the user stopped the report. A1 is still finished with its
    // total, while B2 and the portfolio total are left out, since a total over part of the
    // accounts would mislead.
    EXPECT_EQ(print_profit_manager_report(), 1);
    const std::string out = printer_.text();
    EXPECT_NE(out.find("Account Total                             3510.00"), std::string::npos);
    EXPECT_EQ(out.find("B2"), std::string::npos);
    EXPECT_EQ(out.find("PORTFOLIO TOTAL"), std::string::npos);
    EXPECT_EQ(out.back(), '\f');  // the page is still ejected
    EXPECT_TRUE(script_read_exactly(screen.vt));

    printer_.bytes.clear();
    screen.vt.set_keys("{Ahead}x{Ahead}{Esc}");  // a key that is not Esc goes by
    // The x goes by at one account and Esc ends the report before C3, so DEF of A1 is printed and
    // SHRT is not. This report returns 0 even when Esc ends it, unlike the profit manager report.
    EXPECT_EQ(print_stop_loss_report(), 0);
    EXPECT_NE(printer_.text().find("DEF"), std::string::npos);
    EXPECT_EQ(printer_.text().find("SHRT"), std::string::npos);
    EXPECT_EQ(printer_.text().back(), '\f');
}

// Adds nothing to the fixture; it gives the tests of the dispatcher a suite name of their own.
class BundleTest : public ReportTest {};

TEST_F(BundleTest, EscInTheProfitReportSkipsTheStopLossReport) {
    seed_report_fixture();
    // One run of the dispatcher: the menu string, the chosen item, the keys typed, and which of
    // the two reports must appear. The seventh character asks for the profit manager report and
    // the eighth for the stop loss report; under menu 5 the item matters as well, as 2 prints and
    // 4 does not.
    struct Case {
        const char* menu;
        const char* item;
        const char* keys;
        bool profit, stop;
    } cases[] = {
        {"3NNNNNYY", "10", "", true, true},
        {"3NNNNNNY", "10", "", false, true},
        {"5NNNNNYY", "2", "", true, true},
        {"5NNNNNYY", "4", "", false, false},
        {"3NNNNNYY", "10", "{Ahead}{Esc}", true, false},
        {"3NNNNNNN", "10", "", false, false},
    };
    for (const Case& c : cases) {
        // Each case needs its own start, because menu and item are handed over there and SetUp
        // started with others.
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, c.menu, c.item));
        use_memory_printer(&printer_);
        printer_.bytes.clear();
        VirtualScreen screen(c.keys);
        portrpt_dispatch();
        const std::string out = printer_.text();
        EXPECT_EQ(out.find("Profit Manager Portfolio") != std::string::npos, c.profit) << c.menu << " " << c.keys;
        EXPECT_EQ(out.find("Stop Loss Report") != std::string::npos, c.stop) << c.menu << " " << c.keys;
        EXPECT_TRUE(script_read_exactly(screen.vt)) << c.menu;
    }
}

// Records of any bytes (open and dated today, so that every path reads
// them): both reports and the price update finish, every printed line is 80
// characters, and the update rewrites at most the four price fields.
TEST_F(ReportTest, RecordsOfAnyBytesPrintAndUpdateWithoutHarm) {
    seed_accounts({{"R1", "Random", "Broker", "90", "50", "10"}, {"R2", "Random too", "Broker", "", "100", "7"}});
    // A fixed seed gives the same records in each run, so a failure can be repeated.
    uint32_t seed = 20260302;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after very short
        // periods. The multiplication may overflow: unsigned arithmetic wraps by definition.
        return static_cast<uint8_t>(seed >> 24);
    };
    write_price_file("AAA", "Some prices", kToday - 28, kToday);
    write_close("AAA", kToday - 28, kToday, 123456);
    for (const char* code : {"R1", "R2"}) {
        std::vector<std::pair<int, std::array<uint8_t, kTransactionRecordLength>>> records;
        for (int n = 0; n < 120; ++n) {
            std::array<uint8_t, kTransactionRecordLength> r{};
            for (auto& b : r) b = next();
            // The set fields are written after the random fill, which would otherwise overwrite
            // them. The date is stored low byte first.
            r[0] = static_cast<uint8_t>(kToday & 0xff);  // the date: today
            r[1] = static_cast<uint8_t>(kToday >> 8);
            r[32] = 'A';
            // Every third record, 40 of the 120, gets the symbol that has a price file, so the
            // update finds prices for some; the others keep random symbols. The literal spells out
            // its zeros to fill all eight bytes copied.
            if (n % 3 == 0) std::memcpy(r.data() + 4, "AAA\0\0\0\0\0", 8);
            records.emplace_back(1000 + n, r);
        }
        seed_portfolio_records(code, records);
    }
    VirtualScreen screen;
    EXPECT_EQ(print_stop_loss_report(), 0);
    EXPECT_EQ(print_profit_manager_report(), 0);
    std::string out = printer_.text();
    // Leaves just the printed rows. Random data cannot be mistaken for these sequences, nor for
    // the CR LF used below to split rows, because control characters in a text are printed as
    // blanks.
    for (const std::string& control : {kStart, kFormFeed})
        for (size_t at; (at = out.find(control)) != std::string::npos;) out.erase(at, control.size());
    for (size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const size_t length = end - at;
        EXPECT_TRUE(length == 0 || length == 79 || length == 80) << "[" << out.substr(at, length) << "]";
    }
    const auto before = portfolio_bytes("R1");
    update_account_prices("R1");
    const auto after = portfolio_bytes("R1");
    // Fatal on purpose: the loop below indexes both buffers by the size of one.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // The position inside its record, since records of equal length follow one another.
        // Offsets 33 to 46 may change; a difference anywhere else means the update touched data it
        // does not own.
        const size_t field_byte = i % kTransactionRecordLength;
        if (field_byte < 33 || field_byte > 46) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_TRUE(index_pair_sound(data_path("PFTR1"), kTransactionRecordLength));
}

TEST(ReportLine, PutAtPlacesOverBlanksAndPrintsPastColumnEighty) {
    // This test has no fixture, so it clears the shared report line itself and brings its own
    // printer.
    reset_report_state();
    MemoryPrinter printer;
    use_memory_printer(&printer);
    put_at(0, "abc");
    put_at(1, "X");
    put_at(78, "long text");  // cut at column 79
    // Columns count from 0, so the line holds 3 + 75 + 2 = 80 characters: X replaces the b alone,
    // and two letters of the long text fit in columns 78 and 79.
    EXPECT_EQ(report_line_text(), "aXc" + std::string(75, ' ') + "lo");
    // A column past the end prints the current line and leaves a blank one; the text given with it
    // is dropped. The printed row shows up in the last comparison.
    put_at(81, "ignored");
    EXPECT_EQ(report_line_text(), std::string(80, ' '));
    // The literal is split after \x1b because E is a hex digit and would be read as part of the
    // escape. Each control character, 0x7f included, becomes one blank, so the columns stay in
    // place, while 0x82 is kept.
    put_at(0,
           "a\nb\fc\x1b"
           "E\x7f\x82");  // control characters would be commands
    EXPECT_EQ(report_line_text().substr(0, 9), "a b c E \x82");
    // Discards the line with the replaced characters before the job ends, so the expected output
    // is the one row printed earlier.
    clear_report_line();
    printer_end_job();
    EXPECT_EQ(printer.text(), "aXc" + std::string(75, ' ') + "lo\r\n");
    // The printer is a local variable, so the shared state is reset before it goes out of scope.
    reset_printer_state();
}

}  // namespace
