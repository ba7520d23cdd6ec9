// The field editor on the virtual terminal: key scripts in, result text,
// exit key, extended flag, beeps and screen cells out; the text-buffer
// operations; the form buffers.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chartrpt/form_tables.h"
#include "help/message_window.h"
#include "portmgr/form_tables.h"
#include "portrpt/form_tables.h"
#include "forms/field_editor.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "platform/terminal.h"
#include "screen/video.h"
#include "platform/virtual_terminal.h"
#include "screen/windows.h"
#include "program/startup.h"
#include "support/installation.h"
#include "support/decimal_comma_locale.h"
#include "support/screen_test.h"

namespace {

// Scripted keys go into edit_field and everything observable comes back: text, leaving key,
// number, beeps and the screens recorded at each key read. Most editor tests are tables of cases
// run through EditorTest::edit, which works on a copy of a field and gathers an Outcome. Tests
// that look at the field itself, the cursor or the help page call edit_field directly and set up
// their own buffers. The rest needs no editor: the text operations run on small arrays, the form
// buffers are allocated and freed, and the form tables are checked for links and texts that stay
// within bounds.
struct Outcome {
    std::string result;
    // The key that ended the editing. A field that leaves because it is full reports its last
    // typed character, such as 'Y' for a yes/no field.
    uint16_t key = 0;
    // 1 when the leaving key is an extended one, and then key holds its scan code: 75 with 1 is
    // Left. Ordinary characters and Enter or Esc give 0.
    int16_t ext = 0;
    int beeps = 0;
    // The number edit_field leaves in the field copy, after any bound has been applied; the number
    // tests read it.
    double value = 0;
};

// The terminal vt_ and the script helpers come from the base fixture. After edit() returns, a test
// can still ask vt_ for the screen as it stood at each key read.
class EditorTest : public FieldEditTest {
protected:
    // Edits a copy of the field with the initial text; every key of the
    // script must be read, and no more.
    Outcome edit(FieldDef field, const char* initial, const char* script) {
        // Both arrays start zeroed. The copy takes at most 63 characters, so the initial text
        // stays terminated, and the result reads as empty if the editor writes nothing.
        std::array<char, 64> in{}, out{};
        std::strncpy(in.data(), initial, in.size() - 1);
        // The field came in by value, so these pointers to local arrays end with the call and the
        // shared constants below are not touched.
        field.initial = in.data();
        field.result = out.data();
        start_keys(script);
        Outcome o;
        // One call yields both halves of the leaving key: the extended flag is returned and the
        // code is set through the reference.
        o.ext = edit_field(field, o.key);
        o.result = out.data();
        o.beeps = beep_count(vt_);
        o.value = field.value;
        // Catches a field that leaves too early, which would otherwise pass with the right text
        // while keys of the script were still unread.
        expect_keys_used(script);
        return o;
    }
};

// Fields of the forms, placed at row 5, column 10 for the screen checks.
FieldDef at_5_10(FieldDef f) {
    // Rows and columns count from 0. The screen checks index a cell as row * kScreenCols + column,
    // so with 80 columns the field begins at cell 5 * 80 + 10 = 410.
    f.row = 5;
    f.col = 10;
    return f;
}
// The size of a field counts the closing zero: size 2 takes one character and size 3 takes two.
// That is why a single y fills this field and ends the editing, while kMarket needs two letters.
const FieldDef kYesNo = at_5_10(portmgr_form_defaults()[5]);     // C "YN", size 2
const FieldDef kStatus = at_5_10(portmgr_form_defaults()[6]);    // C "AI", required
const FieldDef kPercent = at_5_10(portmgr_form_defaults()[11]);  // I, 1..99
const FieldDef kTicker = at_5_10(portmgr_form_defaults()[0]);    // T, size 9
const FieldDef kName = at_5_10(portmgr_form_defaults()[1]);      // A, size 36
const FieldDef kMarket = at_5_10(portmgr_form_defaults()[3]);    // U, size 3
const FieldDef kCode = at_5_10(portmgr_form_defaults()[8]);      // B, size 6
const FieldDef kFees = at_5_10(portmgr_form_defaults()[23]);     // M, size 8
const FieldDef kAmount = at_5_10(portmgr_form_defaults()[22]);   // M, size 11
// Members not named here keep the defaults of FieldDef. Size 11 gives a width of 10 characters,
// which the grouped display test relies on.
const FieldDef kNumber{.row = 5, .col = 10, .size = 11, .type = 'N'};
const FieldDef kMoney{.row = 5, .col = 10, .size = 8, .type = 'M'};  // no lower bound
const FieldDef kShortText{.row = 5, .col = 10, .size = 4, .type = 'A'};
// Eight characters of MM/DD/YY and the closing zero. No picture is given here; edit_field supplies
// it for a date field.
const FieldDef kDate{.row = 5, .col = 10, .size = 9, .type = 'D'};

// One script with all it should cause. For "xN" in a yes/no field the x is refused with one beep,
// then N fills the field and leaves, so the result is "N", the key 'N', the flag 0 and the beeps
// 1.
struct KeyCase {
    const char* name;
    FieldDef field;
    const char* initial;
    const char* keys;
    const char* result;
    uint16_t key;
    int16_t ext;
    int beeps;
};

TEST_F(EditorTest, KeyScripts) {
    // Overwriting at the first position depends on the type: a name field turns "AB" into "XB",
    // while a code field drops "ABC" and keeps only "X". Scripts end in {Enter} unless the field
    // leaves by itself. "150" fills the percent field, leaves on its last 0 and is then cut to the
    // maximum, so the key is '0' and the text "99".
    const KeyCase cases[] = {
        {"C takes y as Y and leaves full", kYesNo, "", "y", "Y", 'Y', 0, 0},
        {"C refuses x", kYesNo, "", "xN", "N", 'N', 0, 1},
        {"required: Enter, Up, Home beep; Esc leaves", kStatus, "", "{Enter}{Up}{Home}{Esc}", "", 27, 0, 3},
        {"required: typing after a refused Enter", kStatus, "", "{Enter}I", "I", 'I', 0, 1},
        {"I above the maximum becomes 99", kPercent, "", "150", "99", '0', 0, 0},
        {"I below the minimum becomes 1", kPercent, "", "0{Enter}", "1", 13, 0, 0},
        {"I overwrite at the first position starts anew", kPercent, "45", "7{Enter}", "7", 13, 0, 0},
        {"T: one letter after the hyphen", kTicker, "", "ABC-AB{Enter}", "ABC-A", 13, 0, 1},
        {"T: no hyphen first", kTicker, "", "-IBM{Enter}", "IBM", 13, 0, 1},
        {"T: one hyphen only", kTicker, "", "AB--C{Enter}", "AB-C", 13, 0, 1},
        {"T: lower case raised", kTicker, "", "brk-b{Enter}", "BRK-B", 13, 0, 0},
        // Typing over the first position starts a new text, so the old text's
        // hyphen, minus or point does not count.
        {"T: a hyphenated ticker typed over", kTicker, "BRK-B", "IBM{Enter}", "IBM", 13, 0, 0},
        {"T: insert still sees the hyphen", kTicker, "AB-C", "{Ins}X{Enter}", "AB-C", 13, 0, 1},
        {"N: a negative number typed over", kNumber, "-5", "-3{Enter}", "-3", 13, 0, 0},
        {"M: a decimal typed over", kFees, "1.5", ".25{Enter}", ".25", 13, 0, 0},
        {"Left at the first position leaves", kName, "AB", "{Left}", "AB", 75, 1, 0},
        {"Right at the text end leaves", kName, "AB", "{Right}{Right}{Right}", "AB", 77, 1, 0},
        {"Right stops at the field end", kMarket, "AB", "{Right}{Right}", "AB", 77, 1, 0},
        {"insert at the start", kName, "AB", "{Ins}X{Enter}", "XAB", 13, 0, 0},
        {"insert, Ins again overwrites", kName, "ABC", "{Right}{Ins}X{Ins}Y{Enter}", "AXYC", 13, 0, 0},
        {"A overwrite at the start keeps the rest", kName, "AB", "X{Enter}", "XB", 13, 0, 0},
        {"B overwrite at the start starts anew", kCode, "ABC", "X{Enter}", "X", 13, 0, 0},
        {"B insert at the start keeps the rest", kCode, "ABC", "{Ins}X{Enter}", "XABC", 13, 0, 0},
        {"insert into a full text overwrites", kShortText, "ABC", "{Ins}X{Enter}", "XBC", 13, 0, 0},
        {"nothing is typed past the field end", kShortText, "ABC", "{End}X{Enter}", "ABC", 13, 0, 1},
        {"Del", kName, "ABCD", "{Del}{Enter}", "BCD", 13, 0, 0},
        {"Backspace", kName, "ABCD", "{End}{Backspace}{Backspace}{Enter}", "AB", 13, 0, 0},
        {"Backspace at the start does nothing", kName, "AB", "{Backspace}{Enter}", "AB", 13, 0, 0},
        {"Ctrl-K cuts at the cursor", kName, "ABCD", "{Right}{Ctrl-K}{Enter}", "A", 13, 0, 0},
        {"Ctrl-D empties", kName, "ABCD", "{End}{Ctrl-D}Z{Enter}", "Z", 13, 0, 0},
        {"Ctrl-Right to the next word", kName, "ab cd ef", "{Ctrl-Right}X{Enter}", "ab Xd ef", 13, 0, 0},
        {"Ctrl-Left to the word start", kName, "ab cd ef", "{End}{Ctrl-Left}X{Enter}", "ab cd Xf", 13, 0, 0},
        {"Ctrl-Left word by word", kName, "ab cd ef", "{End}{Ctrl-Left}{Ctrl-Left}{Ctrl-Left}X{Enter}", "Xb cd ef", 13,
         0, 0},
        {"Ctrl-Left at the start leaves", kName, "ab", "{Ctrl-Left}", "ab", 115, 1, 0},
        {"Ctrl-Right at the end leaves", kName, "ab", "{End}{Ctrl-Right}", "ab", 116, 1, 0},
        {"Ctrl-Left acts as Home in a B field", kCode, "AB", "{End}{Ctrl-Left}X{Enter}", "X", 13, 0, 0},
        {"Ctrl-Right acts as End in a B field", kCode, "AB", "{Ctrl-Right}C{Enter}", "ABC", 13, 0, 0},
        {"U raises and leaves full", kMarket, "", "ny", "NY", 'Y', 0, 0},
        {"B refuses punctuation", kCode, "", "A-B{Enter}", "AB", 13, 0, 1},
        {"trailing blanks removed", kName, "", "AB  {Enter}", "AB", 13, 0, 0},
        {"the first character is kept", kName, "", " {Enter}", " ", 13, 0, 0},
        {"N: minus only first", kNumber, "", "5-{Enter}", "5", 13, 0, 1},
        {"N: minus first", kNumber, "", "-12{Enter}", "-12", 13, 0, 0},
        {"M: one decimal point", kFees, "", "1.2.3{Enter}", "1.23", 13, 0, 1},
        // A field bounded at 0 or above could not keep a sign: the minus is
        // refused as it is typed, not dropped later.
        {"M: fees refuse a minus", kFees, "", "-5{Enter}", "5", 13, 0, 1},
        {"M: amounts refuse a minus", kAmount, "", "-5{Enter}", "5", 13, 0, 1},
        {"M: a minus where the bound is negative", FieldDef{.size = 8, .type = 'M', .min_text = "-10"}, "", "-5{Enter}",
         "-5", 13, 0, 0},
        {"M: a minus without a bound", kMoney, "", "-5{Enter}", "-5", 13, 0, 0},
        {"non-editing extended key ignored", kName, "A", "{F2}{Enter}", "A", 13, 0, 0},
        {"control character ignored", kName, "A", "{Ctrl-A}{Enter}", "A", 13, 0, 0},
    };
    for (const KeyCase& c : cases) {
        // The trace names the row in any failure, including one raised inside edit() when keys are
        // left over.
        SCOPED_TRACE(c.name);
        const Outcome o = edit(c.field, c.initial, c.keys);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.key, c.key);
        EXPECT_EQ(o.ext, c.ext);
        EXPECT_EQ(o.beeps, c.beeps);
    }
}

