// The account list, the account picker and acctcode.dat.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "texts/day_number.h"
#include "portmgr/account_list.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "program/startup.h"
#include "storage/index.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/screen_test.h"

namespace fs = std::filesystem;

namespace {

const DayNumber kToday = day_from_date(2026, 3, 2);

// Stores one account through the list file itself, without the screen. The field texts sit in
// text[1] to text[6], in the order of the parameters, and the code serves both as the first field
// and as the key of the 'S' call.
struct Acclist : AcclistFile {
    void put(const char* code, const char* desc, const char* broker, const char* pri, const char* pft,
             const char* trg) {
        // strcpy stops at its terminator, so without this clearing a second put on the same object
        // would leave the end of a longer earlier value behind the new one.
        for (auto& t : text) t.fill('\0');
        const char* values[] = {code, desc, broker, pri, pft, trg};
        // There is no length check here: each literal must fit its field with its zero.
        for (size_t i = 0; i < 6; ++i) std::strcpy(text[i + 1].data(), values[i]);
        call('S', code);
    }
};

// Each test gets a started installation and then drives the list or the picker with a scripted
// string of keys. Results are checked on the screen cells and in the files of the data directory.
class AccountListTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, "1NNNNNNN", "0"));
    }
    void TearDown() override {
        // The virtual terminals are locals of a test or of pick, so the terminal is detached here
        // too, in case a body was left early.
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }

    void run_list(const std::string& keys) { run_with_keys(keys, run_account_list); }

    // Runs the picker; the screen seen at the first key read goes to `first_screen`.
    int pick(const std::string& keys, std::array<char, 6>& chosen, std::array<char, 6>& last,
             std::string* first_field = nullptr) {
        VirtualTerminal vt(keys);
        use_virtual_terminal(vt);
        const int result = pick_account(chosen, last);
        // Taken together, the two checks fix the number of keys read: a script that is too short
        // fails the first, one with keys left over fails the second.
        EXPECT_FALSE(vt.overrun()) << keys;
        EXPECT_EQ(vt.keys_left(), 0u) << "keys not read: " << keys;
        if (first_field != nullptr && !vt.screens_at_reads().empty()) {
            const CellBuffer& cells = vt.screens_at_reads().front();
            first_field->clear();
            // The code field is the five cells in columns 12 to 16 of row 1. A one-character code
            // therefore comes back padded, as "1    ".
            for (int c = 12; c < 17; ++c) first_field->push_back(static_cast<char>(cells[1 * 80 + c].ch));
        }
        use_terminal(nullptr);
        return result;
    }

    fs::path data(const std::string& name) { return installation().data_dir() / name; }

    // The path has no extension because the check covers the .IDX and .DAT files as a pair.
    void expect_index_sound() { EXPECT_TRUE(index_pair_sound(data_path("ACCLIST"), kAccountRecordLength)); }
};

TEST_F(AccountListTest, ScreenHasTheAccountLayout) {
    run_list("{Esc}");
    EXPECT_NE(VirtualTerminal::row_utf8(0).find(" Account List "), std::string::npos);
    EXPECT_EQ(VirtualTerminal::text_at(1, 1, 4), "code");
    EXPECT_EQ(VirtualTerminal::text_at(1, 8, 11), "description");
    EXPECT_EQ(VirtualTerminal::text_at(1, 35, 6), "broker");
    EXPECT_EQ(VirtualTerminal::text_at(1, 62, 15), "pri   pft   trg");
    // In code page 437, 179 is a vertical bar and 194 a bar hanging from a horizontal line, so the
    // divider in column 60 has to start at the rule in row 2.
    for (int row : {3, 10, 17, 21}) EXPECT_EQ(VirtualTerminal::char_at(row, 60), 179) << row;
    EXPECT_EQ(VirtualTerminal::char_at(2, 60), 194);
    // The account list makes its files when they are missing.
    EXPECT_TRUE(fs::exists(data("ACCLIST.IDX")));
    EXPECT_TRUE(fs::exists(data("ACCLIST.DAT")));
}

TEST_F(AccountListTest, PercentagesAreBoundedAndTheRecordBytesAreExact) {
    // 0 becomes 1, 150 becomes 99, an empty percentage stays empty.
    run_list("12{Enter}Savings{Enter}Northgate{Enter}0{Enter}150{Enter}{Esc}");
    const std::vector<uint8_t> dat = read_file(data("ACCLIST.DAT"));
    ASSERT_EQ(dat.size() % 128, 0u);
    // The comparison below reads 128 bytes from the start of the file, so a shorter file must stop
    // the test here.
    ASSERT_GE(dat.size(), 128u);
    // Starting from zeros makes the padding part of the check: after "12" at offset 0, bytes 2 to
    // 4 must be zero, and so must everything behind "99".
    std::array<uint8_t, 128> expected{};
    auto put = [&](size_t at, const char* text) { std::memcpy(expected.data() + at, text, std::strlen(text)); };
    put(0, "12");
    put(5, "Savings");
    put(30, "Northgate");
    put(55, "1");
    put(58, "99");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dat.begin()));
    expect_index_sound();
}

