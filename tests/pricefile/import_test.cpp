/*
 * Exercises the price import at three levels: parsing text in memory, importing into the price
 * files of a test installation, and running the built orbimport tool. The fixture tests go through
 * import(), which leaves its counts and messages in the shared summary, and then read the stored
 * file back through day() and header(), so a row is checked after the full trip to disk. The
 * parser tests need no installation and look straight at the returned rows and problems. One rule
 * runs through the import tests: an import with refused rows returns 0, yet its good rows are
 * still stored.
 */
#include "pricefile/csv_import.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "texts/day_number.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "storage/sysparms.h"
#include "support/installation.h"

namespace fs = std::filesystem;

namespace {

// Fixtures are read from the source tree, not from the installation under test, so an import
// cannot alter them.
std::string fixture(const char* name) { return read_text_file(fs::path(ORB_SOURCE_DIR) / "tests/data/import" / name); }

DayNumber ymd(int y, int m, int d) { return day_from_date(y, m, d); }

class ImportTest : public InstallationTest {
protected:
    // The base set-up runs first, so the system parameters are loaded with the test installation
    // in place.
    void SetUp() override {
        InstallationTest::SetUp();
        load_system_parameters();
    }
    // Builds the path by hand instead of asking the library, so existence, size and byte checks do
    // not depend on the code that names price files.
    fs::path file_of(const std::string& name) { return installation().data_dir() / (name + ".DAT"); }
    // Imports text; returns the result of import_price_csv.
    int import(const std::string& symbol, const std::string& text, ImportOptions options = {},
               NewSecurity security = {}) {
        // A fresh summary for each call keeps the counts and problems of an earlier import out of
        // the next check. A test that needs figures from two imports must check the first before
        // it starts the second.
        summary = ImportSummary{};
        return import_price_csv(symbol, text, options, security, summary);
    }
    // Reads one day through the library's own reader, with the file's first day as the base for
    // finding the record. EXPECT is used because the ASSERT macros return without a value and so
    // do not compile in a function that returns one; after a failed open the helper therefore
    // still goes on to the read.
    DayRecord day(const std::string& symbol, DayNumber d) {
        TickerFile file;
        DayRecord r;
        EXPECT_EQ(open_ticker_file(price_file_base(symbol), file), 1);
        read_day_record(true, &file, file.header.first_day, d, r);
        return r;
    }
    TickerHeader header(const std::string& symbol) {
        TickerHeader h;
        EXPECT_EQ(read_ticker_header(price_file_name(symbol), h), 1);
        return h;
    }
    // Joins the messages one to a line, which serves both for searching with find() and as the
    // text shown when an expectation fails.
    std::string problems() const {
        std::string all;
        for (const ImportProblem& p : summary.problems) all += p.message + "\n";
        return all;
    }
    // Holds the outcome of the latest import() call only.
    ImportSummary summary;
};

// The rows arrive newest first, yet the first day in the header must be the oldest date, 2
// January, and record 0 must belong to it. This shows that the file is laid out by date and not by
// the order of the rows.
TEST_F(ImportTest, FixtureImportedNewestFirstAndReadBack) {
    ImportOptions options;
    // The fixture's volumes exceed what a record can hold, so they are divided by 100 and rounded:
    // 82488670 becomes 824886.7 and is stored as 824887. The next test shows the same text refused
    // without the scale.
    options.volume_scale = 100;
    NewSecurity sec;
    sec.name = "Fruit Computers";
    sec.market = "NQ";
    ASSERT_EQ(import("FRUT", fixture("newest_first.csv"), options, sec), 1) << problems();
    EXPECT_TRUE(summary.created);
    EXPECT_EQ(summary.stored, 9);
    const TickerHeader h = header("FRUT");
    EXPECT_STREQ(h.symbol.data(), "FRUT");
    EXPECT_STREQ(h.name.data(), "Fruit Computers");
    // The test sets only a name and a market, so type S, status A and options N are defaults.
    EXPECT_STREQ(h.type_code.data(), "S");
    EXPECT_STREQ(h.market.data(), "NQ");
    EXPECT_STREQ(h.status.data(), "A");
    EXPECT_STREQ(h.options.data(), "N");
    EXPECT_TRUE(h.has_marker);
    EXPECT_EQ(h.first_day, ymd(2024, 1, 2));
    EXPECT_EQ(h.last_day, ymd(2024, 1, 12));
    EXPECT_STREQ(h.first_date_text.data(), "01/02/24");
    // One 512-byte header block and four blocks of records. The nine trading days would fit in a
    // single block, which holds 34 records, so a new file starts with room to spare.
    EXPECT_EQ(fs::file_size(file_of("FRUT")), 5u * 512);

    struct Case {
        DayNumber d;
        float high, low, close;
        int32_t volume;
    };
    const Case cases[] = {
        {ymd(2024, 1, 2), 188.44f, 183.885f, 185.64f, 824887},  // 82488670 / 100, rounded
        {ymd(2024, 1, 4), 183.0872f, 180.88f, 181.91f, 719836},
        {ymd(2024, 1, 12), 186.74f, 185.19f, 185.92f, 404778},
    };
    for (const Case& c : cases) {
        const DayRecord r = day("FRUT", c.d);
        EXPECT_FLOAT_EQ(r.high, c.high) << c.d;
        EXPECT_FLOAT_EQ(r.low, c.low) << c.d;
        EXPECT_FLOAT_EQ(r.close, c.close) << c.d;
        EXPECT_EQ(r.volume, c.volume) << c.d;
    }
    // The record bytes themselves: 01/05/2024 is record 3.
    const std::vector<uint8_t> bytes = read_file(file_of("FRUT"));
    // high 182.7600, low 180.1700, close 181.1800, volume 62379660 / 100 = 623797
    const uint8_t expected[15] = {0xB6, 0x00, 0xB0, 0x1D, 0xB4, 0x00, 0xA4, 0x06,
                                  0xB5, 0x00, 0x08, 0x07, 0xB5, 0x84, 0x09};
    // Records follow the header block at 15 bytes each. Tuesday 2 January is record 0, so Friday 5
    // January is record 3 and starts at 512 + 45 = 557. Comparing bytes pins the layout on disk,
    // which a read through the library would not do if reader and writer changed together.
    EXPECT_EQ(std::memcmp(bytes.data() + 512 + 3 * 15, expected, 15), 0);

    // The same import again changes nothing.
    ASSERT_EQ(import("FRUT", fixture("newest_first.csv"), options, sec), 1);
    // A row equal to the stored record counts as unchanged, not as stored, and the file must stay
    // the same to the byte. Importing a downloaded file again is therefore harmless, and created
    // tells the first run from later ones.
    EXPECT_EQ(summary.stored, 0);
    EXPECT_EQ(summary.unchanged, 9);
    EXPECT_FALSE(summary.created);
    EXPECT_EQ(read_file(file_of("FRUT")), bytes);
}

TEST_F(ImportTest, VolumesAboveTwentyFourBitsAreRefusedWithoutAScale) {
    EXPECT_EQ(import("FRUT", fixture("newest_first.csv")), 0);
    EXPECT_EQ(summary.refused, 9);
    EXPECT_EQ(summary.stored, 0);
    EXPECT_NE(problems().find("line 2: volume 40477780 is above 16,777,215"), std::string::npos) << problems();
    EXPECT_FALSE(fs::exists(file_of("FRUT"))) << "no row, no file";
}

// The result is 0 because of one refused row, although two rows were stored. A caller must read
// the counts to learn what was written. Skipped and refused are kept apart: only refused rows make
// the import return 0.
TEST_F(ImportTest, SemicolonFileWithDecimalCommas) {
    EXPECT_EQ(import("EURO", fixture("semicolon_decimal_comma.csv")), 0) << "the Saturday row is refused";
    EXPECT_EQ(summary.stored, 2);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.refused, 1);
    EXPECT_NE(problems().find("line 5: date 2023-12-30 falls on a Saturday"), std::string::npos) << problems();
    DayRecord r = day("EURO", ymd(2023, 12, 28));
    EXPECT_FLOAT_EQ(r.high, 1245.5f);
    EXPECT_FLOAT_EQ(r.low, 1235.0f);
    EXPECT_FLOAT_EQ(r.close, 1244.0001f);
    EXPECT_EQ(r.volume, 2000000);
    EXPECT_EQ(header("EURO").last_day, ymd(2023, 12, 28));
}

