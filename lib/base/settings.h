// The process-wide launch settings that start-up fills from the program's
// arguments, and the reader of decimal launch arguments.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/orb_types.h"

constexpr std::array<int16_t, 22> identity_field_map() {
    std::array<int16_t, 22> map{};
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<int16_t>(i);
    return map;
}

// Process-wide settings set once by start-up; reset_launch_settings() gives
// a test a fresh program run in the same process.
struct LaunchSettings {
    DayNumber current_day = 0;
    std::array<char, 5> date_order{'M', 'D', 'Y', '/', '\0'};
    int16_t decimal_price_entry = 0;
    int16_t message_no_wait = 0;
    std::string message_file_name = "QVTMOD1.MSG";
    std::array<int16_t, 22> field_map = identity_field_map();  // field i of a record is field i
    int menu_code = 0;                                         // leading digits of argument 3
    std::array<char, 7> bundle_flags{};                        // characters 1..7 of argument 3 ('Y'/'N')
    int item = 0;                                              // argument 4
    std::string menu_argument;                                 // argument 3 as given
    friend bool operator==(const LaunchSettings&, const LaunchSettings&) = default;
};

LaunchSettings& launch_settings();
void reset_launch_settings();

// Reads a decimal launch argument as atoi does: leading blanks, an optional
// sign, then digits up to the first other character; 0 when there are none.
// Saturates instead of overflowing.
int launch_number(const char* text);
