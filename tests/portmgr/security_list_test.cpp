// The master security list on the virtual terminal: records in SECLIST and
// the price file of each security kept in step with them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>
#include <string>

#include "texts/date_text.h"
#include "texts/day_number.h"
#include "portmgr/security_list.h"
#include "pricefile/pricefile.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "program/startup.h"
#include "storage/index.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "forms/field_editor.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "pricefile/csv_import.h"
#include "support/list_files.h"
#include "support/screen_test.h"

namespace fs = std::filesystem;

namespace {

// Monday 1 June 2026: later than every first date typed below.
const DayNumber kToday = day_from_date(2026, 6, 1);

DayNumber day(int y, int m, int d) { return day_from_date(y, m, d); }

// Writes SECLIST records straight into the file, past the editing screen, so a test can start from
// a list that already holds a record. The calls of put below use a temporary, which is destroyed
// at the end of its statement, before the program under test runs.
struct Seclist : SeclistFile {
    void put(const std::string& symbol, const char* name, const char* status, const char* date) {
        // Every field is emptied first because strcpy writes no further than its terminator; bytes
        // from an earlier call would otherwise stay behind a shorter text.
        for (auto& t : text) t.fill('\0');
        // Fields count from 1 in record order: symbol, name, type, market, group, options, status,
        // first date. strcpy checks no width, so callers must pass texts that fit.
        std::strcpy(text[1].data(), symbol.c_str());
        std::strcpy(text[2].data(), name);
        std::strcpy(text[3].data(), "S");
        std::strcpy(text[4].data(), "NY");
        std::strcpy(text[5].data(), "IN");
        std::strcpy(text[6].data(), "Y");
        std::strcpy(text[7].data(), status);
        std::strcpy(text[8].data(), date);
        call('S', symbol);
    }
};

class SecurityListTest : public InstallationTest {
protected:
    // The base class goes first because installation() is used right after it.
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, "2NNNNNNN", "0"));
        Seclist create;  // an empty SECLIST pair
    }
    void TearDown() override {
        // MissingSeclistShowsPageOneAndCreatesNothing leaves its local VirtualTerminal in use, and
        // an ASSERT can end another test early in the same state. That object is gone by the time
        // this runs, so the terminal is detached before the base class cleans up.
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }

    void run(const std::string& keys) { run_with_keys(keys, run_security_list); }

    fs::path data(const std::string& name) { return installation().data_dir() / name; }

    // A price file with the given days and one filled record in block 2.
    void make_price_file(const std::string& name, const std::string& symbol, DayNumber first, DayNumber last) {
        // The header is made from the first day alone and its last day set afterwards; equal days
        // give the one-day file that some tests need.
        TickerHeader h = make_ticker_header(symbol, "Old name", "S", "NY", "IN", "Y", first);
        h.last_day = last;
        // An ASSERT in a helper returns from the helper alone: the test that called it goes on,
        // already marked as failed.
        ASSERT_EQ(create_price_file(data(name).string(), h), 1);
        std::vector<uint8_t> bytes = read_file(data(name));
        // Block 2 starts at byte 512 and a record takes 15 bytes. The values are i modulo 256, so
        // the record reads 0, 1, up to 14. Its close, in bytes 8 and 9 with the low byte first, is
        // 8 + 256 * 9 = 2312: not zero, so the day counts as traded.
        for (size_t i = 512; i < 512 + 15; ++i) bytes[i] = static_cast<uint8_t>(i);
        write_file(data(name), bytes);
    }

    // Expects rather than asserts, since ASSERT cannot be used in a function that returns a value;
    // after a failed read the caller still gets a header and its checks go on.
    TickerHeader header_of(const std::string& name) {
        TickerHeader h;
        EXPECT_EQ(read_ticker_header(data(name).string(), h), 1) << name;
        return h;
    }

    void expect_index_sound() { EXPECT_TRUE(index_pair_sound(data_path("SECLIST"), kSecurityRecordLength)); }

    // Runs the list and keeps row 24 as it was before each key read.
    std::vector<std::string> run_seeing_row_24(const std::string& keys) {
        VirtualTerminal vt(keys);
        use_virtual_terminal(vt);
        run_security_list();
        EXPECT_FALSE(vt.overrun()) << keys;
        EXPECT_EQ(vt.keys_left(), 0u) << keys;
        std::vector<std::string> rows;
        for (const CellBuffer& cells : vt.screens_at_reads()) {
            std::string row;
            for (int c = 0; c < kScreenCols; ++c)
                row.push_back(static_cast<char>(cells[static_cast<size_t>(24 * kScreenCols + c)].ch));
            rows.push_back(
                row.substr(row.find_first_not_of(' ') == std::string::npos ? 0 : row.find_first_not_of(' ')));
        }
        use_terminal(nullptr);
        return rows;
    }
    static bool seen(const std::vector<std::string>& rows, const std::string& text) {
        for (const std::string& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }

    // Every file of the data directory but SECLIST's own, with its bytes.
    std::map<std::string, std::vector<uint8_t>> other_files() {
        // Maps compare by name and content, so one == between two of them finds a file that was
        // added, removed or changed.
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& name : directory_entries(installation().data_dir()))
            if (name.rfind("SECLIST.", 0) != 0) files[name] = read_file(data(name));
        return files;
    }
};