// The factor is the adjusted close over the close, here 10 / 20 = 0.5, and it is applied to the
// high and low as well: 22 becomes 11 and 18 becomes 9. If only the close moved, it would fall
// below the day's low.
TEST_F(ImportTest, AdjustedCloseMovesHighAndLowWithIt) {
    ImportOptions options;
    options.adjusted_close = true;
    ASSERT_EQ(import("ADJ", "Date,High,Low,Close,Adj Close\n2024-01-05,22,18,20,10\n", options), 1) << problems();
    const DayRecord r = day("ADJ", ymd(2024, 1, 5));
    EXPECT_FLOAT_EQ(r.close, 10);
    EXPECT_FLOAT_EQ(r.high, 11);
    EXPECT_FLOAT_EQ(r.low, 9);
    // Without a low column the adjusted close stands in, unscaled.
    ASSERT_EQ(import("ADJ2", "Date,High,Close,Adj Close\n2024-01-05,22,20,10\n", options), 1) << problems();
    EXPECT_FLOAT_EQ(day("ADJ2", ymd(2024, 1, 5)).high, 11);
    EXPECT_FLOAT_EQ(day("ADJ2", ymd(2024, 1, 5)).low, 10);
    // Without the option the column is ignored.
    ASSERT_EQ(import("ADJ", "Date,High,Low,Close,Adj Close\n2024-01-05,22,18,20,10\n"), 1);
    EXPECT_FLOAT_EQ(day("ADJ", ymd(2024, 1, 5)).close, 20);
}

