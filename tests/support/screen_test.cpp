/*
 * Connects tests to a virtual terminal that feeds a key script to the program and records its
 * tones. A helper installs the terminal, lets the code run and checks the script for keys missing
 * or left over. The installed terminal is global state, so it is taken out again with
 * use_terminal(nullptr) before the object behind it is destroyed.
 */
#include "support/screen_test.h"

#include "support/installation.h"

VirtualScreen::VirtualScreen(std::string_view script) : vt(script) {
    reset_screen_state();
    use_virtual_terminal(vt);
}

VirtualScreen::~VirtualScreen() {
    // Another terminal may have been installed since; that one stays in place.
    if (&terminal() == &vt) use_terminal(nullptr);
    if (vt.overrun())
        ADD_FAILURE() << "the program read " << vt.overrun_reads() << " key(s) past the end of its key script after "
                      << vt.keys_read() << " key(s); screen at the end:\n"
                      << screen_rows_utf8();
    if (!vt.script_error().empty()) ADD_FAILURE() << vt.script_error();
}

::testing::AssertionResult script_read_exactly(const VirtualTerminal& vt) {
    if (vt.overrun())
        return ::testing::AssertionFailure() << "read " << vt.overrun_reads() << " key(s) past the end of the script";
    if (vt.keys_left() != 0)
        return ::testing::AssertionFailure() << vt.keys_left() << " key(s) of the script were not read";
    return ::testing::AssertionSuccess();
}

void run_with_keys(const std::string& keys, void (*program)()) {
    VirtualTerminal vt(keys);
    use_virtual_terminal(vt);
    program();
    // EXPECT rather than ASSERT: an ASSERT would return before use_terminal(nullptr) and leave the
    // destroyed vt installed.
    EXPECT_FALSE(vt.overrun()) << "the script ended before the screen was left: " << keys;
    EXPECT_EQ(vt.keys_left(), 0u) << "keys not read: " << keys;
    use_terminal(nullptr);
}

int beep_count(const VirtualTerminal& vt) {
    int n = 0;
    for (const RecordedTone& t : vt.tones()) n += t.frequency == 500 ? 1 : 0;
    return n;
}

void FieldEditTest::SetUp() {
    reset_process_state();
    use_virtual_terminal(vt_);
}

void FieldEditTest::TearDown() { use_terminal(nullptr); }

void FieldEditTest::start_keys(const char* script) {
    vt_.set_keys(script);
    vt_.clear_tones();
}

void FieldEditTest::expect_keys_used(const char* script) {
    EXPECT_FALSE(vt_.overrun()) << script << ": the field wanted more keys";
    EXPECT_EQ(vt_.keys_left(), 0u) << script << ": the field ended early";
}

std::string screen_rows_utf8(int from, int to) {
    std::string out;
    // Both ends are included: rows 0 to 24 give 25 lines, and `from` greater than `to` gives an
    // empty text.
    for (int r = from; r <= to; ++r) {
        out += VirtualTerminal::row_utf8(r);
        out += '\n';
    }
    return out;
}