TEST_F(SecurityListTest, MissingSeclistShowsPageOneAndCreatesNothing) {
    // SetUp has made an empty pair, which has to go to reach the state under test.
    fs::remove(data("SECLIST.IDX"));
    fs::remove(data("SECLIST.DAT"));
    VirtualTerminal vt("{Enter}");
    use_virtual_terminal(vt);
    run_security_list();
    EXPECT_EQ(vt.keys_read(), 1u) << "page 1 waits for a key";
    EXPECT_FALSE(fs::exists(data("SECLIST.IDX")));
    EXPECT_FALSE(fs::exists(data("SECLIST.DAT")));
}

TEST_F(SecurityListTest, ScreenHasTheFramesHeadingsAndDivider) {
    run("{Esc}");
    EXPECT_EQ(VirtualTerminal::row_utf8(0).rfind("╒══", 0), 0u);
    EXPECT_NE(VirtualTerminal::row_utf8(0).find(" Master Security List "), std::string::npos);
    EXPECT_EQ(VirtualTerminal::text_at(1, 1, 6), "symbol");
    EXPECT_EQ(VirtualTerminal::text_at(1, 50, 24), "tp  mk  gp  op  sc  date");
    const std::pair<int, uint8_t> divider[] = {{2, 194},  {3, 179},  {17, 179}, {18, 207},
                                               {20, 209}, {21, 179}, {22, 207}};
    for (auto [row, ch] : divider) EXPECT_EQ(VirtualTerminal::char_at(row, 48), ch) << "row " << row;
    EXPECT_EQ(VirtualTerminal::char_at(2, 0), 195);
    EXPECT_EQ(VirtualTerminal::char_at(2, 79), 180);
}

TEST_F(SecurityListTest, NewSecurityMakesItsPriceFileAndDeleteRemovesBoth) {
    // PRN is a device name: its prices live in PRNXX.DAT.
    run("PRN{Enter}Printers Inc{Enter}SNYINYI030226{Esc}");
    ASSERT_TRUE(fs::exists(data("PRNXX.DAT")));
    EXPECT_FALSE(fs::exists(data("PRN.DAT")));
    EXPECT_EQ(fs::file_size(data("PRNXX.DAT")), 5u * 512);
    const TickerHeader h = header_of("PRNXX.DAT");
    EXPECT_STREQ(h.symbol.data(), "PRN");
    EXPECT_STREQ(h.name.data(), "Printers Inc");
    EXPECT_STREQ(h.type_code.data(), "S");
    EXPECT_STREQ(h.market.data(), "NY");
    EXPECT_STREQ(h.group.data(), "IN");
    EXPECT_STREQ(h.options.data(), "Y");
    EXPECT_STREQ(h.status.data(), "I") << "made with A, then rewritten with the typed status";
    EXPECT_EQ(h.first_day, day(2026, 3, 2));
    EXPECT_EQ(h.last_day, day(2026, 3, 2));
    EXPECT_STREQ(h.first_date_text.data(), "03/02/26");
    EXPECT_TRUE(h.has_marker);
    {
        // The braces end s here, before the second run opens the list again.
        Seclist s;
        ASSERT_TRUE(s.get("PRN"));
        EXPECT_STREQ(s.text[8].data(), "03/02/26");
    }
    EXPECT_EQ(VirtualTerminal::text_at(3, 1, 3), "PRN");
    expect_index_sound();

    // The deletion has to turn PRN into PRNXX just as the store did; otherwise the record would go
    // and its price file stay.
    run("PRN{Enter}{Ctrl-Backspace}Y{Esc}");
    EXPECT_FALSE(fs::exists(data("PRNXX.DAT")));
    EXPECT_FALSE(Seclist().get("PRN"));
    expect_index_sound();
}

