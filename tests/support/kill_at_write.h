// Runs a piece of work in a child process that kills itself (SIGKILL) just
// before its n-th write to a keyed pair, as a user's kill or a crash would.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include "storage/pager.h"

// true when the child was killed before write n; false when the work
// ended with fewer writes.
template <typename Work>
bool killed_before_write(int64_t n, Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
        storage_settings().writes_done = 0;
        storage_settings().kill_at_write = n;
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
