// Include new data files: SECLIST rebuilt from the price files of the data
// directory, files renamed to their symbols, hostile header symbols.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/run_result.h"
#include "texts/day_number.h"
#include "portmgr/include_new_data.h"
#include "portmgr/security_list.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "storage/index.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/kill_at_write.h"
#include "support/list_files.h"
#include "support/screen_test.h"

namespace fs = std::filesystem;

namespace {

const DayNumber kToday = day_from_date(2026, 3, 2);

// A header block written out byte by byte: the fields at their offsets.
struct HeaderBytes {
    std::string symbol = "ABC";
    std::string name = "Alpha Beta Corp";
    std::string type = "S";
    std::string market = "NY";
    std::string group = "IN";
    std::string options = "Y";
    std::string status = "A";
    std::string date = "01/05/26";
    std::string marker = "ZQVTZ";
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b(512 * 5, 0);
        auto put = [&](size_t at, const std::string& s, size_t width) {
            for (size_t i = 0; i < s.size() && i < width; ++i) b[at + i] = static_cast<uint8_t>(s[i]);
        };
        put(0, symbol, 8);
        put(8, name, 36);
        put(44, type, 1);
        put(45, market, 2);
        b[47] = 0x30;  // first day
        b[48] = 0x2C;
        b[49] = 0x40;  // last day
        b[50] = 0x2C;
        put(51, marker, 5);
        put(56, group, 2);
        put(58, options, 1);
        put(59, status, 1);
        put(60, date, 8);
        return b;
    }
};

using Seclist = SeclistFile;

class IncludeNewDataTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, "2NNNNNNN", "1"));
    }
    void TearDown() override {
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }

    fs::path data(const std::string& name) { return installation().data_dir() / name; }
    void write(const std::string& name, const HeaderBytes& h) { write_file(data(name), h.bytes()); }

    // The list is built without a key; one key at the end lets it go.
    void run() {
        VirtualTerminal vt("{Enter}");
        use_virtual_terminal(vt);
        include_new_data();
        EXPECT_FALSE(vt.overrun()) << "include new data reads one key";
        EXPECT_EQ(vt.keys_read(), 1u);
        ASSERT_FALSE(vt.screens_at_reads().empty());
        // What the user sees while the key is awaited: the list and the prompt.
        at_key = vt.screens_at_reads().back();
        use_terminal(nullptr);
    }
    std::string text_seen(int row, int col, int width) const {
        std::string t;
        for (int c = col; c < col + width; ++c)
            t.push_back(static_cast<char>(at_key[static_cast<size_t>(row * 80 + c)].ch));
        return t;
    }
    std::string row_seen(int row) const { return text_seen(row, 0, 80); }
    CellBuffer at_key{};

    void expect_index_sound() { EXPECT_TRUE(index_pair_sound(data_path("SECLIST"), kSecurityRecordLength)); }
};

TEST_F(IncludeNewDataTest, ReadPriceHeaderTakesTheFieldsAndCutsCodesAtTheFirstNonCapital) {
    HeaderBytes h;
    h.name = std::string(36, 'N');  // 36 bytes in the header, 35 in the record
    h.type = "s";                   // lower case: empty
    h.market = "A1";                // a letter and a digit: the letter
    h.group = " B";                 // a blank first: empty
    h.options = "Y";
    h.status = "I";
    write("ABC.DAT", h);
    SecurityTexts f{};
    ASSERT_GT(read_price_header(data("ABC.DAT").c_str(), f), 0);
    EXPECT_STREQ(f[1].data(), "ABC");
    EXPECT_EQ(std::string(f[2].data()), std::string(35, 'N'));
    EXPECT_STREQ(f[3].data(), "");
    EXPECT_STREQ(f[4].data(), "A");
    EXPECT_STREQ(f[5].data(), "");
    EXPECT_STREQ(f[6].data(), "Y");
    EXPECT_STREQ(f[7].data(), "I");
    EXPECT_STREQ(f[8].data(), "01/05/26");

    // An eight-character symbol has no terminator in the header.
    h.symbol = "ABCDEFGH";
    write("ABC.DAT", h);
    ASSERT_GT(read_price_header(data("ABC.DAT").c_str(), f), 0);
    EXPECT_STREQ(f[1].data(), "ABCDEFGH");
}

