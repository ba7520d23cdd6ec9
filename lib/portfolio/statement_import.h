// Broker statements: the trades of a CSV export stored as transactions of
// one account.
//
// Forms read (the first that the header row fits):
//   Charles Schwab   "Date","Action","Symbol","Description","Quantity",
//                    "Price","Fees & Comm","Amount", often after a title line
//                    and followed by a "Transactions Total" row; dates may
//                    read "01/05/2026 as of 01/02/2026" (the trade's own date
//                    is the one after "as of"); options "NVDA 01/02/2026
//                    145.00 P".
//   Interactive Brokers Flex CSV   TradeDate, Symbol, Quantity (negative
//                    for sales), TradePrice, IBCommission, Buy/Sell,
//                    Open/CloseIndicator, AssetClass, Multiplier, TradeID,
//                    also with the HEADER/DATA and BOF/EOF rows of a report
//                    with header and trailer records; options as OCC codes
//                    "NVDA  260102P00145000".
//   Robinhood        "Activity Date","Process Date","Settle Date",
//                    "Instrument","Description","Trans Code","Quantity",
//                    "Price","Amount"; descriptions over several lines
//                    (quoted), a disclaimer as the last row; options in the
//                    description "NVDA 1/2/2026 Put $145.00" with the codes
//                    BTO, STO, BTC, STC.
//   generic          columns found by their names: Date or Trade Date;
//                    Action, Type or Buy/Sell; Symbol or Ticker; Quantity,
//                    Qty, Shares or Units; Price, Unit Price or Trade Price;
//                    Fee, Fees or Commission; optionally Security Type
//                    (S, E, I, O, Stock, Option), Multiplier, Number,
//                    Amount, Total, Status, Current, Highest, Lowest,
//                    Price Date, Account (rows of another account are not
//                    imported), Trade ID. orbreport's transaction export is
//                    this form.
// Amounts may carry "$", thousands separators and parentheses for
// negatives. Options (OCC codes and the forms above) become equity options,
// or index options for the index roots (SPX, NDX, RUT, VIX, ...), under
// their underlying's ticker with their contract size (100 unless the file
// gives a multiplier).
//
// Buys and short sales become transactions (all of a file in one commit).
// Sales and covers close the open positions of their ticker (long for a
// sale, short for a cover; stock with stock, options with options) dated
// up to the trade, oldest first, in part where the quantity ends inside a
// position, with the fees shared in exact cents; a sale of more than is
// held is not imported. Every row not imported is listed with its line
// number and why:
// rows that are not trades (dividends, transfers), totals and trailers,
// quantities that are not whole or pass 32767, prices that cannot be
// stored, dates after today, rows imported before.
//
// A row imported once is never imported again: each row's identity (its
// form and cells, or the broker's trade id, with its count among equal rows
// of the file) is kept per account in PFT<code>.IMP in the data directory.
// The identities are written, marked pending with the records they stand
// for, before the transactions are stored (in one commit of the pair), and
// marked done after; pending ones found later are judged by whether their
// record is in the portfolio.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "portfolio/transaction.h"
#include "pricefile/csv_import.h"

struct StatementResult {
    std::string form;  // "Charles Schwab", "Interactive Brokers Flex", "Robinhood", "generic"
    // The transactions stored (with a dry run: that would be), by number.
    std::vector<std::pair<std::string, Transaction>> stored;
    std::vector<std::string> closed;          // "line N: closed 100 of transaction 1000 (NVDA)"
    std::vector<ImportProblem> not_imported;  // line and why
    std::vector<std::string> problems;        // the file or the account as a whole
};

// Reads the statement and stores its trades into the portfolio of account
// `code`. 1 when the file could be read and stored (rows may still be
// listed as not imported), 0 with result.problems otherwise (nothing
// stored).
int import_statement(std::string_view text, const std::string& code, bool dry_run, StatementResult& result);
