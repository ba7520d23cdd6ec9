#include "render/pdf_pages.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/cp437.h"

namespace {

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;

constexpr double kPointsPerInch = 72.0;

// The page's dots as an image, one image pixel a printer dot, painted at
// the printer's resolution with no smoothing.
void paint_raster(cairo_t* cr, const PageImage& page) {
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_A8, page.width, page.height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            data[y * stride + x] = page.pixels[size_t(y) * size_t(page.width) + size_t(x)] ? 255 : 0;
    cairo_surface_mark_dirty(image.get());
    cairo_save(cr);
    cairo_scale(cr, kPointsPerInch / page.dpi_x, kPointsPerInch / page.dpi_y);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(image.get());
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_restore(cr);
}

// The page's text, a run of characters on one baseline at one pitch at a
// time, in a monospace font sized so that its advance is the pitch.
void paint_text(cairo_t* cr, const PageImage& page) {
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12.0);
    cairo_text_extents_t m;
    cairo_text_extents(cr, "M", &m);
    const double advance_at_12 = m.x_advance > 0 ? m.x_advance : 7.2;
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double sx = kPointsPerInch / page.dpi_x, sy = kPointsPerInch / page.dpi_y;
    const std::vector<PageText>& text = page.text;
    for (size_t i = 0; i < text.size();) {
        size_t j = i + 1;
        // A run goes on while each character stands where the one before ends.
        while (j < text.size() && text[j].baseline == text[i].baseline && text[j].width == text[i].width &&
               text[j].x > text[j - 1].x && text[j].x - text[j - 1].x < text[j].width * 1.01 + 0.01)
            ++j;
        std::string utf8;
        for (size_t k = i; k < j; ++k) append_utf8(utf8, cp437_to_unicode(text[k].ch));
        const double pitch = text[i].width * sx;
        cairo_set_font_size(cr, 12.0 * pitch / advance_at_12);
        cairo_move_to(cr, text[i].x * sx, text[i].baseline * sy);
        cairo_show_text(cr, utf8.c_str());
        i = j;
    }
}

}  // namespace

int render_stream_to_pdf(std::span<const uint8_t> stream, StreamType type, const std::string& path,
                         std::string& error) {
    StreamError problem;
    if (render_print_stream(stream, type, nullptr, problem) < 0) {
        error = problem.message;
        return -1;
    }
    const PageImage sheet = blank_page(type);
    Surface pdf(cairo_pdf_surface_create(path.c_str(), sheet.width * kPointsPerInch / sheet.dpi_x,
                                         sheet.height * kPointsPerInch / sheet.dpi_y));
    if (cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS) {
        error = "Cannot write " + path + ".";
        return -1;
    }
    cairo_pdf_surface_set_metadata(pdf.get(), CAIRO_PDF_METADATA_CREATOR, "ORB MarketSavvy");
    Context cr(cairo_create(pdf.get()));
    int pages = 0;
    render_print_stream(
        stream, type,
        [&](const PageImage& page, int) {
            if (page.graphics) paint_raster(cr.get(), page);
            else paint_text(cr.get(), page);
            cairo_show_page(cr.get());
            ++pages;
        },
        problem);
    cr.reset();
    cairo_surface_finish(pdf.get());
    if (pages == 0) {  // nothing was printed: no file
        pdf.reset();
        std::remove(path.c_str());
        return 0;
    }
    if (cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS) {
        error = "Cannot write " + path + ".";
        std::remove(path.c_str());
        return -1;
    }
    return pages;
}
