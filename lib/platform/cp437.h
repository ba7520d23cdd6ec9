// Code page 437, the character set of the screen cells and of every stored
// text, and its mapping to Unicode for the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character each code shows as. Code 0 shows as a blank; codes
// 1-31 and 127 are the display glyphs of the PC (☺ ♥ ► ⌂ ...).
extern const std::array<char32_t, 256> kCp437ToUnicode;

inline char32_t cp437_to_unicode(uint8_t ch) { return kCp437ToUnicode[ch]; }

// The code of a Unicode character, derived from the table; -1 when code
// page 437 does not hold it. Space gives 32 (not 0); characters below 32
// give -1, since typed control characters are keys, not glyphs.
int cp437_from_unicode(char32_t u);

// UTF-8 of code page 437 text (every byte, a zero byte as a blank).
std::string cp437_to_utf8(std::string_view cp437);
void append_utf8(std::string& out, char32_t u);

// Decodes one UTF-8 character at `pos`: sets `u` and returns the bytes it
// took (at least 1). A malformed or truncated sequence gives U+FFFD and 1.
size_t utf8_next(std::string_view text, size_t pos, char32_t& u);

// For a terminal that cannot show Unicode: the line-drawing glyph of its
// alternate character set that stands for a code, or none.
enum class LineGlyph : uint8_t {
    none,
    hline,
    vline,
    upper_left,
    upper_right,
    lower_right,
    lower_left,
    left_tee,
    right_tee,
    top_tee,
    bottom_tee,
    plus,
    block,
    board,
    checker,
    bullet,
    degree,
    plus_minus,
    less_equal,
    greater_equal,
    pi,
    sterling,
    arrow_up,
    arrow_down,
    arrow_left,
    arrow_right,
    diamond,
};
LineGlyph cp437_line_glyph(uint8_t ch);

// A printable ASCII character that stands for a code on such a terminal:
// the code itself for 32-126, a look-alike for line drawing and common
// letters (a frame becomes "+", "-", "|"), else "?"; 0 gives a blank.
char cp437_ascii_fallback(uint8_t ch);
