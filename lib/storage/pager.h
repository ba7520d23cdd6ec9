// The pager of a keyed pair: a cache of 512-byte pages of NAME.IDX and
// NAME.DAT, the rollback journal NAME.JNL that makes every store and delete
// all or nothing against a killed process, and the lock that lets one
// writer at a time change the pair.
//
// Crash rule. Inside an operation every write goes to pages in memory;
// nothing reaches NAME.IDX or NAME.DAT until the commit, which runs:
//   1. the journal: for every changed page that lay inside the files when
//      the operation began, its original bytes, and a header with the two
//      original file lengths and a checksum over all of it, are written to
//      NAME.JNL from byte 512 on in one transfer (synced first when the
//      power-loss setting is on);
//   2. the changed pages are written to NAME.IDX and NAME.DAT (synced when
//      the setting is on);
//   3. the journal is made cold: bytes 0-7 of NAME.JNL (the change counter)
//      grow by 1 and the journal header's magic at byte 512 is cleared, in
//      one transfer (synced when the setting is on). The operation is
//      committed when this transfer is in the file.
// A journal is hot when its header at byte 512 holds the magic and its
// checksum matches the header and every page that follows it. Whoever takes
// the lock first after a kill finds it hot (the killed process's lock went
// with it), takes the lock exclusively, writes the original pages back,
// cuts both files to their original lengths and makes the journal cold,
// before anything of the pair is read. A journal whose checksum fails was
// cut off while being written, before any page of the pair changed: it is
// made cold and nothing is rolled back.
//
// Cache. Pages stay cached across operations (a miss reads the 64 KB run
// that holds the page in one transfer), so a lookup in a warm pair reads
// nothing from the files.
//
// Locks. POSIX advisory locks on byte 0 of NAME.JNL: shared for a read,
// exclusive for a store, delete or open, held for one operation (or longer
// by isam_hold). Every time the lock is taken the change counter is read;
// when another process has changed the pair since, every cached page and
// the cached file lengths are dropped. A read served from the cache alone
// takes no lock (fast_begin below).
//
// NAME.JNL layout:
//   0    8    change counter (little-endian), grows by 1 with every commit
//   512  8    magic "ORBJNL01" while the journal is hot, else zero
//   520  4    page count
//   524  8    original length of NAME.IDX
//   532  8    original length of NAME.DAT
//   540  8    checksum of bytes 520-539 and of every page entry
//   548       page entries: file (1 byte: 0 IDX, 1 DAT), 3 zero bytes,
//             page number (4 bytes), the 512 original bytes
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/block_file.h"
#include "storage/page_sums.h"

// What the storage tells the program above it (through storage_notice):
enum class StorageEvent {
    waiting,    // another program holds the pair; the lock is being waited for
    wait_over,  // the lock was taken after a wait
    damaged,    // the pair is damaged and refused; text names the file and the tool
    failed,     // a read or write of the pair failed; text tells which
};
using StorageNotice = std::function<void(StorageEvent, const std::string& text)>;
// Installs the hook (an empty one tells nobody). Start-up of a program with
// a screen installs one that shows the text on the prompt line.
void set_storage_notice(StorageNotice notice);
void storage_notify(StorageEvent event, const std::string& text);

// Settings of the storage (process-wide).
struct StorageSettings {
    // Sync the journal and both files at each commit (durability against a
    // power loss; off by default: a commit then survives a killed process,
    // not a crash of the machine).
    bool sync = false;
    // Milliseconds a lock is tried before the wait is told.
    int wait_notice_ms = 300;
    // Test hook: when above 0, the process kills itself (SIGKILL) just
    // before its kill_at_write-th write to a pair or journal.
    int64_t kill_at_write = 0;
    int64_t writes_done = 0;  // writes counted for kill_at_write
};
StorageSettings& storage_settings();

enum class LockKind { none, shared, exclusive };

class Pager {
public:
    static constexpr int kIdx = 0, kDat = 1;

