// Rebuilds the master security list from the price files of the data directory.
#pragma once

#include <array>

// Field buffers 1..8 of a security record (entry 0 unused).
using SecurityTexts = std::array<std::array<char, 64>, 9>;

void include_new_data();

// Reads block 1 of a price file; a positive value and fields 1..8 filled when
// it is a valid price file (512 bytes with the marker "ZQVTZ"), otherwise 0.
int read_price_header(const char* path, SecurityTexts& fields);
