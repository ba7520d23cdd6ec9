// One reset for all process-wide state: every subsystem that keeps state
// registers a function that gives it its initial values, so that a test can
// start a fresh program run in the same process.
#pragma once

// Registers a reset function; reset_program_state() calls every registered
// one. Use from the subsystem's own .cpp:
//   [[maybe_unused]] const bool g_reset = add_state_reset(&reset_x);
bool add_state_reset(void (*reset)());
// Calls every registered reset, in the order of registration.
void reset_program_state();
