// Keyed index: the B+-tree of NAME.IDX that maps text keys to record numbers
// of NAME.DAT. One letter-selected entry point, index_call; the keyed file
// access layer (isam.h) is its only caller in the programs.
//
// IndexHeader (block 1; 16-bit fields little-endian):
//   OFFSET  SIZE  FIELD
//   0       8     date of the most recent open, MM/DD/YY, no terminator
//   8       2     zero
//   10      8     time of the most recent open, HH:MM:SS
//   18      2     next never-used index block (2 in a new file)
//   20      2     head of the free-block list (0 = empty)
//   22      2     next never-used record number of NAME.DAT (1 in a new file)
//   24      2     head of the free-record list of NAME.DAT (0 = empty)
//   26      2     zero
//   28      80    root table: 40 block numbers, slot k at 28 + 2k (0 = no tree)
//   108     6     signature F6 B7 DB 9A C6 FB
//   114     8     date the header was created, MM/DD/YY
//   122     390   zero
//
// IndexNode (every other block in a tree):
//   OFFSET     SIZE  FIELD
//   0          1     kind: 0 leaf, 1 internal
//   1..c+1     1     key offsets off[1..c+1]; key i is bytes 255+off[i] up to
//                    255+off[i+1]; off[1] = 1
//   84+2i      2     ptr[i], i = 0..c
//   249        1     c, the number of keys (at most 81)
//   250        2     left neighbour on the same level (0 = none)
//   252        2     parent (0 = root)
//   254        2     right neighbour on the same level (0 = none)
//   256..511         key text, ascending, packed, no terminators
// Leaf: ptr[i] (i >= 1) is the record number of key i, ptr[0] the split
// partner (the leaf last split off it, always 0 or the right neighbour).
// Internal: ptr[i] (i >= 1) holds the keys from key i below key i + 1;
// ptr[0] holds the keys below key 1 in the leftmost node of a level (left
// neighbour 0), and in another node when it is a live child (no other
// pointer of the node names it and its parent field is the node), as
// another careful writer may leave it; searches follow it then, and a store
// or delete through such a node first makes it child 1 under the parent's
// separator. A node split off another keeps its separator as key 1 and a
// copy of the other's ptr[0], which is not a live child.
// A free block is zero except bytes 0-1: the next free block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/block_file.h"

inline constexpr int kIndexMaxKeyLength = 25;  // keys hold 1..25 characters
// The length of a key text up to its zero byte, counted no further than
// one past the longest key (0 for none): a longer key is refused by that.
inline int key_length(const char* key) {
    if (!key) return 0;
    int n = 0;
    while (n <= kIndexMaxKeyLength && key[n] != '\0') ++n;
    return n;
}
inline constexpr int kIndexKeyBufferSize = 30;  // key texts passed to index_call
inline constexpr int kIndexMaxLevels = 10;      // the search path's length
inline constexpr int kIndexRootSlots = 40;
inline constexpr int kIndexMaxKeys = 81;  // keys of one node
// Block and record numbers are 16-bit fields that readers take as signed,
// so neither file grows beyond this number of units.
inline constexpr int32_t kIndexMaxUnit = 32767;

namespace index_layout {
inline constexpr size_t open_date = 0, open_time = 10, next_block = 18, free_block = 20;
inline constexpr size_t next_record = 22, free_record = 24, roots = 28, signature = 108;
inline constexpr size_t created_date = 114;
inline constexpr std::array<uint8_t, 6> signature_bytes{0xF6, 0xB7, 0xDB, 0x9A, 0xC6, 0xFB};

inline constexpr size_t kind = 0, ptrs = 84, count = 249, left = 250, parent = 252, right = 254;
inline constexpr size_t key_base = 255;   // key i starts at key_base + off[i]
inline constexpr int full_offset = 230;   // a key that would end here splits the node
inline constexpr int split_offset = 128;  // the split point and the merge threshold
inline constexpr int max_end_offset = 255;
}  // namespace index_layout

// What the bytes of one node say about themselves: a known kind, at most 81
// keys, offsets from 1 with keys of 1 to 25 characters whose text ends
// inside the block, keys ascending. The one test of a node's shape, used by
// every reader of nodes (the index, its checker, the repair).
enum class NodeFault : uint8_t { none, kind, count, first_offset, key_length, key_end, order };
struct NodeCheck {
    NodeFault fault = NodeFault::none;
    int key = 0;    // the key concerned (key_length: i; order: keys i - 1 and i)
    int value = 0;  // the value found (kind, count, offset or length)
    bool ok() const { return fault == NodeFault::none; }
    // What is wrong, in words ("key 3 has length 0").
    std::string text() const;
};
NodeCheck index_node_check(std::span<const uint8_t, kBlockSize> b);

// One step of the search path: the block visited and the pointer index
// followed there (at the leaf: the key position reached).
struct IndexPathEntry {
    int32_t block = 0;
    int16_t position = 0;
    friend bool operator==(const IndexPathEntry&, const IndexPathEntry&) = default;
};

