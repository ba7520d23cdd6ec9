/*
 * Runs the income records of one account as an editable list. The list is set up and opened here,
 * then run_list_screen drives the editing until Esc and closes the list. Each field left forward
 * comes back to income_leave_field, which works on the text in list.fields and may rewrite it
 * before the record is stored.
 */
#include "portmgr/income_list.h"

#include <cstring>

#include "base/settings.h"
#include "platform/file_services.h"
#include "portfolio/positions.h"
#include "portmgr/form_tables.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"

namespace {

constexpr int kNumberField = 1, kDateField = 2, kTickerField = 3, kAmountField = 5;

void set_income_list_params(ListScreen& list) {
    list.params.field_count = kIncomeFieldCount;
    list.params.record_length = kIncomeRecordLength;
    list.params.bounds = kIncomeBounds;
    list.params.divider_column = 0;
    list.params.first_row = 3;
    // With first_row 3 the window covers screen rows 3 to 17.
    list.params.visible_rows = 15;
    list.params.key_field = 1;
    list.params.painter = nullptr;
}

void draw_income_screen(const std::string& code) {
    const ColourPair screen = colour_role(ColourRole::screen);
    draw_list_frames((" Income - Account " + code + " ").c_str());
    scr_text_at(1, 1, screen.fg, screen.bg, "num  date     ticker   k       amount note");
}

}  // namespace

// On false the record loop edits the same field again, with the refusal's notice in place of its
// prompt.
bool income_leave_field(ListScreen& list, int field) {
    auto& text = list.fields[static_cast<size_t>(field)];
    switch (field) {
    case kNumberField: return true;
    case kDateField: {
        // Empty: today; a date is one the record can keep, a weekday.
        if (text[0] == '\0') set_field_text(text, day_text(launch_settings().current_day).c_str());
        DayNumber day = 0;
        // A date filled in above takes the same check as a typed one, so it can be refused too.
        const int status = storable_day_from_text(text.data(), day);
        if (status != kDateOk) {
            refuse_field(list, date_refusal_message(status));
            return false;
        }
        return true;
    }
    case kTickerField:
        if (text[0] != '\0' && !is_symbol_file_name(text.data())) {
            refuse_field(list, "This ticker symbol cannot be used.  Enter another.");
            return false;
        }
        return true;
    case kAmountField: {
        int code = 0;
        const double value = price_from_text(text.data(), code);
        // The negated comparison also refuses NaN, and the upper limit keeps the cents within
        // int32_t: 21474836.47 is the largest amount.
        if (code != kPriceRead || !(value >= 0.0) || value * 100.0 > 2147483647.0) {
            refuse_field(list, "Enter the amount as a number, such as 125.50.");
            return false;
        }
        // Kept as the cents it stands for, so that what is stored is what is shown.
        set_field_text(text, money_text(static_cast<int32_t>(value * 100.0 + 0.5), 11).c_str());
        return true;
    }
    default: return true;
    }
}

void run_income_list(const std::string& account_code) {
    const std::string name = income_list_name(account_code);
    if (name.empty()) return;
    scr_cursor_shape(1, 0, 0);
    ListScreen list;
    set_income_list_params(list);
    draw_income_screen(account_code);
    if (list_open(list, data_path(name)) < 0) return;
    ListHooks hooks;
    hooks.leave_field = &income_leave_field;
    hooks.delete_question = [](ListScreen&, const char* key) {
        return std::string("Delete income ") + key + "? (Y/N)";
    };
    // Record field k is edited through table entry 26 + k - 1, so the amount, field 5, uses entry
    // 30.
    run_list_screen(list, hooks, std::span(portmgr_form()).subspan(kIncomeFirst, kIncomeCount));
}
