// One reset for all process-wide state: every subsystem that keeps state
// registers a function that gives it its initial values, so that a test can
// start a fresh program run in the same process.
//
// A state joins the registry the first time it is reached, from its own
// accessor (see ResetState), never from a static initialiser elsewhere: an
// object that only registers could be left out of a link, and its reset with
// it. A state that was never reached still holds its initial values, so the
// reset has nothing to do for it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Registers a reset function under a name (what the reset test calls the
// state); reset_program_state() calls every registered one. Registering the
// same function again changes nothing.
bool add_state_reset(const char* name, void (*reset)());
// Calls every registered reset, in the order of registration.
void reset_program_state();
// The names of the registered states, in the order of registration.
std::vector<std::string> registered_state_names();

// A process-wide state that registers its reset when it is made. Used as a
// function-local static in the state's accessor:
//   Foo& foo_state() {
//       static ResetState<Foo> state("foo", &reset_foo_state);
//       return state.value;
//   }
template <class State>
struct ResetState {
    template <class... Args>
    ResetState(const char* name, void (*reset)(), Args&&... args) : value(std::forward<Args>(args)...) {
        add_state_reset(name, reset);
    }
    State value;
};
