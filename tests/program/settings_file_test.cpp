// The settings file orb.conf: what each key changes, the faults told with
// their line numbers, orbinstall --set, and the environment that wins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/installation_settings.h"
#include "base/settings.h"
#include "printer/printer_sink.h"
#include "program/settings_file.h"
#include "program/startup.h"
#include "render/print_stream.h"
#include "render/terminal_graphics.h"
#include "storage/pager.h"
#include "support/installation.h"
#include "support/shell.h"
#include "texts/price_text.h"

namespace {

namespace fs = std::filesystem;

// The settings object is thrown away and the parser's result ignored, so a test sees just the
// messages, in the order the parser appended its errors.
std::vector<std::string> faults_of(const std::string& text) {
    InstallationSettings s;
    std::vector<SettingsError> errors;
    parse_installation_settings(text, s, errors);
    std::vector<std::string> out;
    for (const SettingsError& e : errors) out.push_back(settings_error_text(e));
    return out;
}

TEST(SettingsText, TheDefaultTextReadsAsTheDefaults) {
    InstallationSettings s;
    // Paper and graphics start away from their defaults, so the comparison at the end fails if the
    // default text leaves either key out or gives it another value.
    s.paper = PaperSize::a4;  // every key of the default text is read
    s.graphics = "kitty";
    std::vector<SettingsError> errors;
    EXPECT_TRUE(parse_installation_settings(default_settings_text(), s, errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(s, InstallationSettings{});
}

TEST(SettingsText, EachKeyReadsItsValues) {
    // The text mixes a comment, an empty line, padding, a key and value in capitals and a carriage
    // return before the line feed. The printer value must keep its bar and inner spaces, since it
    // is a command with arguments.
    const std::string text =
        "# a comment\n"
        "\n"
        "printer = |lp -d laser -o raw\n"
        "  PAPER=A4  \r\n"
        "power_loss = on\n"
        "graphics = symbols\n"
        "prices = decimal\n";
    InstallationSettings s;
    std::vector<SettingsError> errors;
    ASSERT_TRUE(parse_installation_settings(text, s, errors));
    EXPECT_EQ(s.printer, "|lp -d laser -o raw");
    EXPECT_EQ(s.paper, PaperSize::a4);
    EXPECT_TRUE(s.power_loss);
    EXPECT_EQ(s.graphics, "symbols");
    EXPECT_EQ(s.prices, PriceForm::decimal);
}

TEST(SettingsText, FaultsAreToldWithTheirLines) {
    const std::vector<std::string> faults = faults_of(
        "paper = letter\n"
        "colour = blue\n"
        "paper = a4\n"
        "power_loss = maybe\n"
        "just words\n"
        "prices = eighths\n"
        "graphics = 3d\n");
    const std::vector<std::string> expected = {
        "orb.conf, line 2: unknown setting \"colour\" (the settings are printer, paper, power_loss, graphics and "
        "prices).",
        "orb.conf, line 3: paper is given twice (first on line 1).",
        "orb.conf, line 4: power_loss must be on or off, not \"maybe\".",
        "orb.conf, line 5: \"just words\" is not key = value.",
        "orb.conf, line 6: prices must be fractions or decimal, not \"eighths\".",
        "orb.conf, line 7: graphics must be auto, sixel, kitty, iterm2, symbols or ascii, not \"3d\".",
    };
    EXPECT_EQ(faults, expected);
}

TEST(SettingsText, SettingAKeyKeepsTheRest) {
    const std::string text = "# mine\npaper = letter # no\nprices = fractions\n";
    std::string out, error;
    // The prices line is replaced where it stands, and the other two lines come through byte for
    // byte, their "#" parts included.
    ASSERT_TRUE(set_setting_in_text(text, "prices", "decimal", out, error));
    EXPECT_EQ(out, "# mine\npaper = letter # no\nprices = decimal\n");
    // A key the text lacks goes on a new last line. This text has no final line feed, so one must
    // be added first or the two settings would run together.
    ASSERT_TRUE(set_setting_in_text("paper = a4", "graphics", "ascii", out, error));
    EXPECT_EQ(out, "paper = a4\ngraphics = ascii\n");
    // A refused value or an unknown key gives false. The message has no file name or line number,
    // unlike the faults of a parsed file, because the value comes from the caller.
    EXPECT_FALSE(set_setting_in_text(text, "paper", "legal", out, error));
    EXPECT_EQ(error, "paper must be letter or a4, not \"legal\"");
    EXPECT_FALSE(set_setting_in_text(text, "speed", "fast", out, error));
}

class SettingsFileTest : public InstallationTest {
protected:
    // The stream is a temporary that closes at the end of the statement, so the whole text is on
    // disk before the next line of a test reads it. An older file is replaced.
    void write_settings(const std::string& text) { std::ofstream(kSettingsFileName, std::ios::binary) << text; }
    // The environment belongs to the whole process: a printer variable left set would override the
    // settings file in later tests.
    void TearDown() override {
        ::unsetenv(kPrinterVariable);
        InstallationTest::TearDown();
    }
};

// run_program takes a plain function pointer, which can't carry a captured counter, so the count
// is global and a test that checks it sets it to 0 first.
int g_calls = 0;
void count_call() { ++g_calls; }

TEST_F(SettingsFileTest, EachKeyReachesWhatItSets) {
    write_settings("printer = out/charts.png\npaper = a4\npower_loss = on\ngraphics = ascii\nprices = decimal\n");
    ::unsetenv(kPrinterVariable);
    const char* argv[] = {"portmgr", "Q", "9500", "1NNNNNNN", "0"};
    g_calls = 0;
    // This call has to come first: it reads the file, and the checks below look at the
    // process-wide settings that remain after it returns.
    ASSERT_EQ(run_program(5, argv, "QVTMOD1.MSG", &count_call), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(printer_setting(), "out/charts.png");
    EXPECT_TRUE(installation_settings().power_loss);
    EXPECT_EQ(installation_settings().graphics, "ascii");
    // The terminal is described as able to show kitty graphics, so the ascii mode can come only
    // from the file, and sixel below only from the variable.
    GraphicsSupport kitty_terminal;
    kitty_terminal.kitty = true;
    kitty_terminal.utf8 = true;
    ::unsetenv("ORB_GRAPHICS");
    EXPECT_EQ(graphics_mode_of_environment(kitty_terminal).mode, GraphicsMode::ascii);
    ::setenv("ORB_GRAPHICS", "sixel", 1);
    EXPECT_EQ(graphics_mode_of_environment(kitty_terminal).mode, GraphicsMode::sixel);
    ::unsetenv("ORB_GRAPHICS");
    // The one prices key drives two things, how prices are typed in and how they are shown.
    EXPECT_EQ(launch_settings().decimal_price_entry, 1);
    // A float holds 12.375 exactly, halfway between 12.37 and 12.38, and the upper one is
    // expected.
    EXPECT_EQ(price_text(12.375f), "12.38");
    // 210 / 25.4 * 75 is 620.08 and 297 / 25.4 * 75 is 876.97, so the height of 877 shows that the
    // size isn't simply cut down to whole dots.
    const PageImage pcl = blank_page(StreamType::hpl);
    EXPECT_EQ(pcl.width, 620);   // 210 mm at 75 dpi
    EXPECT_EQ(pcl.height, 877);  // 297 mm

    // The environment wins over the file's printer line.
    ::setenv(kPrinterVariable, "|cat >/dev/null", 1);
    EXPECT_EQ(printer_setting(), "|cat >/dev/null");
}

TEST_F(SettingsFileTest, WithoutAFileTheDefaultsHold) {
    const char* argv[] = {"portmgr", "Q", "9500", "1NNNNNNN", "0"};
    ::unsetenv(kPrinterVariable);
    // A missing file is no fault: the program starts and returns 0 as usual.
    ASSERT_EQ(run_program(5, argv, "QVTMOD1.MSG", &count_call), 0);
    EXPECT_EQ(installation_settings(), InstallationSettings{});
    EXPECT_EQ(printer_setting(), kDefaultPrinterFile);
    EXPECT_FALSE(installation_settings().power_loss);
    EXPECT_EQ(launch_settings().decimal_price_entry, 0);
    EXPECT_EQ(price_text(12.375f), "12 3/8");
    // Letter paper is 8.5 inches wide, which makes 637.5 dots at 75 dpi; 637 is expected, against
    // 620 for A4.
    EXPECT_EQ(blank_page(StreamType::hpl).width, 637);
}

// ORB_SYNC wins over the file's power_loss line when it holds one of its
// values, and stands alone for a tool that reads no file.
TEST_F(SettingsFileTest, OrbSyncWinsOverThePowerLossLine) {
    struct Case {
        const char* file;      // nullptr: no settings file
        const char* variable;  // nullptr: unset
        bool power_loss;
    } cases[] = {
        {"power_loss = on\n", nullptr, true},
        {"power_loss = on\n", "0", false},
        {"power_loss = on\n", "off", false},
        {"power_loss = off\n", "1", true},
        {"power_loss = off\n", "YES", true},
        {nullptr, "on", true},
        {nullptr, nullptr, false},
        {"power_loss = on\n", "maybe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "no file") + " ORB_SYNC=" + (c.variable ? c.variable : "unset"));
        // The file of the row before must go, or a row with nullptr would still read it.
        std::filesystem::remove(kSettingsFileName);
        if (c.file) write_settings(c.file);
        if (c.variable) ::setenv("ORB_SYNC", c.variable, 1);
        else ::unsetenv("ORB_SYNC");
        // Settings are process-wide, so they are reset before each load; otherwise a row could
        // pass on the value left by the row before. The variable is already in place by then.
        reset_installation_settings();
        std::vector<std::string> messages;
        // Neither a missing file nor a variable holding "maybe" makes the load fail; with "maybe"
        // the file's line stands.
        EXPECT_TRUE(load_settings_file(messages));
        EXPECT_EQ(installation_settings().power_loss, c.power_loss);
    }
    ::unsetenv("ORB_SYNC");
    // The last row leaves power_loss on, so the defaults are put back for the tests that follow.
    reset_installation_settings();
}

TEST_F(SettingsFileTest, AProgramRefusesAFileWithFaults) {
    write_settings("prices = decimal\npaper = legal\n");
    const char* argv[] = {"portmgr", "Q", "9500", "1NNNNNNN", "0"};
    g_calls = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_program(5, argv, "QVTMOD1.MSG", &count_call), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_calls, 0);
    EXPECT_NE(err.find("portmgr: orb.conf, line 2: paper must be letter or a4, not \"legal\"."), std::string::npos)
        << err;
    // The message also names the command that can change a setting.
    EXPECT_NE(err.find("orbinstall --set KEY=VALUE"), std::string::npos) << err;
}

TEST(OrbinstallSettings, WritesTheDefaultsAndChangesOneKey) {
    // The process id in the name keeps test processes running at the same time apart, and the
    // removal below clears what an earlier process with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("orb_settings_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string tool = built_program("tools/orbinstall/orbinstall").string();
    auto run = [&](const std::string& args) { return run_in_directory(dir.string(), tool, args); };

    // In an empty directory --set is refused with status 2 and must not create a settings file
    // there.
    ToolRun r = run("--set prices=decimal");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not an installation"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "orb.conf"));

    // Without --set the tool makes the installation, which the later runs need, and writes the
    // default text unchanged.
    ASSERT_EQ(run("--quiet").status, 0);
    EXPECT_EQ(read_text_file(dir / "orb.conf"), default_settings_text());

    // Two keys change in one run. The inner quotes keep the shell from taking the bar as a pipe
    // and from splitting the words; paper, which isn't named, stays letter.
    r = run("--set prices=decimal --set 'printer = |lp -o raw'");
    EXPECT_EQ(r.status, 0) << r.err;
    InstallationSettings s;
    std::vector<SettingsError> errors;
    ASSERT_TRUE(parse_installation_settings(read_text_file(dir / "orb.conf"), s, errors));
    EXPECT_EQ(s.prices, PriceForm::decimal);
    EXPECT_EQ(s.printer, "|lp -o raw");
    EXPECT_EQ(s.paper, PaperSize::letter);

    // The bytes are kept to show that a refused value leaves the file exactly as it was.
    const std::string before = read_text_file(dir / "orb.conf");
    r = run("--set paper=legal");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("paper must be letter or a4, not \"legal\""), std::string::npos) << r.err;
    EXPECT_EQ(read_text_file(dir / "orb.conf"), before);

    // A file with a fault elsewhere is not written over.
    std::ofstream(dir / "orb.conf", std::ios::app) << "volume = 11\n";
    // paper=a4 is valid by itself; the volume line added above is what makes the tool refuse.
    r = run("--set paper=a4");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown setting \"volume\""), std::string::npos) << r.err;
    fs::remove_all(dir);
}

}  // namespace
