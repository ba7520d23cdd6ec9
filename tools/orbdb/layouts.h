// The layouts orbdb dumps and loads: the CSV columns of each list's record,
// with the bounds, sizes and codes of the library's record layouts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "portfolio/list_layouts.h"

namespace orbdb {

// Two kinds stand for dates: first_date of seclist is date_text, while date and price_date of
// portfolio are day. Likewise price and money are kept apart: amount, fees and total are money.
enum class Kind { text, date_text, percent, day, price, money, number };

struct Column {
    const char* name;
    // Counted from 1, as key_is_field_1 implies, so it is not an index into columns.
    int field;
    Kind kind;
    // Null, the default, means the column has no code list.
    const char* allowed = nullptr;  // one character of these, or empty
};

// Filled by position in layouts(), so a member added or moved here must be added or moved in every
// entry there. The bounds are copied into a vector, which lets lists with different numbers of
// bounds share this type.
struct Layout {
    const char* name;
    int16_t record_size;
    std::vector<int16_t> bounds;
    int16_t fields;
    bool key_is_field_1;  // otherwise the first CSV column is the key alone
    std::vector<Column> columns;
};

// The table is built on the first call and shared by all files that include this header. It is
// const and lives until the program ends, so pointers into it stay valid. With key_is_field_1
// false, portfolio has 17 CSV columns: the key and the 16 listed.
inline const std::vector<Layout>& layouts() {
    namespace tx = tx_field;
    static const std::vector<Layout> all{
        {"seclist",
         kSecurityRecordLength,
         {kSecurityBounds.begin(), kSecurityBounds.end()},
         kSecurityFields,
         true,
         {{"symbol", kSecuritySymbolField, Kind::text},
          {"name", 2, Kind::text},
          {"type", kSecurityTypeField, Kind::text, kSecurityTypeCodes},
          {"market", 4, Kind::text},
          {"group", 5, Kind::text},
          {"options", kSecurityOptionsField, Kind::text, kSecurityOptionCodes},
          {"status", kSecurityStatusField, Kind::text, kSecurityStatusCodes},
          {"first_date", kSecurityFirstDateField, Kind::date_text}}},
        {"acclist",
         kAccountRecordLength,
         {kAccountBounds.begin(), kAccountBounds.end()},
         kAccountFields,
         true,
         {{"code", 1, Kind::text},
          {"description", 2, Kind::text},
          {"broker", 3, Kind::text},
          {"principal_protect", kAccountPrincipalField, Kind::percent},
          {"profit_protect", kAccountPrincipalField + 1, Kind::percent},
          {"protect_trigger", kAccountPrincipalField + 2, Kind::percent}}},
        // Fields 17 and 18 are not read or written by the system.
        {"portfolio",
         kTransactionRecordLength,
         {kTransactionBounds.begin(), kTransactionBounds.end()},
         16,
         false,
         {{"date", tx::date, Kind::day},
          {"direction", tx::direction, Kind::text, kTransactionDirectionCodes},
          {"security_type", tx::security_type, Kind::text, kStoredTransactionTypeCodes},
          {"ticker", tx::ticker, Kind::text},
          {"quantity", tx::quantity, Kind::number},
          {"price", tx::price, Kind::price},
          {"amount", tx::amount, Kind::money},
          {"fees", tx::fees, Kind::money},
          {"total", tx::total, Kind::money},
          {"link", tx::link, Kind::number},
          {"status", tx::status, Kind::text},
          {"current_price", tx::current_price, Kind::price},
          {"highest", tx::highest, Kind::price},
          {"lowest", tx::lowest, Kind::price},
          {"price_date", tx::price_date, Kind::day},
          {"units", tx::units, Kind::number}}},
    };
    return all;
}

// Compares whole names, case included: "seclist" is found, "SECLIST" gives null, which callers
// must test for. The result points into the shared table and must not be deleted.
inline const Layout* find_layout(std::string_view name) {
    for (const Layout& l : layouts())
        if (name == l.name) return &l;
    return nullptr;
}

}  // namespace orbdb