TEST_F(ImportTest, HeaderFormsAndCellForms) {
    struct Case {
        const char* what;
        std::string csv;
        float high, low, close;
        int32_t volume;
    };
    // Each text must yield one row for 5 January 2024. A missing high or low takes the close, and
    // a missing volume is 0. Price serves as the close when the header has no better name, but
    // Last wins over it. Rounding is to the nearest ten-thousandth with halves going up, so
    // 12.34565 gives 12.3457 and 12.123449 gives 12.1234. The literal is split after \xAC because
    // a hex escape takes every hex digit that follows, and the 2 would become part of it.
    const Case cases[] = {
        {"bracketed names, YYYYMMDD",
         "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\nX,D,20240105,000000,1,12.5,11,12,3000\n",
         12.5f, 11, 12, 3000},
        {"tab, Price, suffixed volume",
         "Date\tPrice\tOpen\tHigh\tLow\tVol.\tChange %\n01/05/2024\t1,234.50\t1\t1,240.00\t1,200.00\t1.25M\t0.5%\n",
         1240, 1200, 1234.5f, 1250000},
        {"lower case, close only", "date,close\n2024-01-05,7.125\n", 7.125f, 7.125f, 7.125f, 0},
        {"Last before Price, quoted thousands",
         "Date,Price,Last,High,Low,Volume\n2024-01-05,1,\"2,000\",\"2,100\",\"1,900\",\"16,777,215\"\n", 2100, 1900,
         2000, 16777215},
        {"a time after the date, CR line ends", "Date,High,Low,Close\r2024-01-05 16:00:00,2,1,1.5\r", 2, 1, 1.5f, 0},
        {"rounded to ten-thousandths", "Date,High,Low,Close\n2024-01-05,12.34565,12.00004,12.123449\n", 12.3457f, 12,
         12.1234f, 0},
        {"currency signs, blanks",
         "Date , High , Low , Close\n 2024-01-05 , $ 3 , \xE2\x82\xAC"
         "2 , 2.5 \xC2\xA3\n",
         3, 2, 2.5f, 0},
        {"the largest price", "Date,Close\n2024-01-05,32767.9999\n", 32767.9999f, 32767.9999f, 32767.9999f, 0},
    };
    for (const Case& c : cases) {
        // All cases share one symbol and one day, so the file of the case before is removed;
        // otherwise a stale record could stand in for the new one. Removing a file that does not
        // exist is no error, which covers the first case.
        fs::remove(file_of("FORM"));
        ASSERT_EQ(import("FORM", c.csv), 1) << c.what << "\n" << problems();
        const DayRecord r = day("FORM", ymd(2024, 1, 5));
        EXPECT_FLOAT_EQ(r.high, c.high) << c.what;
        EXPECT_FLOAT_EQ(r.low, c.low) << c.what;
        EXPECT_FLOAT_EQ(r.close, c.close) << c.what;
        EXPECT_EQ(r.volume, c.volume) << c.what;
    }
}

// Parsing returns 1 even when every row is refused, because the header was understood; the
// refusals are found in problems. That differs from import_price_csv, which returns 0 for refused
// rows.
TEST(CsvImportParse, RefusedRowsNameTheirLine) {
    const std::string head = "Date,High,Low,Close,Volume\n";
    struct Case {
        const char* row;
        const char* message;
    };
    // Each row breaks one rule and must give one message. A close of 0.00004 is refused because it
    // would be stored as 0, although a close written as plain 0 is accepted elsewhere in these
    // tests. The quoted "1,5" is refused because 1.5 in the same row also shows a decimal dot: the
    // file's mark stays undecided, and a lone comma in a comma-separated file then counts as a
    // thousands mark, which needs three digits after it.
    const Case cases[] = {
        {"2024-01-06,2,1,1.5,10", "line 2: date 2024-01-06 falls on a Saturday"},
        {"2024-01-07,2,1,1.5,10", "line 2: date 2024-01-07 falls on a Sunday"},
        {"2024-01-05,1,2,1.5,10", "line 2: high 1 is below low 2"},
        {"2024-01-05,2,-1,1.5,10", "line 2: low -1 is below 0"},
        {"2024-01-05,32768,1,1.5,10", "line 2: high 32768 is above 32767.9999"},
        {"2024-01-05,2,1,32767.99995,10", "line 2: close 32767.99995 is above 32767.9999"},
        // The limits apply to the value as written, not as rounded.
        {"2024-01-05,32767.99994,1,1.5,10", "line 2: high 32767.99994 is above 32767.9999"},
        {"2024-01-05,2,-0.00001,1.5,10", "line 2: low -0.00001 is below 0"},
        {"2024-01-05,2,1,0.00004,10", "line 2: close 0.00004 rounds to 0"},
        {"2024-01-05,2,1,1.5,16777216", "line 2: volume 16777216 is above 16,777,215"},
        {"2024-01-05,2,1,1.5,10.5", "line 2: volume 10.5 is not a whole number"},
        {"2024-01-05,2,1,1.5,-3", "line 2: volume -3 is below 0"},
        {"2024-13-05,2,1,1.5,10", "line 2: date \"2024-13-05\" is not a date"},
        {"2024-02-30,2,1,1.5,10", "line 2: date \"2024-02-30\" is not a date"},
        {"2070-01-06,2,1,1.5,10", "line 2: date \"2070-01-06\" is not a date"},
        {"05.01.24,2,1,1.5,10", "line 2: date \"05.01.24\" is not a date"},
        {"05/01-2024,2,1,1.5,10", "line 2: date \"05/01-2024\" is not a date"},
        {"2024-01-05,2x,1,1.5,10", "line 2: high \"2x\" is not a number"},
        {"2024-01-05,\"1,5\",1,1.5,10", "line 2: high \"1,5\" is not a number"},
        {"2024-01-05,2,1", "line 2: malformed line: 5 fields expected, 3 found"},
        {"2024-01-05,\"2,1,1.5,10", "line 2: malformed line (unbalanced quotes)"},
        {"2024-01-05,,1,1.5,10", "line 2: high missing"},
    };
    for (const Case& c : cases) {
        ParsedCsv out;
        ASSERT_EQ(parse_price_csv(head + c.row + "\n", {}, out), 1) << c.row;
        EXPECT_TRUE(out.rows.empty()) << c.row;
        ASSERT_EQ(out.problems.size(), 1u) << c.row;
        EXPECT_EQ(out.problems[0].line, 2) << c.row;
        // rfind with position 0 matches only at the start of the message, so the table can hold
        // the opening words and leave the rest of a longer message open.
        EXPECT_EQ(out.problems[0].message.rfind(c.message, 0), 0u) << c.row << ": " << out.problems[0].message;
    }
    // Without a low column the close stands in as the low.
    ParsedCsv out;
    // There is no low to name, so the message must speak of the close, the figure that the reader
    // can find in the file.
    ASSERT_EQ(parse_price_csv("Date,High,Close\n2024-01-05,1.25,2\n", {}, out), 1);
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_EQ(out.problems[0].message, "line 2: high 1.25 is below close 2");
}

