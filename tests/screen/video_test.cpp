#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal.h"
#include "screen/video.h"
#include "platform/virtual_terminal.h"
#include "support/screen_test.h"

namespace {

// Turns an attribute into text such as 0x1E, so that a failed comparison shows the two colour
// nibbles instead of a decimal number or a raw character.
std::string hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

TEST(ColourAttribute, FromColourPairs) {
    struct Case {
        int16_t fg, bg;
        uint8_t attr;
    };
    const Case cases[] = {
        {14, 1, 0x1E},  // yellow on blue
        {20, 0, 0x84},  // blinking red on black
        {16, 7, 0xF0},  // blinking black on light grey
        {31, 0, 0x8F},  // blinking white on black
        {7, 0, 0x07},  {15, 7, 0x7F}, {0, 0, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(colour_attribute(c.fg, c.bg)), hex(c.attr)) << "fg " << c.fg << " bg " << c.bg;
}

// The tests count on starting with blank cells in attribute 0x07, since that is what they expect
// wherever nothing was written.
class Video : public ScreenTest {};

// Four cells from column 78 fill columns 78 and 79 of row 3 and go on in columns 0 and 1 of row 4.
// The cursor marks where the run starts and is not advanced by it.
TEST_F(Video, PutCellsRunsFromTheCursorAcrossRowsWithoutMovingIt) {
    scr_set_cursor(3, 78);
    scr_put_cells(4, 'x', 14, 1);
    // Reading starts one cell before the run, so a run that begins too early is noticed too.
    EXPECT_EQ(VirtualTerminal::text_at(3, 77, 3), " xx");
    EXPECT_EQ(VirtualTerminal::text_at(4, 0, 3), "xx ");
    EXPECT_EQ(VirtualTerminal::attr_at(4, 1), 0x1E);
    EXPECT_EQ(VirtualTerminal::attr_at(4, 2), 0x07);
    int16_t r, c;
    scr_get_cursor(r, c);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 78);

    // A run stops at the end of the screen; a cursor off the screen writes nothing.
    scr_set_cursor(24, 79);
    // One cell is left on the screen here, so 499 of the 500 are dropped. The check of the top
    // left corner shows that the run does not start again at row 0.
    scr_put_cells(500, 'y', 7, 0);
    EXPECT_EQ(VirtualTerminal::char_at(24, 79), 'y');
    EXPECT_EQ(VirtualTerminal::char_at(0, 0), ' ');
    scr_set_cursor(25, 0);
    scr_put_cells(5, 'z', 7, 0);
    scr_set_cursor(-1, 5);
    scr_put_cells(5, 'z', 7, 0);
    // The whole screen is searched because a wrongly computed offset could put the letters on a
    // row other than the one expected.
    EXPECT_EQ(VirtualTerminal::screen_utf8().find('z'), std::string::npos);
}

// Writes characters and leaves attributes alone: white on colour 4 stays 4 * 16 + 15 = 0x4F. The
// third cell keeps its 'a', which shows that the count is respected.
TEST_F(Video, PutCharsKeepsTheColours) {
    scr_set_cursor(5, 10);
    scr_put_cells(3, 'a', 15, 4);
    scr_put_chars(2, 'b');
    EXPECT_EQ(VirtualTerminal::text_at(5, 10, 3), "bba");
    EXPECT_EQ(VirtualTerminal::attr_at(5, 10), 0x4F);
    EXPECT_EQ(VirtualTerminal::attr_at(5, 11), 0x4F);
}

TEST_F(Video, PutTextMovesTheCursorAndDropsWhatFallsOffTheRow) {
    // Columns 76 to 79 take four of the six letters, yet the cursor advances by the full length:
    // 76 + 6 = 82. Callers can therefore find the cursor beyond the last column after a long text.
    EXPECT_EQ(scr_text_at(2, 76, 14, 1, "ABCDEF"), 0);
    EXPECT_EQ(VirtualTerminal::text_at(2, 76, 4), "ABCD");
    EXPECT_EQ(VirtualTerminal::text_at(3, 0, 2), "  ") << "text does not wrap";
    int16_t r, c;
    scr_get_cursor(r, c);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 82);

