// The form tables of chartrpt: the ticker of the chart screen, and the seven
// report flags of the report bundle screen, which moves between its fields by
// the links.
#pragma once

#include <array>

#include "forms/field_editor.h"

inline constexpr int kBundleReportCount = 7;

// The tables a program run uses; reset_program_state() gives them back as
// built in.
std::array<FieldDef, 1>& chart_ticker_form();
std::array<FieldDef, 1>& chart_view_form();  // the ticker of the chart view
std::array<FieldDef, kBundleReportCount>& bundle_form();

std::array<FieldDef, 1> chart_ticker_form_defaults();
std::array<FieldDef, 1> chart_view_form_defaults();
std::array<FieldDef, kBundleReportCount> bundle_form_defaults();
