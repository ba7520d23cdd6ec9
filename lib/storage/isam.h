// Keyed file access: an IsamFile is NAME.DAT (fixed-size records) and its
// index NAME.IDX, used through isam_call with an operation letter.
//
// Record n of size s is bytes (n - 1) * s .. n * s - 1 of NAME.DAT. The next
// never-used record number and the free-record list head live in the
// IndexHeader (offsets 22 and 24). A free record is zero except bytes 0-1:
// the next free record (0 ends the list).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/state_reset.h"
#include "storage/block_file.h"
#include "storage/index.h"
#include "storage/pager.h"

// Byte offsets b[0], b[1], ... of the fields of a record: field f is bytes
// b[f] up to b[f + 1]; b[0] = b[1] = 0.
using FieldBounds = std::span<const int16_t>;

// The field buffers of one record for isam_call: buffer 0 unused, then one
// for each field, each a byte longer than Width so that a field's bytes end
// with a zero; ptr[i] points at text[i] (a copy at its own buffers).
template <size_t Fields, size_t Width>
struct FieldBuffers {
    std::array<std::array<char, Width + 1>, Fields + 1> text{};
    std::array<char*, Fields + 1> ptr{};
    FieldBuffers() { point(); }
    FieldBuffers(const FieldBuffers& other) : text(other.text) { point(); }
    FieldBuffers& operator=(const FieldBuffers& other) {
        text = other.text;
        return *this;
    }
    // Field i's text, up to its first zero byte.
    std::string field(size_t i) const { return std::string(text[i].data(), strnlen(text[i].data(), Width + 1)); }

private:
    void point() {
        for (size_t i = 0; i <= Fields; ++i) ptr[i] = text[i].data();
    }
};

inline constexpr int kIsamMaxBaseName = 25;  // so that NAME.IDX fits in 30 bytes
inline constexpr int kIsamMaxRecordSize = 512;
// The result of isam_call when the pair cannot be read or written: it was
// refused at the open (damaged; see the notice), it is read-only, its lock
// could not be taken, or a transfer failed. Nothing was changed.
inline constexpr int16_t kIsamFailed = -3;

// The process-wide state of the keyed storage: the open pair and the index
// state. reset_storage_state() closes the pair and forgets everything, so a
// test can start a fresh program run.
//
// Both files stay open from O to C; every read and write goes through the
// pair's pager (pager.h): pages are cached across operations and checked
// again each time the lock is taken, and each store and delete is one
// journalled commit, in the files when isam_call returns.
struct StorageState {
    std::string base_name;  // data directory and list name, no extension
    std::string dat_path;   // the names as resolved at the open
    std::string idx_path;
    std::string jnl_path;
    std::string sum_path;
    BlockFile dat;
    BlockFile idx;
    Pager pager;
    IndexState index;
    bool usable = false;  // open and not refused
    // Damage was met since the open (index.h, IndexState::damage): reads go
    // on, each checked, but no store or delete is taken.
    bool damaged = false;
    // The change counter at which the structure of a pair without sums
    // that describe it was checked whole (checked: whether it was).
    bool structure_checked = false;
    uint64_t structure_counter = 0;
    bool held = false;      // isam_hold: the lock is kept between calls
    bool reading = false;   // opened by isam_open_reading
    std::string refusal;    // why the last open refused the pair (file and reason), or empty
    bool in_batch = false;  // inside isam_batch: stores and deletes join its commit
    // Device and inode of the open index and records, taken at the first
    // write after the open (an open file's never change).
    std::array<uint64_t, 4> file_ids{};
    bool file_ids_known = false;
    // The inotify instance that watches the two files (pair_in_place). It
    // stays open from one pair to the next, its watches removed at the
    // close: closing an instance waits in the kernel for a grace period
    // (milliseconds), removing a watch does not.
    BlockFile file_watch;
    std::array<int, 2> watches{-1, -1};  // its watches of NAME.IDX and NAME.DAT (-1: none)
    int watch_process = 0;               // the process that made it (getpid)

    uint64_t watch_news = 0;    // the count of the watch's signals as last looked at
    int watch_forks = -1;       // the forks counted when its signals came to this process (-1: they do not)
    uint64_t record_reads = 0;  // reads of NAME.DAT records, for the benchmarks and tests
    uint64_t record_writes = 0;
    friend bool operator==(const StorageState&, const StorageState&) = default;
};

void reset_storage_state();
// Inline: every call of the storage reaches it several times.
[[gnu::always_inline]] inline StorageState& storage_state() {
    static ResetState<StorageState> state("keyed storage", &reset_storage_state);
    return state.value;
}

// isam_call(letter, key, n, fields, bounds, field_map, record size):
//   O open the pair named by key (the base name): the handle of NAME.DAT,
//     negative when it can neither be opened nor created
//   C close the pair: 0
//   G get the record of key: 1 found (fields 1..n filled), 0 not found
//   F, L, N, P first / last / next / previous in key order: the record
//     number (>= 1) with the key copied into key and the fields filled; 0
//     at the end (L on an emptied root leaf: 0 with an empty key)
//   S store the record of key: 1 the key existed and its record was
//     rewritten, 0 a new key and record were added (or an empty key, which
//     stores nothing); -1 nothing stored (bad argument, key longer than 25,
//     pair not open, file full)
//   D delete key and its record: 1 removed, 0 not found
// Other letters: 0, nothing happens.
// Every letter but C gives kIsamFailed when the pair cannot be read or
// written (refused, read-only for S and D, lock or transfer failed); the
// notice hook (pager.h) has told why. O refuses a damaged pair: an index
// whose header fails its checks, or an index missing (or all zeros) beside
// a NAME.DAT that holds a non-zero byte; nothing is written to it. Files
// that are missing or all zeros are a new, empty list.
// fields[i] (1 <= i <= n) is a buffer of at least b[f + 1] - b[f] + 1 bytes
// for f = field_map[i]; fields[0] is not used. key is at least 30 bytes.
int16_t isam_call(char letter, char* key, int16_t n, std::span<char* const> fields, FieldBounds bounds,
                  std::span<const int16_t> field_map, int16_t record_size);

// Whether the open pair can take stores and deletes; when not, the notice
// hook is told why (refused, read-only, no journal).
bool isam_writable();

// Opens a pair for reading only, as O does but never creating or writing a
// file (the header is not stamped; a hot journal is read through, not
// rolled back). The same results as O.
int16_t isam_open_reading(const std::string& base_name);

// Keeps the open pair locked from now until isam_hold(false) or C:
// exclusively for a rebuild that no other program may see half-done, shared
// for a check or dump that sees one state of the pair throughout. 1 held,
// kIsamFailed when the lock cannot be taken.
int16_t isam_hold(bool on, LockKind kind = LockKind::exclusive);
// Runs `operations` (isam_call stores, deletes and reads on the open pair)
// under the exclusive lock as one commit: all of their writes reach the
// files or none does. A negative result of `operations` commits nothing and
// is returned; kIsamFailed also when the commit fails.
int16_t isam_batch(const std::function<int16_t()>& operations);

// Makes the open, held pair a new, empty list: both files cut to one zero
// block and a new header, as one journalled commit. 1 done, kIsamFailed.
int16_t isam_clear();

// Why a pair would be refused at the open, or an empty text when it is
// sound or new (the checks of O, without opening anything for writing).
std::string isam_damage(const std::string& base_name);
// Whether the open pair is a new, empty list that no open has stamped yet
// (its index all zeros), as a program would take it.
bool isam_new_list();

// Why the last open refused its pair as damaged ("NAME.IDX is damaged:
// ..."), or an empty text.
const std::string& isam_refusal();
