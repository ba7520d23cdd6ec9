// The price update of a portfolio: the latest close of every open
// position's ticker becomes its current price, with the highest and lowest
// closes kept; tickers without usable prices are logged in COMM.ER.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/orb_types.h"
#include "pricefile/pricefile.h"

// The log of the price update, in the current directory.
inline constexpr const char* kLogFile = "COMM.ER";
inline constexpr const char* kNotFoundSuffix = " not found during portfolio update.";
inline constexpr const char* kNoDataPrefix = "Data not found during portfolio update for ";
inline constexpr const char* kStoreFailedSuffix = " prices could not be stored during portfolio update.";
// A close at or below this does not lower the lowest price.
inline constexpr float kLowestFloor = 0.1f;

// Appends the text and CR LF to COMM.ER (opened, written and closed for
// each message; a file that cannot be opened drops the message); control
// characters in the text are written as blanks. Returns 1
// when fewer characters were written than the line holds, else 0.
int log_message(const std::string& text);

// The update takes close_on_or_before(file, current_day) of the price files.
// The close of the file's record for `day` (record 1 is `first_day`), or 0
// when the file has none: a day before the first day, a record past the end
// of the file (the file then grows by zero blocks; no byte in it changes), a
// record whose first two bytes are blanks, or a close of zero or below.
float close_on_day(TickerFile& file, DayNumber first_day, DayNumber day);

// A price in ten-thousandths, rounded: the unit of the price files.
int64_t price_units(float price);
// The float to store for a price of `units` ten-thousandths: the one whose
// record form holds exactly that price (the form truncates).
float price_for_store(int64_t units);
// True when the price, to the nearest ten-thousandth, can be stored in the
// record form and read back as itself (the update stores any other close as
// the nearest price the form holds).
bool price_stores_exactly(float price);

struct UpdateSummary {
    bool opened = false;                      // the portfolio could be opened
    int open = 0;                             // open transactions up to current_day
    int updated = 0;                          // given a new current price and stored
    int not_found = 0;                        // no price file (or a ticker that cannot name one)
    int no_data = 0;                          // price data starting after current_day
    int no_close = 0;                         // no close on the day used: prices kept
    int store_failures = 0;                   // the store was refused: prices kept
    std::vector<std::string> without_prices;  // tickers of not_found and no_data, each once
    // Transactions whose prices were kept for a reason other than a day
    // without a close.
    int kept() const { return not_found + no_data + store_failures; }
};

// The summary of an update for the screen and the menu: "Account 12: 5
// transactions updated, 2 kept, 1 without a close", then, when some
// tickers had no prices, "No prices for ACME, XYZ (see COMM.ER)".
std::vector<std::string> update_summary_lines(const std::string& code, const UpdateSummary& sum);

// Updates the open transactions of one account's portfolio, showing each
// ticker read in the window's rows 3 to 22.
UpdateSummary update_account_prices(const std::string& code);

// The function of the menu: the window, the account picker, the update.
// Returns 0 when no account was picked, else 1.
int update_portfolios();

// The last account code of this program run, offered by the picker.
struct UpdateState {
    std::array<char, 8> last_code{};
    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};
UpdateState& update_state();
void reset_update_state();
