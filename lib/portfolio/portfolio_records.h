// The portfolios of the data directory as raw records: which accounts have
// one, and the walk of one in key order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "portfolio/transaction.h"
#include "storage/isam.h"

using TransactionBytes = std::array<uint8_t, kTransactionRecordLength>;

// Field buffers of a transaction for isam_call on the open pair.
struct TransactionFields : FieldBuffers<kTransactionFieldCount, kTransactionRecordLength> {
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

// --- files of the data directory beside the portfolios ---------------------

// The whole text of a file: true with exists false when it is missing;
// false when it cannot be read (or passes 64 MB).
bool read_data_text(const std::string& path, std::string& text, bool& exists);
// Replaces the file's text through a synced temporary file (path + ".NEW")
// and one rename, the directory synced after: the old text or the new one.
bool replace_data_file(const std::string& path, const std::string& text);
// Removes the file (a missing one is removed already), the directory synced.
bool remove_data_file(const std::string& path);

// The exclusive lock of the data directory (flock) for as long as it
// lives, among the operations that change several files at once; wait
// false gives up at once when another holds it.
class DataDirectoryLock {
public:
    explicit DataDirectoryLock(bool wait);
    ~DataDirectoryLock();
    DataDirectoryLock(const DataDirectoryLock&) = delete;
    DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Bytes as upper-case hexadecimal, and back (false: not hex of that size).
std::string hex_text(std::span<const uint8_t> bytes);
bool bytes_from_hex(std::string_view text, std::span<uint8_t> out);
