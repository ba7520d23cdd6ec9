#include "texts/price_text.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text_buffer.h"
#include "base/settings.h"

namespace {

// A price beyond the 32-bit whole numbers has no text of its own: it is
// shown clamped to +-2000000000, and a value that is not a number as 0, so
// that the conversions below stay defined.
double clamp_price(float price) {
    if (std::isnan(price)) return 0.0;
    return std::clamp(static_cast<double>(price), -2e9, 2e9);
}

std::string fraction_form(double x) {
    const auto w = static_cast<int32_t>(x);
    // The fraction in sixteenths, rounded down; a negative price has a
    // negative fraction and so shows its whole part only.
    int k = static_cast<int>((x - w) * 10000 / 625);
    int d = 16;
    while (k > 0 && k % 2 == 0) {
        k /= 2;
        d /= 2;
    }
    std::string s;
    if (w != 0) s = std::to_string(w);
    if (k > 0) {
        if (w != 0) s += ' ';
        s += std::to_string(k) + '/' + std::to_string(d);
    }
    return s;
}

std::string decimal_form(double x) {
    const bool negative = x < 0;
    if (negative) x = -x;
    auto w = static_cast<int32_t>(x);
    auto c = static_cast<int>((x - w + 0.005) * 100);
    if (c >= 100) {
        ++w;
        c = 0;
    }
    std::string s = negative ? "-" : "";
    s += std::to_string(w);
    s += c < 10 ? ".0" : ".";
    s += std::to_string(c);
    return s;
}

// Digit runs saturate here so that no text can overflow the arithmetic.
constexpr double kRunLimitReal = 1e12;
constexpr int64_t kRunLimit = 1000000000;

double fraction_reading(std::string_view text, int& code) {
    enum { kStart = 1, kAfterBlank = 2, kDenominator = 3, kDecimals = 4, kMalformed = 5 };
    int state = kStart;
    double a = 0, whole = 0, numerator = 0, decimals = 0, place = 1;
    for (char ch : text) {
        if (ch == ' ') {
            if (state == kStart) {
                whole = a;
                a = 0;
                state = kAfterBlank;
            }
        } else if (ch == '.') {
            state = state == kStart ? kDecimals : kMalformed;
        } else if (ch == '/') {
            if (state == kDecimals) {
                state = kMalformed;
            } else {
                numerator = a;
                a = 0;
                state = kDenominator;
            }
        } else if (is_digit(ch)) {
            if (state == kDecimals) {
                place /= 10;
                decimals += (ch - '0') * place;
            } else {
                a = std::min(kRunLimitReal, a * 10 + (ch - '0'));
            }
        }
        if (state == kMalformed) break;
    }
    code = kPriceRead;
    switch (state) {
    case kStart: return a;
    case kAfterBlank: return whole;  // digits after the blank without "/" are ignored
    case kDenominator: {
        if (a == 0) {
            code = kPriceZeroDenominator;
            return 0;
        }
        const double f = numerator / a;
        if (f > 1) {
            code = kPriceFractionAboveOne;
            return 0;
        }
        return whole + f;
    }
    case kDecimals: return a + decimals;
    default: code = kPriceMalformed; return 0;
    }
}

// strtod with "." as the decimal point whatever locale the process runs in:
// the terminal backend takes the user's locale, whose point may be a comma.
double strtod_with_point(const char* text) {
    static const locale_t c_numeric = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_numeric == static_cast<locale_t>(nullptr)) return std::strtod(text, nullptr);
    const locale_t previous = uselocale(c_numeric);
    const double v = std::strtod(text, nullptr);
    uselocale(previous);
    return v;
}

bool valid_fraction(int64_t numerator, int64_t denominator) {
    // Exactly the reduced fractions below 1 in halves to sixteenths: 1/2,
    // 1/4 3/4, 1/8 .. 7/8, 1/16 .. 15/16.
    const bool power = denominator == 2 || denominator == 4 || denominator == 8 || denominator == 16;
    return power && numerator % 2 == 1 && numerator < denominator;
}

}  // namespace

void price_to_text(float price, std::span<char> out) { copy_to_buffer(out, price_text(price)); }

