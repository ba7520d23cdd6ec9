// The price field on the virtual terminal: key scripts in, price, text,
// exit key, beeps and the messages of the price check on row 24 out.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>
#include <string>

#include "base/settings.h"
#include "storage/codec.h"
#include "texts/price_text.h"
#include "portmgr/form_tables.h"
#include "forms/price_field.h"
#include "platform/terminal.h"
#include "screen/video.h"
#include "platform/virtual_terminal.h"
#include "screen/windows.h"
#include "support/installation.h"
#include "support/decimal_comma_locale.h"
#include "support/screen_test.h"

namespace {

// Scripted keys go through edit_price for one field, the transaction price of the portmgr table,
// and what comes back is compared with fixed expectations. Most tests use the fixture's edit(),
// which loads the keys, runs one edit and gathers the results in a PriceOutcome. The screen is
// examined in two ways: snapshots taken at each key read show it during editing, and the virtual
// terminal's text and attributes show it afterwards. The last two tests bypass edit(), one to pass
// a shorter buffer, the other to call the price check and its messages directly.
struct PriceOutcome {
    // An edit returns 0 or a positive price, so -1 marks a result that was never filled in; ext
    // below does the same, as real values are 0 and 1.
    double price = -1;
    std::string text;
    uint16_t key = 0;
    int16_t ext = -1;
    int beeps = 0;
};

std::string centred(const char* message) {
    std::string row(80, ' ');
    const size_t n = std::strlen(message);
    // With an odd number of blanks the extra one goes to the right: 37 characters get 21 blanks
    // before and 22 after. A message over 80 characters would wrap the unsigned subtraction and
    // make replace throw.
    row.replace((80 - n) / 2, n, message);
    return row;
}

class PriceFieldTest : public FieldEditTest {
protected:
    // Edits the price of the transaction line; every key must be read.
    PriceOutcome edit(const char* initial, const char* script) {
        const FieldDef f = portmgr_form_defaults()[kTransactionPrice];
        // Ten characters, the width of the field, plus the terminator. strncpy may fill the first
        // ten but never touches the last byte, which stays zero.
        std::array<char, 11> text{};
        std::strncpy(text.data(), initial, text.size() - 1);
        start_keys(script);
        PriceOutcome o;
        // text is passed as a span and rewritten in place, so it has to be read after this call.
        o.price = edit_price(f.row, f.col, f.help, text, f.prompt, o.ext, o.key);
        o.text = text.data();
        o.beeps = beep_count(vt_);
        // Catches an edit that ends too early: in a script like "12 3/8" the field must not close
        // before the 8.
        expect_keys_used(script);
        return o;
    }
};

TEST_F(PriceFieldTest, KeyScripts) {
    // Each row is one complete edit. Rows whose keys stop without Enter expect the field to close
    // by itself on the last character.
    const struct {
        const char* name;
        // Text already in the field. Typing at its start in overwrite mode replaces all of it, so
        // .5 over "12 3/8" gives 1/2, while after Ins a 3 before "12" gives 312.
        const char* initial;
        const char* keys;
        // Decimals come back as the nearest sixteenth, reduced: 12.3 has .3 * 16 = 4.8, hence
        // 5/16, and 12.5 has 8/16, hence 1/2. Rounding up to 16/16 carries, so 7.97 (15.52)
        // becomes 8. 9999.99 would carry to 10000, which has five whole digits and is refused.
        const char* text;
        double price;
        // The key that ended the edit. A denominator of 2, 4 or 8 ends it at once, so the key is
        // that digit; 1/16 still needs Enter (13), whereas 1234 15/16 ends on its 6 because all
        // ten places are taken.
        uint16_t key;
        // 1 means key is a scan code, such as 72 for Up; 0 means it is a character.
        int16_t ext;
        // One for each refused key, and one when the finished text is refused. "12 " followed by
        // Esc beeps once and empties the field, and only the second Esc leaves.
        int beeps;
    } cases[] = {
        {"eighths complete the field", "", "12 3/8", "12 3/8", 12.375, '8', 0, 0},
        {"halves complete the field", "", "7 1/2", "7 1/2", 7.5, '2', 0, 0},
        {"a fraction alone", "", "3/4", "3/4", 0.75, '4', 0, 0},
        {"sixteenths wait for the 6", "", "1/16{Enter}", "1/16", 0.0625, 13, 0, 0},
        {"the longest text fills the field", "", "1234 15/16", "1234 15/16", 1234.9375, '6', 0, 0},
        {"even numerator after the blank refused", "", "25 21/2", "25 1/2", 25.5, '2', 0, 1},
        {"thirds refused", "", "25 1/34", "25 1/4", 25.25, '4', 0, 1},
        {"only 6 after 1/1", "", "1/156{Enter}", "1/16", 0.0625, 13, 0, 1},
        {"12/ refused", "", "12/{Enter}", "12", 12, 13, 0, 1},
        {"five whole digits refused", "", "12345{Enter}", "1234", 1234, 13, 0, 1},
        {"three decimals, not four", "", "1234.5678{Enter}", "1234 9/16", 1234.5625, 13, 0, 1},
        {"decimal to sixteenths", "", "12.3{Enter}", "12 5/16", 12.3125, 13, 0, 0},
        {"decimal reduced", "", "12.5{Enter}", "12 1/2", 12.5, 13, 0, 0},
        {"decimal without a whole number", "", ".75{Enter}", "3/4", 0.75, 13, 0, 0},
        {"decimal below half a sixteenth cut", "", "12.01{Enter}", "12", 12, 13, 0, 0},
        {"decimal rounding to a whole carries", "", "7.97{Enter}", "8", 8, 13, 0, 0},
        {"decimal rounding to 1 alone", "", ".99{Enter}", "1", 1, 13, 0, 0},
        {"slash first refused", "", "/5{Enter}", "5", 5, 13, 0, 1},
        {"blank first refused", "", " 5{Enter}", "5", 5, 13, 0, 1},
        {"second blank refused", "", "12  3/8", "12 3/8", 12.375, '8', 0, 1},
        {"point after a blank refused", "", "12 .3/8", "12 3/8", 12.375, '8', 0, 1},
        {"point after a slash refused", "", "1/1.6{Enter}", "1/16", 0.0625, 13, 0, 1},
        {"letters refused", "", "1x2{Enter}", "12", 12, 13, 0, 1},
        {"Left at the start leaves", "12", "{Left}", "12", 12, 75, 1, 0},
        {"Right at the end leaves", "12", "{End}{Right}", "12", 12, 77, 1, 0},
        {"Up leaves", "", "{Up}", "", 0, 72, 1, 0},
        {"Ctrl-Left acts as Home; overwrite starts anew", "12", "{End}{Ctrl-Left}5{Enter}", "5", 5, 13, 0, 0},
        {"insert at the start", "12", "{Ins}3{Enter}", "312", 312, 13, 0, 0},
        {"a decimal typed over a fraction", "12 3/8", ".5{Enter}", "1/2", 0.5, 13, 0, 0},
        {"a point inserted before a fraction refused", "3/8", "{Ins}.{Enter}", "3/8", 0.375, 13, 0, 1},
        {"Backspace and Del", "1234", "{End}{Backspace}{Home}{Del}{Enter}", "23", 23, 13, 0, 0},
        {"Ctrl-K", "1234", "{Right}{Right}{Ctrl-K}{Enter}", "12", 12, 13, 0, 0},
        {"Ctrl-D", "1234", "{Ctrl-D}7{Enter}", "7", 7, 13, 0, 0},
        {"empty text is price 0", "", "{Enter}", "", 0, 13, 0, 0},
        {"refused text emptied, Esc then leaves", "", "12 {Esc}{Esc}", "", 0, 27, 0, 1},
        {"too large after carrying", "", "9999.99{Enter}{Esc}", "", 0, 27, 0, 1},
        {"bad caller text refused", "1x", "{Enter}1{Enter}", "1", 1, 13, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PriceOutcome o = edit(c.initial, c.keys);
        EXPECT_EQ(o.text, c.text);
        EXPECT_DOUBLE_EQ(o.price, c.price);
        EXPECT_EQ(o.key, c.key);
        EXPECT_EQ(o.ext, c.ext);
        EXPECT_EQ(o.beeps, c.beeps);
    }
}

TEST_F(PriceFieldTest, DecimalsBecomeSixteenthsWhateverTheLocale) {
    // Must stand before the edits and live until the end of the test. Under such a locale the C
    // number functions stop at the point and would read 12.3 as 12.
    DecimalCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const PriceOutcome o = edit("", "12.3{Enter}");
    EXPECT_EQ(o.text, "12 5/16");
    EXPECT_DOUBLE_EQ(o.price, 12.3125);
    // The carry shows the fault as well: with the decimals lost, the text would be 7.
    EXPECT_EQ(edit("", "7.97{Enter}").text, "8");
}

// With decimal prices chosen, a price is typed with up to four decimals
// and taken as typed; the whole part and the decimals stop where the stored
// form would no longer keep the value exactly.
TEST_F(PriceFieldTest, DecimalPricesAreTakenAsTyped) {
    launch_settings().decimal_price_entry = 1;
    const struct {
        const char* name;
        const char* initial;
        const char* keys;
        const char* text;
        double price;
        int beeps;
    } cases[] = {
        {"two decimals", "", "12.64{Enter}", "12.64", 12.64f, 0},
        {"four decimals", "", "12.3456{Enter}", "12.3456", 12.3456f, 0},
        {"a fifth decimal refused", "", "12.34567{Enter}", "12.3456", 12.3456f, 1},
        {"three decimals from 1024", "", "1024.1234{Enter}", "1024.123", 1024.123f, 1},
        {"two decimals from 8192", "", "8192.125{Enter}", "8192.12", 8192.12f, 1},
        {"the largest whole part", "", "32767.99{Enter}", "32767.99", 32767.99f, 0},
        {"a whole part past it refused", "", "32768{Enter}", "3276", 3276, 1},
        {"no fractions", "", "12 3/8{Enter}", "1238", 1238, 2},
        {"a point alone is no price", "", ".{Enter}", "", 0, 0},
        {"a second point refused", "", "1.2.{Enter}", "1.2", 1.2f, 1},
        {"an unchanged field keeps its price", "12.3456", "{Enter}", "12.3456", 12.3456f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PriceOutcome o = edit(c.initial, c.keys);
        EXPECT_EQ(o.text, c.text);
        EXPECT_FLOAT_EQ(static_cast<float>(o.price), static_cast<float>(c.price));
        EXPECT_EQ(o.beeps, c.beeps);
    }
    // A fraction the stored form cannot hold is stored one ten-thousandth
    // away and shown as it was typed.
    std::array<uint8_t, 4> field{};
    put_price(12.64f, field);
    EXPECT_EQ(price_entry_text(static_cast<float>(get_price(field, 0))), "12.64");
    EXPECT_EQ(price_entry_text(12.5f), "12.50");
    EXPECT_EQ(price_entry_text(12.3456f), "12.3456");
    EXPECT_EQ(price_entry_text(0.0f), "0.00");
}

TEST_F(PriceFieldTest, RefusedTextShowsTheCheckMessageAndEmptiesTheField) {
    const struct {
        // The last two rows start from text that typing can't produce, since x and a denominator
        // of 3 are refused as keys. The check therefore has to cover the caller's text too.
        const char* initial;
        const char* keys;
        const char* message;
    } cases[] = {
        {"", "12 {Esc}{Esc}", "Fraction portion of stock transaction incomplete."},
        {"", "9999.99{Enter}{Esc}", "Integer portion of stock transaction too large."},
        {"1x", "{Enter}{Esc}", "Invalid character present in stock transaction."},
        {"12 3/3", "{Enter}{Esc}", "Fraction portion of stock transaction is an invalid entry."},
    };
    const uint8_t entry = colour_attribute(colour_role(ColourRole::entry));
    const FieldDef f = portmgr_form_defaults()[kTransactionPrice];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each script ends with an Esc that leaves the emptied field. The message is on screen
        // when that Esc is read, and leaving clears row 24, so the final screen would be too late.
        edit(c.initial, c.keys);
        // The screen at the last key read: after the refusal.
        const CellBuffer& after = vt_.screens_at_reads().back();
        std::string row, field;
        for (int col = 0; col < 80; ++col) row += static_cast<char>(after[24 * kScreenCols + col].ch);
        // Reads the ten cells of the field from the same snapshot; cells are stored row by row,
        // hence row * kScreenCols + column.
        for (int col = 0; col < 10; ++col) field += static_cast<char>(after[f.row * kScreenCols + f.col + col].ch);
        EXPECT_EQ(row, centred(c.message));
        // Column 0 lies outside the centred message, so this shows that the blanks around it are
        // coloured as well.
        EXPECT_EQ(after[24 * kScreenCols].attr, entry);
        EXPECT_EQ(field, std::string(10, ' ')) << "the field is emptied";
    }
}

TEST_F(PriceFieldTest, ScreenWhileEditingAndAfter) {
    const FieldDef f = portmgr_form_defaults()[kTransactionPrice];
    edit("", "12 3/8");
    // Taken when the first key is read, before any typing has taken effect: the prompt is up and
    // the field has the entry colour.
    const CellBuffer& first = vt_.screens_at_reads().front();
    std::string row;
    for (int col = 0; col < 80; ++col) row += static_cast<char>(first[24 * kScreenCols + col].ch);
    EXPECT_EQ(row, centred("Enter price in decimals or fractions."));
    EXPECT_EQ(first[f.row * kScreenCols + f.col].attr, colour_attribute(colour_role(ColourRole::entry)));
    EXPECT_EQ(VirtualTerminal::text_at(f.row, f.col, 10), "12 3/8    ");
    // The tenth and last cell. It is blank after a text of six characters, so the data colour must
    // cover the full width, not just the text.
    EXPECT_EQ(VirtualTerminal::attr_at(f.row, f.col + 9), colour_attribute(colour_role(ColourRole::data)));
    EXPECT_EQ(VirtualTerminal::text_at(f.row, f.col + 10, 1), " ") << "the field is 10 wide";
    EXPECT_EQ(VirtualTerminal::row_text(24), std::string(80, ' '));
    EXPECT_EQ(VirtualTerminal::attr_at(24, 0), colour_attribute(colour_role(ColourRole::screen)));
    EXPECT_TRUE(screen_state().cursor_hidden);
}

TEST_F(PriceFieldTest, TypeAheadIsDiscarded) {
    EXPECT_EQ(edit("",
                   "{Ahead}9"
                   "5{Enter}")
                  .text,
              "5");
}

TEST_F(PriceFieldTest, ShortCallerTextGetsTheTextCut) {
    const FieldDef f = portmgr_form_defaults()[kTransactionPrice];
    // Room for three characters and the terminator. edit() can't be used here, as its buffer holds
    // the whole field.
    std::array<char, 4> text{};
    vt_.set_keys("12 3/8");
    int16_t ext = 0;
    uint16_t key = 0;
    // The price comes from the full text, although the caller gets only "12 " back.
    EXPECT_DOUBLE_EQ(edit_price(f.row, f.col, f.help, text, f.prompt, ext, key), 12.375);
    EXPECT_STREQ(text.data(), "12 ");
}

TEST_F(PriceFieldTest, CheckMessagesOnRow24) {
    const uint8_t entry = colour_attribute(colour_role(ColourRole::entry));
    for (int error = 1; error <= 4; ++error) {
        show_price_check_message(error);
        EXPECT_EQ(VirtualTerminal::row_text(24), centred(price_error_message(error))) << error;
        EXPECT_EQ(VirtualTerminal::attr_at(24, 0), entry) << error;
    }
    // Clears message 4 left by the loop; otherwise a call that wrongly showed it again would go
    // unnoticed.
    reset_screen_state();
    const std::string blank = VirtualTerminal::row_text(24);
    // 0 and 5 lie just outside the range 1 to 4 on either side.
    show_price_check_message(0);
    show_price_check_message(5);
    EXPECT_EQ(VirtualTerminal::row_text(24), blank) << "nothing for other values";

    // Starting from -1 shows that a refusal really stores 0 in the price.
    float price = -1;
    // 6/8 is refused because it isn't reduced; 3/4 would be the accepted form. The call returns
    // the error number and also puts its message on row 24.
    EXPECT_EQ(check_price_entry(price, "12 6/8"), 4);
    EXPECT_EQ(price, 0.0f);
    EXPECT_EQ(VirtualTerminal::row_text(24), centred("Fraction portion of stock transaction is an invalid entry."));
    EXPECT_EQ(check_price_entry(price, "12 3/8"), 0);
    // An exact comparison is fine here: 12.375 is 198 sixteenths and has no rounding in a float.
    EXPECT_EQ(price, 12.375f);
}

}  // namespace
