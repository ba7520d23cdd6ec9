// Printer streams as the printers of the four printer types read them: a
// reader that cuts a stream into text, control bytes, commands and graphics
// data, and a page model that places text and raster dots where the printer
// would put them, one PageImage per printed page.
//
// Page model (8.5 x 11 inch sheets, or A4 when the settings say so):
//   "HPL", "HPD"  PCL. Picture at 75 dots per inch, one raster dot a pixel.
//                 Text at 10 characters per inch, 6 lines per inch unless
//                 ESC &l#D says otherwise; ESC = feeds half a line. The
//                 cursor is the baseline of the text (the first line's lies
//                 three quarters of a line below the top margin, 1/2 inch
//                 unless ESC &l#E sets it); rows and columns of ESC &a count
//                 from the first line and the logical page's left edge,
//                 which lies 1/4 inch in from the sheet's (71/300 inch on
//                 A4), as a PCL printer places it. Raster rows start at the
//                 cursor and each moves it one dot down; a dot lands on the
//                 picture pixel nearest its place.
//   "P24"         24-pin dot matrix. Picture at 180 x 180 dpi: a 60-dpi
//                 graphics column is 3 pixels wide, a pin is one pixel.
//                 ESC A n feeds n/60 inch, ESC 3 n feeds n/180 inch.
//   "OTH"         9-pin dot matrix. Picture at 120 x 144 dpi: a 60-dpi
//                 graphics column is 2 pixels wide, a pin (1/72 inch) 2 high.
//                 ESC 1 feeds 7/72 inch, ESC A n n/72, ESC 3 n n/216.
//   Dot matrix text is 10 characters per inch, 17.1 while condensed (byte 15
//   on, byte 18 off). Text and dots that fall off the sheet are dropped.
// A form feed ends a page (a blank one too); on PCL a reset (ESC E) ends a
// page that holds anything; the end of the stream ends a page that holds
// anything. On dot-matrix printers text and graphics both hang from the
// print head's line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/printer_type.h"

// A stream is read as the printer type that wrote it (base/printer_type.h:
// the one enumeration and reading of printer types).
using StreamType = PrinterType;

// One piece of a stream.
struct StreamItem {
    enum Kind { text, control, command, graphics } kind = text;
    uint8_t byte = 0;  // text: the character; control: the byte
    // command and graphics: PCL "&l", "*b", ... and the parameter's
    // letter in upper case ('F', 'W'); a two-byte escape (ESC E, ESC =) has
    // an empty family and its byte in `letter`. ESC/P: family empty,
    // letter the command byte ('K', '*', 'A', '3', '1').
    std::string family;
    char letter = 0;
    double value = 0;               // PCL parameter value
    bool relative = false;          // PCL value written with a sign
    int mode = 0;                   // ESC/P: ESC * mode, ESC A / ESC 3 argument
    int columns = 0;                // ESC/P graphics: columns
    std::span<const uint8_t> data;  // graphics bytes
    size_t offset = 0;              // where the item begins in the stream
};

struct StreamError {
    bool failed = false;
    size_t offset = 0;
    std::string message;  // a sentence naming the offset
};

// Cuts `stream` into items one after another. Returns false at the end or
// on a damaged stream (error set); never reads past the stream.
class StreamReader {
public:
    StreamReader(std::span<const uint8_t> stream, StreamType type) : s_(stream), type_(type) {}
    bool next(StreamItem& item);
    const StreamError& error() const { return error_; }
    size_t position() const { return pos_; }

private:
    bool fail(size_t at, const std::string& what);
    bool pcl_escape(StreamItem& item);
    bool escp_escape(StreamItem& item);
    std::span<const uint8_t> s_;
    StreamType type_;
    size_t pos_ = 0;
    // Inside a combined PCL escape (ESC &l68fl2E): its family.
    std::string pcl_family_;
    StreamError error_;
};

// A character the printer printed as text (not as dots), where its cell
// begins on the page, in the page's pixels: so that a page can also be
// written with real text (PDF).
struct PageText {
    double x = 0;         // left edge of the character cell
    double baseline = 0;  // the line the character stands on
    double width = 0;     // the advance to the next character
    uint8_t ch = 0;       // code page 437
};

// A printed page: one byte per pixel, 1 black, 0 white.
struct PageImage {
    int width = 0;
    int height = 0;
    int dpi_x = 0;
    int dpi_y = 0;
    std::vector<uint8_t> pixels;
    bool marked = false;         // something was printed on it
    bool graphics = false;       // raster dots were printed on it
    std::vector<PageText> text;  // the characters printed as text, in order
    uint8_t at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * size_t(width) + size_t(x)] : 0;
    }
};

// The pixel grid of a page of the type (width, height, dpi), on the paper of
// the installation's settings (Letter, or A4).
PageImage blank_page(StreamType type);

// Most pages one stream may print; more count as a damaged stream.
inline constexpr int kMaxStreamPages = 2000;

// Plays the stream on the page model and calls on_page for every page in
// order (the number counts from 1). Returns the number of pages, or -1 for
// a damaged or unknown stream (error says where and why; pages already
// handed over stay handed over).
int render_print_stream(std::span<const uint8_t> stream, StreamType type,
                        const std::function<void(const PageImage&, int)>& on_page, StreamError& error);
