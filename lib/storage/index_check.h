// The invariant checker of an index pair: reads NAME.IDX (and NAME.DAT when
// a record size is given) and lists what is wrong, changing nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/block_file.h"

// Checks an index pair without changing it: the header (signature, counters,
// root); every node reached from the root once (no cycles, no block twice),
// node fields in bounds, keys ascending in each node, every leaf at one
// depth; parent fields right; separators consistent with the key ranges of
// their children; the leaf chain: links symmetric, keys ordered and unique
// along it and every leaf of the tree on it exactly once; split partners 0
// or the right neighbour; record numbers distinct, below the record counter
// and inside NAME.DAT; the free-block and free-record lists without loops,
// inside their files and disjoint from the tree and the records in use;
// every block below the block counter either in the tree or free.
// A block or record that is neither in use nor free is a leak, listed
// apart: it wastes space but no key or record is harmed.
struct IndexCheck {
    std::vector<std::string> violations;
    std::vector<std::string> leaks;
    int32_t leaked_blocks = 0;
    int32_t leaked_records = 0;
    int32_t keys = 0;
    int16_t depth = 0;  // levels of the tree (0: no tree)
    int32_t tree_blocks = 0;
    int32_t free_blocks = 0;
    int32_t free_records = 0;
    // Sound: no violation and no leak. Damaged: a violation.
    bool ok() const { return violations.empty() && leaks.empty(); }
    bool damaged() const { return !violations.empty(); }
};

// record_size 0: the record file is not looked at (no record-size checks, no
// free-record list walk).
IndexCheck index_check(const BlockFile& idx, const BlockFile& dat, int record_size);
// Opens NAME.IDX and NAME.DAT read-only (never creates them).
IndexCheck index_check_pair(const std::string& base_name, int record_size);
