/*
 * Writes the transactions of one or all accounts as CSV or JSON text. Both forms take their rows
 * from each_row, which reads and decodes the records account by account, and their column texts
 * from cells, so they differ only in how a row is wrapped. An account that cannot be read is
 * passed over and the others are still exported, so output may be present even when the result is
 * 0.
 */
#include "portfolio/transaction_export.h"

#include <nlohmann/json.hpp>

#include "base/text_buffer.h"
#include "platform/cp437.h"
#include "storage/codec.h"
#include "texts/date_text.h"
#include "texts/price_text.h"

// The order here, in cells and in the keys of transactions_json must agree, as values are matched
// to names by position alone; a new column goes into all three.
const char* const kTransactionCsvHeading =
    "Account,Number,Date,Action,Symbol,Security "
    "Type,Quantity,Price,Fees,Multiplier,Amount,Total,Status,Current,Highest,"
    "Lowest,Price Date";

namespace {

// The raw bytes stay beside the decoded transaction because its prices are floats of about seven
// digits, too few for 32767.9999. Price columns are therefore read from the bytes.
struct Row {
    std::string account, number;
    Transaction t;
    TransactionBytes bytes;
};

std::string price_of(const TransactionBytes& b, size_t offset) { return decimal_price_text(price_units(b, offset), 2); }

std::string csv_utf8_cell(const std::string& cp437) { return csv_cell(cp437_to_utf8(cp437)); }

// The columns of a row as texts, in heading order.
std::vector<std::string> cells(const Row& r) {
    const Transaction& t = r.t;
    // A short is written "Sell Short" because the statement import takes a plain sale as closing a
    // position. The numbers passed to price_of are the record's byte offsets of price, current,
    // highest and lowest.
    return {r.account,
            r.number,
            iso_date_text(t.date),
            t.direction == 'S'   ? "Sell Short"
            : t.direction == 'B' ? "Buy"
                                 : std::string(1, t.direction),
            t.ticker.data(),
            std::string(1, t.security_type),
            std::to_string(t.quantity),
            price_of(r.bytes, 14),
            decimal_money_text(t.fees),
            std::to_string(t.units),
            decimal_money_text(t.amount),
            decimal_money_text(t.total),
            std::string(1, t.status),
            price_of(r.bytes, 33),
            price_of(r.bytes, 37),
            price_of(r.bytes, 41),
            iso_date_text(t.price_date)};
}

// With several failures, problem keeps the last one. No accounts at all counts as success.
int each_row(const std::string& code, std::string& problem, const std::function<void(const Row&)>& visit) {
    int ok = 1;
    const std::vector<std::string> accounts = code.empty() ? portfolio_accounts() : std::vector<std::string>{code};
    for (const std::string& account : accounts) {
        std::vector<PortfolioRecord> records;
        std::string p;
        if (!read_portfolio_records(account, records, p)) {
            problem = p;
            ok = 0;
            continue;
        }
        for (const PortfolioRecord& rec : records)
            visit({account, rec.number, decode_transaction(rec.bytes), rec.bytes});
    }
    return ok;
}

}  // namespace

int transactions_csv(const std::string& code, std::string& out, std::string& problem) {
    out += kTransactionCsvHeading;
    out += "\n";
    return each_row(code, problem, [&](const Row& r) {
        std::string line;
        // The comma depends on line already holding text, so the first cell, the account, must not
        // be empty.
        for (const std::string& c : cells(r)) line += (line.empty() ? "" : ",") + csv_utf8_cell(c);
        out += line + "\n";
    });
}

int transactions_json(const std::string& code, std::string& out, std::string& problem) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    // The transaction number is left out of the numeric keys below and goes out as a string,
    // "1000".
    static const std::vector<const char*> keys{
        "account",    "number", "date",  "action", "symbol",  "security_type", "quantity", "price",     "fees",
        "multiplier", "amount", "total", "status", "current", "highest",       "lowest",   "price_date"};
    const int ok = each_row(code, problem, [&](const Row& r) {
        const std::vector<std::string> c = cells(r);
        nlohmann::ordered_json o;
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string key = keys[i];
            // Numbers as JSON numbers (their texts are exact), the rest as text.
            const bool number = key == "quantity" || key == "multiplier" || key == "price" || key == "fees" ||
                                key == "amount" || key == "total" || key == "current" || key == "highest" ||
                                key == "lowest";
            // Parsing throws on text that is not valid JSON, so numeric cells must stay plain,
            // without thousands separators or signs such as "$"; 12.50 comes out as 12.5.
            if (number) o[key] = nlohmann::ordered_json::parse(c[i]);
            else o[key] = cp437_to_utf8(c[i]);
        }
        all.push_back(o);
    });
    // dump throws on strings that are not UTF-8, which is why the text cells were converted from
    // CP437. Without records the output is an empty array.
    out += all.dump(2) + "\n";
    return ok;
}
