// The income of an account (dividends, interest, other) on a list screen
// as the security and account lists are, reached from the portfolio screen.
#pragma once

#include <string>

#include "portmgr/list_screen.h"

// The checks of a field of the income list left forward; false (with the
// reason on row 24) keeps the cursor in it.
bool income_leave_field(ListScreen& list, int field);

// The income list of the account: the caller has no keyed pair open.
void run_income_list(const std::string& account_code);
