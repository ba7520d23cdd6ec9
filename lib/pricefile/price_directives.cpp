/*
 * Reads price lists in ledger or beancount form, sends CSV text to its own parser, and writes
 * stored closes back out as price lists. An import first looks at the first meaningful line to
 * choose the reader; both readers fill the same ParsedCsv, whose rows are then grouped by symbol
 * and handed to import_price_rows one security at a time. Refused lines travel along as problems,
 * so one bad line does not stop the others. The export goes the other way, from the bytes of a
 * price file to one text line per day, and a directory scan finds the symbols that have such a
 * file.
 */
#include "pricefile/price_directives.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/text_buffer.h"
#include "platform/file_services.h"
#include "storage/block_file.h"
#include "storage/codec.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"
#include "texts/price_text.h"

namespace {

std::string line_text(int line) { return "line " + std::to_string(line) + ": "; }

// Looks at the first character only, so callers trim the line first; an indented comment would
// otherwise pass as data.
bool is_comment(std::string_view line) {
    return !line.empty() && (line[0] == ';' || line[0] == '#' || line[0] == '%' || line[0] == '|' || line[0] == '*');
}

// False for an empty word, which all_of alone would accept.
bool all_letters(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The words of a line, a quoted word ("VANGUARD 500") as one with its quotes
// dropped; a comment after ";" ends the line.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // A ";" starts a comment only at the beginning of a word; inside one, as in "A;B", it
        // stays part of the word.
        if (i >= line.size() || line[i] == ';') break;
        std::string w;
        if (line[i] == '"') {
            // A quoted word without its closing quote takes the rest of the line.
            const size_t end = line.find('"', i + 1);
            w = std::string(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? line.size() : end + 1;
            // Only the opening quote is kept, as a mark that read_price_line tests and strips.
            out.push_back("\"" + w);  // marked: a quoted commodity
            continue;
        }
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
        out.push_back(w);
    }
    return out;
}

// Checks the shape only: "16:00" and "16:00:00" pass, and so does "99:99". The length test comes
// first, so w[2] exists.
bool is_time(std::string_view w) {
    return w.size() >= 5 && w.size() <= 8 && w[2] == ':' &&
           std::all_of(w.begin(), w.end(), [](char c) { return is_digit(c) || c == ':'; });
}

// A quick look at the length, the dashes and the outer digits; read_import_date decides later
// whether a price line's date is real.
bool is_iso_day(std::string_view w) {
    return w.size() == 10 && w[4] == '-' && w[7] == '-' && is_digit(w[0]) && is_digit(w[9]);
}

// The price words after the commodity: "$22.49", "22.49 USD", "USD 22.49".
std::string amount_text(const std::vector<std::string>& w, size_t from) {
    // Drops one currency word on either side of the number, so "22.49 USD" and "USD 22.49" both
    // give "22.49". Anything that does not come down to a single word gives an empty string, which
    // the caller refuses.
    std::vector<std::string> rest(w.begin() + static_cast<std::ptrdiff_t>(from), w.end());
    if (rest.size() == 1 && all_letters(rest[0])) return {};  // a currency without a price
    if (rest.size() == 2 && all_letters(rest[1])) rest.pop_back();
    else if (rest.size() == 2 && all_letters(rest[0])) rest.erase(rest.begin());
    return rest.size() == 1 ? rest[0] : std::string();
}

// One price line: date word, commodity word, the amount from `amount_at`.
void read_price_line(const std::vector<std::string>& w, size_t date_at, size_t commodity_at, int line, ParsedCsv& out) {
    // Every refusal below is recorded here and followed by a return, so a line yields either one
    // row or one problem.
    auto refuse = [&](const std::string& why) { out.problems.push_back({line, line_text(line) + why}); };
    // At least one word must follow the commodity: with the commodity at index 2, four words are
    // the minimum. This also makes the indexing below valid, since the date stands before the
    // commodity.
    if (w.size() <= commodity_at + 1) {
        refuse("malformed price line: a date, a commodity and a price are needed");
        return;
    }
    ImportRow row;
    row.line = line;
    row.close_only = true;
    std::string message;
    std::string date = w[date_at];
    std::replace(date.begin(), date.end(), '/', '-');
    if (!read_import_date(date, row.day, message)) {
        refuse(message);
        return;
    }
    const bool quoted = !w[commodity_at].empty() && w[commodity_at][0] == '"';
    row.ticker = quoted ? w[commodity_at].substr(1) : w[commodity_at];
    row.symbol = quoted ? std::string() : price_symbol_of(row.ticker);
    // The symbol must equal the whole commodity in upper case. price_symbol_of turns "aapl.us"
    // into AAPL, which differs from AAPL.US, so such a commodity is refused rather than stored
    // under a shortened name. A quoted commodity got an empty symbol above and is refused too.
    if (row.symbol.empty() || row.symbol != ascii_upper_text(row.ticker)) {
        refuse("commodity \"" + row.ticker + "\" cannot name a price file (1 to 8 letters, digits or \"-\")");
        return;
    }
    const std::string amount = amount_text(w, commodity_at + 1);
    if (amount.empty()) {
        std::string rest;
        for (size_t i = commodity_at + 1; i < w.size(); ++i) rest += (rest.empty() ? "" : " ") + w[i];
        refuse("malformed price line: \"" + rest + "\" is not one price");
        return;
    }
    const std::optional<int32_t> close = read_import_price(amount, false, "price", message);
    // Zero is refused here although read_import_price allows it. In that case, and for an empty
    // cell, message is empty and the text is made here.
    if (!close || *close == 0) {
        refuse(message.empty() ? "price " + amount + " is not above 0" : message);
        return;
    }
    // A price list knows one price a day, so high and low repeat the close; close_only, set above,
    // keeps them from replacing the range of an existing record.
    row.close = row.high = row.low = *close;
    out.rows.push_back(row);
}

}  // namespace

