/*
 * Turns the CSV text of a statement into transactions of one account's portfolio. Records are
 * split and a header row found; the header decides the form and the column positions, and
 * RowReader makes a Trade of a row or says why not. Opening trades are numbered and stored in one
 * batch, then closing trades are matched, oldest lots first, against what is held. The identity
 * file is written before and after each change to the portfolio, so that a repeated or interrupted
 * import can tell which rows are already in. A dry run takes the same path without the writes.
 */
#include "portfolio/statement_import.h"

#include <csv.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "base/settings.h"
#include "base/text_buffer.h"
#include "portfolio/analysis.h"
#include "portfolio/list_layouts.h"
#include "platform/file_services.h"
#include "portfolio/portfolio_records.h"
#include "portfolio/positions.h"
#include "storage/codec.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"
#include "texts/day_number.h"

namespace {

// --- records of the CSV -------------------------------------------------------

struct Record {
    int line = 0;  // where the record begins
    std::vector<std::string> cells;
};

// The state behind the parser's callbacks: fields gather in current, and at the end of a record it
// moves to records with the line taken from the front of starts. The parser itself reports no line
// numbers, so starts has to receive one entry for each record, in file order.
struct Reader {
    std::deque<int> starts;  // the line of each record still to come
    std::vector<Record> records;
    Record current;
};

// The parser calls this once for each field. The length is taken from len rather than from a
// terminating null, so the null that CSV_APPEND_NULL adds does not become part of the cell.
void end_field(void* s, size_t len, void* data) {
    auto& r = *static_cast<Reader*>(data);
    r.current.cells.emplace_back(s ? static_cast<const char*>(s) : "", s ? len : 0);
}

// Closes the record under way and gives it the oldest waiting line number. current is replaced by
// a fresh Record because it has been moved from and the next field is appended to it.
void end_record(int, void* data) {
    auto& r = *static_cast<Reader*>(data);
    r.current.line = r.starts.empty() ? 0 : r.starts.front();
    if (!r.starts.empty()) r.starts.pop_front();
    r.records.push_back(std::move(r.current));
    r.current = Record{};
}

// The records of the text with the line each begins on. A quoted field may
// run over several lines; blank lines between records are passed over.
std::vector<Record> read_records(std::string_view text) {
    // A UTF-8 byte order mark left in place would become part of the first cell, and a first cell
    // such as HEADER or BOF would then no longer equal the tags it is compared with.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Reader reader;
    csv_parser parser{};
    csv_init(&parser, CSV_APPEND_NULL);
    bool quoted = false;
    int line = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view physical = text.substr(start, end - start);
        start = end;
        ++line;
        // Blank lines must get no entry in starts, since the parser makes no record of them and
        // every later record would be given a wrong line. Inside a quoted field a blank line is
        // content and must reach the parser.
        if (!quoted && physical.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
        if (!quoted) reader.starts.push_back(line);
        // Each quote character flips the state, so a doubled quote inside a field flips it twice
        // and leaves it as it was. The state carries over to the next physical line, which is how
        // a record over several lines keeps one start.
        for (char c : physical)
            if (c == '"') quoted = !quoted;
        csv_parse(&parser, physical.data(), physical.size(), end_field, end_record, &reader);
    }
    // Ends the last record when the text does not finish with a newline; without this call its
    // fields would stay in current and the row would be lost.
    csv_fini(&parser, end_field, end_record, &reader);
    csv_free(&parser);
    return reader.records;
}

// --- columns ------------------------------------------------------------------

std::string key_of(std::string_view name) {
    // Keeps letters, in lower case, and digits, so that spelling, spaces and punctuation make no
    // difference: "Fees & Comm" becomes "feescomm" and "Buy to Open" becomes "buytoopen". Header
    // names and action words both go through this, so the tables they are looked up in must hold
    // the reduced form.
    std::string k;
    for (char c : name) {
        const char l = ascii_lower(c);
        if ((l >= 'a' && l <= 'z') || is_digit(l)) k += l;
    }
    return k;
}

// The values are indexes into Columns::at and into the list in column_names, whose entries stand
// in the same order. A new column goes before c_count and at the same place in both.
enum Col {
    c_date,
    c_action,
    c_symbol,
    c_description,
    c_quantity,
    c_price,
    c_fees,
    c_type,
    c_multiplier,
    c_number,
    c_amount,
    c_total,
    c_status,
    c_current,
    c_highest,
    c_lowest,
    c_price_date,
    c_account,
    c_trade_id,
    c_open_close,
    c_underlying,
    c_count
};

// Header names of each column, reduced to letters and digits.
const std::array<std::vector<const char*>, c_count>& column_names() {
    static const std::array<std::vector<const char*>, c_count> names{{
        {"date", "tradedate", "transactiondate", "activitydate"},
        {"action", "type", "buysell", "side", "transactiontype", "transcode"},
        {"symbol", "ticker", "instrument"},
        {"description"},
        {"quantity", "qty", "shares", "units"},
        {"price", "unitprice", "tradeprice", "priceshare"},
        {"fee", "fees", "commission", "commissions", "feescomm", "ibcommission"},
        {"securitytype", "assetclass", "assetcategory"},
        {"multiplier", "contractsize"},
        {"number", "transactionnumber"},
        {"amount"},
        {"total"},
        {"status"},
        {"current", "currentprice"},
        {"highest"},
        {"lowest"},
        {"pricedate"},
        {"account", "clientaccountid"},
        {"tradeid", "transactionid"},
        {"opencloseindicator", "openclose"},
        {"underlyingsymbol"},
    }};
    return names;
}

// The position in the row of each column the header names; -1 means the header has no such column,
// which callers test before indexing.
struct Columns {
    std::array<int, c_count> at{};
    Columns() { at.fill(-1); }
};

// Matches each header cell against the names of each column. When several cells name the same
// column the leftmost wins: with both "Action" and "Type" in the header, the one further left
// supplies the action.
Columns columns_of(const std::vector<std::string>& cells) {
    Columns c;
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string k = key_of(cells[i]);
        for (size_t col = 0; col < c_count; ++col)
            for (const char* n : column_names()[col])
                if (k == n && c.at[col] < 0) c.at[col] = static_cast<int>(i);
    }
    return c;
}

// The layout of the statement. It decides how the action is read, whether the description is
// searched for an option, and whether the account column and the columns of this system's own
// export are used.
enum class Form { generic, schwab, ib, robinhood };

