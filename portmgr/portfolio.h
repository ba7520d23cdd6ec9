// The portfolio of an account: the transaction entry line under the list
// window, and the four views of the window (entered amounts, stop loss
// analysis, current portfolio, realized gains) that "+" steps through.
// Ctrl-E closes the open position on the edit line, Ctrl-U undoes a close.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/orb_types.h"
#include "portfolio/positions.h"
#include "portfolio/transaction.h"
#include "portmgr/list_screen.h"

// What the portfolio keeps for the whole program run.
struct PortfolioState {
    int view = 0;                               // 0 entry, 1 stop loss analysis, 2 current portfolio, 3 realized gains
    int16_t units = 1;                          // units per contract of the transaction being typed
    std::array<char, 6> last_code{};            // the account last picked, offered again
    DayNumber oldest_price_date = 0;            // earliest price date painted since the pick
    std::map<std::string, CloseRecord> closes;  // the close records of the account picked
    friend bool operator==(const PortfolioState&, const PortfolioState&) = default;
};
PortfolioState& portfolio_state();
void reset_portfolio_state();

inline constexpr int kEntryFields = 11;  // form fields 0 (number) .. 10 (link)
inline constexpr int kEntryTextSize = 16;

// One stay in an account's portfolio: the list window and the entry line.
struct PortfolioEntry {
    ListScreen list;
    std::string code;                           // the account
    std::string base_name;                      // data directory and PFT<code>
    std::array<uint8_t, 2 * 80> list_bottom{};  // row 18 as drawn: the summary line goes over it
    std::array<std::array<char, kEntryTextSize>, kEntryFields> form{};  // form texts 0..10
    int16_t quantity = 0;                                               // running values of the transaction being typed
    float price = 0.0f;
    float fees = 0.0f;
    int last_number = 999;  // the last number given out
    bool new_transaction = false;
    bool number_out = false;  // a number was given out and not yet stored
    // The changed transaction as the file held it when it was opened (or
    // last stored): a store writes only what the user changed since.
    TransactionRecord shown{};
    std::string message;               // shown on row 24 in place of the next prompt
    std::set<std::string> securities;  // the security list's symbols, read at the pick
};

// Row-24 messages of the entry line.
inline constexpr const char* kAllNumbersInUse = "All transaction numbers 1000 to 9999 are in use.  Delete one first.";
inline constexpr const char* kTickerNotUsable = "This ticker symbol cannot be used.  Enter another.";
inline constexpr const char* kDateNotComplete = "Type the whole date, or leave it empty for today.";
inline constexpr const char* kNotStored = "The transaction could not be stored.";
inline constexpr const char* kChangedMeanwhile = "Another program changed this transaction: it is shown as stored now.";
inline constexpr const char* kDeletedMeanwhile = "Another program deleted this transaction: it was not stored.";
inline constexpr const char* kClosedNotChanged = "This position is closed: Ctrl-U undoes the close before a change.";
inline constexpr const char* kNothingToClose = "Show an open transaction on the edit line first (its number).";
inline constexpr const char* kNothingToReopen = "Show a closed transaction on the edit line first (its number).";
// Row 23: the keys of the screen.
inline constexpr const char* kPortfolioKeys =
    "+ next screen   Ctrl-E close position   Ctrl-U undo a close   Ctrl-N income";
// The keys that close a position, undo a close and show the account's
// income (Ctrl-E, Ctrl-U, Ctrl-N).
inline constexpr uint16_t kCharCloseKey = 5;
inline constexpr uint16_t kCharReopenKey = 21;
inline constexpr uint16_t kCharIncomeKey = 14;
// Row 24 when the ticker typed is neither in the security list nor has a
// price file: the price update would find no prices for it.
std::string unknown_ticker_question(const std::string& ticker);
// Row 24 before a transaction is deleted; the last one also takes the
// portfolio files.
std::string delete_transaction_question(const std::string& number, bool last);

void run_portfolio();

// The checks and derivations after form field `field` was left forward
// with `text`; returns the form field to go to next (the same field to edit
// it again, 11 to store the transaction).
int check_entry_field(PortfolioEntry& entry, int field, const char* text);
// Amount and total of the running quantity, price and fees: form texts 7
// and 9, shown on the edit line.
void compute_amount_and_total(PortfolioEntry& entry);

// The row painters of the three views (the record in the list's field
// buffers); with right_part only the right-hand fields are written.
void paint_entry_row(ListScreen& list, int16_t screen_row, bool right_part);
void paint_stop_loss_row(ListScreen& list, int16_t screen_row, bool right_part);
void paint_current_row(ListScreen& list, int16_t screen_row, bool right_part);
void paint_realized_row(ListScreen& list, int16_t screen_row, bool right_part);
// The title part of row 0 and the heading of row 3 for the current view.
void show_view_title();
