// The portfolios of the data directory as raw records: which accounts have
// one, and the walk of one in key order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "portfolio/transaction.h"

using TransactionBytes = std::array<uint8_t, kTransactionRecordLength>;

// Field buffers of a transaction for isam_call on the open pair.
struct TransactionFields {
    std::array<std::array<char, kTransactionRecordLength + 1>, kTransactionFieldCount + 1> text{};
    std::array<char*, kTransactionFieldCount + 1> ptr{};
    TransactionFields();
    int16_t call(char letter, char* key);
    TransactionBytes record() const;
    void set(const TransactionBytes& r);
};

// The account codes of the portfolio pairs (PFT<code>.IDX) in the data
// directory, upper case, in order.
std::vector<std::string> portfolio_accounts();
// The data directory path of an account's pair, without extension.
std::string portfolio_base(const std::string& code);

struct PortfolioRecord {
    std::string number;
    TransactionBytes bytes{};
};
// Every record of the account's portfolio in key order, read without
// writing (a missing portfolio is empty). 1, or 0 with the problem when the
// pair is damaged or cannot be read to its end.
int read_portfolio_records(const std::string& code, std::vector<PortfolioRecord>& out, std::string& problem);