const char* form_name(Form f) {
    switch (f) {
    case Form::schwab: return "Charles Schwab";
    case Form::ib: return "Interactive Brokers Flex";
    case Form::robinhood: return "Robinhood";
    default: return "generic";
    }
}

bool has_key(const std::vector<std::string>& cells, std::string_view k) {
    return std::any_of(cells.begin(), cells.end(), [&](const std::string& c) { return key_of(c) == k; });
}

// Judged from names that belong to one layout, tested in this order, with the first match winning.
// A header with none of them is generic, which is also the form of this system's own export.
Form form_of(const std::vector<std::string>& header) {
    if (has_key(header, "transcode") && has_key(header, "instrument")) return Form::robinhood;
    if (has_key(header, "feescomm")) return Form::schwab;
    if (has_key(header, "tradeprice") || has_key(header, "ibcommission")) return Form::ib;
    return Form::generic;
}

// IB's reports with header and trailer records tag each row: HEADER and
// DATA rows carry the section's code before the cells.
bool ib_tagged(const Record& r) { return !r.cells.empty() && (r.cells[0] == "HEADER" || r.cells[0] == "DATA"); }
bool ib_trailer(const Record& r) {
    static const std::set<std::string> tags{"BOF", "EOF", "BOA", "EOA", "BOS", "EOS"};
    return !r.cells.empty() && tags.count(r.cells[0]) > 0;
}

// --- cells --------------------------------------------------------------------

struct Trade {
    // none marks a row that is not a trade; read_kind refuses it. The open kinds are stored as new
    // transactions, the close kinds are matched with lots already held.
    enum Kind { none, open_long, open_short, close_long, close_short } kind = none;
    std::string action;  // as written
    Transaction t;
    // Kept as a whole number, 1.25 being 12500, so that the price reaches the record without
    // rounding through a float.
    int64_t price = 0;  // ten-thousandths
    // These optional fields stay empty when the column or the cell is missing, and record_of then
    // computes or defaults them. Only the generic form fills them.
    std::optional<int32_t> amount, total;
    std::optional<int64_t> current, highest, lowest;
    std::optional<DayNumber> price_date;
    std::optional<char> status;
    std::string number;
};

// A plain "sell" closes a long position; only the words for a short sale or for selling to open
// start a short one. Words missing from the table give none, so the row is refused by name instead
// of guessed at.
Trade::Kind kind_of_action(const std::string& text) {
    const std::string a = key_of(text);
    static const std::map<std::string, Trade::Kind> kinds{
        {"buy", Trade::open_long},          {"bought", Trade::open_long},       {"b", Trade::open_long},
        {"buytoopen", Trade::open_long},    {"bto", Trade::open_long},          {"reinvestshares", Trade::open_long},
        {"sellshort", Trade::open_short},   {"short", Trade::open_short},       {"ss", Trade::open_short},
        {"selltoopen", Trade::open_short},  {"sto", Trade::open_short},         {"sellshortopen", Trade::open_short},
        {"sell", Trade::close_long},        {"sold", Trade::close_long},        {"s", Trade::close_long},
        {"selltoclose", Trade::close_long}, {"stc", Trade::close_long},         {"buytocover", Trade::close_short},
        {"cover", Trade::close_short},      {"buytoclose", Trade::close_short}, {"btc", Trade::close_short},
        {"bc", Trade::close_short}};
    const auto it = kinds.find(a);
    return it == kinds.end() ? Trade::none : it->second;
}

