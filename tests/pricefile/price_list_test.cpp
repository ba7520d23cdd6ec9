// The price formats of files that name their securities: Stooq's
// per-symbol and bulk files, a price list export, ledger and beancount
// price lines; each fixture imported, each kind of fault refused with its
// line, and ledger and beancount written and read back to the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pricefile/csv_import.h"
#include "pricefile/price_directives.h"
#include "pricefile/pricefile.h"
#include "storage/codec.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "texts/date_text.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

// One expected record. Prices are whole ten-thousandths so that they compare exactly with the
// stored bytes, and the symbol is the one the file is stored under, so AAPL.US in the text is AAPL
// here.
struct Day {
    const char* symbol;
    const char* date;
    int32_t high, low, close;  // ten-thousandths
    uint32_t volume;
};

struct Case {
    const char* name;
    std::string text;
    const char* form;
    std::vector<Day> days;
    // Must be complete, as the test also compares the number of messages. An empty list means that
    // the import has to return 1.
    std::vector<std::string> refused;  // "line N: ..." starts
};

// Finds a record without the library's file reader: it decodes the header for the first day, takes
// the difference of the two trading-day indexes as the record number and decodes the bytes at that
// offset. The raw file goes back through bytes, so that callers can check exact units. The
// symbol's file must exist with a full header block, and the date must not lie before its first
// day.
DayRecord record_of(const std::string& symbol, const char* date, std::vector<uint8_t>& bytes) {
    bytes = read_file(price_file_name(symbol));
    TickerHeader h;
    decode_ticker_header(std::span<const uint8_t, kBlockSize>(bytes.data(), kBlockSize), h);
    DayNumber d = 0;
    EXPECT_TRUE(storable_day_from_iso_text(date, d));
    const int32_t k = trading_day_index(d) - trading_day_index(h.first_day);
    DayRecord r;
    decode_day_record(std::span<const uint8_t>(bytes.data() + day_record_offset(k), kDayRecordSize), r);
    return r;
}

// A price is stored as a signed 16-bit whole part followed by an unsigned 16-bit count of
// ten-thousandths. A whole part of 22 and a fraction of 4900 give 224900, which is 22.49. Working
// in integers avoids the rounding of the float fields in DayRecord.
int32_t units_at(const std::vector<uint8_t>& bytes, size_t at) {
    return get_s16(bytes, at) * 10000 + get_u16(bytes, at + 2);
}

class PriceListTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        load_system_parameters();
    }
    // A snapshot of every price file by symbol. Comparing two snapshots checks both which files
    // exist and each of their bytes.
    std::map<std::string, std::vector<uint8_t>> price_files() {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& s : price_file_symbols()) files[s] = read_file(price_file_name(s));
        return files;
    }
};

