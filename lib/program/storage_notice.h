// The storage's notices on the prompt line (row 24): a wait for another
// program's lock (shown while it lasts; Esc gives it up, another key beeps),
// a damaged pair, a failed write and a wait given up (shown until a key is
// pressed). The tools without a screen tell their waits on standard error.
#pragma once

#include <string>
#include <vector>

#include "base/tool_options.h"  // kDefaultToolWait

#include "storage/pager.h"

// Installs the prompt-line notices as the storage's notice hook, and Esc as
// the giving up of a wait.
void install_storage_notices();

// The notices of a tool on standard error, each line starting with the
// tool's name: a wait when it is told (within a second), with its limit;
// a wait given up after wait_seconds ends the tool with exit status 2 (the
// operation that waited read and changed nothing); a damaged pair or a
// failed read or write, naming the file.
void install_tool_storage_notices(const std::string& tool, int wait_seconds);
// The tools' option --wait SECONDS (or --wait=SECONDS): takes it out of
// args and sets seconds (kDefaultToolWait when absent); false with error
// set when the value is not a whole number of seconds 0 to 86400.
bool take_wait_option(std::vector<std::string>& args, int& seconds, std::string& error);
// The value of --wait alone: false when it is not such a number.
bool wait_seconds_from_text(const std::string& text, int& seconds);
// For a tool that reads argv in a loop: when argv[i] is --wait (its value
// then argv[i + 1], and i moves past it) or --wait=SECONDS: 1 taken, -1
// with error set for a bad value; 0 when argv[i] is another argument.
int take_wait_argument(int argc, const char* const* argv, int& i, int& seconds, std::string& error);

// The prompt-line text of an event about `text` (a file name or a message).
std::string storage_notice_text(StorageEvent event, const std::string& text);
