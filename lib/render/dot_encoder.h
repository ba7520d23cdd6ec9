// The encoder behind encode_dots: Chafa, in the module orb-chafa.so (see
// platform/modules.h), so that only the chart view loads Chafa and GLib.
#pragma once

#include <cstdint>

#include "render/terminal_graphics.h"

inline constexpr const char* kChafaModule = "orb-chafa.so";

struct DotEncoder {
    // The RGBA pixels (width x height, 8 x 8 a cell in the symbol modes) as
    // `cols` x `rows` cells of the mode: out.chars for the symbol modes, the
    // image's escape sequence in out.image for the others.
    void (*encode)(const uint8_t* rgba, int width, int height, GraphicsMode mode, int cols, int rows, EncodedDots& out);
};

// The module's encoder (a symbol looked up by name).
extern "C" const DotEncoder orb_dot_encoder;
