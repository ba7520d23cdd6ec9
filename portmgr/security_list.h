// The master security list: SECLIST with every security's price file kept in step.
#pragma once

#include <array>
#include <set>
#include <cstdint>
#include <string>

#include "portfolio/list_layouts.h"  // the SECLIST record

struct ListScreen;

// Row-24 notices of a refused first data date.
inline constexpr const char* kFirstDateAfterToday = "The first data date cannot be after today.";
inline constexpr const char* kFirstDateNotComplete = "Type the whole date.";

void run_security_list();

// The symbols of the security list, read without creating or changing it;
// empty when it is missing or cannot be read. No other pair may be open.
std::set<std::string> security_symbols();

// Sets the list parameters of the security list (and of include new data).
void set_security_list_params(ListScreen& list);
// Draws the master security list screen: frames, headings and divider.
void draw_security_screen();

// Full path of a symbol's price file ("XX" after a device name), or an empty
// text when the symbol is not a usable file name (letters, digits and "-").
std::string security_price_path(const char* symbol, const char* extension = ".DAT");

// The security list's hooks of the record loop.
// After the status field: true when the price file holds prices, field 8 was
// set from its header and the record is to be stored at once.
bool security_date_from_price_file(ListScreen& list);
// Field 8 left: false when the date is later than current_day (edit again);
// otherwise the date is moved back over weekends and holidays.
bool security_check_first_date(ListScreen& list);
// Before a store: makes the price file when it is missing; false when it cannot be made.
bool security_before_store(ListScreen& list, bool remake_price_file);
// After a store: rewrites the price file header from the record.
void security_after_store(ListScreen& list);
// Field 1 left: false, with the reason on row 24, when the symbol is one of
// the system's own file names.
bool security_check_symbol(ListScreen& list);
// Delete: the question asked first when the security has a price file, else "".
std::string security_delete_question(const char* symbol);
// Delete: removes the security's price file.
void security_delete_files(const char* symbol);

// "+" on a listed security: asks for the ratio and the first day at the new
// terms on the edit line and, once confirmed, applies the split (orbsplit).
// The outcome stands on row 24 at the next field.
void security_split(ListScreen& list);
