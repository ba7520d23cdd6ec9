#include "platform/colour_map.h"

#include <array>
#include <cstddef>

namespace {

// PC colour order: black, blue, green, cyan, red, magenta, brown, grey.
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

// Brightness rank of the eight dark PC colours, for monochrome terminals.
constexpr std::array<int, 8> kBrightness{0, 1, 4, 5, 2, 3, 6, 7};

}  // namespace

int pc_to_ansi(int pc) { return kPcToAnsi[static_cast<size_t>(pc & 7)] + (pc & 8); }

TerminalAttribute map_attribute(uint8_t attr, int colours) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    TerminalAttribute out;
    out.blink = (attr & 0x80) != 0;
    if (colours >= 16) {
        out.fg = pc_to_ansi(fg);
        out.bg = pc_to_ansi(bg);
    } else if (colours >= 8) {
        out.fg = pc_to_ansi(fg & 7);
        out.bg = pc_to_ansi(bg);
        out.bold = (fg & 8) != 0;
    } else {
        out.bold = (fg & 8) != 0;
        out.reverse = kBrightness[static_cast<size_t>(bg)] > kBrightness[static_cast<size_t>(fg & 7)];
    }
    return out;
}
