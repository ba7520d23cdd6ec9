// The walks of the reports and the price update: the accounts of ACCLIST in
// key order and the open transactions of one account's portfolio.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "portfolio/analysis.h"
#include "portfolio/transaction.h"

// One account as the reports use it.
struct AccountRecord {
    std::string code;
    std::string description;
    std::string broker;
    StopLossFractions fractions;  // fields 4, 5, 6 as whole percents / 100
};

// Walks ACCLIST in key order: it is opened ("O"), its accounts read in one
// pass and it is closed ("C") before the first `visit` runs, so that the
// visit may open a portfolio; the visits see the accounts as the list held
// them when the walk began. `visit` returns false to end the walk.
// Returns the number of accounts visited, or -1 when ACCLIST could not be
// opened; `ended` (when given) tells whether the walk ran out of accounts
// rather than being stopped or cut short by a list it could not read to
// its end.
int walk_accounts(const std::function<bool(const AccountRecord&)>& visit, bool* ended = nullptr);

// What a walk of one portfolio met.
struct PortfolioWalk {
    bool opened = false;  // the pair could be opened (or was created empty)
    int open = 0;         // transactions with status "A" dated up to current_day
    int stored = 0;       // of those, rewritten because the visit asked for it
    int store_failures = 0;
    bool read_failed = false;  // the pair could not be read to its end (damaged, locked out)
};

// Opens the account's portfolio PFT<code> ("O"; a missing pair is created
// empty) and steps through it in key order, calling `visit` for every
// transaction with status "A" not dated after current_day. When the visit
// returns true the transaction's fields 12 to 15 (current price, highest,
// lowest, price date) are stored back ("S", same key) onto the record as it
// is then, unless it was deleted or closed meanwhile; no other byte of the
// record changes. The stores are committed in groups of up to 256, each
// group all or nothing, with the lock held only while a group is written.
// Closes the pair at the end ("C"). A code that cannot name a file opens
// nothing.
// `refused` (when given) hears of every transaction whose store failed.
// The visit gets the transaction number (the record's key) and the transaction.
using TransactionVisit = std::function<bool(const std::string& number, Transaction& t)>;
PortfolioWalk walk_open_transactions(const std::string& code, const TransactionVisit& visit,
                                     const std::function<void(const Transaction&)>& refused = {});

// A transaction the reports and the update act on.
bool is_reported(const Transaction& t);
