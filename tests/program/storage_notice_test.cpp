// The storage's notices on the prompt line: a wait for another program's
// lock is shown while it lasts and the line comes back after it; a damaged
// list is told until a key is pressed.
#include <gtest/gtest.h>

#include <string>

#include "platform/virtual_terminal.h"
#include "program/storage_notice.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "support/screen_test.h"

namespace {

class StorageNoticeTest : public ScreenTest {
protected:
    void SetUp() override { install_storage_notices(); }
    void TearDown() override { set_storage_notice({}); }
};

TEST_F(StorageNoticeTest, AWaitIsShownOnThePromptLineAndTheLineComesBack) {
    scr_text_at(kPromptRow, 0, 7, 0, "Enter the symbol");
    const std::string before = VirtualTerminal::row_text(kPromptRow);
    storage_notify(StorageEvent::waiting, "DATA/SECLIST.JNL");
    EXPECT_EQ(VirtualTerminal::row_text(kPromptRow).rfind("Waiting for another program to finish with SECLIST ...", 0), 0u)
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
    EXPECT_EQ(line.rfind("SECLIST.IDX is damaged and was not changed; repair it with orbdb. Press a key.", 0), 0u) << line;
    EXPECT_EQ(beep_count(vt), 1);
}

}  // namespace
