// What the answers of terminals to the graphics queries tell.
#include "platform/terminal_probe.h"

#include <gtest/gtest.h>

namespace {

// The table pairs the bytes a terminal sends back with what the parser must conclude. Sixel needs
// a parameter that is exactly 4 in the reply ending in c, so 14 and 42 do not count. The Gi=31;OK
// answer means kitty, and iterm2 is expected where the terminal names itself WezTerm or iTerm2.
TEST(TerminalProbe, AnswersTellTheGraphicsAndTheCellSize) {
    const struct {
        const char* name;
        const char* answers;
        bool sixel, kitty, iterm2;
        int cell_width, cell_height;
    } cases[] = {
        {"no answer at all", "", false, false, false, 0, 0},
        {"a VT220 without sixel", "\033[?62;1;6c", false, false, false, 0, 0},
        {"xterm with sixel, cell size", "\033[6;20;10t\033[4;500;800t\033[?63;1;2;4;6;9;15;22c", true, false, false, 10,
         20},
        {"kitty", "\033_Gi=31;OK\033\\\033P>|kitty(0.35.2)\033\\\033[6;22;11t\033[?62;c", false, true, false, 11, 22},
        {"WezTerm", "\033_Gi=31;OK\033\\\033P>|WezTerm 20240203\033\\\033[?65;4;6;18;22c", true, true, true, 0, 0},
        {"iTerm2, text area only", "\033P>|iTerm2 3.5.0\033\\\033[4;500;800t\033[?62;4c", true, false, true, 10, 20},
        {"tmux without sixel", "\033P>|tmux 3.4\033\\\033[?1;2c", false, false, false, 0, 0},
        {"a 4 that is not a parameter", "\033[?64;14;42c", false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        GraphicsSupport g;
        // With 25 rows and 80 columns, a text area of 500 by 800 pixels gives cells 500/25 = 20
        // high and 800/80 = 10 wide, which the iTerm2 case needs because it reports no cell size.
        parse_graphics_answers(c.answers, 25, 80, g);
        EXPECT_EQ(g.sixel, c.sixel) << c.name;
        EXPECT_EQ(g.kitty, c.kitty) << c.name;
        EXPECT_EQ(g.iterm2, c.iterm2) << c.name;
        EXPECT_EQ(g.cell_width, c.cell_width) << c.name;
        EXPECT_EQ(g.cell_height, c.cell_height) << c.name;
    }
}

}  // namespace