    // A text ends at its zero byte, whatever the view says.
    scr_text_at(4, 0, 7, 0, std::string_view("AB\0CD", 5));
    // The two letters behind the zero byte must be absent, so columns 2 to 4 still show blanks.
    EXPECT_EQ(VirtualTerminal::text_at(4, 0, 5), "AB   ");
    scr_text_at(6, 0, 7, 0, std::string("xyz"));
    // The cast makes the null a text pointer. The call has to return without reading through it.
    scr_text_at(7, 0, 7, 0, static_cast<const char*>(nullptr));
    EXPECT_EQ(VirtualTerminal::text_at(6, 0, 3), "xyz");
}

// The column is (80 - length) / 2 rounded down, so an odd length sits half a cell to the left: 4
// letters give 38, 3 letters give 77 / 2 = 38, and the 22 characters of the title give 29. The
// column the cursor had before does not matter, but its row does.
TEST_F(Video, CentreTextOnTheCursorRow) {
    struct Case {
        const char* text;
        int col;
    };
    const Case cases[] = {{"ABCD", 38}, {"ABC", 38}, {" Master Security List ", 29}, {"X", 39}};
    for (const Case& c : cases) {
        // Starting afresh matters: "ABC" would also be found at column 38 inside an "ABCD" left
        // over from the case before.
        reset_screen_state();
        scr_set_cursor(7, 3);
        EXPECT_EQ(scr_centre_text(c.text, 7, 0), 0);
        const std::string row = VirtualTerminal::row_text(7);
        // For a text with a leading blank the search begins at its first letter, so the expected
        // column is one higher: 30 for the title that starts at 29.
        EXPECT_EQ(row.find(c.text[0] == ' ' ? c.text + 1 : c.text), static_cast<size_t>(c.col + (c.text[0] == ' ')))
            << c.text;
    }
    reset_screen_state();
    scr_set_cursor(7, 3);
    EXPECT_EQ(scr_centre_text("", 7, 0), -1);
    int16_t r, c;
    scr_get_cursor(r, c);
    EXPECT_EQ(c, 3) << "an empty text changes nothing";
}

// The two directions differ at the edge. Moving left from column 0 is refused with -1 and leaves
// the cursor there, while moving right from column 79 goes to column 80 and does not wrap to the
// next row.
TEST_F(Video, CursorMoves) {
    scr_set_cursor(4, 1);
    EXPECT_EQ(scr_cursor_left(), 0);
    EXPECT_EQ(scr_cursor_left(), -1);
    int16_t r, c;
    scr_get_cursor(r, c);
    EXPECT_EQ(c, 0);
    scr_set_cursor(4, 79);
    scr_cursor_right();
    scr_get_cursor(r, c);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(c, 80);
}

TEST_F(Video, ModeIsColourTextOnPageZero) {
    int16_t mode, cols, page;
    scr_get_mode(mode, cols, page);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(cols, 80);
    EXPECT_EQ(page, 0);
    scr_text_at(0, 0, 14, 1, "x");
    // Setting a mode also clears: the 'x' written in 0x1E is gone and its cell is back at 0x07.
    // Mode 1 brings the width down to 40 columns.
    EXPECT_EQ(scr_set_mode(1), 0);
    scr_get_mode(mode, cols, page);
    EXPECT_EQ(cols, 40);
    EXPECT_EQ(VirtualTerminal::char_at(0, 0), ' ');
    EXPECT_EQ(VirtualTerminal::attr_at(0, 0), 0x07);
}

