#include "printer/printer_sink.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/installation_settings.h"
#include "printer/cups_sink.h"
#include "printer/picture_sink.h"
#include "platform/file_services.h"

extern char** environ;

namespace {

// Writes every byte to the descriptor. A reader that has gone away gives
// EPIPE instead of killing the program: SIGPIPE is blocked around the write
// and a SIGPIPE it raised is taken back.
bool write_all(int fd, std::span<const uint8_t> bytes) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    sigset_t pending_before;
    sigpending(&pending_before);
    const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
    bool ok = true;
    bool broke = false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broke = n < 0 && errno == EPIPE;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (broke && !was_pending) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return ok;
}

// Waits until the descriptor takes bytes; false after `timeout_ms` (or for
// good when `alive` says the reader has gone).
template <typename Alive>
bool wait_writable(int fd, int timeout_ms, Alive alive) {
    constexpr int kStepMs = 50;
    for (int waited = 0; timeout_ms < 0 || waited < timeout_ms; waited += kStepMs) {
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, kStepMs);
        if (r > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0;
        if (r < 0 && errno != EINTR) return false;
        if (!alive()) return false;
    }
    return false;
}

// Writes every byte to a descriptor opened without blocking, waiting for
// room as long as `wait` allows.
template <typename Wait>
bool write_nonblocking(int fd, std::span<const uint8_t> bytes, Wait wait) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait()) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::string with_reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// A path, a device or a FIFO. Writes to a device or FIFO do not block: one
// that takes no byte for kDeviceTimeoutMs fails the job.
class FileSink final : public PrinterSink {
public:
    FileSink(int fd, std::string path, bool device) : fd_(fd), path_(std::move(path)), device_(device) {}
    ~FileSink() override { finish(); }
    bool write(std::span<const uint8_t> bytes) override {
        if (fd_ < 0) return false;
        if (!device_) {
            if (write_all(fd_, bytes)) return true;
            failure_ = with_reason("writing " + path_, errno);
            return false;
        }
        bool stalled = false;
        const bool ok = write_nonblocking(fd_, bytes, [&] {
            stalled = !wait_writable(fd_, kDeviceTimeoutMs, [] { return true; });
            return !stalled;
        });
        if (!ok) {
            failure_ = stalled ? path_ + " took no bytes for " + std::to_string(kDeviceTimeoutMs / 1000) + " seconds"
                               : with_reason("writing " + path_, errno);
        }
        return ok;
    }
    bool finish() override {
        if (fd_ < 0) return failure_.empty();
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0 && failure_.empty()) failure_ = with_reason("closing " + path_, errno);
        return failure_.empty();
    }
    std::string destination() const override { return (device_ ? "the printer " : "the file ") + path_; }

private:
    int fd_;
    std::string path_;
    bool device_;
};

// The command runs as `/bin/sh -c command` with the job's bytes on its
// standard input; its own output is discarded so that it cannot write over
// the screen. The job succeeded when the command read every byte and exited
// with status 0. This end keeps the pipe's reading side open too, so that
// the bytes a command left unread can be counted when it has ended (and a
// command that ends early gives no SIGPIPE: the writes see it has gone).
class CommandSink final : public PrinterSink {
public:
    CommandSink(pid_t pid, int fd, int read_fd, std::string command)
        : pid_(pid), fd_(fd), read_fd_(read_fd), command_(std::move(command)) {}
    ~CommandSink() override { finish(); }
    bool write(std::span<const uint8_t> bytes) override {
        if (fd_ < 0) return false;
        const bool ok =
            write_nonblocking(fd_, bytes, [&] { return wait_writable(fd_, -1, [&] { return running(); }); });
        if (!ok && failure_.empty()) failure_ = "the command " + command_ + " stopped reading";
        return ok;
    }
    bool finish() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (pid_ > 0) {
            int status = 0;
            if (!exited_) {
                pid_t r;
                do r = ::waitpid(pid_, &status, 0);
                while (r < 0 && errno == EINTR);
                status_ = r > 0 ? status : -1;
            }
            pid_ = -1;
            int unread = 0;
            if (read_fd_ >= 0 && ::ioctl(read_fd_, FIONREAD, &unread) != 0) unread = 0;
            if (failure_.empty()) {
                if (unread > 0) {
                    failure_ = "the command " + command_ + " ended before reading " + std::to_string(unread) + " bytes";
                } else if (!(status_ >= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0)) {
                    failure_ = "the command " + command_ + " " + ending(status_);
                }
            }
        }
        if (read_fd_ >= 0) ::close(read_fd_);
        read_fd_ = -1;
        return failure_.empty();
    }
    std::string destination() const override { return "the printer command " + command_; }

    // How the command ended, for a message: "failed with status 1".
    static std::string ending(int status) {
        if (status >= 0 && WIFEXITED(status)) return "failed with status " + std::to_string(WEXITSTATUS(status));
        if (status >= 0 && WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
        return "could not be waited for";
    }

private:
    bool running() {
        if (exited_) return false;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }

    pid_t pid_;
    int fd_;
    int read_fd_;
    std::string command_;
    bool exited_ = false;
    int status_ = -1;
};

