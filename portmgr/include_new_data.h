// Rebuilds the master security list from the price files of the data directory.
#pragma once

#include <array>
#include <string>
#include <vector>

// Field buffers 1..8 of a security record (entry 0 unused).
using SecurityTexts = std::array<std::array<char, 64>, 9>;

// What a rebuild did, counted as it goes.
struct IncludeSummary {
    int files = 0;                    // "*.dat" files found
    int added = 0;                    // securities stored
    int renamed = 0;                  // files renamed to their symbol's name
    std::vector<std::string> folded;  // "ABD.DAT into XYZ": a second file of a symbol stored
    int not_symbols = 0;              // passed over: no name a symbol may have
    int system_files = 0;             // passed over: a file name of the system
    int not_price_files = 0;          // passed over: no price file header
    bool stopped = false;             // the list took no more records
};

// Rebuilds the list, shows each file taken or passed over, and ends with
// what it did (include_summary_lines) until a key is pressed.
void include_new_data();

// The lines that tell the rebuild's result: the counts, and what was passed
// over and why; for a data directory without a price file, where prices
// come from.
std::vector<std::string> include_summary_lines(const IncludeSummary& sum, const std::string& data_directory);

// Reads block 1 of a price file; a positive value and fields 1..8 filled when
// it is a valid price file (512 bytes with the marker "ZQVTZ"), otherwise 0.
int read_price_header(const char* path, SecurityTexts& fields);