// Money in cents; nullopt when the cell is empty or not money.
std::optional<int64_t> cents_of(std::string_view cell, bool& malformed) {
    // Scales the number to cents and rounds half up on the magnitude, the sign being put back
    // last. "12.345" is 12345 with 3 decimals: 1234500 plus 500, divided by 1000, gives 1235; the
    // negative of it gives -1235. An empty cell returns nullopt with malformed false, which lets
    // callers tell a missing amount from a bad one.
    CsvNumber n;
    const int got = parse_csv_number(cell, false, false, n);
    malformed = got == kNumberMalformed || got == kNumberTooLarge;
    if (got != kNumberRead) return std::nullopt;
    // The product of numerator, multiplier and 100 can pass 64 bits before the division brings it
    // down again, hence the wider type.
    __extension__ typedef __int128 Wide;
    Wide v = Wide{n.numerator} * n.multiplier * 100;
    Wide p = 1;
    for (int i = 0; i < n.decimals; ++i) p *= 10;
    v = (v + p / 2) / p;
    // Checked before narrowing to 64 bits. An amount above 2^40 cents is reported as malformed, so
    // the caller refuses the row.
    if (v > Wide{int64_t{1} << 40}) {
        malformed = true;
        return std::nullopt;
    }
    return n.negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// A whole number of shares or contracts; the sign apart.
bool whole_of(std::string_view cell, int64_t& value, bool& negative, std::string& why) {
    CsvNumber n;
    const int got = parse_csv_number(cell, false, false, n);
    if (got != kNumberRead) {
        why = "quantity \"" + std::string(trim(cell)) + "\" is not a number";
        return false;
    }
    // The decimals are allowed as long as they are zeros: "100.00" is 10000 with 2 decimals,
    // divisible by 100, and gives 100; "1.5" is 15 with 1 decimal, leaves 5 and is refused.
    int64_t p = 1;
    for (int i = 0; i < n.decimals; ++i) p *= 10;
    if (n.numerator % p != 0) {
        why = "quantity " + std::string(trim(cell)) + " is not a whole number (fractions of a share cannot be stored)";
        return false;
    }
    value = n.numerator / p * n.multiplier;
    negative = n.negative;
    return true;
}

// The trade's date: "01/05/2026 as of 01/02/2026" is the trade of the day
// after "as of"; "20260102;093015" a date and a time.
bool day_of(std::string_view cell, DayNumber& day, std::string& why) {
    std::string text(trim(cell));
    // The skip of 7 is the length of " as of " with both spaces. The cut at ";" or "," comes
    // afterwards, so a time following the second date is dropped too.
    if (const size_t as_of = text.find(" as of "); as_of != std::string::npos) text = text.substr(as_of + 7);
    if (const size_t cut = text.find_first_of(";,"); cut != std::string::npos) text.resize(cut);
    if (!parse_csv_date(text, day) || !day_is_storable(day)) {
        why = "date \"" + std::string(trim(cell)) + "\" is not a date this system can store";
        return false;
    }
    // Today is the current day of the launch settings, not the system clock read here. Today
    // itself is accepted.
    if (day > launch_settings().current_day) {
        why = "date " + text + " lies after today";
        return false;
    }
    return true;
}

// Options on these roots get security type 'I' instead of 'E'. Names are compared exactly, in
// upper case.
bool is_index_root(const std::string& root) {
    static const std::set<std::string> roots{"SPX",  "SPXW", "NDX", "NDXP", "RUT", "RUTW", "VIX",
                                             "VIXW", "DJX",  "OEX", "XEO",  "XSP", "MRUT", "XND"};
    return roots.count(root) > 0;
}

// An option named by its OCC code ("NVDA  260102P00145000", spaces or not),
// as a broker writes it ("NVDA 1/2/2026 Put $145.00", "NVDA 01/02/2026
// 145.00 P"): the underlying's ticker. Empty when the text is none of them.
std::string option_underlying(std::string_view text) {
    // Splitting on white space makes the number of words tell the notation: one word for a code
    // without spaces, two for a padded code, four for a broker's wording. Only upper-case tickers
    // of up to 6 letters count, so ordinary description text is rarely taken for an option.
    std::vector<std::string> w;
    std::istringstream in{std::string(trim(text))};
    for (std::string s; in >> s;) w.push_back(s);
    auto letters = [](const std::string& s) {
        return !s.empty() && s.size() <= 6 &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    };
    auto occ_tail = [](const std::string& s) {
        return s.size() == 15 && std::all_of(s.begin(), s.begin() + 6, is_digit) && (s[6] == 'C' || s[6] == 'P') &&
               std::all_of(s.begin() + 7, s.end(), is_digit);
    };
    // The tail is always 15 characters: 6 digits of date, C or P, 8 digits of strike.
    // "NVDA260102P00145000" has 19, so the first 4 are the ticker.
    if (w.size() == 1 && w[0].size() > 15 && occ_tail(w[0].substr(w[0].size() - 15)) &&
        letters(w[0].substr(0, w[0].size() - 15)))
        return w[0].substr(0, w[0].size() - 15);
    if (w.size() == 2 && letters(w[0]) && occ_tail(w[1])) return w[0];
    // Two slashes are enough here, because only the ticker is wanted; the date itself is not
    // checked.
    auto date_like = [](const std::string& s) { return std::count(s.begin(), s.end(), '/') == 2; };
    if (w.size() == 4 && letters(w[0]) && date_like(w[1])) {
        const std::string a = ascii_upper_text(w[2]), b = ascii_upper_text(w[3]);
        if (a == "PUT" || a == "CALL" || b == "P" || b == "C") return w[0];
    }
    return {};
}

// --- one row --------------------------------------------------------------------

class RowReader {
public:
    // Keeps a reference to the columns, not a copy, so the Columns object has to outlive the
    // reader. The account is the code in upper case that generic rows are compared with.
    RowReader(Form form, const Columns& col, const std::string& account) : form_(form), col_(col), account_(account) {}
    // The trade of the row, or false with why it is not imported.
    bool read(const Record& r, Trade& trade, std::string& why) const;

private:
    // Gives the trimmed cell, or an empty string both when the header lacks the column and when
    // the row is too short to reach it. Where that difference matters, has is asked first.
    std::string cell(const Record& r, int c) const {
        const int at = col_.at[static_cast<size_t>(c)];
        return at >= 0 && static_cast<size_t>(at) < r.cells.size() ? std::string(trim(r.cells[static_cast<size_t>(at)]))
                                                                   : "";
    }
    bool has(int c) const { return col_.at[static_cast<size_t>(c)] >= 0; }
    bool read_kind(const Record& r, Trade& trade, bool negative_quantity, std::string& why) const;
    bool read_security(const Record& r, Trade& trade, std::string& why) const;
    bool read_own_columns(const Record& r, Trade& trade, std::string& why) const;

    Form form_;
    const Columns& col_;
    std::string account_;
};

// Settles what the row does to a position. For Form::ib the side and the open/close indicator
// decide together, and a row without an action takes its side from the sign of the quantity; the
// other forms go by the action word alone.
bool RowReader::read_kind(const Record& r, Trade& trade, bool negative_quantity, std::string& why) const {
    trade.action = cell(r, c_action);
    if (form_ == Form::ib) {
        // BUY or SELL with the opening or closing indicator (O, C, or "C;O").
        const std::string side =
            ascii_upper_text(trade.action.empty() ? (negative_quantity ? "SELL" : "BUY") : trade.action);
        const std::string oc = ascii_upper_text(cell(r, c_open_close));
        // An indicator that holds both letters counts as closing. So SELL with "O" opens a short,
        // while SELL with "C", "C;O" or nothing closes a long; BUY with "C" or "C;O" closes a
        // short, and BUY with "O" or nothing opens a long.
        const bool opens = oc.find('O') != std::string::npos && oc.find('C') == std::string::npos;
        if (side == "BUY") trade.kind = oc.find('C') != std::string::npos ? Trade::close_short : Trade::open_long;
        else if (side == "SELL") trade.kind = opens ? Trade::open_short : Trade::close_long;
        else trade.kind = Trade::none;
    } else {
        trade.kind = kind_of_action(trade.action);
    }
    if (trade.kind == Trade::none) {
        why = trade.action.empty() ? "no action: not a trade" : "\"" + trade.action + "\" is not a trade";
        return false;
    }
    return true;
}

// Finds the ticker, security type and units per contract. An option is recognised by its name
// first, in the symbol or, for two of the forms, in the description, and only then by the type
// column. The ticker stored for an option is that of its underlying.
bool RowReader::read_security(const Record& r, Trade& trade, std::string& why) const {
    std::string symbol = cell(r, c_symbol);
    const std::string type = ascii_upper_text(cell(r, c_type));
    std::string underlying = option_underlying(symbol);
    if (underlying.empty() && (form_ == Form::robinhood || form_ == Form::schwab))
        underlying = option_underlying(cell(r, c_description));
    // The one-letter types are this system's own codes; the longer ones are words that statements
    // use for options.
    const bool option_type = type == "OPT" || type == "E" || type == "I" || type == "OPTION" || type == "FOP";
    if (!underlying.empty() || option_type) {
        if (underlying.empty())
            underlying = has(c_underlying) && !cell(r, c_underlying).empty() ? cell(r, c_underlying) : symbol;
        symbol = underlying;
        // An explicit E is kept even for an index root. Without it the root decides: "SPXW
        // 260102P05000000" gives 'I', "NVDA 260102P00145000" gives 'E'.
        trade.t.security_type = type == "E" ? 'E' : type == "I" || is_index_root(symbol) ? 'I' : 'E';
    } else {
        trade.t.security_type = type == "O" ? 'O' : 'S';
        // Reached only when neither the name nor the type says option. An empty type passes as
        // stock; anything unknown is refused, since it would otherwise be stored as shares.
        if (!type.empty() && type != "S" && type != "O" && type != "STK" && type != "STOCK" && type != "EQUITY") {
            why = "security type \"" + cell(r, c_type) + "\" is neither stock nor option";
            return false;
        }
    }
    symbol = ascii_upper_text(symbol);
    // Tested after the upper-casing, so a ticker written in lower case is accepted. It must fit
    // the ticker field and also be usable as a symbol's file name.
    if (symbol.empty() || symbol.size() > kTickerWidth || !is_symbol_file_name(symbol)) {
        why = symbol.empty() ? "no symbol"
                             : "symbol \"" + symbol + "\" cannot be a ticker (1 to 8 letters, digits or \"-\")";
        return false;
    }
    copy_to_buffer(trade.t.ticker, symbol);
    // Set from the security type first, so it must follow the choice of type above; a filled
    // multiplier cell then replaces it. The bound of 32767 below is what the 16-bit units field
    // can hold.
    trade.t.units = default_units(trade.t.security_type);
    if (has(c_multiplier) && !cell(r, c_multiplier).empty()) {
        int64_t m = 0;
        bool negative = false;
        std::string ignored;
        // 0 is what older records hold for "the default of the type".
        if (!whole_of(cell(r, c_multiplier), m, negative, ignored) || negative || m > 32767) {
            why = "multiplier \"" + cell(r, c_multiplier) + "\" is not a contract size this system can store";
            return false;
        }
        trade.t.units = static_cast<int16_t>(m);
    }
    return true;
}

// The columns of this system's own export: kept as they are.
bool RowReader::read_own_columns(const Record& r, Trade& trade, std::string& why) const {
    // Runs for the generic form only. An empty cell leaves its optional unset and is no error,
    // while a filled cell that cannot be read refuses the whole row, so no value is silently
    // replaced by a computed one.
    bool malformed = false;
    auto money = [&](int c, std::optional<int32_t>& out) {
        if (!has(c) || cell(r, c).empty()) return true;
        const std::optional<int64_t> v = cents_of(cell(r, c), malformed);
        // The record keeps money in 32-bit cents, so 21474836.47 is the largest amount accepted.
        // Negative amounts are refused, as the direction is held elsewhere.
        if (!v || *v < 0 || *v > 2147483647) {
            why = "amount \"" + cell(r, c) + "\" cannot be stored";
            return false;
        }
        out = static_cast<int32_t>(*v);
        return true;
    };
    auto price = [&](int c, std::optional<int64_t>& out) {
        if (!has(c) || cell(r, c).empty()) return true;
        std::string message;
        const std::optional<int32_t> v = read_import_price(cell(r, c), false, "price", message);
        if (!v) {
            why = message.empty() ? "price \"" + cell(r, c) + "\" cannot be stored" : message;
            return false;
        }
        out = *v;
        return true;
    };
    if (!money(c_amount, trade.amount) || !money(c_total, trade.total)) return false;
    if (!price(c_current, trade.current) || !price(c_highest, trade.highest) || !price(c_lowest, trade.lowest))
        return false;
    if (has(c_price_date) && !cell(r, c_price_date).empty()) {
        DayNumber d = 0;
        if (!parse_csv_date(cell(r, c_price_date), d) || !day_is_storable(d)) {
            why = "price date \"" + cell(r, c_price_date) + "\" is not a date this system can store";
            return false;
        }
        trade.price_date = d;
    }
    // A status cell of more than one character is ignored, and record_of then stores 'A'.
    if (has(c_status) && cell(r, c_status).size() == 1) trade.status = cell(r, c_status)[0];
    trade.number = cell(r, c_number);
    return true;
}

// Checks run from the cheapest and most telling to the most detailed, and the first failure is the
// reason reported. Some fields of trade may already be filled when it returns false, so the caller
// must drop it then.
bool RowReader::read(const Record& r, Trade& trade, std::string& why) const {
    const std::string first = r.cells.empty() ? "" : std::string(trim(r.cells[0]));
    if (equal_ignoring_case(first, "Transactions Total") || equal_ignoring_case(first, "Total") ||
        (r.cells.size() <= 1 && r.cells.size() < static_cast<size_t>(col_.at[c_quantity] + 1))) {
        why = "a total or trailer row, not a trade";
        return false;
    }
    // Only the generic form compares the account, without regard to case. Rows with an empty
    // account cell are taken as belonging to the account of the import.
    if (form_ == Form::generic && has(c_account) && !cell(r, c_account).empty() &&
        !equal_ignoring_case(cell(r, c_account), account_)) {
        why = "a transaction of account " + cell(r, c_account) + ", not " + account_;
        return false;
    }
    int64_t quantity = 0;
    bool negative = false;
    const std::string q = cell(r, c_quantity);
    std::string quantity_why;
    // The quantity is parsed before the action because its sign can stand for the side, but its
    // failure is reported after the action: a dividend row without a quantity is then told as not
    // a trade, not as a bad quantity.
    const bool quantity_read = whole_of(q, quantity, negative, quantity_why);
    if (!read_kind(r, trade, quantity_read && negative, why)) return false;
    if (!quantity_read) {
        why = quantity_why;
        return false;
    }
    // The sign was split off before, so a sale written as -100 arrives here as 100. The upper
    // bound is that of the 16-bit quantity field, which is filled by a cast at the end.
    if (quantity < 1 || quantity > 32767) {
        why = "quantity " + q + " is outside 1 to 32767";
        return false;
    }
    if (!read_security(r, trade, why)) return false;
    if (!day_of(cell(r, c_date), trade.t.date, why)) return false;
    std::string message;
    const std::optional<int32_t> price = read_import_price(cell(r, c_price), false, "price", message);
    // Prices come in ten-thousandths, so 625 is 0.0625, or 1/16.
    if (!price || *price < 625) {
        why = !message.empty() ? message
              : price          ? "price " + cell(r, c_price) + " is below 1/16, the least step of a price"
                               : "no price";
        return false;
    }
    trade.price = *price;
    bool malformed = false;
    // No fees column and an empty cell both mean 0; only a cell that cannot be read as money
    // refuses the row.
    const std::optional<int64_t> fee = has(c_fees) ? cents_of(cell(r, c_fees), malformed) : std::optional<int64_t>(0);
    if (malformed) {
        why = "fees \"" + cell(r, c_fees) + "\" are not an amount";
        return false;
    }
    // The sign is dropped, so a fee shown as -1.05 is stored as 105 cents, and the value is capped
    // at the largest 32-bit number before the cast.
    trade.t.fees = static_cast<int32_t>(std::min<int64_t>(std::llabs(fee.value_or(0)), 2147483647));
    trade.t.quantity = static_cast<int16_t>(quantity);
    return form_ != Form::generic || read_own_columns(r, trade, why);
}

// --- the record and its identity -----------------------------------------------------

TransactionBytes record_of(const Trade& trade) {
    // Builds the bytes to store for an opening trade. Values from the file win over computed ones:
    // amount and total come from compute_amount_and_total only where the row gave none, and the
    // price date falls back to today.
    Transaction t = trade.t;
    t.direction = trade.kind == Trade::open_short ? 'S' : 'B';
    t.status = trade.status.value_or('A');
    // This float serves the computation of amount and total. It is too coarse for the stored
    // price: near 12345 its steps are about 0.001, so 12345.6789 could not be kept.
    t.price = static_cast<float>(static_cast<double>(trade.price) / 10000.0);
    const AmountAndTotal at =
        compute_amount_and_total(t.direction, t.quantity, t.price, static_cast<float>(t.fees) / 100.0f, t.units);
    t.amount = trade.amount.value_or(at.amount);
    t.total = trade.total.value_or(at.total);
    t.price_date = trade.price_date.value_or(launch_settings().current_day);
    TransactionBytes b{};
    encode_transaction(t, b);
    // The prices exactly as read, not through a float.
    put_price_units(b, 14, storable_units(trade.price, false));
    // These overwrite bytes that encode_transaction has just written, so they must come after it.
    // Current, highest and lowest start at the trade price when the row names none.
    put_price_units(b, 33, storable_units(trade.current.value_or(trade.price), false));
    put_price_units(b, 37, storable_units(trade.highest.value_or(trade.price), false));
    put_price_units(b, 41, storable_units(trade.lowest.value_or(trade.price), false));
    return b;
}

// The row's identity: the broker's trade id, or a hash of its form and
// cells; `seen` counts equal rows of the file, so that two equal fills
// stay two rows.
std::string identity_of(Form form, const Record& r, const Columns& col, std::map<std::string, int>& seen) {
    // The parts are joined with a separator so that the cells "ab", "c" and "a", "bc" do not give
    // the same basis. Changing the form names, the separator or the trimming changes the hashes,
    // and rows imported earlier would no longer be recognised.
    std::string basis = form_name(form);
    const int id = col.at[c_trade_id];
    if (id >= 0 && static_cast<size_t>(id) < r.cells.size() && !trim(r.cells[static_cast<size_t>(id)]).empty()) {
        basis +=
            "\x1f"
            "id\x1f" +
            std::string(trim(r.cells[static_cast<size_t>(id)]));
    } else {
        for (const std::string& c : r.cells) basis += "\x1f" + std::string(trim(c));
    }
    char text[40];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(XXH64(basis.data(), basis.size(), 0)));
    // Two equal fills get the endings -0 and -1. When the file is read again both are found under
    // the same endings, provided every trade row is counted, including those imported before.
    const int n = seen[text]++;
    return std::string(text) + "-" + std::to_string(n);
}

