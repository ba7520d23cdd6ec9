#include "help/message_window.h"

#include <unistd.h>

namespace {
MessageFileState g_message_file;
}

MessageFileState& message_file_state() { return g_message_file; }

void reset_message_file_state() {
    if (g_message_file.handle >= 0) ::close(g_message_file.handle);
    g_message_file = MessageFileState{};
}

int message_window(int n) {
    if (n == 0) return g_message_file.handle;
    if (n == -1) {
        reset_message_file_state();
        return 0;
    }
    return n;
}
