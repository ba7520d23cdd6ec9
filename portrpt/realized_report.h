// The Realized Gains report: for every account with closed positions, in
// account-code order, the closed transactions of each calendar year (by the
// day of the close) with their cost, proceeds, gain and days held, the
// year's totals of the long and the short positions and of both, the
// account's total, and at the end the total of all accounts. Options count
// at their contract size (the amounts hold the units per contract).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "portfolio/positions.h"
#include "portrpt/report_walk.h"

inline constexpr const char* kRealizedColumnHeading =
    "date     b/s symbol   qty   closed         cost   proceeds       gain days";

struct RealizedAccount {
    AccountRecord account;
    std::vector<RealizedGain> gains;  // by close date
};
// The accounts with realized gains closed in `year` (every year when 0).
// `ok` false when the account list or a portfolio could not be read.
std::vector<RealizedAccount> collect_realized(int year, bool& ok);

// What the report is made of, in order: for each account its heading (the
// account line and the column heading), a line per closed transaction, the
// total lines of each year and of the account; at the end the total of all
// accounts. Each line is 80 characters.
enum class RealizedItem { account_heading, gain, total, portfolio_total };
using RealizedEmit = std::function<void(RealizedItem item, const std::vector<std::string>& lines)>;
void realized_report_items(const std::vector<RealizedAccount>& accounts, const RealizedEmit& emit);

// The account line of a report heading, "(continued)" at column 66 when continued.
std::string report_account_line(const AccountRecord& account, bool continued);

// The printed report, with the page header and rules of the other reports.
// Returns 1 when the printer was not ready, the user stopped it with Esc or
// the report did not all reach the printer, else 0.
int print_realized_gains_report();
void realized_page_header(int page);
