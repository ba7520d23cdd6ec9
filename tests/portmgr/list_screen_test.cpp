// The list window and the record loop, driven through the account list on the
// virtual terminal: which keys the window shows after scrolling, storing and
// deleting, and what reaches ACCLIST.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "texts/day_number.h"
#include "portmgr/account_list.h"
#include "portmgr/list_screen.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "program/startup.h"
#include "storage/index.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/screen_test.h"

namespace {

const DayNumber kToday = day_from_date(2026, 3, 2);

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The codes shown in list rows 1..15 (screen rows 3..17), blanks as "".
std::vector<std::string> window_codes() {
    std::vector<std::string> codes;
    for (int row = 3; row <= 17; ++row) codes.push_back(trim(VirtualTerminal::text_at(row, 1, 5)));
    return codes;
}

// Expected window: the codes followed by blank rows up to 15.
std::vector<std::string> rows(std::vector<std::string> codes) {
    codes.resize(15);
    return codes;
}

std::vector<std::string> codes_from(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "A%02d", i);
        out.emplace_back(code);
    }
    return out;
}

class ListScreenTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday));
    }
    void TearDown() override {
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }

    // Stores accounts A<first>..A<last> straight through the keyed storage.
    void seed(int first, int last) {
        AcclistFile f;
        for (const std::string& code : codes_from(first, last)) {
            for (auto& t : f.text) t.fill('\0');
            std::strcpy(f.text[1].data(), code.c_str());
            std::strcpy(f.text[2].data(), ("Desc " + code).c_str());
            std::strcpy(f.text[3].data(), "Broker");
            std::strcpy(f.text[4].data(), std::to_string(std::stoi(code.substr(1))).c_str());
            std::strcpy(f.text[5].data(), "20");
            std::strcpy(f.text[6].data(), "30");
            f.call('S', code);
        }
    }

    // Both sides of the divider move together: each seeded row A<n> shows
    // its own principal percentage n right of the divider, and the divider
    // runs unbroken through the list rows.
    void expect_rows_whole(const std::string& context) {
        for (int row = 3; row <= 17; ++row) {
            EXPECT_EQ(VirtualTerminal::char_at(row, 60), 179) << context << ": divider on row " << row;
            const std::string code = trim(VirtualTerminal::text_at(row, 1, 5));
            const std::string pri = trim(VirtualTerminal::text_at(row, 63, 3));
            if (code.size() == 3 && code[0] == 'A') {
                EXPECT_EQ(pri, std::to_string(std::stoi(code.substr(1)))) << context << ": row " << row;
            } else if (code.empty()) {
                EXPECT_EQ(pri, "") << context << ": blank row " << row;
            }
        }
    }

    void run(const std::string& keys) { run_with_keys(keys, run_account_list); }

    bool stored(const std::string& code) { return AcclistFile().get(code); }

    std::string description(const std::string& code) {
        AcclistFile f;
        return f.get(code) ? f.text[2].data() : "";
    }

    void expect_index_sound() { EXPECT_TRUE(index_pair_sound(data_path("ACCLIST"), kAccountRecordLength)); }
};

// A new account typed on the edit line: code, description, broker, three percentages.
std::string new_account(const std::string& code, const std::string& desc = "Typed") {
    return code + "{Enter}" + desc + "{Enter}Broker{Enter}10{Enter}20{Enter}30{Enter}";
}

TEST_F(ListScreenTest, EmptyFileIgnoresScrollingAndShowsTheFirstStoredRecordInRowOne) {
    run("{Down}{Up}{PgUp}{PgDn}{Ctrl-PgUp}{Ctrl-PgDn}{Ctrl-Home}{Ctrl-End}" + new_account("B7") + "{Esc}");
    EXPECT_EQ(window_codes(), rows({"B7"}));
    EXPECT_EQ(trim(VirtualTerminal::text_at(3, 8, 25)), "Typed");
    EXPECT_TRUE(stored("B7"));
    expect_index_sound();
}

