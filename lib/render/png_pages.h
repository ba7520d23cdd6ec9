// Printed pages as PNG pictures: one-bit greyscale, black dots on white,
// with the page's resolution in the pHYs chunk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/print_stream.h"

// The PNG bytes of the page (empty when libpng fails).
std::vector<uint8_t> encode_page_png(const PageImage& page);
// Writes the page to `path` (replacing it). False with a message on failure.
bool write_page_png(const PageImage& page, const std::string& path, std::string& error);
// Reads a one-bit or eight-bit greyscale PNG back into a page (any dark
// pixel black). False when the file is not such a PNG.
bool read_page_png(const std::string& path, PageImage& page);

// Renders a whole stream into PNG files PREFIX-1.png, PREFIX-2.png, ...
// The stream is read to its end first: a damaged stream writes no file.
// Returns the number of pages written, or -1 with the message in `error`.
int render_stream_to_png(std::span<const uint8_t> stream, StreamType type, const std::string& prefix,
                         std::string& error, std::vector<std::string>* written = nullptr);
