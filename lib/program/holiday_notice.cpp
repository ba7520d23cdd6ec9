#include "program/holiday_notice.h"

#include <cstdio>
#include <string>

#include "texts/date_text.h"
#include "help/message_window.h"
#include "platform/clock.h"
#include "screen/windows.h"
#include "base/settings.h"
#include "storage/sysparms.h"

bool holiday_notice_due(const SysParms& parms, DayNumber today) {
    // The eighth slot holds the year's late holidays; once it lies in the
    // past (or the table is empty) the table no longer covers the year.
    return parms.holidays[0] == 0 || parms.holidays[7] < today;
}

void holiday_notice() {
    const SysParms& parms = sys_parms();
    if (!parms.loaded) return;

    ClockReading now = clock_now();
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", now.month % 100, now.day % 100, now.year % 100);
    if (!holiday_notice_due(parms, day_from_text(text))) return;

    LaunchSettings& settings = launch_settings();
    std::string own_file = settings.message_file_name;
    if (!own_file.empty()) message_window(-1);
    settings.message_file_name = kLibraryMessageFile;
    message_window(0);
    ColourPair c = colour_role(ColourRole::screen);
    scr_clear(c.fg, c.bg);
    message_notice(1);
    message_window(-1);
    settings.message_file_name = own_file;
    if (!own_file.empty()) message_window(0);
}
