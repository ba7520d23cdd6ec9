// The portfolio of an account: the keyed pair PFT<code> in the data
// directory, whose records are 64-byte transactions keyed by the
// transaction number as four digits ("1000" to "9999").
//
// Transaction record (little-endian numbers, prices in the 4-byte price
// form, money as signed 32-bit cents):
//
//   field  bytes  width  content
//    1 date            0-1   2  DayNumber of the transaction
//    2 direction       2     1  "B" buy (long) or "S" sell short
//    3 security type   3     1  "E" equity option, "I" index option,
//                               "S" stock ("O" in older records = "S")
//    4 ticker          4-11  8  text, zero-filled
//    5 quantity       12-13  2  16-bit, 1..32767
//    6 price          14-17  4  price per unit paid or received
//    7 amount         18-21  4  cents: quantity x price x units
//    8 fees           22-25  4  cents
//    9 total          26-29  4  cents: amount + fees ("B"), amount - fees ("S")
//   10 link           30-31  2  16-bit, written as 0
//   11 status         32     1  "A" open
//   12 current price  33-36  4  latest close; the entry price at first store
//   13 highest        37-40  4  highest close since the transaction
//   14 lowest         41-44  4  lowest close since the transaction
//   15 price date     45-46  2  DayNumber of the current price
//   16 units          47-48  2  16-bit units per contract
//   17                49-53  5  kept as found
//   18                54-63 10  kept as found
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/orb_types.h"

inline constexpr int16_t kTransactionRecordLength = 64;
inline constexpr int16_t kTransactionFieldCount = 18;
inline constexpr size_t kTransactionKeySize = 10;  // the key buffer of the portfolio

// FieldBounds of the record for isam_call: field f is bytes b[f] .. b[f + 1] - 1.
inline constexpr std::array<int16_t, 20> kTransactionBounds{0,  0,  2,  3,  4,  12, 14, 18, 22, 26,
                                                            30, 32, 33, 37, 41, 45, 47, 49, 54, 64};

// Record field numbers.
namespace tx_field {
inline constexpr int date = 1;
inline constexpr int direction = 2;
inline constexpr int security_type = 3;
inline constexpr int ticker = 4;
inline constexpr int quantity = 5;
inline constexpr int price = 6;
inline constexpr int amount = 7;
inline constexpr int fees = 8;
inline constexpr int total = 9;
inline constexpr int link = 10;
inline constexpr int status = 11;
inline constexpr int current_price = 12;
inline constexpr int highest = 13;
inline constexpr int lowest = 14;
inline constexpr int price_date = 15;
inline constexpr int units = 16;
}  // namespace tx_field

inline constexpr size_t kTickerWidth = 8;

struct Transaction {
    DayNumber date = 0;
    char direction = '\0';
    char security_type = '\0';
    std::array<char, kTickerWidth + 1> ticker{};  // zero-terminated
    int16_t quantity = 0;
    float price = 0.0f;
    int32_t amount = 0;
    int32_t fees = 0;
    int32_t total = 0;
    int16_t link = 0;
    char status = '\0';
    float current_price = 0.0f;
    float highest = 0.0f;
    float lowest = 0.0f;
    DayNumber price_date = 0;
    int16_t units = 0;
    std::array<uint8_t, 5> field17{};
    std::array<uint8_t, 10> field18{};
};

// The record bytes of a transaction. The ticker is written up to its first
// zero byte and zero-filled to 8 bytes.
void encode_transaction(const Transaction& t, std::span<uint8_t, kTransactionRecordLength> record);
// The transaction of a record; a ticker of 8 characters has no zero byte in
// the record and is terminated in the struct.
Transaction decode_transaction(std::span<const uint8_t, kTransactionRecordLength> record);

// The field texts of isam_call hold each field's record bytes followed by a
// zero byte. These move a record between that form (fields[1..18], each
// buffer at least the field's width + 1) and its 64 bytes.
void record_from_fields(std::span<const char* const> fields, std::span<uint8_t, kTransactionRecordLength> record);
void fields_from_record(std::span<const uint8_t, kTransactionRecordLength> record, std::span<char* const> fields);

// "S" for the "O" of older records; other codes as they are.
inline char shown_security_type(char type) { return type == 'O' ? 'S' : type; }

// Units per contract when a record holds 0: 1 for stock, 100 for options.
int16_t default_units(char security_type);

// The base name of an account's portfolio pair ("PFT" and the code), to be
// placed in the data directory. Empty when the code holds anything but
// letters, digits and "-", so that no other name becomes a file.
std::string portfolio_file_name(std::string_view account_code);

// Transaction numbers: four digits from 1000 to 9999.
inline constexpr int kFirstTransactionNumber = 1000;
inline constexpr int kLastTransactionNumber = 9999;
// The number after `last`, going from 9999 back to 1000; `last` outside the
// range (999 for an empty portfolio) gives 1000.
int next_transaction_number(int last);

// A change made on a screen to a transaction that another program may have
// changed since the screen read it. `shown` is the record as the screen read
// it, `edited` the record the screen would store, `current` the record as
// the file holds it now (read under the lock that the store is made in).
// The result is `current` with every field that the screen changed (fields
// 1 to 11 and 16, where edited differs from shown) taken from `edited`; the
// prices of the price update (fields 12 to 15) and bytes 49 to 63 stay the
// file's. A conflict when another program changed a field that the screen
// changed too, to another value, or changed the status (a close): nothing
// is to be stored then.
enum class ChangeMerge { merged, conflict };
using TransactionRecord = std::array<uint8_t, kTransactionRecordLength>;
ChangeMerge merge_transaction_change(const TransactionRecord& shown, const TransactionRecord& edited,
                                     const TransactionRecord& current, TransactionRecord& out);
