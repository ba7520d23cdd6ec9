/*
 * Builds and takes down the scratch directory that tests run in, and supplies the file helpers
 * they use. The constructor makes the directory, changes into it, creates the data directory,
 * writes the parameters, copies the message files and then resets the process state; the
 * destructor undoes this. A file-level clock value is shared with a reset hook, so that state
 * resets between those two points bring the test's time back. Most set-up and write errors are
 * reported as test failures, not thrown.
 */
#include "support/installation.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "program/startup.h"
#include "storage/block_file.h"
#include "texts/market_holidays.h"

namespace fs = std::filesystem;

std::array<DayNumber, 10> test_holidays() { return market_holidays::holiday_table_of_year(2026); }

SysParms test_system_parameters(const InstallationOptions& options) {
    SysParms p;
    p.data_directory = options.data_directory;
    p.printer_type = options.printer_type;
    default_colour_scheme(p);
    p.holidays = options.holidays ? *options.holidays : test_holidays();
    return p;
}

namespace {

// The clock of the installation in use plays the machine's clock for the
// test: a new program run (program_start resets all state) does not change
// it, so that start-up, its holiday notice included, sees the test's day.
std::optional<ClockReading> g_installation_clock;

// Stays registered once an installation has ended, so it must do nothing while the value is empty.
void keep_installation_clock() {
    if (g_installation_clock) set_clock_override(*g_installation_clock);
}

}  // namespace

// The clock is set after the reset, because the reset runs the registered hooks; the argument
// therefore wins over the installation's own clock.
void reset_process_state(const ClockReading& clock) {
    reset_program_state();
    set_clock_override(clock);
}

Installation::Installation(InstallationOptions options) : options_(std::move(options)) {
    // Registered after the clock's reset (the clock is reached first), so
    // that it runs after it.
    static const bool clock_kept = ((void)clock_now(), add_state_reset("installation clock", &keep_installation_clock));
    (void)clock_kept;
    // Must be set before the first reset, since the hook reads it from there.
    g_installation_clock = options_.clock;
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string templ = (base / "orb-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
        ADD_FAILURE() << "cannot make a temporary directory under " << base;
        return;
    }
    // Assigned only once the directory exists: an empty root_ tells the destructor that there is
    // nothing to remove.
    root_ = templ;
    previous_dir_ = fs::current_path(ec);
    fs::current_path(root_, ec);
    if (ec) ADD_FAILURE() << "cannot change into " << root_;

    // A relative name is resolved against the current directory, so this has to follow the change
    // into root_.
    const std::string data = normalise_data_directory(options_.data_directory);
    if (!data.empty()) fs::create_directories(data, ec);
    if (options_.write_sysparms) write_system_parameters(test_system_parameters(options_));
    if (options_.copy_message_files) {
        for (const char* name : {"QVTMOD1.MSG", "QVT.MSG", "ORBLIB.MSG"}) {
            const fs::path from = built_message_dir() / name;
            // A message file absent from the build is skipped without a failure.
            if (fs::exists(from, ec)) fs::copy_file(from, root_ / name, fs::copy_options::overwrite_existing, ec);
        }
    }
    reset_process_state(options_.clock);
}

// The clock value is emptied first so that the reset hook cannot set it again.
// reset_process_state() still sets an override itself, so that is cleared afterwards. The process
// leaves the directory before it is removed.
Installation::~Installation() {
    g_installation_clock.reset();
    reset_process_state(options_.clock);
    set_clock_override(std::nullopt);
    std::error_code ec;
    if (!previous_dir_.empty()) fs::current_path(previous_dir_, ec);
    if (!root_.empty()) fs::remove_all(root_, ec);
}

fs::path Installation::data_dir() const {
    const std::string data = normalise_data_directory(options_.data_directory);
    return data.empty() ? root_ : root_ / data;
}

void Installation::write_system_parameters(const SysParms& parms) {
    Block block{};
    encode_system_parameters(parms, block);
    write_file(root_ / kSysParmsFileName, std::span<const uint8_t>(block));
}

bool Installation::start_program(const char* message_file_name, int current_day, const std::string& menu,
                                 const std::string& item) {
    // A named local, because argv keeps only a pointer to its text until program_start returns.
    // The count passed is 5, without the closing null.
    const std::string day = std::to_string(current_day);
    const char* argv[] = {"program", "Q", day.c_str(), menu.c_str(), item.c_str(), nullptr};
    return program_start(5, argv, message_file_name);
}

void write_file(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

void write_file(const fs::path& path, std::string_view bytes) {
    write_file(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void damage_file(const fs::path& path, int64_t offset, std::span<const uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        ADD_FAILURE() << "cannot open " << path;
        if (fd >= 0) ::close(fd);
        return;
    }
    // With empty bytes and offset 100, a 300-byte file is cut to its first 100 bytes. Otherwise a
    // short write counts as a failure.
    const bool done = bytes.empty()
                          ? ::ftruncate(fd, offset) == 0
                          : ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    // Taken from the fstat before the change; futimens expects the access time first, then the
    // modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!done || ::futimens(fd, times) != 0) ADD_FAILURE() << "cannot damage " << path;
    ::close(fd);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> directory_entries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The iteration order is unspecified, hence the sort below; a directory that cannot be opened
    // gives an empty list.
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::path built_message_dir() { return fs::path(ORB_BINARY_DIR) / "messages"; }

// "portmgr" becomes portmgr/portmgr under the build directory, while "tools/orbinstall/orbinstall"
// is appended as it stands.
fs::path built_program(std::string_view relative) {
    const fs::path rel(relative);
    // A bare program name lives in the folder of the same name.
    if (!rel.has_parent_path()) return fs::path(ORB_BINARY_DIR) / rel / rel;
    return fs::path(ORB_BINARY_DIR) / rel;
}
