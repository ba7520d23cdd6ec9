// F1 in a field shows a help page. The help window sits in a layer above the
// forms, so it hands its page display down through this hook when it is
// linked in; without it F1 shows nothing.
#pragma once

#include <cstdint>

using FieldHelpDisplay = int (*)(int page);

void set_field_help_display(FieldHelpDisplay display);
// Shows help page `page` through the installed display; false when none is.
bool show_field_help(int16_t page);
