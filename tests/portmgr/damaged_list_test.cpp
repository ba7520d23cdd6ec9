// Damaged and unwritable lists on the screens: a damaged index header, a
// missing index beside records, a garbage index, a zeroed node, a record
// that fails its checksum: the list screens refuse
// them with a notice on the prompt line that names the file and orbdb, and
// every byte of both files stays; a list whose journal cannot be made takes
// no store, shows no row and makes no price file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/virtual_terminal.h"
#include "portmgr/account_list.h"
#include "portmgr/include_new_data.h"
#include "portmgr/security_list.h"
#include "program/startup.h"
#include "storage/index.h"
#include "storage/isam.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/screen_test.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

const DayNumber kToday = day_from_date(2026, 6, 1);

std::string prompt_line(const CellBuffer& cells) {
    std::string s;
    for (int c = 0; c < kScreenCols; ++c) s += static_cast<char>(cells[static_cast<size_t>(24 * kScreenCols + c)].ch);
    return s;
}

// Whether any screen before a key read showed `text` on the prompt line.
bool prompt_showed(const VirtualTerminal& vt, const std::string& text) {
    for (const CellBuffer& cells : vt.screens_at_reads())
        if (prompt_line(cells).find(text) != std::string::npos) return true;
    return false;
}

class DamagedList : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", kToday, "2NNNNNNN", "0"));
        reset_screen_state();
    }
    void TearDown() override {
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }
    fs::path data(const std::string& name) { return installation().data_dir() / name; }

    // A sound list of three records, then closed.
    template <typename File>
    void make_list() {
        File s;
        for (const char* k : {"1", "2", "3"}) {
            for (auto& t : s.text) t.fill('\0');
            std::strcpy(s.text[1].data(), k);
            std::strcpy(s.text[2].data(), "name");
            s.call('S', k);
        }
    }
};

void flip_signature(const fs::path& idx) {
    std::vector<uint8_t> b = read_file(idx);
    b[108] ^= 0x01;
    write_file(idx, b);
}
void remove_index(const fs::path& idx) { fs::remove(idx); }
void zero_index(const fs::path& idx) { write_file(idx, std::vector<uint8_t>(read_file(idx).size(), 0)); }
void garbage_index(const fs::path& idx) {
    std::vector<uint8_t> b(1536);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    write_file(idx, b);
}
void root_outside(const fs::path& idx) {
    std::vector<uint8_t> b = read_file(idx);
    b[29] = 0x40;
    write_file(idx, b);
}

// Damage as a failing medium leaves it, below the header: the files keep
// their times, so only the checks of the reads can tell.
void zero_root_leaf(const fs::path& idx) {
    const Block zero{};
    damage_file(idx, 512, zero);
}
void flip_record_bit(const fs::path& idx) {
    fs::path dat = idx;
    dat.replace_extension(".DAT");
    const uint8_t b = static_cast<uint8_t>(read_file(dat)[130] ^ 0x04);
    damage_file(dat, 130, std::span<const uint8_t>(&b, 1));
}

TEST_F(DamagedList, DamagedPairsAreRefusedWithANoticeAndKeepEveryByte) {
    struct Case {
        const char* what;
        bool accounts;
        void (*damage)(const fs::path& idx);
        const char* file = ".IDX";  // the file the notice names
    };
    const Case cases[] = {
        {"a flipped signature byte", false, flip_signature},
        {"a garbage index", false, garbage_index},
        {"a root outside the file", false, root_outside},
        {"a missing index beside records", true, remove_index},
        {"an all-zero index beside records", false, zero_index},
        {"a garbage account index", true, garbage_index},
        {"a zeroed root leaf", false, zero_root_leaf},
        {"a flipped bit in a record", false, flip_record_bit, ".DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = c.accounts ? "ACCLIST" : "SECLIST";
        reset_storage_state();
        for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"}) fs::remove(data(list + ext));
        if (c.accounts) make_list<AcclistFile>();
        else make_list<SeclistFile>();
        reset_storage_state();
        c.damage(data(list + ".IDX"));
        const bool had_idx = fs::exists(data(list + ".IDX"));
        const std::vector<uint8_t> idx = had_idx ? read_file(data(list + ".IDX")) : std::vector<uint8_t>{};
        const std::vector<uint8_t> dat = read_file(data(list + ".DAT"));
        // The notice waits for a key; then a typed store, and Esc.
        VirtualTerminal vt("{Enter}9{Enter}x{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}");
        use_virtual_terminal(vt);
        if (c.accounts) run_account_list();
        else run_security_list();
        use_terminal(nullptr);
        EXPECT_TRUE(prompt_showed(vt, list + c.file + " is damaged")) << screen_rows_utf8(24, 24);
        EXPECT_TRUE(prompt_showed(vt, "orbdb"));
        EXPECT_EQ(fs::exists(data(list + ".IDX")), had_idx);
        if (had_idx) {
            EXPECT_EQ(read_file(data(list + ".IDX")), idx);
        }
        EXPECT_EQ(read_file(data(list + ".DAT")), dat);
        EXPECT_FALSE(fs::exists(data("9.DAT")));
    }
}

TEST_F(DamagedList, MissingOrZeroFilesAreANewEmptyList) {
    write_file(data("ACCLIST.IDX"), std::vector<uint8_t>(512, 0));
    write_file(data("ACCLIST.DAT"), std::vector<uint8_t>(512, 0));
    reset_storage_state();
    AcclistFile a;
    for (auto& t : a.text) t.fill('\0');
    std::strcpy(a.text[1].data(), "1");
    EXPECT_EQ(a.call('S', "1"), 0);
    EXPECT_TRUE(a.get("1"));
    EXPECT_TRUE(index_pair_sound(data_path("ACCLIST"), 128));
}

TEST_F(DamagedList, AListThatCannotBeWrittenTakesNoStoreAndMakesNoPriceFile) {
    make_list<SeclistFile>();
    reset_storage_state();
    // No journal can be made beside the pair: the list is shown, not written.
    fs::remove(data("SECLIST.JNL"));
    fs::create_directory(data("SECLIST.JNL"));
    const std::vector<uint8_t> dat = read_file(data("SECLIST.DAT"));
    VirtualTerminal vt("NEW{Enter}New one{Enter}SNYINYA030226{Enter}{Esc}");
    use_virtual_terminal(vt);
    run_security_list();
    use_terminal(nullptr);
    EXPECT_TRUE(prompt_showed(vt, "SECLIST.DAT cannot be written")) << screen_rows_utf8(24, 24);
    EXPECT_FALSE(fs::exists(data("NEW.DAT")));
    EXPECT_EQ(read_file(data("SECLIST.DAT")), dat);
    EXPECT_FALSE(prompt_showed(vt, "NEW     New one"));
    fs::remove(data("SECLIST.JNL"));
    reset_storage_state();
    EXPECT_FALSE(SeclistFile().get("NEW"));
}

}  // namespace
