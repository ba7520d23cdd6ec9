/*
 * Keeps one run result for the process, registered for reset on first access; summary lines
 * accumulate, while a not-printed reason replaces the previous one.
 */
#include "base/run_result.h"

#include <utility>

#include "base/state_reset.h"

RunResultState& run_result() {
    static ResetState<RunResultState> state("run result", &reset_run_result);
    return state.value;
}

void reset_run_result() { run_result() = RunResultState{}; }

void result_line(std::string text) { run_result().lines.push_back(std::move(text)); }
void result_not_printed(std::string why) { run_result().not_printed = std::move(why); }
