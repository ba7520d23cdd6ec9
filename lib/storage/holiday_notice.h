// The start-up check that the holiday table of the system parameters is
// still current; when it is not, page 1 of ORBLIB.MSG says how to renew it.
#pragma once

// Called by start-up right after the system parameters were read.
void holiday_notice();
