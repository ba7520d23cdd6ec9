// The module orb-png.so: PNG pictures of printed pages through libpng.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "render/png_codec.h"

namespace {

// unique_ptr skips the deleter for a null pointer, so a failed fopen leads to no fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libpng hands over its output piece by piece; the io pointer is the vector that encode
// registered.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Passed in place of a null pointer, for which libpng would use its default flush and treat the io
// pointer as a FILE.
void flush_nothing(png_structp) {}

// Writes the page through an initialised write struct; false when libpng
// reported an error.
bool write_rows(png_structp png, png_infop info, const PageImage& page) {
    // libpng reports an error by jumping back to this point with a nonzero value, so this must
    // come before the calls below.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(page.width), png_uint_32(page.height), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG keeps resolution in pixels per metre: 300 dpi is 300 / 0.0254, rounded to 11811.
    png_set_pHYs(png, info, png_uint_32(std::lround(page.dpi_x / 0.0254)),
                 png_uint_32(std::lround(page.dpi_y / 0.0254)), PNG_RESOLUTION_METER);
    png_set_compression_level(png, 3);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    // Eight pixels a byte, rounded up: a width of 10 needs 2 bytes.
    std::vector<uint8_t> row(size_t(page.width + 7) / 8);
    for (int y = 0; y < page.height; ++y) {
        // In one-bit grey a 1 is white, so each row starts all white and dots clear their bits,
        // the leftmost pixel in the highest bit. Pixel 10 clears 0x20 of byte 1, and unused bits
        // at the end stay 1.
        std::fill(row.begin(), row.end(), uint8_t{0xFF});
        const uint8_t* src = page.pixels.data() + size_t(y) * size_t(page.width);
        for (int x = 0; x < page.width; ++x)
            if (src[x]) row[size_t(x) / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
}

// On failure out may hold the part written so far, so the result must be checked before the bytes
// are used.
bool encode(const PageImage& page, std::vector<uint8_t>& out) {
    out.clear();
    if (page.width <= 0 || page.height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, &out, &append_bytes, &flush_nothing);
    const bool ok = write_rows(png, info, page);
    png_destroy_write_struct(&png, &info);
    return ok;
}

// Reads the rows through an initialised read struct; false when libpng
// reported an error or the picture is not greyscale.
bool read_rows(png_structp png, png_infop info, std::FILE* file, PageImage& page) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    // Grey with alpha and palette pictures are other colour types and are refused as well.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY) return false;
    // Whatever the file's depth, rows arrive as one byte a pixel, which the indexing below relies
    // on. The update call must follow these settings so that the row size reflects them.
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    page.width = int(png_get_image_width(png, info));
    page.height = int(png_get_image_height(png, info));
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    // Without a resolution in metres the page keeps the dpi values it came in with. 11811 pixels
    // per metre reads back as 300 dpi.
    if (png_get_pHYs(png, info, &rx, &ry, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        page.dpi_x = int(std::lround(rx * 0.0254));
        page.dpi_y = int(std::lround(ry * 0.0254));
    }
    page.pixels.assign(size_t(page.width) * size_t(page.height), 0);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    page.marked = false;
    for (int y = 0; y < page.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < page.width; ++x) {
            // Below 128 counts as a dot: 127 is black and 128 is white, and one-bit pictures
            // arrive as 0 and 255.
            const uint8_t v = row[size_t(x)] < 128 ? 1 : 0;
            page.pixels[size_t(y) * size_t(page.width) + size_t(x)] = v;
            if (v) page.marked = true;
        }
    }
    return true;
}

bool decode(const std::string& path, PageImage& page) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // The read struct is released below whether or not the info struct could be made. After a
    // false result page may be partly changed.
    const bool ok = info != nullptr && read_rows(png, info, f.get(), page);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return ok;
}

}  // namespace

// The only way to the two functions from outside, since they have internal linkage.
extern "C" const PngCodec orb_png_codec{encode, decode};
