/*
 * Converts between code page 437 codes, Unicode and UTF-8, and picks substitutes for terminals
 * that cannot show Unicode. One table holds the forward mapping; the reverse mapping is built from
 * it at the first lookup that needs a search, then kept. Stored text leaves through that table and
 * the UTF-8 encoder, while the decoder turns input bytes into characters one at a time. The ASCII
 * fallback builds on the line glyphs: it asks for the glyph first, and codes without one go on to
 * its letter tables.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <utility>

// Indexed by code, eight to a row, with the row's first code in hex at the end: 0x82 is the third
// entry of row 80, U+00E9. If two codes from 32 up shared a character, the reverse lookup would
// return the lower one.
const std::array<char32_t, 256> kCp437ToUnicode{
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

namespace {

// The reverse map as (Unicode, code) pairs sorted by Unicode, derived from
// the table. Codes 0-31 are left out (0 duplicates the blank; 1-31 are keys
// when typed).
struct ReverseMap {
    // 224 is the 256 codes less the 32 left out; code i is first stored at i - 32, so 0x80 starts
    // at entry 96.
    std::array<std::pair<char32_t, uint8_t>, 224> entries{};
    ReverseMap() {
        for (int i = 32; i < 256; ++i)
            entries[static_cast<size_t>(i - 32)] = {kCp437ToUnicode[static_cast<size_t>(i)], static_cast<uint8_t>(i)};
        // Pairs compare by character first, the order the binary search relies on. The table is
        // not in that order: 0x81 is U+00FC but 0x82 is U+00E9.
        std::sort(entries.begin(), entries.end());
    }
};

const ReverseMap& reverse_map() {
    static const ReverseMap map;
    return map;
}

}  // namespace

int cp437_from_unicode(char32_t u) {
    if (u < 0x20) return -1;
    // Printable ASCII has the same numbers in both sets. 0x7F must not take this shortcut: code
    // 127 shows as U+2302, so that character gives 127 and U+007F gives -1.
    if (u < 0x7F) return static_cast<int>(u);
    const auto& e = reverse_map().entries;
    // Code 0 in the probe sorts before a stored pair with the same character, so the search lands
    // on the match itself. Without a match it stops at the next larger character or at the end,
    // hence both tests below.
    auto it = std::lower_bound(e.begin(), e.end(), std::pair<char32_t, uint8_t>{u, 0});
    return (it != e.end() && it->first == u) ? it->second : -1;
}

// The first byte carries the length and the top bits, each further byte six bits more: U+2502
// becomes E2 94 82.
void append_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

std::string cp437_to_utf8(std::string_view cp437) {
    std::string out;
    // The table's characters all lie below U+10000, so a code takes at most three bytes and this
    // reservation is enough.
    out.reserve(cp437.size() * 3);
    for (char c : cp437) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(c)));
    return out;
}

// `pos` must be below text.size(), since the first byte is read before the length is checked.
size_t utf8_next(std::string_view text, size_t pos, char32_t& u) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t b0 = byte(pos);
    // Set before decoding, so that each early return below reports the replacement character.
    // Taking one byte then lets the caller resume at the next: E2 41 gives U+FFFD, then A.
    u = 0xFFFD;
    size_t len;
    char32_t value;
    if (b0 < 0x80) {
        u = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        value = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        value = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        value = b0 & 0x07;
    } else {
        // A continuation byte without a lead (80 to BF), or F8 and above, cannot start a
        // character.
        return 1;
    }
    // Must come before the loop, which reads up to len - 1 bytes past `pos`.
    if (pos + len > text.size()) return 1;
    for (size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 1;
        value = value << 6 | (byte(pos + i) & 0x3F);
    }
    // Overlong forms and surrogates are malformed.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the sequence length: C1 81 decodes to 0x41, below the 0x80 that two bytes
    // need, so it is refused.
    if (value < kMin[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    u = value;
    return len;
}

LineGlyph cp437_line_glyph(uint8_t ch) {
    using G = LineGlyph;
    // Box drawing, 0xB3 to 0xDA: single and double lines fall on the same
    // glyph, since the alternate character set has single lines only.
    static constexpr std::array<G, 0xDA - 0xB3 + 1> kBox{
        G::vline,       G::right_tee,  G::right_tee,   G::right_tee,   G::upper_right, G::upper_right,  // B3-B8
        G::right_tee,   G::vline,      G::upper_right, G::lower_right, G::lower_right, G::lower_right,  // B9-BE
        G::upper_right, G::lower_left, G::bottom_tee,  G::top_tee,     G::left_tee,    G::hline,        // BF-C4
        G::plus,        G::left_tee,   G::left_tee,    G::lower_left,  G::upper_left,  G::bottom_tee,   // C5-CA
        G::top_tee,     G::left_tee,   G::hline,       G::plus,        G::bottom_tee,  G::bottom_tee,   // CB-D0
        G::top_tee,     G::top_tee,    G::lower_left,  G::lower_left,  G::upper_left,  G::upper_left,   // D1-D6
        G::plus,        G::plus,       G::lower_right, G::upper_left,                                   // D7-DA
    };
    // The table has 40 entries in code order, so an entry added or dropped shifts those after it:
    // 0xC4 is entry 17, hline.
    if (ch >= 0xB3 && ch <= 0xDA) return kBox[ch - 0xB3];
    switch (ch) {
    case 0xB0: return G::board;
    case 0xB1:
    case 0xB2: return G::checker;
    case 0xDB:
    // The four half blocks have no glyph of their own here and become the full block.
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: return G::block;
    case 0x07:
    case 0xF9:
    case 0xFA:
    case 0xFE: return G::bullet;
    case 0x04: return G::diamond;
    case 0xF8: return G::degree;
    case 0xF1: return G::plus_minus;
    case 0xF3: return G::less_equal;
    case 0xF2: return G::greater_equal;
    case 0xE3: return G::pi;
    case 0x9C: return G::sterling;
    case 0x18:
    case 0x1E: return G::arrow_up;
    case 0x19:
    case 0x1F: return G::arrow_down;
    case 0x1B:
    case 0x11: return G::arrow_left;
    case 0x1A:
    case 0x10: return G::arrow_right;
    default: return G::none;
    }
}

char cp437_ascii_fallback(uint8_t ch) {
    if (ch == 0) return ' ';
    if (ch >= 32 && ch < 127) return static_cast<char>(ch);
    switch (cp437_line_glyph(ch)) {
    case LineGlyph::hline: return '-';
    case LineGlyph::vline: return '|';
    case LineGlyph::none: break;
    case LineGlyph::block:
    case LineGlyph::board:
    case LineGlyph::checker: return '#';
    case LineGlyph::bullet: return 'o';
    case LineGlyph::arrow_up: return '^';
    case LineGlyph::arrow_down: return 'v';
    case LineGlyph::arrow_left: return '<';
    case LineGlyph::arrow_right: return '>';
    default: return '+';
    }
    // Letters with accents fall back to the plain letter.
    static constexpr std::string_view kLatin = "CueaaaaceeeiiiAAEaAooouuyOU";  // 0x80 to 0x9A
    // One letter for each of the 27 codes, in order: 0x87 takes index 7, a plain c.
    if (ch >= 0x80 && ch <= 0x9A) return kLatin[ch - 0x80];
    if (ch >= 0xA0 && ch <= 0xA5) return "aiounN"[ch - 0xA0];
    // 0xFF is the no-break space in the table, so it shows as a blank rather than a question mark.
    if (ch == 0xFF) return ' ';
    return '?';
}
