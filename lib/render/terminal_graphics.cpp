#include "base/installation_settings.h"
#include "render/terminal_graphics.h"

#include <array>
#include <cstdlib>

#include "base/text_buffer.h"
#include "platform/modules.h"
#include "render/dot_encoder.h"

namespace {

struct ModeName {
    GraphicsMode mode;
    const char* name;
};
constexpr std::array<ModeName, 5> kModeNames{{
    {GraphicsMode::sixel, "sixel"},
    {GraphicsMode::kitty, "kitty"},
    {GraphicsMode::iterm2, "iterm2"},
    {GraphicsMode::symbols, "symbols"},
    {GraphicsMode::ascii, "ascii"},
}};

// The PC's sixteen colours, each channel moved to the nearest level of the
// 6 x 6 x 6 colour cube (0xAA to 0xAF, 0x55 to 0x5F): the images are drawn
// in the cube's fixed palette, which Chafa maps to without a palette search.
constexpr std::array<uint32_t, 16> kPcRgb{
    0x000000, 0x0000AF, 0x00AF00, 0x00AFAF, 0xAF0000, 0xAF00AF, 0xAF5F00, 0xAFAFAF,
    0x5F5F5F, 0x5F5FFF, 0x5FFF5F, 0x5FFFFF, 0xFF5F5F, 0xFF5FFF, 0xFFFF5F, 0xFFFFFF,
};

// Chafa works on 8 x 8 pixels per cell: each of the 2 x 4 dots of a cell
// becomes a block of 4 x 2 pixels, so that the symbol of the dots matches
// them exactly.
std::vector<uint8_t> symbol_pixels(const DotPicture& d, int cols, int rows) {
    const int w = cols * 8, h = rows * 8;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y) {
        const int dy = y / 2;
        uint8_t* row = rgba.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            const int dx = x / 4;
            const uint8_t v = dx < d.width && dy < d.height && d.at(dx, dy) != 0 ? 255 : 0;
            row[size_t(x) * 4] = row[size_t(x) * 4 + 1] = row[size_t(x) * 4 + 2] = v;
            row[size_t(x) * 4 + 3] = 255;
        }
    }
    return rgba;
}

std::vector<uint8_t> image_pixels(const DotPicture& d) {
    std::vector<uint8_t> rgba(d.dots.size() * 4);
    for (size_t i = 0; i < d.dots.size(); ++i) {
        const uint32_t rgb = kPcRgb[d.dots[i] & 15];
        rgba[i * 4] = static_cast<uint8_t>(rgb >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(rgb);
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

}  // namespace

const char* graphics_mode_name(GraphicsMode mode) {
    for (const ModeName& m : kModeNames)
        if (m.mode == mode) return m.name;
    return "symbols";
}

GraphicsChoice choose_graphics_mode(std::string_view forced, std::string_view forced_by,
                                    const GraphicsSupport& support) {
    for (const ModeName& m : kModeNames)
        if (!forced.empty() && equal_ignoring_case(forced, m.name)) return {m.mode, "set by " + std::string(forced_by)};
    std::string note;
    if (!forced.empty()) note = ", " + std::string(forced_by) + " names no mode";
    if (support.kitty) return {GraphicsMode::kitty, "the terminal answered for kitty images" + note};
    if (support.iterm2) return {GraphicsMode::iterm2, "the terminal answered for iTerm2 images" + note};
    if (support.sixel) return {GraphicsMode::sixel, "the terminal answered for sixel images" + note};
    if (!support.utf8) return {GraphicsMode::ascii, "the locale is not UTF-8" + note};
    return {GraphicsMode::symbols, "the terminal answered for no images" + note};
}

GraphicsChoice graphics_mode_of_environment(const GraphicsSupport& support) {
    const char* forced = std::getenv("ORB_GRAPHICS");
    if (forced != nullptr && *forced != '\0') return choose_graphics_mode(forced, "ORB_GRAPHICS", support);
    // The settings file's line, unless it leaves the choice to the terminal.
    const std::string& setting = installation_settings().graphics;
    if (setting != "auto") return choose_graphics_mode(setting, "the graphics line of orb.conf", support);
    return choose_graphics_mode("", "ORB_GRAPHICS", support);
}

DotsPerCell dots_per_cell(GraphicsMode mode, int cell_width, int cell_height) {
    if (mode == GraphicsMode::symbols || mode == GraphicsMode::ascii) return {2, 4};
    // A terminal that did not say its cell size: a common one.
    return {cell_width > 0 ? cell_width : 10, cell_height > 0 ? cell_height : 20};
}

uint32_t pc_colour_rgb(int colour) { return kPcRgb[size_t(colour & 15)]; }

EncodedDots encode_dots(const DotPicture& dots, GraphicsMode mode, int cols, int rows) {
    EncodedDots out;
    if (cols <= 0 || rows <= 0) return out;
    const bool symbols = mode == GraphicsMode::symbols || mode == GraphicsMode::ascii;
    if (!symbols && (dots.width <= 0 || dots.height <= 0)) return out;
    std::string why;
    const auto* encoder = static_cast<const DotEncoder*>(module_symbol(kChafaModule, "orb_dot_encoder", why));
    if (encoder == nullptr) {
        // The cells say what is missing, in every mode, where the picture
        // would be.
        out.chars.assign(size_t(cols) * size_t(rows), U' ');
        const std::string message = "Charts on the terminal need " + why + ".";
        for (size_t i = 0; i < message.size() && i < out.chars.size(); ++i)
            out.chars[i] = static_cast<unsigned char>(message[i]);
        return out;
    }
    if (symbols) {
        const std::vector<uint8_t> rgba = symbol_pixels(dots, cols, rows);
        encoder->encode(rgba.data(), cols * 8, rows * 8, mode, cols, rows, out);
    } else {
        const std::vector<uint8_t> rgba = image_pixels(dots);
        encoder->encode(rgba.data(), dots.width, dots.height, mode, cols, rows, out);
    }
    return out;
}
