// The module orb-chafa.so: pictures of dots for the terminal through Chafa.
#include "render/dot_encoder.h"

#include <chafa.h>

#include <memory>

namespace {

// One deleter for the three Chafa types, chosen by overload. Each call drops one reference, and
// unique_ptr makes no call for a null pointer, such as the unused map of the image modes.
struct ChafaDeleter {
    void operator()(ChafaCanvasConfig* c) const { chafa_canvas_config_unref(c); }
    void operator()(ChafaCanvas* c) const { chafa_canvas_unref(c); }
    void operator()(ChafaSymbolMap* m) const { chafa_symbol_map_unref(m); }
};
template <typename T>
using ChafaPtr = std::unique_ptr<T, ChafaDeleter>;

// Looked up on the first call and kept for the life of the process; callers must not release it.
ChafaTermInfo* escape_forms() {
    // The sequences of the image forms themselves; which form a terminal
    // takes was asked of the terminal, not read from this.
    static ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    return info;
}

// Sets up a canvas for the mode, draws the pixels on it, then reads it back cell by cell or as one
// escape sequence. cols and rows must not be 0, because the image modes divide by them.
void encode(const uint8_t* rgba, int width, int height, GraphicsMode mode, int cols, int rows, EncodedDots& out) {
    ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
    chafa_canvas_config_set_geometry(config.get(), cols, rows);
    // Dithering and preprocessing would alter the dots, so both are off.
    chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
    const bool symbols = mode == GraphicsMode::symbols || mode == GraphicsMode::ascii;
    ChafaPtr<ChafaSymbolMap> map;
    if (symbols) {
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
    } else {
        // Pixels per cell, rounded down but at least 1: 640 pixels over 80 columns give 8, while
        // 40 over 80 would give 0.
        chafa_canvas_config_set_cell_geometry(config.get(), width / cols > 0 ? width / cols : 1,
                                              height / rows > 0 ? height / rows : 1);
        // A mode that is neither sixel nor kitty takes the iTerm2 form here.
        chafa_canvas_config_set_pixel_mode(config.get(), mode == GraphicsMode::sixel   ? CHAFA_PIXEL_MODE_SIXELS
                                                         : mode == GraphicsMode::kitty ? CHAFA_PIXEL_MODE_KITTY
                                                                                       : CHAFA_PIXEL_MODE_ITERM2);
        chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_INDEXED_240);
    }
    ChafaPtr<ChafaCanvas> canvas(chafa_canvas_new(config.get()));
    // The rows must be packed without padding, four bytes a pixel, since the stride is given as
    // width * 4.
    chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba, width, height, width * 4);
    if (symbols) {
        // One character a cell, row after row: with 80 columns, row 2 column 5 is entry 165.
        out.chars.resize(size_t(cols) * size_t(rows));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                out.chars[size_t(r) * size_t(cols) + size_t(c)] = chafa_canvas_get_char_at(canvas.get(), c, r);
        return;
    }
    GString* text = chafa_canvas_print(canvas.get(), escape_forms());
    // Copied by length, not up to a zero byte; the GString and its buffer are then freed together.
    out.image.assign(text->str, text->len);
    g_string_free(text, TRUE);
}

}  // namespace

// C linkage keeps the name unmangled, so that a lookup by name finds it.
extern "C" const DotEncoder orb_dot_encoder{encode};
