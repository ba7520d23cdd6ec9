// Printed pages as a PDF, through Cairo: a page that holds raster graphics
// (a chart) is the printer's raster at its resolution, every dot where the
// picture has it; a page of text only (a report) is real text in a
// monospace font at the printer's character pitch, so that it can be
// searched and copied. The sheet is the page's own (Letter or A4).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "render/print_stream.h"

// Renders the whole stream into one PDF at `path` (replacing it). The stream
// is read to its end first: a damaged stream writes no file. Returns the
// number of pages, or -1 with the message in `error`.
int render_stream_to_pdf(std::span<const uint8_t> stream, StreamType type, const std::string& path, std::string& error);