TEST_F(SecurityListTest, RecordBytesAreExactAndTheUnusedTailIsKept) {
    // A full-width name: bytes 8-42, with no terminator before the type code.
    const std::string name(35, 'N');
    // Eight characters fill the symbol field and so end it.
    run("ABCDEFGH" + name + "BNYINYA030226{Esc}");
    std::vector<uint8_t> dat = read_file(data("SECLIST.DAT"));
    ASSERT_GE(dat.size(), 128u);
    std::array<uint8_t, 128> expected{};
    auto put = [&](size_t at, const std::string& text) { std::memcpy(expected.data() + at, text.data(), text.size()); };
    put(0, "ABCDEFGH");
    put(8, name);
    put(43, "B");
    put(44, "NY");
    put(46, "IN");
    put(48, "Y");
    put(49, "A");
    put(50, "03/02/26");
    EXPECT_EQ(std::vector<uint8_t>(dat.begin(), dat.begin() + 128),
              std::vector<uint8_t>(expected.begin(), expected.end()))
        << "new record, bytes 58-127 zero";

    // Bytes 58-127 belong to other programs: storing the record again keeps
    // them. Another program of the suite writes them (the whole record as
    // one field), as it keeps the pair's checksums.
    for (size_t i = 58; i < 128; ++i) dat[i] = static_cast<uint8_t>(i);
    {
        reset_storage_state();
        std::array<char, 129> whole{};
        std::memcpy(whole.data(), dat.data(), 128);
        const std::array<char*, 2> fields{nullptr, whole.data()};
        const std::array<int16_t, 3> bounds{0, 0, 128};
        const std::array<int16_t, 2> map{0, 1};
        std::string base = data_path("SECLIST");
        ASSERT_GE(isam_call('O', base.data(), 0, fields, bounds, map, 128), 0);
        std::array<char, kIndexKeyBufferSize> key{};
        std::memcpy(key.data(), "ABCDEFGH", 8);
        ASSERT_EQ(isam_call('S', key.data(), 1, fields, bounds, map, 128), 1);
        isam_call('C', key.data(), 0, fields, bounds, map, 128);
        reset_storage_state();
    }
    run("ABCDEFGH{Enter}{Enter}{Enter}{Enter}{Enter}I{Enter}{Esc}");
    const std::vector<uint8_t> after = read_file(data("SECLIST.DAT"));
    ASSERT_GE(after.size(), 128u);
    EXPECT_EQ(after[49], 'I');
    for (size_t i = 58; i < 128; ++i) EXPECT_EQ(after[i], i) << "byte " << i;
    expect_index_sound();
}

TEST_F(SecurityListTest, FirstDateIsMovedBackOverWeekendsAndHolidaysAndMayNotBeInTheFuture) {
    ASSERT_TRUE(is_holiday(day(2026, 4, 3))) << "Good Friday is in the test holidays";
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"030726", "03/06/26"},                     // Saturday to Friday
        {"040426", "04/02/26"},                     // Saturday, Friday a holiday: Thursday
        {"040526", "04/02/26"},                     // Sunday, likewise
        {"052526", "05/22/26"},                     // Memorial Day Monday back to Friday
        {"070126060126", "06/01/26"},               // after current_day: edited again
        {"0302{Enter}{Ctrl-D}030226", "03/02/26"},  // half a date: edited again
        {"03022026", "03/02/26"},                   // the year typed in full: no digit left for the next field
        {"02271999", "02/26/99"},                   // 1999-02-27 is a Saturday
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string symbol = "T" + std::to_string(++n);
        run(symbol + "{Enter}Test{Enter}SNYINYA" + c.typed + "{Esc}");
        Seclist s;
        ASSERT_TRUE(s.get(symbol)) << c.typed;
        EXPECT_STREQ(s.text[8].data(), c.stored) << c.typed;
        EXPECT_EQ(header_of(symbol + ".DAT").first_day, day_from_text(c.stored)) << c.typed;
    }
    expect_index_sound();
}

