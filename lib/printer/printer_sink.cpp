#include "printer/printer_sink.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/installation_settings.h"
#include "printer/cups_sink.h"
#include "platform/file_services.h"

extern char** environ;

namespace {

// Writes every byte to the descriptor. A reader that has gone away gives
// EPIPE instead of killing the program: SIGPIPE is blocked around the write
// and a SIGPIPE it raised is taken back.
bool write_to_reader(int fd, std::span<const uint8_t> bytes) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    sigset_t pending_before;
    sigpending(&pending_before);
    const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
    const bool ok = write_all(fd, bytes);
    const bool broke = !ok && errno == EPIPE;
    if (broke && !was_pending) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return ok;
}

class FileSink final : public PrinterSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override { finish(); }
    bool write(std::span<const uint8_t> bytes) override { return fd_ >= 0 && write_to_reader(fd_, bytes); }
    bool finish() override {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

// The command runs as `/bin/sh -c command` with the job's bytes on its
// standard input; its own output is discarded so that it cannot write over
// the screen. The job succeeded when the command exits with status 0.
class CommandSink final : public PrinterSink {
public:
    CommandSink(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~CommandSink() override { finish(); }
    bool write(std::span<const uint8_t> bytes) override { return fd_ >= 0 && write_to_reader(fd_, bytes); }
    bool finish() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (pid_ <= 0) return done_ok_;
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid_, &status, 0);
        while (r < 0 && errno == EINTR);
        pid_ = -1;
        done_ok_ = r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return done_ok_;
    }

private:
    pid_t pid_;
    int fd_;
    bool done_ok_ = false;
};

class MemorySink final : public PrinterSink {
public:
    explicit MemorySink(MemoryPrinter& printer) : printer_(printer) {}
    ~MemorySink() override { finish(); }
    bool write(std::span<const uint8_t> bytes) override {
        ++printer_.writes;
        for (uint8_t b : bytes) {
            if (printer_.accept_bytes >= 0 && static_cast<long>(printer_.bytes.size()) >= printer_.accept_bytes)
                return false;
            printer_.bytes.push_back(b);
        }
        return true;
    }
    bool finish() override {
        if (finished_) return !printer_.fail_finish;
        finished_ = true;
        ++printer_.jobs;
        return !printer_.fail_finish;
    }

private:
    MemoryPrinter& printer_;
    bool finished_ = false;
};

// How long a command that fails at once (not found, a queue that does not
// exist) is given to show it before the job counts as started.
constexpr int kCommandStartMs = 150;
constexpr int kCommandStartStepMs = 5;

}  // namespace

std::string printer_setting() {
    const char* v = std::getenv(kPrinterVariable);
    if (v && *v) return v;
    const std::string& configured = installation_settings().printer;
    if (!configured.empty()) return configured;
    return kDefaultPrinterFile;
}

std::unique_ptr<PrinterSink> open_file_sink(const std::string& path) {
    if (path.empty()) return nullptr;
    // The default file sits in the current directory and is found there
    // without regard to case, like the system's other files; a path the user
    // gave is used as given.
    const std::string name = path == kDefaultPrinterFile ? resolve_path(path) : path;
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<PrinterSink> open_command_sink(const std::string& command) {
    if (command.find_first_not_of(" \t") == std::string::npos) return nullptr;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return nullptr;
    }
    // A command that has already ended cannot print.
    for (int waited = 0; waited < kCommandStartMs; waited += kCommandStartStepMs) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // Even a success here ended before reading a byte: nothing
            // would be printed.
            ::close(fds[1]);
            return nullptr;
        }
        if (r < 0 && errno != EINTR) break;
        const timespec step{0, kCommandStartStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    return std::make_unique<CommandSink>(pid, fds[1]);
}

std::unique_ptr<PrinterSink> open_memory_sink(MemoryPrinter& printer) {
    if (printer.refuse_open) return nullptr;
    if (printer.refuse_opens > 0) {
        --printer.refuse_opens;
        return nullptr;
    }
    ++printer.opens;
    return std::make_unique<MemorySink>(printer);
}

namespace {
// Wiring, not state: kinds are added by the layers above when a program is
// put together, so a new program run keeps them.
std::vector<PrinterSinkKind>& added_kinds() {
    static std::vector<PrinterSinkKind> kinds;
    return kinds;
}
}  // namespace

void add_printer_sink_kind(PrinterSinkKind kind) {
    auto& kinds = added_kinds();
    if (kind && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
}

std::unique_ptr<PrinterSink> open_printer_sink(std::string_view setting) {
    for (PrinterSinkKind kind : added_kinds()) {
        std::unique_ptr<PrinterSink> sink;
        if (kind(setting, sink)) return sink;
    }
    if (is_cups_setting(setting)) {
        std::string why;
        return open_cups_sink(setting, why);
    }
    if (!setting.empty() && setting.front() == '|') return open_command_sink(std::string(setting.substr(1)));
    if (is_picture_setting(setting) || is_pdf_setting(setting)) return open_picture_sink(std::string(setting));
    return open_file_sink(std::string(setting));
}
