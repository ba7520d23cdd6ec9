// A throw-away installation for tests: a temporary directory with
// SYSPARMS.IDX (data directory, colours, holidays), the message files of the
// build and a data directory. The process changes into it for the test's
// lifetime and back at the end; the process-wide state of the programs is
// reset on the way in and on the way out, and everything is removed. While
// it exists its clock stands for the machine's: every state reset, the one
// of program_start included, sets it again.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/orb_types.h"
#include "platform/clock.h"
#include "storage/sysparms.h"

struct InstallationOptions {
    // The data directory as written into SYSPARMS.IDX; created inside the
    // installation unless empty.
    std::string data_directory = "DATA/";
    bool write_sysparms = true;
    bool copy_message_files = true;
    std::string printer_type = "HPL";
    // The holidays of 2026 unless set.
    std::optional<std::array<DayNumber, 10>> holidays;
    // clock_now() during the test: Monday 2 March 2026, 10:00, so that the
    // 2026 holiday table is current.
    ClockReading clock{2026, 3, 2, 10, 0, 0, 0};
};

// The parameters the fixture writes for these options (the default colour scheme).
SysParms test_system_parameters(const InstallationOptions& options = {});
// The 2026 holidays (DayNumbers) of the default table.
std::array<DayNumber, 10> test_holidays();

// Gives the programs' process-wide state its initial values (launch
// settings, system parameters, message file and every subsystem that
// registered with add_state_reset()) and sets the test clock.
void reset_process_state(const ClockReading& clock = InstallationOptions{}.clock);

class Installation {
public:
    explicit Installation(InstallationOptions options = {});
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The data directory inside the installation (root itself when empty).
    std::filesystem::path data_dir() const;
    const InstallationOptions& options() const { return options_; }

    // Writes SYSPARMS.IDX for these parameters (replacing the one written).
    void write_system_parameters(const SysParms& parms);

    // Runs start-up as the menu shell would start a program:
    // argv = {program, "Q", day, menu, item}. Returns false when refused.
    bool start_program(const char* message_file_name, int current_day, const std::string& menu = "1NNNNNNN",
                       const std::string& item = "0");

private:
    InstallationOptions options_;
    std::filesystem::path root_;
    std::filesystem::path previous_dir_;
};

// A test with an installation as its current directory.
class InstallationTest : public ::testing::Test {
protected:
    // Override to change the installation of every test of a fixture.
    virtual InstallationOptions installation_options() const { return {}; }
    void SetUp() override { installation_.emplace(installation_options()); }
    void TearDown() override { installation_.reset(); }
    Installation& installation() { return *installation_; }

private:
    std::optional<Installation> installation_;
};

// File helpers; relative paths are relative to the current directory.
void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::vector<uint8_t> read_file(const std::filesystem::path& path);
// Damage as the medium does it: the bytes at `offset` are overwritten in
// place (or the file cut to `offset` when bytes is empty) and the file's
// modification time is put back, so that no program can tell a write.
void damage_file(const std::filesystem::path& path, int64_t offset, std::span<const uint8_t> bytes);
std::string read_text_file(const std::filesystem::path& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> directory_entries(const std::filesystem::path& dir);
// The directory of the built message files.
std::filesystem::path built_message_dir();
// A program binary of the build ("portmgr", "tools/orbinstall/orbinstall").
std::filesystem::path built_program(std::string_view relative);