TEST_F(ListScreenTest, ScrollKeysMoveTheWindow) {
    struct Case {
        const char* keys;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"", codes_from(1, 15)},
        {"{Down}", codes_from(2, 16)},
        {"{Down}{Down}{Up}", codes_from(2, 16)},
        {"{PgDn}", codes_from(6, 20)},  // only 5 records follow the first page
        {"{PgDn}{PgUp}", codes_from(1, 15)},
        {"{Ctrl-PgDn}{Up}", codes_from(5, 19)},
        {"{PgUp}", codes_from(1, 15)},  // first page: every step finds no earlier record
        {"{Up}{Ctrl-PgUp}", codes_from(1, 15)},
        {"{Ctrl-End}", codes_from(6, 20)},
        {"{Ctrl-End}{Ctrl-Home}", codes_from(1, 15)},
        {"{Down*40}", codes_from(6, 20)},
    };
    seed(1, 20);
    for (const Case& c : cases) {
        run(std::string(c.keys) + "{Esc}");
        EXPECT_EQ(window_codes(), rows(c.expected)) << c.keys;
        expect_rows_whole(c.keys);
    }
}

TEST_F(ListScreenTest, DownWithFewerThanFifteenRowsDoesNothingWhileUpStillAddsRows) {
    seed(1, 20);
    // A16 is not on the first page: the window is filled from it (5 rows).
    run("A16{Enter}{Esc}");
    EXPECT_EQ(window_codes(), rows(codes_from(16, 20)));
    run("A16{Enter}{Down}{Down}{Esc}");
    EXPECT_EQ(window_codes(), rows(codes_from(16, 20)));
    run("A16{Enter}{Up}{Up}{Esc}");
    EXPECT_EQ(window_codes(), rows(codes_from(14, 20)));
    run("A16{Enter}{Up*20}{Esc}");
    EXPECT_EQ(window_codes(), rows(codes_from(1, 15)));
}

TEST_F(ListScreenTest, StoringAfterTheBottomRowOfAFullWindowRedrawsFromTheStoredRecord) {
    seed(1, 20);
    run(new_account("A155") + "{Esc}");
    std::vector<std::string> expected{"A155"};
    for (const std::string& c : codes_from(16, 20)) expected.push_back(c);
    EXPECT_EQ(window_codes(), rows(expected));
    expect_index_sound();
}

TEST_F(ListScreenTest, StoringBeforeRowOneOfAFullWindowLeavesTheWindowUnchanged) {
    seed(1, 20);
    run("{PgDn}" + new_account("A00") + "{Esc}");
    EXPECT_EQ(window_codes(), rows(codes_from(6, 20)));
    EXPECT_TRUE(stored("A00"));
    expect_index_sound();
}

TEST_F(ListScreenTest, StoringInsideTheWindowInsertsTheRowAndPushesTheBottomOneOut) {
    seed(1, 20);
    run(new_account("A035") + "{Esc}");
    std::vector<std::string> expected{"A01", "A02", "A03", "A035"};
    for (const std::string& c : codes_from(4, 14)) expected.push_back(c);
    EXPECT_EQ(window_codes(), rows(expected));
    // Not full: a key after the last row is appended, one before row 1 goes first.
    seed(21, 21);
    run("A21{Enter}{Left}" + new_account("B1") + new_account("A000") + "{Esc}");
    EXPECT_EQ(window_codes(), rows({"A000", "A21", "B1"})) << VirtualTerminal::screen_utf8();
    expect_rows_whole("inserted rows");
    expect_index_sound();
}

TEST_F(ListScreenTest, StoringAnExistingRecordRepaintsItsRowInPlace) {
    seed(1, 20);
    run("A03{Enter}{Ctrl-D}New words{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}");
    EXPECT_EQ(window_codes(), rows(codes_from(1, 15)));
    EXPECT_EQ(trim(VirtualTerminal::text_at(5, 8, 25)), "New words");
    EXPECT_EQ(trim(VirtualTerminal::text_at(4, 8, 25)), "Desc A02");
    EXPECT_EQ(description("A03"), "New words");
    expect_index_sound();
}

