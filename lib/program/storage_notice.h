// The storage's notices on the prompt line (row 24): a wait for another
// program's lock (shown while it lasts), a damaged pair and a failed write
// (shown until a key is pressed).
#pragma once

#include <string>

#include "storage/pager.h"

// Installs the prompt-line notices as the storage's notice hook.
void install_storage_notices();

// The prompt-line text of an event about `text` (a file name or a message).
std::string storage_notice_text(StorageEvent event, const std::string& text);