TEST(CsvImportParse, HeaderProblemsAndSkippedRows) {
    struct Case {
        std::string csv;
        const char* message;
    };
    // Without a usable header no row can be read, so these return 0 with a single problem. Adj
    // Close does not count as a Close column. In the last case the literal is split because D is a
    // hex digit and would otherwise be taken into the \xFE escape.
    const Case cases[] = {
        {"", "the file holds no header row"},
        {"\n\n", "the file holds no header row"},
        {"Open,High,Low,Close\n", "line 1: the header row names no Date column"},
        {"Date,Open,Adj Close\n", "line 1: the header row names no Close column"},
        {"\xFF\xFE"
         "D\0a\0",
         "the file is UTF-16 text"},
    };
    for (const Case& c : cases) {
        ParsedCsv out;
        EXPECT_EQ(parse_price_csv(c.csv, {}, out), 0) << c.message;
        ASSERT_EQ(out.problems.size(), 1u) << c.message;
        EXPECT_EQ(out.problems[0].message.rfind(c.message, 0), 0u) << out.problems[0].message;
    }
    ImportOptions adj;
    adj.adjusted_close = true;
    ParsedCsv out;
    // Asking for adjusted closes makes the Adj Close column compulsory; the same header is
    // accepted without the option.
    EXPECT_EQ(parse_price_csv("Date,Close\n", adj, out), 0);

    // Empty and null rows are skipped and counted; blank lines are not rows.
    ASSERT_EQ(parse_price_csv("Date,Close,Volume\n\n2024-01-05,null,null\n,,\n2024-01-04,,\n2024-01-03,1,\n", {}, out),
              1);
    EXPECT_EQ(out.skipped, 3);
    EXPECT_TRUE(out.problems.empty());
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(out.rows[0].line, 6);
    EXPECT_EQ(out.rows[0].volume, 0u);
}

TEST(CsvImportParse, DecimalMarkTakenFromTheFile) {
    // A mark followed by other than three digits, or the later of two marks,
    // shows the file's decimal mark; "1,234" and "1.234" alone do not.
    struct Case {
        const char* what;
        std::string csv;
        // In ten-thousandths, so the comparison is exact: 12340000 is 1234 and 12340 is 1.234.
        std::vector<int32_t> closes;
    };
    // Evidence in a later row settles the reading of an earlier one, so the mark must be known
    // before any price is converted. In the first case 1,240.50 ends in a dot, so commas group
    // thousands and 1,234 is 1234. In the third, 12.5 has one digit after its dot, so 1.234 is a
    // little over one.
    const Case cases[] = {
        {"tab, thousands commas", "Date\tClose\n2024-01-04\t1,234\n2024-01-05\t1,240.50\n", {12340000, 12405000}},
        {"semicolon, thousands dots", "Date;Close\n2024-01-04;1.234\n2024-01-05;1.240,5\n", {12340000, 12405000}},
        {"semicolon, decimal dots", "Date;Close\n2024-01-04;1.234\n2024-01-05;12.5\n", {12340, 125000}},
        {"comma, quoted decimal commas", "Date,Close\n2024-01-04,\"1,234\"\n2024-01-05,\"12,5\"\n", {12340, 125000}},
        {"semicolon, no evidence", "Date;Close\n2024-01-05;1,234\n", {12340}},
        {"tab, no evidence", "Date\tClose\n2024-01-05\t7\n", {70000}},
        // Cells showing both marks leave the file undecided: a lone dot is
        // the decimal mark, and so is a lone comma where commas do not
        // separate fields.
        {"semicolon, both marks shown",
         "Date;Close\n2024-01-04;12.5\n2024-01-05;12,5\n2024-01-08;1.234\n",
         {125000, 125000, 12340}},
    };
    for (const Case& c : cases) {
        ParsedCsv out;
        ASSERT_EQ(parse_price_csv(c.csv, {}, out), 1) << c.what;
        // The text after << is evaluated only when the expectation fails, that is when problems is
        // not empty, so indexing its first element is valid there.
        EXPECT_TRUE(out.problems.empty()) << c.what << ": " << out.problems[0].message;
        ASSERT_EQ(out.rows.size(), c.closes.size()) << c.what;
        for (size_t i = 0; i < c.closes.size(); ++i)
            EXPECT_EQ(out.rows[i].close, c.closes[i]) << c.what << " row " << i;
    }
}

