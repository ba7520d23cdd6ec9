// Accounts, portfolios and price files written straight into a test
// installation's data directory, for the report and price update tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/orb_types.h"
#include "portfolio/transaction.h"

// The day of the report fixture: Monday 03/02/26.
inline constexpr DayNumber kReportDay = 16863;

// Four accounts: A1 with a crossed long, a holding long, a closed and a
// future-dated transaction and a crossed long never updated (highest 0);
// B2 holding only; C3 with a crossed and a holding short; D4 without a
// portfolio file. The positions are dated 03/08/25 (360 days held).
void seed_report_fixture();

struct AccountSeed {
    std::string code, description, broker;
    std::string principal, profit, trigger;  // whole percents as typed
};

// Stores the accounts into ACCLIST (created when missing).
void seed_accounts(const std::vector<AccountSeed>& accounts);

// An open long stock position with current, highest and lowest equal to the
// price; the total is the amount plus the fees.
Transaction stock(DayNumber date, char direction, const char* ticker, int16_t quantity, float price,
                  int32_t fee_cents = 0);

// Long positions from one cent to the 32-bit limit of the record and past
// it, dated 360 days before kReportDay (aroi = roi), numbered from 1000:
// 1 x 1/16 now 1/8 (cost .06); 10000 x 100 with 25.00 fees now 1500
// (profit 13999950.00, roi 1400); 21474 x 1000 with 836.47 fees (cost
// 21474836.47, the limit); 32767 x 1000 now 2000 (cost and profit held at
// the limit).
std::vector<std::pair<int, Transaction>> large_positions();

// Stores each transaction under its number into PFT<code> (created when missing).
void seed_portfolio(const std::string& code, const std::vector<std::pair<int, Transaction>>& transactions);
// Stores raw record bytes under each number.
void seed_portfolio_records(const std::string& code,
                            const std::vector<std::pair<int, std::array<uint8_t, kTransactionRecordLength>>>& records);
// The portfolio's records in key order (number, transaction), and the raw
// bytes of PFT<code>.DAT.
std::vector<std::pair<std::string, Transaction>> read_portfolio(const std::string& code);
std::vector<uint8_t> portfolio_bytes(const std::string& code);

// A price file for the symbol whose records start at first_day, with
// `blocks` blocks in all (at least 2); last_day in the header.
void write_price_file(const std::string& symbol, const std::string& name, DayNumber first_day, DayNumber last_day,
                      int blocks = 5);
// Writes the close (ten-thousandths) of `day` into the symbol's file (high
// and low the same), growing the file when needed.
void write_close(const std::string& symbol, DayNumber first_day, DayNumber day, int32_t ten_thousandths);
// The raw bytes of the symbol's price file.
std::vector<uint8_t> price_file_bytes(const std::string& symbol);