TEST_F(AccountListTest, DeletingAnAccountDeletesItsPortfolioFiles) {
    Acclist().put("7", "Seven", "Broker", "90", "50", "10");
    write_file(data("PFT7.DAT"), std::string(64, 'x'));
    write_file(data("PFT7.IDX"), std::string(512, '\0'));
    // The closes and the income of the account go with it.
    write_file(data("PFC7.DAT"), std::string(32, 'x'));
    write_file(data("PFI7.DAT"), std::string(64, 'x'));
    // Code 77 begins with 7, so this file catches a deletion that matches by prefix instead of by
    // the whole code.
    write_file(data("PFT77.DAT"), std::string(64, 'x'));
    // Portfolio files of a code that is not in the list stay where they are.
    write_file(data("PFT8.DAT"), std::string(64, 'x'));
    // Y answers the question for 7. A question for 8 would take the Esc as its answer and leave
    // the list waiting for a key.
    run_list("7{Enter}{Ctrl-Backspace}Y8{Enter}{Ctrl-Backspace}{Esc}");  // only 7 has files: only 7 asks
    EXPECT_FALSE(fs::exists(data("PFT7.DAT")));
    EXPECT_FALSE(fs::exists(data("PFT7.IDX")));
    EXPECT_FALSE(fs::exists(data("PFC7.DAT")));
    EXPECT_FALSE(fs::exists(data("PFI7.DAT")));
    EXPECT_TRUE(fs::exists(data("PFT77.DAT")));
    EXPECT_TRUE(fs::exists(data("PFT8.DAT")));
    // 'G' returns 1 when the record is found, so any other result means that 7 has left the list.
    EXPECT_NE(Acclist().call('G', "7"), 1);
    expect_index_sound();
}

TEST_F(AccountListTest, ACodeThatCannotNameAFileAsksNothingAndDeletesNothing) {
    // Files a code with a path in it would reach from the data directory.
    fs::create_directories(data("PFT"));
    // With the prefix PFT and the ending .DAT, "/../../x" would lead from the data directory
    // through PFT and up to x.DAT in the root, and "/y" to PFT/y.DAT. The PFT directory has to
    // exist for such paths to resolve.
    write_file(installation().root() / "x.DAT", std::string(64, 'x'));
    write_file(data("PFT") / "y.DAT", std::string(64, 'x'));
    for (const char* code : {"/../../x", "/y", "..", "", "A B"}) {
        EXPECT_EQ(account_delete_question(code), "") << code;
        account_delete_files(code);
    }
    EXPECT_EQ(account_delete_question(nullptr), "");
    account_delete_files(nullptr);
    EXPECT_TRUE(fs::exists(installation().root() / "x.DAT"));
    EXPECT_TRUE(fs::exists(data("PFT") / "y.DAT"));
}

TEST_F(AccountListTest, DeletingAnAccountWithAPortfolioAsksFirst) {
    Acclist().put("7", "Seven", "Broker", "90", "50", "10");
    write_file(data("PFT7.DAT"), std::string(64, 'x'));
    // Typed, moved on with Right (no look-up), deleted from the next field:
    // the stored record is shown and the question asked; N keeps it all.
    VirtualTerminal vt("7{Right}Typed{Ctrl-Backspace}N{Esc}");
    use_virtual_terminal(vt);
    run_account_list();
    use_terminal(nullptr);
    // The index below is unsigned, so with fewer than two screens the subtraction would wrap
    // around.
    ASSERT_GE(vt.screens_at_reads().size(), 2u);
    // One screen is kept per key read, taken before the key acts. The last belongs to Esc, the one
    // before it to N, which is the screen with the question.
    const CellBuffer& asked = vt.screens_at_reads()[vt.screens_at_reads().size() - 2];
    std::string row21, row24;
    for (int c = 0; c < kScreenCols; ++c) {
        row21.push_back(static_cast<char>(asked[static_cast<size_t>(21 * kScreenCols + c)].ch));
        row24.push_back(static_cast<char>(asked[static_cast<size_t>(24 * kScreenCols + c)].ch));
    }
    EXPECT_NE(row24.find("Delete account 7 and its portfolio? (Y/N)"), std::string::npos) << row24;
    EXPECT_NE(row21.find("Seven"), std::string::npos) << row21;
    EXPECT_EQ(row21.find("Typed"), std::string::npos) << row21;
    EXPECT_TRUE(fs::exists(data("PFT7.DAT")));
    EXPECT_EQ(Acclist().call('G', "7"), 1);
    expect_index_sound();
}