TEST_F(ListScreenTest, DeletingTheOnlyRowShowsTheLastPageOrAnEmptyWindow) {
    seed(1, 1);
    run("A01{Enter}{Ctrl-Backspace}{Esc}");
    EXPECT_EQ(window_codes(), rows({}));
    EXPECT_FALSE(stored("A01"));
    expect_index_sound();

    seed(1, 20);
    run("A20{Enter}{Ctrl-Backspace}{Esc}");  // the window held A20 alone
    EXPECT_EQ(window_codes(), rows(codes_from(5, 19)));
    EXPECT_FALSE(stored("A20"));
    expect_index_sound();
}

TEST_F(ListScreenTest, DeletingInAFullWindowBringsTheNextRecordIntoTheBottomRow) {
    seed(1, 20);
    run("A03{Enter}{Ctrl-Backspace}{Esc}");
    std::vector<std::string> expected{"A01", "A02"};
    for (const std::string& c : codes_from(4, 16)) expected.push_back(c);
    EXPECT_EQ(window_codes(), rows(expected));
    // The bottom row itself, and then with no record left after it.
    expect_rows_whole("A03 deleted");
    run("{Ctrl-End}A20{Enter}{Ctrl-Backspace}{Esc}");
    expected = codes_from(6, 19);
    EXPECT_EQ(window_codes(), rows(expected));
    expect_rows_whole("A20 deleted");
    EXPECT_FALSE(stored("A03"));
    EXPECT_FALSE(stored("A20"));
    expect_index_sound();
}

TEST_F(ListScreenTest, DeletingAfterScrollingRemovesTheRightRowsFromTheWindow) {
    seed(1, 20);
    // Rows leave a window that was scrolled; later scrolling still finds its keys.
    run("{Down*3}A10{Enter}{Ctrl-Backspace}A04{Enter}{Ctrl-Backspace}{Up}{Up}{Esc}");
    std::vector<std::string> expected{"A02", "A03", "A05", "A06", "A07", "A08", "A09"};
    for (const std::string& c : codes_from(11, 18)) expected.push_back(c);
    EXPECT_EQ(window_codes(), rows(expected));
    expect_rows_whole("after deletes and scrolls");
    expect_index_sound();
}

TEST_F(ListScreenTest, EscInTheMiddleOfANewRecordStoresNothing) {
    seed(1, 3);
    run("B1{Enter}Half typed{Enter}Bro{Esc}");
    EXPECT_FALSE(stored("B1"));
    EXPECT_EQ(window_codes(), rows(codes_from(1, 3)));
    // A page key drops the record as well.
    run("B2{Enter}Half typed{Down}{Esc}");
    EXPECT_FALSE(stored("B2"));
}

TEST_F(ListScreenTest, RightInTheLastFieldGoesBackWithoutStoring) {
    seed(1, 3);
    run("B1{Enter}Desc{Enter}Bro{Enter}1{Enter}2{Enter}3{Right}{Esc}");
    EXPECT_FALSE(stored("B1"));
}

TEST_F(ListScreenTest, RightFromTheCodeCopiesTheRecordUnderTheTypedKeyAndDeleteNamesThatKey) {
    seed(1, 20);
    // Right after a code moves on without a look-up: the fields of the record
    // found before (A02) are stored under the new key.
    run("A02{Enter}{Left}A77{Right}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}");
    EXPECT_EQ(description("A77"), "Desc A02");
    EXPECT_EQ(description("A02"), "Desc A02");
    // After a scroll the key buffer names another record; a delete from the
    // field after a code typed with Right must still take the typed one.
    run("{Down}A05{Right}{Ctrl-Backspace}{Esc}");
    EXPECT_FALSE(stored("A05"));
    EXPECT_TRUE(stored("A16"));
    EXPECT_TRUE(stored("A17"));
    expect_index_sound();
}

}  // namespace
