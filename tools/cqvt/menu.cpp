#include "menu.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "texts/day_number.h"
#include "platform/clock.h"
#include "program/report_flags.h"
#include "program/startup.h"

#include <unistd.h>

#include <cstdlib>

namespace {

// One line per program function, in menu order. A function joins the menu
// when its program has it. Launch codes of the programs:
//   portmgr 2/0 master security list, 2/1 include new data files, 1/0
//   account list, 1/1 portfolio; portrpt 3/5 profit manager report, 3/8
//   stop loss report, 3/10 the report bundle, 3/11 realized gains report,
//   4/2 price update; chartrpt any/4 stock charts, any/6 chart view, any/0
//   report bundle settings.
constexpr MenuEntry kMenu[] = {
    // label                      program    menu  item
    {"Master Security List", "portmgr", 2, 0},
    {"Include New Data Files", "portmgr", 2, 1},
    {"Account List", "portmgr", 1, 0},
    {"Portfolio", "portmgr", 1, 1},
    {"Update Portfolio Prices", "portrpt", 4, 2},
    {"Print Stop Loss Report", "portrpt", 3, 8},
    {"Print Profit Manager Report", "portrpt", 3, 5},
    {"Print Realized Gains Report", "portrpt", 3, 11},
    {"Complete Run (report bundle)", "portrpt", 3, 10},
    {"Output Reports (report bundle)", "portrpt", 5, 3},
    {"Stock Charts", "chartrpt", 1, 4},
    {"View Chart", "chartrpt", 1, 6},
    {"Bundle Reports", "chartrpt", 1, 0},
};

// The menu window stands between the title and the footer (rows 3 to 19):
// a frame, a blank row above and below the entries.
static_assert(std::size(kMenu) >= 1 && std::size(kMenu) <= 13, "the menu window holds 1 to 13 entries");

}  // namespace

std::span<const MenuEntry> menu_entries() { return kMenu; }

char menu_key(size_t i) { return i < 9 ? static_cast<char>('1' + i) : static_cast<char>('A' + (i - 9)); }

int menu_entry_of_key(int key, size_t count) {
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    for (size_t i = 0; i < count; ++i)
        if (menu_key(i) == key) return static_cast<int>(i);
    return -1;
}

std::string menu_key_range(size_t count) {
    auto range = [](size_t first, size_t last) {
        std::string r(1, menu_key(first));
        if (last > first) r += std::string("-") + menu_key(last);
        return r;
    };
    if (count <= 9) return range(0, count - 1);
    return range(0, 8) + ", " + range(9, count - 1);
}

std::array<char, 8> read_bundle_flags() {
    std::array<char, 8> flags{};
    read_report_flags(flags);
    // A launch argument carries Y or N only: a missing flag or any other
    // letter is passed as N.
    for (size_t i = 0; i < 7; ++i) flags[i] = (flags[i] == 'Y' || flags[i] == 'y') ? 'Y' : 'N';
    flags[7] = '\0';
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

ResultFile::ResultFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/cqvt-result-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
}

ResultFile::~ResultFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

std::vector<std::string> ResultFile::lines() const {
    std::vector<std::string> out;
    if (path_.empty()) return out;
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) return out;
    std::string line;
    int c;
    while (out.size() < kMaxResultLines && (c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
            continue;
        }
        if (line.size() < 200) line.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    }
    if (!line.empty() && out.size() < kMaxResultLines) out.push_back(line);
    std::fclose(f);
    return out;
}

bool prints(const MenuEntry& entry) {
    const std::string program = entry.program;
    if (program == "chartrpt" && entry.item == 4) return true;
    // The stop loss and profit manager reports (menu 3) and the bundle's output reports (menu 5).
    return program == "portrpt" && (entry.menu_code == 3 || entry.menu_code == 5);
}

std::vector<std::string> menu_note(const MenuEntry& entry, const std::vector<std::string>& told, int exit_status) {
    std::vector<std::string> note = told;
    const bool said_printed = !told.empty() && (told.front().find(" printed") != std::string::npos ||
                                                told.front().rfind("Nothing was printed", 0) == 0);
    if (prints(entry) && !said_printed) note.insert(note.begin(), "Nothing was printed.");
    if (exit_status != 0) {
        const std::string how = exit_status < 0 ? std::string(" could not be started.")
                                                : " ended with status " + std::to_string(exit_status) + ".";
        note.push_back(std::string(entry.program) + how);
    }
    return note;
}

std::vector<std::string> note_rows(const std::vector<std::string>& note, size_t width, size_t rows) {
    std::vector<std::string> out;
    for (size_t n = 0; n < note.size() && out.size() < rows; ++n) {
        std::string rest = note[n];
        // Every line gets a row: a long one takes the rows the lines after it
        // leave free, and its end is cut with "..." on its last row.
        const size_t lines_after = note.size() - n - 1;
        const size_t free = rows - out.size() > lines_after ? rows - out.size() - lines_after : 1;
        for (size_t used = 0; !rest.empty() && used < free; ++used) {
            if (rest.size() <= width) {
                out.push_back(rest);
                break;
            }
            if (used + 1 == free) {
                out.push_back(rest.substr(0, width - 3) + "...");
                break;
            }
            size_t cut = rest.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) cut = width;
            out.push_back(rest.substr(0, cut));
            rest = rest.substr(cut == width ? cut : cut + 1);
        }
    }
    return out;
}