// The first line that is neither blank nor a comment decides, and form is set only when the result
// is true. A CSV header such as "Date,Close" is a single word that matches no test, so it gives
// false.
bool detect_price_list(std::string_view text, PriceListForm& form) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        // In a "\r\n" file this leaves an empty line between lines, which is harmless because
        // lines are not counted here.
        start = end + 1;
        if (line.empty() || is_comment(line)) continue;
        const std::vector<std::string> w = words(line);
        if (w.size() >= 2 && w[0] == "P") {
            form = PriceListForm::ledger;
            return true;
        }
        // A beancount file opens with options, includes or dated directives.
        if ((w.size() >= 2 && is_iso_day(w[0])) || w[0] == "option" || w[0] == "include" || w[0] == "plugin") {
            form = PriceListForm::beancount;
            return true;
        }
        return false;
    }
    return false;
}

int parse_price_list(std::string_view text, PriceListForm form, ParsedCsv& out) {
    out = ParsedCsv{};
    out.names_securities = true;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int line = 0;
    size_t start = 0;
    bool any = false;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        // "\r\n" is taken as one line end, so the line numbers in problems match those an editor
        // shows.
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        ++line;
        const std::string_view l = trim(raw);
        if (l.empty() || is_comment(l)) continue;
        const std::vector<std::string> w = words(l);
        if (form == PriceListForm::ledger && w[0] == "P") {
            any = true;
            // A ledger line may carry a time after the date, which moves the commodity from word 2
            // to word 3. The size test guards w[2].
            read_price_line(w, 1, w.size() > 2 && is_time(w[2]) ? 3 : 2, line, out);
        } else if (form == PriceListForm::beancount && w.size() >= 2 && w[1] == "price") {
            any = true;
            read_price_line(w, 0, 2, line, out);
        }
    }
    // True as soon as one price line was seen, even if it was refused; other directives are passed
    // over without a problem.
    out.header_found = any;
    if (!any) out.problems.push_back({0, "the file holds no price lines"});
    return any ? 1 : 0;
}

std::string price_list_line(PriceListForm form, std::string_view symbol, DayNumber day, int32_t close) {
    const std::string price = decimal_price_text(close, 2);
    std::string date = iso_date_text(day);
    if (form == PriceListForm::ledger) {
        // Ledger dates are written with slashes; read_price_line turns them back into dashes when
        // such a line is read.
        std::replace(date.begin(), date.end(), '-', '/');
        return "P " + date + " " + std::string(symbol) + " $" + price + "\n";
    }
    return date + " price " + std::string(symbol) + " " + price + " USD\n";
}

