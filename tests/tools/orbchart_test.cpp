// orbchart as a script runs it: the chart of the view drawn once into the
// output (symbols forced) or into a PNG, and its refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "chartrpt/chart_fixture.h"
#include "render/png_pages.h"
#include "support/installation.h"
#include "support/shell.h"
#include "texts/date_text.h"

namespace {

// Runs the built orbchart through the shell inside a test installation and judges it by exit
// status, output and error text. Each test first writes the chart fixture into the data directory,
// since the runs look up their symbols there. One test covers the text and picture outputs, the
// other walks a table of refused requests.
class OrbchartTest : public InstallationTest {
protected:
    ToolRun orbchart(const std::string& args) {
        return run_in_directory(installation().root().string(), built_program("tools/orbchart/orbchart").string(),
                                args);
    }
};

TEST_F(OrbchartTest, DrawsTheChartOnceIntoTheOutputOrAPicture) {
    write_chart_fixture(installation().data_dir());
    // Whatever the locale of the test run: the symbols.
    setenv("ORB_GRAPHICS", "symbols", 1);
    const ToolRun text = orbchart("ACME --end 2026-02-27 --size 100x30 </dev/null | cat");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("ACME  Acme Tools Incorporated"), std::string::npos) << text.out.substr(0, 300);
    // These two bytes begin the UTF-8 form of the braille characters U+2800 to U+283F, so one such
    // character anywhere is enough.
    EXPECT_NE(text.out.find("\xE2\xA0"), std::string::npos) << "braille: not a terminal that answers for images";
    EXPECT_NE(text.out.find("Close "), std::string::npos);
    unsetenv("ORB_GRAPHICS");

    const std::string png = (installation().root() / "acme.png").string();
    const ToolRun picture = orbchart("ACME --end 2026-02-27 --days 400 --png " + shell_quote(png));
    ASSERT_EQ(picture.status, 0) << picture.err;
    PageImage page;
    ASSERT_TRUE(read_page_png(png, page));
    // No --size is passed here, so this pins the default picture at 640 by 400 pixels.
    EXPECT_EQ(page.width, 80 * 8);
    EXPECT_EQ(page.height, 25 * 16);
    EXPECT_TRUE(page.marked);
}

TEST_F(OrbchartTest, RefusesWhatItCannotChart) {
    write_chart_fixture(installation().data_dir());
    // Status 2 marks arguments that are missing or malformed, such as month 13 or a size below the
    // minimum; status 1 marks a well-formed request with nothing to chart. ACME has prices, but
    // none as early as 2025-01-02, so its message differs from that of an unknown symbol.
    const struct {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"", 2, "no symbol given"},
        {"ACME --size 60x20", 2, "--size needs COLSxROWS, at least 80x25"},
        {"ACME --end 2026-13-01", 2, "--end needs a date YYYY-MM-DD"},
        {"ACME --days 0", 2, "--days needs a number of days"},
        {"NONE --end 2026-02-27", 1, "no price file for NONE"},
        {"ACME --end 2025-01-02", 1, "ACME has no trading day up to 2025-01-02"},
        {"../ACME", 1, "no price file for ../ACME"},
    };
    for (const auto& c : cases) {
        const ToolRun r = orbchart(c.args + " </dev/null");
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

}  // namespace
