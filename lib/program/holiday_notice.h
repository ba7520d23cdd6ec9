// The start-up check that the holiday table of the system parameters is
// still current; when it is not, page 1 of ORBLIB.MSG says how to renew it.
#pragma once

#include "base/orb_types.h"

struct SysParms;

inline constexpr const char* kLibraryMessageFile = "ORBLIB.MSG";

// True when the table is out of date on `today`: its first slot is empty, or
// its eighth holiday lies before today (signed 16-bit comparison).
bool holiday_notice_due(const SysParms& parms, DayNumber today);

// Called by start-up right after the system parameters were read (and only
// when SYSPARMS.IDX was read): when the table is out of date, closes the
// program's message file, shows page 1 of ORBLIB.MSG on a cleared screen,
// and opens the program's own message file again.
void holiday_notice();
