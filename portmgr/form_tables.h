// The form table of portmgr: the security, account, account-code,
// transaction and income fields in one static table. The links of the
// security and account fields count from entry 0; those of the account-code
// and transaction fields count from the account-code entry; those of the
// income fields from the first income entry.
#pragma once

#include <array>

#include "forms/field_editor.h"

inline constexpr int kSecurityFirst = 0;  // symbol .. first date
inline constexpr int kSecurityCount = 8;
inline constexpr int kAccountFirst = 8;  // code .. protect trigger
inline constexpr int kAccountCount = 6;
inline constexpr int kPortfolioFirst = 14;  // account code, then the transaction line
inline constexpr int kPortfolioCount = 12;
inline constexpr int kTransactionFirst = 15;  // number .. link
inline constexpr int kTransactionCount = 11;
inline constexpr int kTransactionPrice = 21;  // edited by edit_price
inline constexpr int kIncomeFirst = 26;       // number .. note of the income list
inline constexpr int kIncomeCount = 6;
inline constexpr int kPortmgrFormCount = 32;

// The table a program run uses; reset_program_state() gives it back as built in.
std::array<FieldDef, kPortmgrFormCount>& portmgr_form();

// A fresh copy of the table as it is built in, for a test or a new run.
std::array<FieldDef, kPortmgrFormCount> portmgr_form_defaults();