// State of the index layer, shared by all calls (one pair is open at a time).
struct IndexState {
    std::array<int32_t, kIndexRootSlots> roots{};  // copy of the root table
    Block node{};                                  // the node most recently read or written
    int32_t node_block = 0;                        // its block number (0: none)
    int16_t cursor = 0;                            // 1-based key position in the leaf in node
    std::array<IndexPathEntry, kIndexMaxLevels> path{};
    int16_t leaf_level = -1;  // index of the leaf in path (-1: no search yet)
    bool header_loaded = false;
    // The node buffer may be older than the file (another program changed
    // the pair): N and P find the cursor's key again first.
    bool node_stale = false;
    // A read from the cache alone that may have to run again (isam.cpp)
    // sets keep_node: the first step that replaces the node buffer saves it
    // in kept_node first (node_kept), so that the run can be undone.
    bool keep_node = false;
    bool node_kept = false;
    Block kept_node{};
    // A lookup (index_find) that finds its key in a leaf of the pager's
    // cache leaves the leaf there instead of copying it (node_deferred):
    // node does not hold it until a step asks, which copies it from the
    // cache while no page has left the cache and no commit happened since
    // the lookup (deferred_forgets, deferred_counter), and otherwise finds
    // the key (deferred_key) again (node_stale).
    bool node_deferred = false;
    uint64_t deferred_forgets = 0;
    uint64_t deferred_counter = 0;
    std::array<uint8_t, kIndexMaxKeyLength> deferred_key{};
    uint8_t deferred_key_length = 0;
    // The key of the last find made for a change (index_find_to_change),
    // while nothing has moved since: an insert of it goes on from that
    // search path instead of descending again.
    std::array<uint8_t, kIndexMaxKeyLength> path_key{};
    uint8_t path_key_length = 0;
    bool path_fresh = false;
    // Damage met by the operation that runs (reset as each one starts):
    // the block and what is wrong with it. A damaged pair is never read as
    // data: the letter gives what it gives for "not found" or "end", and the
    // keyed file access above turns that into a failure.
    bool damage_found = false;
    int damage_file = 0;  // 0 NAME.IDX, 1 NAME.DAT
    int32_t damage_block = 0;
    std::string damage;
    // Counters for the benchmarks and tests.
    uint64_t block_reads = 0;
    uint64_t block_writes = 0;
    friend bool operator==(const IndexState&, const IndexState&) = default;
};

// The index state of the storage state (isam.h).
IndexState& index_state();

// index_call(letter, root slot, record in/out, NAME.IDX, key, insert key,
// found key out, status out). Letters:
//   O load the header (status 1)
//   G find key: 1 found (record, cursor on it), 0 not found (cursor on the
//     position of the first greater key)
//   I insert insert_key (key when insert_key is null) with record: status 1
//     when it was present already (nothing changes), 0 inserted, -1 refused
//     (bad key, too few blocks left for the splits, a split that would
//     make an eleventh level, or a structure that cannot be trusted);
//     the block, parent and level checks come before any node changes
//   D delete key: 1 removed (record out), 0 not found
//   F, L first / last key: 1 with found key and record; 0 when empty
//   N, P next / previous key from the cursor: 1 with found key and record,
//     0 at the end / start
// Any other letter: status 2, nothing changes. The header is loaded first
// when it has not been. found_key (>= 30 bytes) may be null for G, I, D.
// Returns the status.
int16_t index_call(char letter, int16_t root_slot, int16_t* record, const BlockFile& idx, const char* key,
                   const char* insert_key, char* found_key, int16_t* status);

// Where a lookup or a step of the index arrived: the record number of the
// key, and the key's bytes as they lie in the node buffer (IndexState::node),
// valid until the next call of the index.
struct IndexHit {
    int32_t record = 0;
    std::span<const uint8_t> key;
};

// The reads of index_call on tree 0 without copying the key out; the
// node buffer and cursor move as with the letters, and the same checks run.
// 1 with the hit, 0 for none (index_call's 0).
//   index_find: G when exact; else the first key at or after key
//   index_edge: F, or L when last (L on an emptied root leaf: 1 with record
//     0 and an empty key)
//   index_step: N, or P when not forward
int16_t index_find(const BlockFile& idx, std::span<const uint8_t> key, bool exact, IndexHit& hit);
int16_t index_edge(const BlockFile& idx, bool last, IndexHit& hit);
int16_t index_step(const BlockFile& idx, bool forward, IndexHit& hit);
// Whether the cursor stands on key in a node buffer that nothing has
// changed since (a store or delete moves the cursor).
bool index_stands_on(std::span<const uint8_t> key);

// Finds key as index_call G does, for a store that follows: a live ptr[0]
// on the way is made child 1 first (see IndexNode), and a following I of
// the same key, when nothing else ran between, uses this search path.
// The status is G's (1 found with the record, 0 not found, -1 failed).
int16_t index_find_to_change(const BlockFile& idx, const char* key, int16_t* record);

// Loads the root table from the header again, without stamping it, and
// marks the node buffer stale (the pair changed behind this process).
bool index_reload(const BlockFile& idx);

// The open's stamp in header h: the date and time of the local clock in
// bytes open_date .. next_block - 1 (the two bytes between them kept), as
// index_call O writes it.
void index_stamp_open(Block& h);

// Key order: unsigned bytes, a prefix sorts before the longer key.
int index_key_compare(std::span<const uint8_t> a, std::span<const uint8_t> b);
