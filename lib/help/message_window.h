// Help pages and messages shown in windows from the program's message file.
#pragma once

#include <cstdint>

// The open message file. One named struct so that a test can start a fresh
// program run with reset_message_file_state().
struct MessageFileState {
    int handle = -1;  // POSIX descriptor of the open message file, -1 when none
};

MessageFileState& message_file_state();
// Closes an open message file and forgets it.
void reset_message_file_state();

// The one entry point of the help and message display:
//   n == 0  open the file named by launch_settings().message_file_name unless
//           one is open already; returns the handle or -1;
//   n == -1 close the open message file; returns 0;
//   n > 0   show page n in its window and wait until the user leaves it;
//           returns n (also when no file is open or the page does not exist).
int message_window(int n);
