/*
 * Builds the table of entry fields for the security, account, portfolio and income screens and
 * keeps the one live copy of it. Each group is written as its own array, and portmgr_form_defaults
 * copies the four to their places in one table. portmgr_form hands out that table by reference, so
 * what a screen changes in it is seen by the next user, until a reset puts the built-in values
 * back.
 */
#include "portmgr/form_tables.h"

#include <algorithm>

#include "base/state_reset.h"
#include "portfolio/list_layouts.h"

namespace {

// Security list entry row (the list screen sets row 21 before editing).
std::array<FieldDef, kSecurityCount> security_fields() {
    // The links up, right, down and left are field numbers, here counted from 0 within the row. A
    // field that names itself has nowhere to go in that direction: up and down do so throughout,
    // as does left on field 0 and right on field 7. The size counts the zero byte, so a one-letter
    // code has size 2. Inserting a field means renumbering the links after it.
    return {{
        {.row = 4, .col = 1, .up = 0, .right = 1, .down = 0, .left = 0, .required = 0, .size = 9, .type = 'T', .help = 2,
         .prompt = "Enter security symbol.  Press F1 for explanation."},
        {.row = 4, .col = 11, .up = 1, .right = 2, .down = 1, .left = 0, .required = 0, .size = 36, .type = 'A', .help = 3,
         .prompt = "Enter security or index name."},
        {.row = 4, .col = 50, .up = 2, .right = 3, .down = 2, .left = 1, .required = 0, .size = 2, .type = 'C', .help = 4,
         .allowed = kSecurityTypeCodes,
         .prompt = "Enter security type code.  Press F1 for allowable codes."},
        {.row = 4, .col = 54, .up = 3, .right = 4, .down = 3, .left = 2, .required = 0, .size = 3, .type = 'U', .help = 5,
         .prompt = "Enter market or exchange code.  Press F1 for allowable codes."},
        {.row = 4, .col = 58, .up = 4, .right = 5, .down = 4, .left = 3, .required = 0, .size = 3, .type = 'U', .help = 6,
         .prompt = "Enter users group code.  Press F1 for explanation."},
        {.row = 4, .col = 62, .up = 5, .right = 6, .down = 5, .left = 4, .required = 0, .size = 2, .type = 'C', .help = 7,
         .allowed = kSecurityOptionCodes,
         .prompt = "Enter Y or N if options exist for this security."},
        {.row = 4, .col = 66, .up = 6, .right = 7, .down = 6, .left = 5, .required = 1, .size = 2, .type = 'C', .help = 8,
         .allowed = kSecurityStatusCodes,
         .prompt = "Enter status code.  (A)ctive or (I)nactive."},
        {.row = 4, .col = 70, .up = 7, .right = 7, .down = 7, .left = 6, .required = 1, .size = 9, .type = 'D', .help = 9,
         .prompt = "Enter first data date.  Press F1 for explanation."},

    }};
}

// Account list entry row.
std::array<FieldDef, kAccountCount> account_fields() {
    // The links run from 8 to 13, counting on from the eight security fields, while the other
    // groups count from 0. Up and left go back one field, down and right go on one, and the two
    // ends name themselves. The bounds are texts and belong to the range themselves: "1" to "99"
    // are the whole numbers between 0 and 100.
    return {{
        {.row = 4, .col = 1, .up = 8, .right = 9, .down = 9, .left = 8, .required = 0, .size = 6, .type = 'B', .help = 10,
         .prompt = "Enter account code.  Press F1 for explanation."},
        {.row = 5, .col = 8, .up = 8, .right = 10, .down = 10, .left = 8, .required = 0, .size = 26, .type = 'A', .help = 11,
         .prompt = "Enter description or name of account."},
        {.row = 6, .col = 35, .up = 9, .right = 11, .down = 11, .left = 9, .required = 0, .size = 26, .type = 'A', .help = 12,
         .prompt = "Enter name of broker."},
        {.row = 7, .col = 63, .up = 10, .right = 12, .down = 12, .left = 10, .required = 0, .size = 4, .type = 'I', .help = 13,
         .max_text = "99", .min_text = "1",
         .prompt = "Enter principal protect percent, a number between 0 and 100."},
        {.row = 8, .col = 69, .up = 11, .right = 13, .down = 13, .left = 11, .required = 0, .size = 4, .type = 'I', .help = 14,
         .max_text = "99", .min_text = "1",
         .prompt = "Enter profit protect percent, a number between 0 and 100."},
        {.row = 9, .col = 75, .up = 12, .right = 13, .down = 13, .left = 12, .required = 0, .size = 4, .type = 'I', .help = 15,
         .max_text = "99", .min_text = "1",
         .prompt = "Enter protect trigger percent, a number between 0 and 100."},

    }};
}

// Portfolio: the account code, then the transaction line (links from here).
std::array<FieldDef, kPortfolioCount> portfolio_fields() {
    // Field 0, the account code, links to itself alone, and the picker edits it by itself; the
    // transaction line is fields 1 to 11. The cursor path skips the amount: the price (7) goes
    // right to the fees (9), and the fees go left to the price. No other field links to the amount
    // (8) or to the last field (11), so a screen has to enter them directly. The quantity allows
    // five digits up to 32767, which with the zero byte gives size 6.
    return {{
        {.row = 1, .col = 12, .up = 0, .right = 0, .down = 0, .left = 0, .required = 0, .size = 6, .type = 'B', .help = 16,
         .prompt = "Enter an account code.  Press F1 for explanation."},
        {.row = 21, .col = 2, .up = 1, .right = 2, .down = 1, .left = 1, .required = 0, .size = 5, .type = 'I', .help = 17,
         .max_text = "9999", .min_text = "0",
         .prompt = "Enter number of old transaction, press Enter for new, cursor keys, or ESC."},
        {.row = 21, .col = 7, .up = 2, .right = 3, .down = 2, .left = 1, .required = 0, .size = 9, .type = 'D', .help = 18,
         .prompt = "Enter transaction date."},
        {.row = 21, .col = 16, .up = 3, .right = 4, .down = 3, .left = 2, .required = 1, .size = 2, .type = 'C', .help = 19,
         .allowed = kTransactionDirectionCodes,
         .prompt = "Enter code for (B)uy or (S)ell Short."},
        {.row = 21, .col = 18, .up = 4, .right = 5, .down = 4, .left = 3, .required = 1, .size = 2, .type = 'C', .help = 20,
         .allowed = kTransactionTypeCodes,
         .prompt = "Type code. Enter (E)quity Option, (I)ndex Option, or (S)tock."},
        {.row = 21, .col = 20, .up = 5, .right = 6, .down = 5, .left = 4, .required = 1, .size = 9, .type = 'T', .help = 21,
         .prompt = "Enter ticker symbol."},
        {.row = 21, .col = 29, .up = 6, .right = 7, .down = 6, .left = 5, .required = 1, .size = 6, .type = 'I', .help = 22,
         .max_text = "32767", .min_text = "1",
         .prompt = "Enter quantity."},
        {.row = 21, .col = 35, .up = 7, .right = 9, .down = 7, .left = 6, .required = 1, .size = 11, .type = 'A', .help = 26,
         .min_text = "0",
         .prompt = "Enter price in decimals or fractions."},
        {.row = 21, .col = 48, .up = 8, .right = 7, .down = 8, .left = 9, .required = 0, .size = 11, .type = 'M', .help = 0,
         .min_text = "0",
         .prompt = "Enter amount."},
        {.row = 21, .col = 59, .up = 9, .right = 10, .down = 9, .left = 7, .required = 0, .size = 8, .type = 'M', .help = 24,
         .min_text = "0",
         .prompt = "Enter transaction fees or commission."},
        {.row = 21, .col = 68, .up = 10, .right = 10, .down = 10, .left = 9, .required = 0, .size = 11, .type = 'M', .help = 0,
         .min_text = "0",
         .prompt = "Enter total amount."},
        {.row = 21, .col = 80, .up = 11, .right = 11, .down = 11, .left = 10, .required = 0, .size = 3, .type = 'A', .help = 0,
         .prompt = "Enter link to open transactions."},

    }};
}

// Income list entry row (the list screen sets row 21 before editing).
std::array<FieldDef, kIncomeCount> income_fields() {
    // Each field starts at the column of the one before plus its size: 1 + 5 = 6, 6 + 9 = 15, 15 +
    // 9 = 24, 24 + 2 = 26, 26 + 12 = 38. As the size includes the zero byte, one blank column
    // stays between fields, and a new size moves every field to its right. Only the kind and the
    // amount are required; the prompts of the date, ticker and note say that they may stay empty.
    return {{
        {.row = 4, .col = 1, .up = 0, .right = 1, .down = 0, .left = 0, .required = 0, .size = 5, .type = 'I', .help = 27,
         .max_text = "9999", .min_text = "1",
         .prompt = "Enter the number of an income, or a new number.  Press F1 for explanation."},
        {.row = 4, .col = 6, .up = 1, .right = 2, .down = 1, .left = 0, .required = 0, .size = 9, .type = 'D', .help = 27,
         .prompt = "Enter the date it was paid, or leave it empty for today."},
        {.row = 4, .col = 15, .up = 2, .right = 3, .down = 2, .left = 1, .required = 0, .size = 9, .type = 'T', .help = 27,
         .prompt = "Enter the ticker that paid it, or leave it empty for interest on cash."},
        {.row = 4, .col = 24, .up = 3, .right = 4, .down = 3, .left = 2, .required = 1, .size = 2, .type = 'C', .help = 27,
         .allowed = "DIO",
         .prompt = "Enter (D)ividend, (I)nterest or (O)ther."},
        {.row = 4, .col = 26, .up = 4, .right = 5, .down = 4, .left = 3, .required = 1, .size = 12, .type = 'M', .help = 27,
         .min_text = "0",
         .prompt = "Enter the amount received."},
        {.row = 4, .col = 38, .up = 5, .right = 5, .down = 5, .left = 4, .required = 0, .size = 26, .type = 'A', .help = 27,
         .prompt = "Enter a note, or leave it empty."},
    }};
}

// N is taken from the group, so the whole group is copied. The place is not checked: first + N
// must not pass kPortmgrFormCount, or the copy writes beyond the table.
template <size_t N>
void put_fields(std::array<FieldDef, kPortmgrFormCount>& table, int first, const std::array<FieldDef, N>& fields) {
    std::copy(fields.begin(), fields.end(), table.begin() + first);
}

}  // namespace