TEST_F(PriceListTest, EachFormFillsTheSecuritiesItNamesAndRefusesFaultsByLine) {
    const std::vector<Case> cases{
        {"Stooq per-symbol",
         "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>,<OPENINT>\n"
         "AAPL.US,D,20260223,000000,100,101,99,100.5,1000,0\n"
         "AAPL.US,D,20260224,000000,101,102.25,100,101.5,1100,0\n",
         "CSV",
         {{"AAPL", "2026-02-23", 1010000, 990000, 1005000, 1000},
          {"AAPL", "2026-02-24", 1022500, 1000000, 1015000, 1100}},
         {}},
        {"Stooq bulk",
         "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>,<OPENINT>\n"
         "MSFT.US,D,20260223,000000,400,401,399,400.5,5000,0\n"
         "^SPX,D,20260223,000000,6000,6010,5990,6005,0,0\n"
         "MSFT.US,W,20260227,000000,400,410,390,405,25000,0\n"
         "IBM.US,D,20260230,000000,250,251,249,250.5,300,0\n"
         "IBM.US,D,20260228,000000,250,251,249,250.5,300,0\n"
         "IBM.US,D,20260224,000000,250,249,251,250.5,300,0\n"
         "IBM.US,D,20260225,000000,250,252,248,251.25,400,0\n",
         "CSV",
         {{"MSFT", "2026-02-23", 4010000, 3990000, 4005000, 5000},
          {"IBM", "2026-02-25", 2520000, 2480000, 2512500, 400}},
         {"line 3: ticker \"^SPX\" cannot name a price file", "line 4: period W is not daily",
          "line 5: date \"20260230\" is not a date", "line 6: date 20260228 falls on a Saturday",
          "line 7: high 249 is below low 251"}},
        {"price list export",
         "Date,Amount,From Namespace,From Symbol,Currency To\n"
         "2026-02-23,55.25,NYSE,KO,USD\n"
         "2026-02-24,abc,NYSE,KO,USD\n"
         "2026-02-25,-1,NYSE,KO,USD\n"
         "2026-02-26,56.5,NYSE,KO,USD\n",
         "CSV",
         {{"KO", "2026-02-23", 552500, 552500, 552500, 0}, {"KO", "2026-02-26", 565000, 565000, 565000, 0}},
         {"line 3: close \"abc\" is not a number", "line 4: close -1 is below 0"}},
        {"ledger",
         "; prices of the portfolio\n"
         "P 2026/02/23 02:18:02 FEQTX $22.49\n"
         "P 2026/02/24 FEQTX 22.75 USD\n"
         "\n"
         "2026/02/24 Bought shares\n"
         "    Assets:Broker    10 FEQTX @ $22.75\n"
         "    Assets:Cash\n"
         "P 2026/02/25 FEQTX\n"
         "P 2026/02/28 FEQTX $23\n"
         "P 2026/02/26 \"VANGUARD 500\" $400\n"
         "P 2026/02/26 FEQTX $-5\n"
         "P 2026/02/26 FEQTX $1,234.5\n",
         "ledger",
         {{"FEQTX", "2026-02-23", 224900, 224900, 224900, 0},
          {"FEQTX", "2026-02-24", 227500, 227500, 227500, 0},
          {"FEQTX", "2026-02-26", 12345000, 12345000, 12345000, 0}},
         {"line 8: malformed price line", "line 9: date 2026-02-28 falls on a Saturday",
          "line 10: commodity \"VANGUARD 500\" cannot name a price file", "line 11: price $-5 is below 0"}},
        {"beancount",
         "option \"title\" \"Prices\"\n"
         "2026-01-01 open Assets:Broker ITOT\n"
         "2026-02-23 price ITOT 95.46 USD\n"
         "2026-02-24 price ITOT 96.10 USD ; after the close\n"
         "2026-02-31 price ITOT 97 USD\n"
         "2026-02-25 price ITOT abc USD\n"
         "2026-02-25 price ITOT USD\n"
         "2026-02-26 price VTI 0.00001 USD\n",
         "beancount",
         {{"ITOT", "2026-02-23", 954600, 954600, 954600, 0}, {"ITOT", "2026-02-24", 961000, 961000, 961000, 0}},
         {"line 5: date \"2026-02-31\" is not a date", "line 6: price \"abc\" is not a number",
          "line 7: malformed price line", "line 8: price 0.00001 rounds to 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PriceTextImport r;
        // The empty symbol means that the text itself names the securities, so one call can fill
        // several files.
        EXPECT_EQ(import_price_text("", c.text, {}, {}, r), c.refused.empty() ? 1 : 0);
        EXPECT_STREQ(r.form, c.form);
        std::string refused;
        // Problems are held in two places, for the text as a whole and for each security, so both
        // lists are gathered before searching.
        for (const ImportProblem& p : r.problems) refused += p.message + "\n";
        for (const ImportSummary& s : r.securities)
            for (const ImportProblem& p : s.problems) refused += p.message + "\n";
        for (const std::string& want : c.refused)
            EXPECT_NE(refused.find(want), std::string::npos) << want << "\n" << refused;
        // Each message ends in one newline, so the count of newlines is the number of refusals.
        // This catches a refusal that the case does not expect, which the search above would miss.
        EXPECT_EQ(static_cast<size_t>(std::count(refused.begin(), refused.end(), '\n')), c.refused.size()) << refused;
        for (const Day& d : c.days) {
            SCOPED_TRACE(std::string(d.symbol) + " " + d.date);
            std::vector<uint8_t> bytes;
            const DayRecord rec = record_of(d.symbol, d.date, bytes);
            TickerHeader h;
            decode_ticker_header(std::span<const uint8_t, kBlockSize>(bytes.data(), kBlockSize), h);
            DayNumber day = 0;
            storable_day_from_iso_text(d.date, day);
            // The offset is worked out again because record_of returns the decoded record, not its
            // place. High, low and close follow each other at 4 bytes each.
            const size_t at = day_record_offset(trading_day_index(day) - trading_day_index(h.first_day));
            EXPECT_EQ(units_at(bytes, at), d.high);
            EXPECT_EQ(units_at(bytes, at + 4), d.low);
            EXPECT_EQ(units_at(bytes, at + 8), d.close);
            EXPECT_EQ(static_cast<uint32_t>(rec.volume), d.volume);
        }
    }
    // One security asked for: the rows of the others are passed over.
    PriceTextImport one;
    // Passing over another security's row is not a refusal: the result stays 1, the security is
    // only counted, and no file is made for it.
    EXPECT_EQ(import_price_text("FEQTX", "P 2026/03/02 FEQTX $24\nP 2026/03/02 OTHER $1\n", {}, {}, one), 1);
    EXPECT_EQ(one.other_securities, 1);
    EXPECT_FALSE(fs::exists(price_file_name("OTHER")));
}

TEST_F(PriceListTest, LedgerAndBeancountWrittenAndReadBackGiveTheSameFiles) {
    for (const PriceListForm form : {PriceListForm::ledger, PriceListForm::beancount}) {
        SCOPED_TRACE(form == PriceListForm::ledger ? "ledger" : "beancount");
        // Clears what the previous form left behind, so that both forms start from the same empty
        // state.
        for (const std::string& s : price_file_symbols()) fs::remove(price_file_name(s));
        // Closes alone, with a price below 1 and one above 10000.
        ImportSummary s;
        ASSERT_EQ(
            import_price_csv("AAA", "Date,Close\n2026-02-20,0.0625\n2026-02-23,12.3456\n2026-02-27,13\n", {}, {}, s),
            1);
        ASSERT_EQ(import_price_csv("PRN", "Date,Close\n2025-12-31,10001.5\n2026-01-02,10002\n", {}, {}, s), 1);
        const auto before = price_files();
        ASSERT_EQ(before.size(), 2u);
        std::string text, problem;
        // The texts of both symbols gather in one string, as write_price_list adds to what is
        // there. The bounds -32768 and 32767 are the ends of the 16-bit day range and so leave out
        // no day.
        for (const std::string& symbol : price_file_symbols())
            ASSERT_EQ(write_price_list(symbol, form, -32768, 32767, text, problem), 1) << problem;
        EXPECT_NE(text.find(form == PriceListForm::ledger ? "P 2026/02/23 AAA $12.3456\n"
                                                          : "2026-02-23 price AAA 12.3456 USD\n"),
                  std::string::npos)
            << text;
        // At least two decimals are written, so 10001.5 becomes 10001.50, while 12.3456 keeps all
        // four. Dropping digits here would break the round trip.
        EXPECT_NE(text.find(form == PriceListForm::ledger ? "P 2025/12/31 PRN $10001.50\n"
                                                          : "2025-12-31 price PRN 10001.50 USD\n"),
                  std::string::npos)
            << text;
        // Read back into the same files: nothing changes.
        PriceTextImport r;
        ASSERT_EQ(import_price_text("", text, {}, {}, r), 1);
        EXPECT_EQ(price_files(), before);
        // Read back into an empty data directory: the same files again.
        for (const std::string& symbol : price_file_symbols()) fs::remove(price_file_name(symbol));
        // Price lines carry only a symbol, a date and a price. The files still come out identical
        // because the CSV imports above gave no security details and no separate high, low or
        // volume.
        ASSERT_EQ(import_price_text("", text, {}, {}, r), 1);
        EXPECT_EQ(price_files(), before);
        // From and to keep to their days.
        std::string part;
        // The range opens on Saturday 21 February and ends on Monday the 23rd, both ends included,
        // so only the Monday line is written. part is a new string for each form, which keeps the
        // count at one.
        ASSERT_EQ(write_price_list("AAA", form, day_from_date(2026, 2, 21), day_from_date(2026, 2, 23), part, problem),
                  1);
        EXPECT_EQ(std::count(part.begin(), part.end(), '\n'), 1) << part;
    }
    // A full record read back keeps its high, low and volume.
    ImportSummary s;
    ASSERT_EQ(import_price_csv("FULL", "Date,High,Low,Close,Volume\n2026-02-23,11,9,10,5000\n", {}, {}, s), 1);
    const std::vector<uint8_t> full = read_file(price_file_name("FULL"));
    std::string text, problem;
    ASSERT_EQ(write_price_list("FULL", PriceListForm::beancount, -32768, 32767, text, problem), 1);
    PriceTextImport r;
    // The line gives only the close. Since 10 equals the stored close, the record is left alone;
    // treating the price as high and low too would have lost 11, 9 and the volume.
    ASSERT_EQ(import_price_text("", text, {}, {}, r), 1);
    EXPECT_EQ(read_file(price_file_name("FULL")), full);
    // A new close outside the day's range widens it and keeps the volume.
    ASSERT_EQ(import_price_text("", "2026-02-23 price FULL 12 USD\n", {}, {}, r), 1);
    std::vector<uint8_t> bytes;
    const DayRecord widened = record_of("FULL", "2026-02-23", bytes);
    // The only day is record 0, straight after the 512-byte header block.
    EXPECT_EQ(units_at(bytes, 512), 120000);
    EXPECT_EQ(units_at(bytes, 516), 90000);
    EXPECT_EQ(units_at(bytes, 520), 120000);
    EXPECT_EQ(widened.volume, 5000);
}

// record_day is the inverse of the placement by trading-day index, before
// day 0 too.
TEST(RecordDay, IsTheWeekdayOfEachRecord) {
    for (const DayNumber first : {DayNumber{-30}, DayNumber{0}, DayNumber{3}, DayNumber{16863}}) {
        // Records exist only for weekdays, so a start on a weekend is moved on to Monday. Day -30
        // is a Saturday and becomes day -28.
        DayNumber start = first;
        while (plain_weekday(start) >= kSaturday) ++start;
        // 400 records span 80 weeks. From day -28 the walk reaches day 0 at record 20, so the
        // change from negative to positive days, where integer division is easy to get wrong, is
        // covered too.
        for (int32_t k = 0; k < 400; ++k) {
            const DayNumber d = record_day(start, k);
            ASSERT_LT(plain_weekday(d), kSaturday) << first << " " << k;
            ASSERT_EQ(trading_day_index(d) - trading_day_index(start), k) << first << " " << k;
        }
    }
}

}  // namespace
