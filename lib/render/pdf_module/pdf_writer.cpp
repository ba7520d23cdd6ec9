// The module orb-pdf.so: the PDF writer of printed pages, through Cairo.
#include "render/pdf_writer.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace {

// Cairo measures a PDF surface in points, 72 to the inch.
constexpr double kPointsPerInch = 72.0;

// The handle given back is the drawing context, which the other functions cast back and close_pdf
// releases.
void* open_pdf(const char* path, double width, double height) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path, width, height);
    // Cairo reports a failure through the surface's status, not a null pointer, and the failed
    // surface is still released.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "ORB MarketSavvy");
    cairo_t* cr = cairo_create(surface);
    cairo_surface_destroy(surface);  // the context holds it
    return cr;
}

// The page's dots as an image, one image pixel a printer dot, painted at
// the printer's resolution with no smoothing.
void raster_page(void* pdf, const PageImage& page) {
    cairo_t* cr = static_cast<cairo_t*>(pdf);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_A8, page.width, page.height);
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        // Cairo may pad each row, so rows are stepped by its stride and not by the page's width.
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                data[y * stride + x] = page.pixels[size_t(y) * size_t(page.width) + size_t(x)] ? 255 : 0;
        // Cairo has to be told that its pixels were written directly, after the flush above.
        cairo_surface_mark_dirty(image);
        cairo_save(cr);
        // One image pixel becomes one printer dot: at 300 dpi it is 0.24 points wide. The axes are
        // scaled apart because their resolutions may differ, and the restore below returns the
        // next page to plain points.
        cairo_scale(cr, kPointsPerInch / page.dpi_x, kPointsPerInch / page.dpi_y);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_pattern_t* mask = cairo_pattern_create_for_surface(image);
        cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
        // The image serves as a stencil: black goes on where it holds 255 and the paper stays bare
        // where it holds 0.
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
        cairo_restore(cr);
    }
    cairo_surface_destroy(image);
    cairo_show_page(cr);
}

// Each run in a monospace font sized so that its advance is the run's pitch.
void text_page(void* pdf, const std::vector<PdfTextRun>& runs) {
    cairo_t* cr = static_cast<cairo_t*>(pdf);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12.0);
    cairo_text_extents_t m;
    cairo_text_extents(cr, "M", &m);
    // The fallback of 7.2 is an advance of 0.6 of the size, used when the font reports none.
    const double advance_at_12 = m.x_advance > 0 ? m.x_advance : 7.2;
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const PdfTextRun& run : runs) {
        // With an advance of 7.2 at size 12, a pitch of 6 points gives size 10.
        cairo_set_font_size(cr, 12.0 * run.pitch / advance_at_12);
        cairo_move_to(cr, run.x, run.baseline);
        cairo_show_text(cr, run.text.c_str());
    }
    cairo_show_page(cr);
}

bool close_pdf(void* pdf) {
    cairo_t* cr = static_cast<cairo_t*>(pdf);
    // An extra reference keeps the surface alive after the context goes, so that finishing it,
    // which completes the output, can still be checked for errors. The handle must not be used
    // after this.
    cairo_surface_t* surface = cairo_surface_reference(cairo_get_target(cr));
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

// The initialisers follow the member order of PdfWriter.
extern "C" const PdfWriter orb_pdf_writer{open_pdf, raster_page, text_page, close_pdf};
