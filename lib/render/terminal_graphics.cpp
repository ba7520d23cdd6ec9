#include "base/installation_settings.h"
#include "render/terminal_graphics.h"

#include <chafa.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "base/text_buffer.h"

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

struct ChafaDeleter {
    void operator()(ChafaCanvasConfig* c) const { chafa_canvas_config_unref(c); }
    void operator()(ChafaCanvas* c) const { chafa_canvas_unref(c); }
    void operator()(ChafaSymbolMap* m) const { chafa_symbol_map_unref(m); }
};
template <typename T>
using ChafaPtr = std::unique_ptr<T, ChafaDeleter>;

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

ChafaTermInfo* escape_forms() {
    // The sequences of the image forms themselves; which form a terminal
    // takes was asked of the terminal, not read from this.
    static ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    return info;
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
    ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
    chafa_canvas_config_set_geometry(config.get(), cols, rows);
    chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
    const bool symbols = mode == GraphicsMode::symbols || mode == GraphicsMode::ascii;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ChafaPtr<ChafaSymbolMap> map;
    if (symbols) {
        width = cols * 8;
        height = rows * 8;
        chafa_canvas_config_set_cell_geometry(config.get(), 8, 8);
        chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_FGBG);
        chafa_canvas_config_set_fg_color(config.get(), 0xFFFFFF);
        chafa_canvas_config_set_bg_color(config.get(), 0x000000);
        map.reset(chafa_symbol_map_new());
        chafa_symbol_map_add_by_tags(map.get(), mode == GraphicsMode::symbols
                                                    ? ChafaSymbolTags(CHAFA_SYMBOL_TAG_BRAILLE)
                                                    : ChafaSymbolTags(CHAFA_SYMBOL_TAG_ASCII));
        chafa_canvas_config_set_symbol_map(config.get(), map.get());
        // Two colours and dots that are whole symbols: the quickest search
        // finds each cell's pattern.
        chafa_canvas_config_set_work_factor(config.get(), 0.0f);
        rgba = symbol_pixels(dots, cols, rows);
    } else {
        width = dots.width;
        height = dots.height;
        if (width <= 0 || height <= 0) return out;
        chafa_canvas_config_set_cell_geometry(config.get(), width / cols > 0 ? width / cols : 1,
                                              height / rows > 0 ? height / rows : 1);
        chafa_canvas_config_set_pixel_mode(config.get(), mode == GraphicsMode::sixel   ? CHAFA_PIXEL_MODE_SIXELS
                                                         : mode == GraphicsMode::kitty ? CHAFA_PIXEL_MODE_KITTY
                                                                                       : CHAFA_PIXEL_MODE_ITERM2);
        chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_INDEXED_240);
        rgba = image_pixels(dots);
    }
    ChafaPtr<ChafaCanvas> canvas(chafa_canvas_new(config.get()));
    chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height, width * 4);
    if (symbols) {
        out.chars.resize(size_t(cols) * size_t(rows));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                out.chars[size_t(r) * size_t(cols) + size_t(c)] = chafa_canvas_get_char_at(canvas.get(), c, r);
        return out;
    }
    GString* text = chafa_canvas_print(canvas.get(), escape_forms());
    out.image.assign(text->str, text->len);
    g_string_free(text, TRUE);
    return out;
}
