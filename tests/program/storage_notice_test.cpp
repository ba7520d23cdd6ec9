// The storage's notices on the prompt line: a wait for another program's
// lock is shown while it lasts and the line comes back after it, and Esc
// gives it up; a damaged list is told until a key is pressed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/virtual_terminal.h"
#include "program/storage_notice.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "support/crash_run.h"
#include "support/screen_test.h"

namespace {

class StorageNoticeTest : public ScreenTest {
protected:
    void SetUp() override { install_storage_notices(); }
    void TearDown() override {
        set_storage_notice({});
        set_storage_wait_hook({});
    }
};

TEST_F(StorageNoticeTest, AWaitIsShownOnThePromptLineAndTheLineComesBack) {
    scr_text_at(kPromptRow, 0, 7, 0, "Enter the symbol");
    const std::string before = VirtualTerminal::row_text(kPromptRow);
    storage_notify(StorageEvent::waiting, "DATA/SECLIST.JNL");
    EXPECT_EQ(VirtualTerminal::row_text(kPromptRow).rfind("Waiting for another program to finish with SECLIST ...", 0),
              0u)
        << VirtualTerminal::row_utf8(kPromptRow);
    EXPECT_GE(vt.shows(), 1u) << "shown at once, before the wait";
    storage_notify(StorageEvent::wait_over, "DATA/SECLIST.JNL");
    EXPECT_EQ(VirtualTerminal::row_text(kPromptRow), before);
}

TEST_F(StorageNoticeTest, ADamagedListIsToldUntilAKeyIsPressed) {
    vt.set_keys("{Enter}");
    storage_notify(StorageEvent::damaged, "SECLIST.IDX is damaged and was not changed; repair it with orbdb");
    ASSERT_EQ(vt.keys_read(), 1u);
    ASSERT_FALSE(vt.screens_at_reads().empty());
    std::string line;
    for (int c = 0; c < kScreenCols; ++c)
        line += static_cast<char>(vt.screens_at_reads().back()[static_cast<size_t>(kPromptRow * kScreenCols + c)].ch);
    EXPECT_EQ(line.rfind("SECLIST.IDX is damaged and was not changed; repair it with orbdb. Press a key.", 0), 0u)
        << line;
    EXPECT_EQ(beep_count(vt), 1);
}

// Another program holds the list for a write: the read waits, says so on
// row 24 within a second, refuses a key with a beep, and Esc gives it up
// long before the other program is done; nothing was read.
TEST_F(StorageNoticeTest, EscGivesUpAWaitForAHeldList) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orb_esc_" + std::to_string(::getpid()));
    const crash_run::InDir in(dir);
    crash_run::Fields f;
    ASSERT_GE(f.call('O', "PAIR"), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        reset_storage_state();
        crash_run::Fields g;
        // It holds the list and has begun to change it.
        if (g.call('O', "PAIR") < 0 || isam_hold(true) != 1 || g.call('S', "FIRST") != 0) ::_exit(2);
        const char c = 'x';
        if (::write(ready[1], &c, 1) != 1) ::_exit(3);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    vt.set_keys("{Ahead}x{Ahead}{Esc}{Enter}");  // typed while it waits
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(f.call('G', "ANY"), kIsamFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(vt.keys_read(), 3u);
    EXPECT_EQ(beep_count(vt), 2);  // the refused key, then the notice
    ASSERT_FALSE(vt.screens_at_reads().empty());
    std::string line;
    for (int col = 0; col < kScreenCols; ++col)
        line += static_cast<char>(vt.screens_at_reads().back()[static_cast<size_t>(kPromptRow * kScreenCols + col)].ch);
    EXPECT_EQ(line.rfind("Gave up waiting for PAIR: nothing was read or changed. Press a key.", 0), 0u) << line;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    reset_storage_state();
}

}  // namespace