std::string price_text(float price) {
    const double x = clamp_price(price);
    return launch_settings().decimal_price_entry != 0 ? decimal_form(x) : fraction_form(x);
}

std::string price_entry_text(float price) {
    if (launch_settings().decimal_price_entry == 0) return price_text(price);
    const double x = clamp_price(price);
    int64_t units = std::llround(std::fabs(x) * 10000.0);
    // A fraction the stored form cannot hold (a multiple of 256
    // ten-thousandths) was stored one ten-thousandth away: show it as typed.
    for (const int64_t near : {units - 1, units + 1})
        if (near % 10000 != 0 && (near % 10000) % 256 == 0) units = near;
    std::string s = x < 0 && units != 0 ? "-" : "";
    s += std::to_string(units / 10000);
    std::string decimals = std::to_string(10000 + units % 10000).substr(1);
    while (decimals.size() > 2 && decimals.back() == '0') decimals.pop_back();
    return s + "." + decimals;
}

int exact_price_decimals(int64_t whole) {
    if (whole < 1024) return 4;
    if (whole < 8192) return 3;
    return 2;
}

double price_from_text(std::string_view text, int& code) {
    text = up_to_zero(text);
    if (launch_settings().decimal_price_entry == 0) return fraction_reading(text, code);
    const std::string s(text);
    const double v = strtod_with_point(s.c_str());
    // strtod also reads "inf" and "nan"; neither is a price.
    if (!std::isfinite(v)) {
        code = kPriceMalformed;
        return 0;
    }
    code = kPriceRead;
    return v;
}

double price_from_text(std::string_view text) {
    int code = 0;
    return price_from_text(text, code);
}

const char* price_error_message(int error) {
    if (error < 1 || error > 4) return kPriceErrorMessages[0];
    return kPriceErrorMessages[static_cast<std::size_t>(error)];
}

int check_price_text(float& price, std::string_view text) {
    text = up_to_zero(text);
    int64_t a = 0, whole = 0, numerator = 0;
    int state = 1;
    int error = kPriceOk;
    for (std::size_t i = 0; i < text.size() && error == kPriceOk; ++i) {
        const char ch = text[i];
        if (ch == ' ') {
            whole = a;
            a = 0;
            state = 2;
        } else if (ch == '/') {
            numerator = a;
            a = 0;
            state = 3;
        } else if (is_digit(ch)) {
            a = std::min(kRunLimit, a * 10 + (ch - '0'));
        } else {
            error = kPriceInvalidCharacter;
        }
    }
    // The closing checks run after an invalid character too; a later error
    // replaces an earlier one.
    double value = 0;
    if (state == 1) {
        if (a >= 10000) error = kPriceIntegerTooLarge;
        else value = static_cast<double>(a);
    } else if (state == 2) {
        error = kPriceFractionIncomplete;
    } else {
        if (whole > 9999) error = kPriceIntegerTooLarge;
        if (!valid_fraction(numerator, a)) error = kPriceFractionInvalid;
        else value = static_cast<double>(whole) + static_cast<double>(numerator) / static_cast<double>(a);
    }
    price = error == kPriceOk ? static_cast<float>(value) : 0.0f;
    return error;
}

std::string money_text(int32_t cents, int width) {
    if (width <= 0) return {};
    const int32_t units = cents / 100;
    std::string s;
    if (units != 0) s = std::to_string(units);
    else if (cents < 0) s = "-";  // less than one unit below zero: -.45
    if (s.size() > static_cast<std::size_t>(width)) return s.substr(0, static_cast<std::size_t>(width));
    const int32_t r = std::abs(cents - 100 * units);
    s += r < 10 ? ".0" : ".";
    s += std::to_string(r);
    return s.substr(0, std::min(s.size(), static_cast<std::size_t>(width)));
}

std::string column_text(std::string_view text, int width) {
    if (width <= 0) return {};
    const auto w = static_cast<std::size_t>(width);
    // The marker keeps a blank in front, so that columns that abut on the
    // screen stay apart.
    if (text.size() > w) return w > 1 ? " " + std::string(w - 1, '*') : std::string("*");
    return std::string(w - text.size(), ' ') + std::string(text);
}

