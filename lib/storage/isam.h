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
#include <span>
#include <string>
#include <vector>

#include "storage/block_file.h"
#include "storage/index.h"
#include "storage/pager.h"

// Byte offsets b[0], b[1], ... of the fields of a record: field f is bytes
// b[f] up to b[f + 1]; b[0] = b[1] = 0.
using FieldBounds = std::span<const int16_t>;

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
    std::string base_name;      // data directory and list name, no extension
    std::string dat_path;       // the names as resolved at the open
    std::string idx_path;
    std::string jnl_path;
    std::string sum_path;
    BlockFile dat;
    BlockFile idx;
    Pager pager;
    IndexState index;
    bool usable = false;        // open and not refused
    // Damage was met since the open (index.h, IndexState::damage): reads go
    // on, each checked, but no store or delete is taken.
    bool damaged = false;
    // The change counter at which the structure of a pair without sums
    // that describe it was checked whole (checked: whether it was).
    bool structure_checked = false;
    uint64_t structure_counter = 0;
    bool held = false;          // isam_hold: the lock is kept between calls
    bool reading = false;       // opened by isam_open_reading
    uint64_t record_reads = 0;  // reads of NAME.DAT records, for the benchmarks and tests
    uint64_t record_writes = 0;
};

// Inline: every call of the storage reaches it several times.
inline StorageState& storage_state() {
    static StorageState state;
    return state;
}
void reset_storage_state();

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
// file (the header is not stamped). The same results as O.
int16_t isam_open_reading(const std::string& base_name);

// Keeps the open pair locked exclusively from now until isam_hold(false) or
// C (a rebuild that no other program may see half-done). 1 held, kIsamFailed
// when the lock cannot be taken.
int16_t isam_hold(bool on);
// Makes the open, held pair a new, empty list: both files cut to one zero
// block and a new header, as one journalled commit. 1 done, kIsamFailed.
int16_t isam_clear();

// Why a pair would be refused at the open, or an empty text when it is
// sound or new (the checks of O, without opening anything for writing).
std::string isam_damage(const std::string& base_name);
