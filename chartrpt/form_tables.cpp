/*
 * Builds the field tables of three input screens and keeps one live copy of each for the program
 * run. The defaults functions return fresh tables by value, while the accessors return a reference
 * to a static copy made from them on first use. What a screen writes into a live table therefore
 * stays there until the matching reset function assigns the defaults again.
 */
#include "chartrpt/form_tables.h"

#include "base/state_reset.h"

// With a single field, all four links are 0 and lead back to the field itself.
std::array<FieldDef, 1> chart_ticker_form_defaults() {
    return {{
        {.row = 7,
         .col = 44,
         .up = 0,
         .right = 0,
         .down = 0,
         .left = 0,
         .required = 0,
         .size = 9,
         .type = 'T',
         .help = 45,
         .prompt = "Enter the ticker symbol for the stock chart to be printed."},
    }};
}

std::array<FieldDef, 1> chart_view_form_defaults() {
    // Starts from the printed chart's table, so a change to position, size or help there also
    // reaches this form; only the prompt differs.
    auto form = chart_ticker_form_defaults();
    form[0].prompt = "Enter the ticker symbol for the stock chart to be shown.";
    return form;
}

namespace {
constexpr const char* kBundlePrompt =
    "Enter 'Y' to include this report in Complete Run, Timed Run, and Output Reports.";
}

// A column of fields: up = left = the report above, down = right = the one
// below; the first and the last name themselves at their open ends.
std::array<FieldDef, kBundleReportCount> bundle_form_defaults() {
    // Links are indexes into this array, so inserting or reordering entries means renumbering the
    // neighbours. Entry 2 on row 7, for example, has up and left 1 (row 5) and down and right 3
    // (row 9). Entry 0 links up to 0 and entry 6 links down to 6, so movement stops at both ends.
    return {{
        {.row = 3,
         .col = 53,
         .up = 0,
         .right = 1,
         .down = 1,
         .left = 0,
         .required = 1,
         .size = 2,
         .type = 'C',
         .help = 46,
         .allowed = "YNyn",
         .prompt = kBundlePrompt},
        {.row = 5,
         .col = 53,
         .up = 0,
         .right = 2,
         .down = 2,
         .left = 0,
         .required = 1,
         .size = 2,
         .type = 'C',
         .help = 46,
         .allowed = "YNyn",
         .prompt = kBundlePrompt},
        {.row = 7,
         .col = 53,
         .up = 1,
         .right = 3,
         .down = 3,
         .left = 1,
         .required = 1,
         .size = 2,
         .type = 'C',
         .help = 46,
         .allowed = "YNyn",
         .prompt = kBundlePrompt},
        {.row = 9,
         .col = 53,
         .up = 2,
         .right = 4,
         .down = 4,
         .left = 2,
         .required = 1,
         .size = 2,
         .type = 'C',
         .help = 46,
         .allowed = "YNyn",
         .prompt = kBundlePrompt},
        {.row = 11,
         .col = 53,
         .up = 3,
         .right = 5,
         .down = 5,
         .left = 3,
         .required = 1,
         .size = 2,
         .type = 'C',
         .help = 46,
         .allowed = "YNyn",
         .prompt = kBundlePrompt},
        {.row = 13,
         .col = 53,
         .up = 4,
         .right = 6,
         .down = 6,
         .left = 4,
         .required = 1,
         .size = 2,
         .type = 'C',
         .help = 46,
         .allowed = "YNyn",
         .prompt = kBundlePrompt},
        {.row = 15,
         .col = 53,
         .up = 5,
         .right = 6,
         .down = 6,
         .left = 5,
         .required = 1,
         .size = 2,
         .type = 'C',
         .help = 46,
         .allowed = "YNyn",
         .prompt = kBundlePrompt},
    }};
}

namespace {
// Declared ahead because the accessors below need their addresses, while their bodies call those
// accessors.
void reset_chart_ticker_form();
void reset_chart_view_form();
void reset_bundle_form();
}  // namespace

std::array<FieldDef, 1>& chart_ticker_form() {
    // Built on the first call, so the table does not depend on the order in which static objects
    // of other source files are set up.
    static ResetState<std::array<FieldDef, 1>> table("chart ticker form", &reset_chart_ticker_form,
                                                     chart_ticker_form_defaults());
    return table.value;
}

std::array<FieldDef, 1>& chart_view_form() {
    static ResetState<std::array<FieldDef, 1>> table("chart view form", &reset_chart_view_form,
                                                     chart_view_form_defaults());
    return table.value;
}

std::array<FieldDef, kBundleReportCount>& bundle_form() {
    static ResetState<std::array<FieldDef, kBundleReportCount>> table("report bundle form", &reset_bundle_form,
                                                                      bundle_form_defaults());
    return table.value;
}

namespace {
// Screens fill in the buffers and pictures of these tables; a new program
// run starts from the tables as built in.
void reset_chart_ticker_form() { chart_ticker_form() = chart_ticker_form_defaults(); }
// Assigning through the accessor overwrites the table in place, so references handed out earlier
// stay valid and see the defaults.
void reset_chart_view_form() { chart_view_form() = chart_view_form_defaults(); }
void reset_bundle_form() { bundle_form() = bundle_form_defaults(); }
}  // namespace
