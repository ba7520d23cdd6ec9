// The report bundle settings: the seven flags of report.ctr on their screen,
// and the file written on leaving.
#include <gtest/gtest.h>

#include <string>

#include "chartrpt/dispatch.h"
#include "chartrpt/report_bundle.h"
#include "chartrpt/stock_charts.h"
#include "program/report_flags.h"
#include "support/installation.h"
#include "support/screen_test.h"

namespace {

// Seven Y/N flags are checked from file to screen and back, through files in the installation's
// working directory. A case writes report.ctr, runs the reader or plays a key script on the bundle
// screen, then compares either the flags read or the exact bytes left behind. The program launch
// in SetUp comes before all of them. The last test goes through chartrpt_dispatch instead, where
// the launch item picks the screen.
class ReportBundleTest : public InstallationTest {
protected:
    // The base SetUp runs first, as the program start needs its installation. A fatal failure here
    // makes gtest skip the test body.
    void SetUp() override {
        InstallationTest::SetUp();
        ASSERT_TRUE(installation().start_program("QVT.MSG", 16500, "1NNNNNNN", "0"));
    }
    // Returns the whole file, zero bytes included, so comparisons with std::string(text, 8) also
    // check the closing zero after the seven flags.
    static std::string ctr() { return read_text_file("report.ctr"); }
};

TEST_F(ReportBundleTest, ReadingTheFlags) {
    const struct {
        const char* name;
        std::optional<std::string> file;
        std::string flags;
    } cases[] = {
        {"missing file", std::nullopt, "YYNNNNN"},
        {"as written", std::string("NYNYNYY\0", 8), "NYNYNYY"},
        {"line feed early", std::string("YN\nYYYY"), "YN"},
        {"carriage return and line feed", std::string("YNN\r\n"), "YNN"},
        {"short", std::string("NNY"), "NNY"},
        {"longer", std::string("YNYNYNYNYNYN"), "YNYNYNY"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove("report.ctr");
        if (c.file) write_file("report.ctr", *c.file);
        // Filling with x makes a missing terminator show: for "YN\nYYYY" the text compares equal
        // to "YN" only if the reader put a zero in the third byte.
        std::array<char, 8> buffer;
        buffer.fill('x');
        read_report_flags(buffer);
        EXPECT_EQ(std::string(buffer.data()), c.flags) << c.name;
    }
    // The name is found without regard to case, as the bundle screen writes it.
    std::filesystem::remove("report.ctr");
    write_file("REPORT.CTR", std::string("NNNNNNY\0", 8));
    std::array<char, 8> buffer{};
    read_report_flags(buffer);
    EXPECT_EQ(std::string(buffer.data()), "NNNNNNY");
}

TEST_F(ReportBundleTest, ScreenShowsTheFlagsAndLeavingWritesEightBytes) {
    write_file("report.ctr", std::string("NYNNNNY\0", 8));
    run_with_keys("{Esc}", &run_report_bundle);
    const std::string s = screen_rows_utf8();
    EXPECT_NE(s.find("Bundle Reports"), std::string::npos) << s;
    EXPECT_NE(screen_rows_utf8(3, 3).find("│    Expert Anaylsis            N    │"), std::string::npos) << s;
    EXPECT_NE(screen_rows_utf8(15, 15).find("│    Check Stop Loss            Y    │"), std::string::npos) << s;
    EXPECT_EQ(ctr(), std::string("NYNNNNY\0", 8)) << "Esc on the first field still writes";

    std::filesystem::remove("report.ctr");
    run_with_keys("{Esc}", &run_report_bundle);
    EXPECT_EQ(ctr(), std::string("YYNNNNN\0", 8)) << "a missing file is made with the defaults";
}

TEST_F(ReportBundleTest, KeysMoveBetweenTheReportsAndLeave) {
    const struct {
        const char* name;
        const char* keys;
        std::string written;
    } cases[] = {
        {"y becomes Y and moves on", "y{Esc}", std::string("YNNNNNN\0", 8)},
        {"each typed flag moves on; the last one leaves", "yyyyyyn", std::string("YYYYYYN\0", 8)},
        {"Up on the first leaves", "{Up}", std::string("NNNNNNN\0", 8)},
        {"Down on the last leaves", "{PgDn}{Down}", std::string("NNNNNNN\0", 8)},
        {"Down, Down, then Y (moving on to the fourth); Up twice and Y on the second", "{Down}{Down}Y{Up}{Up}Y{Esc}",
         std::string("NYYNNNN\0", 8)},
        {"Enter keeps the flag and moves on", "{Enter}{Enter}Y{Esc}", std::string("NNYNNNN\0", 8)},
        {"Left and Right follow the links", "{Right}{Right}{Left}Y{Esc}", std::string("NYNNNNN\0", 8)},
        {"a letter other than Y or N is refused", "x{Esc}", std::string("NNNNNNN\0", 8)},
    };
    // Every row starts from seven N's, so the place of a Y in the written file tells which field
    // the cursor was on.
    for (const auto& c : cases) {
        write_file("report.ctr", std::string("NNNNNNN\0", 8));
        run_with_keys(c.keys, &run_report_bundle);
        EXPECT_EQ(ctr(), c.written) << c.name;
    }
}

TEST_F(ReportBundleTest, FlagsAfterAnEarlyLineEndAreEmptyAndMustBeTyped) {
    write_file("report.ctr", std::string("YN\n"));
    // The third flag is empty and required: Enter there is refused until a
    // flag is typed; the rest are typed in turn.
    run_with_keys("{Enter}{Enter}{Enter}NYYNN", &run_report_bundle);
    // The first two Enters keep Y and N, the third is refused, and N, Y, Y, N, N then fill fields
    // three to seven. The last one leaves, so no Esc is needed.
    EXPECT_EQ(ctr(), std::string("YNNYYNN\0", 8));
}

TEST_F(ReportBundleTest, ALongerFileKeepsItsTail) {
    // The count 23 is 8 bytes of flags, 14 of tail and the literal's own closing zero; only the
    // first byte may change.
    write_file("report.ctr", std::string("NNNNNNN\0trailing bytes", 23));
    run_with_keys("Y{Esc}", &run_report_bundle);
    EXPECT_EQ(ctr(), std::string("YNNNNNN\0trailing bytes", 23));
}

TEST_F(ReportBundleTest, ItemFourOpensStockChartsAndOtherItemsTheBundle) {
    for (int item : {4, 0, 1, 5}) {
        launch_settings().item = item;
        run_with_keys("{Esc}", &chartrpt_dispatch);
        const std::string s = screen_rows_utf8();
        EXPECT_NE(s.find(item == 4 ? " Stock Charts " : " Bundle Reports "), std::string::npos) << item << "\n" << s;
    }
}

}  // namespace
