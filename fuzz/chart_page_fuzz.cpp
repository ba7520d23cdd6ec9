// Draws a chart page from an arbitrary series and reads the stream back:
// whatever the prices (in the range a price file can hold: a signed 16-bit
// whole part and ten-thousandths), the page must be a well-formed stream of
// its printer type that prints exactly one page with every panel's bands.
// Input: the printer type in the low two bits of byte 0, a starting day in
// bytes 1-2, then 12 bytes a slot from slot 0 on: high, low and close, each
// a signed 16-bit whole part and a hundredths byte, and a 24-bit volume;
// slots the input does not reach stay zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chartrpt/chart_page.h"
#include "render/print_stream.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
float price_at(const uint8_t* p) {
    const auto whole = static_cast<int16_t>(p[0] | p[1] << 8);
    return static_cast<float>(whole + (p[2] % 100) / 100.0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    constexpr ChartPrinter kPrinters[] = {ChartPrinter::hpl, ChartPrinter::hpd, ChartPrinter::p24, ChartPrinter::oth};
    constexpr StreamType kTypes[] = {StreamType::hpl, StreamType::hpd, StreamType::p24, StreamType::oth};
    const int type = data[0] & 3;
    const auto start = static_cast<DayNumber>((data[1] | data[2] << 8) & 0x3FFF);
    ChartSeries s;
    s.lowest_low = 10000000000.0f;
    size_t at = 3;
    for (int i = 0; i < kSlots; ++i) {
        const auto k = size_t(i);
        s.day[k] = static_cast<DayNumber>(start + i + i / 5 * 2);
        if (at + 12 <= size) {
            s.high[k] = price_at(data + at);
            s.low[k] = price_at(data + at + 3);
            s.close[k] = price_at(data + at + 6);
            s.volume[k] = data[at + 9] | data[at + 10] << 8 | data[at + 11] << 16;
            at += 12;
        }
        if (i >= 20) {
            if (s.low[k] > 0 && s.low[k] < s.lowest_low) s.lowest_low = s.low[k];
            if (s.high[k] > s.highest_high) s.highest_high = s.high[k];
            if (s.volume[k] > s.largest_volume) s.largest_volume = s.volume[k];
        }
    }
    s.highest_high = static_cast<float>(s.highest_high + 0.99);

    std::vector<uint8_t> stream;
    ChartPage page;
    page.printer = kPrinters[type];
    page.series = &s;
    check(chart_page_bytes(page, "FUZZ", "Fuzzed Security", stream));

    StreamReader reader(stream, kTypes[type]);
    StreamItem item;
    size_t graphics = 0;
    while (reader.next(item)) graphics += item.kind == StreamItem::graphics;
    check(!reader.error().failed);
    check(graphics == (is_pcl(page.printer) ? 8u * 90u : 90u));
    StreamError error;
    check(render_print_stream(stream, kTypes[type], nullptr, error) == 1);
    return 0;
}