TEST_F(SecurityListTest, RefusedFirstDateSaysWhyOnRow24) {
    struct Case {
        const char* typed;  // then Ctrl-D empties the field and a good date is typed
        const char* message;
    };
    const Case cases[] = {
        {"070126", kFirstDateAfterToday},
        {"0302{Enter}", kFirstDateNotComplete},
        {"0230", "There is no such date."},  // told at the 3
        {"03021926", kDateYearDigits},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string symbol = "R" + std::to_string(++n);
        const auto rows = run_seeing_row_24(symbol + "{Enter}Test{Enter}SNYINYA" + c.typed + "{Ctrl-D}030226{Esc}");
        EXPECT_TRUE(seen(rows, c.message));
        Seclist s;
        ASSERT_TRUE(s.get(symbol));
        EXPECT_STREQ(s.text[8].data(), "03/02/26");
    }
}

TEST_F(SecurityListTest, PriceFileWithSeveralDaysFixesTheFirstDateAndStoresAtOnce) {
    const DayNumber first = day(2026, 2, 2);
    // The file runs from 02/02/26 to 02/05/26; the differing first and last day are what fix the
    // first date.
    make_price_file("ACME.DAT", "ACME", first, static_cast<DayNumber>(first + 3));
    // The script stops at the status, A, with no date typed. The record can be found afterwards
    // because the list stores at that point, with 02/02/26 taken from the header.
    run("ACME{Enter}Acme Tools{Enter}MAMGRNA{Esc}");
    Seclist s;
    ASSERT_TRUE(s.get("ACME"));
    EXPECT_STREQ(s.text[2].data(), "Acme Tools");
    EXPECT_STREQ(s.text[8].data(), "02/02/26");
    const TickerHeader h = header_of("ACME.DAT");
    EXPECT_STREQ(h.name.data(), "Acme Tools");
    EXPECT_STREQ(h.type_code.data(), "M");
    EXPECT_STREQ(h.market.data(), "AM");
    EXPECT_STREQ(h.group.data(), "GR");
    EXPECT_STREQ(h.options.data(), "N");
    EXPECT_EQ(h.first_day, first);
    EXPECT_EQ(h.last_day, first + 3);
    expect_index_sound();
}

TEST_F(SecurityListTest, StoringAgainRewritesTheHeaderButKeepsItsDaysAndRecords) {
    const DayNumber first = day(2025, 6, 2);
    make_price_file("ACME.DAT", "ACME", first, static_cast<DayNumber>(first + 40));
    const std::vector<uint8_t> before = read_file(data("ACME.DAT"));
    Seclist().put("ACME", "Old name", "A", "06/02/25");
    // Ctrl-D empties the old name before the new one is typed, and four Enters keep type, market,
    // group and options. No key is meant for the date, because the first and last day differ here
    // too.
    run("ACME{Enter}{Ctrl-D}New Name{Enter}{Enter}{Enter}{Enter}{Enter}I{Esc}");
    const std::vector<uint8_t> after = read_file(data("ACME.DAT"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + 512, before.end(), after.begin() + 512)) << "records untouched";
    // Bytes 47 to 50 of the header hold the first and the last day.
    EXPECT_TRUE(std::equal(before.begin() + 47, before.begin() + 51, after.begin() + 47)) << "days kept";
    const TickerHeader h = header_of("ACME.DAT");
    EXPECT_STREQ(h.name.data(), "New Name");
    EXPECT_STREQ(h.status.data(), "I");
    EXPECT_STREQ(h.first_date_text.data(), "06/02/25");
    EXPECT_TRUE(h.has_marker);
    expect_index_sound();
}

TEST_F(SecurityListTest, OneDayPriceFileIsMadeAgainFromTheNewFirstDate) {
    const DayNumber first = day(2026, 2, 2);
    make_price_file("ACME.DAT", "ACME", first, first);
    // Six blocks: the file made again has five. Its one day has no close:
    // the file holds no trading day.
    std::vector<uint8_t> bytes = read_file(data("ACME.DAT"));
    // The close lies in these 15 bytes; zeroing them turns the helper's record into a day without
    // trading.
    std::fill(bytes.begin() + 512, bytes.begin() + 512 + 15, uint8_t{0});
    // The extra block serves as a marker: 6 * 512 = 3072 bytes mean the old file is still there, 5
    // * 512 = 2560 that it was made again.
    bytes.resize(6 * 512, 0);
    write_file(data("ACME.DAT"), bytes);

    Seclist().put("ACME", "Old name", "A", "02/02/26");

    // Leaving the date field with Right goes back without a store: the price
    // file must not be lost on the way.
    const std::string to_date = "ACME{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}";
    run(to_date + "{End}{Right}{Esc}");
    EXPECT_EQ(fs::file_size(data("ACME.DAT")), 6u * 512);

    // 05/01/26 is a Friday, so the date is stored as typed.
    run(to_date + "050126{Esc}");
    EXPECT_EQ(fs::file_size(data("ACME.DAT")), 5u * 512);
    const TickerHeader h = header_of("ACME.DAT");
    EXPECT_EQ(h.first_day, day(2026, 5, 1));
    EXPECT_EQ(h.last_day, day(2026, 5, 1));
    EXPECT_STREQ(h.first_date_text.data(), "05/01/26");
    EXPECT_STREQ(h.name.data(), "Old name");
    EXPECT_STREQ(Seclist().get("ACME") ? "found" : "", "found");
    expect_index_sound();
}