// PFT<code>.IMP: one line per row imported, "done IDENTITY NUMBER", or
// "pending IDENTITY NUMBER RECORD" while its transaction is being stored.
struct Identities {
    std::map<std::string, std::string> done;  // identity -> number
    struct Pending {
        std::string identity, number;
        TransactionBytes record{};
    };
    std::vector<Pending> pending;
    // A close under way: the lot and its open quantity before the close.
    struct Closing {
        // A close over several lots has one entry for each lot, all with the same identity. In the
        // file each is a line "closing IDENTITY LOT QUANTITY".
        std::string identity, lot;
        int quantity = 0;
    };
    std::vector<Closing> closing;
};

std::string identities_path(const std::string& code) { return data_path(portfolio_file_name(code) + ".IMP"); }

// Fills ids from the file. On false ids may be partly filled and must not be used or written back.
bool read_identities(const std::string& code, Identities& ids, std::string& problem) {
    std::string text;
    bool exists = false;
    if (!read_data_text(identities_path(code), text, exists)) {
        problem = identities_path(code) + " cannot be read";
        return false;
    }
    std::istringstream in(text);
    int line = 0;
    for (std::string l; std::getline(in, l);) {
        ++line;
        std::istringstream w(l);
        std::string what, identity, number, record;
        w >> what >> identity >> number >> record;
        Identities::Pending p{identity, number, {}};
        // The number of words is part of the check: a done line has exactly an identity and a
        // number before the end or a blank, so a fourth word makes it damaged.
        if (what == "done" && !number.empty() && record.empty()) {
            ids.done[identity] = number;
        } else if (what == "pending" && bytes_from_hex(record, p.record)) {
            ids.pending.push_back(p);
        } else if (what == "closing" && !record.empty() && is_digit(record[0])) {
            ids.closing.push_back({identity, number, std::atoi(record.c_str())});
        } else {
            // One unreadable line, even a blank one, stops the import. Passing over it would
            // forget a row, and the next import would store that trade a second time.
            problem = identities_path(code) + " is damaged at line " + std::to_string(line) +
                      ": the rows imported before cannot be told";
            return false;
        }
    }
    return true;
}

