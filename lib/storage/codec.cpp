/*
 * Converts numbers, prices and text to and from their bytes in a block or record buffer. The
 * integer and price functions are built on two helpers that check each byte against the span, so a
 * field cut off by the buffer's end needs no test in the callers. Prices pass through whole
 * ten-thousandths: a float is first rounded to a count that survives decoding, then split into
 * integer part and fraction. Decoding a price edits its bytes, so price_units works on a copy.
 */
#include "storage/codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

uint8_t byte_at(std::span<const uint8_t> buffer, size_t offset) { return offset < buffer.size() ? buffer[offset] : 0; }

void set_byte(std::span<uint8_t> buffer, size_t offset, uint8_t value) {
    if (offset < buffer.size()) buffer[offset] = value;
}

}  // namespace

int64_t nearest_storable_units(float value) {
    const double v = value;
    // NaN must go before the clamp, which would let it through to llround, where it has no defined
    // result.
    if (std::isnan(v)) return 0;
    const double scaled = std::clamp(v * 10000.0, -2147483648.0, 2147483647.0);
    int64_t units = std::llround(scaled);
    // A fraction whose low byte is 0 (256, 512, ... 9984) reads back as 0,
    // so such a price is stored one ten-thousandth away, on the side nearer
    // the value, rather than losing its whole fraction.
    const int64_t fraction = units % 10000;
    // 0.02564 scales to about 256.4, rounds to 256 and is stored as 257; 0.02559 scales to about
    // 255.9, also rounds to 256 and is stored as 255.
    if (fraction != 0 && fraction % 256 == 0) units += scaled >= static_cast<double>(units) ? 1 : -1;
    return units;
}

uint16_t get_u16(std::span<const uint8_t> buffer, size_t offset) {
    return static_cast<uint16_t>(byte_at(buffer, offset) + 256 * byte_at(buffer, offset + 1));
}

int32_t get_s16(std::span<const uint8_t> buffer, size_t offset) {
    const int b0 = byte_at(buffer, offset);
    const int b1 = byte_at(buffer, offset + 1);
    if (b1 < 0x80) return b0 + 256 * b1;
    // Undoes the truncating split of put_s16: bytes 0xD4, 0xFF give -256 + (212 - 256) = -300.
    return (b1 - 256) * 256 + (b0 - 256);
}

void put_s16(std::span<uint8_t> buffer, size_t offset, int32_t value) {
    // Remainder and quotient both truncate toward zero, so -300 gives -44 and -1, stored as 0xD4,
    // 0xFF. Two's complement would give 0xD4, 0xFE, so shifts cannot replace this without changing
    // the stored form.
    set_byte(buffer, offset, static_cast<uint8_t>(value % 256));
    set_byte(buffer, offset + 1, static_cast<uint8_t>(value / 256));
}

uint32_t get_u32(std::span<const uint8_t> buffer, size_t offset) {
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // reach the sign bit of an int.
    return static_cast<uint32_t>(byte_at(buffer, offset)) | static_cast<uint32_t>(byte_at(buffer, offset + 1)) << 8 |
           static_cast<uint32_t>(byte_at(buffer, offset + 2)) << 16 |
           static_cast<uint32_t>(byte_at(buffer, offset + 3)) << 24;
}

uint64_t get_u64(std::span<const uint8_t> buffer, size_t offset) {
    uint64_t v = 0;
    for (size_t i = 8; i-- > 0;) v = v << 8 | byte_at(buffer, offset + i);
    return v;
}