int import_price_text(std::string_view symbol, std::string_view text, const ImportOptions& options,
                      const NewSecurity& security, PriceTextImport& result) {
    result = PriceTextImport{};
    ParsedCsv parsed;
    PriceListForm form{};
    int read = 0;
    if (detect_price_list(text, form)) {
        result.form = form == PriceListForm::ledger ? "ledger" : "beancount";
        read = parse_price_list(text, form, parsed);
    } else {
        read = parse_price_csv(text, options, parsed);
    }
    result.problems = parsed.problems;
    result.skipped = parsed.skipped;
    result.date_order_note = parsed.date_order_note;
    if (!read) return 0;
    std::map<std::string, std::vector<ImportRow>> by_symbol;
    if (!parsed.names_securities) {
        if (symbol.empty()) {
            result.problems.push_back({0, "the file does not name its security: give the symbol"});
            return 0;
        }
        // One security: its lines refused are told with its own summary.
        ImportSummary s;
        // Problems and the skipped count move to the security's summary and are cleared in result,
        // so nothing is reported twice. refused starts at the number of lines the parser left out.
        s.problems = std::move(result.problems);
        s.refused = static_cast<int>(s.problems.size());
        s.skipped = std::exchange(result.skipped, 0);
        result.problems.clear();
        const int ok = import_price_rows(symbol, parsed.rows, options, security, s);
        result.securities.push_back(std::move(s));
        return ok;
    } else {
        // When a symbol is given and all rows carry the same ticker, that symbol takes them
        // whatever the ticker says. With several tickers only rows whose own symbol matches are
        // taken; the others are counted, which does not lower the return value.
        const bool one_ticker =
            !parsed.rows.empty() && std::all_of(parsed.rows.begin(), parsed.rows.end(),
                                                [&](const ImportRow& r) { return r.ticker == parsed.rows[0].ticker; });
        for (const ImportRow& r : parsed.rows) {
            if (!symbol.empty()) {
                if (one_ticker || r.symbol == symbol) by_symbol[std::string(symbol)].push_back(r);
                else ++result.other_securities;
            } else if (r.symbol.empty()) {
                result.problems.push_back(
                    {r.line, line_text(r.line) + "ticker \"" + r.ticker +
                                 "\" cannot name a price file (1 to 8 letters, digits or \"-\")"});
            } else {
                by_symbol[r.symbol].push_back(r);
            }
        }
    }
    // The ticker problems were appended after those of the parser, so sorting restores the order
    // of the file.
    std::sort(result.problems.begin(), result.problems.end(),
              [](const ImportProblem& a, const ImportProblem& b) { return a.line < b.line; });
    // One refused line makes the result 0, yet the securities below are still imported.
    bool all = result.problems.empty();
    for (const auto& [sym, rows] : by_symbol) {
        ImportSummary s;
        if (import_price_rows(sym, rows, options, security, s) != 1) all = false;
        result.securities.push_back(std::move(s));
    }
    return all ? 1 : 0;
}

int write_price_list(std::string_view symbol, PriceListForm form, DayNumber from, DayNumber to, std::string& out,
                     std::string& problem) {
    const std::string path = price_file_name(symbol);
    BlockFile f = path.empty() ? BlockFile{} : open_existing_file(path, OpenMode::read_only);
    if (!f.is_open()) {
        problem = "no price file for " + std::string(symbol);
        return 0;
    }
    const int64_t length = file_length(f);
    // At most 4 MiB are read, and a negative length becomes an empty image, which the size test
    // below refuses.
    std::vector<uint8_t> image(static_cast<size_t>(std::clamp<int64_t>(length, 0, int64_t{4} << 20)));
    if (image.size() < kBlockSize || pread_all(f.fd(), 0, image) != static_cast<int>(image.size())) {
        problem = path + " cannot be read as a price file";
        return 0;
    }
    TickerHeader header;
    decode_ticker_header(std::span<const uint8_t, kBlockSize>(image.data(), kBlockSize), header);
    if (!header.has_marker) {
        problem = path + " is not a price file (no ZQVTZ marker)";
        return 0;
    }
    // The bound admits whole records only, so a partial one at the end is not decoded. Days rise
    // with k, which lets the loop stop at the first day after `to`.
    for (int32_t k = 0; day_record_offset(k) + kDayRecordSize <= image.size(); ++k) {
        const DayNumber day = record_day(header.first_day, k);
        if (day < from) continue;
        if (day > to) break;
        const std::span<const uint8_t> bytes(image.data() + day_record_offset(k), kDayRecordSize);
        DayRecord r;
        decode_day_record(bytes, r);
        // Blank records and days without a positive close give no line.
        if (r.high_whole == kBlankWhole || r.close <= 0) continue;
        // The close is built from its stored whole part and ten-thousandths, so it stays an exact
        // integer: 22 and 4900 give 224900. Lines are appended to out; earlier content stays.
        out += price_list_line(form, symbol, day, get_s16(bytes, 8) * 10000 + get_u16(bytes, 10));
    }
    return 1;
}

std::vector<std::string> price_file_symbols() {
    std::vector<std::string> symbols;
    SearchArea area;
    for (int r = find_first(data_path("*.DAT"), 0, area); r == kDosOk; r = find_next(area)) {
        std::string base = ascii_upper_text(area.name.data());
        // Cuts off the four characters of ".DAT", which the search pattern guarantees.
        base.resize(base.size() - 4);
        // AUXXX.DAT holds AUX, and so on for the device names.
        for (const char* device : {"AUX", "CON", "PRN", "NUL"})
            if (base == std::string(device) + "XX") base = device;
        if (!price_symbol_usable(base)) continue;
        TickerHeader header;
        // A matching file name is not enough: the header must be readable and carry the marker.
        if (read_ticker_header(price_file_name(base), header) == 1 && header.has_marker) symbols.push_back(base);
    }
    std::sort(symbols.begin(), symbols.end());
    // unique removes only neighbouring duplicates, so the sort has to come first.
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    return symbols;
}
