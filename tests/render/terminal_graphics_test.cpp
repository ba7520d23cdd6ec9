// The images of the terminal graphics read back: sixel through libsixel's
// decoder, kitty by its own base64 chunks, each compared pixel by pixel with
// the dots it was made of; the symbols against the braille pattern of each
// cell's dots; and the choice of the mode.
#include "render/terminal_graphics.h"

#include <gtest/gtest.h>
#include <sixel.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Dots of a few colours: a frame, a diagonal, a block and a stripe.
DotPicture fixture(int width, int height) {
    DotPicture d(width, height);
    for (int x = 0; x < width; ++x) {
        d.set(x, 0, 15);
        d.set(x, height - 1, 15);
        d.set(x, x * height / width, 10);
    }
    for (int y = 0; y < height; ++y) d.set(0, y, 12);
    for (int y = height / 3; y < height / 2; ++y)
        for (int x = width / 2; x < width / 2 + 5; ++x) d.set(x, y, 14);
    return d;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb rgb_of(uint32_t v) { return {int(v >> 16), int((v >> 8) & 255), int(v & 255)}; }
// Sixel gives its palette in percent: a channel comes back within 3 of its value.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Compares an image of RGB pixels with the dots' colours.
::testing::AssertionResult same_pixels(const DotPicture& d, int width, int height, const std::vector<Rgb>& px,
                                       int tolerance = 0) {
    if (width != d.width || height != d.height)
        return ::testing::AssertionFailure()
               << "image " << width << "x" << height << ", dots " << d.width << "x" << d.height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!near(px[size_t(y * width + x)], rgb_of(pc_colour_rgb(d.at(x, y))), tolerance))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is not colour " << int(d.at(x, y));
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> base64_decode(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        if (v < 0) continue;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

TEST(TerminalGraphics, SixelImageDecodesToTheDots) {
    const DotPicture d = fixture(40, 36);  // 4 x 3 cells of 10 x 12 pixels
    const EncodedDots e = encode_dots(d, GraphicsMode::sixel, 4, 3);
    ASSERT_EQ(e.image.rfind("\033P", 0), 0u) << "a sixel image begins with DCS";
    std::string bytes = e.image;
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0, height = 0, colours = 0;
    ASSERT_EQ(sixel_decode_raw(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()), &pixels, &width,
                               &height, &palette, &colours, nullptr),
              SIXEL_OK);
    std::vector<Rgb> px(size_t(width) * size_t(height));
    for (size_t i = 0; i < px.size(); ++i) {
        const unsigned char* p = palette + 3 * size_t(pixels[i]);
        px[i] = {p[0], p[1], p[2]};
    }
    EXPECT_TRUE(same_pixels(d, width, height, px, 3));
    std::free(pixels);
    std::free(palette);
}

TEST(TerminalGraphics, KittyImageDecodesToTheDots) {
    const DotPicture d = fixture(40, 36);
    const EncodedDots e = encode_dots(d, GraphicsMode::kitty, 4, 3);
    // The chunks: ESC _ G keys ; base64 ESC \ ; the first names the format.
    std::vector<uint8_t> rgba;  // each chunk is base64 of its own
    int width = 0, height = 0, format = 0;
    for (size_t at = e.image.find("\033_G"); at != std::string::npos; at = e.image.find("\033_G", at + 1)) {
        const size_t semi = e.image.find(';', at);
        const size_t end = e.image.find("\033\\", at);
        ASSERT_NE(end, std::string::npos);
        const std::string keys = e.image.substr(at + 3, std::min(semi, end) - at - 3);
        if (const size_t f = keys.find("f="); f != std::string::npos) format = std::atoi(keys.c_str() + f + 2);
        if (const size_t s = keys.find("s="); s != std::string::npos) width = std::atoi(keys.c_str() + s + 2);
        if (const size_t v = keys.find("v="); v != std::string::npos) height = std::atoi(keys.c_str() + v + 2);
        if (semi < end) {
            const std::vector<uint8_t> bytes = base64_decode(e.image.substr(semi + 1, end - semi - 1));
            rgba.insert(rgba.end(), bytes.begin(), bytes.end());
        }
    }
    ASSERT_EQ(format, 32) << "RGBA";
    ASSERT_EQ(rgba.size(), size_t(width) * size_t(height) * 4);
    std::vector<Rgb> px(size_t(width) * size_t(height));
    for (size_t i = 0; i < px.size(); ++i) px[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
    EXPECT_TRUE(same_pixels(d, width, height, px));
}

TEST(TerminalGraphics, EachBrailleCellIsThePatternOfItsDots) {
    DotPicture d(2 * 30, 4 * 5);
    for (int x = 0; x < d.width; ++x)
        for (int y = 0; y < d.height; ++y)
            if ((x * 7 + y * 3) % 5 < 2 || x == y) d.set(x, y, 7);
    const EncodedDots e = encode_dots(d, GraphicsMode::symbols, 30, 5);
    static constexpr int kBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 30; ++c) {
            int bits = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (d.at(2 * c + dx, 4 * r + dy)) bits |= kBit[dy][dx];
            EXPECT_EQ(uint32_t(e.chars[size_t(r * 30 + c)]), 0x2800u + uint32_t(bits)) << "cell " << c << "," << r;
        }
    const EncodedDots a = encode_dots(d, GraphicsMode::ascii, 30, 5);
    for (char32_t ch : a.chars) EXPECT_LT(uint32_t(ch), 128u) << "plain characters only";
}

TEST(TerminalGraphics, ModeIsForcedOrWhatTheTerminalAnsweredFor) {
    GraphicsSupport none;
    GraphicsSupport sixel;
    sixel.sixel = true;
    GraphicsSupport all = sixel;
    all.kitty = all.iterm2 = true;
    GraphicsSupport latin1;
    latin1.utf8 = false;
    const struct {
        const char* forced;
        GraphicsSupport support;
        GraphicsMode mode;
        const char* reason;
    } cases[] = {
        {"", none, GraphicsMode::symbols, "the terminal answered for no images"},
        {"", sixel, GraphicsMode::sixel, "the terminal answered for sixel images"},
        {"", all, GraphicsMode::kitty, "the terminal answered for kitty images"},
        {"", latin1, GraphicsMode::ascii, "the locale is not UTF-8"},
        {"SIXEL", none, GraphicsMode::sixel, "set by ORB_GRAPHICS"},
        {"ascii", all, GraphicsMode::ascii, "set by ORB_GRAPHICS"},
        {"pixels", sixel, GraphicsMode::sixel, "the terminal answered for sixel images, ORB_GRAPHICS names no mode"},
    };
    for (const auto& c : cases) {
        const GraphicsChoice g = choose_graphics_mode(c.forced, "ORB_GRAPHICS", c.support);
        EXPECT_EQ(g.mode, c.mode) << c.forced;
        EXPECT_EQ(g.reason, c.reason) << c.forced;
    }
}

}  // namespace
