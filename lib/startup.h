// Start-up and shut-down shared by the three programs: the launch check,
// the process-wide launch settings and the program's message file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "orb_types.h"

// The letter that the menu shell puts first in argument 1.
inline constexpr char kStartLetter = 'Q';
inline constexpr const char* kRefusalLine = "Please type CQVT <CR> to Start ORB MarketSavvy";

// Process-wide settings set once by start-up; reset_launch_settings() gives
// a test a fresh program run in the same process.
struct LaunchSettings {
    DayNumber current_day = 0;
    std::array<char, 5> date_order{'M', 'D', 'Y', '/', '\0'};
    int16_t decimal_price_entry = 0;
    int16_t message_no_wait = 0;
    std::string message_file_name = "QVTMOD1.MSG";
    std::array<int16_t, 22> field_map{};
    int menu_code = 0;                 // leading digits of argument 3
    std::array<char, 7> bundle_flags{}; // characters 1..7 of argument 3 ('Y'/'N')
    int item = 0;                      // argument 4
};

LaunchSettings& launch_settings();
void reset_launch_settings();
