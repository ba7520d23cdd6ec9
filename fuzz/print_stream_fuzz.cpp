// Reads an arbitrary byte stream as a printer stream: the low two bits of
// the first byte choose the printer type, bit 7 also encodes the first page
// as PNG; the rest is the stream. Every item must lie inside the stream and
// every page must have the type's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "render/png_pages.h"
#include "render/print_stream.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    constexpr StreamType kTypes[] = {StreamType::hpl, StreamType::hpd, StreamType::p24, StreamType::oth};
    const StreamType type = kTypes[data[0] & 3];
    const bool encode = (data[0] & 0x80) != 0;
    const std::span<const uint8_t> stream(data + 1, size - 1);

    StreamReader reader(stream, type);
    StreamItem item;
    size_t items = 0;
    while (reader.next(item)) {
        check(item.offset < stream.size());
        if (!item.data.empty()) {
            check(item.data.data() >= stream.data() &&
                  item.data.data() + item.data.size() <= stream.data() + stream.size());
        }
        check(++items <= stream.size());
    }
    check(reader.position() <= stream.size());

    static const PageImage kBlank[] = {blank_page(kTypes[0]), blank_page(kTypes[1]), blank_page(kTypes[2]),
                                       blank_page(kTypes[3])};
    const PageImage& blank = kBlank[data[0] & 3];
    StreamError error;
    int seen = 0;
    const int pages = render_print_stream(
        stream, type,
        [&](const PageImage& page, int number) {
            check(number == ++seen);
            check(page.width == blank.width && page.height == blank.height);
            check(page.pixels.size() == size_t(page.width) * size_t(page.height));
            if (encode && number == 1) check(!encode_page_png(page).empty());
        },
        error);
    check(pages == -1 ? error.failed && !error.message.empty() : pages == seen);
    check(pages <= kMaxStreamPages);
    return 0;
}