TEST(CsvImportParse, Dates) {
    struct Case {
        const char* text;
        int ok;
        DayNumber day;
    };
    // The parser accepts days from 1900-01-01, which is before day 0, up to 2069-09-16, day 32767
    // and the largest signed 16-bit value. The import itself is narrower and refuses days below 0.
    // Leap years follow the calendar: 2000 has a 29 February and 1900 has none. A time after the
    // date is dropped, but other trailing text is not. With no order given the month comes first,
    // so 13/01/2024 fails.
    const Case cases[] = {
        {"2024-01-05", 1, ymd(2024, 1, 5)},
        {"2024/1/5", 1, ymd(2024, 1, 5)},
        {"20240105", 1, ymd(2024, 1, 5)},
        {"01/05/2024", 1, ymd(2024, 1, 5)},
        {"1/5/2024", 1, ymd(2024, 1, 5)},
        {"2024-01-05T00:00:00Z", 1, ymd(2024, 1, 5)},
        {"1900-01-01", 1, -29218},
        {"2069-09-16", 1, 32767},
        {"2000-02-29", 1, ymd(2000, 2, 29)},
        {"1899-12-31", 0, 0},
        {"2069-09-17", 0, 0},
        {"1900-02-29", 0, 0},
        {"2024-1-32", 0, 0},
        {"01/05/24", 0, 0},
        {"2024-01", 0, 0},
        {"", 0, 0},
        {"2024-01-05x", 0, 0},
        {"202401055", 0, 0},
        {"2024-01/05", 0, 0},
        {"13/01/2024", 0, 0},
    };
    for (const Case& c : cases) {
        DayNumber d = 0;
        EXPECT_EQ(parse_csv_date(c.text, d), c.ok) << c.text;
        // For a refused date only the result counts. The 0 in those table rows is filler, since 0
        // is also a real day number.
        if (c.ok) {
            EXPECT_EQ(d, c.day) << c.text;
        }
    }
}