    // Takes over the three descriptors. jnl may be closed (no journal: the
    // pair can be read but never written).
    void attach(BlockFile& idx, BlockFile& dat, BlockFile jnl, std::string jnl_path, bool read_only);
    void detach();
    bool attached() const { return fds_[0] >= 0; }
    // NAME.SUM, the checksums of the pages (page_sums.h); closed: none.
    void attach_sums(BlockFile sums);
    // Whether the sums describe the pair as the lock found it (read when
    // the pair changed). Pages read while they do are checked against them.
    bool sums_trusted();
    // Sums the pair anew (the exclusive lock held, nothing being written).
    bool rebuild_sums();
    // A page read from a file that did not match its sum: it is not cached,
    // and the read that wanted it failed. Cleared by the caller.
    struct SumDamage {
        bool found = false;
        int file = 0;
        int64_t page = 0;
    };
    const SumDamage& sum_damage() const { return sum_damage_; }
    void clear_sum_damage() { sum_damage_ = {}; }
    uint64_t change_counter() const { return counter_; }
    bool writable() const { return jnl_.is_open() && !read_only_; }

    // Takes the lock (waiting for it, and telling the wait), reads the change
    // counter, drops the cache when another process changed the pair, and
    // rolls back a hot journal. false when the lock or the recovery failed.
    // `changed` reports a change by another process.
    bool lock(LockKind kind, bool& changed);
    void unlock();
    LockKind lock_held() const { return lock_; }

    // An operation that writes: begin, then reads and writes through the
    // files' handles, then commit (false: nothing was written, the pair is as
    // before) or discard.
    void begin();
    bool commit();
    void discard();
    bool in_write() const { return writing_; }
    bool write_failed() const { return write_failed_; }

    // Transfers of the handles that are attached (block_file.cpp).
    int read(int file, int64_t offset, std::span<uint8_t> out);
    // The bytes of a read without a copy: a whole page of the cache (read
    // from the file on a miss, as read() does) when it lies whole inside the
    // file, else nullptr (read() then tells what there is; a fast read that
    // lacks the page has missed). `marks` are bits the reader may set to
    // remember what it checked of these bytes; every change of them clears
    // them. The page stays where it is until the next call that may read a
    // page, and for as long as cache_forgets() stays the same.
    const Block* cached_page(int file, int64_t number, uint8_t*& marks) {
        if (Page* p = present(file, number, (number + 1) * static_cast<int64_t>(kBlockSize))) {
            marks = &p->marks;
            return &p->data;
        }
        return cached_page_slow(file, number, marks);
    }
    // Grows whenever cached pages are forgotten (their places may then hold
    // other pages).
    uint64_t cache_forgets() const { return forgets_; }
    // Whether a fast read (fast_begin) lacked a page: its failure is no
    // finding about the pair.
    bool fast_missed() const { return fast_ && missed_; }
    // The same for the bytes [offset, offset + size) when they lie inside
    // one page and inside the file.
    const uint8_t* cached_bytes(int file, int64_t offset, size_t size) {
        const int64_t page = offset / static_cast<int64_t>(kBlockSize), within = offset % static_cast<int64_t>(kBlockSize);
        if (within + static_cast<int64_t>(size) <= static_cast<int64_t>(kBlockSize))
            if (Page* p = present(file, page, offset + static_cast<int64_t>(size))) return p->data.data() + within;
        return cached_bytes_slow(file, offset, size);
    }
    int write(int file, int64_t offset, std::span<const uint8_t> in);
    int64_t length(int file);

    // Forgets every cached page and length (the files changed behind us).
    void drop_cache();

    // A read served from the cache alone needs no lock: while the change
    // counter (read from a shared mapping of NAME.JNL, no system call) still
    // holds the value under which every cached page was read, no commit has
    // happened since, and the cache is the pair's committed state (a commit
    // in progress, or one a killed writer left behind, is not). fast_begin
    // tells whether that holds; the read then runs, and fast_end tells
    // whether it stayed inside the cache (a page it lacked fails the read,
    // and the read runs again under the lock).
    bool fast_begin();
    bool fast_end() {
        fast_ = false;
        return !missed_;
    }