TEST_F(Video, CursorShapeOnColourAndMonochrome) {
    struct Case {
        bool colour;
        int16_t hide, start, end;
        int result;
        int16_t shown_start, shown_end;
        bool hidden;
    };
    const Case cases[] = {
        {true, 0, 12, 13, 0, 6, 7, false},                                         // underline on a colour display
        {false, 0, 12, 13, 0, 12, 13, false}, {true, 0, 0, 7, 0, 0, 7, false},     // block
        {false, 0, 0, 13, 0, 0, 13, false},   {true, 1, 0, 0, 0, 0, 0, true},      // hidden on both
        {false, 1, 0, 0, 0, 0, 0, true},      {true, 0, 14, 13, -1, 6, 7, false},  // refused: nothing changes
        {true, 0, 0, -1, -1, 6, 7, false},
    };
    for (const Case& c : cases) {
        reset_screen_state();
        screen_state().colour = c.colour;
        EXPECT_EQ(is_colour_display(), c.colour ? 1 : 0);
        EXPECT_EQ(is_mono_display(), c.colour ? 0 : 1);
        SCOPED_TRACE(::testing::Message()
                     << (c.colour ? "colour" : "mono") << " hide " << c.hide << " lines " << c.start << "-" << c.end);
        EXPECT_EQ(scr_cursor_shape(c.hide, c.start, c.end), c.result);
        EXPECT_EQ(screen_state().cursor_start, c.shown_start);
        EXPECT_EQ(screen_state().cursor_end, c.shown_end);
        EXPECT_EQ(screen_state().cursor_hidden, c.hidden);
    }
}

// A key is a code and a flag, and the flag tells apart keys that share a code: 59 with flag 0 is a
// semicolon, 59 with flag 1 is F1. The form of kbd_read that takes an argument returns the flag;
// the other returns the key itself. Ctrl-C and Ctrl-Break both arrive as kKeyBreak.
TEST(Keyboard, KeysArriveAsKeyCodesAndEachReadShowsTheScreen) {
    VirtualScreen s("a;{F1}{Ctrl-C}{Ctrl-Break}{Backspace}{Ctrl-Backspace}{Ctrl-Enter}{Enter}");
    scr_text_at(0, 0, 7, 0, "before");
    KeyCode k;
    EXPECT_EQ(kbd_read(k), 0);
    EXPECT_EQ(k, (KeyCode{'a', 0}));
    scr_text_at(0, 0, 7, 0, "after ");
    EXPECT_EQ(kbd_read(), (KeyCode{59, 0})) << "a typed semicolon has the flag clear";
    EXPECT_EQ(kbd_read(k), 1);
    EXPECT_EQ(k, (KeyCode{59, 1}));
    EXPECT_EQ(kbd_read(), kKeyBreak);
    EXPECT_EQ(kbd_read(), kKeyBreak);
    EXPECT_EQ(kbd_read(), (KeyCode{8, 0}));
    EXPECT_EQ(kbd_read(), (KeyCode{127, 0}));
    EXPECT_EQ(kbd_read(), (KeyCode{10, 0}));
    EXPECT_EQ(kbd_read(), (KeyCode{13, 0}));
    EXPECT_TRUE(script_read_exactly(s.vt));
    // One copy of the screen is kept per read, so nine keys give nine copies. The first holds
    // "before" and the second "after ", whose trailing blank covers the last letter of the longer
    // word.
    const auto& screens = s.vt.screens_at_reads();
    ASSERT_EQ(screens.size(), 9u);
    EXPECT_EQ(screens[0][0].ch, 'b');
    EXPECT_EQ(screens[1][0].ch, 'a');
}

// {Ahead} marks the next key as typed before the program asks for it. Here x and y are waiting and
// get flushed together, while z stays in the script until a read calls for it and so is neither
// seen by kbd_waiting nor lost.
TEST(Keyboard, TypeAheadIsWaitingAndFlushedButScriptedKeysWaitForTheRead) {
    VirtualScreen s("{Ahead}x{Ahead}yz");
    EXPECT_EQ(kbd_waiting(), 1);
    EXPECT_EQ(kbd_waiting(), 1) << "the key stays waiting";
    EXPECT_EQ(kbd_flush(), 0);
    EXPECT_EQ(s.vt.keys_flushed(), 2u);
    EXPECT_EQ(kbd_waiting(), 0) << "z is typed only when the program reads";
    EXPECT_EQ(kbd_read(), (KeyCode{'z', 0}));
    EXPECT_EQ(kbd_waiting(), 0);
}

