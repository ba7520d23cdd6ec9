/*
 * Defines holiday_notice with an empty body; calling it changes nothing.
 */
#include "storage/holiday_notice.h"

void holiday_notice() {}