std::string money_column_text(int32_t cents, int width) {
    return column_text(money_text(cents, kMoneyTextWidth), width);
}

std::string money_decimal_text(int64_t cents) {
    // The magnitude unsigned, so that the most negative amount has one too.
    const uint64_t a = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    std::array<char, 32> s{};
    std::snprintf(s.data(), s.size(), "%s%llu.%02llu", cents < 0 ? "-" : "", static_cast<unsigned long long>(a / 100),
                  static_cast<unsigned long long>(a % 100));
    return s.data();
}

int32_t add_cents(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void money_to_text(int32_t cents, int width, std::span<char> out) { copy_to_buffer(out, money_text(cents, width)); }

int32_t money_from_text(std::string_view text) {
    text = up_to_zero(text);
    // Amounts beyond the 32-bit range saturate instead of wrapping.
    constexpr int64_t kMax = INT32_MAX;
    int64_t v = 0;
    int64_t m = 100;
    bool point = false;
    int decimals = 0;
    for (char ch : text) {
        if (!point) {
            if (is_digit(ch)) v = std::min(kMax, v * 10 + (ch - '0'));
            else if (ch == '.') point = true;
            continue;
        }
        if (is_digit(ch) && decimals < 2) {
            v = std::min(kMax, v * 10 + (ch - '0'));
            ++decimals;
        }
        if (m > 1) m /= 10;
    }
    return static_cast<int32_t>(std::min(kMax, v * m));
}

void pad_left(std::string& text, int width) {
    width = std::min(width, 21);
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
}

void pad_left(std::span<char> text, int width) {
    if (text.empty()) return;
    const std::size_t room = text.size() - 1;  // keep the terminator inside the buffer
    std::string s(up_to_zero(std::string_view(text.data(), text.size())));
    pad_left(s, static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(width, 0)), room)));
    copy_to_buffer(text, s);
}

std::string grouped_number_text(std::string_view text, int size) {
    if (size <= 1) return {};
    const auto width = static_cast<std::size_t>(size - 1);
    std::string_view rest = up_to_zero(text);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);  // a pad_left text
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    if (rest != "0" && rest != "0.00")
        while (!rest.empty() && rest.front() == '0') rest.remove_prefix(1);

    const std::size_t point = rest.find('.');
    const std::string_view integer = rest.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : rest.substr(point);
    std::string grouped;  // built backwards
    int digits = 0;
    for (auto it = integer.rbegin(); it != integer.rend(); ++it) {
        if (*it == ',') continue;  // an already grouped text is grouped afresh
        if (digits > 0 && digits % 3 == 0) grouped += ',';
        grouped += *it;
        ++digits;
    }
    std::string full = negative ? "-" : "";
    full.append(grouped.rbegin(), grouped.rend());
    full += fraction;
    if (full.size() <= width) return std::string(width - full.size(), ' ') + full;
    // Too long for the columns: the leftmost characters are dropped, and a
    // negative number keeps its "-" in the first column so that it never
    // reads as positive.
    std::string cut = full.substr(full.size() - width);
    if (negative) cut[0] = '-';
    return cut;
}

void grouped_number_text(std::span<char> text, int size) {
    if (text.empty()) return;
    size = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)), text.size()));
    if (size == 0) return;
    copy_to_buffer(text, grouped_number_text(std::string_view(text.data(), text.size()), size));
}

std::string decimal_price_text(int64_t ten_thousandths, int min_decimals) {
    const bool negative = ten_thousandths < 0;
    const int64_t v = negative ? -ten_thousandths : ten_thousandths;
    std::string decimals = std::to_string(10000 + v % 10000).substr(1);
    while (decimals.size() > static_cast<size_t>(std::max(min_decimals, 0)) && decimals.back() == '0')
        decimals.pop_back();
    return (negative ? "-" : "") + std::to_string(v / 10000) + (decimals.empty() ? "" : "." + decimals);
}

std::string decimal_money_text(int64_t cents) {
    const int64_t a = cents < 0 ? -cents : cents;
    return (cents < 0 ? "-" : "") + std::to_string(a / 100) + "." + std::to_string(100 + a % 100).substr(1);
}