TEST_F(AccountListTest, LastAccountFileKeepsTheTailOfALongerCode) {
    save_last_account("12345");
    // This save writes two bytes, '1' and its zero, over the six already there, so "345" and the
    // old final zero remain.
    save_last_account("1");
    const std::vector<uint8_t> bytes = read_file(data("acctcode.dat"));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'1', 0, '3', '4', '5', 0}));
    std::array<char, 6> code{};
    load_last_account(code);
    EXPECT_STREQ(code.data(), "1");

    // Ten bytes without a zero are cut to the caller's buffer.
    write_file(data("acctcode.dat"), std::string("ABCDEFGHIJKLMN"));
    load_last_account(code);
    EXPECT_STREQ(code.data(), "ABCDE");
    std::array<char, 16> wide{};
    // The wider buffer shows that the loader has its own limit of ten characters: K to N stay out
    // although there is room for them.
    load_last_account(wide);
    EXPECT_STREQ(wide.data(), "ABCDEFGHIJ");

    fs::remove(data("acctcode.dat"));
    // The buffer still holds "ABCDE" here, so a missing file has to empty it, not just leave it
    // alone.
    load_last_account(code);
    EXPECT_STREQ(code.data(), "");
}

TEST_F(AccountListTest, PickerWithoutAccountListShowsPage23) {
    std::array<char, 6> chosen{}, last{};
    EXPECT_EQ(pick("{Enter}", chosen, last), 0);  // the key closes page 23
    // Unlike the account list screen, the picker does not create the list files when they are
    // missing.
    EXPECT_FALSE(fs::exists(data("ACCLIST.IDX")));
}

TEST_F(AccountListTest, PickerChoosesAnAccountAndSetsItsFractions) {
    {
        // The inner block ends the life of this list object before the picker opens the list.
        Acclist a;
        a.put("1", "Retirement", "Northgate", "90", "50", "10");
        a.put("12345", "Trading", "Harbour", "", "75", "5");
    }
    std::array<char, 6> chosen{}, last{};
    std::string first_field;
    // Cursor keys are ignored, an unknown code is edited again silently.
    EXPECT_EQ(pick("{Up}{Down}99{Enter}{Ctrl-D}12345", chosen, last, &first_field), 1);
    EXPECT_EQ(first_field, "     ") << "no acctcode.dat: the field starts empty";
    EXPECT_STREQ(chosen.data(), "12345");
    EXPECT_STREQ(last.data(), "12345");
    EXPECT_EQ(VirtualTerminal::text_at(1, 18, 7), "Trading");
    EXPECT_EQ(VirtualTerminal::text_at(1, 44, 7), "Harbour");
    // Percentages become fractions, 75 giving 0.75 and 5 giving 0.05; an empty one counts as 0.
    EXPECT_FLOAT_EQ(stop_loss_fractions().principal_protect, 0.0f);
    EXPECT_FLOAT_EQ(stop_loss_fractions().profit_protect, 0.75f);
    EXPECT_FLOAT_EQ(stop_loss_fractions().protect_trigger, 0.05f);

    // A later pick offers the last code; a shorter code leaves the old tail.
    chosen.fill('\0');
    // The same `last` is passed again so that its code is offered, while `chosen` was cleared so
    // that the "1" must come from this pick.
    EXPECT_EQ(pick("{Ctrl-D}1{Enter}", chosen, last, &first_field), 1);
    EXPECT_EQ(first_field, "12345");
    EXPECT_STREQ(chosen.data(), "1");
    EXPECT_FLOAT_EQ(stop_loss_fractions().principal_protect, 0.90f);
    EXPECT_FLOAT_EQ(stop_loss_fractions().profit_protect, 0.50f);
    EXPECT_FLOAT_EQ(stop_loss_fractions().protect_trigger, 0.10f);
    EXPECT_EQ(read_file(data("acctcode.dat")), (std::vector<uint8_t>{'1', 0, '3', '4', '5', 0}));

    // The next program run starts from acctcode.dat; Esc chooses nothing and
    // keeps the fractions of the account last picked.
    std::array<char, 6> fresh{};
    chosen.fill('\0');
    EXPECT_EQ(pick("{Esc}", chosen, fresh, &first_field), 0);
    // Reading stops at the first zero, so the "345" still in the file does not reach the field.
    EXPECT_EQ(first_field, "1    ");
    EXPECT_STREQ(chosen.data(), "");
    EXPECT_FLOAT_EQ(stop_loss_fractions().principal_protect, 0.90f);
    EXPECT_TRUE(fs::exists(data("ACCLIST.IDX")));
    expect_index_sound();
}

}  // namespace