TEST_F(IncludeNewDataTest, FilesThatAreNotPriceFilesArePassedOver) {
    HeaderBytes no_marker;
    no_marker.marker = "ZQVTX";
    write("NOMARK.DAT", no_marker);
    std::vector<uint8_t> short_file = HeaderBytes{}.bytes();
    short_file.resize(511);
    write_file(data("SHORT.DAT"), short_file);
    write_file(data("acctcode.dat"), std::string("12\0", 3));
    write_file(data("ACCLIST.DAT"), std::string(128, 'x'));
    fs::create_directory(data("DIR.DAT"));
    write("GOOD.DAT", HeaderBytes{.symbol = "GOOD"});
    SecurityTexts f{};
    EXPECT_EQ(read_price_header(data("NOMARK.DAT").c_str(), f), 0);
    EXPECT_EQ(read_price_header(data("SHORT.DAT").c_str(), f), 0);
    EXPECT_EQ(read_price_header(data("MISSING.DAT").c_str(), f), 0);
    run();
    EXPECT_EQ(Seclist().keys(), std::vector<std::string>{"GOOD"});
    // NOMARK.DAT and SHORT.DAT; acctcode.dat and ACCLIST.DAT are the
    // system's own, and DIR.DAT is a folder: not counted.
    EXPECT_EQ(run_result().lines, (std::vector<std::string>{"1 security added, 0 renamed, 0 folded together",
                                                            "Passed over: 2 not a price file"}));
    expect_index_sound();
}

TEST_F(IncludeNewDataTest, FilesAreRenamedToTheirSymbolWhenTheNameIsFree) {
    write("ABC.DAT", HeaderBytes{.symbol = "XYZ", .name = "Xylophone"});
    write("PRNXX.DAT", HeaderBytes{.symbol = "PRN"});
    write("OLD.DAT", HeaderBytes{.symbol = "TAKEN"});
    write("TAKEN.DAT", HeaderBytes{.symbol = "TAKEN", .name = "The original"});
    run();
    const std::vector<std::string> entries = directory_entries(installation().data_dir());
    auto has = [&](const char* n) { return std::find(entries.begin(), entries.end(), n) != entries.end(); };
    EXPECT_TRUE(has("XYZ.dat"));
    EXPECT_FALSE(has("ABC.DAT"));
    EXPECT_TRUE(has("PRNXX.DAT")) << "PRNXX.dat is its own name already";
    EXPECT_TRUE(has("OLD.DAT")) << "the target exists: the file keeps its name";
    EXPECT_TRUE(has("TAKEN.DAT"));
    // The end tells the counts, and which file was folded into another's
    // record (OLD.DAT or TAKEN.DAT, whichever the search met second).
    const std::vector<std::string>& told = run_result().lines;
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "3 securities added, 1 renamed, 1 folded together");
    EXPECT_TRUE(told[1] == "folded: OLD.DAT into TAKEN" || told[1] == "folded: TAKEN.DAT into TAKEN") << told[1];
    EXPECT_NE(row_seen(21).find(told[0]), std::string::npos) << row_seen(21);
    EXPECT_NE(row_seen(23).find(told[1]), std::string::npos) << row_seen(23);
    Seclist s;
    EXPECT_EQ(s.keys(), (std::vector<std::string>{"PRN", "TAKEN", "XYZ"}));
    ASSERT_EQ(s.call('G', "XYZ"), 1);
    EXPECT_STREQ(s.text[1].data(), "XYZ");
    EXPECT_STREQ(s.text[2].data(), "Xylophone");
    expect_index_sound();
}

TEST_F(IncludeNewDataTest, TheOldListIsDiscardedAndEveryFileShowsWhileTheScreenScrolls) {
    {
        Seclist s;  // a security typed by hand, without a price file
        std::strcpy(s.text[1].data(), "HAND");
        s.call('S', "HAND");
    }
    for (int i = 0; i < 20; ++i) {
        const std::string sym = "S" + std::string(1, static_cast<char>('A' + i));
        write(sym + ".DAT", HeaderBytes{.symbol = sym, .name = "Name " + sym});
    }
    run();
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) expected.push_back("S" + std::string(1, static_cast<char>('A' + i)));
    EXPECT_EQ(Seclist().keys(), expected);
    // The last five rows of the screen show the last files, row 17 the last one.
    EXPECT_EQ(VirtualTerminal::text_at(17, 1, 2), "ST");
    EXPECT_EQ(VirtualTerminal::text_at(17, 11, 7), "Name ST");
    EXPECT_EQ(VirtualTerminal::text_at(3, 1, 2), "SF");
    EXPECT_EQ(VirtualTerminal::text_at(17, 50, 1), "S");
    EXPECT_EQ(VirtualTerminal::text_at(17, 70, 8), "01/05/26");
    EXPECT_EQ(VirtualTerminal::char_at(17, 48), 179) << "the divider is written again after a scroll";
    EXPECT_EQ(VirtualTerminal::text_at(0, 26, 24), " Include New Data Files ");
    // The list stays on screen until a key is pressed.
    EXPECT_EQ(text_seen(17, 1, 2), "ST");
    EXPECT_EQ(text_seen(24, 27, 26), "Press any key to continue.");
    expect_index_sound();
}

