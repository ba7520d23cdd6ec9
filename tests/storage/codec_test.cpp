/*
 * Writes numbers, prices and texts into byte buffers, compares the exact bytes and reads them
 * back. Numbers are stored low byte first. A price takes four bytes, two for the whole part and
 * two for the fraction in ten-thousandths. Reading a price can change its bytes, so those are
 * compared after the read as well. Some values do not come back as they were written, and the
 * tables hold those results too.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies n bytes from an offset so that they can be compared with a byte list. The range must lie
// inside the span, as it is not checked here.
Bytes bytes_of(std::span<const uint8_t> s, size_t from, size_t n) {
    return Bytes(s.begin() + from, s.begin() + from + n);
}

TEST(Codec, SixteenBitForms) {
    struct Case {
        int32_t value;
        Bytes stored;
        int32_t signed_back;
        uint16_t unsigned_back;
    };
    // The split truncates towards zero: -300 is -1 * 256 - 44, stored as D4 FF. The signed read
    // takes the negative low part into account and returns -300, while the unsigned read sees
    // 0xFFD4 = 65492.
    const Case cases[] = {
        {300, {0x2C, 0x01}, 300, 300},
        {-300, {0xD4, 0xFF}, -300, 65492},
        {0, {0x00, 0x00}, 0, 0},
        {32767, {0xFF, 0x7F}, 32767, 32767},
        // The stored form cannot tell -1..-255 from 1..255 (second byte 0),
        // and reads a negative multiple of 256 back 256 lower.
        {-1, {0xFF, 0x00}, 255, 255},
        {-256, {0x00, 0xFF}, -512, 65280},
    };
    for (const Case& c : cases) {
        // The number goes to bytes 1 and 2; the 0xAA on both sides shows a write that is too wide
        // or misplaced.
        std::array<uint8_t, 4> buf{0xAA, 0xAA, 0xAA, 0xAA};
        put_s16(buf, 1, c.value);
        EXPECT_EQ(bytes_of(buf, 1, 2), c.stored) << c.value;
        EXPECT_EQ(buf[0], 0xAA) << c.value;
        EXPECT_EQ(buf[3], 0xAA) << c.value;
        EXPECT_EQ(get_s16(buf, 1), c.signed_back) << c.value;
        EXPECT_EQ(get_u16(buf, 1), c.unsigned_back) << c.value;
    }
}

TEST(Codec, ThirtyTwoBitForm) {
    struct Case {
        int32_t value;
        Bytes stored;
        uint32_t back;
    };
    // For -65536 only the third remainder is -1, stored as FF, and the others are 0, so it reads
    // back as 0x00FF0000.
    const Case cases[] = {
        {0x12345678, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {123456, {0x40, 0xE2, 0x01, 0x00}, 123456},
        {2147483647, {0xFF, 0xFF, 0xFF, 0x7F}, 2147483647u},
        // Negative values are written with truncating remainders: -1 leaves
        // the remainder -1 only in the lowest byte.
        {-1, {0xFF, 0x00, 0x00, 0x00}, 255},
        {-65536, {0x00, 0x00, 0xFF, 0x00}, 0x00FF0000},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 6> buf{};
        buf.fill(0xAA);
        put_s32(c.value, std::span<uint8_t>(buf).subspan(1));
        EXPECT_EQ(bytes_of(buf, 1, 4), c.stored) << c.value;
        EXPECT_EQ(buf[5], 0xAA);
        EXPECT_EQ(get_u32(buf, 1), c.back) << c.value;
        // The form that takes an offset must store the same bytes as the one that writes to the
        // start of a span.
        std::array<uint8_t, 6> at{};
        put_s32(at, 2, c.value);
        EXPECT_EQ(bytes_of(at, 2, 4), c.stored) << c.value;
    }
}

TEST(Codec, PriceFormWithMarker) {
    struct Case {
        float value;
        Bytes stored;
        double back;
        Bytes after_read;
    };
    // For 12.5 the whole part is 0C and the fraction 5000 = 0x1388 is stored as 88 13. A whole
    // part below 256 leaves its second byte free, and that byte takes the marker FF. From 256 on
    // the byte is part of the number, as in 2C 01 for 300.
    const Case cases[] = {
        {12.5f, {0x0C, 0xFF, 0x88, 0x13}, 12.5, {0x0C, 0x00, 0x88, 0x13}},
        {300.25f, {0x2C, 0x01, 0xC4, 0x09}, 300.25, {0x2C, 0x01, 0xC4, 0x09}},
        {0.0f, {0x00, 0xFF, 0x00, 0x00}, 0.0, {0x00, 0x00, 0x00, 0x00}},
        {255.9375f, {0xFF, 0xFF, 0x9F, 0x24}, 255.9375, {0xFF, 0x00, 0x9F, 0x24}},
        {256.0f, {0x00, 0x01, 0x00, 0x00}, 256.0, {0x00, 0x01, 0x00, 0x00}},
        {1000.0625f, {0xE8, 0x03, 0x71, 0x02}, 1000.0625, {0xE8, 0x03, 0x71, 0x02}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 4> buf{};
        put_price(c.value, buf);
        EXPECT_EQ(Bytes(buf.begin(), buf.end()), c.stored) << c.value;
        EXPECT_DOUBLE_EQ(get_price(buf, 0), c.back) << c.value;
        // The read replaced the marker by 0 in the buffer itself, so a caller that needs the
        // stored form must keep a copy.
        EXPECT_EQ(Bytes(buf.begin(), buf.end()), c.after_read) << c.value;
    }
}

TEST(Codec, PriceIsStoredAsTheNearestTenThousandthThatReadsBack) {
    struct Case {
        float value;
        double back;
    };
    const Case cases[] = {
        {30.535f, 30.535},                         // the float lies just below: truncation stored 30.5349
        {0.1f, 0.1},                               // likewise
        {12.64f, 12.6401},                         // 6400 would read back as 12.00
        {12.6399f, 12.6399}, {7.0256f, 7.0255},    // 256 ten-thousandths: one step, to the side the float lies on
        {7.02561f, 7.0257},  {255.99999f, 256.0},  // rounds up into 256: no marker byte then
        {99.99996f, 100.0},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 4> buf{};
        put_price(c.value, buf);
        EXPECT_NEAR(get_price(buf, 0), c.back, 1e-9) << c.value;
    }
    std::array<uint8_t, 4> buf{};
    // The fraction rounds to 10000 ten-thousandths, which carries into the whole part and makes it
    // 256, stored as 00 01.
    put_price(255.99999f, buf);
    EXPECT_EQ(Bytes(buf.begin(), buf.end()), (Bytes{0x00, 0x01, 0x00, 0x00}));
    // Read back and stored again, a price keeps its value.
    float price = 30.535f;
    // Repeated rounds would add up any loss, so a price that sank by one step each time would
    // fail.
    for (int i = 0; i < 5; ++i) {
        put_price(price, buf);
        price = static_cast<float>(get_price(buf, 0));
    }
    EXPECT_NEAR(price, 30.535, 1e-5);
}

TEST(Codec, PriceFractionWithLowByteZeroReadsAsZero) {
    // The decoder clears the fraction's high byte when its low byte is 0:
    // 256, 512, ... 9984 ten-thousandths are lost.
    for (int fraction = 256; fraction <= 9984; fraction += 256) {
        // The fraction has low byte 0 and high byte 1 to 39, the values that the decoder takes for
        // no fraction.
        std::array<uint8_t, 4> buf{0x05, 0x00, 0x00, static_cast<uint8_t>(fraction / 256)};
        EXPECT_DOUBLE_EQ(get_price(buf, 0), 5.0) << fraction;
        // The cleared high byte is written back, so the fraction is gone from the buffer too.
        EXPECT_EQ(buf[3], 0) << fraction;
    }
    std::array<uint8_t, 4> kept{0x05, 0xFF, 0x01, 0x01};  // fraction 257 survives
    EXPECT_DOUBLE_EQ(get_price(kept, 0), 5.0257);
}

TEST(Codec, PriceAtAnOffsetEditsThatField) {
    // The first four bytes also look like a price with a marker and a fraction whose low byte is
    // 0. A read at offset 4 must leave them as they are.
    std::array<uint8_t, 8> buf{0x01, 0xFF, 0x00, 0x07, 0x0C, 0xFF, 0x88, 0x13};
    EXPECT_DOUBLE_EQ(get_price(buf, 4), 12.5);
    EXPECT_EQ(Bytes(buf.begin(), buf.end()), (Bytes{0x01, 0xFF, 0x00, 0x07, 0x0C, 0x00, 0x88, 0x13}));
    std::array<uint8_t, 8> out{};
    put_price(out, 2, 300.25f);
    EXPECT_EQ(bytes_of(out, 2, 4), (Bytes{0x2C, 0x01, 0xC4, 0x09}));
}

TEST(Codec, TextsAndBytes) {
    std::array<uint8_t, 12> buf{};
    buf.fill(0xEE);
    put_text_padded(buf, 1, "ABC", 8);
    // Three letters and five zeros fill the width of 8, bytes 1 to 8.
    EXPECT_EQ(Bytes(buf.begin(), buf.end()), (Bytes{0xEE, 'A', 'B', 'C', 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE}));
    // The width is not a limit.
    put_text_padded(buf, 0, "LONGER", 3);
    EXPECT_EQ(bytes_of(buf, 0, 7), (Bytes{'L', 'O', 'N', 'G', 'E', 'R', 0}));
    put_text(buf, 9, "XY");
    // No terminator is written: the byte after "XY" keeps its 0xEE.
    EXPECT_EQ(bytes_of(buf, 9, 3), (Bytes{'X', 'Y', 0xEE}));

    const std::array<uint8_t, 4> src{0x41, 0x42, 0x00, 0x43};
    std::array<char, 5> out{};
    out.fill('#');
    get_bytes(src, 0, 3, out);
    // The zero inside the source is copied like any other byte and a terminator follows the three
    // bytes. The explicit length 5 keeps both zeros in the comparison.
    EXPECT_EQ(std::string(out.data(), 5), std::string("AB\0\0#", 5));

    std::array<char, 8> text{};
    text.fill('#');
    // The text ends at the zero in byte 2, although the length of 8 reaches past the source.
    get_text(src, 0, 8, text);
    EXPECT_STREQ(text.data(), "AB");
    get_text(std::array<uint8_t, 3>{'X', 'Y', 'Z'}, 0, 2, text);
    EXPECT_STREQ(text.data(), "XY");

    const uint8_t raw[] = {1, 2, 3};
    EXPECT_EQ(put_bytes(buf, 4, 3, raw), 3);
    EXPECT_EQ(bytes_of(buf, 4, 3), (Bytes{1, 2, 3}));
}

TEST(Codec, CopySubstring) {
    struct Case {
        int start, length, result;
        std::string copied;
    };
    // The length includes the terminator: 3 from position 2 copies "CD" and returns 2, and a
    // length of 1 copies nothing. Starting exactly at the end, 6, gives an empty text. A negative
    // start gives -1, a length below 1 gives -2 and a start past the end gives -3.
    const Case cases[] = {
        {2, 3, 2, "CD"}, {0, 10, 6, "ABCDEF"}, {6, 3, 0, ""},   {5, 9, 1, "F"}, {7, 3, -3, ""},
        {-1, 3, -1, ""}, {2, 0, -2, ""},       {2, -4, -2, ""}, {0, 1, 0, ""},
    };
    for (const Case& c : cases) {
        std::array<char, 16> dest{};
        dest.fill('#');
        EXPECT_EQ(copy_substring("ABCDEF", dest, c.start, c.length), c.result) << c.start << "," << c.length;
        if (c.result >= 0) {
            EXPECT_EQ(std::string(dest.data()), c.copied) << c.start << "," << c.length;
        }
    }
    // A destination smaller than the length is never overrun.
    std::array<char, 3> small{};
    // Three bytes hold two letters and the terminator, whatever length is asked for.
    EXPECT_EQ(copy_substring("ABCDEF", small, 0, 10), 2);
    EXPECT_STREQ(small.data(), "AB");
}

TEST(Codec, ReadsAndWritesStayInsideTheBuffer) {
    std::array<uint8_t, 3> buf{0x11, 0x22, 0x33};
    EXPECT_EQ(get_u16(buf, 2), 0x33);
    // Only bytes 22 and 33 exist from offset 1, and the two missing high bytes count as 0.
    EXPECT_EQ(get_u32(buf, 1), 0x3322u);
    EXPECT_EQ(get_u16(buf, 100), 0);
    put_s32(buf, 1, 0x7F7F7F7F);
    put_price(buf, 2, 12.5f);
    put_text_padded(buf, 2, "ABCDEF", 10);
    // Each write above begins behind byte 0 and runs past the end, so this byte must be unchanged.
    EXPECT_EQ(buf[0], 0x11);
    std::array<char, 4> out{};
    get_bytes(buf, 2, 3, out);  // bytes past the end read as 0
    EXPECT_EQ(out[1], 0);
}

TEST(Codec, TextViewOfFixedField) {
    const std::array<char, 4> full{'A', 'B', 'C', 'D'};
    const std::array<char, 4> ended{'A', 0, 'C', 'D'};
    // A full field has no terminator, so the view must end at the size of the array; otherwise it
    // ends before the first zero.
    EXPECT_EQ(text_view(full), "ABCD");
    EXPECT_EQ(text_view(ended), "A");
}

}  // namespace
