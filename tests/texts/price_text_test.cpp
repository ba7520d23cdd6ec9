/*
 * Checks the conversions between stock prices or cent amounts and their texts, mostly as tables in
 * which each row pairs an input with the result it must give. Prices have two forms, sixteenths
 * such as "12 3/8" and decimals such as "12.38", and a flag in the launch settings selects one for
 * both the writer and the lenient reader. The fixture resets the program state around each test,
 * so that the flag set by one test doesn't reach the next. Further tests cover the strict price
 * check, cents as money, padding and digit grouping, with attention to limits, cut texts and small
 * buffers.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <clocale>
#include <cstring>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "texts/price_text.h"
#include "program/startup.h"
#include "support/decimal_comma_locale.h"

namespace {

class PriceText : public ::testing::Test {
protected:
    // The fraction tests never set the decimal flag themselves; they count on this reset to start
    // in fraction form.
    void SetUp() override { reset_program_state(); }
    void TearDown() override { reset_program_state(); }
    // Call this before converting: price_text and price_from_text take no argument for the form,
    // so they have to find it in this shared setting.
    static void decimal_prices(bool on) { launch_settings().decimal_price_entry = on ? 1 : 0; }
};

TEST_F(PriceText, FractionFormWrites) {
    // The fraction is cut to whole sixteenths and then reduced: 0.99 is 15.84 sixteenths and shows
    // as 15/16, while 0.375 is 6/16 and shows as 3/8. A part that is zero is left out, so 0.5 has
    // no leading "0" and a price of zero gives an empty text.
    const std::pair<float, const char*> cases[] = {
        {12.5f, "12 1/2"},
        {12.375f, "12 3/8"},
        {0.5f, "1/2"},
        {12.0f, "12"},
        {12.1f, "12 1/16"},  // rounded down to sixteenths
        {12.99f, "12 15/16"},
        {0.0f, ""},
        {0.0625f, "1/16"},
        {0.75f, "3/4"},
        {9999.9375f, "9999 15/16"},
        {100.25f, "100 1/4"},
        {-1.5f, "-1"},  // a negative price shows its whole part only
        {-0.5f, ""},
        {1e12f, "2000000000"},  // beyond 32 bits: clamped
        {std::numeric_limits<float>::quiet_NaN(), ""},
        {std::numeric_limits<float>::infinity(), "2000000000"},
    };
    for (const auto& [price, text] : cases) EXPECT_EQ(price_text(price), text) << price;

    std::array<char, kPriceTextSize> out{};
    price_to_text(12.375f, out);
    EXPECT_STREQ(out.data(), "12 3/8");
    // Four bytes hold three characters and the terminator, so the cut text ends in a blank. It is
    // no longer a valid entry: check_price_text reports "12 " as an incomplete fraction.
    std::array<char, 4> small{};
    price_to_text(12.375f, small);  // cut to the buffer
    EXPECT_STREQ(small.data(), "12 ");
}

TEST_F(PriceText, DecimalFormWrites) {
    decimal_prices(true);
    // Unlike the fraction form, this one rounds to the nearest hundredth, keeps the sign and
    // writes zero in full. The float nearest to 99.995 lies slightly above it, hence 100.00. The
    // sign stays even when the digits round to zero, as -0.004 shows.
    const std::pair<float, const char*> cases[] = {
        {12.5f, "12.50"}, {0.25f, "0.25"},     {3.999f, "4.00"},  // rounds up into the next unit
        {-1.5f, "-1.50"}, {0.0f, "0.00"},      {12.05f, "12.05"},  {0.29f, "0.29"},
        {7.0f, "7.00"},   {99.995f, "100.00"}, {-0.004f, "-0.00"},
    };
    for (const auto& [price, text] : cases) EXPECT_EQ(price_text(price), text) << price;
}

TEST_F(PriceText, FractionFormReads) {
    struct Case {
        const char* text;
        double price;
        int code;
    };
    // This reader is lenient: an empty text is a price of zero, and a fraction need not be
    // reduced. When it does refuse a text the price is 0, so a caller has to look at the code to
    // tell a refusal from a real zero.
    const Case cases[] = {
        {"12 3/8", 12.375, kPriceRead},
        {"12.5", 12.5, kPriceRead},
        {"3/8", 0.375, kPriceRead},
        {".25", 0.25, kPriceRead},
        {"12", 12, kPriceRead},
        {"", 0, kPriceRead},
        {"12 3", 12, kPriceRead},       // digits after the blank without "/" are ignored
        {"12 8/8", 13, kPriceRead},     // a fraction of exactly 1 is read
        {"$12 1/2", 12.5, kPriceRead},  // other characters are skipped
        {"12 9/8", 0, kPriceFractionAboveOne},
        {"12 3/0", 0, kPriceZeroDenominator},
        {"12 3/", 0, kPriceZeroDenominator},
        {"1.2.3", 0, kPriceMalformed},
        {"12./8", 0, kPriceMalformed},
        {"12 1/2.", 0, kPriceMalformed},
        {"99999999999999999999999999 1/2", 1e12 + 0.5, kPriceRead},  // digit runs saturate
    };
    for (const Case& c : cases) {
        // A fresh -1 for each row keeps the code of the row before from passing as this row's
        // result.
        int code = -1;
        EXPECT_DOUBLE_EQ(price_from_text(c.text, code), c.price) << c.text;
        // The code is compared in a statement of its own because it is an output of the call
        // above; within one call the order in which arguments are evaluated isn't fixed.
        EXPECT_EQ(code, c.code) << c.text;
    }
    // Every text the fraction writer makes reads back as the price it shows.
    for (int whole : {0, 1, 12, 9999}) {
        for (int k = 0; k < 16; ++k) {
            // Sixteenths are exact in binary, and 9999 15/16 needs 18 significant bits of the 24 a
            // float has, so p holds the exact price and the strict comparison below is fair. For k
            // = 6 and whole = 12 the text is "12 3/8", which reads back as 12.375; for 0 and 0 it
            // is the empty text.
            const float p = static_cast<float>(whole + k / 16.0);
            int code = -1;
            EXPECT_DOUBLE_EQ(price_from_text(price_text(p), code), p) << price_text(p);
            EXPECT_EQ(code, kPriceRead);
        }
    }
}

TEST_F(PriceText, DecimalFormReads) {
    decimal_prices(true);
    // Reading stops at the first character that can't continue the number, and what came before
    // counts: "12 3/8" gives 12 here but 12.375 in fraction form. Leading blanks, a sign and an
    // exponent are accepted, and a text without a number is a successful zero.
    const std::pair<const char*, double> cases[] = {
        {"12.345", 12.345}, {"  -3.5e1", -35}, {"12 3/8", 12}, {"abc", 0}, {"", 0}, {"0.25", 0.25},
    };
    for (const auto& [text, price] : cases) {
        int code = -1;
        EXPECT_DOUBLE_EQ(price_from_text(text, code), price) << text;
        EXPECT_EQ(code, kPriceRead) << text;
    }
    // Not-a-number and infinite readings are refused rather than stored.
    for (const char* text : {"inf", "nan", "-infinity", "1e999"}) {
        int code = -1;
        // "1e999" is spelled like an ordinary number but exceeds the largest double, about
        // 1.8e308, so it is refused like a spelled-out infinity.
        EXPECT_EQ(price_from_text(text, code), 0) << text;
        EXPECT_EQ(code, kPriceMalformed) << text;
    }
}

TEST_F(PriceText, DecimalFormReadsAPointWhateverTheLocale) {
    // Declared first so that it exists during all the reads below. Under such a locale the C
    // library's own number parsing stops at the point and would make 12 out of "12.345".
    DecimalCommaLocale comma;
    // Whether such a locale exists depends on the machine, so its absence is a skip and not a
    // failure.
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    decimal_prices(true);
    int code = -1;
    EXPECT_DOUBLE_EQ(price_from_text("12.345", code), 12.345);
    EXPECT_EQ(code, kPriceRead);
    EXPECT_DOUBLE_EQ(price_from_text(" -3.5e1", code), -35);
}

TEST_F(PriceText, CheckPriceTextCases) {
    struct Case {
        const char* text;
        int error;
        float price;
    };
    // The strict counterpart of price_from_text: it takes whole parts up to 9999 and reduced
    // fractions, and refuses the decimal point. A trailing blank announces a fraction that never
    // comes, which is "incomplete", whereas "12 1/" has begun one and is "invalid". A valid
    // fraction doesn't clear an earlier error: "10000 1/2" is still too large.
    const Case cases[] = {
        {"12 3/8", kPriceOk, 12.375f},
        {"9999 15/16", kPriceOk, 9999.9375f},
        {"9999", kPriceOk, 9999.0f},
        {"12", kPriceOk, 12.0f},
        {"3/8", kPriceOk, 0.375f},
        {"", kPriceOk, 0.0f},
        {"10000", kPriceIntegerTooLarge, 0},
        {"99999999999999999999999", kPriceIntegerTooLarge, 0},
        {"10000 1/2", kPriceIntegerTooLarge, 0},
        {"10000 2/4", kPriceFractionInvalid, 0},  // the later error replaces the earlier
        {"12 6/8", kPriceFractionInvalid, 0},
        {"12 3/3", kPriceFractionInvalid, 0},
        {"12 1/32", kPriceFractionInvalid, 0},
        {"12 17/16", kPriceFractionInvalid, 0},
        {"12 0/2", kPriceFractionInvalid, 0},
        {"12 1/0", kPriceFractionInvalid, 0},
        {"12 1/", kPriceFractionInvalid, 0},
        {"12 ", kPriceFractionIncomplete, 0},
        {"12 3/8 ", kPriceFractionIncomplete, 0},
        {"12.5", kPriceInvalidCharacter, 0},
        {"1x", kPriceInvalidCharacter, 0},
        {"-12", kPriceInvalidCharacter, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 proves that the call stores a price in both outcomes, and that a
        // refused text leaves 0 rather than the old value.
        float price = -1;
        EXPECT_EQ(check_price_text(price, c.text), c.error) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(price, c.price) << '"' << c.text << '"';
    }
}

TEST_F(PriceText, CheckPriceTextAcceptsExactlyTheReducedSixteenths) {
    // Odd numerators below the denominators 2, 4, 8 and 16: 1 + 2 + 4 + 8 = 15 pairs. An even
    // numerator could be reduced, so 6/8 has to be entered as 3/4.
    const std::set<std::pair<int, int>> accepted{
        {1, 2},  {1, 4},  {3, 4},  {1, 8},  {3, 8},   {5, 8},   {7, 8},   {1, 16},
        {3, 16}, {5, 16}, {7, 16}, {9, 16}, {11, 16}, {13, 16}, {15, 16},
    };
    // Going up to 33 takes in zero numerators and denominators, fractions of one or more, and
    // thirty-seconds. Of the 34 * 34 = 1156 pairs, 15 are accepted and 1141 refused.
    for (int n = 0; n <= 33; ++n) {
        for (int d = 0; d <= 33; ++d) {
            const std::string text = "5 " + std::to_string(n) + "/" + std::to_string(d);
            float price = -1;
            const int error = check_price_text(price, text);
            if (accepted.count({n, d})) {
                EXPECT_EQ(error, kPriceOk) << text;
                // The division is reached for accepted pairs alone, so d is never zero here. With
                // 3/8 the price must be 5.375.
                EXPECT_FLOAT_EQ(price, 5.0f + static_cast<float>(n) / static_cast<float>(d)) << text;
            } else {
                EXPECT_EQ(error, kPriceFractionInvalid) << text;
                EXPECT_EQ(price, 0.0f) << text;
            }
        }
    }
}

TEST_F(PriceText, CheckPriceMessages) {
    EXPECT_STREQ(price_error_message(1), "Invalid character present in stock transaction.");
    EXPECT_STREQ(price_error_message(2), "Integer portion of stock transaction too large.");
    EXPECT_STREQ(price_error_message(3), "Fraction portion of stock transaction incomplete.");
    EXPECT_STREQ(price_error_message(4), "Fraction portion of stock transaction is an invalid entry.");
    // Numbers outside 1 to 4 must give an empty string and not a null pointer; EXPECT_STREQ treats
    // the two as different.
    EXPECT_STREQ(price_error_message(0), "");
    EXPECT_STREQ(price_error_message(5), "");
    EXPECT_STREQ(price_error_message(-1), "");
}

TEST_F(PriceText, MoneyWrites) {
    struct Case {
        int32_t cents;
        int width;
        const char* text;
    };
    // The width is a maximum that keeps the leftmost characters, so it can cut a text but never
    // pads it. Amounts below one unit have no zero before the point. INT32_MIN is listed because
    // its positive value, 2147483648, doesn't fit in 32 bits.
    const Case cases[] = {
        {123456, 10, "1234.56"},
        {1205, 10, "12.05"},
        {45, 10, ".45"},
        {5, 10, ".05"},
        {0, 10, ".00"},
        {100, 10, "1.00"},
        {-123456, 10, "-1234.56"},
        {-45, 10, "-.45"},
        {-5, 10, "-.05"},
        {123456, 4, "1234"},    // the units alone fill the width
        {123456, 3, "123"},     // cut before the point
        {123456, 6, "1234.5"},  // cut after the point
        {45, 2, ".4"},
        {123456, 0, ""},
        {INT32_MIN, 20, "-21474836.48"},
        {INT32_MAX, 20, "21474836.47"},
    };
    for (const Case& c : cases) EXPECT_EQ(money_text(c.cents, c.width), c.text) << c.cents << " width " << c.width;
    for (const Case& c : cases) {
        // Right-aligned: blanks before the whole text, up to the width; a
        // text that the width cuts is never shown cut: the column is "*".
        const std::string text = c.text;
        // The longest text in the table has 12 characters, so at width 20 nothing is cut and a
        // difference means that the row's own width cut it.
        const bool cut = text != money_text(c.cents, 20);
        const std::string column = money_column_text(c.cents, c.width);
        // A cut amount shows a blank and then stars: 123456 at width 4 gives " ***". The
        // subtraction in the last branch is evaluated for uncut texts alone, where the size can't
        // exceed the width; otherwise the unsigned result would wrap.
        EXPECT_EQ(column, cut ? (c.width > 1 ? " " + std::string(static_cast<size_t>(c.width) - 1, '*')
                                             : std::string(static_cast<size_t>(c.width), '*'))
                              : std::string(static_cast<size_t>(c.width) - text.size(), ' ') + text)
            << c.cents;
    }
    // The limits of a ten-character column: "9999999.99" and "-999999.99" both fill it exactly,
    // the sign taking one place, and one cent further from zero needs an eleventh character.
    EXPECT_EQ(money_column_text(999999999, 10), "9999999.99");
    EXPECT_EQ(money_column_text(1000000000, 10), " *********");
    EXPECT_EQ(money_column_text(-99999999, 10), "-999999.99");
    EXPECT_EQ(money_column_text(-100000000, 10), " *********");
    // In contrast to money_text, this form writes a zero before the point and has no width.
    EXPECT_EQ(money_decimal_text(INT32_MAX), "21474836.47");
    EXPECT_EQ(money_decimal_text(INT32_MIN), "-21474836.48");
    EXPECT_EQ(money_decimal_text(-45), "-0.45");
    EXPECT_EQ(money_decimal_text(5), "0.05");
    // Sums of many amounts pass the 32-bit limits and keep every digit.
    EXPECT_EQ(money_decimal_text(int64_t{INT32_MAX} + 1), "21474836.48");
    EXPECT_EQ(money_decimal_text(-900719925474099LL), "-9007199254740.99");
    // The lowest 64-bit value has no positive counterpart in its type, so a plain negation before
    // splitting off the digits would overflow.
    EXPECT_EQ(money_decimal_text(std::numeric_limits<int64_t>::min()), "-92233720368547758.08");
    EXPECT_EQ(money_decimal_text(std::numeric_limits<int64_t>::max()), "92233720368547758.07");
    // Sums stop at the 32-bit limits instead of wrapping. Terms of opposite sign give the exact
    // result, as 2000000000 and -2000000001 do.
    EXPECT_EQ(add_cents(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(add_cents(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(add_cents(2000000000, -2000000001), -1);

    std::array<char, 11> out{};
    money_to_text(123456, 10, out);
    EXPECT_STREQ(out.data(), "1234.56");
    std::array<char, 4> small{};
    money_to_text(123456, 10, small);  // the buffer limits as well
    EXPECT_STREQ(small.data(), "123");
}

TEST_F(PriceText, MoneyReads) {
    // Commas and other signs are skipped, so "1,234.56" and "1234.56" are the same amount. A
    // single decimal counts as tenths: "12.5" is 1250 cents.
    const std::pair<const char*, int32_t> cases[] = {
        {"12", 1200},
        {"12.5", 1250},
        {"12.34", 1234},
        {"1,234.56", 123456},
        {"12.345", 1234},  // the third decimal is ignored
        {"-12.50", 1250},  // the sign is skipped
        {".45", 45},
        {"", 0},
        {"$1,000", 100000},
        {"1234.56", 123456},
        {"99999999999999", INT32_MAX},  // saturates instead of wrapping
        {"21474836.47", INT32_MAX},
    };
    // Since the minus is dropped, a negative amount wouldn't survive writing and reading; the
    // round trip below therefore uses none.
    for (const auto& [text, cents] : cases) EXPECT_EQ(money_from_text(text), cents) << text;
    // The writer's texts read back for amounts of one unit or more.
    for (int32_t v : {0, 5, 45, 100, 1205, 123456, 99999999}) EXPECT_EQ(money_from_text(money_text(v, 20)), v) << v;
}

TEST_F(PriceText, PadLeft) {
    // The width is the total length wanted, not the number of blanks to add. A text that is
    // already as long or longer stays whole, and a negative width does nothing.
    const std::tuple<std::string, int, std::string> cases[] = {
        {"12", 5, "   12"},
        {"12345", 3, "12345"},
        {"12345", 5, "12345"},
        {"", 2, "  "},
        {"abc", 30, std::string(18, ' ') + "abc"},  // the width is at most 21
        {"abc", -4, "abc"},
    };
    for (const auto& [in, width, out] : cases) {
        std::string s = in;
        pad_left(s, width);
        EXPECT_EQ(s, out) << '"' << in << "\" width " << width;
    }
    // Seven characters padded to ten, plus the terminator, fill the eleven bytes exactly.
    std::array<char, 11> buf{"1234.56"};
    pad_left(buf, 10);
    EXPECT_STREQ(buf.data(), "   1234.56");
    std::array<char, 6> small{"12"};
    pad_left(small, 10);  // the terminator stays inside the buffer
    EXPECT_STREQ(small.data(), "   12");
}

TEST_F(PriceText, GroupedNumberText) {
    struct Case {
        const char* text;
        int size;
        const char* out;
    };
    // The size counts the terminator, so 11 means ten columns and 1 leaves an empty text.
    // "1,234,567.89" has twelve characters; in ten columns it loses "1," and becomes "234,567.89".
    // With a minus, the sign takes one column and nine remain for "34,567.89". Leading zeros go,
    // except the last one before the point.
    const Case cases[] = {
        {"1234567.89", 13, "1,234,567.89"},
        {"1234567.89", 16, "   1,234,567.89"},
        {"-1234", 11, "    -1,234"},
        {"0.00", 11, "      0.00"},
        {"0", 11, "         0"},
        {"007", 11, "         7"},
        {"123", 11, "       123"},
        {"123456", 11, "   123,456"},
        {"1234.5", 11, "   1,234.5"},
        {"-.45", 11, "      -.45"},
        {"   12.50", 11, "     12.50"},  // a padded text is grouped by its number
        {"1,234", 11, "     1,234"},     // an already grouped text stays as it is
        {"", 5, "    "},
        {"1234", 1, ""},
        // Too long for the columns: the leftmost characters go, the sign stays.
        {"1234567.89", 11, "234,567.89"},
        {"-1234567.89", 11, "-34,567.89"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grouped_number_text(c.text, c.size), c.out) << '"' << c.text << "\" size " << c.size;
        // Larger than any size in the table, so the in-place form is limited by c.size and must
        // match the returned text.
        std::array<char, 32> buf{};
        std::snprintf(buf.data(), buf.size(), "%s", c.text);
        grouped_number_text(buf, c.size);
        EXPECT_STREQ(buf.data(), c.out) << "in place: " << c.text;
    }
    // A buffer smaller than the size keeps its terminator inside.
    std::array<char, 6> small{"12345"};
    // The six bytes override the size of 11: "12,345" needs seven with its terminator, so the
    // leftmost character goes.
    grouped_number_text(small, 11);
    EXPECT_STREQ(small.data(), "2,345");
}

}  // namespace