std::string identities_text(const Identities& ids) {
    std::string text;
    for (const auto& [identity, number] : ids.done) text += "done " + identity + " " + number + "\n";
    for (const Identities::Pending& p : ids.pending)
        text += "pending " + p.identity + " " + p.number + " " + hex_text(p.record) + "\n";
    for (const Identities::Closing& c : ids.closing)
        text += "closing " + c.identity + " " + c.lot + " " + std::to_string(c.quantity) + "\n";
    return text;
}

// Pending rows of an import that was cut short: done when their record is
// in the portfolio (the stores were one commit), else forgotten.
void settle_pending(Identities& ids, const std::map<std::string, TransactionBytes>& held) {
    // Compares what the interrupted import meant to do with what the portfolio holds now. It
    // changes ids in memory only; the file follows with the next write. It has to run before rows
    // are sorted, since they are checked against ids.done.
    for (const Identities::Pending& p : ids.pending) {
        const auto it = held.find(p.number);
        // The number alone is not enough, as it may since have been given to another transaction;
        // the bytes have to be equal as well.
        if (it != held.end() && it->second == p.record) ids.done[p.identity] = p.number;
    }
    ids.pending.clear();
    // A close is done when its lot is no longer open with its quantity.
    for (const Identities::Closing& c : ids.closing) {
        const auto it = held.find(c.lot);
        const Transaction t = it == held.end() ? Transaction{} : decode_transaction(it->second);
        // A lot of 100 from which 40 were closed now shows 60, less than the 100 noted, so the row
        // is done. A lot still open with 100 leaves the entry out of done, and the row can be
        // imported again. With several lots, one changed lot is enough.
        if (it == held.end() || t.status != 'A' || t.quantity < c.quantity) ids.done[c.identity] = c.lot;
    }
    ids.closing.clear();
}

