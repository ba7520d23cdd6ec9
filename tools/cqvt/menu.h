// The menu of the shell: the program functions it can start and the launch
// arguments it gives them.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/orb_types.h"

struct MenuEntry {
    const char* label;
    const char* program;  // portmgr, portrpt or chartrpt
    int menu_code;        // leading digits of argument 3
    int item;             // argument 4
};

// The functions that exist so far, in menu order (the table in menu.cpp).
std::span<const MenuEntry> menu_entries();

// The key that starts entry i of the menu: 1 to 9, then A, B, ...
char menu_key(size_t i);
// The entry a typed key starts, or -1 when no entry has that key. Letters
// are taken in either case.
int menu_entry_of_key(int key, size_t count);
// The footer's "start" keys for a menu of `count` entries: "1-3",
// "1-9, A-B".
std::string menu_key_range(size_t count);

// The seven report-bundle flags from report.ctr in the current directory
// (read_report_flags), "YYNNNNN" when the file cannot be opened. A flag that
// is missing or not "Y" is passed as "N".
std::array<char, 8> read_bundle_flags();

// Today's day number (1980-01-01 is day 1) from the local date.
DayNumber today_day_number();

// Arguments 1 to 4 of a program start: the start letter's text, the
// current day, the menu code followed by the seven flags, the item.
std::vector<std::string> launch_arguments(const MenuEntry& entry, DayNumber current_day,
                                          const std::array<char, 8>& flags);

// The file a program leaves its result in (ORB_RESULT): made empty before
// the program starts, read when it has ended, removed with the object.
class ResultFile {
public:
    ResultFile();
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    // Empty when no file could be made (the program then tells nothing).
    const std::string& path() const { return path_; }
    // The lines written into it, at most kMaxResultLines of at most 200
    // characters, control characters as blanks.
    std::vector<std::string> lines() const;

private:
    std::string path_;
};
inline constexpr size_t kMaxResultLines = 8;

// True for the functions that print (the stock charts, the reports and the
// report bundle).
bool prints(const MenuEntry& entry);
// The lines under the menu after the function: what its program told; for
// a function that prints and told nothing, "Nothing was printed."; and how
// a program that failed ended.
std::vector<std::string> menu_note(const MenuEntry& entry, const std::vector<std::string>& told, int exit_status);
// The note's lines as screen rows of at most `width` characters, a long
// line broken at blanks onto the next row; at most `rows` rows.
std::vector<std::string> note_rows(const std::vector<std::string>& note, size_t width, size_t rows);
