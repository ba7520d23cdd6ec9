/*
 * Carries out DOS-style file calls over POSIX: a name is first resolved to the spelling found on
 * disk, then the system call runs, and a failure of it is turned from errno into a DOS status. A
 * search does its listing and filtering in find_first, which leaves the matches in the caller's
 * SearchArea, and find_next draws on that list. DirectoryNames keeps one listing in memory and
 * changes it along with its own renames. Renames and deletes end in a directory sync, which does
 * work only when the power_loss setting is on.
 */
#include "platform/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "base/installation_settings.h"
#include "base/text_buffer.h"

namespace {

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// existing.
bool entry_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Entry names of a directory, without "." and "..". Empty when unreadable.
std::vector<std::string> list_directory(const std::string& directory, bool* opened = nullptr) {
    std::vector<std::string> names;
    // A relative path has the prefix "" while it is being resolved, and opendir needs "." for
    // that.
    DirHandle dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (opened) *opened = dir != nullptr;
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    // readdir promises no order. Sorting makes the pick among names that differ only in case
    // repeatable: "ABC" comes before "abc" in byte order.
    std::sort(names.begin(), names.end());
    return names;
}

// The component as it is spelled on disk in directory, or "" when none matches.
std::string find_ignoring_case(const std::string& directory, std::string_view component) {
    for (const std::string& name : list_directory(directory))
        if (equal_ignoring_case(name, component)) return name;  // first in name order
    return {};
}

// Splits "dir/name" into "dir/" and "name"; a path without "/" has dir "".
std::pair<std::string, std::string> split_last(const std::string& path) {
    // "a/b/c" gives "a/b/" and "c". The slash stays on the directory, so callers cut it off before
    // resolve_path, except for the root "/".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The directory part resolved, the last component as spelled.
std::string resolve_parent(const std::string& path) {
    auto [dir, name] = split_last(path);
    // Used for the target of a rename. Resolving the last component too would find the old entry
    // and lose a change of case: for "DATA/ABC" with "data/abc" on disk the result is "data/ABC".
    if (dir.empty() || dir == "/") return path;
    std::string resolved = resolve_path(dir.substr(0, dir.size() - 1));
    return resolved + "/" + name;
}

int dos_status(int err, const std::string& path) {
    switch (err) {
    case 0: return kDosOk;
    // ENOENT does not tell whether the file or its directory is missing, so the directory is
    // looked at again. The error comes in as a parameter, so this stat may overwrite errno.
    case ENOENT: {
        const auto [dir, name] = split_last(path);
        struct stat st {};
        if (!dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return kDosPathNotFound;
        return kDosFileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG: return kDosPathNotFound;
    case EXDEV: return 17;  // not the same device
    default: return kDosAccessDenied;
    }
}

bool is_8_3_name(std::string_view name) {
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) return !name.empty() && name.size() <= 8;
    if (name.find('.', dot + 1) != std::string_view::npos) return false;
    // "PFT12.DAT" has its dot at 5 and 9 - 5 - 1 = 3 characters after it, so it passes.
    return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3;
}

bool glob_match(std::string_view p, std::string_view n) {
    // Iterative "*" / "?" matcher with one backtrack point.
    size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || ascii_lower(p[pi]) == ascii_lower(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            // The star first stands for nothing; its place and the current name position are kept
            // for a retry. A later star replaces an earlier one, since it can absorb whatever the
            // earlier one could have taken in addition.
            star = pi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            // The star takes one more character and matching restarts behind it. "a*bc" against
            // "abbc": "c" fails at the second "b", so the star takes the first "b" and "bc" then
            // matches the rest.
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// Fills the area with the next match that can still be looked at.
int deliver_next(SearchArea& area) {
    while (area.next < area.matches.size()) {
        // The position moves on before the stat, so an entry deleted since find_first is skipped
        // once and not tried again.
        const std::string& name = area.matches[area.next++];
        struct stat st {};
        if (::stat((area.directory + name).c_str(), &st) != 0) continue;
        area.attribute = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
        // The field has 32 bits; a larger file is reported as 0xFFFFFFFF instead of a wrapped
        // size.
        area.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        std::tm t{};
        const std::time_t mtime = st.st_mtime;
        localtime_r(&mtime, &t);
        const int year = std::max(0, t.tm_year + 1900 - 1980);
        // Year since 1980 from bit 9, month from bit 5, day below: 15 March 2024 is 44 * 512 + 3 *
        // 32 + 15 = 22639.
        area.date = static_cast<uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
        // Seconds are kept in steps of two to fit five bits: 13:45:30 is 13 * 2048 + 45 * 32 + 15
        // = 28079.
        area.time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
        // find_first lets only 8.3 names into the matches, so at most 8 + 1 + 3 = 12 characters
        // and the terminator go into the 13 bytes.
        copy_to_buffer(area.name, name);
        return kDosOk;
    }
    return kDosNoMoreFiles;
}

}  // namespace

std::string resolve_path(const std::string& path) {
    // An exact spelling wins over other cases and needs no directory read.
    if (path.empty() || entry_exists(path)) return path;
    std::string resolved;
    size_t pos = 0;
    if (path[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    // The bound includes the size so that a path ending in "/" gets a last, empty component and
    // keeps its slash.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        const bool last = slash == std::string::npos;
        if (last) slash = path.size();
        const std::string component = path.substr(pos, slash - pos);
        std::string next = resolved + component;
        // Only a component missing as spelled is searched for. "data/abc.dat" with "DATA/ABC.DAT"
        // on disk grows from "DATA" to "DATA/" to "DATA/ABC.DAT".
        if (!component.empty() && component != "." && component != ".." && !entry_exists(next)) {
            const std::string found = find_ignoring_case(resolved, component);
            // The part found so far keeps its disk spelling, so a new file lands in the existing
            // directory under the name as given.
            if (found.empty()) return resolved + path.substr(pos);  // the rest cannot exist
            next = resolved + found;
        }
        resolved = next;
        if (last) break;
        resolved += '/';
        pos = slash + 1;
    }
    return resolved;
}

bool dos_pattern_match(std::string_view pattern, std::string_view name) {
    // The fallback below makes "*.*" match "SECLIST", by trying "*" alone.
    if (glob_match(pattern, name)) return true;
    // "NAME.*" also matches a name without an extension, as in DOS.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return glob_match(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

bool is_safe_file_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // Neither "." nor "/" passes, so the name remains a single path component and brings no
        // extension of its own.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-';
        if (!ok) return false;
    }
    return true;
}

namespace {

// The system's own file names in the data directory. A row names a fixed
// name, or a prefix that is reserved with any run of one or more digits
// after it. Upper case; compared without case.
struct ReservedName {
    std::string_view name;
    bool digits_follow;
};
// The array size must grow with the rows.
constexpr std::array<ReservedName, 6> kReservedNames{{
    {"SECLIST", false},
    {"ACCLIST", false},
    {"ACCTCODE", false},
    {"PFT", true},
    {"PFC", true},  // the closes of an account's positions
    {"PFI", true},  // the income of an account
}};

bool all_digits(std::string_view s) {
    // The empty case is false, so a bare prefix such as "PFT" is not reserved.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c); });
}

}  // namespace

namespace {

// Makes the key of entries_; add, remove and find must all go through it to meet the same list.
std::string folded(std::string_view name) {
    std::string f(name);
    for (char& c : f) c = ascii_lower(c);
    return f;
}

}  // namespace

DirectoryNames::DirectoryNames(const std::string& directory) {
    if (!directory.empty()) {
        std::string d = directory;
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        // Trailing slashes were cut above, so "data//" becomes "data/" here; the root already ends
        // in its slash and gets no second one. The listing below needs directory_ set.
        directory_ = resolve_path(d) + (d == "/" ? "" : "/");
    }
    for (const std::string& name : list_directory(directory_, &opened_)) add(name);
}

void DirectoryNames::add(const std::string& name) {
    std::vector<std::string>& same = entries_[folded(name)];
    // Sorted insertion keeps the first in name order at the front, where find takes it when no
    // exact spelling exists.
    same.insert(std::lower_bound(same.begin(), same.end(), name), name);
}

void DirectoryNames::remove(const std::string& name) {
    const auto it = entries_.find(folded(name));
    if (it == entries_.end()) return;
    std::erase(it->second, name);
    // An emptied list must go, because find calls front() on whatever list it meets.
    if (it->second.empty()) entries_.erase(it);
}

std::string DirectoryNames::find(std::string_view name) const {
    const auto it = entries_.find(folded(name));
    if (it == entries_.end()) return {};
    for (const std::string& entry : it->second)
        if (entry == name) return entry;
    return it->second.front();
}

int DirectoryNames::rename(const std::string& from, const std::string& to) {
    const std::string existing = find(to);
    // Changing only the case is allowed: for "abc" to "ABC" the entry found is "abc", which is
    // `from` itself.
    if (!existing.empty() && existing != from) return kDosAccessDenied;  // DOS never replaces a file by renaming
    const std::string from_path = directory_ + from;
    const std::string to_path = directory_ + to;
    struct stat st {};
    if (::lstat(from_path.c_str(), &st) != 0) return dos_status(errno, from_path);
    // Made since the listing was read: still never replaced.
    if (existing.empty() && ::lstat(to_path.c_str(), &st) == 0) return kDosAccessDenied;
    if (::rename(from_path.c_str(), to_path.c_str()) != 0) return dos_status(errno, to_path);
    // The listing changes only after the rename on disk has succeeded, so a failure leaves it as
    // it was.
    remove(from);
    add(to);
    sync_directory_of(to_path);
    return kDosOk;
}

bool is_reserved_data_name(std::string_view name) {
    for (const ReservedName& r : kReservedNames) {
        // "PFT12" is reserved, while "PFT" and "PFT1A" are not; a row without digits must match
        // the whole name.
        if (!r.digits_follow) {
            if (equal_ignoring_case(name, r.name)) return true;
        } else if (name.size() > r.name.size() && equal_ignoring_case(name.substr(0, r.name.size()), r.name) &&
                   all_digits(name.substr(r.name.size()))) {
            return true;
        }
    }
    return false;
}

bool is_symbol_file_name(std::string_view name) { return is_safe_file_name(name) && !is_reserved_data_name(name); }

int file_exists(const std::string& path) {
    struct stat st {};
    const std::string name = resolve_path(path);
    // stat follows links, so a link to a regular file gives 1; a directory or device gives 0.
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int file_rename(const std::string& old_path, const std::string& new_path) {
    const std::string from = resolve_path(old_path);
    struct stat from_st {};
    if (::lstat(from.c_str(), &from_st) != 0) return dos_status(errno, from);
    const std::string existing = resolve_path(new_path);
    struct stat to_st {};
    // The same device and inode mean the new name found the file being renamed, as when only its
    // case changes.
    if (::lstat(existing.c_str(), &to_st) == 0 && !(to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino))
        return kDosAccessDenied;  // DOS never replaces a file by renaming
    const std::string to = resolve_parent(new_path);
    if (::rename(from.c_str(), to.c_str()) != 0) return dos_status(errno, to);
    sync_directory_of(to);
    return kDosOk;
}

int file_delete(const std::string& path) {
    const std::string name = resolve_path(path);
    struct stat st {};
    // lstat makes a symbolic link count as itself: unlink removes the link, and its target stays.
    if (::lstat(name.c_str(), &st) != 0) return dos_status(errno, name);
    if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
    if (::unlink(name.c_str()) != 0) return dos_status(errno, name);
    sync_directory_of(name);
    return kDosOk;
}

bool sync_directory(const std::string& directory) {
    int fd;
    do {
        fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool sync_directory_of(const std::string& path) {
    // With the setting off this counts as success without touching the disk.
    if (!installation_settings().power_loss) return true;
    const auto [dir, name] = split_last(path);
    (void)name;
    return sync_directory(dir.empty() ? std::string() : resolve_path(dir == "/" ? dir : dir.substr(0, dir.size() - 1)));
}

int find_first(const std::string& pattern, uint8_t attributes, SearchArea& area) {
    auto [dir, name_pattern] = split_last(pattern);
    std::string directory;
    if (!dir.empty()) directory = dir == "/" ? dir : resolve_path(dir.substr(0, dir.size() - 1)) + "/";
    bool opened = false;
    const std::vector<std::string> names = list_directory(directory, &opened);
    // The reset comes before the check for failure, so find_next after a failed find_first has no
    // old matches to deliver.
    area = SearchArea{};
    area.directory = directory;
    if (!opened) return kDosPathNotFound;
    for (const std::string& name : names) {
        if (!is_8_3_name(name) || !dos_pattern_match(name_pattern, name)) continue;
        if (name[0] == '.' && !(attributes & kAttrHidden)) continue;
        struct stat st {};
        if (::stat((directory + name).c_str(), &st) != 0) continue;
        // kAttrDirectory adds directories to the regular files and does not leave the files out.
        // Pipes, sockets and devices are passed over.
        if (S_ISDIR(st.st_mode) ? !(attributes & kAttrDirectory) : !S_ISREG(st.st_mode)) continue;
        area.matches.push_back(name);
    }
    // With no match the list is empty, and this returns kDosNoMoreFiles.
    return deliver_next(area);
}

int find_next(SearchArea& area) { return deliver_next(area); }

size_t write_fully(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // If 60 of 100 bytes were taken, the next call starts at byte 60 with 40 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 ends the loop as an error does; retrying it could go on forever.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}
