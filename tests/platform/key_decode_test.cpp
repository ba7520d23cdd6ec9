/*
 * Checks the tables between a terminal and the PC screen and keyboard. On the way in, terminal
 * bytes, curses key names or typed characters become a KeyCode; on the way out, code page 437
 * characters and PC colour attributes become what the terminal can show. The decoder reports a
 * status and a length for each piece, and a reader removes that many bytes before it asks again.
 * One table of sequences serves both the test of whole keys and the test of their prefixes, so a
 * row added there is checked both ways.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/colour_map.h"
#include "platform/cp437.h"
#include "platform/key_decode.h"
#include "screen/video.h"
#include "platform/virtual_terminal.h"

namespace {

// Escape sequences printed readably in failure messages.
std::string visible(std::string_view bytes) {
    // A control byte is written as its decimal code, so \x7f shows as "^127 ".
    std::string out;
    for (char c : bytes) {
        // The cast matters where char is signed: there \xc3 is -61 and would count as a control
        // byte. Bytes from 0x80 up go into the message unchanged.
        if (c == '\x1b') out += "ESC ";
        else if (static_cast<unsigned char>(c) < 32 || c == 127)
            out += "^" + std::to_string(static_cast<unsigned char>(c)) + " ";
        else out += c;
    }
    return out;
}

// The terminal name serves only the failure messages. In a KeyCode the second number tells apart
// keys that share the first: {59, 1} is F1 and {59, 0} is the semicolon. The bytes end at the
// first NUL, so a row cannot hold a zero byte.
struct SequenceCase {
    const char* terminal;
    const char* bytes;
    KeyCode key;
};

// Every key of the key table as xterm and the Linux console send it.
const SequenceCase kSequenceCases[] = {
    {"xterm", "\x1b[A", {kScanUp, 1}},
    {"xterm app", "\x1bOA", {kScanUp, 1}},
    {"xterm", "\x1b[B", {kScanDown, 1}},
    {"xterm app", "\x1bOB", {kScanDown, 1}},
    {"xterm", "\x1b[C", {kScanRight, 1}},
    {"xterm app", "\x1bOC", {kScanRight, 1}},
    {"xterm", "\x1b[D", {kScanLeft, 1}},
    {"xterm app", "\x1bOD", {kScanLeft, 1}},
    {"xterm", "\x1b[H", {kScanHome, 1}},
    {"xterm app", "\x1bOH", {kScanHome, 1}},
    {"linux", "\x1b[1~", {kScanHome, 1}},
    {"xterm", "\x1b[F", {kScanEnd, 1}},
    {"xterm app", "\x1bOF", {kScanEnd, 1}},
    {"linux", "\x1b[4~", {kScanEnd, 1}},
    {"both", "\x1b[5~", {kScanPgUp, 1}},
    {"both", "\x1b[6~", {kScanPgDn, 1}},
    {"both", "\x1b[2~", {kScanIns, 1}},
    {"both", "\x1b[3~", {kScanDel, 1}},
    {"xterm", "\x1bOP", {59, 1}},
    {"linux", "\x1b[[A", {59, 1}},
    {"vt220", "\x1b[11~", {59, 1}},
    {"xterm", "\x1b[1;5D", {kScanCtrlLeft, 1}},
    {"xterm", "\x1b[1;5C", {kScanCtrlRight, 1}},
    {"xterm", "\x1b[1;5H", {kScanCtrlHome, 1}},
    {"xterm", "\x1b[1;5F", {kScanCtrlEnd, 1}},
    {"xterm", "\x1b[5;5~", {kScanCtrlPgUp, 1}},
    {"xterm", "\x1b[6;5~", {kScanCtrlPgDn, 1}},
    {"rxvt", "\x1bOd", {kScanCtrlLeft, 1}},
    {"rxvt", "\x1bOc", {kScanCtrlRight, 1}},
    {"rxvt", "\x1b[7^", {kScanCtrlHome, 1}},
    {"rxvt", "\x1b[8^", {kScanCtrlEnd, 1}},
    {"rxvt", "\x1b[5^", {kScanCtrlPgUp, 1}},
    {"rxvt", "\x1b[6^", {kScanCtrlPgDn, 1}},
    // The keypad operators and Enter in application keypad mode.
    {"xterm app", "\x1bOk", {kCharPlus, 0}},
    {"xterm app", "\x1bOm", {'-', 0}},
    {"xterm app", "\x1bOj", {'*', 0}},
    {"xterm app", "\x1bOo", {'/', 0}},
    {"xterm app", "\x1bOM", {kCharEnter, 0}},
    // The keypad digits and point in application mode (NumLock on).
    {"xterm app", "\x1bOp", {'0', 0}},
    {"xterm app", "\x1bOq", {'1', 0}},
    {"xterm app", "\x1bOu", {'5', 0}},
    {"xterm app", "\x1bOw", {'7', 0}},
    {"xterm app", "\x1bOy", {'9', 0}},
    {"xterm app", "\x1bOn", {'.', 0}},
    // Character keys; DEL and ^H swap to the PC's Backspace and Ctrl-Backspace.
    {"any", "\x7f", {kCharBackspace, 0}},
    {"any", "\x08", {kCharCtrlBackspace, 0}},
    {"any", "\x03", {3, 1}},
    {"any", "\r", {kCharEnter, 0}},
    {"any", "\n", {kCharCtrlEnter, 0}},
    {"any", "\x04", {kCharCtrlD, 0}},
    {"any", "\x0b", {kCharCtrlK, 0}},
    {"any", "+", {kCharPlus, 0}},
    {"any", ";", {59, 0}},
    {"any", "\x1b", {kCharEsc, 0}},
    {"utf-8", "\xc3\xa9", {130, 0}},      // é
    {"utf-8", "\xe2\x96\x91", {176, 0}},  // ░
};

TEST(DecodeKey, EveryKeyOfTheTable) {
    for (const SequenceCase& c : kSequenceCases) {
        const std::string_view bytes(c.bytes);
        // Without a second argument the bytes count as all there is; otherwise the row with the
        // lone Esc would be left waiting for more.
        const DecodedKey d = decode_key(bytes);
        EXPECT_EQ(d.status, DecodeStatus::key) << c.terminal << " " << visible(bytes);
        EXPECT_EQ(key_name(d.key), key_name(c.key)) << c.terminal << " " << visible(bytes);
        // The length must cover the whole sequence. If it stopped short, the remaining bytes would
        // be read as typed characters.
        EXPECT_EQ(d.length, bytes.size()) << c.terminal << " " << visible(bytes);
    }
}

TEST(DecodeKey, PrefixesWaitForTheRestUnlessFinal) {
    for (const SequenceCase& c : kSequenceCases) {
        const std::string_view bytes(c.bytes);
        // Tries each proper prefix: the six bytes of "\x1b[1;5D" give five, from the bare Esc to
        // "\x1b[1;5". Rows of one byte have none and are passed over.
        for (size_t n = 1; n < bytes.size(); ++n) {
            const DecodedKey d = decode_key(bytes.substr(0, n), false);
            EXPECT_EQ(d.status, DecodeStatus::incomplete) << c.terminal << " " << visible(bytes.substr(0, n));
        }
    }
    // The same byte that had to wait above is a key once no more bytes are to come.
    const DecodedKey esc = decode_key("\x1b", true);
    EXPECT_EQ(esc.status, DecodeStatus::key);
    EXPECT_EQ(esc.key, (KeyCode{27, 0})) << "a lone Esc after the escape delay";
    EXPECT_EQ(decode_key("", false).status, DecodeStatus::incomplete);
    // With nothing to read the length is 0 even when final, so a loop over the input has to stop
    // on empty input by itself.
    EXPECT_EQ(decode_key("", true).length, 0u);
}

// A sequence that stands for no key is still measured to its end. If only the Esc of "\x1b[1;2A"
// were dropped, the rest would arrive as typed text.
TEST(DecodeKey, WhatIsNoKeyIsSkippedWhole) {
    struct Case {
        const char* bytes;
        size_t length;
    };
    const Case cases[] = {
        {"\x1b[1;2A", 6},     // Shift-Up
        {"\x1b[1;3D", 6},     // Alt-Left
        {"\x1b[200~", 6},     // bracketed paste start
        {"\x1bOz", 3},        // an SS3 key no keyboard here has
        {"\x1b[1;5", 5},      // broken off, after the delay
        {"\xe2\x82\xac", 3},  // € is not in code page 437
        {"\xff", 1},          // not UTF-8
        {"\xc3", 1},          // truncated, after the delay
        {"\x00", 1},
    };
    for (const Case& c : cases) {
        // The length is passed along because the last case is a single zero byte, which would
        // otherwise look like an empty string.
        const std::string_view bytes(c.bytes, c.length);
        const DecodedKey d = decode_key(bytes, true);
        EXPECT_EQ(d.status, DecodeStatus::ignored) << visible(bytes) << " gave " << key_name(d.key);
        EXPECT_EQ(d.length, c.length) << visible(bytes);
    }
}

TEST(DecodeKey, AStreamOfKeys) {
    // The pieces are a, Up, Esc, Esc, x, Shift-Down, F1, Backspace and é. Shift-Down is skipped,
    // which leaves eight names. An Esc followed by another Esc or by a letter is a key of its own,
    // so "\x1bx" gives Esc and then x.
    std::string_view rest = "a\x1b[A\x1b\x1bx\x1b[1;2B\x1bOP\x7f\xc3\xa9";
    std::vector<std::string> names;
    while (!rest.empty()) {
        const DecodedKey d = decode_key(rest);
        // A piece of length 0 would leave the rest unchanged and the loop would never end, so the
        // test stops here.
        ASSERT_GT(d.length, 0u);
        if (d.status == DecodeStatus::key) names.push_back(key_name(d.key));
        rest.remove_prefix(d.length);
    }
    const std::vector<std::string> expected{"a", "{Up}", "{Esc}", "{Esc}", "x", "{F1}", "{Backspace}", "{Chr-130}"};
    EXPECT_EQ(names, expected);
}

TEST(DecodeKey, RegisteredSequencesAreUnambiguous) {
    // A backend registers every sequence with its terminal library: none may
    // be a prefix of another, and each must decode to its own key.
    const auto seqs = key_sequences();
    for (const KeySequence& a : seqs) {
        // Not final, so a registered sequence must be complete by itself and may not depend on the
        // escape delay.
        const DecodedKey d = decode_key(a.bytes, false);
        EXPECT_EQ(d.status, DecodeStatus::key) << visible(a.bytes);
        EXPECT_EQ(key_name(d.key), key_name(a.key)) << visible(a.bytes);
        for (const KeySequence& b : seqs) {
            // Only the entry itself is skipped, by address. The same bytes registered twice would
            // still meet in the comparison below and fail.
            if (&a == &b) continue;
            // When b is shorter than a, substr gives all of b, which cannot equal a; the opposite
            // pairing covers that case.
            EXPECT_NE(b.bytes.substr(0, a.bytes.size()), a.bytes) << visible(a.bytes) << " / " << visible(b.bytes);
        }
    }
}

// The KEY_ names are those of curses, and the names ending in 5 are terminfo's extended names for
// keys held with Ctrl. Both must give the same codes as the byte sequences above.
TEST(DecodeKey, CursesKeyNames) {
    struct Case {
        const char* name;
        KeyCode key;
    };
    const Case cases[] = {
        {"KEY_UP", {kScanUp, 1}},       {"KEY_DOWN", {kScanDown, 1}},  {"KEY_LEFT", {kScanLeft, 1}},
        {"KEY_RIGHT", {kScanRight, 1}}, {"KEY_HOME", {kScanHome, 1}},  {"KEY_END", {kScanEnd, 1}},
        {"KEY_PPAGE", {kScanPgUp, 1}},  {"KEY_NPAGE", {kScanPgDn, 1}}, {"KEY_IC", {kScanIns, 1}},
        {"KEY_DC", {kScanDel, 1}},      {"KEY_F(1)", {59, 1}},         {"KEY_BACKSPACE", {8, 0}},
        {"KEY_ENTER", {13, 0}},         {"kLFT5", {kScanCtrlLeft, 1}}, {"kRIT5", {kScanCtrlRight, 1}},
        {"kHOM5", {kScanCtrlHome, 1}},  {"kEND5", {kScanCtrlEnd, 1}},  {"kPRV5", {kScanCtrlPgUp, 1}},
        {"kNXT5", {kScanCtrlPgDn, 1}},
    };
    for (const Case& c : cases) {
        auto k = decode_key_name(c.name);
        ASSERT_TRUE(k) << c.name;
        EXPECT_EQ(key_name(*k), key_name(c.key)) << c.name;
    }
    // A shifted arrow and Ctrl-Up have no key here, so the result is empty and not the plain
    // arrow.
    EXPECT_FALSE(decode_key_name("KEY_SLEFT"));
    EXPECT_FALSE(decode_key_name("kUP5"));
}

TEST(DecodeKey, TypedCharacters) {
    EXPECT_EQ(decode_char(U'a'), (KeyCode{'a', 0}));
    EXPECT_EQ(decode_char(U'\u00e9'), (KeyCode{130, 0}));
    EXPECT_EQ(decode_char(U'\u2550'), (KeyCode{205, 0}));
    EXPECT_EQ(decode_char(3), (KeyCode{3, 1}));
    // 127 and 8 change places just as they do in decode_key, so Backspace is the same key by
    // either path.
    EXPECT_EQ(decode_char(127), (KeyCode{8, 0}));
    EXPECT_EQ(decode_char(8), (KeyCode{127, 0}));
    EXPECT_FALSE(decode_char(0));
    EXPECT_FALSE(decode_char(U'\u20ac'));
    EXPECT_FALSE(decode_char(U'\u4e2d'));
    // The glyph of code 127 typed or pasted is no key: as 127 it would be
    // Ctrl-Backspace and delete the record on the edit line.
    EXPECT_FALSE(decode_char(U'\u2302'));
    // The same glyph as UTF-8 bytes must be refused too, since decode_key is the other way in.
    EXPECT_EQ(decode_key("\xe2\x8c\x82").status, DecodeStatus::ignored);
}

TEST(Cp437, TableAndReverse) {
    struct Case {
        uint8_t code;
        char32_t u;
    };
    const Case cases[] = {
        {0, U' '},        {1, U'\u263A'},   {32, U' '},       {65, U'A'},       {127, U'\u2302'}, {128, U'\u00C7'},
        {130, U'\u00E9'}, {179, U'\u2502'}, {180, U'\u2524'}, {184, U'\u2555'}, {190, U'\u255B'}, {195, U'\u251C'},
        {196, U'\u2500'}, {205, U'\u2550'}, {212, U'\u2558'}, {213, U'\u2552'}, {219, U'\u2588'}, {224, U'\u03B1'},
        {225, U'\u00DF'}, {227, U'\u03C0'}, {254, U'\u25A0'}, {255, U'\u00A0'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(cp437_to_unicode(c.code)), static_cast<uint32_t>(c.u)) << int(c.code);
    // The way back starts at 32 because codes 0 and 32 both show as a space: the space can return
    // only one of them, and it returns 32.
    for (int i = 32; i < 256; ++i)
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<uint8_t>(i))), i) << "code " << i;
    EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);
    // A control character has no code of its own in the reverse table, so it gives -1 like a
    // character outside the code page.
    EXPECT_EQ(cp437_from_unicode(U'\n'), -1);
    // The length 6 takes in the closing NUL byte, which must come out as a space.
    EXPECT_EQ(cp437_to_utf8(std::string_view("\xD5\xCD\xB8 A\0", 6)), "╒═╕ A ");
}

// Bad input gives U+FFFD and uses one byte, however long the sequence claimed to be, so reading
// goes on at the very next byte. "\xc0\xaf" is a slash in two bytes where one is enough, and
// "\xed\xa0\x80" would be the surrogate U+D800; both are refused.
TEST(Cp437, Utf8Decoding) {
    struct Case {
        const char* bytes;
        size_t length;
        char32_t u;
        size_t used;
    };
    const Case cases[] = {
        {"A", 1, U'A', 1},
        {"\xc3\xa9", 2, U'\u00e9', 2},
        {"\xe2\x95\x92", 3, U'\u2552', 3},
        {"\xf0\x9f\x98\x80", 4, U'\U0001F600', 4},
        {"\xc3", 1, 0xFFFD, 1},
        {"\xc0\xaf", 2, 0xFFFD, 1},  // truncated, overlong
        {"\xed\xa0\x80", 3, 0xFFFD, 1},
        {"\x80", 1, 0xFFFD, 1},  // surrogate, stray continuation
    };
    for (const Case& c : cases) {
        char32_t u = 0;
        EXPECT_EQ(utf8_next(std::string_view(c.bytes, c.length), 0, u), c.used) << c.bytes;
        EXPECT_EQ(static_cast<uint32_t>(u), static_cast<uint32_t>(c.u)) << c.bytes;
    }
}

// Frame characters keep their shape and lose only their style: the upper left corners 201, 213 and
// 218 all give the same glyph. A letter with an accent falls back to its base letter, and one
// without a likeness to a question mark.
TEST(Cp437, WithoutUnicodeFramesStayFrames) {
    struct Case {
        uint8_t code;
        LineGlyph glyph;
        char ascii;
    };
    const Case cases[] = {
        {213, LineGlyph::upper_left, '+'}, {184, LineGlyph::upper_right, '+'}, {190, LineGlyph::lower_right, '+'},
        {212, LineGlyph::lower_left, '+'}, {205, LineGlyph::hline, '-'},       {179, LineGlyph::vline, '|'},
        {201, LineGlyph::upper_left, '+'}, {188, LineGlyph::lower_right, '+'}, {186, LineGlyph::vline, '|'},
        {218, LineGlyph::upper_left, '+'}, {217, LineGlyph::lower_right, '+'}, {196, LineGlyph::hline, '-'},
        {195, LineGlyph::left_tee, '+'},   {180, LineGlyph::right_tee, '+'},   {197, LineGlyph::plus, '+'},
        {219, LineGlyph::block, '#'},      {65, LineGlyph::none, 'A'},         {0, LineGlyph::none, ' '},
        {130, LineGlyph::none, 'e'},       {224, LineGlyph::none, '?'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_line_glyph(c.code), c.glyph) << int(c.code);
        EXPECT_EQ(cp437_ascii_fallback(c.code), c.ascii) << int(c.code);
    }
    // Each code must give a printable character: a control character here would move the cursor or
    // upset the screen.
    for (int i = 0; i < 256; ++i) {
        const char a = cp437_ascii_fallback(static_cast<uint8_t>(i));
        EXPECT_TRUE(a >= 32 && a < 127) << "code " << i;
    }
}

TEST(ColourMap, PcColoursThroughTheTable) {
    // The PC counts blue as 1 and red as 4, ANSI the other way round, so bits 0 and 2 change
    // places while green and the bright bit stay. PC 14 is 1110 in binary and becomes 1011, which
    // is 11.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(pc_to_ansi(pc), expected[pc]) << "PC colour " << pc;
}

// The low four bits of an attribute are the foreground, the next three the background, and the top
// bit is blinking. 0x1E is therefore foreground 14 on background 1, or 11 on 4 in ANSI numbers.
// With eight colours the bright bit cannot stay in the number, so 11 becomes 3 with bold.
TEST(ColourMap, AttributesOnEachKindOfTerminal) {
    struct Case {
        uint8_t attr;
        int colours;
        TerminalAttribute want;
    };
    // With no colours both numbers are -1 and only bold, blink and reverse are left. Black on a
    // lighter background, 0x70 or 0x30, turns into reverse, while bright white on blue, 0x1F,
    // becomes bold.
    const Case cases[] = {
        {0x1E, 256, {11, 4, false, false, false}},                                            // yellow on blue
        {0x1E, 16, {11, 4, false, false, false}},  {0x1E, 8, {3, 4, true, false, false}},     // bright as bold
        {0x84, 16, {1, 0, false, true, false}},                                               // blinking red
        {0xF0, 8, {0, 7, false, true, false}},     {0x07, 0, {-1, -1, false, false, false}},  // monochrome
        {0x70, 0, {-1, -1, false, false, true}},                                              // dark on light: reverse
        {0x1F, 0, {-1, -1, true, false, false}},   {0x30, 0, {-1, -1, false, false, true}},
        {0x8F, 0, {-1, -1, true, true, false}},
    };
    for (const Case& c : cases) {
        const TerminalAttribute got = map_attribute(c.attr, c.colours);
        EXPECT_EQ(got, c.want) << "attribute " << int(c.attr) << " on " << c.colours << " colours: fg " << got.fg
                               << " bg " << got.bg << " bold " << got.bold << " blink " << got.blink << " reverse "
                               << got.reverse;
    }
}

}  // namespace
