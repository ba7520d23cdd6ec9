// The repair of a keyed pair: a fresh, sound pair of every record that can
// be reached, put in the place of the old one, which is kept.
//
// A repair runs only with the pair to itself: it takes the open lock of
// NAME.JNL exclusively (pager.h), which every open holds shared for as long
// as the pair is open, so it waits (and gives up as any lock wait does)
// while a program has the pair open, and an open waits while it runs.
//
// Steps, each safe against a kill at any point:
//   1. a swap that a killed repair left unfinished is finished (below);
//      then a hot journal is rolled back, so the pair is read as a program
//      sees it;
//   2. the records are collected: every leaf of the tree in its order, then
//      every other block that reads as a leaf, then (for lists keyed by
//      their first field) records that no leaf names;
//   3. the new pair is made under the temporary name NAME_NEW (.IDX, .DAT:
//      an underscore, which no list or security symbol holds) in one
//      commit, synced, its journal deleted and the directory synced;
//   4. the swap record (the backup suffix) is written to NAME.JNL and
//      synced: from here on the new pair is the pair;
//   5. the swap: for .IDX, .DAT, then .SUM, while NAME_NEW.ext exists, the old
//      file gets its backup name as a second link (NAME.IDX.BAK, or .BAK1
//      and on when taken) and NAME_NEW.ext is renamed over NAME.ext; the
//      directory is synced and the swap record cleared (the journal cold,
//      with a new change counter).
// A kill before the swap record is written leaves the old pair whole (and NAME_NEW files that
// the next repair deletes); a kill after it leaves a swap record, and the
// next open or repair of the pair finishes the swap, so the new pair is had
// whole. Every write, link and rename is a kill point of
// storage_write_point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Pager;

struct RepairOptions {
    int record_size = 0;
    // Lists keyed by their first field (SECLIST, ACCLIST): its width, so
    // that records no leaf names are found by their key; 0 for others.
    int key_width = 0;
};

struct RepairResult {
    enum Status {
        rebuilt,   // the new pair is in place
        finished,  // a swap that a killed repair left was finished; nothing else was done
        refused,   // the pair is in use (the wait was given up) or cannot be read: nothing was changed
        failed,    // a step failed: the old pair (or, once the swap record is written, the new one) is whole
    } status = failed;
    std::string message;            // refused, failed: why
    size_t records = 0;             // in the new pair
    size_t through_index = 0;       // of them, named by a leaf
    size_t tree_leaves = 0;         // leaves reached from the root
    size_t other_leaves = 0;        // blocks outside the tree that read as leaves
    std::vector<std::string> lost;  // what could not be recovered (at most 1,000 lines)
    int unkeyed = 0;                // records that no key names
    std::string backup;             // the suffix of the old pair's names (".BAK")
};

// Repairs the pair NAME (the path without extension) as described above.
// Uses the storage state (isam.h) for the new pair: an open pair is closed.
RepairResult repair_pair(const std::string& base, const RepairOptions& options);

// For the open of a pair (isam.cpp), with the open lock held: whether the
// journal holds the swap record of a killed repair; finishing it (with the
// exclusive operation lock held); and the file a reading open reads for
// NAME.ext meanwhile (the new one while it still has its temporary name).
bool repair_swap_pending(Pager& pager);
bool repair_finish_swap(const std::string& base, Pager& pager);
std::string repair_pending_name(const std::string& base, const char* ext);
