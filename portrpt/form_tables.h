// The form table of portrpt: the account code of the reports and the price update.
#pragma once

#include <array>

#include "forms/field_editor.h"

// The table a program run uses; reset_program_state() gives it back as built in.
std::array<FieldDef, 1>& portrpt_form();

std::array<FieldDef, 1> portrpt_form_defaults();