// --- storing ------------------------------------------------------------------

// Numbers for the new transactions: a number the file asks for when it is
// free, else the next free one after the last.
std::vector<std::string> numbers_for(const std::vector<Trade>& trades, std::map<std::string, TransactionBytes>& held,
                                     std::string& problem) {
    // The result runs parallel to trades. On failure it is empty and problem is set; the caller
    // tests problem before it uses the numbers.
    std::vector<std::string> numbers;
    // Counting goes on from the last key of the map, or starts just before the first valid number
    // when the portfolio is empty.
    int last = held.empty() ? kFirstTransactionNumber - 1 : std::atoi(held.rbegin()->first.c_str());
    std::set<std::string> used;
    for (const auto& [n, r] : held) used.insert(n);
    for (const Trade& t : trades) {
        // Text that is no number gives 0 here, and a number out of range or taken is not an error:
        // the row just gets the next free one. Rows are served in order, so of two that ask for
        // the same number the first has it.
        const int asked = std::atoi(t.number.c_str());
        if (asked >= kFirstTransactionNumber && asked <= kLastTransactionNumber &&
            used.count(std::to_string(asked)) == 0) {
            numbers.push_back(std::to_string(asked));
            used.insert(numbers.back());
            continue;
        }
        int n = next_transaction_number(last);
        // Steps over taken numbers with a limit on the tries, so a full portfolio ends in a
        // message and not in an endless loop. used also holds the numbers given out in this call,
        // which keeps them distinct.
        for (int tries = 0; used.count(std::to_string(n)) && tries < 9000; ++tries) n = next_transaction_number(n);
        if (used.count(std::to_string(n))) {
            problem = "the portfolio has no free transaction number left";
            return {};
        }
        last = n;
        numbers.push_back(std::to_string(n));
        used.insert(numbers.back());
    }
    return numbers;
}

// Opens the portfolio, stores all records inside one isam_batch and closes it again on success and
// failure alike. The caller's message that nothing was stored rests on the batch being a single
// commit, so no store may be moved out of it.
bool store_all(const std::string& code, const std::vector<std::pair<std::string, TransactionBytes>>& records,
               std::string& problem) {
    std::string base = portfolio_base(code);
    auto fail = [&](const std::string& why) {
        isam_call('C', nullptr, 0, {}, {}, {}, 0);
        problem = why;
        return false;
    };
    if (isam_call('O', base.data(), 0, {}, {}, {}, 0) < 0)
        return fail("the portfolio of account " + code + " cannot be written");
    // The batch hands back only a code, so the text of the failing store is passed out here. When
    // it is still empty after a failure, the batch itself failed and not one of the stores.
    std::string failed;
    const int16_t done = isam_batch([&]() -> int16_t {
        for (const auto& [number, record] : records) {
            std::array<char, 32> key{};
            copy_to_buffer(key, number);
            TransactionFields f;
            f.set(record);
            if (f.call('S', key.data()) < 0) {
                failed = "transaction " + number + " cannot be stored";
                return -1;
            }
        }
        return 1;
    });
    if (done != 1) return fail(failed.empty() ? "the portfolio of account " + code + " cannot be written" : failed);
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    return true;
}

// A closing row put aside until the opens are stored, with all that is needed to plan, apply and
// report it.
struct CloseRowView {
    int line;
    Trade trade;
    std::string identity;
};

// A sale closes long positions, a cover short ones: the open transactions of
// the ticker (stock with stock, options with options) dated up to the
// trade, oldest first, as many as the quantity takes.
struct CloseStep {
    // One lot's part in a close. lot_quantity is noted in the identity file so that settle_pending
    // can later see whether the lot was touched; fees is this lot's part of the row's fees.
    std::string lot;
    int16_t quantity = 0;
    int16_t lot_quantity = 0;  // open before the close
    int32_t fees = 0;
};

// Selects the lots and then takes the quantity from them in held. When too little is open it
// returns false before changing held; on success steps has at least one entry, since the quantity
// is 1 or more. held is a working copy that is not written to disk, so a dry run may change it
// too.
bool plan_close(const Trade& trade, std::map<std::string, TransactionBytes>& held, std::vector<CloseStep>& steps,
                std::string& why) {
    const char direction = trade.kind == Trade::close_long ? 'B' : 'S';
    const bool option = trade.t.security_type == 'E' || trade.t.security_type == 'I';
    std::vector<std::pair<DayNumber, std::string>> lots;
    int open = 0;
    for (const auto& [number, bytes] : held) {
        const Transaction t = decode_transaction(bytes);
        const bool t_option = t.security_type == 'E' || t.security_type == 'I';
        if (t.status != 'A' || t.direction != direction || t_option != option || t.date > trade.t.date ||
            std::strcmp(t.ticker.data(), trade.t.ticker.data()) != 0)
            continue;
        lots.emplace_back(t.date, number);
        open += t.quantity;
    }
    // A close is taken whole or refused whole: a sale of 100 against 60 held closes nothing.
    if (open < trade.t.quantity) {
        why = std::string(trade.kind == Trade::close_long ? "a sale" : "a cover") + " of " +
              std::to_string(trade.t.quantity) + " " + trade.t.ticker.data() + " (" + trade.action + "), but " +
              std::to_string(open) + (direction == 'B' ? " are held long" : " are held short") + " on that day";
        return false;
    }
    // Sorts by day, then by transaction number as text, which makes the choice among lots of the
    // same day repeatable.
    std::sort(lots.begin(), lots.end());
    int left = trade.t.quantity;
    int32_t fees_left = trade.t.fees;
    for (const auto& [day, number] : lots) {
        if (left == 0) break;
        Transaction t = decode_transaction(held[number]);
        const int16_t q = static_cast<int16_t>(std::min<int>(left, t.quantity));
        // The lot that completes the close takes all fees left, so the parts add up to the row's
        // fees whatever the rounding. Selling 100 with fees of 105 cents from lots of 60 and 70:
        // the first gives 60 and bears its share, say 63, the second gives 40 of its 70 and bears
        // the remaining 42.
        const int32_t fee = q == left ? fees_left : cents_share(trade.t.fees, q, trade.t.quantity);
        steps.push_back({number, q, t.quantity, fee});
        left -= q;
        fees_left -= fee;
        // What the close leaves, for the next rows of the file.
        t.quantity = static_cast<int16_t>(t.quantity - q);
        // A lot used up gets the closed status, so that the next closing row no longer counts it
        // among the open ones.
        if (t.quantity == 0) t.status = kClosedStatus;
        encode_transaction(t, held[number]);
    }
    return true;
}