TEST_F(SecurityListTest, PriceFileThatCannotBeMadeShowsPage25AndStoresNothing) {
    fs::create_directory(data("ACME.DAT"));                  // a directory where the file would go
    run("ACME{Enter}Acme{Enter}SNYINYA060126{Enter}{Esc}");  // {Enter} closes page 25
    EXPECT_FALSE(Seclist().get("ACME"));
    expect_index_sound();
}

TEST_F(SecurityListTest, DeletingANewUnlistedSymbolLeavesItsPriceFile) {
    make_price_file("ZETA.DAT", "ZETA", day(2026, 2, 2), day(2026, 2, 20));
    // ZETA has a price file but no record, so Ctrl-Backspace finds nothing to delete and the
    // script holds no answer to a question.
    run("ZETA{Enter}{Ctrl-Backspace}{Esc}");
    EXPECT_TRUE(fs::exists(data("ZETA.DAT")));
    expect_index_sound();
}

// The system's own files share the data directory with the price files: no
// symbol may name one, so neither storing nor deleting such a symbol touches
// them, even when an old list holds a record of that name.
TEST_F(SecurityListTest, TheSystemsOwnNamesAreNeverSymbolsAndTheirFilesKeepEveryByte) {
    write_file(data("ACCLIST.DAT"), std::string(256, 'a'));
    write_file(data("ACCLIST.IDX"), std::string(512, 'i'));
    write_file(data("acctcode.dat"), std::string("12\0", 3));
    write_file(data("PFT12.DAT"), std::string(128, 'p'));
    write_file(data("pft7.idx"), std::string(512, 'q'));
    for (const char* name : {"SECLIST", "ACCLIST", "ACCTCODE", "PFT12", "PFT7"})
        Seclist().put(name, "Old", "A", "03/02/26");
    const auto before = other_files();
    for (const char* typed : {"SECLIST", "ACCLIST", "acctcode", "PFT12", "pft7"}) {
        SCOPED_TRACE(typed);
        const std::vector<std::string> rows =
            run_seeing_row_24(std::string(typed) + "{Enter}{Right}" + typed + "{Ctrl-Backspace}{Esc}");
        std::string upper = typed;  // the symbol field types capitals
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen(rows, upper + " is the name of a file of the system, not a symbol."));
        EXPECT_EQ(other_files(), before);
    }
    EXPECT_FALSE(Seclist().get("ACCLIST")) << "the old record itself may go";
    expect_index_sound();
}

