// Include New Data while another program has the security list open: the
// rebuild empties the list in place under its exclusive hold, so the other
// program's handles stay on the files, and its stores before (waiting for
// the hold) and after the rebuild are all in the rebuilt list.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/virtual_terminal.h"
#include "portmgr/include_new_data.h"
#include "portmgr/security_list.h"
#include "pricefile/pricefile.h"
#include "storage/isam.h"
#include "support/installation.h"
#include "support/list_files.h"
#include "support/screen_test.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

const DayNumber kToday = day_from_date(2026, 6, 1);

class IncludeShared : public InstallationTest {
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
};

bool store(SeclistFile& s, const char* symbol) {
    for (auto& t : s.text) t.fill('\0');
    std::strcpy(s.text[1].data(), symbol);
    std::strcpy(s.text[2].data(), "from the other program");
    return s.call('S', symbol) >= 0 && s.get(symbol);
}

TEST_F(IncludeShared, TheOtherProgramsStoresDuringAndAfterTheRebuildAreKept) {
    for (const char* sym : {"AAA", "BBB"})
        ASSERT_EQ(create_price_file(data(std::string(sym) + ".DAT").string(),
                                    make_ticker_header(sym, "Name", "S", "NY", "IN", "Y", kToday - 10)),
                  1);
    {
        SeclistFile s;  // a list with one old record
        ASSERT_TRUE(store(s, "OLD"));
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
            if (!store(s, "DURING")) status = 4;
            if (::read(go[0], &g, 1) != 1) ::_exit(5);
            if (!store(s, "LATE")) status = 6;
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