TEST_F(EditorTest, EveryExitKeyLeaves) {
    // Code and flag are checked together because the codes overlap: 73 with flag 1 is PgUp, but 73
    // with flag 0 would be the letter I. Left, Right and their Ctrl forms are not listed, since
    // whether they leave depends on the cursor position; KeyScripts covers them.
    const struct {
        const char* keys;
        uint16_t key;
        int16_t ext;
    } exits[] = {
        {"{Up}", 72, 1},
        {"{PgUp}", 73, 1},
        {"{Down}", 80, 1},
        {"{PgDn}", 81, 1},
        {"{Ctrl-End}", 117, 1},
        {"{Ctrl-PgDn}", 118, 1},
        {"{Ctrl-Home}", 119, 1},
        {"{Ctrl-PgUp}", 132, 1},
        {"{Ctrl-Enter}", 10, 0},
        {"{Enter}", 13, 0},
        {"{Esc}", 27, 0},
        {"{Plus}", 43, 0},
        {"{Ctrl-Backspace}", 127, 0},
    };
    for (const auto& e : exits) {
        SCOPED_TRACE(e.keys);
        // Each script is one key long, so the key must end the field at once and leave the text
        // "AB" as it was.
        const Outcome o = edit(kName, "AB", e.keys);
        EXPECT_EQ(o.result, "AB");
        EXPECT_EQ(o.key, e.key);
        EXPECT_EQ(o.ext, e.ext);
    }
}

