// The orbimport tool run as a user runs it, with orbdb to look at the list.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/shell.h"
#include "support/tool_folder.h"

namespace fs = std::filesystem;

namespace {

// Imports small CSV price files with orbimport and checks its exit status, its messages and the
// first and last day it reports. The tests that concern the security list use orbdb to load it
// beforehand and dump it afterwards, so the listed first date is seen as stored. Both tools work
// on the DATA folder of the fixture's own directory, and a test that depends on the present day
// passes --today.
class Orbimport : public ToolFolderTest {
protected:
    void SetUp() override { make_folder("orb_orbimport_", {"orbimport", "orbdb"}); }
};

const char* const kSeclistHeader = "symbol,name,type,market,group,options,status,first_date\n";

TEST_F(Orbimport, RebuildMovesTheListedFirstDateWithTheFile) {
    write("s.csv", std::string(kSeclistHeader) + "MILL,Old Mill,S,NY,01,Y,A,01/08/24\n");
    ASSERT_EQ(run("orbdb", "load DATA/SECLIST --layout seclist s.csv").status, 0);
    write("a.csv", "Date,Close\n2024-01-08,10\n2024-01-09,11\n");
    ASSERT_EQ(run("orbimport", "--data-dir DATA MILL a.csv").status, 0);
    write("b.csv", "Date,Close\n2024-01-02,9\n");
    // The new file begins on 2024-01-02, six days before the listed date, so the dump must show
    // 01/02/24 with the rest of the row unchanged.
    const ToolRun rebuild = run("orbimport", "--data-dir DATA --rebuild MILL b.csv");
    EXPECT_EQ(rebuild.status, 0) << rebuild.err;
    EXPECT_EQ(run("orbdb", "dump DATA/SECLIST --layout seclist").out,
              std::string(kSeclistHeader) + "MILL,Old Mill,S,NY,01,Y,A,01/02/24\n");
    // A security that is not listed gets no record; without a list none is made.
    EXPECT_EQ(run("orbimport", "--data-dir DATA --rebuild OTHER b.csv").status, 0);
    EXPECT_EQ(run("orbdb", "dump DATA/SECLIST --layout seclist").out,
              std::string(kSeclistHeader) + "MILL,Old Mill,S,NY,01,Y,A,01/02/24\n");
    // Both files of the pair go, so that the rebuild below finds no list at all.
    fs::remove(dir_ / "DATA" / "SECLIST.DAT");
    fs::remove(dir_ / "DATA" / "SECLIST.IDX");
    write("c.csv", "Date,Close\n2023-12-29,8\n");
    EXPECT_EQ(run("orbimport", "--data-dir DATA --rebuild MILL c.csv").status, 0);
    EXPECT_FALSE(fs::exists(dir_ / "DATA" / "SECLIST.IDX"));
}

TEST_F(Orbimport, RowsWithDaysAPriceFileCannotHoldAreRefusedByLine) {
    write("e.csv", "Date,Close\n1979-12-31,1\n1979-12-28,2\n1979-04-20,3\n2069-09-16,4\n2069-09-17,5\n");
    const ToolRun r = run("orbimport", "--data-dir DATA --today 2069-09-16 EDGE e.csv");
    EXPECT_EQ(r.status, 1);
    for (const char* line : {"e.csv: line 3: date 1979-12-28 is outside", "e.csv: line 4: date 1979-04-20 is outside",
                             "e.csv: line 6: date"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_NE(r.out.find("First day 12/31/79, last day 09/16/69."), std::string::npos) << r.out;
}

// A row dated after today holds no close yet: refused with its line, so
// that the update never finds a later record than today's.
TEST_F(Orbimport, RowsDatedAfterTodayAreRefusedAndTheDateOrderIsTold) {
    write("f.csv", "Date,Close\n2026-02-26,10\n2026-02-27,11\n2026-03-02,12\n2026-03-03,13\n");
    const ToolRun r = run("orbimport", "--data-dir DATA --today 2026-03-02 LATE f.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("f.csv: line 5: date 2026-03-03 is after today (2026-03-02)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("line 4"), std::string::npos) << r.err;
    EXPECT_NE(
        r.out.find("3 days written, 0 unchanged, 1 row refused. File created. First day 02/26/26, last day 03/02/26."),
        std::string::npos)
        << r.out;

    write("d.csv", "Date;Close\n02.03.2026;1,5\n27.02.2026;1,25\n");
    const ToolRun d = run("orbimport", "--data-dir DATA --today 2026-03-02 EURO d.csv");
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("d.csv: dates read day first (DD/MM/YYYY): line 3: 27.02.2026 can be read no other way"),
              std::string::npos)
        << d.out;
    EXPECT_NE(d.out.find("First day 02/27/26, last day 03/02/26."), std::string::npos) << d.out;

    write("m.csv", "Date,Close\n03/02/2026,1\n");
    // Day first, 03/02/2026 is 3 February. Month first it would be 2 March, which is not after
    // today either, so only the reported day shows which reading was used.
    const ToolRun m = run("orbimport", "--data-dir DATA --today 2026-03-02 --date-order dmy DMY m.csv");
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_NE(m.out.find("First day 02/03/26, last day 02/03/26."), std::string::npos) << m.out;
    EXPECT_EQ(run("orbimport", "--data-dir DATA --date-order XYZ DMY m.csv").status, 2);
}

}  // namespace
