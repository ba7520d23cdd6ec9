// The PNG codec behind png_pages.h: libpng, in the module orb-png.so (see
// platform/modules.h), so that only a program that writes or reads a
// picture loads libpng and zlib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/print_stream.h"

inline constexpr const char* kPngModule = "orb-png.so";

struct PngCodec {
    // The page as PNG bytes (one-bit greyscale, its resolution in pHYs);
    // false when libpng fails.
    bool (*encode)(const PageImage& page, std::vector<uint8_t>& png);
    // A one-bit or eight-bit greyscale PNG file as a page (any dark pixel
    // black); false when the file is not such a PNG.
    bool (*decode)(const std::string& path, PageImage& page);
};

// The module's codec (a symbol looked up by name).
extern "C" const PngCodec orb_png_codec;
