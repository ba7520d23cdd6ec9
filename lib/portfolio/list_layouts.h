// The record layouts of the lists in the data directory: the master security
// list SECLIST and the account list ACCLIST, 128-byte records keyed by their
// field 1, and the portfolios PFT<code> (transaction.h). The screens, the
// reports, the tools, the tests and the benchmarks all take the bounds,
// sizes and codes of these records from here.
//
// SECLIST record (texts zero-filled):
//   field  bytes   width  content
//    1 symbol       0-7     8  the key
//    2 name         8-42   35
//    3 type        43       1  one of kSecurityTypeCodes
//    4 market      44-45    2
//    5 group       46-47    2
//    6 options     48       1  "Y" or "N"
//    7 status      49       1  "A" active or "I" inactive
//    8 first date  50-57    8  date text of the first day of the price file
//    9, 10         58-127      kept as found
//
// ACCLIST record:
//    1 code         0-4     5  the key
//    2 description  5-29   25
//    3 broker      30-54   25
//    4 principal protect  55-57  3  whole percent 1..99 as text
//    5 profit protect     58-60  3
//    6 protect trigger    61-63  3
//    7             64-126      kept as found
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "portfolio/analysis.h"
#include "portfolio/transaction.h"

// FieldBounds for isam_call: field f is bytes b[f] .. b[f + 1] - 1.
inline constexpr std::array<int16_t, 12> kSecurityBounds{0, 0, 8, 43, 44, 46, 48, 49, 50, 58, 66, 128};
inline constexpr int16_t kSecurityFields = 8;
inline constexpr int16_t kSecurityRecordLength = 128;
inline constexpr int kSecuritySymbolField = 1;
inline constexpr int kSecurityTypeField = 3;
inline constexpr int kSecurityOptionsField = 6;
inline constexpr int kSecurityStatusField = 7;
inline constexpr int kSecurityFirstDateField = 8;
inline constexpr const char* kSecurityTypeCodes = "SOBMTWP";
inline constexpr const char* kSecurityOptionCodes = "YN";
inline constexpr const char* kSecurityStatusCodes = "AI";

inline constexpr std::array<int16_t, 9> kAccountBounds{0, 0, 5, 30, 55, 58, 61, 64, 127};
inline constexpr int16_t kAccountFields = 6;
inline constexpr int16_t kAccountRecordLength = 128;
inline constexpr int kAccountPrincipalField = 4;  // then profit protect, protect trigger
inline constexpr int kAccountPercentMin = 1;
inline constexpr int kAccountPercentMax = 99;

// PFT: the codes of the direction and the security type of a transaction:
// those typed, and those a stored record may hold ("O", older for "S").
inline constexpr const char* kTransactionDirectionCodes = "BS";
inline constexpr const char* kTransactionTypeCodes = "EIS";
inline constexpr const char* kStoredTransactionTypeCodes = "EISO";

// The fraction of a percent field of ACCLIST ("5" is 0.05): its leading
// digits as atoi reads them, over 100.
float percent_fraction(std::string_view text);
// The three fractions of an account from its percent fields 4, 5 and 6.
StopLossFractions account_fractions(std::string_view principal, std::string_view profit, std::string_view trigger);

// The record size of a list from its file name without folder or extension,
// in any case: 128 for SECLIST and ACCLIST, 64 for PFT<code>, 0 for others.
int16_t list_record_size(std::string_view name);
