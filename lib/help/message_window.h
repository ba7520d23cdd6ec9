// Help pages and messages shown in windows from the program's message file
// (the file form is help/message_file.h).
#pragma once

#include <cstdint>

#include "storage/block_file.h"

// The open message file. One named struct so that a test can start a fresh
// program run with reset_message_file_state().
struct MessageFileState {
    BlockFile file;  // the open message file; not open when none is
    int handle() const { return file.is_open() ? file.fd() : -1; }
    friend bool operator==(const MessageFileState&, const MessageFileState&) = default;
};

MessageFileState& message_file_state();
// Closes an open message file and forgets it.
void reset_message_file_state();

// The prompts of the help window, shown centred on row 24.
inline constexpr const char* kHelpPromptNext = "Press PgDn key to go to next page or any other key to exit.";
inline constexpr const char* kHelpPromptPrevious = "Press PgUp key to go to previous page or any other key to exit.";
inline constexpr const char* kHelpPromptBoth = "Press PgDn key to go to next page or PgUp to go to previous page.";
inline constexpr const char* kHelpPromptExit = "Press any key to exit help message.";
// The prompt under a notice of one window (a page that tells what happened
// rather than helps with a field).
inline constexpr const char* kNoticePromptExit = "Press any key to continue.";
inline constexpr const char* kHelpTooManyFiles = "Help not available. Too many open files.";
inline constexpr const char* kHelpNotAvailable = "Help not available. The message file is missing or damaged.";

// The one entry point of the help and message display:
//   n == 0  open the file named by launch_settings().message_file_name
//           unless one is open already (then nothing happens); returns the
//           handle, or -1 when no file could be opened;
//   n == -1 close the open message file; returns 0;
//   n > 0   show page n in its window and wait until the user leaves it
//           (with the message no-wait flag: at most a minute, or until a
//           key is waiting); returns n. Nothing is shown when no file is
//           open or the page does not exist;
//   other n nothing; returns n.
int message_window(int n);

// F1 in a field: page n as message_window shows it, the message file opened
// first when it is not open. When no page can be shown (no message file, a
// damaged one, no such page) row 24 says kHelpNotAvailable until a key is
// pressed (with the no-wait flag: at most a minute), then comes back.
int field_help_window(int n);

// Shows page n as message_window(n) does, as a notice: a page of one window
// ends with kNoticePromptExit instead of the help prompt. Returns n.
int message_notice(int n);