TEST_F(EditorTest, NumberValueAndBounds) {
    // The value follows the bounded text, not the typed one: 150 gives 99 and 0 gives 1.
    EXPECT_DOUBLE_EQ(edit(kPercent, "", "150").value, 99);
    EXPECT_DOUBLE_EQ(edit(kPercent, "", "0{Enter}").value, 1);
    EXPECT_DOUBLE_EQ(edit(kPercent, "", "42{Enter}").value, 42);
    EXPECT_DOUBLE_EQ(edit(kFees, "", "12.5{Enter}").value, 12.5);
    // Ctrl-D removes the 45. An empty text is not raised to the minimum of 1, unlike a typed 0.
    EXPECT_DOUBLE_EQ(edit(kPercent, "45", "{Ctrl-D}{Enter}").value, 0) << "an empty number field is 0";
}

// Leaving key and flag are not part of these rows; they check only the text and the beeps. Scripts
// that complete the last year digit need no {Enter}, the others do.
struct DateCase {
    const char* name;
    const char* initial;
    const char* keys;
    const char* result;
    int beeps;
};

TEST_F(EditorTest, DateRules) {
    // A change of month can also change the day. Typing 0 over 12/31/87 makes month 02, and the
    // day's first digit drops from 3 to 2, giving 02/21/87 and not the 28th. From 12/39/87 the
    // same step gives 29, which 1987 does not have, so it ends as 02/28/87; with year 88 or 00 the
    // 29 stays.
    const DateCase cases[] = {
        // Typing a date: the separators come by themselves.
        {"typed in full, leaves full", "", "123187", "12/31/87", 0},
        // First month digit.
        {"first month digit above 1 refused", "", "2{Enter}", "", 1},
        {"0 over month 10 makes 01", "10/15/87", "0{Enter}", "01/15/87", 0},
        {"0 making February: day 3x to 2x", "12/31/87", "0{Enter}", "02/21/87", 0},
        {"0 making February: 39 to 28 in 1987", "12/39/87", "0{Enter}", "02/28/87", 0},
        {"0 making February: 39 to 29 in 1988", "12/39/88", "0{Enter}", "02/29/88", 0},
        {"0 making February: 39 to 29 in 2000", "12/39/00", "0{Enter}", "02/29/00", 0},
        {"1 over month 03 makes 10", "03/15/87", "1{Enter}", "10/15/87", 0},
        // Second month digit.
        {"00 refused", "", "00{Enter}", "0", 1},
        {"13 refused", "", "13{Enter}", "1", 1},
        {"February: day 3x to 2x", "01/31/87", "{Right}2{Enter}", "02/21/87", 0},
        {"February: 29 to 28 in 1987", "01/29/87", "{Right}2{Enter}", "02/28/87", 0},
        {"February: 29 kept in 1988", "01/29/88", "{Right}2{Enter}", "02/29/88", 0},
        {"February: 29 kept in 2000", "01/29/00", "{Right}2{Enter}", "02/29/00", 0},
        {"February: 29 kept without a year", "01/29", "{Right}2{Enter}", "02/29", 0},
        {"April: 31 to 30", "03/31/87", "{Right}4{Enter}", "04/30/87", 0},
        {"June: 31 to 30", "03/31/87", "{Right}6{Enter}", "06/30/87", 0},
        {"September: 31 to 30", "03/31/87", "{Right}9{Enter}", "09/30/87", 0},
        {"November: 31 to 30", "12/31/87", "{Right}1{Enter}", "11/30/87", 0},
        {"04 typed over a blank month with day 31", "12/31/87", "{Ctrl-K}04{Enter}", "04/30/87", 0},
        // First day digit.
        {"3 refused in February", "", "023{Enter}", "02/", 1},
        {"4 refused", "", "014{Enter}", "01/", 1},
        {"3 over 15 in April gives 30", "04/15/87", "{Right}{Right}3{Enter}", "04/30/87", 0},
        {"3 over 35 in January gives 31", "01/35/87", "{Right}{Right}3{Enter}", "01/31/87", 0},
        {"3 over 30 keeps 30", "01/30/87", "{Right}{Right}3{Enter}", "01/30/87", 0},
        // Second day digit.
        {"day 00 refused", "", "0100{Enter}", "01/0", 1},
        {"day 32 refused", "", "0132{Enter}", "01/3", 1},
        {"day 31 taken in January", "", "0131{Enter}", "01/31/", 0},
        {"day 31 refused in April", "", "0431{Enter}", "04/3", 1},
        {"29 February refused in 1987", "02/20/87", "{Right}{Right}{Right}9{Enter}", "02/20/87", 1},
        {"29 February taken in 1988", "02/20/88", "{Right}{Right}{Right}9{Enter}", "02/29/88", 0},
        {"29 February taken in 2000", "02/20/00", "{Right}{Right}{Right}9{Enter}", "02/29/00", 0},
        {"29 February taken without a year", "02/2", "{End}9{Enter}", "02/29/", 0},
        // Year digits.
        {"first year digit never refused", "02/29/", "{End}9{Enter}", "02/29/9", 0},
        {"year 00 taken", "01/15/0", "{End}0", "01/15/00", 0},
        {"1987 moves 29 February to 28", "02/29/8", "{End}7", "02/28/87", 0},
        {"1988 keeps 29 February", "02/29/8", "{End}8", "02/29/88", 0},
        {"2000 keeps 29 February", "02/29/0", "{End}0", "02/29/00", 0},
        {"2001 moves 29 February to 28", "02/29/0", "{End}1", "02/28/01", 0},
        // Moving and deleting around the separators.
        {"Left steps over a separator", "12/31/87", "{End}{Left}{Left}{Left}0{Enter}", "12/30/87", 0},
        {"Backspace over a separator blanks the digit before it", "12/31/87", "{Right}{Right}{Backspace}{Enter}",
         "1 /31/87", 0},
        {"Del keeps the separators in place", "12/31/87", "{Del}{Enter}", "2 /31/87", 0},
        {"Del in the last part", "12/31/87", "{End}{Left}{Left}{Del}{Enter}", "12/31/7", 0},
        {"insert within a part", "12/31/87", "{End}{Left}{Left}{Ins}9{Enter}", "12/31/98", 0},
        // Inserted digits are checked on the date as it reads after the
        // insertion.
        {"insert 0 before month 1x: January keeps day 31", "12/31/87", "{Ins}0{Enter}", "01/31/87", 0},
        {"insert 3 before day 1x in April gives 30", "04/15/87", "{Right}{Right}{Ins}3{Enter}", "04/30/87", 0},
        {"insert 2 before month 1x refused", "12/31/87", "{Ins}2{Enter}", "12/31/87", 1},
        {"insert 3 before day 2x in February refused", "02/20/88", "{Right}{Right}{Ins}3{Enter}", "02/20/88", 1},
        {"letters refused", "", "1X2{Enter}", "12/", 1},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share kDate; its copy inside edit() takes the picture and the texts, so no row
        // sees what an earlier one left.
        const Outcome o = edit(kDate, c.initial, c.keys);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.beeps, c.beeps);
    }
}

