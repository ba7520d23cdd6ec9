// The fixed bitmap font of the printed-page pictures.
#pragma once

#include <cstdint>

// 5 x 7 dots in a 6 x 9 cell; bit 0x10 of a row is the leftmost dot.
// Characters without a glyph show a box outline; a blank and control
// characters show nothing.
const uint8_t* page_font_glyph(uint8_t ch);  // 7 rows
