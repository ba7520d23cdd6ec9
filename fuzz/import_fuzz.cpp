// Feeds arbitrary text to the CSV importer and applies the rows to an image
// of a price file in memory. Input: one byte of options, then the CSV text.
// The image must stay a price file of whole blocks with the marker intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "pricefile/csv_import.h"
#include "pricefile/pricefile.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportOptions options;
    if (size > 0) {
        options.adjusted_close = data[0] & 1;
        options.rebuild = data[0] & 2;
        options.volume_scale = (data[0] & 4) ? 1000 : 1;
    }
    const std::string_view text =
        size > 1 ? std::string_view(reinterpret_cast<const char*>(data + 1), size - 1) : std::string_view();
    ParsedCsv parsed;
    if (!parse_price_csv(text, options, parsed)) return 0;
    for (const ImportRow& row : parsed.rows) {
        check(row.high >= row.low && row.low >= 0 && row.high <= kMaxRecordPrice);
        check(row.close >= 0 && row.close <= kMaxRecordPrice && row.volume <= kMaxRecordVolume);
        check(row.day % 7 != 5 && row.day % 7 != -2 && row.day % 7 != 6 && row.day % 7 != -1);
    }
    // A file whose first day is a fixed Monday in 2000; rows before it are
    // refused or, with the rebuild option, move it back.
    std::vector<uint8_t> image(kNewFileBlocks * kBlockSize, 0);
    const TickerHeader header = make_ticker_header("FUZZ", "Fuzz", "S", "", "", "N", 7308);
    encode_ticker_header(header, std::span<uint8_t, kBlockSize>(image.data(), kBlockSize));
    ImportSummary summary;
    check(apply_import_rows(image, parsed.rows, options, summary) == 1);
    check(image.size() % kBlockSize == 0);
    check(std::memcmp(image.data() + 51, "ZQVTZ", 5) == 0);
    check(summary.stored + summary.unchanged + summary.refused == static_cast<int>(parsed.rows.size()));
    // The same rows again change nothing.
    const std::vector<uint8_t> once = image;
    ImportSummary again;
    check(apply_import_rows(image, parsed.rows, options, again) == 1);
    check(image == once && again.stored == 0);
    return 0;
}