// A date field never ends holding a day the stored form would read back as
// another day: such a date is refused with its reason on row 24.
TEST_F(EditorTest, DatesOutsideTheStorableRangeAreEditedAgainWithTheReason) {
    // The message is spelled out in full here, so a change of either end date or of the wording
    // fails this test.
    const std::string range = "Dates run from Dec 31, 1979 to Sep 16, 2069 only.";
    struct Case {
        const char* name;
        const char* initial;
        const char* keys;
        const char* result;
        int beeps;
        const char* message;  // on row 24 at the last key read, "" for none
    };
    // Counted from 12/31/79 as day 0, 09/16/69 is day 32767, the largest signed 16-bit number, so
    // the next day is refused. Two-digit years up to 69 belong to 2000 and later, and 79 to 1979.
    // In the 02/31 row Enter is refused, Ctrl-D empties the field and the second Enter then
    // leaves, because an empty date is accepted.
    const Case cases[] = {
        {"04/20/79, day -256", "", "042079{Esc}", "", 1, range.c_str()},
        {"04/21/79, day -255", "", "042179{Esc}", "", 1, range.c_str()},
        {"12/30/79, day -1", "", "123079{Esc}", "", 1, range.c_str()},
        {"12/31/79, day 0", "", "123179", "12/31/79", 0, ""},
        {"01/01/80", "", "010180", "01/01/80", 0, ""},
        {"09/16/69, the last day", "", "091669", "09/16/69", 0, ""},
        {"09/17/69", "", "091769{Esc}", "", 1, range.c_str()},
        {"12/31/69, end of the window", "", "123169{Esc}", "", 1, range.c_str()},
        {"refused, then mended", "", "091769{Ctrl-D}091669", "09/16/69", 1, ""},
        {"Esc leaves the text as it was", "01/02/26", "{Ctrl-D}123079{Esc}", "01/02/26", 1, range.c_str()},
        {"02/31 held from before", "02/31/25", "{Enter}{Ctrl-D}{Enter}", "", 1, "There is no such date."},
        {"02/29 in a leap year", "", "022924", "02/29/24", 0, ""},
        {"02/29 outside one becomes 28", "", "022925", "02/28/25", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = edit(kDate, c.initial, c.keys);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.beeps, c.beeps);
        // The screen at the last key read is used because leaving the field blanks row 24; a look
        // at it after edit() would find no message.
        const CellBuffer& last = vt_.screens_at_reads().back();
        std::string row24;
        for (int col = 0; col < kScreenCols; ++col) row24 += static_cast<char>(last[24 * kScreenCols + col].ch);
        if (c.message[0] != '\0') {
            EXPECT_NE(row24.find(c.message), std::string::npos) << row24;
        }
    }
}

// Dates as people type them: six digits, eight with the year in full,
// days that do not exist. Every key of each script is read by the one
// field (no digit is left for the next field); what the field leaves names
// the day typed, and a refusal says why on row 24 at once (Esc then leaves
// with the text typed, which the screens drop, or as it was when the date
// could not be stored).
TEST_F(EditorTest, DatesAsPeopleTypeThem) {
    const std::string none = "There is no such date.";
    const std::string year = kDateYearDigits;
    // Taken from the function that words the refusals, so this table follows its text; the test
    // above holds the literal wording.
    const std::string range = date_refusal_message(kDateOutOfRange);
    const std::string prompt;  // the field's prompt: none here
    struct Case {
        const char* keys;
        const char* result;
        CalendarDate stored;  // the day the result names (year 0: none)
        int beeps;
        const std::string& row24;  // at the last key read
    };
    // A year typed as 19 or 20 may be the start of four digits, so 022820 waits for Enter, while
    // 022826 leaves on the 6. In 023026 the 3 is refused as a day in February; the remaining 0, 2
    // and 6 are then taken as day 02 and year digit 6, which gives 02/02/6.
    const Case cases[] = {
        {"022826", "02/28/26", {2026, 2, 28}, 0, prompt},
        {"02282026", "02/28/26", {2026, 2, 28}, 0, prompt},  // a four-digit year
        {"12311999", "12/31/99", {1999, 12, 31}, 0, prompt},
        {"09162069", "09/16/69", {2069, 9, 16}, 0, prompt},
        {"022820{Enter}", "02/28/20", {2020, 2, 28}, 0, prompt},  // 20 as a two-digit year
        {"031519{Enter}", "03/15/19", {2019, 3, 15}, 0, prompt},
        {"02292024", "02/29/24", {2024, 2, 29}, 0, prompt},
        {"02292025", "02/28/25", {2025, 2, 28}, 0, prompt},      // the date rule: 29 becomes 28
        {"01011970{Esc}", "", {0, 0, 0}, 1, range},              // a year the stored form cannot keep
        {"0229202{Enter}{Esc}", "02/29/2", {0, 0, 0}, 1, year},  // three year digits
        {"03151926{Esc}", "03/15/19", {0, 0, 0}, 2, year},       // 1926: the window's 26 is 2026
        {"03152075{Esc}", "03/15/20", {0, 0, 0}, 2, year},
        {"023{Esc}", "02/", {0, 0, 0}, 1, none},           // 30 February
        {"0431{Esc}", "04/3", {0, 0, 0}, 1, none},         // 31 April
        {"13{Esc}", "1", {0, 0, 0}, 1, none},              // month 13
        {"023026{Esc}", "02/02/6", {0, 0, 0}, 1, prompt},  // told at the 3; then 02/02/6 typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const Outcome o = edit(kDate, "", c.keys);
        EXPECT_EQ(o.beeps, c.beeps);
        EXPECT_EQ(o.result, c.result);
        // Every recorded screen is searched, not just the last: in 023026 the message appears
        // after the 3 and is gone again once further digits are typed.
        bool told = false;  // a refusal's message, at the moment of the refusal
        for (const CellBuffer& screen : vt_.screens_at_reads()) {
            std::string row;
            for (int col = 0; col < kScreenCols; ++col) row += static_cast<char>(screen[24 * kScreenCols + col].ch);
            // An empty row24 on a row with beeps means that the message was replaced before the
            // last read; the text looked for is then the one for a day that does not exist.
            told = told || (c.beeps > 0 && row.find(c.row24.empty() ? none : c.row24) != std::string::npos);
        }
        EXPECT_EQ(told, c.beeps > 0);
        const CellBuffer& last = vt_.screens_at_reads().back();
        std::string row24;
        for (int col = 0; col < kScreenCols; ++col) row24 += static_cast<char>(last[24 * kScreenCols + col].ch);
        // This field has no prompt, so with no message in force row 24 must be 80 blanks.
        if (c.row24.empty()) EXPECT_EQ(row24, std::string(80, ' '));
        else EXPECT_NE(row24.find(c.row24), std::string::npos) << row24;
        // Going through the stored day number and back checks the century too, which the two-digit
        // text alone cannot show: "12/31/99" must come back as 1999 and "02/28/26" as 2026.
        if (c.stored.year != 0) {
            DayNumber day = 0;
            // Fatal on purpose: the day number means something only if the text was accepted, so
            // nothing after this line may run without it.
            ASSERT_EQ(storable_day_from_text(o.result, day), kDateOk);
            const CalendarDate d = date_from_day(day);
            EXPECT_EQ(d.year, c.stored.year);
            EXPECT_EQ(d.month, c.stored.month);
            EXPECT_EQ(d.day, c.stored.day);
        }
    }
}