TEST(Keyboard, ReadingPastTheScriptFailsTheTestAndGivesEsc) {
    // The macro wants exactly one failure with this text, so two reads past the end must be
    // reported once between them. The VirtualScreen lives inside the statement, so a report from
    // its destructor counts as well. A failing check in the block would be a further failure and
    // break the test.
    EXPECT_NONFATAL_FAILURE(
        {
            VirtualScreen s("q");
            EXPECT_EQ(kbd_read(), (KeyCode{'q', 0}));
            EXPECT_EQ(kbd_read(), (KeyCode{27, 0}));
            EXPECT_EQ(kbd_read(), (KeyCode{27, 0}));
            EXPECT_EQ(s.vt.overrun_reads(), 2);
            EXPECT_EQ(kbd_waiting(), 0) << "looking is no read";
        },
        "past the end of its key script");
}

// A program waiting for some other key would loop forever on the Esc it gets past the end, so the
// terminal aborts at some point. The limit of 1000 reads ends the loop, and fails the test, if
// that abort does not come.
TEST(KeyboardDeathTest, AProgramThatKeepsReadingPastTheScriptIsStopped) {
    // This style runs the test program again for the child process instead of carrying on from a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VirtualTerminal vt;
            use_virtual_terminal(vt);
            for (int i = 0; i < 1000; ++i) kbd_read();
        },
        "reads past the end of the key script; aborting");
}

// A script that cannot be parsed is turned into a test failure. The message names the unknown key,
// not the valid {Up} in front of it.
TEST(Keyboard, ABadScriptFailsTheTest) {
    EXPECT_NONFATAL_FAILURE({ VirtualScreen s("{Up}{Sideways}"); }, "unknown key name {Sideways}");
}

// With no terminal attached, a read must not block and a wait must not spin, so loops that end on
// Esc still come to an end. The beep has no result to check; it has to return.
TEST(Keyboard, WithoutABackendReadsGiveEscAndWaitsEnd) {
    reset_screen_state();
    use_terminal(nullptr);
    EXPECT_EQ(kbd_read(), (KeyCode{27, 0}));
    EXPECT_EQ(kbd_waiting(), 0);
    EXPECT_EQ(clk_wait(0, 0, 1, 0), 0);
    snd_beep();
}

