#include "pricefile/csv_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

#include "base/text_buffer.h"
#include "texts/date_text.h"
#include "texts/price_text.h"
#include "texts/day_number.h"
#include "platform/file_services.h"
#include "storage/block_file.h"
#include "storage/codec.h"

namespace {

constexpr int32_t kFirstImportDay = -29218;  // 1900-01-01
constexpr int32_t kLastImportDay = 32767;    // 2069-09-16
// A price file reaches at most 65536 records (2 + 65535 / 34 blocks); a file
// far larger than that is not one.
constexpr int64_t kMaxImageBytes = int64_t{4} << 20;

std::string line_text(int line) { return "line " + std::to_string(line) + ": "; }

// Splits the text into lines at "\r\n", "\n" or "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Cuts one line into fields. A quoted field may hold separators and doubled
// quotes; it ends on its line (fields that span lines are not read).
// Returns false for a quote that is not closed.
bool split_fields(std::string_view line, char sep, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    size_t i = 0;
    while (true) {
        field.clear();
        // Blanks before an opening quote do not count.
        size_t j = i;
        while (j < line.size() && line[j] == ' ') ++j;
        if (j < line.size() && line[j] == '"') {
            i = j + 1;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (!closed) return false;
            // Anything between the closing quote and the separator is kept.
            while (i < line.size() && line[i] != sep) field += line[i++];
        } else {
            while (i < line.size() && line[i] != sep) field += line[i++];
        }
        fields.push_back(field);
        if (i >= line.size()) break;
        ++i;  // the separator
    }
    return true;
}

char choose_separator(std::string_view header) {
    int commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (char c : header) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    if (tabs > 0 && tabs >= semicolons && tabs >= commas) return '\t';
    if (semicolons > 0 && semicolons >= commas) return ';';
    return ',';
}

// Column name reduced to lower-case letters and digits: "<DATE>" is "date",
// "Close/Last" is "closelast", "Adj. Close" is "adjclose".
std::string column_key(std::string_view name) {
    std::string key;
    for (char c : name) {
        const char l = ascii_lower(c);
        if ((l >= 'a' && l <= 'z') || is_digit(l)) key += l;
    }
    return key;
}

enum class Column { none, date, high, low, close, adj_close, volume, ticker, period };

// The column a header names, with a rank among the names of the close (the
// lower rank wins when several are present).
Column column_of(const std::string& key, int& rank) {
    rank = 0;
    static const std::array<const char*, 5> dates{"date", "dtyyyymmdd", "tradedate", "timestamp", "datetime"};
    // "Amount" is the price of a price list export (the From Symbol's price
    // in the To currency).
    static const std::array<const char*, 8> closes{"close",      "closelast",    "last",      "price",
                                                   "closeprice", "closingprice", "lastprice", "amount"};
    for (const char* d : dates)
        if (key == d) return Column::date;
    if (key == "high" || key == "highprice") return Column::high;
    if (key == "low" || key == "lowprice") return Column::low;
    for (size_t i = 0; i < closes.size(); ++i)
        if (key == closes[i]) {
            rank = static_cast<int>(i);
            return Column::close;
        }
    if (key == "adjclose" || key == "adjustedclose" || key == "adjclosing") return Column::adj_close;
    if (key == "volume" || key == "vol" || key == "totalvolume") return Column::volume;
    // The security of each row, in files of many securities.
    if (key == "ticker" || key == "symbol" || key == "fromsymbol") return Column::ticker;
    if (key == "per" || key == "period") return Column::period;
    return Column::none;
}

bool is_null_text(std::string_view s) {
    for (std::string_view n : {"", "null", "nan", "n/a", "na", "-", "--"})
        if (equal_ignoring_case(s, n)) return true;
    return false;
}

// Reads a run of 1..max digits at s[i]; advances i.
bool read_digits(std::string_view s, size_t& i, size_t min, size_t max, int32_t& value) {
    size_t n = 0;
    value = 0;
    while (i < s.size() && is_digit(s[i]) && n < max) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    return n >= min && (i >= s.size() || !is_digit(s[i]));
}

// 128-bit arithmetic for the products of prices, multipliers and scales,
// which can pass 64 bits; a compiler extension, hence the marker.
__extension__ typedef __int128 Wide;

// Rounds numerator / denominator half up (both non-negative).
Wide round_div(Wide numerator, Wide denominator) { return (numerator + denominator / 2) / denominator; }

Wide power10(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Value in ten-thousandths, rounded half up; -1 when it does not fit.
int64_t to_ten_thousandths(const CsvNumber& n) {
    const Wide v = Wide{n.numerator} * n.multiplier;
    const Wide r = n.decimals <= 4 ? v * power10(4 - n.decimals) : round_div(v, power10(n.decimals - 4));
    if (r > Wide{int64_t{1} << 40}) return -1;
    return static_cast<int64_t>(r);
}

// True when the exact value of n (sign aside) is above 32767.9999.
bool exceeds_largest_price(const CsvNumber& n) {
    const Wide v = Wide{n.numerator} * n.multiplier;
    if (n.decimals <= 4) return v * power10(4 - n.decimals) > kMaxRecordPrice;
    return v > Wide{kMaxRecordPrice} * power10(n.decimals - 4);
}

struct Columns {
    int date = -1, high = -1, low = -1, close = -1, volume = -1, ticker = -1, period = -1;
    int close_rank = 100;
    int adj_close = -1;
};

// The price cell of a row: empty (nullopt, message empty), refused (nullopt,
// message set), or the value in ten-thousandths.
// How the number cells of a file mark decimals: decimal_comma as for
// parse_csv_number; dots_group: the file shows a decimal comma, so a lone dot
// groups thousands too.
struct NumberMarks {
    bool decimal_comma = false;
    bool dots_group = false;
};

int parse_number(std::string_view cell, NumberMarks marks, bool allow_suffix, CsvNumber& number);

std::optional<int32_t> read_price(std::string_view cell, NumberMarks marks, const char* what, std::string& message) {
    CsvNumber n;
    const int got = parse_number(cell, marks, false, n);
    if (got == kNumberEmpty) return std::nullopt;
    if (got == kNumberMalformed) {
        message = std::string(what) + " \"" + std::string(trim(cell)) + "\" is not a number";
        return std::nullopt;
    }
    const int64_t v = got == kNumberTooLarge ? -1 : to_ten_thousandths(n);
    // The limits hold for the value as written, before it is rounded to
    // ten-thousandths: -0.00001 is below 0 and 32767.99994 above the largest
    // price, though both would round into the range.
    if (n.negative && (got == kNumberTooLarge || n.numerator != 0)) {
        message = std::string(what) + " " + std::string(trim(cell)) + " is below 0";
        return std::nullopt;
    }
    if (v < 0 || v > kMaxRecordPrice || exceeds_largest_price(n)) {
        message = std::string(what) + " " + std::string(trim(cell)) + " is above 32767.9999";
        return std::nullopt;
    }
    // A positive price that rounds to 0 would turn the day into one without
    // trading.
    if (v == 0 && n.numerator != 0) {
        message = std::string(what) + " " + std::string(trim(cell)) + " rounds to 0 in ten-thousandths";
        return std::nullopt;
    }
    return static_cast<int32_t>(v);
}

// The decimal mark that a number cell shows beyond doubt: the later of two
// different marks, the other mark when one is repeated, or a lone mark not
// followed by exactly three digits. 0 when the cell does not tell.
char decimal_mark_shown(std::string_view cell) {
    size_t dots = 0, commas = 0, last_at = 0;
    for (size_t i = 0; i < cell.size(); ++i)
        if (cell[i] == '.' || cell[i] == ',') {
            (cell[i] == '.' ? dots : commas) += 1;
            last_at = i;
        }
    if (dots > 0 && commas > 0) return cell[last_at];
    if (dots > 1) return ',';
    if (commas > 1) return '.';
    if (dots + commas == 0) return 0;
    size_t digits = 0;
    while (last_at + 1 + digits < cell.size() && is_digit(cell[last_at + 1 + digits])) ++digits;
    return digits == 3 ? 0 : cell[last_at];
}

// How the file writes its numbers. The price and volume cells decide when
// they agree ("1,234" and "1.234" alone could be either); otherwise a lone
// comma is the decimal mark only where commas do not separate fields, and a
// lone dot always is.
NumberMarks file_number_marks(const std::vector<std::string_view>& lines, size_t header_line, char sep,
                              const Columns& col, const ImportOptions& options) {
    bool dot_shown = false, comma_shown = false;
    std::vector<std::string> fields;
    const std::array<int, 5> columns{col.high, col.low, options.adjusted_close ? col.adj_close : col.close,
                                     options.adjusted_close ? col.close : -1, col.volume};
    for (size_t li = header_line + 1; li < lines.size() && !(dot_shown && comma_shown); ++li) {
        if (!split_fields(lines[li], sep, fields)) continue;
        for (int c : columns) {
            if (c < 0 || static_cast<size_t>(c) >= fields.size()) continue;
            const char mark = decimal_mark_shown(fields[static_cast<size_t>(c)]);
            dot_shown = dot_shown || mark == '.';
            comma_shown = comma_shown || mark == ',';
        }
    }
    if (dot_shown != comma_shown) return {comma_shown, comma_shown};
    return {sep != ',', false};
}

}  // namespace

const char* date_order_form(DateOrder order) {
    switch (order) {
    case DateOrder::dmy: return "DD/MM/YYYY";
    case DateOrder::ymd: return "YYYY-MM-DD";
    default: return "MM/DD/YYYY";
    }
}

bool read_import_date(std::string_view cell, DayNumber& day, std::string& message, DateOrder order) {
    const std::string_view date_cell = trim(cell);
    if (!parse_csv_date(date_cell, day, order)) {
        message = "date \"" + std::string(date_cell) + "\" is not a date: a date is a day of the calendar written " +
                  (order == DateOrder::ymd ? std::string("YYYY-MM-DD or YYYYMMDD")
                                           : "YYYY-MM-DD, YYYYMMDD or " + std::string(date_order_form(order)));
        return false;
    }
    if (!day_is_storable(day)) {
        message =
            "date " + std::string(date_cell) + " is outside 1979-12-31 to 2069-09-16, the days a price file can hold";
        return false;
    }
    if (const int wd = plain_weekday(day); wd >= kSaturday) {
        message = "date " + std::string(date_cell) + " falls on a " + (wd == kSaturday ? "Saturday" : "Sunday");
        return false;
    }
    return true;
}

std::optional<int32_t> read_import_price(std::string_view cell, bool decimal_comma, const char* what,
                                         std::string& message) {
    message.clear();
    return read_price(cell, NumberMarks{decimal_comma, false}, what, message);
}

std::string price_symbol_of(std::string_view ticker) {
    std::string symbol(trim(ticker));
    if (const size_t dot = symbol.rfind('.');
        dot != std::string::npos && dot > 0 && symbol.size() - dot >= 3 && symbol.size() - dot <= 4 &&
        std::all_of(symbol.begin() + static_cast<std::ptrdiff_t>(dot) + 1, symbol.end(),
                    [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
        symbol.resize(dot);
    for (char& c : symbol) c = ascii_upper(c);
    return price_symbol_usable(symbol) ? symbol : std::string();
}

namespace {

// The two numbers before the year of a day-month date ("31/12/2025",
// "12.31.2025", "12-31-2025"); false for any other text.
bool day_month_parts(std::string_view s, int32_t& first, int32_t& second, int32_t& year) {
    size_t i = 0;
    if (!read_digits(s, i, 1, 2, first) || i >= s.size()) return false;
    const char sep = s[i++];
    if (sep != '/' && sep != '.' && sep != '-') return false;
    if (!read_digits(s, i, 1, 2, second) || i >= s.size() || s[i++] != sep) return false;
    return read_digits(s, i, 4, 4, year) && i == s.size();
}

// The date cell without a time after it ("2024-01-05 16:00:00", "2024-01-05T16:00").
std::string_view date_part(std::string_view cell) {
    std::string_view s = trim(cell);
    if (const size_t cut = s.find_first_of(" T"); cut != std::string_view::npos) s = s.substr(0, cut);
    return s;
}

}  // namespace

int parse_csv_date(std::string_view cell, DayNumber& day, DateOrder order) {
    const std::string_view s = date_part(cell);
    int32_t y = 0, m = 0, d = 0;
    size_t i = 0;
    if (s.size() == 8 && std::all_of(s.begin(), s.end(), is_digit)) {
        y = std::stoi(std::string(s.substr(0, 4)));
        m = std::stoi(std::string(s.substr(4, 2)));
        d = std::stoi(std::string(s.substr(6, 2)));
    } else if (s.size() >= 5 && std::all_of(s.begin(), s.begin() + 4, is_digit) &&
               (s[4] == '-' || s[4] == '/' || s[4] == '.')) {
        const char sep = s[4];
        if (!read_digits(s, i, 4, 4, y) || i >= s.size() || s[i++] != sep) return 0;
        if (!read_digits(s, i, 1, 2, m) || i >= s.size() || s[i++] != sep) return 0;
        if (!read_digits(s, i, 1, 2, d) || i != s.size()) return 0;
    } else {
        int32_t first = 0, second = 0;
        if (order == DateOrder::ymd || !day_month_parts(s, first, second, y)) return 0;
        m = order == DateOrder::dmy ? second : first;
        d = order == DateOrder::dmy ? first : second;
    }
    if (m < 1 || m > 12 || d < 1 || d > month_length(y, m)) return 0;
    const int32_t n = julian_day(y, m, d) - kJulianDayOfDayZero;
    if (n < kFirstImportDay || n > kLastImportDay) return 0;
    day = static_cast<DayNumber>(n);
    return 1;
}

int parse_csv_number(std::string_view cell, bool decimal_comma, bool allow_suffix, CsvNumber& number) {
    return parse_number(cell, {decimal_comma, false}, allow_suffix, number);
}

namespace {

// The currency signs a number may carry before or after its digits: $, the
// euro, pound, yen and rupee signs in UTF-8.
constexpr std::array<std::string_view, 5> kCurrencySigns{"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xB9"};

// Reads the sign, currency signs, blanks and an opening parenthesis (a
// negative number) before the digits; returns where the digits begin.
size_t read_number_prefix(std::string_view s, CsvNumber& number, bool& parenthesis) {
    auto skip_currency = [&](size_t& at) {
        for (std::string_view c : kCurrencySigns)
            if (s.substr(at, c.size()) == c) {
                at += c.size();
                return true;
            }
        return false;
    };
    bool signed_already = false;
    size_t i = 0;
    while (i < s.size()) {
        if ((s[i] == '-' || s[i] == '+') && !signed_already) {
            number.negative = s[i] == '-';
            signed_already = true;
            ++i;
        } else if (s[i] == '(' && !parenthesis && !signed_already) {
            parenthesis = true;
            signed_already = true;
            number.negative = true;
            ++i;
        } else if (s[i] == ' ') {
            ++i;
        } else if (!skip_currency(i)) {
            break;
        }
    }
    return i;
}

// Removes what may follow the digits: the closing parenthesis, a currency
// sign, then the K/M/B suffix (as the multiplier). False when an opening
// parenthesis is not closed.
bool read_number_suffix(std::string_view& rest, bool parenthesis, bool allow_suffix, CsvNumber& number) {
    if (parenthesis) {
        if (rest.empty() || rest.back() != ')') return false;
        rest.remove_suffix(1);
    }
    rest = trim(rest);
    for (std::string_view c : kCurrencySigns)
        if (rest.size() >= c.size() && rest.substr(rest.size() - c.size()) == c) {
            rest.remove_suffix(c.size());
            rest = trim(rest);
            break;
        }
    if (allow_suffix && !rest.empty()) {
        const char l = ascii_lower(rest.back());
        const int64_t mult = l == 'k' ? 1000 : l == 'm' ? 1000000 : l == 'b' ? 1000000000 : 1;
        if (mult != 1) {
            number.multiplier = mult;
            rest.remove_suffix(1);
        }
    }
    return true;
}

// The digits and the marks '.' and ',' of the number, each grouping blank,
// apostrophe or (narrow) no-break space as '_'. False on any other
// character or when nothing is left.
bool number_characters(std::string_view rest, std::string& digits) {
    for (size_t j = 0; j < rest.size(); ++j) {
        const char c = rest[j];
        if (is_digit(c) || c == '.' || c == ',') {
            digits += c;
        } else if (c == ' ' || c == '\'') {
            digits += '_';
        } else if (rest.substr(j, 2) == "\xC2\xA0") {
            digits += '_';
            ++j;
        } else if (rest.substr(j, 3) == "\xE2\x80\xAF") {
            digits += '_';
            j += 2;
        } else {
            return false;
        }
    }
    return !digits.empty();
}

// Which mark is the decimal point and which groups thousands (0: none).
// With both marks the later one is the decimal point and stands once; a
// single mark is the decimal point when the file's marks say so.
bool choose_marks(const std::string& digits, NumberMarks marks, char& decimal, char& group) {
    const size_t dots = static_cast<size_t>(std::count(digits.begin(), digits.end(), '.'));
    const size_t commas = static_cast<size_t>(std::count(digits.begin(), digits.end(), ','));
    decimal = 0;
    group = 0;
    if (dots > 0 && commas > 0) {
        decimal = digits.find_last_of(".,") == digits.rfind('.') ? '.' : ',';
        group = decimal == '.' ? ',' : '.';
        if ((decimal == '.' ? dots : commas) != 1) return false;
    } else if (dots > 0) {
        if (dots == 1 && !marks.dots_group) decimal = '.';
        else group = '.';
    } else if (commas > 0) {
        if (commas == 1 && marks.decimal_comma) decimal = ',';
        else group = ',';
    }
    return true;
}

// The whole part without its group marks. The marks must stand between
// groups of three digits, so that "1,5" is never read as 15; false when
// they do not.
bool ungrouped(std::string& whole, char group) {
    std::string plain;
    size_t run = 0;
    bool grouped = false;
    for (const char c : whole) {
        if (is_digit(c)) {
            plain += c;
            ++run;
            continue;
        }
        if (c != group && c != '_') return false;
        if ((grouped && run != 3) || run == 0 || run > 3) return false;
        grouped = true;
        run = 0;
    }
    if (grouped && run != 3) return false;
    whole = plain;
    return true;
}

// The digits as numerator and decimals. Leading zeros do not count towards
// the size. At most 18 digits are kept (they fit 64 bits): with at most 13
// whole digits that leaves five or more fraction digits, enough to round to
// ten-thousandths.
int number_value(std::string whole, std::string fraction, CsvNumber& number) {
    const size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? std::string() : whole.substr(lead);
    if (whole.size() > 13) return kNumberTooLarge;
    if (fraction.size() > 18 - whole.size()) fraction.resize(18 - whole.size());
    int64_t value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    for (char c : fraction) value = value * 10 + (c - '0');
    number.numerator = value;
    number.decimals = static_cast<int>(fraction.size());
    return kNumberRead;
}

int parse_number(std::string_view cell, NumberMarks marks, bool allow_suffix, CsvNumber& number) {
    number = CsvNumber{};
    const std::string_view s = trim(cell);
    if (is_null_text(s)) return kNumberEmpty;
    bool parenthesis = false;
    std::string_view rest = s.substr(read_number_prefix(s, number, parenthesis));
    if (!read_number_suffix(rest, parenthesis, allow_suffix, number)) return kNumberMalformed;
    std::string digits;
    char decimal = 0, group = 0;
    if (!number_characters(rest, digits) || !choose_marks(digits, marks, decimal, group)) return kNumberMalformed;
    const size_t decimal_at = decimal ? digits.find(decimal) : digits.size();
    std::string whole = digits.substr(0, decimal_at);
    const std::string fraction = decimal ? digits.substr(decimal_at + 1) : std::string();
    if (fraction.find_first_not_of("0123456789") != std::string::npos) return kNumberMalformed;
    if (!ungrouped(whole, group)) return kNumberMalformed;
    if (whole.empty() && fraction.empty()) return kNumberMalformed;
    return number_value(std::move(whole), fraction, number);
}

}  // namespace

namespace {

// The lines of the text, a UTF-8 byte-order mark dropped; false, with the
// problem, for UTF-16 text.
bool text_lines(std::string_view text, std::vector<std::string_view>& lines, ParsedCsv& out) {
    if (text.size() >= 2 && ((uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) ||
                             (uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF))) {
        out.problems.push_back({0, "the file is UTF-16 text; save it as UTF-8 or plain text"});
        return false;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    lines = split_lines(text);
    return true;
}

// The columns that the header row names; the first of each kind counts,
// and of the close columns the best ranked.
Columns header_columns(const std::vector<std::string>& fields) {
    Columns col;
    for (size_t i = 0; i < fields.size(); ++i) {
        int rank = 0;
        const int at = static_cast<int>(i);
        switch (column_of(column_key(fields[i]), rank)) {
        case Column::date:
            if (col.date < 0) col.date = at;
            break;
        case Column::high:
            if (col.high < 0) col.high = at;
            break;
        case Column::low:
            if (col.low < 0) col.low = at;
            break;
        case Column::volume:
            if (col.volume < 0) col.volume = at;
            break;
        case Column::adj_close:
            if (col.adj_close < 0) col.adj_close = at;
            break;
        case Column::ticker:
            if (col.ticker < 0) col.ticker = at;
            break;
        case Column::period:
            if (col.period < 0) col.period = at;
            break;
        case Column::close:
            if (rank < col.close_rank) {
                col.close = at;
                col.close_rank = rank;
            }
            break;
        case Column::none: break;
        }
    }
    return col;
}

// The header row, the first line that is not blank: its index, the
// separator and the columns. False, with the problem, when there is none or
// it lacks a column the import needs.
bool read_header(const std::vector<std::string_view>& lines, const ImportOptions& options, size_t& header_line,
                 Columns& col, ParsedCsv& out) {
    header_line = 0;
    while (header_line < lines.size() && trim(lines[header_line]).empty()) ++header_line;
    if (header_line == lines.size()) {
        out.problems.push_back({0, "the file holds no header row"});
        return false;
    }
    const int hl = int(header_line) + 1;
    out.separator = choose_separator(lines[header_line]);
    std::vector<std::string> fields;
    if (!split_fields(lines[header_line], out.separator, fields)) {
        out.problems.push_back({hl, line_text(hl) + "unbalanced quotes in the header row"});
        return false;
    }
    col = header_columns(fields);
    if (col.date < 0) {
        out.problems.push_back({hl, line_text(hl) + "the header row names no Date column"});
        return false;
    }
    if (options.adjusted_close && col.adj_close < 0) {
        out.problems.push_back({hl, line_text(hl) + "the header row names no Adj Close column"});
        return false;
    }
    if (col.close < 0 && !(options.adjusted_close && col.adj_close >= 0)) {
        out.problems.push_back({hl, line_text(hl) + "the header row names no Close column"});
        return false;
    }
    out.header_found = true;
    out.names_securities = col.ticker >= 0;
    return true;
}

// Reads the data lines after the header into rows; a line it cannot read
// becomes a problem with its line number, an empty one a skipped line.
class RowReader {
public:
    RowReader(const Columns& col, const ImportOptions& options, NumberMarks marks, ParsedCsv& out)
        : col_(col),
          options_(options),
          marks_(marks),
          out_(out),
          need_(std::max({col.date, col.close, col.high, col.low, col.volume, col.ticker, col.period,
                          options.adjusted_close ? col.adj_close : -1})) {}

    void read_line(std::string_view text, int line);

private:
    // Adds the problem of the line; false, for the caller to return.
    bool refuse(const std::string& why) {
        out_.problems.push_back({line_, line_text(line_) + why});
        return false;
    }
    std::string_view cell(int column) const { return fields_[size_t(column)]; }
    bool read_date(ImportRow& row);
    bool read_range_price(int column, const char* what, const ImportRow& row, int32_t& value);
    bool adjust_high_low(ImportRow& row);
    bool read_volume(ImportRow& row);
    bool read_security(ImportRow& row);

    const Columns& col_;
    const ImportOptions& options_;
    const NumberMarks marks_;
    ParsedCsv& out_;
    const int need_;  // the highest column read
    int line_ = 0;
    std::vector<std::string> fields_;
};

void RowReader::read_line(std::string_view text, int line) {
    line_ = line;
    if (trim(text).empty()) return;
    if (!split_fields(text, out_.separator, fields_)) {
        refuse("malformed line (unbalanced quotes)");
        return;
    }
    if (std::all_of(fields_.begin(), fields_.end(), [](const std::string& f) { return trim(f).empty(); })) {
        ++out_.skipped;
        return;
    }
    if (static_cast<int>(fields_.size()) <= need_) {
        refuse("malformed line: " + std::to_string(need_ + 1) + " fields expected, " + std::to_string(fields_.size()) +
               " found");
        return;
    }
    std::string message;
    const int close_col = options_.adjusted_close ? col_.adj_close : col_.close;
    const std::optional<int32_t> close = read_price(cell(close_col), marks_, "close", message);
    if (!close) {
        if (message.empty()) ++out_.skipped;  // an empty or null row
        else refuse(message);
        return;
    }
    ImportRow row;
    row.line = line;
    if (!read_security(row) || !read_date(row)) return;
    row.close = *close;
    if (!read_range_price(col_.high, "high", row, row.high)) return;
    if (!read_range_price(col_.low, "low", row, row.low)) return;
    if (options_.adjusted_close && col_.close >= 0 && (col_.high >= 0 || col_.low >= 0) && !adjust_high_low(row))
        return;
    if (row.high < row.low) {
        // Either column may be missing, the close standing in for it.
        refuse(std::string(col_.high >= 0 ? "high " : "close ") + decimal_price_text(row.high, 0) + " is below " +
               (col_.low >= 0 ? "low " : "close ") + decimal_price_text(row.low, 0));
        return;
    }
    if (!read_volume(row)) return;
    out_.rows.push_back(row);
}

// The security of the row and its period, in files that name them: a
// daily row of a ticker that can name a price file. A market suffix
// ("AAPL.US") is dropped.
bool RowReader::read_security(ImportRow& row) {
    if (col_.period >= 0) {
        const std::string_view period = trim(cell(col_.period));
        if (!period.empty() && !equal_ignoring_case(period, "D"))
            return refuse("period " + std::string(period) + " is not daily (D)");
    }
    if (col_.ticker < 0) return true;
    const std::string_view ticker = trim(cell(col_.ticker));
    if (ticker.empty()) return refuse("no ticker");
    // A ticker that cannot name a price file keeps its text, for the import
    // to refuse or, in a file of that one security, to take for the symbol.
    row.ticker = std::string(ticker);
    row.symbol = price_symbol_of(ticker);
    return true;
}

// A date in the import's range that is a weekday.
bool RowReader::read_date(ImportRow& row) {
    std::string message;
    return read_import_date(cell(col_.date), row.day, message, out_.date_order) || refuse(message);
}

// The high or the low; without such a column the close stands in.
bool RowReader::read_range_price(int column, const char* what, const ImportRow& row, int32_t& value) {
    if (column < 0) {
        value = row.close;
        return true;
    }
    std::string message;
    const std::optional<int32_t> v = read_price(cell(column), marks_, what, message);
    if (!v) return refuse(message.empty() ? std::string(what) + " missing" : message);
    value = *v;
    return true;
}

// Adjusted closes: high and low move by the same factor as the close.
bool RowReader::adjust_high_low(ImportRow& row) {
    std::string ignored;
    const std::optional<int32_t> raw = read_price(cell(col_.close), marks_, "close", ignored);
    if (!raw || *raw == 0) return refuse("close needed to adjust high and low");
    // A missing column already holds the adjusted close.
    const Wide high = col_.high >= 0 ? round_div(Wide{row.high} * row.close, *raw) : row.high;
    const Wide low = col_.low >= 0 ? round_div(Wide{row.low} * row.close, *raw) : row.low;
    if (high > kMaxRecordPrice || low > kMaxRecordPrice) return refuse("adjusted high or low is above 32767.9999");
    row.high = static_cast<int32_t>(high);
    row.low = static_cast<int32_t>(low);
    return true;
}

// The volume, divided by the volume scale: a whole number of shares within
// the record's 24 bits; an empty cell or no column leaves 0.
bool RowReader::read_volume(ImportRow& row) {
    if (col_.volume < 0) return true;
    const std::string_view volume = trim(cell(col_.volume));
    CsvNumber n;
    const int got = parse_number(volume, marks_, true, n);
    if (got == kNumberMalformed) return refuse("volume \"" + std::string(volume) + "\" is not a number");
    if (got == kNumberTooLarge)
        return refuse("volume " + std::string(volume) + " is above 16,777,215 (choose a volume scale)");
    if (got != kNumberRead) return true;
    const Wide scaled = Wide{n.numerator} * n.multiplier;
    const Wide denominator = power10(n.decimals) * std::max<uint32_t>(options_.volume_scale, 1);
    if (n.negative && scaled != 0) return refuse("volume " + std::string(volume) + " is below 0");
    if (options_.volume_scale <= 1 && n.multiplier == 1 && scaled % denominator != 0)
        return refuse("volume " + std::string(volume) + " is not a whole number");
    const Wide v = round_div(scaled, denominator);
    if (v > kMaxRecordVolume)
        return refuse("volume " + std::string(volume) +
                      (options_.volume_scale > 1 ? " divided by the volume scale" : "") +
                      " is above 16,777,215 (choose a volume scale)");
    row.volume = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

namespace {

// The order of the file's day-month dates. Given: that one. Otherwise the
// first such date whose first number is above 12 makes the file day first,
// one whose second is above 12 month first; when no date tells, a file with
// decimal commas is read day first, as such files usually write their
// dates, and any other month first. The note says which and why.
void choose_date_order(const std::vector<std::string_view>& lines, size_t header_line, int date_column,
                       NumberMarks marks, const ImportOptions& options, ParsedCsv& out) {
    std::vector<std::string> fields;
    int first_line = 0;
    std::string first_text;
    for (size_t li = header_line + 1; li < lines.size(); ++li) {
        if (!split_fields(lines[li], out.separator, fields) || date_column < 0 ||
            static_cast<size_t>(date_column) >= fields.size())
            continue;
        const std::string_view date = date_part(fields[static_cast<size_t>(date_column)]);
        int32_t a = 0, b = 0, y = 0;
        if (!day_month_parts(date, a, b, y)) continue;
        if (first_line == 0) {
            first_line = static_cast<int>(li) + 1;
            first_text = std::string(date);
        }
        if (options.date_order != DateOrder::automatic) break;
        if ((a > 12) == (b > 12)) continue;  // neither tells (or the date is no date at all)
        out.date_order = a > 12 ? DateOrder::dmy : DateOrder::mdy;
        out.date_order_note = std::string("dates read ") + (a > 12 ? "day" : "month") + " first (" +
                              date_order_form(out.date_order) + "): " + line_text(static_cast<int>(li) + 1) +
                              std::string(date) + " can be read no other way (--date-order chooses)";
        return;
    }
    if (options.date_order != DateOrder::automatic) {
        out.date_order = options.date_order;
        return;
    }
    if (first_line == 0) return;  // no day-month date: nothing to tell
    out.date_order = marks.decimal_comma ? DateOrder::dmy : DateOrder::mdy;
    out.date_order_note =
        std::string("dates read ") + (marks.decimal_comma ? "day" : "month") + " first (" +
        date_order_form(out.date_order) + "): no date tells (" + line_text(first_line) + first_text + ")" +
        (marks.decimal_comma ? " and the file writes decimal commas, as files with day-first dates do" : "") +
        "; --date-order DMY or MDY chooses";
}

}  // namespace

int parse_price_csv(std::string_view text, const ImportOptions& options, ParsedCsv& out) {
    out = ParsedCsv{};
    std::vector<std::string_view> lines;
    if (!text_lines(text, lines, out)) return 0;
    size_t header_line = 0;
    Columns col;
    if (!read_header(lines, options, header_line, col, out)) return 0;
    const NumberMarks marks = file_number_marks(lines, header_line, out.separator, col, options);
    choose_date_order(lines, header_line, col.date, marks, options, out);
    RowReader rows(col, options, marks, out);
    for (size_t li = header_line + 1; li < lines.size(); ++li) rows.read_line(lines[li], static_cast<int>(li) + 1);
    return 1;
}

namespace {

constexpr size_t kFirstDayAt = 47, kLastDayAt = 49, kDateTextAt = 60;

// Grows the image to whole blocks up to and including block b.
void cover_block(std::vector<uint8_t>& image, int32_t b) {
    const size_t want = static_cast<size_t>(b) * kBlockSize;
    size_t size = image.size();
    if (size % kBlockSize != 0) size += kBlockSize - size % kBlockSize;
    image.resize(std::max(size, want), 0);
}

std::array<uint8_t, kDayRecordSize> record_bytes(const ImportRow& r) {
    std::array<uint8_t, kDayRecordSize> bytes{};
    encode_record_price(bytes, 0, r.high);
    encode_record_price(bytes, 4, r.low);
    encode_record_price(bytes, 8, r.close);
    encode_record_volume(bytes, 12, r.volume);
    return bytes;
}

// A close alone: a day that holds prices keeps its high, low and volume,
// the high and low widened to take the close.
std::array<uint8_t, kDayRecordSize> close_only_bytes(const ImportRow& r, const uint8_t* at) {
    DayRecord old;
    decode_day_record(std::span<const uint8_t>(at, kDayRecordSize), old);
    if (old.high_whole == kBlankWhole || old.close <= 0) return record_bytes(r);
    auto units = [&](size_t o) {
        return int32_t{get_s16(std::span<const uint8_t>(at, kDayRecordSize), o)} * 10000 +
               get_u16(std::span<const uint8_t>(at, kDayRecordSize), o + 2);
    };
    ImportRow kept = r;
    kept.high = std::max(units(0), r.close);
    kept.low = units(4) > 0 ? std::min(units(4), r.close) : r.close;
    kept.volume = static_cast<uint32_t>(old.volume);
    return record_bytes(kept);
}

bool same_values(const ImportRow& a, const ImportRow& b) {
    return a.high == b.high && a.low == b.low && a.close == b.close && a.volume == b.volume;
}

}  // namespace

int apply_import_rows(std::vector<uint8_t>& image, const std::vector<ImportRow>& rows, const ImportOptions& options,
                      ImportSummary& summary) {
    if (image.size() < kBlockSize) {
        summary.problems.push_back({0, "the file is not a price file (shorter than one block)"});
        return 0;
    }
    TickerHeader header;
    decode_ticker_header(std::span<const uint8_t, kBlockSize>(image.data(), kBlockSize), header);
    if (!header.has_marker) {
        summary.problems.push_back({0, "the file is not a price file (no ZQVTZ marker)"});
        return 0;
    }
    DayNumber first = header.first_day;
    DayNumber last = header.last_day;
    const auto earliest = std::min_element(rows.begin(), rows.end(),
                                           [](const ImportRow& a, const ImportRow& b) { return a.day < b.day; });
    if (options.rebuild && earliest != rows.end() && earliest->day < first) {
        // Move every record back by the weekdays between the two first days.
        const int32_t shift = int32_t{trading_day_index(first)} - trading_day_index(earliest->day);
        std::vector<uint8_t> rebuilt(image.begin(), image.begin() + kBlockSize);
        const int32_t old_records = static_cast<int32_t>((image.size() - kBlockSize) / kBlockSize * kRecordsPerBlock +
                                                         (image.size() % kBlockSize) / kDayRecordSize);
        cover_block(rebuilt, std::max<int32_t>(kNewFileBlocks, (old_records - 1 + shift) / kRecordsPerBlock + 2));
        for (int32_t k = 0; k < old_records; ++k) {
            const size_t from = day_record_offset(k);
            if (from + kDayRecordSize > image.size()) break;
            const int32_t to_k = k + shift;
            if (to_k > 65535) break;
            cover_block(rebuilt, to_k / kRecordsPerBlock + 2);
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(from), kDayRecordSize,
                        rebuilt.begin() + static_cast<std::ptrdiff_t>(day_record_offset(to_k)));
        }
        first = earliest->day;
        put_s16(rebuilt, kFirstDayAt, first);
        const std::string text = day_text(first);
        put_text_padded(rebuilt, kDateTextAt, std::string_view(text).substr(0, 8), 8);
        if (last < first) last = first;
        image = std::move(rebuilt);
        summary.rebuilt = true;
    }
    std::map<DayNumber, const ImportRow*> seen;
    DayNumber newest = last;
    for (const ImportRow& row : rows) {
        auto refuse = [&](const std::string& why) {
            summary.problems.push_back({row.line, line_text(row.line) + why});
            ++summary.refused;
        };
        if (row.day < first) {
            refuse("date " + day_text(row.day) + " lies before the file's first day " + day_text(first) +
                   " (rebuild the file to take it)");
            continue;
        }
        if (auto [it, fresh] = seen.emplace(row.day, &row); !fresh) {
            if (same_values(*it->second, row)) {
                ++summary.unchanged;
            } else {
                refuse("date " + day_text(row.day) + " was given before on line " + std::to_string(it->second->line) +
                       " with other prices");
            }
            continue;
        }
        const int32_t k = int32_t{trading_day_index(row.day)} - trading_day_index(first);
        cover_block(image, k / kRecordsPerBlock + 2);
        uint8_t* at = image.data() + day_record_offset(k);
        const auto bytes = row.close_only ? close_only_bytes(row, at) : record_bytes(row);
        if (std::equal(bytes.begin(), bytes.end(), at)) {
            ++summary.unchanged;
        } else {
            std::copy(bytes.begin(), bytes.end(), at);
            ++summary.stored;
        }
        if (row.close > 0 && row.day > newest) newest = row.day;
    }
    if (newest != header.last_day) put_s16(image, kLastDayAt, newest);
    summary.first_day = first;
    summary.last_day = newest;
    return 1;
}

namespace {

bool read_whole_file(const BlockFile& file, std::vector<uint8_t>& image, ImportSummary& summary) {
    const int64_t length = file_length(file);
    if (length < 0 || length > kMaxImageBytes) {
        summary.problems.push_back({0, "the file is too large to be a price file"});
        return false;
    }
    image.assign(static_cast<size_t>(length), 0);
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t got = ::pread(file.fd(), image.data() + done, image.size() - done, static_cast<off_t>(done));
        if (got <= 0) {
            summary.problems.push_back({0, "the price file cannot be read"});
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// The bytes from..from + count of the image, written at the same offset.
bool write_all(int fd, const std::vector<uint8_t>& image, size_t from, size_t count) {
    return pwrite_all(fd, static_cast<int64_t>(from), std::span(image).subspan(from, count)) == static_cast<int>(count);
}

// Why a symbol names no price file.
std::string symbol_refusal(std::string_view symbol) {
    if (is_reserved_data_name(symbol))
        return "the symbol \"" + std::string(symbol) + "\" is one of the system's own files, not a price file";
    return "the symbol \"" + std::string(symbol) + "\" cannot name a price file (1 to 8 letters, digits or \"-\")";
}

// The records move: the new file is written beside the old one and put in
// its place in one rename, so that a failure leaves the old file.
bool write_rebuilt_file(const std::string& path, const std::vector<uint8_t>& image) {
    const std::string target = resolve_path(path);
    const std::string temporary = target + ".NEW";
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    bool ok = fd >= 0 && write_all(fd, image, 0, image.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0 && sync_directory_of(target);
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

// Record blocks first, the header last: the last day never claims a day
// whose record is not on disk yet. Only blocks that changed are written.
bool write_changed_blocks(int fd, const std::vector<uint8_t>& image, const std::vector<uint8_t>& original,
                          ImportSummary& summary) {
    const size_t blocks = (image.size() + kBlockSize - 1) / kBlockSize;
    for (size_t b = 1; b < blocks; ++b) {
        const size_t from = b * kBlockSize;
        const size_t count = std::min(kBlockSize, image.size() - from);
        const bool changed =
            from + count > original.size() || !std::equal(image.begin() + static_cast<std::ptrdiff_t>(from),
                                                          image.begin() + static_cast<std::ptrdiff_t>(from + count),
                                                          original.begin() + static_cast<std::ptrdiff_t>(from));
        if (changed && !write_all(fd, image, from, count)) {
            summary.problems.push_back({0, "the price file cannot be written"});
            return false;
        }
    }
    if (!std::equal(image.begin(), image.begin() + kBlockSize, original.begin()) &&
        !write_all(fd, image, 0, kBlockSize)) {
        summary.problems.push_back({0, "the price file header cannot be written"});
        return false;
    }
    return true;
}

}  // namespace

int import_price_csv(std::string_view symbol, std::string_view csv_text, const ImportOptions& options,
                     const NewSecurity& security, ImportSummary& summary) {
    summary = ImportSummary{};
    ParsedCsv parsed;
    const int header_ok = parse_price_csv(csv_text, options, parsed);
    summary.problems = parsed.problems;
    summary.refused = static_cast<int>(parsed.problems.size());
    summary.skipped = parsed.skipped;
    if (!header_ok) return 0;
    return import_price_rows(symbol, parsed.rows, options, security, summary);
}

int import_price_rows(std::string_view symbol, const std::vector<ImportRow>& all_rows, const ImportOptions& options,
                      const NewSecurity& security, ImportSummary& summary) {
    // A row dated after the latest day (today) holds no price yet: it is
    // refused, with its line, as any other row that cannot be stored.
    std::vector<ImportRow> rows;
    rows.reserve(all_rows.size());
    for (const ImportRow& r : all_rows) {
        if (options.latest_day && r.day > *options.latest_day) {
            summary.problems.push_back({r.line, line_text(r.line) + "date " + iso_date_text(r.day) +
                                                    " is after today (" + iso_date_text(*options.latest_day) + ")"});
            ++summary.refused;
            continue;
        }
        rows.push_back(r);
    }
    std::stable_sort(summary.problems.begin(), summary.problems.end(),
                     [](const ImportProblem& a, const ImportProblem& b) { return a.line < b.line; });
    const std::string path = price_file_name(symbol);
    if (path.empty()) {
        summary.problems.push_back({0, symbol_refusal(symbol)});
        return 0;
    }
    summary.path = path;
    summary.symbol = std::string(symbol);
    if (!file_exists(path)) {
        if (rows.empty()) return summary.refused == 0 ? 1 : 0;
        const auto oldest = std::min_element(rows.begin(), rows.end(),
                                             [](const ImportRow& a, const ImportRow& b) { return a.day < b.day; });
        const TickerHeader header =
            make_ticker_header(symbol, security.name.empty() ? std::string(symbol) : security.name, security.type_code,
                               security.market, security.group, security.options, oldest->day);
        if (create_price_file(path, header) != 1) {
            summary.problems.push_back({0, "the price file " + path + " cannot be created"});
            return 0;
        }
        summary.created = true;
    }
    BlockFile file = open_existing_file(path, OpenMode::read_write);
    if (!file.is_open()) {
        summary.problems.push_back({0, "the price file " + path + " cannot be opened"});
        return 0;
    }
    std::vector<uint8_t> image;
    if (!read_whole_file(file, image, summary)) return 0;
    const std::vector<uint8_t> original = image;
    const int refused_before = summary.refused;
    ImportSummary applied;
    if (!apply_import_rows(image, rows, options, applied)) {
        summary.problems.insert(summary.problems.end(), applied.problems.begin(), applied.problems.end());
        return 0;
    }
    summary.problems.insert(summary.problems.end(), applied.problems.begin(), applied.problems.end());
    summary.refused = refused_before + applied.refused;
    summary.stored = applied.stored;
    summary.unchanged = applied.unchanged;
    summary.rebuilt = applied.rebuilt;
    summary.first_day = applied.first_day;
    summary.last_day = applied.last_day;

    if (applied.rebuilt) {
        if (!write_rebuilt_file(path, image)) {
            summary.problems.push_back({0, "the rebuilt price file cannot be written"});
            return 0;
        }
    } else {
        // Synced at the close when the power-loss setting is on.
        file.mark_written();
        if (!write_changed_blocks(file.fd(), image, original, summary)) return 0;
    }
    return summary.refused == 0 ? 1 : 0;
}