TEST_F(IncludeNewDataTest, EmptyDataDirectoryLeavesAnEmptyList) {
    {
        Seclist s;
        std::strcpy(s.text[1].data(), "HAND");
        s.call('S', "HAND");
    }
    run();
    EXPECT_TRUE(Seclist().keys().empty());
    EXPECT_TRUE(fs::exists(data("SECLIST.IDX")));
    // The end says where prices come from.
    EXPECT_NE(row_seen(21).find("No price files in " + data_path("") + ": import prices with orbimport"),
              std::string::npos)
        << row_seen(21);
    EXPECT_NE(row_seen(23).find("or copy price files (SYMBOL.DAT) there"), std::string::npos) << row_seen(23);
    expect_index_sound();
}

TEST_F(IncludeNewDataTest, HostileSymbolsRenameNothingAndAreListedUnderTheFileName) {
    const std::vector<std::string> symbols{"../EVIL", "A/B", "..", "A B", std::string("X\x01Y"), ""};
    const std::vector<std::string> outside_before = directory_entries(installation().root());
    for (size_t i = 0; i < symbols.size(); ++i) {
        write("host" + std::to_string(i) + ".dat", HeaderBytes{.symbol = symbols[i]});
    }
    const std::vector<std::string> inside_before = directory_entries(installation().data_dir());
    run();
    std::vector<std::string> inside_after = directory_entries(installation().data_dir());
    std::erase_if(inside_after, [](const std::string& n) { return n.rfind("SECLIST.", 0) == 0; });
    EXPECT_EQ(inside_after, inside_before) << "no file renamed";
    EXPECT_EQ(directory_entries(installation().root()), outside_before) << "nothing written outside";
    std::vector<std::string> expected;
    for (size_t i = 0; i < symbols.size(); ++i) expected.push_back("HOST" + std::to_string(i));
    Seclist s;
    EXPECT_EQ(s.keys(), expected);
    ASSERT_EQ(s.call('G', "HOST0"), 1);
    EXPECT_STREQ(s.text[1].data(), "HOST0") << "the record holds the name it is listed under";
    expect_index_sound();
}

