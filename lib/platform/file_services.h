// File services: existence, rename, delete and the directory search, over
// POSIX. Results are DOS status codes: 0 success, 2 file not found, 3 path
// not found, 5 access denied, 18 no more files.
//
// File names are resolved without regard to ASCII case: an existing entry
// whose name matches ignoring case is the file; a name that matches nothing
// is used as spelled (a new file gets the name as the system spells it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr int kDosOk = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosNoMoreFiles = 18;

// Attribute bits of the directory search.
inline constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrDirectory = 0x10,
                         kAttrArchive = 0x20;

// The caller's search area. find_first fills it with the first match and
// remembers the rest; find_next moves on. Only names of the 8.3 form (at
// most 8 characters, a dot and at most 3) are delivered, as DOS would.
struct SearchArea {
    uint8_t attribute = 0;  // kAttrDirectory for a directory, else kAttrArchive
    uint16_t time = 0;      // DOS packed time and date of the last change
    uint16_t date = 0;
    uint32_t size = 0;
    std::array<char, 13> name{};  // zero-terminated name of the entry found
    // search state
    std::vector<std::string> matches;
    size_t next = 0;
    std::string directory;
};

// The path with its existing components found without regard to case.
std::string resolve_path(const std::string& path);
// Case-insensitive match of a DOS pattern ("*" and "?") against a name.
bool dos_pattern_match(std::string_view pattern, std::string_view name);
// True when a name from outside the program (a symbol, a ticker, an account
// code) may become part of a file name: non-empty, only letters, digits, "-".
bool is_safe_file_name(std::string_view name);
// True when the name, in any case, is one whose .DAT file the system keeps
// for itself in the data directory: SECLIST, ACCLIST, ACCTCODE, or PFT,
// PFC or PFI followed by one or more digits (an account's portfolio, the
// closes of its positions, its income).
bool is_reserved_data_name(std::string_view name);
// True when a symbol, ticker or code may name a file of its own: a safe file
// name that is not reserved. Every path that makes a file name from such a
// name asks this.
bool is_symbol_file_name(std::string_view name);

// One reading of a directory for resolving many names in a row: each name
// is found ignoring case without reading the directory again, so work over
// n names stays linear. The listing follows the renames made through it;
// changes by others after the reading are not seen.
class DirectoryNames {
public:
    // The directory as the system spells it ("" for the current one); it is
    // resolved ignoring case once.
    explicit DirectoryNames(const std::string& directory);
    bool opened() const { return opened_; }
    // The directory as resolved, with a trailing "/" unless empty.
    const std::string& directory() const { return directory_; }
    // The entry that matches `name` ignoring case, as spelled on disk: the
    // exact spelling when it exists, else the first in name order; "" when
    // none matches.
    std::string find(std::string_view name) const;
    // Renames entry `from` (spelled as on disk) to `to`, as file_rename does
    // but from the listing: fails with 5 when an entry of the new name exists
    // in any case. DOS status.
    int rename(const std::string& from, const std::string& to);

private:
    void add(const std::string& name);
    void remove(const std::string& name);
    std::string directory_;
    bool opened_ = false;
    // Lower-case name -> the entries of that name in name order.
    std::unordered_map<std::string, std::vector<std::string>> entries_;
};

// 1 when the path names an existing file that is not a directory, else 0.
int file_exists(const std::string& path);
// With the power-loss setting on (installation_settings().power_loss), syncs the
// directory that holds `path` (as resolved), so that a create, rename or
// delete made in it survives a power loss; file_rename, file_delete,
// DirectoryNames::rename and the storage's creates call it. true when done
// or not asked for.
bool sync_directory_of(const std::string& path);
// The same for a directory named as it is spelled on disk, asked for or not.
bool sync_directory(const std::string& directory);
// Writes the bytes to the descriptor, again after an interrupted or short
// write; the number written (less than the size when a write failed).
size_t write_fully(int fd, std::string_view bytes);
// Fails with 5 when another file of the new name exists already. Renames and
// deletes are followed by sync_directory_of.
int file_rename(const std::string& old_path, const std::string& new_path);
int file_delete(const std::string& path);
// Pattern: a directory part, then a name with wildcards. Directories are
// found only with kAttrDirectory in attributes, hidden (dot) entries only
// with kAttrHidden. Matches come in name order.
int find_first(const std::string& pattern, uint8_t attributes, SearchArea& area);
int find_next(SearchArea& area);