TEST_F(EditorTest, FullDateLeavesWithTheLastDigitAndShowsItsPicture) {
    // Calls edit_field directly on its own copy, because edit() would throw away the field and
    // with it the picture that is checked below.
    FieldDef date = kDate;
    std::array<char, 9> result{};
    date.result = result.data();
    vt_.set_keys("123187");
    uint16_t key = 0;
    EXPECT_EQ(edit_field(date, key), 0);
    // The eighth position is filled by the 7, which therefore is both the last digit and the key
    // that ends the field, with no Enter in the script.
    EXPECT_EQ(key, '7');
    EXPECT_STREQ(result.data(), "12/31/87");
    EXPECT_STREQ(date.template_, "MM/DD/YY") << "the picture stays for later calls";

    // Attributes are looked up by role, so the checks hold whatever colours the roles are given.
    const uint8_t entry = colour_attribute(colour_role(ColourRole::entry));
    const uint8_t data = colour_attribute(colour_role(ColourRole::data));
    // Before the first key: the picture in entry colours, the prompt line blank.
    const CellBuffer& first = vt_.screens_at_reads().front();
    std::string shown;
    for (int c = 10; c < 18; ++c) {
        shown += static_cast<char>(first[5 * kScreenCols + c].ch);
        EXPECT_EQ(first[5 * kScreenCols + c].attr, entry);
    }
    EXPECT_EQ(shown, "MM/DD/YY");
    // After leaving: the date in data colours, row 24 blank in screen
    // colours, the cursor hidden.
    EXPECT_EQ(VirtualTerminal::text_at(5, 10, 8), "12/31/87");
    EXPECT_EQ(VirtualTerminal::attr_at(5, 10), data);
    EXPECT_EQ(VirtualTerminal::row_text(24), std::string(80, ' '));
    EXPECT_EQ(VirtualTerminal::attr_at(24, 0), colour_attribute(colour_role(ColourRole::screen)));
    EXPECT_TRUE(screen_state().cursor_hidden);
}

TEST_F(EditorTest, PromptCentredOnRow24WhileEditing) {
    FieldDef symbol = portmgr_form_defaults()[0];
    // A row other than the one used elsewhere shows that the prompt stays on row 24 wherever the
    // field is.
    symbol.row = 21;
    vt_.set_keys("{Enter}");
    uint16_t key = 0;
    edit_field(symbol, key);
    const CellBuffer& during = vt_.screens_at_reads().front();
    const std::string prompt = symbol.prompt;
    // Integer division rounds down, so a prompt of odd length sits half a column to the left: 35
    // characters would start at column 22.
    const int start = (80 - static_cast<int>(prompt.size())) / 2;
    std::string row;
    for (int c = 0; c < 80; ++c) row += static_cast<char>(during[24 * kScreenCols + c].ch);
    EXPECT_EQ(row.substr(static_cast<size_t>(start), prompt.size()), prompt);
    EXPECT_EQ(row.substr(0, static_cast<size_t>(start)), std::string(static_cast<size_t>(start), ' '));
    // Column 0 lies outside the centred text, so this checks that the blank part of the row takes
    // the entry colour as well.
    EXPECT_EQ(during[24 * kScreenCols].attr, colour_attribute(colour_role(ColourRole::entry)));
}

