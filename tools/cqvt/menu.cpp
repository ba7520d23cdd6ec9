#include "menu.h"

#include <cstdio>
#include <cstring>

#include "texts/day_number.h"
#include "platform/clock.h"
#include "program/startup.h"

const std::vector<MenuEntry>& menu_entries() {
    // Functions join the menu as the programs gain them; their launch codes:
    //   portmgr 1/1 portfolio; portrpt 3/5 profit manager report, 3/8 stop
    //   loss report, 3/10 the report bundle, 4/2 price update; chartrpt any/4
    //   stock charts, any/0 report bundle settings.
    static const std::vector<MenuEntry> entries{
        {"Master Security List", "portmgr", 2, 0},
        {"Include New Data Files", "portmgr", 2, 1},
        {"Account List", "portmgr", 1, 0},
        {"Portfolio", "portmgr", 1, 1},
        {"Update Portfolio Prices", "portrpt", 4, 2},
        {"Print Stop Loss Report", "portrpt", 3, 8},
        {"Print Profit Manager Report", "portrpt", 3, 5},
        {"Complete Run (report bundle)", "portrpt", 3, 10},
        {"Output Reports (report bundle)", "portrpt", 5, 3},
    };
    return entries;
}

std::array<char, 8> read_bundle_flags(const std::string& path) {
    std::array<char, 8> flags{'Y', 'Y', 'N', 'N', 'N', 'N', 'N', '\0'};
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return flags;
    std::array<char, 8> line{};
    if (std::fgets(line.data(), static_cast<int>(line.size()), f) == nullptr) line[0] = '\0';
    std::fclose(f);
    bool ended = false;
    for (size_t i = 0; i < 7; ++i) {
        if (line[i] == '\0' || line[i] == '\n') ended = true;
        flags[i] = (!ended && (line[i] == 'Y' || line[i] == 'y')) ? 'Y' : 'N';
    }
    return flags;
}

DayNumber today_day_number() {
    const ClockReading now = clock_now();
    return day_from_date(now.year, now.month, now.day);
}

std::vector<std::string> launch_arguments(const MenuEntry& entry, DayNumber current_day,
                                          const std::array<char, 8>& flags) {
    return {
        std::string(1, kStartLetter) + "VT",
        std::to_string(current_day),
        std::to_string(entry.menu_code) + std::string(flags.data(), 7),
        std::to_string(entry.item),
    };
}
