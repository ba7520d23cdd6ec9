/*
 * Checks the way from a program's command line to the function it runs: the words are accepted or
 * refused, read into launch settings, and the menu and item then choose a function. The first
 * tests call these steps one by one, later ones go through run_program with a counting function,
 * and the last starts the built programs in a shell. Launch settings, system parameters and the
 * table of report functions are shared by the whole process, so a test has to set what it reads,
 * and the dispatch fixture puts the table back.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "chartrpt/dispatch.h"
#include "portmgr/dispatch.h"
#include "portrpt/dispatch.h"
#include "program/startup.h"
#include "support/installation.h"
#include "support/shell.h"

namespace {

namespace fs = std::filesystem;

TEST(LaunchSettings, ResetGivesIdentityFieldMap) {
    reset_launch_settings();
    for (int i = 0; i < 22; ++i) EXPECT_EQ(launch_settings().field_map[i], i);
}

// Leading spaces and a sign are taken, and reading stops at the first character that isn't a
// digit, so " 12x" gives 12 and "abc" gives 0. Numbers too large for an int stop at its limits, a
// case the C standard leaves undefined for atoi.
TEST(LaunchArguments, NumbersReadAsAtoiReadsThem) {
    const std::pair<const char*, int> cases[] = {
        {"2NNNNNYY", 2},
        {"0", 0},
        {"abc", 0},
        {"", 0},
        {" 12x", 12},
        {"-5", -5},
        {"+7", 7},
        {"31Y", 31},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(launch_number(text), value) << text;
    // A null pointer reads as 0 too, which atoi itself doesn't allow.
    EXPECT_EQ(launch_number(nullptr), 0);
}

TEST(LaunchArguments, CheckNeedsFourArgumentsAndTheStartLetter) {
    struct Case {
        std::vector<const char*> argv;
        bool accepted;
    };
    // The program's name counts as a word, so four arguments make five. Only the first letter of
    // the second word matters, and it must be a capital: "QVT" passes, "q" doesn't.
    const Case cases[] = {
        {{"p", "Q", "1", "2", "0"}, true},
        {{"p", "QVT", "1", "2", "0"}, true},
        {{"p", "x", "1", "2", "0"}, false},
        {{"p", "", "1", "2", "0"}, false},
        {{"p", "q", "1", "2", "0"}, false},
        {{"p", "Q", "1", "2"}, false},
        {{"p"}, false},
    };
    // The vectors have no closing null pointer, so launch_check must go by the count. The message
    // looks at the count as well before it reads the second word.
    for (const Case& c : cases)
        EXPECT_EQ(launch_check(static_cast<int>(c.argv.size()), c.argv.data()), c.accepted)
            << (c.argv.size() > 1 ? c.argv[1] : "(none)") << " with " << c.argv.size() << " words";
}

TEST(LaunchArguments, SettingsFromTheArguments) {
    const char* argv[] = {"p", "Q", "2593", "3NNNNNYN", "10"};
    apply_launch_arguments(5, argv, "QVT.MSG");
    // This is a reference to the shared settings, not a copy, which is why the flags can be read
    // through it again after the second call.
    const LaunchSettings& s = launch_settings();
    EXPECT_EQ(s.current_day, 2593);
    EXPECT_STREQ(s.date_order.data(), "MDY/");
    EXPECT_EQ(s.decimal_price_entry, 0);
    EXPECT_EQ(s.message_no_wait, 0);
    EXPECT_EQ(s.message_file_name, "QVT.MSG");
    EXPECT_EQ(s.menu_code, 3);
    // The flags are the seven characters after the first one of the third argument.
    EXPECT_EQ(std::string(s.bundle_flags.begin(), s.bundle_flags.end()), "NNNNNYN");
    EXPECT_EQ(s.item, 10);
    EXPECT_EQ(s.field_map[21], 21);

    // A short third argument leaves the missing flags 'N'; a day beyond 16
    // bits keeps its low 16 bits.
    const char* short_argv[] = {"p", "Q", "70000", "5Y", "abc"};
    // The second call must clear the first one's flags: the Y in sixth place is gone and the new
    // one stands in first place. The day 70000 becomes 4464.
    apply_launch_arguments(5, short_argv, "QVTMOD1.MSG");
    EXPECT_EQ(launch_settings().current_day, 70000 - 65536);
    EXPECT_EQ(std::string(s.bundle_flags.begin(), s.bundle_flags.end()), "YNNNNNN");
    EXPECT_EQ(launch_settings().item, 0);
}

TEST(Dispatch, PortmgrSelection) {
    struct Case {
        int menu, item;
        PortmgrFunction f;
    };
    // Under menu 2 an item of 0 lists securities and the other items tried, even a negative one,
    // include new data. Menus 0 and 22 fall back to the account list.
    const Case cases[] = {
        {2, 0, PortmgrFunction::security_list},     {2, 1, PortmgrFunction::include_new_data},
        {2, -3, PortmgrFunction::include_new_data}, {1, 0, PortmgrFunction::account_list},
        {0, 0, PortmgrFunction::account_list},      {22, 0, PortmgrFunction::account_list},
        {3, 7, PortmgrFunction::portfolio},
    };
    for (const Case& c : cases) EXPECT_EQ(portmgr_selection(c.menu, c.item), c.f) << c.menu << " " << c.item;
}

TEST(Dispatch, ChartrptSelection) {
    EXPECT_EQ(chartrpt_selection(4), ChartrptFunction::stock_charts);
    EXPECT_EQ(chartrpt_selection(6), ChartrptFunction::view_chart);
    // The items tried besides 4 and 6 run the bundle, including 5, which lies between them, and a
    // negative one.
    for (int item : {0, 1, 5, -4}) EXPECT_EQ(chartrpt_selection(item), ChartrptFunction::report_bundle) << item;
}

// Records which report functions ran and gives the profit manager report's result.
std::string g_ran;
int g_profit_result = 0;
int fake_profit() {
    g_ran += "P";
    return g_profit_result;
}
int fake_stop() {
    g_ran += "S";
    return 7;
}
int fake_update() {
    g_ran += "U";
    return 1;
}
int fake_realized() {
    g_ran += "R";
    return 0;
}

class PortrptDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = portrpt_functions();
        // The functions are given by position, so their order here must match the order of the
        // fields in PortrptFunctions.
        portrpt_functions() = {&fake_profit, &fake_stop, &fake_update, &fake_realized};
    }
    void TearDown() override { portrpt_functions() = saved_; }
    // The choice goes through apply_launch_arguments because portrpt_dispatch takes no arguments
    // and works from the shared settings. The record is cleared first, so the result covers this
    // one run.
    std::string run(const char* menu, const char* item, int profit_result = 0) {
        const char* argv[] = {"portrpt", "Q", "100", menu, item};
        apply_launch_arguments(5, argv, "QVTMOD1.MSG");
        g_ran.clear();
        g_profit_result = profit_result;
        portrpt_dispatch();
        return g_ran;
    }
    PortrptFunctions saved_;
};

TEST_F(PortrptDispatch, SelectionAndBundle) {
    struct Case {
        const char* menu;
        const char* item;
        int profit_result;
        const char* ran;
    };
    // In a bundle (menu 3 with item 10, menu 5 with item 2 or 3) the sixth flag asks for the
    // profit report and the seventh for the stop loss report: "3NNNNNNY" with 10 runs only S.
    // Items 5 and 8 of menu 3 run their report even with the flags at N.
    const Case cases[] =
        {
            {"3NNNNNNN", "5", 0, "P"},  {"3", "8", 0, "S"},         {"3NNNNNYY", "10", 0, "PS"},
            {"3NNNNNNY", "10", 0, "S"}, {"3NNNNNYN", "10", 0, "P"}, {"3NNNNNNN", "10", 0, ""},
            {"3NNNNNYY", "10", 1, "P"},  // a stopped or unready profit report skips the stop loss report
            {"5NNNNNYY", "2", 0, "PS"}, {"5NNNNNYY", "3", 0, "PS"}, {"5NNNNNYY", "4", 0, ""},
            {"4", "2", 0, "U"},         {"4", "5", 0, ""},          {"4NNNNNNN", "2", 0, "U"},
            {"31NNNNNY", "8", 0, "S"},  // the first character decides, not the menu code
            {"3NNNNNYY", "11", 0, "R"}, {"5NNNNNYY", "11", 0, ""},  {"4", "11", 0, ""},
            {"2", "5", 0, ""},          {"", "2", 0, ""},
        };
    for (const Case& c : cases) EXPECT_EQ(run(c.menu, c.item, c.profit_result), c.ran) << c.menu << " item " << c.item;
}

TEST_F(PortrptDispatch, AbsentFunctionsRunNothing) {
    portrpt_functions() = {};
    EXPECT_EQ(run("3NNNNNYY", "10"), "");
    // With both flags at Y and no profit function, the stop loss report still runs: an absent
    // function doesn't end the bundle as a nonzero result does.
    portrpt_functions().stop_loss_report = &fake_stop;
    EXPECT_EQ(run("3NNNNNYY", "10"), "S");
}

class StartupTest : public InstallationTest {};

int g_calls = 0;
void count_call() { ++g_calls; }

TEST_F(StartupTest, RunProgramStartsRunsAndEnds) {
    g_calls = 0;
    const char* argv[] = {"portmgr", "Q", "9500", "1NNNNNNN", "0"};
    EXPECT_EQ(run_program(5, argv, "QVTMOD1.MSG", &count_call), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(launch_settings().current_day, 9500);
    EXPECT_TRUE(sys_parms().loaded);
    EXPECT_EQ(sys_parms().data_directory, "DATA/");
    EXPECT_EQ(sys_parms().holidays, test_holidays());

    const char* refused[] = {"portmgr", "x", "9500", "1NNNNNNN", "0"};
    // A refused start also returns 0, so the printed line and the count staying at 1 are what tell
    // it from a normal run.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_program(5, refused, "QVTMOD1.MSG", &count_call), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kRefusalLine) + "\n");
    EXPECT_EQ(g_calls, 1);
}

class StartupWithoutParameters : public InstallationTest {
protected:
    InstallationOptions installation_options() const override {
        InstallationOptions o;
        o.write_sysparms = false;
        return o;
    }
};

TEST_F(StartupWithoutParameters, MissingFileLeavesTheDataDirectoryEmpty) {
    sys_parms().data_directory = "LEFTOVER/";  // from an earlier run in this process
    // The start succeeds without the parameter file, but it must empty the directory left above,
    // or data files would be looked for in the wrong place.
    ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", 100));
    EXPECT_FALSE(sys_parms().loaded);
    EXPECT_EQ(sys_parms().data_directory, "");
    // With an empty directory the name comes back bare, with no slash in front that would point it
    // at the root.
    EXPECT_EQ(data_path("SECLIST.IDX"), "SECLIST.IDX");
    program_end();
    EXPECT_FALSE(fs::exists(kSysParmsFileName));
}

// Every entry under a directory with its size and change time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> snapshot(const fs::path& root) {
    // The map is sorted by relative path, so two snapshots can be compared with == whatever order
    // the directory is read in.
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Directories get size 0 because file_size is meant for files; their change time still
        // shows entries added or removed.
        const uintmax_t size = e.is_regular_file() ? e.file_size() : 0;
        out[fs::relative(e.path(), root).string()] = {size, e.last_write_time()};
    }
    return out;
}

std::pair<int, std::string> run_binary(const fs::path& dir, const std::string& program, const std::string& args) {
    // The arguments are left unquoted so that the shell splits them and turns '' into an empty
    // word. Input from /dev/null keeps a program from waiting for a key.
    const std::string command =
        "cd '" + dir.string() + "' && '" + built_program(program).string() + "' " + args + " </dev/null";
    return run_command(command);
}

TEST_F(StartupTest, ProgramsStartedWronglyPrintTheRefusalAndTouchNothing) {
    // The snapshot is taken before the first of the twelve runs and compared after the last, so a
    // file created, changed or removed by one of them shows.
    const auto before = snapshot(installation().root());
    const std::string refusal = std::string(kRefusalLine) + "\n";
    for (const char* program : {"portmgr", "portrpt", "chartrpt"}) {
        for (const char* args : {"x 1 2 0", "'' 1 2 0", "Q 1 2", ""}) {
            const auto [status, out] = run_binary(installation().root(), program, args);
            EXPECT_EQ(status, 0) << program << " " << args;
            EXPECT_EQ(out, refusal) << program << " " << args;
        }
    }
    EXPECT_EQ(snapshot(installation().root()), before);
}

}  // namespace
