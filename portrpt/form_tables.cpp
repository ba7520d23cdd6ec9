#include "portrpt/form_tables.h"

std::array<FieldDef, 1> portrpt_form_defaults() {
    return {{
        {.row = 1, .col = 12, .up = 0, .right = 0, .down = 0, .left = 0, .required = 0, .size = 6, .type = 'B', .help = 16,
         .prompt = "Enter an account code.  Press F1 for explanation."},
    }};
}

std::array<FieldDef, 1> portrpt_form = portrpt_form_defaults();
