// Feeds arbitrary bytes to the readers of date, price and money texts and
// to the writers that take sizes and codes. Byte 0 picks the date order and
// the price form, byte 1 a size, bytes 2..5 a date for format_date; the rest
// is the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"
#include "program/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr std::array<const char*, 4> kOrders{"MDY/", "DMY.", "YMD-", "QQQ "};
    reset_launch_settings();
    const uint8_t mode = size > 0 ? data[0] : 0;
    const int width = size > 1 ? data[1] % 40 : 10;
    std::memcpy(launch_settings().date_order.data(), kOrders[mode & 3], 5);
    launch_settings().decimal_price_entry = (mode & 4) ? 1 : 0;
    const std::size_t skip = size < 6 ? size : 6;
    const std::string_view text(reinterpret_cast<const char*>(data) + skip, size - skip);

    const DayNumber n = day_from_text(text);
    // Every day from 1970 on reads back from its own text in the three
    // real orders.
    if ((mode & 3) != 3 && n >= -3651 && day_from_text(day_to_text(n)) != n) std::abort();
    (void)weekday_code(n);
    (void)back_to_trading_day(n);

    if (size >= 6) {
        std::array<char, kFormatDateSize> out{};
        const int code = static_cast<int>(data[2]) % 40;
        const int year = (data[3] << 8 | data[4]) % 10500 - 200;
        if (format_date(out, year, data[5] % 16, data[1] % 35, code) == 0 && std::strlen(out.data()) >= out.size())
            std::abort();
    }

    int code = 0;
    const double p = price_from_text(text, code);
    if (code != kPriceRead && p != 0) std::abort();
    (void)price_text(static_cast<float>(p));
    float checked = 0;
    const int error = check_price_text(checked, text);
    if (error < 0 || error > 4 || (error != 0 && checked != 0)) std::abort();
    if (error == 0 && (checked < 0 || checked >= 10000)) std::abort();

    const int32_t cents = money_from_text(text);
    if (cents < 0) std::abort();
    if (money_text(cents, width).size() > static_cast<std::size_t>(width)) std::abort();

    std::string padded(text.substr(0, 30));
    pad_left(padded, width);
    std::array<char, 24> buf{};
    if (!text.empty())
        std::memcpy(buf.data(), text.data(), text.size() < buf.size() - 1 ? text.size() : buf.size() - 1);
    grouped_number_text(buf, width);
    if (buf.back() != '\0') std::abort();
    const std::string grouped = grouped_number_text(text, width);
    if (width > 0 && grouped.size() != static_cast<std::size_t>(width - 1)) std::abort();
    return 0;
}
