#include "forms/field_help.h"

namespace {
// Wiring, not state: the state reset leaves it alone.
FieldHelpDisplay g_display = nullptr;
}  // namespace

void set_field_help_display(FieldHelpDisplay display) { g_display = display; }

bool show_field_help(int16_t page) {
    if (g_display == nullptr) return false;
    g_display(page);
    return true;
}