TEST_F(SecurityListTest, DeletingASecurityWithPricesAsksFirstAndOnlyYDeletes) {
    make_price_file("BRKL.DAT", "BRKL", day(2026, 2, 2), day(2026, 2, 20));
    Seclist().put("BRKL", "Brookline", "A", "02/02/26");
    const std::vector<uint8_t> prices = read_file(data("BRKL.DAT"));
    const std::string question = "Delete BRKL and its price history? (Y/N)";
    // The key typed and never looked up with Enter: the record is looked up
    // and shown on the edit line before the question.
    for (const char* answer : {"N", "{Esc}", "n", "{Enter}", "{F1}"}) {
        SCOPED_TRACE(answer);
        VirtualTerminal vt(std::string("brkl{Ctrl-Backspace}") + answer + "{Esc}");
        use_virtual_terminal(vt);
        run_security_list();
        use_terminal(nullptr);
        // An ASSERT, because index 5 is used next and a shorter list would be read past its end.
        ASSERT_GE(vt.screens_at_reads().size(), 6u);
        // The four letters and Ctrl-Backspace are reads 0 to 4, so the answer is read 5 and this
        // screen shows the question waiting for it.
        const CellBuffer& asked = vt.screens_at_reads()[5];
        std::string row21, row24;
        for (int c = 0; c < kScreenCols; ++c) {
            row21.push_back(static_cast<char>(asked[static_cast<size_t>(21 * kScreenCols + c)].ch));
            row24.push_back(static_cast<char>(asked[static_cast<size_t>(24 * kScreenCols + c)].ch));
        }
        EXPECT_NE(row24.find(question), std::string::npos) << row24;
        EXPECT_NE(row21.find("Brookline"), std::string::npos) << "the record is shown: " << row21;
        EXPECT_EQ(read_file(data("BRKL.DAT")), prices);
        EXPECT_TRUE(Seclist().get("BRKL"));
    }
    run("BRKL{Enter}{Ctrl-Backspace}Y{Esc}");
    EXPECT_FALSE(fs::exists(data("BRKL.DAT")));
    EXPECT_FALSE(Seclist().get("BRKL"));
    expect_index_sound();
}

// A file made from one row of prices holds a trading day: stepping through
// the list keeps its day and its close.
TEST_F(SecurityListTest, OneDayPriceFileWithACloseKeepsItsDay) {
    const DayNumber first = day(2026, 2, 2);
    make_price_file("ONE.DAT", "ONE", first, first);
    const std::vector<uint8_t> before = read_file(data("ONE.DAT"));
    // Guards the setup: with a zero close the file would count as holding no trading day, and the
    // test would prove nothing.
    ASSERT_GT(before[512 + 8] + 256 * before[512 + 9], 0) << "record 0 has a close";
    Seclist().put("ONE", "Old name", "A", "02/02/26");
    // These are the same seven Enters as in to_date above, but this file has a close, so stepping
    // through must not make it again.
    run("ONE{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}");
    const std::vector<uint8_t> after = read_file(data("ONE.DAT"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + 47, before.begin() + 51, after.begin() + 47)) << "days kept";
    EXPECT_TRUE(std::equal(before.begin() + 512, before.end(), after.begin() + 512)) << "records kept";
    Seclist s;
    ASSERT_TRUE(s.get("ONE"));
    EXPECT_STREQ(s.text[8].data(), "02/02/26");
    expect_index_sound();
}

}  // namespace

namespace {

// "+" on a listed security asks for the ratio and the first day at the new
// terms and applies the split once confirmed; a refusal says why on row 24.
TEST_F(SecurityListTest, PlusSplitsTheSecurityOnTheEditLine) {
    Seclist().put("SPLT", "Splitter", "A", "05/18/26");
    ImportSummary s;
    ASSERT_EQ(import_price_csv("SPLT", "Date,Close,Volume\n2026-05-18,100,1000\n2026-05-26,51,2000\n", {}, {}, s), 1);
    Transaction t = stock(day(2026, 5, 18), 'B', "SPLT", 100, 100.0f);
    seed_portfolio("12", {{1000, t}});
    reset_storage_state();
    const auto before = other_files();
    // Refused first: N to the question changes nothing.
    std::vector<std::string> rows = run_seeing_row_24("SPLT+2:1{Enter}052626N{Esc}");
    EXPECT_TRUE(seen(rows, "Split SPLT 2:1 from 05/26/26? Prices before it and open positions change (Y/N)"));
    EXPECT_EQ(other_files(), before);
    rows = run_seeing_row_24("SPLT+2:1{Enter}052626Y{Esc}");
    EXPECT_TRUE(seen(rows, "Split applied: 1 price day, 1 transaction in 1 account.")) << rows.back();
    const auto positions = read_portfolio("12");
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].second.quantity, 200);
    EXPECT_FLOAT_EQ(positions[0].second.price, 50.0f);
    // Twice: refused, with the reason.
    rows = run_seeing_row_24("SPLT+2:1{Enter}052626Y{Esc}");
    EXPECT_TRUE(seen(rows, "Refused: the split of SPLT on 2026-05-26 (2:1) was applied on")) << rows.back();
    // A symbol that is not listed is refused before any question.
    rows = run_seeing_row_24("NOPE+{Esc}");
    EXPECT_TRUE(seen(rows, "Type the symbol of a listed security, then + to split it."));
    expect_index_sound();
}

}  // namespace
