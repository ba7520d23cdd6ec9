// The two printed reports of portrpt: the stop loss report (the open
// positions whose stop has been crossed) and the profit manager report
// (every open position with its profit and returns, with account and
// portfolio totals). Both walk the accounts in code order and print
// 80-column lines through the report line.
#pragma once

#include <cstdint>
#include <string>

#include "base/run_result.h"

#include "portfolio/analysis.h"
#include "portfolio/transaction.h"
#include "portrpt/report_walk.h"

// Why a report printed nothing when the account list holds no account:
// the printer is not asked for then.
inline constexpr const char* kNoAccounts = "the Account List holds no account";

// --- stop loss report -----------------------------------------------------

inline constexpr const char* kStopLossColumnHeading =
    "date     b/s symbol   qty   price      current    hi/lo      stop      act";

// Returns 1 when the printer was not ready (the user gave up at the prompt)
// or the report did not all reach the printer, else 0.
int print_stop_loss_report();
// The three header lines of page n; the line count becomes 3.
void stop_loss_page_header(int page);
// The heading block of the account: two empty lines, the account line, an
// empty line, the column heading; the line count grows by 5.
void stop_loss_account_heading(const AccountRecord& account);
// The crossed positions of one account, with the page breaks; returns how
// many were printed.
int print_account_stop_losses(const AccountRecord& account);
// The stop loss report's row of a position (kReportWidth characters).
std::string stop_loss_row(const Transaction& t, const StopAnalysis& a);

// --- profit manager report ------------------------------------------------

inline constexpr const char* kProfitColumnHeading =
    "date     b/s symbol   qty   price           total     profit roi   aroi";

// Returns 1 when the printer was not ready, the user stopped the report with
// Esc or the report did not all reach the printer, else 0.
int print_profit_manager_report();
void profit_page_header(int page);
// Three empty lines, the account line ("(continued)" at column 66 when
// continued), an empty line and the column heading; the line count grows by 6.
void profit_account_heading(const AccountRecord& account, bool continued);
struct AccountTotals {
    int32_t cost = 0;    // cents
    int32_t profit = 0;  // cents
    int positions = 0;   // lines printed
};
// Prints one account: heading, a line per open position, and the account
// total when its cost total is above 0. Returns the account's totals.
AccountTotals print_account_profits(const AccountRecord& account);
// The profit manager report's row of a position (kReportWidth characters).
std::string profit_row(const Transaction& t, const PositionValue& v);
// An account's line in the reports: code, description and broker, and
// "(continued)" at column 66 when continued, `width` characters.
std::string account_line(int width, const AccountRecord& account, bool continued = false);
// Money text of at most 10 characters right-aligned to 10.
std::string money_column(int32_t cents);
