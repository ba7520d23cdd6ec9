/*
 * Turns a print stream into a PDF in two passes over the same bytes. The first pass draws nothing
 * and only finds faults, so a bad stream or a missing writer module is reported before the file at
 * the path is touched. The second hands each page to the module's writer, as a raster if it holds
 * graphics and otherwise as runs of text gathered here.
 */
#include "render/pdf_pages.h"

#include <cstdio>
#include <vector>

#include "platform/cp437.h"
#include "platform/modules.h"
#include "render/pdf_writer.h"

namespace {

constexpr double kPointsPerInch = 72.0;

// The page's text in runs, a run of characters on one baseline at one pitch
// at a time, in points.
std::vector<PdfTextRun> text_runs(const PageImage& page) {
    std::vector<PdfTextRun> runs;
    const double sx = kPointsPerInch / page.dpi_x, sy = kPointsPerInch / page.dpi_y;
    const std::vector<PageText>& text = page.text;
    for (size_t i = 0; i < text.size();) {
        // For a width of 10 the step must stay under 10.11: a character 10 further on joins the
        // run, one 20 further on starts a new one.
        size_t j = i + 1;
        // A run goes on while each character stands where the one before ends.
        while (j < text.size() && text[j].baseline == text[i].baseline && text[j].width == text[i].width &&
               text[j].x > text[j - 1].x && text[j].x - text[j - 1].x < text[j].width * 1.01 + 0.01)
            ++j;
        // Dots become points, each axis by its own resolution: at 300 dpi, dot 300 lies at 72
        // points.
        PdfTextRun run{text[i].x * sx, text[i].baseline * sy, text[i].width * sx, {}};
        for (size_t k = i; k < j; ++k) append_utf8(run.text, cp437_to_unicode(text[k].ch));
        runs.push_back(std::move(run));
        i = j;
    }
    return runs;
}

}  // namespace

int render_stream_to_pdf(std::span<const uint8_t> stream, StreamType type, const std::string& path,
                         std::string& error) {
    StreamError problem;
    if (render_print_stream(stream, type, nullptr, problem) < 0) {
        error = problem.message;
        return -1;
    }
    std::string why;
    const auto* writer = static_cast<const PdfWriter*>(module_symbol(kPdfModule, "orb_pdf_writer", why));
    if (writer == nullptr) {
        error = "PDF output needs " + why + ".";
        return -1;
    }
    // The sheet size comes from a blank page of the stream's type and holds for the whole PDF.
    const PageImage sheet = blank_page(type);
    void* pdf = writer->open(path.c_str(), sheet.width * kPointsPerInch / sheet.dpi_x,
                             sheet.height * kPointsPerInch / sheet.dpi_y);
    if (pdf == nullptr) {
        error = "Cannot write " + path + ".";
        return -1;
    }
    int pages = 0;
    render_print_stream(
        stream, type,
        [&](const PageImage& page, int) {
            if (page.graphics) writer->raster_page(pdf, page);
            else writer->text_page(pdf, text_runs(page));
            ++pages;
        },
        problem);
    // Closed before either removal below, and on every path once it was opened, because the close
    // also releases the writer's handle.
    const bool written = writer->close(pdf);
    if (pages == 0) {  // nothing was printed: no file
        std::remove(path.c_str());
        return 0;
    }
    if (!written) {
        error = "Cannot write " + path + ".";
        std::remove(path.c_str());
        return -1;
    }
    return pages;
}