// Price files under a name of the system, or with a name no symbol can have,
// are passed over and listed as such; no header renames anything to a name
// of the system. The system's files keep every byte.
TEST_F(IncludeNewDataTest, SystemNamesAndUntypeableNamesArePassedOverAndListed) {
    write("ACCLIST.DAT", HeaderBytes{.symbol = "ACCLIST"});  // a price file's header on the account list
    write("pft12.dat", HeaderBytes{.symbol = "IBM"});        // would be renamed to IBM.dat
    write("acctcode.dat", HeaderBytes{.symbol = "acctcode"});
    write("X1.DAT", HeaderBytes{.symbol = "acctcode"});  // must not become acctcode.dat
    write("X2.DAT", HeaderBytes{.symbol = "PFT3"});
    write(" sp.dat", HeaderBytes{.symbol = " sp"});
    write("\x1b[31m.dat", HeaderBytes{.symbol = "\x1b[31m"});
    write("Q.DAT", HeaderBytes{.symbol = "Q"});
    std::vector<std::string> names_before = directory_entries(installation().data_dir());
    std::map<std::string, std::vector<uint8_t>> before;
    for (const char* n : {"ACCLIST.DAT", "pft12.dat", "acctcode.dat"}) before[n] = read_file(data(n));
    run();
    for (const auto& [name, bytes] : before) EXPECT_EQ(read_file(data(name)), bytes) << name;
    std::vector<std::string> names_after = directory_entries(installation().data_dir());
    std::erase_if(names_after, [](const std::string& n) { return n.rfind("SECLIST.", 0) == 0; });
    EXPECT_EQ(names_after, names_before) << "nothing renamed";
    EXPECT_EQ(Seclist().keys(), (std::vector<std::string>{"Q", "X1", "X2"}));
    std::string shown;
    for (int r = 3; r <= 17; ++r) shown += text_seen(r, 1, 47) + "\n";
    for (const char* line :
         {"ACCLIST.DAT  passed over: a file of the system", "pft12.dat  passed over: a file of the system",
          "acctcode.dat  passed over: a file of the system", "?sp.dat  passed over: not a symbol",
          "?[31m.dat  passed over: not a symbol"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    expect_index_sound();
}

// The store of the other program, and (read_back) the get that follows it:
// a get right after a store made while the rebuild waits may find the list
// already emptied, so only a store known to come after it is read back.
bool store_as_other_program(SeclistFile& s, const char* symbol, bool read_back = true) {
    for (auto& t : s.text) t.fill('\0');
    std::strcpy(s.text[1].data(), symbol);
    std::strcpy(s.text[2].data(), "from the other program");
    return s.call('S', symbol) >= 0 && (!read_back || s.get(symbol));
}

// Include New Data while another program has the security list open: the
// rebuild empties the list in place under its exclusive hold, so the other
// program's handles stay on the files, and its stores before (waiting for
// the hold) and after the rebuild are all in the rebuilt list.
TEST_F(IncludeNewDataTest, TheOtherProgramsStoresDuringAndAfterTheRebuildAreKept) {
    for (const char* sym : {"AAA", "BBB"})
        ASSERT_EQ(create_price_file(data(std::string(sym) + ".DAT").string(),
                                    make_ticker_header(sym, "Name", "S", "NY", "IN", "Y", kToday - 10)),
                  1);
    {
        SeclistFile s;  // a list with one old record
        ASSERT_TRUE(store_as_other_program(s, "OLD"));
    }
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        reset_storage_state();
        int status = 0;
        {
            SeclistFile s;  // open before the rebuild starts
            const char c = 'r';
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            char g = 0;
            if (::read(go[0], &g, 1) != 1) ::_exit(3);
            // Stored while the rebuild may still hold the list, then after it.
            if (!store_as_other_program(s, "DURING", false)) status = 4;
            if (::read(go[0], &g, 1) != 1) ::_exit(5);
            if (!store_as_other_program(s, "LATE")) status = 6;
        }
        ::_exit(status);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    VirtualTerminal vt("{Enter}");
    use_virtual_terminal(vt);
    // The other program's first store waits for the hold of the rebuild.
    const char g = 'g';
    ASSERT_EQ(::write(go[1], &g, 1), 1);
    include_new_data();
    use_terminal(nullptr);
    ASSERT_EQ(::write(go[1], &g, 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    reset_storage_state();
    SeclistFile s;
    const std::vector<std::string> keys = s.keys();
    // DURING lands before or after the rebuild; LATE after it, so it stays.
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), "LATE") != keys.end());
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), "AAA") != keys.end());
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), "BBB") != keys.end());
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), "OLD") == keys.end());
    EXPECT_TRUE(index_pair_sound(data_path("SECLIST"), kSecurityRecordLength));
}

}  // namespace

// The stores are one commit: a child killed before any of its writes leaves
// the old list, the cleared one or the whole new one, never a part, and a
// rerun lists every file.
TEST_F(IncludeNewDataTest, KilledBeforeEachWriteTheListIsOldEmptyOrWhole) {
    std::vector<std::string> all;
    for (int i = 0; i < 12; ++i) {
        const std::string sym = "S" + std::string(1, static_cast<char>('A' + i));
        write(sym + ".DAT", HeaderBytes{.symbol = sym, .name = "Name " + sym});
        all.push_back(sym);
    }
    const std::vector<std::string> old{"HAND"};
    int killed_runs = 0;
    bool finished = false;
    for (int64_t n = 1; n < 200 && !finished; ++n) {
        SCOPED_TRACE("kill at write " + std::to_string(n));
        reset_storage_state();
        for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"}) fs::remove(data(std::string("SECLIST") + ext));
        {
            Seclist s;
            std::strcpy(s.text[1].data(), "HAND");
            s.call('S', "HAND");
        }
        reset_storage_state();
        const bool killed = killed_before_write(n, [] {
            VirtualTerminal vt("{Enter}");
            use_virtual_terminal(vt);
            include_new_data();
        });
        finished = !killed;
        killed_runs += killed ? 1 : 0;
        reset_storage_state();
        const std::vector<std::string> keys = Seclist().keys();
        EXPECT_TRUE(keys == old || keys.empty() || keys == all) << keys.size() << " keys";
        if (!killed) {
            EXPECT_EQ(keys, all);
        }
        expect_index_sound();
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(killed_runs, 2);
}
