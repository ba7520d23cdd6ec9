// The price field of the transaction line: typed as a whole number with an
// optional fraction in halves to sixteenths (12 3/8), or as a decimal number
// that becomes the nearest sixteenth when the field is left. With decimal
// prices chosen in the settings, typed as a decimal number with up to four
// decimals, taken as typed.
#pragma once

#include <cstdint>
#include <span>

// The field is 10 characters wide whatever the form says.
inline constexpr int kPriceFieldWidth = 10;

// Edits the price at (row, col). `text` is shown and edited at the start and
// receives the final text (cut to its size). Returns the price, 0 for an
// empty text; `extended` and `key` report the key that ended the editing as
// edit_field does.
double edit_price(int16_t row, int16_t col, int16_t help, std::span<char> text, const char* prompt, int16_t& extended,
                  uint16_t& key);

// Shows the message of a price check error (1 to 4) centred on row 24 in
// entry_colours, after blanking the row; other values show nothing.
void show_price_check_message(int error);

// The check of a typed price with its message display: check_price_text,
// then the message of its error on row 24. Returns the error (0 = valid).
int check_price_entry(float& price, const char* text);