// The table starts value-initialized, so an entry that no group covers holds the defaults of
// FieldDef. The ranges given by the first numbers and the counts must not overlap, since a later
// group would overwrite an earlier one.
std::array<FieldDef, kPortmgrFormCount> portmgr_form_defaults() {
    std::array<FieldDef, kPortmgrFormCount> table{};
    put_fields(table, kSecurityFirst, security_fields());
    put_fields(table, kAccountFirst, account_fields());
    put_fields(table, kPortfolioFirst, portfolio_fields());
    put_fields(table, kIncomeFirst, income_fields());
    return table;
}

namespace {
// Declared ahead because the two functions need each other: portmgr_form registers the reset, and
// the reset calls portmgr_form.
void reset_portmgr_forms();
}  // namespace

// The table is built on the first call, and every later call returns the same one. A reset assigns
// into it in place, so references and spans taken earlier still point to the table but then see
// the built-in values.
std::array<FieldDef, kPortmgrFormCount>& portmgr_form() {
    static ResetState<std::array<FieldDef, kPortmgrFormCount>> table("portmgr form", &reset_portmgr_forms,
                                                                      portmgr_form_defaults());
    return table.value;
}

namespace {
// Screens fill in the buffers and pictures of these tables; a new program
// run starts from the tables as built in.
void reset_portmgr_forms() { portmgr_form() = portmgr_form_defaults(); }
}  // namespace