std::string close_text(const CloseStep& c, const Trade& trade) {
    return std::to_string(c.quantity) + " of transaction " + c.lot + " (" + trade.t.ticker.data() + ")";
}

// The opening trades: their identities first, pending; then the
// transactions in one commit; then the identities done.
bool store_opens(const std::string& code, const std::vector<std::pair<std::string, TransactionBytes>>& to_store,
                 Identities& ids, StatementResult& result) {
    std::string problem;
    // ids.pending must hold an entry for each record before this call. Killed after this write but
    // before the commit, the next import finds no such records and forgets the entries; killed
    // after the commit, it finds them and marks the rows done.
    if (!replace_data_file(identities_path(code), identities_text(ids))) {
        result.problems.push_back(identities_path(code) + " cannot be written: nothing was stored");
        result.stored.clear();
        return false;
    }
    // On failure the pending entries are taken out of the file again, and result.stored, which the
    // caller filled in advance, is cleared so that it does not report transactions that are
    // absent.
    if (!store_all(code, to_store, problem)) {
        ids.pending.clear();
        replace_data_file(identities_path(code), identities_text(ids));
        result.problems.push_back(problem + ": nothing was stored");
        result.stored.clear();
        return false;
    }
    for (const auto& p : ids.pending) ids.done[p.identity] = p.number;
    ids.pending.clear();
    // Failing here does not undo the import: the transactions are in and the file still holds them
    // as pending. The problem is reported, yet the function returns true.
    if (!replace_data_file(identities_path(code), identities_text(ids)))
        result.problems.push_back(identities_path(code) +
                                  " could not be brought up to date; the next import settles it from the portfolio");
    return true;
}

// One close row: its identity marked closing, the closes, its identity done.
bool apply_close(const std::string& code, const CloseRowView& c, const std::vector<CloseStep>& steps, Identities& ids,
                 std::string& why) {
    // Every lot of the close is noted with its quantity before the first one is touched. If the
    // program is killed between the lots, settle_pending recognises the row by whichever lot has
    // changed.
    for (const CloseStep& s : steps) ids.closing.push_back({c.identity, s.lot, s.lot_quantity});
    // Without the note on disk no lot is touched, as an interrupted close could not be told from
    // one never begun.
    if (!replace_data_file(identities_path(code), identities_text(ids))) {
        why = identities_path(code) + " cannot be written: not closed";
        ids.closing.clear();
        return false;
    }
    bool all = true;
    for (const CloseStep& s : steps) {
        CloseOrder order;
        order.date = c.trade.t.date;
        order.quantity = s.quantity;
        order.price = static_cast<float>(static_cast<double>(c.trade.price) / 10000.0);
        order.fees = s.fees;
        if (const CloseResult r = close_position(code, s.lot, order); r != CloseResult::closed) {
            why = std::string("transaction ") + s.lot + " could not be closed: " + close_result_text(r);
            all = false;
            break;
        }
    }
    // A close that went part of the way counts as done as far as it went:
    // the row is never closed twice.
    ids.done[c.identity] = steps.front().lot;
    ids.closing.clear();
    replace_data_file(identities_path(code), identities_text(ids));
    return all;
}

// An account the account list holds, or any account while there is no
// list (a portfolio kept without one); a typing error in the code would
// otherwise make a portfolio that no screen reaches.
bool account_listed(const std::string& code) {
    // Refuses also when the list exists but cannot be opened, since found then stays false. The
    // closing call is made in either case.
    const std::string base = data_path("ACCLIST");
    if (file_exists(base + ".IDX") != 1) return true;
    std::array<char, 32> key{};
    copy_to_buffer(key, code);
    const bool found =
        isam_open_reading(base) >= 0 && isam_call('G', key.data(), 0, {}, {}, {}, kAccountRecordLength) == 1;
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    return found;
}

// A header row's cells; an IB Flex record's two tag cells left out.
std::vector<std::string> header_cells(const Record& r) {
    // Positions are counted from after the tag and the section code, so data rows have to lose the
    // same two cells before their columns are looked up.
    return ib_tagged(r) && r.cells.size() > 2 ? std::vector<std::string>(r.cells.begin() + 2, r.cells.end()) : r.cells;
}

// The header row: the first that names a date, a symbol, a quantity and a price; records.size() when none does.
size_t header_row(const std::vector<Record>& records) {
    size_t h = 0;
    for (; h < records.size(); ++h) {
        const Columns c = columns_of(header_cells(records[h]));
        // All four are required, so title lines above the header are passed over. Later code
        // relies on it: the quantity column is indexed without asking whether it exists.
        if (c.at[c_date] >= 0 && c.at[c_symbol] >= 0 && c.at[c_quantity] >= 0 && c.at[c_price] >= 0) break;
    }
    return h;
}

// The rows of a statement sorted: the opens to store with their identities, the closes to plan after them.
struct SortedRows {
    // trades and identities run parallel, entry by entry; each row is in exactly one of closes and
    // trades.
    std::vector<CloseRowView> closes;
    std::vector<Trade> trades;
    std::vector<std::string> identities;
};

