#include "base/state_reset.h"

#include <vector>

namespace {
// A function-local static, so that registrations from other files' static
// initialisers find the list already made.
std::vector<void (*)()>& reset_hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

bool add_state_reset(void (*reset)()) {
    if (reset) reset_hooks().push_back(reset);
    return true;
}

void reset_program_state() {
    for (auto hook : reset_hooks()) hook();
}
