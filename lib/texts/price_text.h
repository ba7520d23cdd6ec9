// Price and money texts: prices as whole numbers with fractions in halves to
// sixteenths (12 3/8) or, with the decimal price entry flag of the launch
// settings set, with two decimals; money as a count of cents with two
// decimals; and the column helpers of number texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Room for any price text with its terminator.
inline constexpr std::size_t kPriceTextSize = 24;

// The price text of x in the form chosen by
// launch_settings().decimal_price_entry (0: fraction form).
void price_to_text(float price, std::span<char> out);
std::string price_text(float price);

// The text a price field starts from when a stored price is edited again:
// the fraction form as price_text gives it, or in the decimal form every
// ten-thousandth the stored form holds (12.3456; at least two decimals), so
// that leaving the field unchanged stores the price it held.
std::string price_entry_text(float price);

// The decimals a typed decimal price may have for its whole part: as many
// as single precision keeps exactly once stored in ten-thousandths (4 below
// 1024, 3 below 8192, 2 up to 32767, the largest whole part stored).
inline constexpr int kLargestStoredWhole = 32767;
int exact_price_decimals(int64_t whole);

// Codes of price_from_text.
inline constexpr int kPriceRead = 0;
inline constexpr int kPriceZeroDenominator = 2;
inline constexpr int kPriceFractionAboveOne = 3;
inline constexpr int kPriceMalformed = 4;

// Reads a stored or computed price text; on codes 2, 3 and 4 the price is 0.
double price_from_text(std::string_view text, int& code);
double price_from_text(std::string_view text);

// Errors of check_price_text, and the message shown for each on row 24.
inline constexpr int kPriceOk = 0;
inline constexpr int kPriceInvalidCharacter = 1;
inline constexpr int kPriceIntegerTooLarge = 2;
inline constexpr int kPriceFractionIncomplete = 3;
inline constexpr int kPriceFractionInvalid = 4;
inline constexpr std::array<const char*, 5> kPriceErrorMessages{
    "",
    "Invalid character present in stock transaction.",
    "Integer portion of stock transaction too large.",
    "Fraction portion of stock transaction incomplete.",
    "Fraction portion of stock transaction is an invalid entry.",
};
// The message of an error code ("" for 0 and for codes outside 1..4).
const char* price_error_message(int error);

// The strict check of a typed fraction-form price: whole numbers up to 9999,
// optionally a blank and a reduced fraction below 1 with denominator 2, 4, 8
// or 16. Returns the error (0 valid); price is 0 on an error. Shows nothing:
// the caller shows price_error_message(error) on row 24.
int check_price_text(float& price, std::string_view text);

// The money text of a count of cents, at most width characters
// (1234.56, 12.05, .45, .00, -1234.56, -.45).
void money_to_text(int32_t cents, int width, std::span<char> out);
std::string money_text(int32_t cents, int width);
// The same right-aligned in a column of width characters, as the screens
// and reports show amounts; an amount whose text is wider than the column
// shows the marker of column_text instead of being cut to another number.
std::string money_column_text(int32_t cents, int width);
// Room for any money text: "-21474836.48".
inline constexpr int kMoneyTextWidth = 12;
// The exact decimal text of an amount for other programs: "1234.56",
// "0.45", "-0.45"; sums wider than 32 bits too.
std::string money_decimal_text(int64_t cents);
// The sum of two amounts of cents, held at the 32-bit limits instead of
// wrapping round to the other sign: the one sum of money columns.
int32_t add_cents(int32_t a, int32_t b);
// A text right-aligned in a column of width characters, or, when it is
// wider than the column, a blank and width - 1 "*" (the marker): a number
// is never cut to another one.
std::string column_text(std::string_view text, int width);

// Cents of a money text: digits before the point, at most two after; other
// characters (signs and commas included) are skipped.
int32_t money_from_text(std::string_view text);

// Blanks put in front of a zero-terminated text up to width (at most 21).
void pad_left(std::span<char> text, int width);
void pad_left(std::string& text, int width);

// Replaces a zero-terminated number text by its display form: integer
// digits grouped by three with commas, right-aligned in size - 1 columns.
void grouped_number_text(std::span<char> text, int size);
std::string grouped_number_text(std::string_view text, int size);

// A price in ten-thousandths as a decimal text for other programs: the
// whole part, then the decimals without trailing zeros, at least
// `min_decimals` of them ("120.5", "120.50", "0.0625").
std::string decimal_price_text(int64_t ten_thousandths, int min_decimals);
// Cents as a decimal text with two decimals and a leading "-" ("-1234.56").
std::string decimal_money_text(int64_t cents);