// Dates with the day and month before the year: read by the first date
// that tells, otherwise as the file's numbers suggest, or as told; the note
// says which order and why.
TEST(CsvImportParse, DayMonthDatesAreReadInTheOrderTheFileShows) {
    struct Case {
        const char* what;
        std::string csv;
        DateOrder given;
        DateOrder used;
        DayNumber first_row;  // the day of the first row (0: refused)
        const char* note;     // in the note ("" for none)
    };
    const Case cases[] = {
        {"a day above 12 first", "Date,Close\n03/04/2024,1\n31/01/2024,2\n", DateOrder::automatic, DateOrder::dmy,
         ymd(2024, 4, 3), "dates read day first (DD/MM/YYYY): line 3: 31/01/2024 can be read no other way"},
        {"a day above 12 second", "Date,Close\n03/04/2024,1\n01/31/2024,2\n", DateOrder::automatic, DateOrder::mdy,
         ymd(2024, 3, 4), "dates read month first (MM/DD/YYYY): line 3: 01/31/2024"},
        {"dots and decimal commas", "Date;Close\n03.04.2024;1,5\n05.04.2024;1,75\n", DateOrder::automatic,
         DateOrder::dmy, ymd(2024, 4, 3),
         "day first (DD/MM/YYYY): no date tells (line 2: 03.04.2024) and the file writes decimal commas"},
        {"decimal points", "Date,Close\n03/04/2024,1.5\n", DateOrder::automatic, DateOrder::mdy, ymd(2024, 3, 4),
         "month first (MM/DD/YYYY): no date tells (line 2: 03/04/2024); --date-order"},
        {"given day first", "Date,Close\n03/04/2024,1\n01/31/2024,2\n", DateOrder::dmy, DateOrder::dmy, ymd(2024, 4, 3),
         ""},
        {"given year first", "Date,Close\n03/04/2024,1\n2024-04-05,2\n", DateOrder::ymd, DateOrder::ymd, 0, ""},
        {"year first only", "Date,Close\n2024-04-03,1\n", DateOrder::automatic, DateOrder::mdy, ymd(2024, 4, 3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportOptions options;
        options.date_order = c.given;
        ParsedCsv out;
        ASSERT_EQ(parse_price_csv(c.csv, options, out), 1);
        EXPECT_EQ(out.date_order, c.used);
        if (c.note[0] == '\0') EXPECT_EQ(out.date_order_note, "");
        else EXPECT_NE(out.date_order_note.find(c.note), std::string::npos) << out.date_order_note;
        if (c.first_row == 0) {
            ASSERT_FALSE(out.problems.empty());
            EXPECT_EQ(out.problems[0].line, 2);
        } else {
            ASSERT_FALSE(out.rows.empty());
            EXPECT_EQ(out.rows[0].day, c.first_row);
        }
    }
    // Read the other way, a date that cannot be is refused with its line.
    ImportOptions mdy;
    mdy.date_order = DateOrder::mdy;
    ParsedCsv out;
    ASSERT_EQ(parse_price_csv("Date,Close\n31/01/2024,1\n", mdy, out), 1);
    ASSERT_EQ(out.problems.size(), 1u);
    // The whole message is compared because its last form must show the order in force, here
    // MM/DD/YYYY.
    EXPECT_EQ(out.problems[0].message,
              "line 2: date \"31/01/2024\" is not a date: a date is a day of the calendar written YYYY-MM-DD, "
              "YYYYMMDD or MM/DD/YYYY");
}

// A number is kept as an integer and a count of decimals, so no precision is lost before rounding:
// 12.5 is numerator 125 with 1 decimal. The sign is held apart, so the numerator stays positive.
TEST(CsvImportParse, Numbers) {
    struct Case {
        const char* text;
        bool comma;
        int result;
        bool negative;
        int64_t numerator;
        int decimals;
        int64_t mult;
    };
    // When both marks occur, the later one is the decimal mark whatever the comma flag says, so
    // 1.234,56 reads the same either way. The flag decides for a lone comma: 12,5 is a number with
    // it and malformed without, as two marks of thousands grouping need three digits. Thirteen
    // whole digits are read and fourteen are too large. Decimals beyond the eighteenth are cut
    // off, not rounded. Eighteen digits fit in a signed 64-bit integer.
    const Case cases[] = {
        {"12.5", false, kNumberRead, false, 125, 1, 1},
        {"1,234.56", false, kNumberRead, false, 123456, 2, 1},
        {"1.234,56", true, kNumberRead, false, 123456, 2, 1},
        {"1.234,56", false, kNumberRead, false, 123456, 2, 1},
        {"12,5", true, kNumberRead, false, 125, 1, 1},
        {"12,5", false, kNumberMalformed, false, 0, 0, 1},
        {"1,234", false, kNumberRead, false, 1234, 0, 1},
        {"1 234 567", false, kNumberRead, false, 1234567, 0, 1},
        {"1'234.5", false, kNumberRead, false, 12345, 1, 1},
        {"12,34,567", false, kNumberMalformed, false, 0, 0, 1},
        {"$-3.25", false, kNumberRead, true, 325, 2, 1},
        {"-$3.25", false, kNumberRead, true, 325, 2, 1},
        {"(3.25)", false, kNumberRead, true, 325, 2, 1},
        {"+7", false, kNumberRead, false, 7, 0, 1},
        {"--7", false, kNumberMalformed, false, 0, 0, 1},
        {"null", false, kNumberEmpty, false, 0, 0, 1},
        {" N/A ", false, kNumberEmpty, false, 0, 0, 1},
        {"-", false, kNumberEmpty, false, 0, 0, 1},
        {".5", false, kNumberRead, false, 5, 1, 1},
        {"1.2.3", false, kNumberMalformed, false, 0, 0, 1},
        {"1.234.567", false, kNumberRead, false, 1234567, 0, 1},
        {"1e5", false, kNumberMalformed, false, 0, 0, 1},
        {"12$", false, kNumberRead, false, 12, 0, 1},
        {"1,000,000,000,000,000", false, kNumberTooLarge, false, 0, 0, 1},
        {"12345678901234", false, kNumberTooLarge, false, 0, 0, 1},
        {"1234567890123.55555", false, kNumberRead, false, 123456789012355555, 5, 1},
        {"0.1234567890123456789012", false, kNumberRead, false, 123456789012345678, 18, 1},
    };
    for (const Case& c : cases) {
        CsvNumber n;
        EXPECT_EQ(parse_csv_number(c.text, c.comma, false, n), c.result) << c.text;
        // The parts of a number mean something only when one was read, so empty, malformed and
        // oversized cells are checked by their result alone.
        if (c.result != kNumberRead) continue;
        EXPECT_EQ(n.negative, c.negative) << c.text;
        EXPECT_EQ(n.numerator, c.numerator) << c.text;
        EXPECT_EQ(n.decimals, c.decimals) << c.text;
    }
    CsvNumber n;
    // The third argument permits a magnitude suffix. 2.5k is kept as 25 with 1 decimal and a
    // multiplier of 1000, which makes 2500; without permission the same text is malformed.
    ASSERT_EQ(parse_csv_number("2.5k", false, true, n), kNumberRead);
    EXPECT_EQ(n.multiplier, 1000);
    EXPECT_EQ(parse_csv_number("2.5k", false, false, n), kNumberMalformed);
}

TEST_F(ImportTest, ExistingFileGrowsByWholeBlocksAndKeepsItsLastDay) {
    ASSERT_EQ(import("GROW", "Date,Close\n2024-01-02,10\n2024-01-03,11\n"), 1);
    EXPECT_EQ(header("GROW").last_day, ymd(2024, 1, 3));
    // A day a year on: the file grows to cover it in whole blocks.
    ASSERT_EQ(import("GROW", "Date,Close\n2025-01-03,12\n"), 1) << problems();
    // The record number of the new day is 263: 52 weeks of five trading days plus 3. At 34 records
    // to a block it falls in record block 263 / 34 = 7, counted from 0. Adding that block itself
    // and the header gives 9 blocks, or 4608 bytes.
    const int k = trading_day_index(ymd(2025, 1, 3)) - trading_day_index(ymd(2024, 1, 2));
    EXPECT_EQ(fs::file_size(file_of("GROW")), size_t(k / 34 + 2) * 512);
    EXPECT_EQ(header("GROW").last_day, ymd(2025, 1, 3));
    EXPECT_FLOAT_EQ(day("GROW", ymd(2024, 1, 3)).close, 11) << "earlier records stay";
    // An older day does not pull the last day back; a zero close does not
    // advance it.
    ASSERT_EQ(import("GROW", "Date,Close\n2024-01-04,13\n2025-01-06,0\n"), 1);
    EXPECT_EQ(header("GROW").last_day, ymd(2025, 1, 3));
    EXPECT_FLOAT_EQ(day("GROW", ymd(2024, 1, 4)).close, 13);
}

TEST_F(ImportTest, DaysBeforeTheFirstDayAreRefusedUnlessRebuilt) {
    NewSecurity sec;
    sec.name = "Old Mill";
    sec.market = "LN";
    sec.group = "G7";
    ASSERT_EQ(import("MILL", "Date,High,Low,Close,Volume\n2024-01-08,11,9,10,100\n2024-01-09,12,10,11,200\n", {}, sec),
              1);
    const std::vector<uint8_t> before = read_file(file_of("MILL"));
    const std::string older = "Date,High,Low,Close,Volume\n2024-01-04,8,6,7,50\n2024-01-09,12,10,11,200\n";
    // Records are placed by trading days counted from the first day, so 4 January would need a
    // record before record 0. The row is refused and the file is left byte for byte as it was.
    EXPECT_EQ(import("MILL", older), 0);
    EXPECT_EQ(summary.refused, 1);
    EXPECT_EQ(summary.unchanged, 1);
    EXPECT_NE(problems().find("line 2: date 01/04/24 lies before the file's first day 01/08/24"), std::string::npos)
        << problems();
    EXPECT_EQ(read_file(file_of("MILL")), before);

    ImportOptions rebuild;
    rebuild.rebuild = true;
    // No security details are passed here, so the name, market and group checked below can only
    // come from the old header. The rebuild moves the stored days along: 8 January goes from
    // record 0 to record 2, behind 4 and 5 January. The 5th was in neither source and reads as a
    // zero close.
    ASSERT_EQ(import("MILL", older, rebuild), 1) << problems();
    EXPECT_TRUE(summary.rebuilt);
    const TickerHeader h = header("MILL");
    EXPECT_EQ(h.first_day, ymd(2024, 1, 4));
    EXPECT_EQ(h.last_day, ymd(2024, 1, 9));
    EXPECT_STREQ(h.first_date_text.data(), "01/04/24");
    EXPECT_STREQ(h.name.data(), "Old Mill");
    EXPECT_STREQ(h.market.data(), "LN");
    EXPECT_STREQ(h.group.data(), "G7");
    EXPECT_FLOAT_EQ(day("MILL", ymd(2024, 1, 4)).close, 7);
    EXPECT_EQ(day("MILL", ymd(2024, 1, 5)).close, 0);
    EXPECT_FLOAT_EQ(day("MILL", ymd(2024, 1, 8)).close, 10) << "moved with the first day";
    EXPECT_EQ(day("MILL", ymd(2024, 1, 8)).volume, 100);
    EXPECT_FLOAT_EQ(day("MILL", ymd(2024, 1, 9)).high, 12);
    EXPECT_EQ(fs::file_size(file_of("MILL")) % 512, 0u);
    // The data directory must hold MILL.DAT and nothing else once the rebuild has finished.
    EXPECT_EQ(directory_entries(installation().data_dir()).size(), 1u) << "no temporary file left";
}

// Rows whose day the price file cannot hold are refused by line; the others
// are stored and read back as the same day.
TEST_F(ImportTest, DatesAtTheEdgesOfTheStoredRange) {
    const std::string csv =
        "Date,Close\n"
        "1979-04-20,1\n"  // line 2: day -256
        "1979-04-20,1\n"  // line 3: given twice, still refused for its day
        "04/23/1979,1\n"  // line 4: day -252
        "1979-12-28,1\n"  // line 5: day -3, a Friday
        "1979-12-31,2\n"  // day 0
        "1980-01-01,3\n"
        "2024-02-29,4\n"
        "2025-02-29,1\n"   // line 9: no such date
        "02/31/2025,1\n";  // line 10: no such date
    // The refused early rows must not set the first day. The file therefore starts at day 0,
    // Monday 31 December 1979, even though the text opens with older dates.
    EXPECT_EQ(import("EDGE", csv), 0) << "rows were refused";
    for (int line : {2, 3, 4, 5, 9, 10})
        EXPECT_NE(problems().find("line " + std::to_string(line) + ": date"), std::string::npos) << line << "\n"
                                                                                                 << problems();
    EXPECT_NE(problems().find("line 2: date 1979-04-20 is outside 1979-12-31 to 2069-09-16"), std::string::npos)
        << problems();
    EXPECT_EQ(header("EDGE").first_day, 0);
    EXPECT_EQ(header("EDGE").last_day, ymd(2024, 2, 29));
    EXPECT_FLOAT_EQ(day("EDGE", 0).close, 2);
    EXPECT_FLOAT_EQ(day("EDGE", 1).close, 3);
    EXPECT_FLOAT_EQ(day("EDGE", ymd(2024, 2, 29)).close, 4);

    // Day 32767 is the last one that can be stored, and here it is also the file's first day, so
    // it sits in record 0. The next calendar day is refused.
    EXPECT_EQ(import("LAST", "Date,Close\n2069-09-16,5\n2069-09-17,6\n"), 0) << problems();
    EXPECT_NE(problems().find("line 3: date"), std::string::npos) << problems();
    EXPECT_EQ(header("LAST").first_day, 32767);
    EXPECT_FLOAT_EQ(day("LAST", 32767).close, 5);
}

TEST_F(ImportTest, FilesThatAreNotPriceFilesAreLeftAlone) {
    // 1024 bytes is exactly two blocks, so the size alone does not show that this is no price
    // file; the contents must be examined before anything is written.
    std::vector<uint8_t> other(1024, 0x41);
    write_file(file_of("SECLIST"), other);
    EXPECT_EQ(import("SECLIST", "Date,Close\n2024-01-05,1\n"), 0);
    EXPECT_NE(problems().find("not a price file"), std::string::npos) << problems();
    EXPECT_EQ(read_file(file_of("SECLIST")), other);
    // A symbol that cannot name a file imports nothing.
    EXPECT_EQ(import("../X", "Date,Close\n2024-01-05,1\n"), 0);
    EXPECT_EQ(import("", "Date,Close\n2024-01-05,1\n"), 0);
}

TEST_F(ImportTest, ADateGivenTwice) {
    EXPECT_EQ(import("TWICE", "Date,Close\n2024-01-05,1\n2024-01-05,1\n2024-01-05,2\n"), 0);
    EXPECT_EQ(summary.stored, 1);
    EXPECT_EQ(summary.unchanged, 1);
    EXPECT_EQ(summary.refused, 1);
    EXPECT_NE(problems().find("line 4: date 01/05/24 was given before on line 2"), std::string::npos) << problems();
    EXPECT_FLOAT_EQ(day("TWICE", ymd(2024, 1, 5)).close, 1);
}

TEST_F(ImportTest, ToolReportsAndExitsWithItsStatus) {
    const fs::path tool = built_program("tools/orbimport/orbimport");
    ASSERT_TRUE(fs::exists(tool)) << tool;
    const std::string t = tool.string();
    // std::system returns a wait status, not an exit code. Zero means a normal exit with 0 and can
    // be compared directly; the other codes below need WEXITSTATUS.
    EXPECT_EQ(std::system((t + " --help > help.txt").c_str()), 0);
    EXPECT_NE(read_text_file("help.txt").find("Usage: orbimport"), std::string::npos);
    write_file("ok.csv", std::string_view("Date,Close\n2024-01-05,1\n"));
    write_file("bad.csv", std::string_view("Date,Close\n2024-01-06,1\n2024-01-05,2\n"));
    EXPECT_EQ(std::system((t + " TOOL ok.csv > out.txt 2> err.txt").c_str()), 0);
    EXPECT_NE(read_text_file("out.txt").find(": 1 day written, 0 unchanged."), std::string::npos)
        << read_text_file("out.txt");
    // Refused rows give exit status 1, but the good row is still written: the close read back
    // below is 2, replacing the 1 from ok.csv. Counts go to standard output and the refused lines
    // to standard error with the file's name in front. Reading the result with day() also shows
    // that the tool and the test use the same data directory.
    EXPECT_EQ(WEXITSTATUS(std::system((t + " TOOL bad.csv > out.txt 2> err.txt").c_str())), 1);
    EXPECT_NE(read_text_file("out.txt").find(": 1 day written, 0 unchanged, 1 row refused."), std::string::npos)
        << read_text_file("out.txt");
    EXPECT_NE(read_text_file("err.txt").find("bad.csv: line 2: date 2024-01-06 falls on a Saturday"), std::string::npos)
        << read_text_file("err.txt");
    EXPECT_FLOAT_EQ(day("TOOL", ymd(2024, 1, 5)).close, 2);
    // An unusable option value ends with status 2, which keeps it apart from status 1 for refused
    // rows or a missing data directory.
    EXPECT_EQ(WEXITSTATUS(std::system((t + " --volume-scale 0 TOOL ok.csv 2> err.txt").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((t + " --data-dir elsewhere TOOL ok.csv > out.txt 2>&1").c_str())), 1)
        << "a data directory that does not exist";
}

}  // namespace
