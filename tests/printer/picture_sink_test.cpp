// The picture setting of the printer: ORB_PRINTER naming a .png file makes
// every job a set of numbered pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "printer/picture_sink.h"
#include "printer/printer.h"
#include "render/png_pages.h"
#include "storage/sysparms.h"
#include "support/installation.h"

namespace fs = std::filesystem;

namespace {

// Each test chooses its own output through kPrinterVariable; the fixture supplies the printer type
// and undoes the setting afterwards.
class PictureSinkTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        load_system_parameters();
        sys_parms().printer_type = "OTH";
    }
    void TearDown() override {
        reset_printer_state();
        // The environment belongs to the whole process, so a value left set would carry over into
        // later tests.
        unsetenv(kPrinterVariable);
        InstallationTest::TearDown();
    }
};

TEST_F(PictureSinkTest, EachJobAddsNumberedPicturesAndKeepsTheEarlierOnes) {
    fs::create_directory("pictures");
    setenv(kPrinterVariable, "pictures/Chart.PNG", 1);
    EXPECT_TRUE(is_picture_setting("pictures/Chart.PNG"));
    EXPECT_FALSE(is_picture_setting("|convert - out.png"));
    // Number 7 is taken beforehand, so numbering continues from there: the first job's two pages
    // become 8 and 9, the second job's page 10.
    write_file("pictures/Chart-7.png", std::string("not ours to overwrite"));

    EXPECT_EQ(printer_status(0) & kPrinterIoError, 0);
    printer_text("FIRST PAGE\n");
    printer_ff();
    printer_text("SECOND PAGE\n");
    printer_ff();
    EXPECT_TRUE(printer_end_job());
    printer_text("NEXT JOB\n");
    printer_ff();
    EXPECT_TRUE(printer_end_job());
    // The names compare as text, which puts 10 before 7; the extension is lower case although the
    // setting ends in .PNG.
    EXPECT_EQ(directory_entries("pictures"),
              (std::vector<std::string>{"Chart-10.png", "Chart-7.png", "Chart-8.png", "Chart-9.png"}));
    EXPECT_EQ(read_text_file("pictures/Chart-7.png"), "not ours to overwrite");
    PageImage p;
    ASSERT_TRUE(read_page_png("pictures/Chart-8.png", p));
    EXPECT_TRUE(p.marked);
    // One past the highest number, 10, not past 9, the last name in text order.
    EXPECT_EQ(next_picture_number("pictures/Chart.PNG"), 11);
}

TEST_F(PictureSinkTest, AJobThatCannotBeDrawnFailsAndAMissingFolderIsAnIoError) {
    setenv(kPrinterVariable, "out.png", 1);
    printer_text("A WHOLE PAGE\n");
    printer_ff();
    // The hex escape ends at K, which is no hex digit, so the bytes are 0x1B, 'K', 0xFF.
    printer_text("\x1bK\xff");  // graphics that never arrive
    printer_ff();
    EXPECT_FALSE(printer_end_job()) << "a job that cannot be drawn did not reach the printer";
    EXPECT_FALSE(fs::exists("out-1.png")) << "not even the page before the damage";

    // Clears what the failed job left, so the status below reflects only the new setting.
    reset_printer_state();
    setenv(kPrinterVariable, "no-such-folder/out.png", 1);
    // The status query alone must report the missing folder, before any text is printed.
    EXPECT_NE(printer_status(0) & kPrinterIoError, 0);
}

}  // namespace
