#include "base/run_result.h"

#include <utility>

#include "base/state_reset.h"

namespace {
RunResultState g_result;
[[maybe_unused]] const bool g_result_reset = add_state_reset(&reset_run_result);
}  // namespace

RunResultState& run_result() { return g_result; }
void reset_run_result() { g_result = RunResultState{}; }

void result_line(std::string text) { g_result.lines.push_back(std::move(text)); }
void result_not_printed(std::string why) { g_result.not_printed = std::move(why); }
