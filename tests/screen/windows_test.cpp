/*
 * Draws with the window and screen calls and reads the result back cell by cell from the virtual
 * terminal. Most tests fill the screen with a known character and colour, run one operation, and
 * then compare the cells it should change as well as neighbours it should leave alone. Characters
 * are compared as CP437 codes, or converted to UTF-8 where a picture of the box is easier to read.
 * An attribute byte holds the background in its high half and the foreground in its low half, so 7
 * on 1 reads back as 0x17. The last test draws nothing and checks how colour roles follow from the
 * system parameters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal.h"
#include "screen/video.h"
#include "platform/virtual_terminal.h"
#include "screen/windows.h"
#include "storage/sysparms.h"
#include "support/screen_test.h"

namespace {

using VT = VirtualTerminal;

// Fills the screen with a character in a colour, so that a test sees which
// cells an operation touched.
void fill_screen(uint8_t ch, uint8_t attr) { screen_state().cells.fill(Cell{ch, attr}); }

std::string row_utf8(int row) { return VT::row_utf8(row); }

class Windows : public ScreenTest {};

TEST_F(Windows, FrameOfTheSecurityList) {
    fill_screen('.', 0x07);
    // The rectangle is given as top, bottom, left, right, followed by style, foreground,
    // background and the title's foreground. win_open takes its rectangle in another order.
    win_frame(0, 18, 0, 79, 3, 7, 1, 14, " Master Security List ");
    EXPECT_EQ(VT::char_at(0, 0), 213);    // ╒
    EXPECT_EQ(VT::char_at(0, 79), 184);   // ╕
    EXPECT_EQ(VT::char_at(18, 0), 212);   // ╘
    EXPECT_EQ(VT::char_at(18, 79), 190);  // ╛
    // The title's 22 characters fill columns 28 to 49. Of the 78 columns between the corners that
    // leaves 27 line characters on the left and 29 on the right, so an odd split puts the title
    // left of the middle.
    EXPECT_EQ(VT::text_at(0, 28, 22), " Master Security List ");
    EXPECT_EQ(VT::char_at(0, 27), 205);
    EXPECT_EQ(VT::char_at(0, 50), 205);
    EXPECT_EQ(
        row_utf8(18), "╘" + [] {
            // The line character takes several bytes in UTF-8, so the 78 copies are appended as
            // strings; the count constructor of std::string repeats a single byte only.
            std::string s;
            for (int i = 0; i < 78; ++i) s += "═";
            return s;
        }() + "╛");
    for (int r = 1; r < 18; ++r) {
        EXPECT_EQ(VT::char_at(r, 0), 179) << r;
        EXPECT_EQ(VT::char_at(r, 79), 179) << r;
        EXPECT_EQ(VT::text_at(r, 1, 78), std::string(78, '.')) << "the inside is not touched, row " << r;
    }
    EXPECT_EQ(VT::attr_at(0, 0), 0x17);
    EXPECT_EQ(VT::attr_at(0, 28), 0x1E) << "title in the title foreground on the frame background";
    EXPECT_EQ(VT::attr_at(0, 49), 0x1E);
    EXPECT_EQ(VT::attr_at(0, 50), 0x17);
    EXPECT_EQ(VT::text_at(19, 0, 80), std::string(80, '.'));
}

// An empty title, or one that begins with '&', leaves the top edge unbroken, even when text
// follows the '&'.
TEST_F(Windows, TitlesThatAreNotDrawn) {
    for (const char* title : {"&Hidden", "&", ""}) {
        fill_screen('.', 0x07);
        win_frame(2, 6, 10, 30, 1, 7, 0, 15, title);
        // Columns 10 to 30 are 21 cells: a corner, 19 line characters and the other corner.
        EXPECT_EQ(VT::text_at(2, 10, 21), "\xDA" + std::string(19, '\xC4') + "\xBF") << "title \"" << title << "\"";
    }
}

TEST_F(Windows, EveryBoxStyleAsShown) {
    // Each entry gives the three rows of a 3 by 3 box, the smallest with an inside. The '.' in the
    // centre is the fill and must survive. A blank on the edge means the fill was overwritten
    // there, so style 5 still paints the cells between its corners.
    const char* expected[6][3] = {
        {"   ", " . ", "   "},  // character 0 shows as a blank
        {"┌─┐", "│.│", "└─┘"}, {"╔═╗", "║.║", "╚═╝"}, {"╒═╕", "│.│", "╘═╛"},
        {"   ", " . ", "   "}, {"┌ ┐", " . ", "└ ┘"},
    };
    for (int16_t style = 0; style < 6; ++style) {
        fill_screen('.', 0x07);
        win_frame(0, 2, 0, 2, style, 7, 0, 7, "");
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(cp437_to_utf8(VT::text_at(r, 0, 3)), expected[style][r]) << "style " << style << " row " << r;
    }
    fill_screen('.', 0x07);
    win_frame(0, 2, 0, 2, 99, 7, 0, 7, "");
    EXPECT_EQ(cp437_to_utf8(VT::text_at(0, 0, 3)), "╒═╕") << "an unknown style draws style 3";
}

TEST_F(Windows, FramesWithoutInsideDrawNothing) {
    struct Case {
        int16_t top, bottom, left, right;
    };
    // Columns 10 to 11 leave nothing between the two sides, columns 10 to 10 and rows 5 to 5 are a
    // single line, and rows 6 to 5 are reversed. In each case the frame is skipped whole, title
    // included.
    for (const Case& c : {Case{0, 5, 10, 11}, Case{0, 5, 10, 10}, Case{5, 5, 0, 20}, Case{6, 5, 0, 20}}) {
        fill_screen('.', 0x07);
        win_frame(c.top, c.bottom, c.left, c.right, 3, 7, 0, 7, "T");
        // Finding no other character means that the fill is intact everywhere; the line breaks
        // between rows are let through.
        EXPECT_EQ(VT::screen_utf8().find_first_not_of(".\n"), std::string::npos)
            << c.top << "," << c.bottom << "," << c.left << "," << c.right;
    }
}

TEST_F(Windows, Divider) {
    fill_screen('.', 0x07);
    // The arguments are row, left, right, foreground and background. The ends are tee pieces,
    // which join the single vertical sides of a frame, and the rows above and below must keep
    // their fill.
    win_divider(2, 0, 79, 7, 1);
    EXPECT_EQ(VT::char_at(2, 0), 195);
    EXPECT_EQ(VT::text_at(2, 1, 78), std::string(78, '\xC4'));
    EXPECT_EQ(VT::char_at(2, 79), 180);
    EXPECT_EQ(VT::attr_at(2, 40), 0x17);
    EXPECT_EQ(VT::text_at(3, 0, 80), std::string(80, '.'));
    EXPECT_EQ(VT::text_at(1, 0, 80), std::string(80, '.'));
}

TEST_F(Windows, ClearPaintsTheWholeScreenAndHomesTheCursor) {
    fill_screen('x', 0x4E);
    // The cursor starts away from the corner, so that 0,0 afterwards can only come from the clear.
    scr_set_cursor(10, 10);
    EXPECT_EQ(scr_clear(14, 1), 0);
    for (int r = 0; r < kScreenRows; ++r) {
        EXPECT_EQ(VT::row_text(r), std::string(80, ' ')) << r;
        for (uint8_t a : VT::row_attributes(r)) ASSERT_EQ(a, 0x1E) << r;
    }
    int16_t row, col;
    scr_get_cursor(row, col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);

    // In a graphics mode the mode is set again, which clears to the default.
    scr_set_mode(4);
    fill_screen('x', 0x4E);
    scr_clear(14, 1);
    EXPECT_EQ(VT::char_at(12, 40), ' ');
    // The colours handed to the clear, 14 on 1, must not show here: the cell has the default 0x07
    // instead of 0x1E.
    EXPECT_EQ(VT::attr_at(12, 40), 0x07);
}

TEST_F(Windows, ScrollRefusesBadRectangles) {
    struct Case {
        int16_t lines, top, left, bottom, right;
    };
    // After the first three cases the line count is 0, which is valid by itself, so the refusal
    // must come from the rectangle: a negative edge, row 25, column 81, or edges in reverse order.
    const Case bad[] = {
        {1, 5, 0, 5, 79},                        // one row can only be cleared
        {-1, 0, 0, 10, 79}, {12, 0, 0, 10, 79},  // more lines than rows
        {0, -1, 0, 10, 79}, {0, 0, -1, 10, 79}, {0, 0, 81, 10, 81}, {0, 0, 0, 25, 79},
        {0, 0, 0, 10, 81},  {0, 0, 10, 10, 9},  {0, 10, 0, 9, 79},  {0, 0, 0, 10, -1},
    };
    for (const Case& c : bad) {
        fill_screen('.', 0x07);
        // The order is lines, foreground, background, top, left, bottom, right and direction,
        // where 0 moves rows up and 1 moves them down.
        EXPECT_EQ(scr_scroll(c.lines, 7, 1, c.top, c.left, c.bottom, c.right, 0), -1)
            << c.lines << " lines " << c.top << "," << c.left << "-" << c.bottom << "," << c.right;
        EXPECT_EQ(VT::screen_utf8().find_first_not_of(".\n"), std::string::npos) << "nothing drawn";
    }
    fill_screen('.', 0x07);
    EXPECT_EQ(scr_scroll(0, 7, 1, 5, 0, 5, 79, 0), 0) << "lines 0 clears the one row";
    EXPECT_EQ(VT::row_text(5), std::string(80, ' '));
    EXPECT_EQ(VT::attr_at(5, 0), 0x17);
    EXPECT_EQ(VT::row_text(4), std::string(80, '.'));
    EXPECT_EQ(VT::row_text(6), std::string(80, '.'));
    // Column 80 is one past the last column, 79, and is still accepted, whereas 81 is refused
    // above.
    EXPECT_EQ(scr_scroll(0, 7, 1, 0, 0, 24, 80, 0), 0) << "the right edge may equal the width";
}

TEST_F(Windows, ScrollMovesRowsInsideTheRectangle) {
    for (int r = 0; r < 6; ++r)
        scr_text_at(static_cast<int16_t>(r), 0, 7, 0, std::string(10, static_cast<char>('a' + r)));
    // The rectangle is rows 1 to 4, columns 2 to 6. Rows 3 and 4 move to rows 1 and 2, and the two
    // rows set free are blanked in the new colours. Outside columns 2 to 6 each row keeps its own
    // letter.
    EXPECT_EQ(scr_scroll(2, 7, 1, 1, 2, 4, 6, 0), 0);  // up by 2
    EXPECT_EQ(VT::text_at(0, 0, 10), "aaaaaaaaaa");
    EXPECT_EQ(VT::text_at(1, 0, 10), "bbdddddbbb");
    EXPECT_EQ(VT::text_at(2, 0, 10), "cceeeeeccc");
    EXPECT_EQ(VT::text_at(3, 0, 10), "dd     ddd");
    EXPECT_EQ(VT::text_at(4, 0, 10), "ee     eee");
    EXPECT_EQ(VT::attr_at(4, 2), 0x17);
    EXPECT_EQ(VT::text_at(5, 0, 10), "ffffffffff");

    // This continues from the state the first scroll left. The d and e rows go down to rows 2 and
    // 3, the blank row 3 lands on row 4, and row 1 is cleared.
    EXPECT_EQ(scr_scroll(1, 7, 0, 1, 2, 4, 6, 1), 0);  // down by 1
    EXPECT_EQ(VT::text_at(1, 0, 10), "bb     bbb");
    EXPECT_EQ(VT::text_at(2, 0, 10), "ccdddddccc");
    EXPECT_EQ(VT::text_at(3, 0, 10), "ddeeeeeddd");
    EXPECT_EQ(VT::text_at(4, 0, 10), "ee     eee");
}

TEST_F(Windows, BlankRunWrapsForwardAndBackwardKeepingColours) {
    fill_screen('.', 0x1E);
    // Four cells from column 78 are 78 and 79 of row 3, then 0 and 1 of row 4. The result is the
    // number of cells blanked, and the cursor ends just behind the last one, at 4,2.
    EXPECT_EQ(scr_blank_run(3, 78, 4), 4);
    EXPECT_EQ(VT::text_at(3, 76, 4), "..  ");
    EXPECT_EQ(VT::text_at(4, 0, 3), "  .");
    EXPECT_EQ(VT::attr_at(4, 0), 0x1E);
    int16_t row, col;
    scr_get_cursor(row, col);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 2);

    fill_screen('.', 0x1E);
    // A negative count runs backwards and includes the starting cell: 4,0, then 3,79 and 3,78. The
    // result is still a positive number.
    EXPECT_EQ(scr_blank_run(4, 0, -3), 3);
    EXPECT_EQ(VT::text_at(4, 0, 2), " .");
    EXPECT_EQ(VT::text_at(3, 76, 4), "..  ");

    fill_screen('.', 0x1E);
    EXPECT_EQ(scr_blank_run(24, 78, 5), 2) << "stops at the end of the screen";
    EXPECT_EQ(scr_blank_run(0, 1, -5), 2) << "stops at the start of the screen";
    EXPECT_EQ(scr_blank_run(10, 10, 0), 0);

    fill_screen('.', 0x1E);
    // A row outside the screen gives -1 and a column outside it gives -2.
    EXPECT_EQ(scr_blank_run(25, 0, 1), -1);
    EXPECT_EQ(scr_blank_run(-1, 0, 1), -1);
    EXPECT_EQ(scr_blank_run(0, 80, 1), -2);
    EXPECT_EQ(scr_blank_run(0, -1, 1), -2);
    scr_set_mode(1);
    fill_screen('.', 0x1E);
    EXPECT_EQ(scr_blank_run(0, 40, 1), -2) << "40 columns in mode 1";
    // With 40 columns the wrap comes after column 39, so the second cell is column 0 of row 1.
    EXPECT_EQ(scr_blank_run(0, 39, 2), 2);
    EXPECT_EQ(VT::char_at(1, 0), ' ');
}

TEST_F(Windows, SaveAndRestoreThePromptLine) {
    for (int c = 0; c < 80; ++c) {
        scr_set_cursor(24, static_cast<int16_t>(c));
        // Character and colours change from column to column, so that a shifted or swapped byte
        // would show. Column 1, for example, gets 'B' with 1 on 1, stored as 0x11.
        scr_put_cells(1, static_cast<uint8_t>('A' + c % 26), static_cast<int16_t>(c % 16), static_cast<int16_t>(c % 8));
    }
    const std::string before = VT::row_text(24);
    const auto attrs_before = VT::row_attributes(24);
    // Each cell takes two bytes, the character first and then its attribute: 80 cells make 160
    // bytes.
    EXPECT_EQ(area_bytes(24, 0, 24, 79), 160u);
    std::vector<uint8_t> saved(160, 0xEE);
    EXPECT_EQ(scr_save_area(24, 0, 24, 79, saved), 160);
    EXPECT_EQ(saved[0], 'A');
    EXPECT_EQ(saved[1], 0x00);
    EXPECT_EQ(saved[2], 'B');
    EXPECT_EQ(saved[3], 0x11);
    EXPECT_EQ(saved[159], VT::attr_at(24, 79));

    // Clears the prompt line in other colours, so that the restore has something to undo.
    scr_scroll(0, 15, 4, 24, 0, 24, 79, 0);
    EXPECT_EQ(scr_restore_area(24, 0, 24, 79, saved), 160);
    EXPECT_EQ(VT::row_text(24), before);
    EXPECT_EQ(VT::row_attributes(24), attrs_before);
}

TEST_F(Windows, SaveAndRestoreARectangleRowByRow) {
    for (int r = 0; r < 25; ++r)
        scr_text_at(static_cast<int16_t>(r), 0, 7, 0, std::string(80, static_cast<char>('a' + r)));
    // Three rows of three cells at two bytes each need 18 bytes, stored row after row without
    // gaps.
    std::vector<uint8_t> saved(area_bytes(2, 5, 4, 7));
    ASSERT_EQ(saved.size(), 18u);
    EXPECT_EQ(scr_save_area(2, 5, 4, 7, saved), 18);
    const std::vector<uint8_t> expected{'c', 7, 'c', 7, 'c', 7, 'd', 7, 'd', 7, 'd', 7, 'e', 7, 'e', 7, 'e', 7};
    EXPECT_EQ(saved, expected);
    // The saved bytes carry no position, so they can be put back elsewhere if the size is the
    // same. Row 11 holds 'l' and receives the middle row, three times 'd', at columns 70 to 72.
    EXPECT_EQ(scr_restore_area(10, 70, 12, 72, saved), 18);
    EXPECT_EQ(VT::text_at(11, 69, 5), "ldddl");
}

TEST_F(Windows, SaveAndRestoreRefuseWhatTheyCannotCopy) {
    std::vector<uint8_t> buf(160, 0xEE);
    EXPECT_EQ(scr_save_area(24, 0, 24, 80, buf), -2) << "past the screen";
    EXPECT_EQ(scr_save_area(-1, 0, 0, 79, buf), -2);
    // Two full rows need 320 bytes and the buffer has 160. The call fails as a whole and does not
    // copy the part that would fit.
    EXPECT_EQ(scr_save_area(23, 0, 24, 79, buf), -2) << "buffer too short";
    EXPECT_EQ(scr_restore_area(23, 0, 24, 79, buf), -2);
    EXPECT_EQ(buf[0], 0xEE);
    scr_set_mode(6);
    // In mode 6 the result is -1, apart from the -2 for a bad area or buffer; back in mode 3 the
    // same call works again.
    EXPECT_EQ(scr_save_area(24, 0, 24, 79, buf), -1);
    EXPECT_EQ(scr_restore_area(24, 0, 24, 79, buf), -1);
    scr_set_mode(3);
    EXPECT_EQ(scr_save_area(24, 0, 24, 79, buf), 160);
}

TEST_F(Windows, OpenSpreadsFromTheMiddleInTwoColumnStrips) {
    fill_screen('x', 0x07);
    scr_cursor_shape(0, 12, 13);
    // Recording must be on before the window opens, since the steps in between are gone from the
    // final screen.
    vt.record_shows(true);
    // Here the order is left, top, right, bottom: columns 10 to 50 and rows 5 to 12.
    win_open(10, 5, 50, 12, 3, 15, 1, 14, " Help ");
    EXPECT_TRUE(screen_state().cursor_hidden);
    const auto& shown = vt.screens_shown();
    ASSERT_EQ(shown.size(), 10u) << "offsets 0, 2, ..., 18";
    for (size_t step = 0; step < shown.size(); ++step) {
        // The middle column is (10 + 50) / 2 = 30. Step 0 blanks columns 30 to 31, step 1 blanks
        // 28 to 33, and step 9 blanks 12 to 49. Columns 10, 11 and 50 still show 'x' then and are
        // covered only by the finished window.
        const int from = 30 - 2 * static_cast<int>(step), to = 31 + 2 * static_cast<int>(step);
        // Rows 4 and 13 lie just outside the window and must keep their 'x' at every step.
        for (int r = 4; r <= 13; ++r) {
            for (int c = 0; c < 80; ++c) {
                const Cell cell = shown[step][static_cast<size_t>(r * 80 + c)];
                const bool blank = r >= 5 && r <= 12 && c >= from && c <= to;
                ASSERT_EQ(cell.ch, blank ? ' ' : 'x') << "step " << step << " at " << r << "," << c;
                if (blank) {
                    ASSERT_EQ(cell.attr, 0x1F);
                }
            }
        }
    }
    EXPECT_EQ(VT::char_at(5, 10), 213);
    EXPECT_EQ(VT::char_at(12, 50), 190);
    EXPECT_EQ(VT::text_at(5, 27, 6), " Help ");
    EXPECT_EQ(VT::attr_at(5, 28), 0x1E);
    for (int r = 6; r <= 11; ++r) EXPECT_EQ(VT::text_at(r, 11, 39), std::string(39, ' ')) << r;
    EXPECT_EQ(VT::attr_at(6, 11), 0x1F);
    EXPECT_EQ(VT::char_at(6, 9), 'x');
    EXPECT_EQ(VT::char_at(6, 51), 'x');
    EXPECT_EQ(VT::char_at(4, 30), 'x');
}

TEST(ColourRoles, ComeFromTheSystemParameters) {
    reset_system_parameters();
    SysParms& p = sys_parms();
    p.loaded = true;
    p.screen_colours = {7, 1};
    p.data_colours = {15, 1};
    p.entry_colours = {0, 7};
    p.frame_colours = {11, 1};
    // The title has a foreground only. Its background is that of the frame, so the role
    // frame_title is expected as 14 on 1.
    p.frame_title_fg = 14;
    p.help_text_colours = {0, 3};
    p.help_prompt_colours = {15, 3};
    p.help_colours = {1, 3};
    struct Case {
        ColourRole role;
        ColourPair pair;
    };
    // No two roles share a pair, so a role that reads the wrong parameter fails.
    const Case cases[] = {
        {ColourRole::screen, {7, 1}},    {ColourRole::data, {15, 1}},        {ColourRole::entry, {0, 7}},
        {ColourRole::frame, {11, 1}},    {ColourRole::frame_title, {14, 1}}, {ColourRole::help, {1, 3}},
        {ColourRole::help_text, {0, 3}}, {ColourRole::help_prompt, {15, 3}},
    };
    for (const Case& c : cases) {
        const ColourPair got = colour_role(c.role);
        EXPECT_EQ(got, c.pair) << static_cast<int>(c.role) << ": " << got.fg << "/" << got.bg;
    }
    // Without SYSPARMS.IDX no role is invisible.
    reset_system_parameters();
    // After the reset no particular colours are required, only that foreground and background
    // differ for every role.
    for (const Case& c : cases) {
        const ColourPair got = colour_role(c.role);
        EXPECT_NE(got.fg, got.bg) << static_cast<int>(c.role);
    }
}

}  // namespace