    uint64_t file_reads = 0;   // transfers from the files (cache misses)
    uint64_t file_writes = 0;  // transfers to the pair and the journal
    uint64_t commits = 0;
    uint64_t lock_calls = 0;   // fcntl calls of the lock

private:
    struct Page {
        Block data{};
        Block original{};
        bool dirty = false;
        uint8_t marks = 0;  // see cached_page
    };
    static uint64_t page_key(int file, int64_t page) { return (static_cast<uint64_t>(file) << 40) | static_cast<uint64_t>(page); }
    // Page numbers below this are found through direct_ (a vector indexed
    // by the number), others through far_. The pages themselves live in
    // slabs of kSlabPages, kept for the next pair; a forgotten page is used
    // again.
    static constexpr int64_t kDirectPages = 65536;
    static constexpr size_t kSlabPages = 256;
    Page* page(int file, int64_t number);
    // Page number of file when it is in direct_ and the file holds the
    // bytes up to end (the common case of cached_page and cached_bytes).
    Page* present(int file, int64_t number, int64_t end) const {
        const std::vector<Page*>& d = direct_[static_cast<size_t>(file)];
        if (number < 0 || static_cast<uint64_t>(number) >= d.size() || length_[static_cast<size_t>(file)] < end) return nullptr;
        return d[static_cast<size_t>(number)];
    }
    const Block* cached_page_slow(int file, int64_t number, uint8_t*& marks);
    const uint8_t* cached_bytes_slow(int file, int64_t offset, size_t size);
    Page* cached(int file, int64_t number);
    // A page that is not cached yet, with the given bytes (zeros: null).
    Page* add_page(int file, int64_t number, const uint8_t* bytes);
    Page& dirty_page(uint64_t key) { return *cached(static_cast<int>(key >> 40), static_cast<int64_t>(key & ((uint64_t{1} << 40) - 1))); }
    void forget_page(uint64_t key);
    void forget_pages();
    bool acquire(LockKind kind);
    void map_control();
    bool read_control(uint64_t& counter, bool& hot);
    bool recover();
    int raw_write(int fd, int64_t offset, std::span<const uint8_t> bytes);
    bool sync_fd(int fd);

    // The pair as it is now: with the files' modification times (`stat`)
    // or without (after a commit, whose lengths the pager knows).
    PairIdentity identity(bool stat);

    std::array<int, 2> fds_{-1, -1};
    std::array<uint64_t, 2> inodes_{};
    PageSums sums_;
    bool sums_stale_ = true;
    SumDamage sum_damage_;
    BlockFile jnl_;
    std::string jnl_path_;
    bool read_only_ = false;
    LockKind lock_ = LockKind::none;
    uint64_t counter_ = 0;    // the change counter seen last
    bool counter_known_ = false;
    std::array<int64_t, 2> length_{-1, -1};   // cached lengths (-1: unknown)
    std::array<int64_t, 2> start_length_{};   // lengths when the operation began
    bool writing_ = false;
    bool write_failed_ = false;
    bool fast_ = false;
    bool missed_ = false;
    const volatile uint8_t* control_ = nullptr;  // shared mapping of NAME.JNL's first page
    const volatile uint64_t* control_word_ = nullptr;  // the same mapping, its first 8 bytes as one word
    std::array<std::vector<Page*>, 2> direct_;
    std::unordered_map<uint64_t, Page*> far_;
    std::vector<std::unique_ptr<Page[]>> slabs_;
    size_t slab_used_ = 0;      // slab places handed out, in order
    std::vector<Page*> free_;   // places handed out and forgotten since
    size_t cached_pages_ = 0;
    uint64_t forgets_ = 0;
    std::vector<uint64_t> dirty_;
    std::vector<uint8_t> read_buffer_;
};

// The fault-injection point of every write of the storage (the pager's and
// block_file's): counts the write and kills the process when told to.
void storage_write_point();
