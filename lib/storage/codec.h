// Field codec: the byte forms of the fields inside a block or record buffer.
//
// Every multi-byte field is little-endian and decoded byte by byte, so the
// stored form does not depend on the machine. Offsets are byte offsets from
// the start of the buffer. Each operation is bounded by the span it gets:
// a read that would pass the end of the buffer reads the missing bytes as 0,
// a write that would pass it writes nothing beyond the end.
//
//   Field           Width  Stored form
//   unsigned 16     2      low byte, high byte
//   signed 16       2      v % 256, v / 256 (truncating), low 8 bits of each
//   32-bit          4      the truncating remainders of v by 2^24, 2^16, 256;
//                          read back as an unsigned little-endian value
//   price           4      integer part (signed 16), then the fraction in
//                          ten-thousandths (signed 16); below 256.0 the
//                          second byte holds the marker 0xFF instead of 0
//   bytes           n      raw bytes, no terminator
//   text            <= n   the characters, zero bytes up to the field width
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

// Byte 1 of a price whose integer part is below 256.
inline constexpr uint8_t kPriceMarker = 0xFF;

uint16_t get_u16(std::span<const uint8_t> buffer, size_t offset);
// Second byte below 0x80: little-endian; otherwise (b1 - 256) * 256 + (b0 - 256).
int32_t get_s16(std::span<const uint8_t> buffer, size_t offset);
void put_s16(std::span<uint8_t> buffer, size_t offset, int32_t value);

uint32_t get_u32(std::span<const uint8_t> buffer, size_t offset);
// Unsigned 64-bit little-endian (the storage's own files: journal, sums).
uint64_t get_u64(std::span<const uint8_t> buffer, size_t offset);
void put_u64(std::span<uint8_t> buffer, size_t offset, uint64_t value);
// The same at a pointer to 8 bytes, inline: the checksums of the journal
// and of the pages run them over whole pages.
inline uint64_t load_u64(const uint8_t* p) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
}
inline void store_u64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
// Stores the 32-bit form at the start of the buffer.
void put_s32(int32_t value, std::span<uint8_t> buffer);
void put_s32(std::span<uint8_t> buffer, size_t offset, int32_t value);

// The price a value is stored as, in ten-thousandths: the nearest one that
// reads back as itself (a fraction whose low byte is 0 other than 0 itself
// reads back as 0, so such values move one ten-thousandth toward the value).
int64_t nearest_storable_units(float value);
// Stores the price form of nearest_storable_units(value) at the start of the
// buffer.
void put_price(float value, std::span<uint8_t> buffer);
void put_price(std::span<uint8_t> buffer, size_t offset, float value);
// Stores a price given in ten-thousandths, which must be storable (see
// storable_units), exactly: no float lies between.
void put_price_units(std::span<uint8_t> buffer, size_t offset, int64_t units);
// The storable ten-thousandths nearest `units`: a fraction whose low byte is
// 0 moves one ten-thousandth up when the exact value lies above, else down.
int64_t storable_units(int64_t units, bool exact_above);
// The ten-thousandths a price field reads back as (the buffer is not edited).
int64_t price_units(std::span<const uint8_t> buffer, size_t offset);
// Decodes a price field and edits the buffer as the stored form requires:
// a marker byte 0xFF becomes 0, and when the fraction's low byte is 0 its
// high byte is cleared too. Returns integer part + fraction / 10000.
double get_price(std::span<uint8_t> buffer, size_t offset);

// Copies n bytes into the buffer; returns n.
int put_bytes(std::span<uint8_t> buffer, size_t offset, size_t n, const void* source);
// Copies exactly n bytes (zero bytes included) and a terminating zero byte;
// the destination holds n + 1 bytes (less when it is smaller: then it is cut
// and still terminated).
void get_bytes(std::span<const uint8_t> buffer, size_t offset, size_t n, std::span<char> destination);

// The characters of the text, no terminator.
void put_text(std::span<uint8_t> buffer, size_t offset, std::string_view text);
// The characters of the text, then zero bytes up to width. A text longer
// than the width is written whole.
void put_text_padded(std::span<uint8_t> buffer, size_t offset, std::string_view text, size_t width);
// Characters until a zero byte or n characters, then a terminating zero.
void get_text(std::span<const uint8_t> buffer, size_t offset, size_t n, std::span<char> destination);

// Copies source[start...] into destination until a zero byte is copied or
// length - 1 characters were copied (then a zero byte is appended). Returns
// the number of characters copied; -1 when start < 0, -2 when length <= 0,
// -3 when the source is shorter than start. The end of the view counts as
// the source's zero byte.
int copy_substring(std::string_view source, std::span<char> destination, int start, int length);

// The text of a fixed-width field: up to its first zero byte or its width.
std::string_view text_view(std::span<const char> field);
std::string_view text_view(std::span<const uint8_t> field);
