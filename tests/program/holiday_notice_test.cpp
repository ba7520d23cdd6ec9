// The start-up notice that the holiday table is out of date.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "texts/day_number.h"
#include "help/message_window.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "program/startup.h"
#include "program/holiday_notice.h"
#include "storage/sysparms.h"
#include "support/installation.h"

namespace {

// The cell buffer is one flat array, row after row, so cell c of row r sits at r * kScreenCols +
// c; with 80 columns, row 24 would start at 1920. The text must lie within one row: a phrase that
// wraps onto the next row is not found.
bool row_has(const CellBuffer& cells, int r, const std::string& text) {
    std::string s;
    for (int c = 0; c < kScreenCols; ++c) s.push_back(static_cast<char>(cells[r * kScreenCols + c].ch));
    return s.find(text) != std::string::npos;
}

bool screen_has(const CellBuffer& cells, const std::string& text) {
    for (int r = 0; r < kScreenRows; ++r)
        if (row_has(cells, r, text)) return true;
    return false;
}

// The notice is due when slot 0 is zero or slot 7 is before today. A holiday that falls today
// still counts as current, so the comparison is strict: with today at 2 March, an eighth holiday
// on 2 March gives false and one on 1 March gives true. The -5 case needs a signed comparison, as
// read unsigned it would be a large number far past today.
TEST(HolidayNoticeDue, FirstSlotEmptyOrEighthHolidayPassed) {
    const DayNumber today = day_from_date(2026, 3, 2);
    struct Case {
        const char* name;
        DayNumber first, eighth;
        bool due;
    } cases[] = {
        {"current table", day_from_date(2026, 1, 1), day_from_date(2026, 11, 26), false},
        {"eighth holiday is today", day_from_date(2026, 1, 1), today, false},
        {"eighth holiday yesterday", day_from_date(2026, 1, 1), static_cast<DayNumber>(today - 1), true},
        {"last year's table", day_from_date(2025, 1, 1), day_from_date(2025, 11, 27), true},
        {"empty table", 0, 0, true},
        {"empty first slot, later eighth", 0, day_from_date(2026, 12, 25), true},
        {"empty eighth slot", day_from_date(2026, 1, 1), 0, true},
        {"negative eighth compares signed", day_from_date(2026, 1, 1), -5, true},
    };
    for (const auto& c : cases) {
        // Only slots 0 and 7 are filled, so the answer cannot depend on the six holidays between
        // them.
        SysParms p;
        p.holidays[0] = c.first;
        p.holidays[7] = c.eighth;
        EXPECT_EQ(holiday_notice_due(p, today), c.due) << c.name;
    }
}

// Runs the notice against a scratch installation with a scripted terminal, which supplies the keys
// and keeps a copy of the screen at each key read.
class HolidayNoticeTest : public InstallationTest {
protected:
    // The 2026 table of the fixture, on a day in 2027 unless a test says otherwise.
    InstallationOptions installation_options() const override {
        InstallationOptions o;
        o.clock = ClockReading{2027, 1, 15, 9, 0, 0, 0};
        return o;
    }
    void SetUp() override {
        InstallationTest::SetUp();
        use_virtual_terminal(vt_);
    }
    void TearDown() override {
        EXPECT_FALSE(vt_.overrun());
        // The terminal is uninstalled before the fixture goes, because vt_ is a member and the
        // global pointer would otherwise outlive it.
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }
    // As start-up does before the notice: opens the program's message file,
    // then loads the system parameters.
    void start(const char* message_file = "QVTMOD1.MSG") {
        // The name has to be set before message_window(0), which opens the file under that name.
        launch_settings().message_file_name = message_file;
        message_window(0);
        load_system_parameters();
        // A failed ASSERT here leaves only this helper, not the calling test, which then goes on
        // with its own checks.
        ASSERT_TRUE(sys_parms().loaded);
    }
    VirtualTerminal vt_;
};

TEST_F(HolidayNoticeTest, OutOfDateTableShowsOrblibPage1ThenHelpComesFromTheProgramsFileAgain) {
    start();
    vt_.set_keys("{Enter}");
    holiday_notice();
    ASSERT_EQ(vt_.screens_at_reads().size(), 1u);
    // This refers into the terminal's list of screens, so it is read before the later windows add
    // entries that could move it.
    const CellBuffer& notice = vt_.screens_at_reads()[0];
    EXPECT_TRUE(screen_has(notice, "Holiday Table Out of Date"));
    EXPECT_TRUE(screen_has(notice, "orbinstall --year YYYY"));
    EXPECT_TRUE(row_has(notice, 24, "Press any key to continue."));
    // The screen was cleared in the screen colours before the page.
    ColourPair sc = sys_parms().screen_colours;
    EXPECT_EQ(notice[0].ch, ' ');
    // The attribute byte holds the background in the high four bits and the foreground in the low
    // four: background 1 with foreground 7 gives 1 * 16 + 7 = 23.
    EXPECT_EQ(notice[0].attr, static_cast<uint8_t>(sc.bg * 16 + sc.fg));

    EXPECT_EQ(launch_settings().message_file_name, "QVTMOD1.MSG");
    EXPECT_GE(message_file_state().handle(), 0);
    // Page 1 now is the program's page 1, and page 2 exists only there.
    vt_.set_keys("{Esc}{Esc}");
    message_window(1);
    message_window(2);
    // One screen from the notice and one from each of the two windows, each of which took one Esc.
    ASSERT_EQ(vt_.screens_at_reads().size(), 3u);
    EXPECT_TRUE(screen_has(vt_.screens_at_reads()[1], "Master Security List Not Found"));
    EXPECT_TRUE(screen_has(vt_.screens_at_reads()[2], "Security Symbol"));
}

TEST_F(HolidayNoticeTest, CurrentTableShowsNothingAndKeepsTheOpenFile) {
    set_clock_override(ClockReading{2026, 6, 1, 9, 0, 0, 0});
    start("QVT.MSG");
    int handle = message_file_state().handle();
    // A full copy, not a reference, so that any drawing by the notice shows up as a difference.
    const CellBuffer before = screen_state().cells;
    holiday_notice();
    EXPECT_EQ(vt_.keys_read(), 0u);
    EXPECT_EQ(message_file_state().handle(), handle);
    EXPECT_EQ(launch_settings().message_file_name, "QVT.MSG");
    EXPECT_TRUE(screen_state().cells == before);
}

TEST_F(HolidayNoticeTest, MissingOrblibClearsTheScreenShowsNothingAndReopensTheOwnFile) {
    std::filesystem::remove(installation().root() / "ORBLIB.MSG");
    start();
    // A mark on the screen that only a clear can remove, since no page is drawn over it here.
    screen_cell(5, 5)->ch = 'X';
    holiday_notice();
    EXPECT_EQ(vt_.keys_read(), 0u);
    EXPECT_EQ(screen_cell(5, 5)->ch, ' ');
    EXPECT_GE(message_file_state().handle(), 0);
    EXPECT_EQ(launch_settings().message_file_name, "QVTMOD1.MSG");
}

TEST_F(HolidayNoticeTest, NotMadeWithoutSystemParameters) {
    std::filesystem::remove(installation().root() / "SYSPARMS.IDX");
    // The steps of start() are repeated by hand because start() asserts that the parameters were
    // loaded, which must fail here.
    launch_settings().message_file_name = "QVTMOD1.MSG";
    message_window(0);
    load_system_parameters();
    ASSERT_FALSE(sys_parms().loaded);
    // An empty holiday table counts as due, so it is the loaded flag that has to keep the notice
    // away.
    holiday_notice();
    EXPECT_EQ(vt_.keys_read(), 0u);
}

TEST_F(HolidayNoticeTest, StartUpShowsTheNoticeEveryRunUntilTheTableIsRenewed) {
    for (int run = 0; run < 2; ++run) {
        reset_process_state(installation_options().clock);
        vt_.set_keys("{Esc}");
        // The count of keys read runs on from one run to the next, so each run is measured against
        // its own starting value.
        size_t reads = vt_.keys_read();
        ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", day_from_date(2027, 1, 15)));
        EXPECT_EQ(vt_.keys_read(), reads + 1) << "run " << run;
        EXPECT_TRUE(screen_has(vt_.screens_at_reads().back(), "Holiday Table Out of Date"));
        message_window(-1);
    }
    SysParms renewed = test_system_parameters();
    // The fixture's 2026 dates are cleared first, leaving just the two slots that decide whether
    // the notice is due.
    renewed.holidays = {};
    renewed.holidays[0] = day_from_date(2027, 1, 1);
    renewed.holidays[7] = day_from_date(2027, 11, 25);
    // The new table goes to disk before the next start, because the reset drops what is in memory
    // and the start reads the file again.
    installation().write_system_parameters(renewed);
    reset_process_state(installation_options().clock);
    size_t reads = vt_.keys_read();
    ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", day_from_date(2027, 1, 15)));
    EXPECT_EQ(vt_.keys_read(), reads);
    message_window(-1);
}

}  // namespace