TEST(KeyScript, Notation) {
    struct Case {
        const char* script;
        std::vector<KeyCode> keys;
    };
    // Covers names in either case, {Ctrl-...} forms, a repeat count as in {Down*3}, and plain
    // characters. A closing brace outside a name stands for itself, and é becomes 130, its code in
    // code page 437. Ctrl-C is parsed as code 3 with the flag set, unlike Ctrl-D, which is a plain
    // 4.
    const Case cases[] = {
        {"IBM{Enter}{F1}{Ctrl-PgUp}{Esc}", {{'I', 0}, {'B', 0}, {'M', 0}, {13, 0}, {59, 1}, {132, 1}, {27, 0}}},
        {"{up}{DOWN}{Left}{Right}{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
         {{72, 1}, {80, 1}, {75, 1}, {77, 1}, {71, 1}, {79, 1}, {73, 1}, {81, 1}, {82, 1}, {83, 1}}},
        {"{Ctrl-Left}{Ctrl-Right}{Ctrl-Home}{Ctrl-End}{Ctrl-PgUp}{Ctrl-PgDn}",
         {{115, 1}, {116, 1}, {119, 1}, {117, 1}, {132, 1}, {118, 1}}},
        {"{Backspace}{Ctrl-Backspace}{Ctrl-Enter}{Ctrl-D}{Ctrl-K}{Ctrl-C}{Tab}{Space}",
         {{8, 0}, {127, 0}, {10, 0}, {4, 0}, {11, 0}, {3, 1}, {9, 0}, {32, 0}}},
        {"+{Plus}{LBrace}}{RBrace}", {{'+', 0}, {'+', 0}, {'{', 0}, {'}', 0}, {'}', 0}}},
        {"{Down*3}{F10}", {{80, 1}, {80, 1}, {80, 1}, {68, 1}}},
        {"é{Chr-130}{Scan-141}", {{130, 0}, {130, 0}, {141, 1}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto parsed = parse_key_script(c.script, &error);
        // The result is dereferenced below, so an unparsed script has to end the test here.
        ASSERT_TRUE(parsed) << c.script << ": " << error;
        std::vector<KeyCode> keys;
        for (const ScriptKey& k : *parsed) keys.push_back(k.key);
        EXPECT_EQ(keys, c.keys) << c.script;
    }
    // In order: no closing brace, an unknown name, a count that is no number, a code above 255, a
    // character that code page 437 lacks, and Ctrl without a key.
    for (const char* bad : {"{Up", "{Nope}", "{Down*x}", "{Chr-256}", "€", "{Ctrl-}"}) {
        std::string error;
        EXPECT_FALSE(parse_key_script(bad, &error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << "the message names the script: " << error;
    }
}

TEST(KeyScript, NamesReadBack) {
    for (const char* script : {"{Enter}", "{Esc}", "{Up}", "{Ctrl-PgUp}", "{Ctrl-C}", "{Backspace}", "{Ctrl-Backspace}",
                               "{Ctrl-Enter}", "{F1}", "{Ctrl-D}", "a", "{Chr-130}", "{Scan-200}"}) {
        auto parsed = parse_key_script(script);
        ASSERT_TRUE(parsed && parsed->size() == 1) << script;
        EXPECT_EQ(key_name(parsed->front().key), script);
    }
}

// Four ticks are 4 / 18.2 s = 219.78 ms, cut to 219. The cut is made for each tone: two tones take
// 438 ms, where eight ticks at once would give 439. The offset 36000000 is 10:00 in milliseconds.
TEST(Sound, ToneIsRecordedAndTakesItsTicks) {
    VirtualScreen s;
    s.vt.set_time(10, 0, 0, 0);
    snd_beep();
    EXPECT_EQ(s.vt.now_ms() - 36000000, 219) << "4 ticks of 1/18.2 s";
    snd_tone(0, 4);
    EXPECT_EQ(s.vt.now_ms() - 36000000, 438) << "silence also lasts its ticks";
    ASSERT_EQ(s.vt.tones().size(), 2u);
    EXPECT_EQ(s.vt.tones()[0], (RecordedTone{500, 4}));
    EXPECT_EQ(s.vt.tones()[1], (RecordedTone{0, 4}));
}

// A hundred ticks would last over five seconds, but the clock does not move at all. The key is
// left for the next read.
TEST(Sound, AWaitingKeyEndsTheToneEarly) {
    VirtualScreen s("{Ahead}x");
    s.vt.set_time(10, 0, 0, 0);
    snd_tone(800, 100);
    EXPECT_EQ(s.vt.now_ms(), 36000000);
    EXPECT_EQ(kbd_read(), (KeyCode{'x', 0}));
}

TEST(Clock, ElapsedBorrowsPartByPart) {
    struct Case {
        ClockTime start, end;
        ClockTime diff;
        double seconds;
    };
    const Case cases[] = {
        {{23, 59, 59, 50}, {0, 0, 0, 50}, {0, 0, 1, 0}, 1.0},  // across midnight
        {{12, 30, 45, 20}, {13, 15, 10, 10}, {0, 44, 24, 90}, 2664.9},
        {{10, 0, 0, 99}, {10, 0, 1, 0}, {0, 0, 0, 1}, 0.01},
        {{10, 0, 59, 0}, {10, 1, 59, 0}, {0, 1, 0, 0}, 60.0},  // equal seconds, no borrow
        {{10, 5, 0, 50}, {10, 5, 0, 50}, {0, 0, 0, 0}, 0.0},
        {{22, 0, 0, 0}, {1, 30, 0, 0}, {3, 30, 0, 0}, 12600.0},
    };
    for (const Case& c : cases) {
        ClockTime d;
        const double s = clk_elapsed(c.start, c.end, d);
        EXPECT_NEAR(s, c.seconds, 1e-9) << c.seconds;
        EXPECT_EQ(d, c.diff) << c.seconds;
        EXPECT_NEAR(clk_elapsed(c.start, c.end), c.seconds, 1e-9);
    }
}

TEST(Clock, NowIsTheTerminalsTimeOfDay) {
    VirtualScreen s;
    s.vt.set_time(13, 5, 9, 7);
    ClockTime t;
    clk_now(t);
    EXPECT_EQ(t, (ClockTime{13, 5, 9, 7}));
}

// The result names the part that is out of range: -1 hours, -2 minutes, -3 seconds, -4 hundredths.
// Apart from the negative hour, the values are the first ones above each limit.
TEST(Clock, WaitRefusesBadArguments) {
    VirtualScreen s;
    s.vt.set_time(8, 0, 0, 0);
    EXPECT_EQ(clk_wait(24, 0, 0, 0), -1);
    EXPECT_EQ(clk_wait(-1, 0, 0, 0), -1);
    EXPECT_EQ(clk_wait(0, 60, 0, 0), -2);
    EXPECT_EQ(clk_wait(0, 0, 60, 0), -3);
    EXPECT_EQ(clk_wait(0, 0, 0, 100), -4);
    EXPECT_EQ(s.vt.now_ms(), 8 * 3600000) << "a refused wait does not wait";
}

TEST(Clock, WaitRunsItsTimeAcrossMidnight) {
    VirtualScreen s;
    s.vt.set_time(23, 59, 59, 0);
    EXPECT_EQ(clk_wait(0, 0, 2, 50), 0);
    ClockTime t;
    clk_now(t);
    EXPECT_EQ(t, (ClockTime{0, 0, 1, 50}));
}

// A wait cut short by a key returns 0, the same as one that ran its time, so a caller has to ask
// kbd_waiting to tell them apart.
TEST(Clock, WaitEndsAtOnceOnAWaitingKeyAndLeavesItWaiting) {
    VirtualScreen s("{Ahead}k");
    s.vt.set_time(9, 0, 0, 0);
    EXPECT_EQ(clk_wait(0, 0, 2, 50), 0);
    EXPECT_EQ(s.vt.now_ms(), 9 * 3600000);
    EXPECT_EQ(kbd_waiting(), 1);
    EXPECT_EQ(kbd_read(), (KeyCode{'k', 0}));
}

// {After-1000} types the key once 1000 ms of the wait have passed, so the one-minute wait ends at
// 9:00:01.
TEST(Clock, AKeyTypedDuringAWaitEndsIt) {
    VirtualScreen s("{After-1000}k");
    s.vt.set_time(9, 0, 0, 0);
    EXPECT_EQ(clk_wait(0, 1, 0, 0), 0);
    EXPECT_EQ(s.vt.now_ms(), 9 * 3600000 + 1000);
    EXPECT_EQ(kbd_read(), (KeyCode{'k', 0}));
}

TEST(Clock, AStoppedClockDoesNotHoldAWaitForever) {
    // A backend whose clock never moves.
    struct Frozen : Terminal {
        void show(const ScreenState&) override {}
        KeyCode read_key() override { return {27, 0}; }
        bool key_waiting() override { return false; }
        void flush_keys() override {}
        void tone(int16_t, int16_t) override {}
        ClockTime time_of_day() override { return {12, 0, 0, 0}; }
        // Counts the calls and does not sleep, so the test can measure how often the wait tried
        // without taking real time.
        void pause(int) override { ++pauses; }
        int pauses = 0;
    } frozen;
    reset_screen_state();
    use_terminal(&frozen);
    EXPECT_EQ(clk_wait(0, 0, 1, 0), 0);
    // The terminal is a local object, so it has to be detached before it goes out of scope.
    use_terminal(nullptr);
    EXPECT_LE(frozen.pauses, 200);
}

}  // namespace
