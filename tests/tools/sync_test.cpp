// The power-loss setting as the tools carry it out, seen by strace: with
// ORB_SYNC=1 every file made, renamed, linked or deleted in the data
// directory is followed by a sync of that directory, and a price file
// written is synced; without it a load syncs nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

// What one traced run did to the data directory.
struct Syncs {
    int file_syncs = 0;
    int directory_syncs = 0;
    // Paths are kept as the tool opened them, such as DATA/MILL.DAT, not made absolute.
    std::set<std::string> synced_files;         // paths whose descriptor was synced
    std::vector<std::string> unsynced_entries;  // changes of DATA not followed by its sync
};

// The set is taken by value because it grows during the reading: a file made once is not counted
// as new when it is opened with O_CREAT again.
Syncs read_trace(const fs::path& trace, std::set<std::string> existing) {
    Syncs s;
    std::ifstream in(trace);
    // Only a successful open matches, since a failed one returns -1 and the pattern wants digits.
    // The mode is optional, as it appears only when a file may be created.
    const std::regex open_re(R"re(openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+)(?:, \d+)?\) = (\d+))re");
    // The plus belongs to the blank before it: strace may pad the result column with several
    // blanks. Only a sync that returned 0 counts.
    const std::regex sync_re(R"re((?:fsync|fdatasync)\((\d+)\) += 0)re");
    const std::regex change_re(R"re((rename|renameat2?|link|linkat|unlink|unlinkat)\((?:AT_FDCWD, )?"([^"]*)")re");
    std::map<int, std::pair<std::string, bool>> fds;  // fd -> path, is a directory
    std::vector<std::string> pending;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, open_re)) {
            const std::string path = m[1], flags = m[2];
            // Closes are not traced, so a descriptor number used again simply overwrites the path
            // it stood for.
            fds[std::stoi(m[3])] = {path, flags.find("O_DIRECTORY") != std::string::npos};
            // O_CREAT also opens files that are there already; only a path not yet known is a new
            // directory entry.
            if (flags.find("O_CREAT") != std::string::npos && path.rfind("DATA/", 0) == 0 && !existing.count(path)) {
                existing.insert(path);
                pending.push_back("made " + path);
            }
        } else if (std::regex_search(line, m, sync_re)) {
            const auto it = fds.find(std::stoi(m[1]));
            if (it == fds.end()) continue;
            if (it->second.second) {
                ++s.directory_syncs;
                // One sync of the directory settles all changes before it. After "made DATA/A", a
                // sync and "unlink DATA/B", only the unlink stays pending.
                if (it->second.first.rfind("DATA", 0) == 0) pending.clear();
            } else {
                // Syncing a file leaves pending as it is, because its directory entry is not made
                // durable by that.
                ++s.file_syncs;
                s.synced_files.insert(it->second.first);
            }
        } else if (std::regex_search(line, m, change_re) && std::string(m[2]).rfind("DATA/", 0) == 0) {
            pending.push_back(std::string(m[1]) + " " + std::string(m[2]));
        }
    }
    s.unsynced_entries = pending;
    return s;
}

class Syncing : public ::testing::Test {
protected:
    void SetUp() override {
        tools_ = fs::path(ORB_BINARY_DIR) / "tools";
        if (!fs::exists(tools_ / "orbimport" / "orbimport") || !fs::exists(tools_ / "orbdb" / "orbdb"))
            GTEST_SKIP() << "tools not built";
        // Tries a real trace, since strace may be installed and still be refused the right to
        // trace.
        if (run_command("strace -o /dev/null true 2>/dev/null").first != 0) GTEST_SKIP() << "strace cannot trace here";
        dir_ = fs::temp_directory_path() / ("orb_sync_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "DATA");
    }
    void TearDown() override {
        // dir_ is still empty when SetUp skipped before setting it.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Runs the tool under strace with the setting given; the trace read.
    // (The leak checker of a sanitizer build cannot run under ptrace.)
    Syncs traced(const std::string& sync, const std::string& tool, const std::string& args) {
        // Listed before the run, with the DATA/ prefix the tool's relative paths have in the
        // trace, so that files already there are not taken for new ones.
        std::set<std::string> existing;
        for (const auto& e : fs::directory_iterator(dir_ / "DATA"))
            existing.insert("DATA/" + e.path().filename().string());
        // The setting goes to this one command only. The trace is written beside DATA, not into
        // it, and -f includes child processes.
        const std::string command =
            "cd " + shell_quote(dir_.string()) + " && ASAN_OPTIONS=detect_leaks=0 ORB_SYNC=" + sync +
            " strace -f -qq -o trace.txt -e "
            "trace=openat,fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat " +
            shell_quote((tools_ / tool / tool).string()) + " " + args + " >/dev/null 2>&1";
        // strace passes on the exit status of the program it runs, so this is the tool's own.
        last_status_ = run_command(command).first;
        return read_trace(dir_ / "trace.txt", existing);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    fs::path tools_, dir_;
    int last_status_ = -1;
};

TEST_F(Syncing, WithTheSettingOnEveryChangeOfTheDirectoryAndEveryPriceFileIsSynced) {
    write("s.csv", "symbol,name,type,market,group,options,status,first_date\nMILL,Old Mill,S,NY,01,Y,A,01/08/24\n");
    const Syncs off = traced("0", "orbdb", "load DATA/SECLIST --layout seclist s.csv");
    EXPECT_EQ(last_status_, 0);
    EXPECT_EQ(off.file_syncs + off.directory_syncs, 0) << "the setting off syncs nothing";
    // Takes away what the first load made, so that the second one has to create its files again
    // and the trace shows new entries.
    for (const char* ext : {".IDX", ".DAT", ".JNL"}) fs::remove(dir_ / "DATA" / (std::string("SECLIST") + ext));

    const Syncs load = traced("1", "orbdb", "load DATA/SECLIST --layout seclist s.csv");
    EXPECT_EQ(last_status_, 0);
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(load.unsynced_entries.empty()) << load.unsynced_entries.front();
    EXPECT_GT(load.file_syncs, 0);

    write("a.csv", "Date,Close\n2024-01-08,10\n2024-01-09,11\n");
    const Syncs import = traced("1", "orbimport", "--data-dir DATA MILL a.csv");
    EXPECT_EQ(last_status_, 0);
    EXPECT_TRUE(import.unsynced_entries.empty()) << import.unsynced_entries.front();
    // The path is compared as text, so it must be spelled as --data-dir DATA leads the tool to
    // open it.
    EXPECT_TRUE(import.synced_files.count("DATA/MILL.DAT")) << "the price file is synced";

    const Syncs rebuild = traced("1", "orbdb", "rebuild DATA/SECLIST --layout seclist");
    EXPECT_EQ(last_status_, 0);
    EXPECT_TRUE(rebuild.unsynced_entries.empty()) << rebuild.unsynced_entries.front();
    EXPECT_GE(rebuild.directory_syncs, 2);
    std::printf(
        "with ORB_SYNC=1: load %d file and %d directory syncs, import %d and %d, rebuild %d and %d; ORB_SYNC=0: %d\n",
        load.file_syncs, load.directory_syncs, import.file_syncs, import.directory_syncs, rebuild.file_syncs,
        rebuild.directory_syncs, off.file_syncs + off.directory_syncs);
}

}  // namespace
