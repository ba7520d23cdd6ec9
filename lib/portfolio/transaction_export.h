// Every transaction of the portfolios for other programs, with the column
// names the statement import reads (statement_import.h), so that a round
// trip through the import gives the same records.
//
//   Account, Number, Date (YYYY-MM-DD), Action ("Buy" or "Sell Short"),
//   Symbol, Security Type (the record's letter: S, E, I, O), Quantity,
//   Price (exact to 0.0001), Fees, Multiplier (units per contract), Amount, Total (dollars and
//   cents), Status (the record's letter), Current, Highest, Lowest, Price
//   Date
#pragma once

#include <string>
#include <vector>

#include "portfolio/portfolio_records.h"

// The heading row of the CSV, without its newline.
extern const char* const kTransactionCsvHeading;

// Of one account (code) or of every account (empty code), in account and
// key order, appended to out. 1, or 0 with the problem when a portfolio
// could not be read (out then lacks it).
int transactions_csv(const std::string& code, std::string& out, std::string& problem);
int transactions_json(const std::string& code, std::string& out, std::string& problem);