TEST_F(EditorTest, GroupedDisplayOfNumbers) {
    // The shown text is right-aligned in size - 1 cells. "-1234" becomes "-1,234", six characters
    // behind four blanks in a width of 10. "123,456.78" fits exactly, whereas 1234567.89 would
    // need 12 cells with its commas and is shown without them.
    const struct {
        FieldDef field;
        const char* keys;
        const char* result;
        const char* shown;
    } cases[] = {
        {kNumber, "-1234{Enter}", "-1234", "    -1,234"},
        {kNumber, "007{Enter}", "007", "         7"},
        {kFees, "1234.5{Enter}", "1234.5", "1,234.5"},
        // Too wide for the field once grouped: shown as typed, no digit lost.
        {kAmount, "1234567.89", "1234567.89", "1234567.89"},
        {kNumber, "-123456789", "-123456789", "-123456789"},
        {kAmount, "123456.78{Enter}", "123456.78", "123,456.78"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(edit(c.field, "", c.keys).result, c.result) << "the result keeps the plain text";
        EXPECT_EQ(VirtualTerminal::text_at(5, 10, c.field.size - 1), c.shown);
        // The last cell of the field, column 10 + size - 2, must have gone from entry to data
        // colours.
        EXPECT_EQ(VirtualTerminal::attr_at(5, 10 + c.field.size - 2), colour_attribute(colour_role(ColourRole::data)));
    }
}

TEST_F(EditorTest, NumbersReadAPointWhateverTheLocale) {
    // The locale is in force for the life of this object. A plain strtod would then stop at the
    // point and read 12.5 as 12. Where no such locale is installed the test is skipped instead of
    // passing without having checked anything.
    DecimalCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_DOUBLE_EQ(edit(kFees, "", "12.5{Enter}").value, 12.5);
    EXPECT_DOUBLE_EQ(edit(kMoney, "", "-.75{Enter}").value, -0.75);
    // The bounds are texts too and need the same reading as the typed number. 9.75 is above 9.5,
    // so the field takes over the maximum's text; 0.3 lies between the two and stays.
    const FieldDef bounded{.row = 5, .col = 10, .size = 8, .type = 'M', .max_text = "9.5", .min_text = "0.25"};
    const Outcome high = edit(bounded, "", "9.75{Enter}");
    EXPECT_EQ(high.result, "9.5");
    EXPECT_DOUBLE_EQ(high.value, 9.5);
    EXPECT_EQ(edit(bounded, "", "0.3{Enter}").result, "0.3") << "above the minimum of 0.25";
}

TEST_F(EditorTest, FirstCharacterBlanksTheOldTextOfANumber) {
    // The screen shows only the new number after the first digit.
    edit(kPercent, "45", "7{Enter}");
    // This is the screen at the read of Enter, after the 7. The 4 has been overwritten, and the 5
    // beside it must already be blank rather than vanish on leaving.
    const CellBuffer& after_seven = vt_.screens_at_reads().back();
    EXPECT_EQ(after_seven[5 * kScreenCols + 10].ch, '7');
    EXPECT_EQ(after_seven[5 * kScreenCols + 11].ch, ' ');
}

TEST_F(EditorTest, TypeAheadIsDiscarded) {
    // The keys marked {Ahead} must not reach the text, so only Y remains. The two literals join
    // into one script; the break keeps the Y apart from the marker before it.
    const Outcome o = edit(kName, "",
                           "{Ahead}X{Ahead}Z"
                           "Y{Enter}");
    EXPECT_EQ(o.result, "Y");
}

TEST_F(EditorTest, PictureFieldTypesItsPunctuation) {
    // Picture and position types are 13 characters each, one type for every position, separators
    // included, and size 14 adds the closing zero. Ten digits fill the ten blanks, so the field
    // leaves on the 4 without Enter.
    const FieldDef phone{
        .row = 5, .col = 10, .size = 14, .type = 'P', .template_ = "(   )   -    ", .pos_types = "IIIIIIIIIIIII"};
    Outcome o = edit(phone, "", "2125551234");
    EXPECT_EQ(o.result, "(212)555-1234");
    EXPECT_EQ(o.key, '4');
    // The X is refused, and the blanks and separators after the last digit are dropped from the
    // result.
    EXPECT_EQ(edit(phone, "", "21X{Enter}").result, "(21");
    EXPECT_EQ(edit(phone, "", "{Enter}").result, "") << "only the first separator: emptied";
    EXPECT_EQ(edit(phone, "(212)555-1234", "{Left}").key, 75) << "Left onto the opening separator leaves";
}

// Forwards to a virtual terminal and notes the cursor at every key read.
class CursorRecorder final : public Terminal {
public:
    explicit CursorRecorder(VirtualTerminal& vt) : vt_(vt) {}
    // Position and shape as the screen state held them; start and end are the cursor's first and
    // last lines within the character cell.
    struct Shape {
        int16_t row, col, start, end;
        bool hidden;
    };
    std::vector<Shape> shapes;

    void show(const ScreenState& s) override {
        // The entry is made at each show call. In the test below that comes to one for each of the
        // five keys, which is what ties an index in shapes to a key.
        shapes.push_back({s.cursor_row, s.cursor_col, s.cursor_start, s.cursor_end, s.cursor_hidden});
        vt_.show(s);
    }
    // Keys, waiting state and flushing all go to the virtual terminal, so its script drives the
    // editor just as it does without the recorder.
    KeyCode read_key() override { return vt_.read_key(); }
    bool key_waiting() override { return vt_.key_waiting(); }
    void flush_keys() override { vt_.flush_keys(); }
    void tone(int16_t f, int16_t t) override { vt_.tone(f, t); }
    ClockTime time_of_day() override { return vt_.time_of_day(); }
    void pause(int ms) override { vt_.pause(ms); }

private:
    // Not owned: the virtual terminal must outlive the recorder.
    VirtualTerminal& vt_;
};

TEST_F(EditorTest, CursorFollowsThePositionAndShowsTheMode) {
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        // The colour flag is set after the reset, so the reset cannot undo it.
        reset_screen_state();
        screen_state().colour = colour;
        CursorRecorder recorder(vt_);
        use_terminal(&recorder);
        FieldDef name = kName;
        std::array<char, 36> in{}, out{};
        name.initial = in.data();
        name.result = out.data();
        vt_.set_keys("AB{Ins}C{Enter}");
        uint16_t key = 0;
        edit_field(name, key);
        const auto& s = recorder.shapes;
        // Fatal because the checks below index up to s[4]. The five entries belong to A, B, Ins, C
        // and Enter, each taken before its key is handled.
        ASSERT_EQ(s.size(), 5u);
        const int16_t underline = colour ? 6 : 12, block_end = colour ? 7 : 13;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_FALSE(s[i].hidden) << i;
            EXPECT_EQ(s[i].row, 5);
            EXPECT_EQ(s[i].col, 10 + static_cast<int16_t>(i)) << i;
            EXPECT_EQ(s[i].start, underline) << "overwrite: underline";
        }
        EXPECT_EQ(s[3].start, 0) << "insert: block";
        EXPECT_EQ(s[3].end, block_end);
        // C went in at column 12, so by the read of Enter the cursor has moved on to 13.
        EXPECT_EQ(s[4].col, 13);
        EXPECT_TRUE(screen_state().cursor_hidden);
        // The recorder is local to this pass of the loop, so the terminal in use must be switched
        // back before the recorder goes out of scope.
        use_virtual_terminal(vt_);
    }
}

// Based on the installation fixture because the help page comes from its message file; the test
// therefore makes its own virtual terminal.
class EditorHelpTest : public InstallationTest {};

TEST_F(EditorHelpTest, F1ShowsTheHelpPageAndEditingGoesOn) {
    VirtualTerminal vt;
    use_virtual_terminal(vt);
    // Opens the message file before editing starts; the call with -1 at the end is its
    // counterpart.
    ASSERT_GE(message_window(0), 0) << "the message file of the installation";
    FieldDef symbol = portmgr_form_defaults()[0];
    std::array<char, 9> in{}, out{};
    symbol.initial = in.data();
    symbol.result = out.data();
    // Left puts the cursor on the B, F1 opens the page and the Esc closes it instead of leaving
    // the field. The X then overwrites the B, which gives "AX".
    vt.set_keys("AB{Left}{F1}{Esc}X{Enter}");
    uint16_t key = 0;
    edit_field(symbol, key);
    EXPECT_STREQ(out.data(), "AX") << "the text goes on at the same position";
    const auto& screens = vt.screens_at_reads();
    // Seven keys, seven screens: 3 is the one before F1, 4 the one at the read of the Esc, 5 the
    // one at the read of the X. Screens 3 and 5 must match cell for cell, as nothing was typed
    // between them.
    ASSERT_EQ(screens.size(), 7u);
    EXPECT_NE(screens[4], screens[3]) << "the help page is shown";
    EXPECT_EQ(screens[5], screens[3]) << "the screen comes back as it was";
    message_window(-1);
    // The virtual terminal is local, so the program must stop pointing to it before the test
    // returns.
    use_terminal(nullptr);
}

// --- Text-buffer operations ------------------------------------------------

