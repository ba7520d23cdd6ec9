// Checksums of the pages of a keyed pair, kept in NAME.SUM beside it: the
// fixed layouts of NAME.IDX and NAME.DAT have no room for one. The pager
// (pager.h) checks every page it reads from either file against its sum and
// writes the sums of the pages a commit changes in the same commit.
//
// NAME.SUM layout (integers little-endian):
//   0     8   magic "ORBSUM01"
//   8     8   the change counter of NAME.JNL the sums belong to
//   16    8   length of NAME.IDX
//   24    8   length of NAME.DAT
//   32    8   inode number of NAME.IDX
//   40    8   inode number of NAME.DAT
//   48    8   when the sums were written: the clock (nanoseconds since
//             1970) read after the commit's writes
//   56    8   zero
//   64    8   checksum of bytes 0-63
//   512 + 8p             sum of page p (bytes 512p..512p+511) of NAME.IDX
//   512 + 8 * 32768 + 8p sum of page p of NAME.DAT
// A page's sum is the XXH3 64-bit hash of its 512 bytes, zeros past the end
// of the file.
//
// The sums describe the pair only while the header's counter, lengths and
// inodes are the pair's and neither file was modified after the time the
// header gives: a commit writes the sums of its pages before the journal
// goes cold and the header with the new counter after it, so a commit cut
// off by a kill (rolled back, with a new counter), a pair changed by a
// program that keeps no sums (lengths, counter or times differ) and files
// put in place of the pair (other inodes) all leave sums that do not
// describe the pair. Such sums are not used: the keyed file access checks
// the pair's structure whole and sums it anew (isam.cpp). Damage on the
// medium changes none of these, and its pages fail their sums.
//
// A pager that may write maps NAME.SUM shared (it is grown to its whole
// size, a sparse file, at the attach): a commit's sums and header are
// memory stores, no system call. After a crash they are not trusted (the
// change counter they name is not the pair's, pager.h) and are made anew.
//
// The time is the clock's, not the files' (reading those after each commit
// makes the system give every later write a time of its own, which costs
// each write an update of the file's inode): a write by another program
// within the same tick of the file system's clock as a commit, on a system
// that stamps writes by the tick, is not told from damage.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "storage/block_file.h"

// What the sums must agree with.
struct PairIdentity {
    uint64_t counter = 0;
    std::array<int64_t, 2> length{};
    std::array<uint64_t, 2> inode{};
    std::array<int64_t, 2> mtime{};  // modification times, nanoseconds (not stored)
};

class PageSums {
public:
    static constexpr int64_t kMaxPages = 32768;

    // Takes over the descriptor of NAME.SUM (closed: no sums are kept).
    void attach(BlockFile file, bool writable);
    void detach();

    // Reads the sums when their header describes the pair; trusted() tells.
    void load(const PairIdentity& pair);
    bool trusted() const { return trusted_; }

    // Whether page `page` of file (0 NAME.IDX, 1 NAME.DAT) holds the bytes
    // its sum was taken of; true when the sums are not trusted or the page
    // lies beyond the ones summed.
    bool matches(int file, int64_t page, const uint8_t* bytes) const;
    // Whether the sums are trusted and say that the file holds a byte that
    // is not zero (a page whose sum is not that of a zero page).
    bool holds_data(int file) const;

    // A commit: the new bytes of a changed page, then the sums written
    // before the journal goes cold, then the header after it.
    void update(int file, int64_t page, const uint8_t* bytes);
    bool write_sums();
    bool write_header(const PairIdentity& pair);
    // Both in one transfer when the changed sums lie in the file's first
    // 4 KB (the sum of the index's first page is at byte 512), else as
    // write_sums and write_header.
    bool write_with_header(const PairIdentity& pair);
    bool sync();

    // Sums every page of both files anew from the files themselves and
    // writes them all with a header for `pair`; trusted afterwards.
    bool rebuild(const std::array<int, 2>& fds, const PairIdentity& pair);

    friend bool operator==(const PageSums&, const PageSums&) = default;

private:
    static uint64_t sum_of(const uint8_t* bytes);
    static int64_t region(int file) { return 512 + file * 8 * kMaxPages; }
    bool write_header_at(const PairIdentity& pair, int64_t when);
    void put(int64_t at, const uint8_t* bytes, size_t n);

    BlockFile file_;
    bool writable_ = false;
    bool trusted_ = false;
    std::array<std::vector<uint64_t>, 2> sums_;
    std::vector<uint64_t> changed_;  // file << 40 | page, as updated since the last write
    void map_for_commits();
    uint8_t* map_ = nullptr;  // the file mapped shared (a pager that may write)
    bool map_tried_ = false;
};
