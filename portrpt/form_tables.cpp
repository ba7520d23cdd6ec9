#include "portrpt/form_tables.h"

#include "base/state_reset.h"

std::array<FieldDef, 1> portrpt_form_defaults() {
    return {{
        {.row = 1,
         .col = 12,
         .up = 0,
         .right = 0,
         .down = 0,
         .left = 0,
         .required = 0,
         .size = 6,
         .type = 'B',
         .help = 16,
         .prompt = "Enter an account code.  Press F1 for explanation."},
    }};
}

namespace {
void reset_portrpt_forms();
}  // namespace

std::array<FieldDef, 1>& portrpt_form() {
    static ResetState<std::array<FieldDef, 1>> table("portrpt form", &reset_portrpt_forms, portrpt_form_defaults());
    return table.value;
}

namespace {
// Screens fill in the buffers and pictures of these tables; a new program
// run starts from the tables as built in.
void reset_portrpt_forms() { portrpt_form() = portrpt_form_defaults(); }
}  // namespace
