// Feeds arbitrary text to the ledger and beancount price readers. Input:
// one byte choosing the form, then the text. Every row taken must be a
// close a price file can hold, of a symbol that can name a price file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pricefile/price_directives.h"
#include "pricefile/pricefile.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const PriceListForm form = data[0] & 1 ? PriceListForm::beancount : PriceListForm::ledger;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    PriceListForm detected{};
    detect_price_list(text, detected);
    ParsedCsv parsed;
    parse_price_list(text, form, parsed);
    for (const ImportRow& row : parsed.rows) {
        check(row.close_only && row.close > 0 && row.close <= kMaxRecordPrice);
        check(row.high == row.close && row.low == row.close);
        check(price_symbol_usable(row.symbol));
        check(row.day % 7 != 5 && row.day % 7 != -2 && row.day % 7 != 6 && row.day % 7 != -1);
        // The line written for the row reads back as the same row.
        ParsedCsv again;
        check(parse_price_list(price_list_line(form, row.symbol, row.day, row.close), form, again) == 1);
        check(again.rows.size() == 1 && again.rows[0].close == row.close && again.rows[0].day == row.day);
    }
    return 0;
}
