// The PDF writer behind render_stream_to_pdf: Cairo, in the module
// orb-pdf.so (see platform/modules.h), so that only a program that writes a
// PDF loads Cairo and what it pulls in.
#pragma once

#include <string>
#include <vector>

#include "render/print_stream.h"

inline constexpr const char* kPdfModule = "orb-pdf.so";

// A run of characters on one baseline at one pitch: its left edge, its
// baseline and its pitch in points, and its text in UTF-8.
struct PdfTextRun {
    double x = 0;
    double baseline = 0;
    double pitch = 0;
    std::string text;
};

struct PdfWriter {
    // Starts a PDF at `path` (replacing it) whose sheets are width x height
    // points; nullptr when it cannot be written.
    void* (*open)(const char* path, double width, double height);
    // A page of the printer's raster: every dot at the page's resolution.
    void (*raster_page)(void* pdf, const PageImage& page);
    // A page of text runs in a monospace font, each sized to its pitch.
    void (*text_page)(void* pdf, const std::vector<PdfTextRun>& runs);
    // Ends the PDF; false when it could not be written.
    bool (*close)(void* pdf);
};

// The module's writer (a symbol looked up by name).
extern "C" const PdfWriter orb_pdf_writer;
