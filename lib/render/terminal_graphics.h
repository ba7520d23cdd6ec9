// Pictures of dots for the terminal, through Chafa: sixel, kitty and iTerm2
// images where the terminal answered for them, Unicode braille symbols
// elsewhere, plain characters when the locale is not UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

enum class GraphicsMode { sixel, kitty, iterm2, symbols, ascii };

// "sixel", "kitty", "iterm2", "symbols", "ascii".
const char* graphics_mode_name(GraphicsMode mode);

struct GraphicsChoice {
    GraphicsMode mode = GraphicsMode::symbols;
    std::string reason;  // why, for the help page
};

// The one choice of the mode: `forced` (the value of ORB_GRAPHICS, or of a
// setting, named by `forced_by`) when it names a mode, else the best the
// terminal answered for: kitty, iTerm2, sixel, then braille symbols, or plain
// characters when the locale is not UTF-8.
GraphicsChoice choose_graphics_mode(std::string_view forced, std::string_view forced_by,
                                    const GraphicsSupport& support);
// The choice for this process: ORB_GRAPHICS, else the graphics line of the
// settings file (unless "auto"), over what the terminal answers.
GraphicsChoice graphics_mode_of_environment(const GraphicsSupport& support);

// One byte per dot, row by row: 0 the background, 1..15 a PC colour.
struct DotPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;
    DotPicture() = default;
    DotPicture(int w, int h) : width(w), height(h), dots(size_t(w) * size_t(h), 0) {}
    uint8_t at(int x, int y) const { return dots[size_t(y) * size_t(width) + size_t(x)]; }
    void set(int x, int y, uint8_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) dots[size_t(y) * size_t(width) + size_t(x)] = colour;
    }
};

// Dots per cell of a mode: 2 x 4 for the symbol modes, the cell's pixels
// for the image modes (cell_width x cell_height).
struct DotsPerCell {
    int x = 2;
    int y = 4;
};
DotsPerCell dots_per_cell(GraphicsMode mode, int cell_width, int cell_height);

// The RGB value (0xRRGGBB) of a PC colour 0..15 in the images.
uint32_t pc_colour_rgb(int colour);

// A picture of `cols` x `rows` cells whose dots are dots_per_cell of the
// mode each: for the symbol modes one character per cell (row by row, any
// dot set draws), for the image modes the escape sequence of the image.
struct EncodedDots {
    std::vector<char32_t> chars;
    std::string image;
};
EncodedDots encode_dots(const DotPicture& dots, GraphicsMode mode, int cols, int rows);
