#include "base/state_reset.h"

#include <algorithm>

namespace {

struct Registration {
    const char* name;
    void (*reset)();
};

// A function-local static, so that the first registration makes it,
// whenever that happens. Wiring, not state: the resets it lists stay.
std::vector<Registration>& registrations() {
    static std::vector<Registration> list;
    return list;
}

}  // namespace

bool add_state_reset(const char* name, void (*reset)()) {
    if (!reset) return false;
    auto& list = registrations();
    if (std::none_of(list.begin(), list.end(), [reset](const Registration& r) { return r.reset == reset; }))
        list.push_back(Registration{name ? name : "", reset});
    return true;
}

void reset_program_state() {
    // By index: a reset that reaches another state for the first time
    // registers it while the list is walked.
    auto& list = registrations();
    for (size_t i = 0; i < list.size(); ++i) list[i].reset();
}

std::vector<std::string> registered_state_names() {
    std::vector<std::string> names;
    for (const Registration& r : registrations()) names.emplace_back(r.name);
    return names;
}
