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

// Byte offsets b[0], b[1], ... of the fields of a record: field f is bytes
// b[f] up to b[f + 1]; b[0] = b[1] = 0.
using FieldBounds = std::span<const int16_t>;

inline constexpr int kIsamMaxBaseName = 25;  // so that NAME.IDX fits in 30 bytes
inline constexpr int kIsamMaxRecordSize = 512;
inline constexpr size_t kIsamCacheChunk = 65536;

// The process-wide state of the keyed storage: the open pair and the index
// state. reset_storage_state() closes the pair and forgets everything, so a
// test can start a fresh program run.
//
// Reads of records for G, F, L, N and P go through a read cache of NAME.DAT
// in chunks of kIsamCacheChunk bytes. Every write of the layer (S and D) and
// every open and close drops it, so a read never sees bytes older than the
// last write of this process; S and D themselves read the file directly.
struct StorageState {
    std::string base_name;      // data directory and list name, no extension
    std::string dat_path;       // the two names as resolved at the open
    std::string idx_path;
    BlockFile dat;
    BlockFile idx;
    IndexState index;
    uint64_t record_reads = 0;  // transfers from NAME.DAT, for the benchmarks and tests
    uint64_t record_writes = 0;
    // Read cache of NAME.DAT: chunk i holds the bytes read at i * kIsamCacheChunk
    // (fewer at the end of the file); dat_cached[i] tells whether it was read.
    std::vector<std::vector<uint8_t>> dat_cache;
    std::vector<bool> dat_cached;
};

StorageState& storage_state();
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
// Other letters: 0, nothing happens. S and D close and reopen both files.
// fields[i] (1 <= i <= n) is a buffer of at least b[f + 1] - b[f] + 1 bytes
// for f = field_map[i]; fields[0] is not used. key is at least 30 bytes.
int16_t isam_call(char letter, char* key, int16_t n, std::span<char* const> fields, FieldBounds bounds,
                  std::span<const int16_t> field_map, int16_t record_size);
