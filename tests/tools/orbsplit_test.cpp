// orbsplit and orbimport --transactions run as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/installation.h"
#include "support/shell.h"
#include "support/tool_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the command line tools on files in the test's own folder and checks exit status, printed
// text and the bytes left in DATA. The folder made in SetUp is shared: an input is written there,
// a tool is run on it, and dir_ leads the test to the result. The steps of a test build on each
// other, so their order matters.
class SplitTool : public ToolFolderTest {
protected:
    void SetUp() override { make_folder("orb_orbsplit_", {"orbsplit", "orbimport"}); }
};

TEST_F(SplitTool, AppliedListedRefusedTwiceAndUndone) {
    // Only 2024-01-08 lies before the split date, hence the "1 price day" expected below.
    write("p.csv", "Date,Close,Volume\n2024-01-08,100,1000\n2024-01-09,51,2000\n");
    ASSERT_EQ(run("orbimport", "--data-dir DATA ACME p.csv").status, 0);
    // The reference for three checks: equal after the dry run, different after the split, equal
    // again after the undo.
    const std::vector<uint8_t> before = read_file(dir_ / "DATA" / "ACME.DAT");
    const ToolRun dry = run("orbsplit", "--data-dir DATA --dry-run ACME 2:1 2024-01-09");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("Dry run, nothing changed: 1 price day, 0 transactions in 0 accounts."), std::string::npos)
        << dry.out;
    EXPECT_EQ(read_file(dir_ / "DATA" / "ACME.DAT"), before);
    // The symbol is in lower case here and in upper case in the next run, which must still find
    // the split applied.
    const ToolRun done = run("orbsplit", "--data-dir DATA acme 2:1 2024-01-09");
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("Split applied: 1 price day"), std::string::npos) << done.out;
    EXPECT_NE(read_file(dir_ / "DATA" / "ACME.DAT"), before);
    const ToolRun twice = run("orbsplit", "--data-dir DATA ACME 2:1 2024-01-09");
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("orbsplit: the split of ACME on 2024-01-09 (2:1) was applied on "), std::string::npos)
        << twice.err;
    const ToolRun list = run("orbsplit", "--data-dir DATA --list");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("ACME 2:1 2024-01-09 applied "), std::string::npos) << list.out;
    EXPECT_EQ(run("orbsplit", "--data-dir DATA --undo ACME 2024-01-09").status, 0);
    EXPECT_EQ(read_file(dir_ / "DATA" / "ACME.DAT"), before);
    EXPECT_FALSE(fs::exists(dir_ / "DATA" / "SPLITS.LST"));
    // The character at index 2 picks the expected status: it is '/' only in "AC/ME", which gives
    // 1, and 'M' in the other four, which give 2.
    for (const char* bad :
         {"ACME 2 2024-01-09", "ACME 1:1 2024-01-09", "ACME 2:1 2024-02-30", "ACME 2:1", "AC/ME 2:1 2024-01-09"})
        EXPECT_EQ(run("orbsplit", std::string("--data-dir DATA ") + bad).status, bad[2] == '/' ? 1 : 2) << bad;
}

TEST_F(SplitTool, OrbimportListsWhatItStoresAndWhatNot) {
    write("t.csv",
          "Date,Action,Symbol,Quantity,Price,Fees\n2024-01-08,Buy,ACME,10,12.5,1\n2024-01-09,Dividend,ACME,,,\n");
    const ToolRun dry = run("orbimport", "--data-dir DATA --transactions t.csv --account 12 --dry-run");
    EXPECT_EQ(dry.status, 1) << dry.err;
    EXPECT_NE(dry.out.find("would store 12 1000: 2024-01-08 B ACME 10 at 12.50"), std::string::npos) << dry.out;
    EXPECT_FALSE(fs::exists(dir_ / "DATA" / "PFT12.DAT"));
    const ToolRun r = run("orbimport", "--data-dir DATA --transactions t.csv --account 12");
    EXPECT_NE(r.out.find("stored 12 1000: 2024-01-08 B ACME 10 at 12.50"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("t.csv: not imported: line 3: \"Dividend\" is not a trade"), std::string::npos) << r.out;
    const ToolRun again = run("orbimport", "--data-dir DATA --transactions t.csv --account 12");
    EXPECT_NE(again.out.find("line 2: imported before (transaction 1000)"), std::string::npos) << again.out;
    EXPECT_EQ(run("orbimport", "--data-dir DATA --transactions t.csv").status, 2);
}

}  // namespace
