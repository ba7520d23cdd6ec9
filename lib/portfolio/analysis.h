// The arithmetic of the portfolio views and reports: amount and total of a
// transaction being entered, the stop rule with its action code, and the
// value, profit and returns of an open position.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/orb_types.h"
#include "portfolio/transaction.h"

// The largest amount the record's signed 32-bit cents hold (21474836.47).
// Only an amount, total, profit or sum beyond it is held at it (or at its
// negative); the columns too narrow for an amount show it as "*".
inline constexpr int32_t kMoneyCap = 2147483647;
// Cents of a wider sum held at kMoneyCap or its negative.
int32_t capped_cents(int64_t cents);

struct AmountAndTotal {
    int32_t amount = 0;  // cents
    int32_t total = 0;   // cents
};

// amount = q x p x units x 100 + 0.5 cents, truncated; above kMoneyCap (or
// beyond 32 bits) it is kMoneyCap and so is the total. Otherwise fee =
// f x 100 + 0.5 truncated; "B": total = amount + fee, "S": amount - fee or 0
// when the fee is larger; a total above kMoneyCap is kMoneyCap.
AmountAndTotal compute_amount_and_total(char direction, int32_t quantity, float price, float fees, int32_t units);

// The percentages of the account last picked, as fractions (percent / 100).
struct StopLossFractions {
    float principal_protect = 0.0f;
    float profit_protect = 0.0f;
    float protect_trigger = 0.0f;
    friend bool operator==(const StopLossFractions&, const StopLossFractions&) = default;
};
// The process-wide fractions, set by the account picker.
StopLossFractions& stop_loss_fractions();
void reset_stop_loss_fractions();

// The stop of a position in single precision. A highest or lowest of 0 (never
// updated) is taken as the entry price.
//   long ("B"):  H <= P (1 + trigger): P x principal, else P + (H - P) x profit
//   short (other): L >= P (1 - trigger): P x (2 - principal), else P - (P - L) x profit
float stop_price(char direction, float price, float highest, float lowest, const StopLossFractions& f);
// The same with the fractions of the account last picked.
float stop_price(char direction, float price, float highest, float lowest);

// What the stop tells about a position at its current price.
struct StopAnalysis {
    float stop = 0.0f;
    float extreme = 0.0f;          // the hi/low shown: H for a long position, L for a short one (0 taken as P)
    std::array<char, 3> action{};  // "H ", "S ", "HS" or "CS"
    bool crossed = false;          // "S " or "CS": the position should be closed
};
StopAnalysis analyse_stop(const Transaction& t, const StopLossFractions& f);

// The current value of a position (view of the current portfolio and the
// profit report). Money in cents; the quotients are taken in currency units.
struct PositionValue {
    int32_t cost = 0;  // the record's total
    int32_t profit = 0;
    double roi = 0.0;  // percent, unrounded, from the exact amounts
    int64_t aroi = 0;  // percent over a 360-day year, truncated
};
// The current price is first put through its price text and read back, so the
// figures use the price the user sees. days = today - date + 1; aroi is 0
// when days <= 0.
PositionValue value_position(const Transaction& t, DayNumber today);

// The column text of a whole percentage: a blank or "-", then the digits, with
// a "0" after the first character when -10 < value < 10 (" 05", "-05"); a
// text longer than the 6 characters of the column is the marker " *****"
// of column_text (never cut to another number).
std::string percent_text(int64_t value);
// roi rounded to the nearest whole number, halves away from zero.
int64_t rounded_percent(double roi);
// rounded_percent(roi) as percent_text.
std::string roi_text(double roi);
