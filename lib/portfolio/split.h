// Stock splits: the price history of a security and every open transaction
// of its ticker moved to the terms after a split, as one operation.
//
// A split TO:FROM (2:1, 3:2, 1:10 for a reverse split) makes FROM units
// into TO. The price file's trading days before the split day get high, low
// and close multiplied by FROM / TO and the volume by TO / FROM; every open
// transaction of the ticker dated before the split day, in every portfolio
// of the data directory, gets its quantity multiplied by TO / FROM and its
// price, highest and lowest (and its current price when that was taken
// before the split day) multiplied by FROM / TO, so that amount and total
// stay as they are. Options whose ratio is not a whole number (3:2, 1:10)
// keep their number of contracts and change their units per contract, as
// option contracts are adjusted. Prices are kept to the ten-thousandth,
// rounded half up.
//
// All or nothing. Before the first byte changes, the original bytes of
// everything the operation writes are put in SPLITS.JNL in the data
// directory: written to SPLITS.JNL.NEW, synced, then renamed (so the journal
// either exists whole or not at all) and the directory synced. Then the
// price file, the portfolios and the list of applied splits are written,
// and the operation ends by removing the journal. A journal found later is
// the trace of a killed operation: split_recover writes the original bytes
// back (each write puts bytes that were there before, so a recovery killed
// in turn is simply run again) and removes the journal. Every program
// start and every tool that touches these files recovers first. The data
// directory is locked (flock) while an operation runs, so that a program
// starting meanwhile never takes a live operation for a killed one.
//
// SPLITS.LST in the data directory lists the applied splits with the bytes
// each changed, before and after, so that an undo restores the files byte
// for byte; a value changed since the split (a price update, an import) is
// moved back by the inverse ratio instead.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/orb_types.h"
#include "portfolio/transaction.h"
#include "pricefile/pricefile.h"

struct SplitRatio {
    int32_t to = 1;    // units after the split
    int32_t from = 1;  // for this many before
};
// "2:1", "3:2", "1:10": two whole numbers from 1 to 1000 that differ.
bool parse_split_ratio(std::string_view text, SplitRatio& ratio);
std::string split_ratio_text(SplitRatio ratio);

struct SplitKey {
    std::string symbol;
    SplitRatio ratio;
    DayNumber day = 0;  // the first trading day at the new terms
};

struct SplitDayChange {
    int32_t record = 0;  // record number in the price file
    std::array<uint8_t, kDayRecordSize> before{}, after{};
};
struct SplitTransactionChange {
    std::string account;
    std::string number;
    std::array<uint8_t, kTransactionRecordLength> before{}, after{};
};

struct AppliedSplit {
    SplitKey key;
    DayNumber applied_on = 0;
    std::vector<SplitDayChange> days;
    std::vector<SplitTransactionChange> transactions;
};

// What an operation did or would do, or why it was refused.
struct SplitResult {
    std::vector<std::string> problems;  // refused: nothing was changed
    std::vector<std::string> notes;     // told, not refused
    int days = 0;
    int transactions = 0;
    int accounts = 0;
};

// The split of one transaction record, with the ratio as given (an undo
// passes the inverse). units_mode: the units per contract change instead of
// the quantity. False, with why, when the result cannot be stored: a
// quantity or units that would not be whole or would pass 32767, a price
// that would fall below 1/16 (the least step of the price entry) or above
// 32767.9999.
bool split_transaction_record(std::array<uint8_t, kTransactionRecordLength>& record, SplitRatio ratio, DayNumber day,
                              bool units_mode, std::string& why);
// Whether a split changes the units per contract of this transaction
// rather than its quantity: an option, and a ratio that is not whole.
bool split_changes_units(const Transaction& t, SplitRatio ratio);
// The split of one price record; false, with why, when a positive price
// would round to 0 or pass 32767.9999, or the volume would pass 16,777,215.
// A day without trading is left as it is (true).
bool split_day_record(std::array<uint8_t, kDayRecordSize>& record, SplitRatio ratio, std::string& why);

// Applies the split; 1 done (or, with dry_run, it would be), 0 refused with
// the reasons in result.problems and nothing changed. Refused as well: a
// split of that symbol and day already applied, a damaged portfolio or
// list, a journal that could not be recovered.
int split_apply(const SplitKey& key, bool dry_run, SplitResult& result);
// Undoes the applied split of symbol and day; the same results.
int split_undo(std::string_view symbol, DayNumber day, bool dry_run, SplitResult& result);
// The applied splits in the order they were applied: 1, or 0 with the
// problem when SPLITS.LST cannot be read (a missing list is empty).
int split_list(std::vector<AppliedSplit>& splits, std::string& problem);

// Rolls back an operation that was killed, when its journal is there and no
// operation is running. 1 nothing to do or rolled back (told says which), 0
// the journal could not be rolled back (it is kept; told says why).
int split_recover(std::string& told);