TEST(TextBuffer, InsertAppendCutBlankDelete) {
    // Each operation is a lambda without captures, which converts to a plain function pointer;
    // that lets one table hold calls with different arguments.
    struct Case {
        const char* name;
        const char* before;
        int (*op)(char*);
        int result;
        const char* after;
    };
    // A refused call returns a negative code and leaves the text alone; the code differs by
    // function, so a bad count is -1 for cutting but -2 for blanking. Otherwise the result is the
    // number of characters handled, which may be less than asked: deleting 5 from position 2 of
    // "abc" removes one and returns 1. Inserting at position 3 of "abc" appends, while 4 is beyond
    // the text.
    const Case cases[] = {
        {"insert in the middle", "abc", [](char* t) { return txt_insert_fill(1, 2, '-', t); }, 2, "a--bc"},
        {"insert at the end", "abc", [](char* t) { return txt_insert_fill(3, 1, '-', t); }, 1, "abc-"},
        {"insert at a bad position", "abc", [](char* t) { return txt_insert_fill(-1, 1, '-', t); }, -2, "abc"},
        {"insert a bad count", "abc", [](char* t) { return txt_insert_fill(0, -1, '-', t); }, -1, "abc"},
        {"insert beyond the text", "abc", [](char* t) { return txt_insert_fill(4, 1, '-', t); }, -3, "abc"},
        {"append", "ab", [](char* t) { return txt_append_fill(3, '.', t); }, 3, "ab..."},
        {"append a bad count", "ab", [](char* t) { return txt_append_fill(-1, '.', t); }, -1, "ab"},
        {"cut the tail", "abcd", [](char* t) { return txt_cut_tail(2, t); }, 2, "ab"},
        {"cut more than there is", "ab", [](char* t) { return txt_cut_tail(5, t); }, 2, ""},
        {"cut a bad count", "ab", [](char* t) { return txt_cut_tail(-1, t); }, -1, "ab"},
        {"blank the tail", "abcd", [](char* t) { return txt_blank_tail(3, t); }, 3, "a   "},
        {"blank more than there is", "ab", [](char* t) { return txt_blank_tail(9, t); }, 2, "  "},
        {"blank a bad count", "ab", [](char* t) { return txt_blank_tail(-1, t); }, -2, "ab"},
        {"delete", "abcde", [](char* t) { return txt_delete(1, 2, t); }, 2, "ade"},
        {"delete past the end", "abc", [](char* t) { return txt_delete(2, 5, t); }, 1, "ab"},
        {"delete at a bad position", "abc", [](char* t) { return txt_delete(-1, 1, t); }, -2, "abc"},
        {"delete a bad count", "abc", [](char* t) { return txt_delete(0, -1, t); }, -1, "abc"},
        {"delete beyond the text", "abc", [](char* t) { return txt_delete(4, 1, t); }, -3, "abc"},
    };
    for (const Case& c : cases) {
        // Sixteen bytes leave room for the longest text an insert or append in the table produces.
        std::array<char, 16> text{};
        std::strcpy(text.data(), c.before);
        EXPECT_EQ(c.op(text.data()), c.result) << c.name;
        EXPECT_STREQ(text.data(), c.after) << c.name;
    }
}

TEST(TextBuffer, CopiesStayInsideTheTarget) {
    // The functions treat a count that is too large in two ways. txt_left and txt_mid refuse one
    // above size - 1, as with 6 characters for a 6-byte target, and change nothing. The overlays
    // shorten it: four characters laid at position 3 of a 6-byte target become two, "abcWX", and
    // the result is 2. txt_overlay_fill refuses only counts above 4999.
    struct Case {
        const char* name;
        const char* target_before;
        int (*op)(char*);
        int result;
        const char* after;
    };
    // Target buffers are 6 bytes: at most 5 characters; the byte after them
    // is watched.
    const Case cases[] = {
        {"left", "zzzzz", [](char* t) { return txt_left("abcdef", t, 3, 6); }, 3, "abc"},
        {"left of a short source", "zzzzz", [](char* t) { return txt_left("ab", t, 4, 6); }, 2, "ab"},
        {"left: bad count", "zz", [](char* t) { return txt_left("ab", t, -1, 6); }, -1, "zz"},
        {"left: bad size", "zz", [](char* t) { return txt_left("ab", t, 1, 0); }, -2, "zz"},
        {"left: count above size - 1", "zz", [](char* t) { return txt_left("abcdefgh", t, 6, 6); }, -3, "zz"},
        {"mid", "zz", [](char* t) { return txt_mid("abcdef", t, 2, 3, 6); }, 3, "cde"},
        {"mid near the end", "zz", [](char* t) { return txt_mid("abcdef", t, 4, 5, 6); }, 2, "ef"},
        {"mid: bad position", "zz", [](char* t) { return txt_mid("ab", t, -1, 1, 6); }, -1, "zz"},
        {"mid: bad size", "zz", [](char* t) { return txt_mid("ab", t, 0, 1, 0); }, -2, "zz"},
        {"mid: beyond the source", "zz", [](char* t) { return txt_mid("ab", t, 3, 1, 6); }, -3, "zz"},
        {"mid: bad count", "zz", [](char* t) { return txt_mid("ab", t, 0, -1, 6); }, -4, "zz"},
        {"mid: count above size - 1", "zz", [](char* t) { return txt_mid("ab", t, 0, 6, 6); }, -5, "zz"},
        {"overlay inside", "abcde", [](char* t) { return txt_overlay("XY", t, 1, 2, 6); }, 2, "aXYde"},
        {"overlay extends", "abc", [](char* t) { return txt_overlay("XYZ", t, 2, 3, 6); }, 3, "abXYZ"},
        {"overlay stops at size - 1", "abc", [](char* t) { return txt_overlay("WXYZ", t, 3, 4, 6); }, 2, "abcWX"},
        {"overlay: bad position", "ab", [](char* t) { return txt_overlay("X", t, -1, 1, 6); }, -1, "ab"},
        {"overlay: bad size", "ab", [](char* t) { return txt_overlay("X", t, 0, 1, 0); }, -2, "ab"},
        {"overlay: beyond the target", "ab", [](char* t) { return txt_overlay("X", t, 3, 1, 6); }, -3, "ab"},
        {"overlay: bad count", "ab", [](char* t) { return txt_overlay("X", t, 0, -1, 6); }, -4, "ab"},
        {"overlay fill", "abc", [](char* t) { return txt_overlay_fill('*', t, 1, 9, 6); }, 4, "a****"},
        {"overlay fill: count above 4999", "ab", [](char* t) { return txt_overlay_fill('*', t, 0, 5000, 6); }, -4,
         "ab"},
    };
    for (const Case& c : cases) {
        // The array is longer than the size of 6 passed to the functions. A five-character start
        // text with its zero takes bytes 0 to 5, so byte 6 still holds the # unless a function
        // writes too far.
        std::array<char, 8> target{};
        target.fill('#');
        std::strcpy(target.data(), c.target_before);
        EXPECT_EQ(c.op(target.data()), c.result) << c.name;
        EXPECT_STREQ(target.data(), c.after) << c.name;
        EXPECT_EQ(target[6], '#') << c.name << ": written past the target";
    }
}

