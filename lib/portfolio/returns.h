// The returns of an account (or of several together) over a period: the
// money-weighted return (the internal rate of return of the cash flows,
// a year of 365 days, as spreadsheets' XIRR) and the time-weighted return
// (the chained returns of the days, valued at the price files' closes).
//
// The cash flows of a position, seen from the owner of the account:
// - a buy puts in its total (amount and fees); its sale gives back the
//   close amount less the close fees;
// - a short sale ties up its proceeds (the entry total) as the money the
//   position stands on: they are put in at the sale, and the cover gives
//   back the proceeds and the gain, 2 x proceeds - (cover amount + fees);
//   while open it is worth 2 x proceeds - quantity x units x close;
// - income (dividends, interest, other) is money given out of the account
//   on its day, a part of the return.
// Money put in counts at the start of its day, money given out at its end
// (a sale earns the day's move up to its price).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/orb_types.h"
#include "portfolio/positions.h"

struct CashFlow {
    DayNumber day = 0;
    int64_t cents = 0;  // negative: put in by the owner; positive: given back
};

// The annual rate r with sum(cents / (1 + r)^((day - first day) / 365)) = 0,
// or nothing when it cannot be found: fewer than two flows, no flow of each
// sign, or no root the search reaches.
std::optional<double> internal_rate_of_return(std::span<const CashFlow> flows);

// The closes of the price files, read once per ticker. A close is the one
// on the day or the last trading day before it with a positive close.
class PriceBook {
public:
    // The close of `ticker` on or before `day`; 0 when the ticker has no
    // price file or none on or before that day.
    float close_on_or_before(const std::string& ticker, DayNumber day);

    struct Series {
        DayNumber first_day = 0;
        std::vector<float> close;  // by trading day from first_day; 0: none
    };
    const Series* series(const std::string& ticker);
    static float close_in(const Series& s, DayNumber day);

private:
    std::map<std::string, Series> series_;
};

// What an account brings to the returns: its transactions (open and closed),
// the close records of the closed ones and its income.
struct ReturnInputs {
    std::vector<NumberedTransaction> transactions;
    std::vector<RealizedGain> realized;
    std::vector<IncomeRecord> income;
};
// Reads the portfolio, the close list and the income list of the account.
// `ok` false when one of them could not be read to its end.
ReturnInputs read_return_inputs(const std::string& account_code, bool& ok);

struct ReturnFigures {
    DayNumber from = 0, to = 0;
    int64_t start_value = 0;  // cents, at the close of the day before `from`
    int64_t end_value = 0;    // cents, at the close of `to`
    int64_t put_in = 0;       // money put in during the period
    int64_t given_back = 0;   // sales, covers and income during the period
    int64_t income = 0;
    std::optional<double> money_weighted;  // a year's rate (0.05 = 5 %)
    std::optional<double> time_weighted;   // over the whole period
};

// The returns of the inputs (one account, or several put together) over
// the days from..to. A transaction or income dated after `to` is not seen.
ReturnFigures compute_returns(std::span<const ReturnInputs* const> inputs, DayNumber from, DayNumber to,
                              PriceBook& prices);

// The first day of the inputs: the earliest transaction or income date; 0
// when there is none.
DayNumber first_activity_day(std::span<const ReturnInputs* const> inputs);

// A rate as a percent text with two decimals ("12.34%", "-0.50%"), or
// "cannot be found".
std::string rate_text(const std::optional<double>& rate);