// Every record read as a trade after the header row h; what is refused goes to result.not_imported.
SortedRows sort_rows(const std::vector<Record>& records, size_t h, Form form, const Columns& col,
                     const RowReader& reader, const Identities& ids, StatementResult& result) {
    SortedRows rows;
    std::map<std::string, int> seen;
    for (size_t i = 0; i < records.size(); ++i) {
        // A copy, because the tag cells are removed from it and the records stay as read.
        Record r = records[i];
        if (i <= h) {
            if (i < h)
                result.not_imported.push_back(
                    {r.line, "line " + std::to_string(r.line) +
                                 (ib_trailer(r) ? ": a header or trailer record of the report, not a trade"
                                                : ": a title line before the header row")});
            continue;
        }
        auto refuse = [&](const std::string& why) {
            result.not_imported.push_back({r.line, "line " + std::to_string(r.line) + ": " + why});
        };
        if (ib_trailer(r)) {
            refuse("a header or trailer record of the report, not a trade");
            continue;
        }
        if (ib_tagged(r)) {
            if (r.cells[0] == "HEADER") {
                refuse("a header row of another section");
                continue;
            }
            r.cells.erase(r.cells.begin(), r.cells.begin() + 2);
        }
        Trade trade;
        std::string why;
        if (!reader.read(r, trade, why)) {
            refuse(why);
            continue;
        }
        // The identity is taken before the check for an earlier import, so that rows already
        // imported still count among equal rows. Skipping them would give a new equal fill the
        // ending of an old one.
        const std::string identity = identity_of(form, r, col, seen);
        if (const auto it = ids.done.find(identity); it != ids.done.end()) {
            refuse("imported before (transaction " + it->second + ")");
            continue;
        }
        if (trade.kind == Trade::close_long || trade.kind == Trade::close_short) {
            rows.closes.push_back({r.line, trade, identity});
            continue;
        }
        rows.trades.push_back(trade);
        rows.identities.push_back(identity);
    }
    return rows;
}

// The closes after the opens, in the order of their days: each closes the oldest open positions of its ticker.
void apply_closes(const std::string& code, std::vector<CloseRowView>& closes,
                  std::map<std::string, TransactionBytes>& held, Identities& ids, bool dry_run,
                  StatementResult& result) {
    // Statements may list the newest row first, so the closes are put in order of day; the stable
    // sort keeps the file's order within a day. Each plan sees what the earlier closes left in
    // held.
    std::stable_sort(closes.begin(), closes.end(),
                     [](const CloseRowView& a, const CloseRowView& b) { return a.trade.t.date < b.trade.t.date; });
    for (const CloseRowView& c : closes) {
        std::vector<CloseStep> steps;
        std::string why;
        // A close that does not find enough open is listed as not imported and the others go on;
        // it does not fail the import.
        if (!plan_close(c.trade, held, steps, why)) {
            result.not_imported.push_back({c.line, "line " + std::to_string(c.line) + ": " + why});
            continue;
        }
        std::string told = "line " + std::to_string(c.line) + ": " + (dry_run ? "would close " : "closed ");
        for (size_t i = 0; i < steps.size(); ++i) told += (i ? ", " : "") + close_text(steps[i], c.trade);
        if (!dry_run && !apply_close(code, c, steps, ids, why)) {
            result.not_imported.push_back({c.line, "line " + std::to_string(c.line) + ": " + why});
            continue;
        }
        result.closed.push_back(told);
    }
}

}  // namespace

// Returns 0 when the import as a whole was refused, with the reason in result.problems, and 1
// otherwise, even if single rows were left out; those are in result.not_imported. With dry_run the
// result tells what would be stored and closed.
int import_statement(std::string_view text, const std::string& code_given, bool dry_run, StatementResult& result) {
    result = StatementResult{};
    const std::string code = ascii_upper_text(code_given);
    if (portfolio_file_name(code).empty()) {
        result.problems.push_back("\"" + code_given + "\" cannot be an account code");
        return 0;
    }
    if (!account_listed(code)) {
        result.problems.push_back("account " + code + " is not in the account list; add it there first");
        return 0;
    }
    const std::vector<Record> records = read_records(text);
    const size_t h = header_row(records);
    if (h == records.size()) {
        result.problems.push_back("the file has no header row naming a date, a symbol, a quantity and a price");
        return 0;
    }
    const std::vector<std::string> header = header_cells(records[h]);
    const Form form = form_of(header);
    result.form = form_name(form);
    const Columns col = columns_of(header);
    const RowReader reader(form, col, code);

    // Held until the function returns. The identities and the portfolio are read after it is
    // taken, so that numbers and lots chosen from them still hold when the writes follow.
    const DataDirectoryLock lock(true);
    Identities ids;
    std::string problem;
    std::vector<PortfolioRecord> existing;
    if (!lock.held() || !read_identities(code, ids, problem) || !read_portfolio_records(code, existing, problem)) {
        result.problems.push_back(lock.held() ? problem : "the data directory cannot be locked");
        return 0;
    }
    std::map<std::string, TransactionBytes> held;
    for (const PortfolioRecord& r : existing) held[r.number] = r.bytes;
    settle_pending(ids, held);

    SortedRows rows = sort_rows(records, h, form, col, reader, ids, result);
    // From here numbers, rows.trades, rows.identities, to_store and ids.pending share one index,
    // so none of them may be filtered or reordered alone.
    const std::vector<std::string> numbers = numbers_for(rows.trades, held, problem);
    if (!problem.empty()) {
        result.problems.push_back(problem);
        return 0;
    }
    std::vector<std::pair<std::string, TransactionBytes>> to_store;
    for (size_t i = 0; i < rows.trades.size(); ++i) {
        to_store.emplace_back(numbers[i], record_of(rows.trades[i]));
        // Decoded back from the encoded bytes, so that the report shows what the record holds and
        // not what the row said.
        result.stored.emplace_back(numbers[i], decode_transaction(to_store.back().second));
        ids.pending.push_back({rows.identities[i], numbers[i], to_store.back().second});
    }
    if (!dry_run && !to_store.empty() && !store_opens(code, to_store, ids, result)) return 0;
    // The new transactions join the working copy even in a dry run, so that a sale can close
    // shares bought in the same file.
    for (const auto& [number, bytes] : to_store) held[number] = bytes;
    apply_closes(code, rows.closes, held, ids, dry_run, result);
    // Refused closes were added after all other rows, so the list is put back into the order of
    // the file's lines.
    std::sort(result.not_imported.begin(), result.not_imported.end(),
              [](const ImportProblem& a, const ImportProblem& b) { return a.line < b.line; });
    return 1;
}
