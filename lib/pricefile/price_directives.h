// Price lists of plain-text accounting tools: ledger's price lines
//   P 2004/06/21 02:18:02 FEQTX $22.49
// and beancount's price directives
//   2015-11-20 price ITOT 95.46 USD
// read into import rows (the close of one security on one day), and written
// from a price file's closes.
//
// Reading: lines that are neither (the journal's other entries, comments,
// blank lines) are passed over. The commodity may be quoted ("VANGUARD 500"
// is refused: it cannot name a price file); the amount may carry a currency
// sign or code on either side. A price line that cannot be stored is left
// out with its line number: too few fields, a date that is not one or falls
// on a weekend or outside the days a price file holds, a commodity that
// cannot name a price file, a price that is not a number, is below 0, above
// 32767.9999 or rounds to 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/orb_types.h"
#include "pricefile/csv_import.h"

enum class PriceListForm { ledger, beancount };

// The form of a price list: true when the first line that is neither blank
// nor a comment is a ledger P line or a beancount directive.
bool detect_price_list(std::string_view text, PriceListForm& form);

// Reads every price line; rows are close only, with their symbol. Returns 1
// when the text held at least one price line (or problem), 0 with a problem
// otherwise.
int parse_price_list(std::string_view text, PriceListForm form, ParsedCsv& out);

// One price line for the close (ten-thousandths, at least two decimals
// written) of symbol on day, with its newline: "P 2026/03/02 NVDA $120.50"
// or "2026-03-02 price NVDA 120.50 USD".
std::string price_list_line(PriceListForm form, std::string_view symbol, DayNumber day, int32_t close);

// An import of a price text of any accepted form: a CSV export of one
// security, a CSV that names the security of each row (a ticker or symbol
// column: Stooq's per-symbol and bulk files, price list exports), a ledger
// or a beancount price list.
struct PriceTextImport {
    const char* form = "CSV";
    std::vector<ImportSummary> securities;  // one per security written, by symbol
    std::vector<ImportProblem> problems;    // lines refused, and whole-file problems
    int skipped = 0;                        // empty or null rows
    int other_securities = 0;               // rows of securities not asked for
    std::string date_order_note;            // how day-month dates were read, and why
};
// symbol empty: every security the file names (the file must name them);
// otherwise that security only (a file naming a single ticker is taken for
// it whatever its spelling). Returns 1 when every row was stored, else 0.
int import_price_text(std::string_view symbol, std::string_view text, const ImportOptions& options,
                      const NewSecurity& security, PriceTextImport& result);

// The price lines of every day with a close in a security's price file
// from `from` to `to` (inclusive), oldest first, appended to out. 1, or 0
// with the problem when the file is missing or not a price file.
int write_price_list(std::string_view symbol, PriceListForm form, DayNumber from, DayNumber to, std::string& out,
                     std::string& problem);
// The symbols of the price files (the ZQVTZ marker) in the data directory,
// in order; the system's own files are not among them.
std::vector<std::string> price_file_symbols();
