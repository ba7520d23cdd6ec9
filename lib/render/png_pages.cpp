/*
 * Turns page images into PNG data and back through a codec that is looked up in a separately
 * installed module on each call, so a missing module ends as a message or an empty result.
 * render_stream_to_png plays the stream twice through render_print_stream: first without a
 * callback, only to find damage, then again to write each page as soon as it is finished.
 */
#include "render/png_pages.h"

#include <cstdio>
#include <memory>

#include "platform/modules.h"
#include "render/png_codec.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The module's codec; nullptr with `why` when it is not installed.
const PngCodec* png_codec(std::string& why) {
    std::string reason;
    const auto* codec = static_cast<const PngCodec*>(module_symbol(kPngModule, "orb_png_codec", reason));
    if (codec == nullptr) why = "PNG pictures need " + reason + ".";
    return codec;
}

}  // namespace

std::vector<uint8_t> encode_page_png(const PageImage& page) {
    std::vector<uint8_t> out;
    std::string why;
    const PngCodec* codec = png_codec(why);
    // A failed encode may have filled part of `out`; clearing it keeps empty as the one sign of
    // failure.
    if (codec == nullptr || !codec->encode(page, out)) out.clear();
    return out;
}

bool write_page_png(const PageImage& page, const std::string& path, std::string& error) {
    const PngCodec* codec = png_codec(error);
    if (codec == nullptr) return false;
    std::vector<uint8_t> png;
    FilePtr f(std::fopen(path.c_str(), "wb"));
    // The order matters: `f` gives up the handle only at the fclose, so an earlier failure still
    // closes the file through FileCloser, and a failed flush or close counts as a failed write.
    if (!f || !codec->encode(page, png) || std::fwrite(png.data(), 1, png.size(), f.get()) != png.size() ||
        std::fflush(f.get()) != 0 || std::fclose(f.release()) != 0) {
        error = "Cannot write " + path + ".";
        return false;
    }
    return true;
}

bool read_page_png(const std::string& path, PageImage& page) {
    std::string why;
    const PngCodec* codec = png_codec(why);
    return codec != nullptr && codec->decode(path, page);
}

int render_stream_to_png(std::span<const uint8_t> stream, StreamType type, const std::string& prefix,
                         std::string& error, std::vector<std::string>* written) {
    StreamError problem;
    // First the whole stream, so that a damaged one leaves no picture behind.
    if (render_print_stream(stream, type, nullptr, problem) < 0) {
        error = problem.message;
        return -1;
    }
    int count = 0;
    bool ok = true;
    render_print_stream(
        stream, type,
        [&](const PageImage& page, int number) {
            // The callback cannot stop the playing, so pages after a failed write are passed over
            // and the first message stays in `error`.
            if (!ok) return;
            const std::string path = prefix + "-" + std::to_string(number) + ".png";
            if (!write_page_png(page, path, error)) {
                ok = false;
                return;
            }
            if (written != nullptr) written->push_back(path);
            ++count;
        },
        problem);
    return ok ? count : -1;
}