class MemorySink final : public PrinterSink {
public:
    explicit MemorySink(MemoryPrinter& printer) : printer_(printer) {}
    ~MemorySink() override { finish(); }
    bool write(std::span<const uint8_t> bytes) override {
        ++printer_.writes;
        for (uint8_t b : bytes) {
            if (printer_.accept_bytes >= 0 && static_cast<long>(printer_.bytes.size()) >= printer_.accept_bytes) {
                failure_ = "the memory printer took no more bytes";
                return false;
            }
            printer_.bytes.push_back(b);
        }
        return true;
    }
    bool finish() override {
        if (finished_) return !printer_.fail_finish;
        finished_ = true;
        ++printer_.jobs;
        if (printer_.fail_finish) failure_ = "the memory printer failed the job";
        return !printer_.fail_finish;
    }
    std::string destination() const override { return "the memory printer"; }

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

std::string path_failure(const std::string& path, int error) {
    const size_t slash = path.rfind('/');
    if (error == ENOENT && slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return path + ": its folder does not exist";
        if (!S_ISDIR(st.st_mode)) return path + ": " + folder + " is not a folder";
    }
    if (error == EISDIR) return path + " is a folder, not a file or a printer";
    if (error == ENXIO) return path + ": no program reads it, or the device is not there";
    if (error == EACCES || error == EPERM) return path + ": permission denied";
    return with_reason(path, error);
}

std::unique_ptr<PrinterSink> open_file_sink(const std::string& path, std::string& why) {
    if (path.empty()) {
        why = "no printer is named";
        return nullptr;
    }
    // The default file sits in the current directory and is found there
    // without regard to case, like the system's other files; a path the user
    // gave is used as given.
    const std::string name = path == kDefaultPrinterFile ? resolve_path(path) : path;
    // Opened without blocking first, so that a FIFO without a reader or a
    // device that does not answer cannot hang the program here.
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        why = path_failure(path, errno);
        return nullptr;
    }
    struct stat st {};
    const bool device = ::fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
    if (!device) {
        // A plain file never blocks: its writes are the ordinary kind.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    } else if (!wait_writable(fd, kDeviceReadyMs, [] { return true; })) {
        // The readiness test of the printer prompt: a device that takes no
        // byte now (switched off, out of paper, a FIFO whose reader stopped)
        // is told before anything is printed.
        ::close(fd);
        why = path + " takes no bytes: is the printer switched on, with paper?";
        return nullptr;
    }
    return std::make_unique<FileSink>(fd, path, device);
}

std::unique_ptr<PrinterSink> open_command_sink(const std::string& command, std::string& why) {
    if (command.find_first_not_of(" \t") == std::string::npos) {
        why = "no printer command is named after the |";
        return nullptr;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why = with_reason("the command " + command, errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        why = with_reason("the command " + command + " cannot be started", rc);
        return nullptr;
    }
    // A command that has already ended cannot print.
    // The window is measured on the clock, not by counting steps: on a busy
    // machine each step sleeps longer than asked.
    const auto window_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandStartMs);
    while (std::chrono::steady_clock::now() < window_end) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // Even a success here ended before reading a byte: nothing
            // would be printed.
            ::close(fds[0]);
            ::close(fds[1]);
            why = "the command " + command + " ended at once" +
                  (WIFEXITED(status) && WEXITSTATUS(status) != 0 ? " with status " + std::to_string(WEXITSTATUS(status))
                                                                 : std::string());
            return nullptr;
        }
        if (r < 0 && errno != EINTR) break;
        const timespec step{0, kCommandStartStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    const int flags = ::fcntl(fds[1], F_GETFL);
    if (flags >= 0) ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    return std::make_unique<CommandSink>(pid, fds[1], fds[0], command);
}

std::unique_ptr<PrinterSink> open_memory_sink(MemoryPrinter& printer) {
    std::string why;
    return open_memory_sink(printer, why);
}

std::unique_ptr<PrinterSink> open_memory_sink(MemoryPrinter& printer, std::string& why) {
    why = "the memory printer is switched off";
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

std::unique_ptr<PrinterSink> open_printer_sink(std::string_view setting, std::string& why) {
    why.clear();
    for (PrinterSinkKind kind : added_kinds()) {
        std::unique_ptr<PrinterSink> sink;
        if (kind(setting, sink, why)) {
            if (!sink && why.empty()) why = std::string(setting) + " cannot be opened";
            return sink;
        }
    }
    if (is_cups_setting(setting)) return open_cups_sink(setting, why);
    if (!setting.empty() && setting.front() == '|') return open_command_sink(std::string(setting.substr(1)), why);
    if (is_picture_setting(setting) || is_pdf_setting(setting)) return open_picture_sink(std::string(setting), why);
    return open_file_sink(std::string(setting), why);
}