void put_u64(std::span<uint8_t> buffer, size_t offset, uint64_t value) {
    for (size_t i = 0; i < 8 && offset + i < buffer.size(); ++i)
        buffer[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_s32(std::span<uint8_t> buffer, size_t offset, int32_t value) {
    // 16909060 (0x01020304) is stored as 4, 3, 2, 1. Negative values follow the truncating
    // remainders, not two's complement: -1 becomes 0xFF, 0, 0, 0.
    const int32_t low24 = value % 16777216;
    const int32_t low16 = low24 % 65536;
    set_byte(buffer, offset, static_cast<uint8_t>(low16 % 256));
    set_byte(buffer, offset + 1, static_cast<uint8_t>(low16 / 256));
    set_byte(buffer, offset + 2, static_cast<uint8_t>(low24 / 65536));
    set_byte(buffer, offset + 3, static_cast<uint8_t>(value / 16777216));
}

void put_s32(int32_t value, std::span<uint8_t> buffer) { put_s32(buffer, 0, value); }

void put_price(std::span<uint8_t> buffer, size_t offset, float value) {
    // The nearest ten-thousandth, not the truncated one: the float nearest a
    // typed 30.535 lies just below it and would be stored as 30.5349, and a
    // price read back and stored again would lose a ten-thousandth each time.
    put_price_units(buffer, offset, nearest_storable_units(value));
}

void put_price_units(std::span<uint8_t> buffer, size_t offset, int64_t units) {
    // 305350 splits into 30 and 5350 and is stored as 0x1E, 0xFF, 0xE6, 0x14.
    const int32_t whole = static_cast<int32_t>(units / 10000);
    const int32_t fraction = static_cast<int32_t>(units % 10000);
    put_s16(buffer, offset, whole);
    put_s16(buffer, offset + 2, fraction);
    // The marker must follow put_s16, which has just written this byte as the high half of the
    // integer part.
    if (whole < 256) set_byte(buffer, offset + 1, kPriceMarker);
}

void put_price(float value, std::span<uint8_t> buffer) { put_price(buffer, 0, value); }

int64_t storable_units(int64_t units, bool exact_above) {
    const int64_t fraction = units % 10000;
    // With fraction 512, 10512 becomes 10513 or 10511. Either neighbour has a nonzero low byte, so
    // one step is enough, and it cannot reach the next whole number.
    if (fraction != 0 && fraction % 256 == 0) units += exact_above ? 1 : -1;
    return units;
}

int64_t price_units(std::span<const uint8_t> buffer, size_t offset) {
    std::array<uint8_t, 4> field{};
    for (size_t i = 0; i < field.size(); ++i) field[i] = byte_at(buffer, offset + i);
    // Rounding removes the small error of the division by 10000 inside get_price.
    return std::llround(get_price(field, 0) * 10000.0);
}

// The two edits look at the field at the given offset (every caller passes a
// buffer that starts at the price field and offset 0, where this is the same
// as looking at the first four bytes of the buffer).
double get_price(std::span<uint8_t> buffer, size_t offset) {
    // Both edits must come before the decoding: with the marker left in, 0x1E, 0xFF would read as
    // 65310 instead of 30. Decoding the edited field again gives the same value.
    if (byte_at(buffer, offset + 1) == kPriceMarker) set_byte(buffer, offset + 1, 0);
    if (byte_at(buffer, offset + 2) == 0) set_byte(buffer, offset + 3, 0);
    const uint16_t whole = get_u16(buffer, offset);
    const uint16_t fraction = get_u16(buffer, offset + 2);
    return whole + fraction / 10000.0;
}

int put_bytes(std::span<uint8_t> buffer, size_t offset, size_t n, const void* source) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    // The source must hold all n bytes, even when the buffer's end cuts the copy short.
    for (size_t i = 0; i < n; ++i) set_byte(buffer, offset + i, bytes[i]);
    return static_cast<int>(n);
}

void get_bytes(std::span<const uint8_t> buffer, size_t offset, size_t n, std::span<char> destination) {
    if (destination.empty()) return;
    const size_t count = std::min(n, destination.size() - 1);
    for (size_t i = 0; i < count; ++i) destination[i] = static_cast<char>(byte_at(buffer, offset + i));
    destination[count] = '\0';
}

void put_text(std::span<uint8_t> buffer, size_t offset, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) set_byte(buffer, offset + i, static_cast<uint8_t>(text[i]));
}

void put_text_padded(std::span<uint8_t> buffer, size_t offset, std::string_view text, size_t width) {
    put_text(buffer, offset, text);
    // Zeroing the rest of the field keeps the tail of a longer, older text from showing after the
    // new one.
    for (size_t i = text.size(); i < width; ++i) set_byte(buffer, offset + i, 0);
}

void get_text(std::span<const uint8_t> buffer, size_t offset, size_t n, std::span<char> destination) {
    if (destination.empty()) return;
    const size_t limit = std::min(n, destination.size() - 1);
    size_t i = 0;
    // Unlike get_bytes, this stops at the end of the buffer instead of copying zeros for the
    // missing bytes.
    for (; i < limit && offset + i < buffer.size(); ++i) {
        const uint8_t c = buffer[offset + i];
        if (c == 0) break;
        destination[i] = static_cast<char>(c);
    }
    destination[i] = '\0';
}

int copy_substring(std::string_view source, std::span<char> destination, int start, int length) {
    if (start < 0) return -1;
    if (length <= 0) return -2;
    const size_t zero = source.find('\0');
    const size_t text_length = zero == std::string_view::npos ? source.size() : zero;
    // A start exactly at the end of the text is accepted and gives an empty string.
    if (static_cast<size_t>(start) > text_length) return -3;
    if (destination.empty()) return 0;
    // length counts the terminator: from ABCDEF, start 2 and length 3 copy CD and return 2 if the
    // destination has room.
    const size_t limit = std::min(static_cast<size_t>(length - 1), destination.size() - 1);
    size_t i = 0;
    while (i < limit && start + i < text_length) {
        destination[i] = source[start + i];
        ++i;
    }
    destination[i] = '\0';
    return static_cast<int>(i);
}

std::string_view text_view(std::span<const char> field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    // The view points into the field itself, so it lasts only as long as those bytes, and a field
    // filled to its width has no zero byte after the text.
    return std::string_view(field.data(), static_cast<size_t>(end - field.begin()));
}

std::string_view text_view(std::span<const uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string_view(reinterpret_cast<const char*>(field.data()), static_cast<size_t>(end - field.begin()));
}