TEST(TextBuffer, Searches) {
    // The needle comes first, positions count from 0 and the first match wins: "cd" also stands at
    // 4, but 2 is returned.
    EXPECT_EQ(txt_find("cd", "abcdcd"), 2);
    EXPECT_EQ(txt_find("x", "abc"), -1);
    EXPECT_EQ(txt_find("", "abc"), -1) << "an empty needle is never found";
    EXPECT_EQ(txt_find("abcd", "abc"), -1);
    EXPECT_EQ(txt_index_of('c', "abcc"), 2);
    EXPECT_EQ(txt_index_of('z', "abc"), -1);
    EXPECT_EQ(txt_is_empty(""), 1);
    EXPECT_EQ(txt_is_empty(" "), 0);
}

// --- Form buffers --------------------------------------------------------------

TEST(FormBuffers, AllocGivesEmptyTextsOfTheFieldSizeAndFreeTakesThem) {
    // A copy of the table, so the pointers set by form_alloc stay within this test.
    auto form = portmgr_form_defaults();
    form_alloc(&form[kAccountFirst], kAccountCount);
    for (int i = kAccountFirst; i < kAccountFirst + kAccountCount; ++i) {
        ASSERT_NE(form[i].initial, nullptr);
        ASSERT_NE(form[i].result, nullptr);
        // Each field gets two separate texts; with a shared one, editing would overwrite the
        // initial text.
        EXPECT_NE(form[i].initial, form[i].result);
        EXPECT_STREQ(form[i].initial, "");
        EXPECT_STREQ(form[i].result, "");
        // The whole size is usable (the sanitizer build checks the bound).
        std::memset(form[i].initial, 'x', static_cast<size_t>(form[i].size - 1));
        form[i].initial[form[i].size - 1] = '\0';
    }
    EXPECT_EQ(form[0].initial, nullptr) << "entries outside the range are left alone";
    // Freeing also clears both pointers, so a freed entry looks like one that was never allocated.
    form_free(&form[kAccountFirst], kAccountCount);
    for (int i = kAccountFirst; i < kAccountFirst + kAccountCount; ++i) {
        EXPECT_EQ(form[i].initial, nullptr);
        EXPECT_EQ(form[i].result, nullptr);
    }
}

// Runs as an exit handler, hence a plain function without arguments. It writes to stderr because
// that is the stream a gtest death test matches its pattern against.
void print_prompt_row() {
    std::fprintf(stderr, "[%s] attr %02X\n", VirtualTerminal::row_text(24).c_str(), VirtualTerminal::attr_at(24, 0));
}

TEST(FormBuffersDeathTest, RunningOutOfMemoryEndsTheProgramWithStatus1) {
    // In this style gtest starts the test program again for the child process instead of only
    // forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto form = portmgr_form_defaults();
    // The statement runs in the child. The handler is registered before form_alloc, which ends the
    // process and does not return. Each field needs two texts: the 9-byte pair of the first field
    // uses 18 of the 20 bytes, and the 36-byte text of the second no longer fits. The message has
    // 40 characters, so centring leaves 20 blanks on both sides.
    EXPECT_EXIT(
        {
            VirtualTerminal vt;
            reset_screen_state();
            use_virtual_terminal(vt);
            std::atexit(print_prompt_row);
            set_form_memory_limit(20);  // the first two texts of 9 bytes fit
            form_alloc(&form[0], 2);
        },
        ::testing::ExitedWithCode(1),
        "\\[                    Unable to allocate memory to data field\\.                    \\] attr 70");
    set_form_memory_limit(-1);
}

// --- The form tables -----------------------------------------------------------

TEST(FormTables, LinksNameFieldsOfTheirOwnTable) {
    struct Table {
        const char* name;
        // A view only: the arrays below are named locals so that they outlive the table of spans.
        std::span<const FieldDef> fields;
        int base;  // entry the links count from
    };
    const auto portmgr = portmgr_form_defaults();
    const auto portrpt = portrpt_form_defaults();
    const auto ticker = chart_ticker_form_defaults();
    const auto bundle = bundle_form_defaults();
    // The portmgr array holds several forms one after another. Each is cut out as its own span
    // because its links count from its own first entry, so link 0 in the portfolio part means
    // kPortfolioFirst and not the first entry of the array.
    const Table tables[] = {
        {"security and account", std::span(portmgr).first(kPortfolioFirst), 0},
        {"portfolio", std::span(portmgr).subspan(kPortfolioFirst, kPortfolioCount), 0},
        {"income", std::span(portmgr).subspan(kIncomeFirst, kIncomeCount), 0},
        {"portrpt", portrpt, 0},
        {"chart ticker", ticker, 0},
        {"bundle", bundle, 0},
    };
    for (const Table& t : tables) {
        const int n = static_cast<int>(t.fields.size());
        for (int i = 0; i < n; ++i) {
            const FieldDef& f = t.fields[i];
            SCOPED_TRACE(std::string(t.name) + " entry " + std::to_string(i));
            // A link is used as an index, so it must lie between 0 and n - 1; there is no value
            // for no neighbour. A field at the edge may name itself instead.
            for (int16_t link : {f.up, f.right, f.down, f.left}) {
                EXPECT_GE(link, 0);
                EXPECT_LT(link, n);
            }
            // None of these may be null; a field without a prompt or bound holds an empty text.
            for (const char* text : {f.template_, f.pos_types, f.allowed, f.max_text, f.min_text, f.prompt})
                EXPECT_NE(text, nullptr);
            // The letters stand for the field types the tables may use; any other letter fails
            // here.
            EXPECT_NE(std::string("AUBCTINMDP").find(f.type), std::string::npos);
            // The size includes the closing zero, so anything below 2 would leave no room for a
            // character.
            EXPECT_GT(f.size, 1);
        }
    }
    // A few entries as the forms give them.
    EXPECT_STREQ(portmgr[6].allowed, "AI");
    EXPECT_EQ(portmgr[6].required, 1);
    EXPECT_EQ(portmgr[8].help, 10);
    EXPECT_EQ(portmgr[kTransactionPrice].size, 11);
    EXPECT_STREQ(portmgr[kTransactionPrice].prompt, "Enter price in decimals or fractions.");
    // Links count within the form: the price is entry 7 there and the amount 8, so 9 is the field
    // after both.
    EXPECT_EQ(portmgr[kTransactionPrice].right, 9) << "price: right skips the amount";
    EXPECT_EQ(portmgr[kTransactionPrice + 1].right, 7) << "amount: right goes back to the price";
    // The first and the last flag link to themselves at the outer edge, up from 0 and down from 6.
    EXPECT_EQ(bundle[0].up, 0);
    EXPECT_EQ(bundle[6].down, 6);
    // The seven flags stand on every second row from 3 to 15, which puts the fourth on 3 + 2 * 3 =
    // 9.
    EXPECT_EQ(bundle[3].row, 9);
    EXPECT_EQ(ticker[0].help, 45);
}

}  // namespace
