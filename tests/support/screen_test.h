// GoogleTest side of the virtual terminal: a session that installs it with a
// key script and fails the test when the program read past the script's end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "platform/virtual_terminal.h"

// Installs a virtual terminal on a fresh screen for its lifetime; on
// destruction puts the silent backend back and adds a test failure if the
// program read past the end of its script or the script did not parse.
class VirtualScreen {
public:
    explicit VirtualScreen(std::string_view script = {});
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    VirtualTerminal vt;
};

// Success when the script was read to its end and never past it.
::testing::AssertionResult script_read_exactly(const VirtualTerminal& vt);

// Runs `program` on a virtual terminal with the key script `keys` and puts
// the silent backend back; the test fails when the program read past the
// end of the script or left keys of it unread.
void run_with_keys(const std::string& keys, void (*program)());

// How many error beeps (500 Hz, see snd_beep) the terminal sounded.
int beep_count(const VirtualTerminal& vt);

// A fixture with a VirtualScreen named `screen`.
class ScreenTest : public ::testing::Test {
protected:
    VirtualScreen screen;
    VirtualTerminal& vt = screen.vt;
};

// A fixture for editing fields: fresh process and screen state with `vt_`
// as the terminal for the test.
class FieldEditTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Gives `vt_` the key script and forgets the tones sounded so far.
    void start_keys(const char* script);
    // The field read every key of the script, and no more.
    void expect_keys_used(const char* script);

    VirtualTerminal vt_;
};

// The screen rows from..to as UTF-8 lines joined by "\n", for messages.
std::string screen_rows_utf8(int from = 0, int to = kScreenRows - 1);
