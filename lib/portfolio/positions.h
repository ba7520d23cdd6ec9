// Closed positions: the close of a transaction (all of it or a part), its
// undo, and the realized gain of a closed transaction.
//
// A closed transaction keeps its 64-byte record in the portfolio PFT<code>
// with the status "C", which every reader of the record passes over as not
// open. What the close adds (date, price, fees, quantity) lives in a keyed
// list of its own beside the portfolio, PFC<code>, keyed by the number of
// the closed transaction: the record's bytes 49 to 63 are left as found,
// since files written by earlier versions may hold anything there.
//
// Close record (32 bytes, little-endian numbers):
//   bytes  width  content
//    0-1     2    close date, DayNumber
//    2-5     4    close price per unit (price form)
//    6-9     4    close amount, cents: quantity x close price x units
//   10-13    4    close fees, cents
//   14-15    2    quantity closed (the closed transaction's quantity)
//   16-17    2    number of the transaction whose part this was (the open
//                 rest keeps that number); 0 when it was closed whole
//   18-31   14    zero
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/orb_types.h"
#include "portfolio/transaction.h"

inline constexpr int16_t kCloseRecordLength = 32;
// The status of a transaction closed by close_position.
inline constexpr char kClosedStatus = 'C';

struct CloseRecord {
    DayNumber date = 0;
    float price = 0.0f;
    int32_t amount = 0;  // cents
    int32_t fees = 0;    // cents
    int16_t quantity = 0;
    int16_t split_from = 0;
    friend bool operator==(const CloseRecord&, const CloseRecord&) = default;
};
void encode_close_record(const CloseRecord& c, std::span<uint8_t, kCloseRecordLength> record);
CloseRecord decode_close_record(std::span<const uint8_t, kCloseRecordLength> record);

// "PFC" and the account code: the close list beside PFT<code>; empty when the
// code cannot name a file.
std::string close_list_name(std::string_view account_code);

// The share of `whole` cents that `part` of `quantity` units carry, rounded
// to the nearest cent (halves away from zero); the rest is whole - share, so
// the two parts always add up to the whole exactly.
int32_t cents_share(int32_t whole, int32_t part, int32_t quantity);

// A transaction cut in two: `part` units closed and the open rest. Amount,
// fees and total are shared in exact cents; every other field is copied.
struct SplitTransaction {
    Transaction closed;
    Transaction rest;
};
SplitTransaction split_transaction(const Transaction& t, int16_t part);

// What the close of a position is given.
struct CloseOrder {
    DayNumber date = 0;
    int16_t quantity = 0;  // units of the transaction's quantity: all or a part
    float price = 0.0f;    // per unit, as the entry price
    int32_t fees = 0;      // cents
};

enum class CloseResult {
    closed,
    not_found,     // no transaction of that number
    not_open,      // the transaction is not open (or, for an undo, not closed)
    bad_order,     // quantity outside 1..quantity, price not above 0, negative
                   // fees, a date before the entry or not storable
    numbers_used,  // a partial close needs a new number and all are in use
    failed,        // a list could not be read or written (the notice told why)
};
// The text of a result for a screen's prompt line or a tool's message.
const char* close_result_text(CloseResult r);

// Closes transaction `number` of the account's portfolio: the whole of it,
// or for a part the closed units under a new number (the open rest keeps
// the number, with amount, fees and total shared in exact cents). The close
// record is written first, then the portfolio in one commit, so that a kill
// leaves either the position open (and an unused close record) or closed
// with its record. Opens and closes the lists itself: no keyed pair may be
// open in the caller. `closed_number` gets the number of the closed
// transaction.
CloseResult close_position(const std::string& account_code, const std::string& number, const CloseOrder& order,
                           std::string* closed_number = nullptr);

// Reopens closed transaction `number` as it was before its close: a part
// joins its open rest again when that is still open (quantity, amount, fees
// and total added back, the part's number given up), else it is open on its
// own again; the close record goes last. The same rules of open lists as
// close_position.
CloseResult undo_close(const std::string& account_code, const std::string& number);

// The realized gain of a closed transaction with its close record, in
// cents. Long: cost is the entry total (amount plus fees), proceeds the
// close amount less its fees. Short: proceeds are the entry total (amount
// less fees), cost the cover: close amount plus its fees.
struct RealizedGain {
    std::string number;
    Transaction entry;
    CloseRecord close;
    int64_t cost = 0;
    int64_t proceeds = 0;
    int64_t fees = 0;  // entry and close fees
    int64_t gain = 0;
    int32_t days = 0;  // close date - entry date
};
RealizedGain realized_gain(const std::string& number, const Transaction& t, const CloseRecord& c);

// The transactions of one account's portfolio in key order (number, record)
// and the close records of its closed ones. `ok` false when a list could not
// be read to its end. Opens and closes the lists itself.
struct NumberedTransaction {
    std::string number;
    Transaction t;
};
struct PortfolioHistory {
    std::vector<NumberedTransaction> transactions;
    std::vector<RealizedGain> realized;  // closed transactions with a close record, by close date
    bool ok = true;
};
PortfolioHistory read_portfolio_history(const std::string& account_code);

// Income of an account: dividends, interest and other income, in a keyed
// list of its own beside the portfolio, PFI<code>, entered on a list screen
// as the security and account lists are: its fields are texts as typed.
//
// Income record (64 bytes; each field a text ending at a zero byte):
//   field     bytes  width  content
//   1 number   0-4     5    the key: a number of up to four digits
//   2 date     5-14   10    date text in the date order of the programs
//   3 ticker  15-23    9    ticker (empty for interest on cash)
//   4 kind    24-25    2    "D" dividend, "I" interest, "O" other
//   5 amount  26-37   12    money text ("125.50")
//   6 note    38-63   26    text
inline constexpr int16_t kIncomeRecordLength = 64;
inline constexpr int16_t kIncomeFieldCount = 6;
inline constexpr std::array<int16_t, 8> kIncomeBounds{0, 0, 5, 15, 24, 26, 38, 64};
inline constexpr size_t kIncomeNoteWidth = 25;
inline constexpr const char* kIncomeKinds = "DIO";
struct IncomeRecord {
    std::string number;
    DayNumber date = 0;
    std::array<char, kTickerWidth + 1> ticker{};
    int32_t amount = 0;
    char kind = 'D';
    std::array<char, kIncomeNoteWidth + 1> note{};
};
// The record of an income; the date and the amount as their texts.
void encode_income_record(const IncomeRecord& r, std::span<uint8_t, kIncomeRecordLength> record);
// An income from its record; `ok` false when its date or amount cannot be
// read (it then counts nowhere).
IncomeRecord decode_income_record(std::span<const uint8_t, kIncomeRecordLength> record, bool& ok);
// "PFI" and the account code; empty when the code cannot name a file.
std::string income_list_name(std::string_view account_code);
// The account's income in key order, records that cannot be read left out;
// `ok` false when the list could not be read to its end. A missing list is
// no income.
std::vector<IncomeRecord> read_income(const std::string& account_code, bool& ok);
// Stores one income record under its number (the list made when missing).
// 0 added, 1 replaced, negative when it could not be stored.
int16_t store_income(const std::string& account_code, const IncomeRecord& r);

// The close records of the account's close list by transaction number; an
// empty map when there is none. `ok` false when it could not be read.
std::map<std::string, CloseRecord> read_close_list(const std::string& account_code, bool& ok);
