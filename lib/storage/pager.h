// The pager of a keyed pair: a cache of 512-byte pages of NAME.IDX and
// NAME.DAT, the redo log in NAME.JNL that makes every store and delete all
// or nothing against a killed process (and, with the power-loss setting
// installation_settings().power_loss, against a power cut), and the lock
// that lets one writer at a time change the pair.
//
// Commit. Inside an operation every write goes to pages in memory; nothing
// reaches NAME.IDX or NAME.DAT until the commit, which runs:
//   1. "commit of sequence N in progress at offset X" is stored in the
//      control page (the first 4096 bytes of NAME.JNL, mapped shared: a
//      memory store, no system call);
//   2. ONE record is appended to the log at X in one transfer: a header
//      (sequence number, the two new file lengths, page count), the NEW
//      bytes of every changed page, an XXH3 checksum seeded with the log's
//      epoch. The transfer is a copy into a shared mapping of NAME.JNL
//      (the page cache, as a write would leave it; the io trace and the
//      kill point see it as a write), where NAME.JNL was grown ahead of it
//      by runs of zeros; else a write. With the power-loss setting one
//      fdatasync of NAME.JNL follows: that is the commit point (the only
//      sync of a commit);
//   3. the changed pages are written to NAME.IDX and NAME.DAT (neighbouring
//      pages in one transfer) and a file that got shorter is cut; they are
//      not synced;
//   4. the page sums (page_sums.h, memory stores), the change counter
//      (bytes 0-7, a memory store), the log's end and "nothing in progress"
//      are stored in the control page.
// A write of the pages that fails writes the original pages back, voids
// the record and reports the commit failed (nothing changed).
//
// Why a redo log: the old pages need not be saved before anything is
// written, so a commit is one transfer to the log (and one sync) before the
// pages; the log is never shrunk or cut per commit (its file keeps its
// length, so a sync of it flushes no change of size), and other programs
// still read the whole committed state from NAME.IDX and NAME.DAT.
//
// Checkpoint. Once the log passes storage_settings().log_limit bytes, and
// when the last program that has the pair open closes it, the log is
// rewound: with the power-loss setting NAME.IDX and NAME.DAT are synced,
// then a checkpoint mark of a new epoch is written to the control page
// (pwrite, and fdatasync with the setting); the next record goes to byte
// 4096 again. Records of an older epoch never pass the new epoch's
// checksum. The mark has two slots (by the epoch's parity), so a mark torn
// while written leaves the one before it.
//
// Why the boot's id rather than "no other program has the pair open"
// (sole_opener): an open alone cannot tell whether the programs before it
// died with the machine or were only killed, and two programs that start
// together after a restart would each see the other there and trust the
// words. A restart changes the boot's id; storage_simulate_restart lets the
// power-loss simulation do so.
//
// Recovery. The control page's "in progress" word and its log end (the
// memory stores around the record) let the next locker see a killed
// writer's commit (in progress, or a record not applied): it rolls
// the log forward from that record (writes its pages again: idempotent)
// before anything is read. After a power cut the control page on the disk
// may hold anything those stores left, so it is trusted only when it was
// written since the machine last started (it carries the boot's id); else
// the first locker replays every record of the newest sound mark's epoch,
// in order, up to the first that fails its checksum (the tail a power cut
// tore, never confirmed), then checkpoints. A record that fails its
// checksum while the one after it is sound was damaged after it was
// written: the pair is refused as damaged and the journal kept as it is. A
// pager that cannot write (a pair opened for reading) reads the log
// through: the logged pages and lengths stand in for the files' own.
//
// Cache. Pages stay cached across operations, so a lookup in a warm pair
// reads nothing from the files. A miss reads the page alone, as a lookup
// wants; after a few misses (a walk, a check of the whole pair, many
// lookups) the 64 KB run that holds it, in one transfer.
//
// Locks. The operation lock is a robust, process-shared mutex in NAME.JNL's
// first page, mapped shared (no system call where no other process
// contends); the open lock and the fallback are open-file-description locks
// (F_OFD_SETLK: a process keeps them when another descriptor of the same
// file is closed) on bytes of NAME.JNL, all of them taken and released here.
//   The operation lock: held for one operation (or longer by isam_hold),
//     exclusively even for a read (reads are short; two readers take turns).
//     Every time it is taken the change counter is read; when another
//     process has changed the pair since, every cached page and the cached
//     file lengths are dropped. A read served from the cache alone takes no
//     lock (fast_begin below). A holder that was killed leaves the mutex
//     to the next taker (EOWNERDEAD: made consistent), which then finds
//     what the killed operation left and recovers it (Recovery above).
//   byte 1, the open lock: shared from the open of the pair to its close,
//     exclusive for a repair (repair.h), which therefore runs only while no
//     program has the pair open, and which an open waits for. An open tries
//     it exclusively first: when that succeeds, no other program has the
//     pair open (sole_opener), and the mutex is made anew before the lock is
//     made shared, since one left held by a process that died with its
//     machine (a power cut) is not given back by the kernel.
//   byte 2, the attach lock: exclusive for a moment while an open that is
//     not the only one checks, and when needed makes, the mutex (and grows
//     NAME.JNL to its first 4096 bytes).
//   The fallback, for programs that know no mutex (earlier versions, a
//     pager whose NAME.JNL may only be read or cannot be mapped, or lies on
//     a file system other machines may share, such as NFS or SMB, whose
//     programs would not see the mutex, and a mutex of another layout
//     found in use): byte 0
//     is their operation lock, shared for a read, exclusive for a write.
//     A pager of the mutex keeps out of them, and them out, by two locks
//     it holds from its open to its close:
//     - byte 0 shared: a fallback write waits until no pager of the mutex
//       has the pair open (and an open of the mutex waits for a fallback
//       write in progress);
//     - one presence byte of its own, exclusive, among the kPresenceBytes
//       bytes from kPresenceFirst (1 MB: lock bytes beyond the data),
//       which a fallback read takes shared as a whole besides byte 0: it
//       too waits until no pager of the mutex has the pair open.
//     (An earlier version's read takes byte 0 alone: a write by the mutex
//     does not wait for it.)
//   A pager of a pair opened for reading uses the mutex only where one was
//   made and another program has the pair open; else the fallback. It
//   writes nothing of NAME.JNL but the mutex's words (no growth, no new
//   mutex but as below).
//   A mutex left held by a power cut while another program kept the pair
//   open since (so nobody made it anew at an open) is found by a told
//   wait: when the waiter then alone has the pair open, nobody alive holds
//   the mutex, and it is made anew.
// A lock that is not free at once is tried again for wait_notice_ms, then
// the wait is told (StorageEvent::waiting) and goes on until the lock is
// free, wait_limit_ms have passed or the wait hook gives up
// (StorageEvent::gave_up; the operation fails and changes nothing). A
// forked child's copy of a pager never gives back its parent's locks.
//
// NAME.JNL layout (integers little-endian):
//   0     8   change counter, grows with every commit
//   64    8   "ORBLCK01" when the mutex below was made, else anything
//   72    4   the size of the mutex: a mutex of another size is left to
//             its programs (made anew by the only opener)
//   128   64  the operation lock's mutex (pthread_mutex_t)
//   256   8   "ORBRDO01": the words up to 303 are set
//   264   8   id of the boot they were written in
//   272   8   epoch of the log
//   280   8   where the next record goes
//   288   8   sequence number of the commit in progress (0: none)
//   296   8   where its record is
//   384, 448  checkpoint marks: "ORBCKP01", epoch, change counter, XXH3 of
//             these 24 bytes
//   (the first 4096 bytes are mapped shared; NAME.JNL never gets shorter
//   than them once a pager of the mutex opened it)
//   512   8   magic "ORBJNL02"/"ORBJNL01" of an undo journal left by an
//             earlier version (rolled back when found), or a rebuild's
//             swap record "ORBSWP01" (repair.h)
//   4096      the log: records of "ORBLOG01", epoch, sequence number (the
//             change counter the commit sets), length of NAME.IDX, length
//             of NAME.DAT (8 bytes each), page count (4), 4 zero bytes;
//             per page its file (1 byte: 0 IDX, 1 DAT), 3 zero bytes, page
//             number (4) and its 512 new bytes; last the XXH3 checksum (8)
//             of all the record's other bytes, seeded with the epoch
// The undo journal of earlier versions at 512: a header with magic, page
// count, the two original lengths, the commit's counter and a checksum,
// then entries of file, page number, checksum and the 512 original bytes
// ("ORBJNL01": entries without their own checksum).
#pragma once

#include <pthread.h>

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
    gave_up,    // the wait for the lock was given up (limit or user); text is the lock's file
};
using StorageNotice = std::function<void(StorageEvent, const std::string& text)>;
// Installs the hook (an empty one tells nobody). Start-up of a program with
// a screen installs one that shows the text on the prompt line.
void set_storage_notice(StorageNotice notice);
void storage_notify(StorageEvent event, const std::string& text);
// Asked every few milliseconds while a wait is told: true gives the wait up
// (a screen's user pressed Esc). An empty hook never gives up.
using StorageWaitHook = std::function<bool()>;
void set_storage_wait_hook(StorageWaitHook hook);

// A change of a file, as the io trace sees it.
struct StorageIo {
    enum class Kind { write, sync, cut } kind = Kind::write;
    int fd = -1;
    int64_t offset = 0;              // write: where; cut: the new length
    std::span<const uint8_t> bytes;  // write: what
};

// Settings of the storage (process-wide).
struct StorageSettings {
    // (Syncing against a power loss is the installation's setting
    // installation_settings().power_loss.)
    // Milliseconds a lock is tried before the wait is told.
    int wait_notice_ms = 300;
    // Milliseconds a told wait lasts at most before it is given up (the
    // tools' --wait); below 0 no limit (a screen's user gives up with Esc).
    int64_t wait_limit_ms = -1;
    // Test hook: when above 0, the process kills itself (SIGKILL) just
    // before its kill_at_write-th write to a pair or journal.
    int64_t kill_at_write = 0;
    int64_t writes_done = 0;  // writes counted for kill_at_write
    // Bytes of the redo log after which it is checkpointed and rewound.
    int64_t log_limit = 1 << 20;
    // Test hook: pagers opened from now on take the fcntl locks only, as
    // one that cannot map its journal read-write (or an earlier version) does.
    bool fcntl_locks_only = false;
    friend bool operator==(const StorageSettings&, const StorageSettings&) = default;
};
StorageSettings& storage_settings();
// Test hook of the power-loss simulation: told of every write, sync and cut
// of a file of the storage, before it is made (reset with the settings).
using StorageIoTrace = std::function<void(const StorageIo&)>;
void set_storage_io_trace(StorageIoTrace trace);
void storage_trace(const StorageIo& io);
// Test hook of the power-loss simulation: from now on this process acts as
// after a restart of the machine (the control pages written before are not
// trusted).
void storage_simulate_restart();

enum class LockKind { none, shared, exclusive };

class Pager {
public:
    static constexpr int kIdx = 0, kDat = 1;

    // The journal comes first: it carries the locks. Takes it over and takes
    // the open lock of open_kind (shared for a program's open, exclusive
    // for a repair), waiting for it as for any lock, and keeps it until
    // detach. jnl may be closed (no journal: the pair can be read but never
    // written, and takes no lock). false when the lock was not had (the
    // wait was given up, or the lock failed); the pager is then detached.
    bool attach_journal(BlockFile jnl, std::string jnl_path, bool read_only, LockKind open_kind);
    // Then the pair's two files: their handles go through this pager
    // (read_only: they can only be read, so the pair is never written).
    void attach_files(BlockFile& idx, BlockFile& dat, bool read_only);
    void detach();
    bool attached() const { return fds_[0] >= 0; }
    // NAME.SUM, the checksums of the pages (page_sums.h); closed: none.
    void attach_sums(BlockFile sums);
    // Whether the sums describe the pair as the lock found it (read when
    // the pair changed). Pages read while they do are checked against them.
    bool sums_trusted();
    // Whether the sums describe the pair and say that the file holds a
    // byte that is not zero (its pages need not be read to tell).
    bool holds_data(int file) { return sums_trusted() && sums_.holds_data(file); }
    // Sums the pair anew (the exclusive lock held, nothing being written).
    bool rebuild_sums();
    // A page read from a file that did not match its sum: it is not cached,
    // and the read that wanted it failed. Cleared by the caller.
    struct SumDamage {
        bool found = false;
        int file = 0;
        int64_t page = 0;
        friend bool operator==(const SumDamage&, const SumDamage&) = default;
    };
    const SumDamage& sum_damage() const { return sum_damage_; }
    void clear_sum_damage() { sum_damage_ = {}; }
    uint64_t change_counter() const { return counter_; }
    bool writable() const { return jnl_.is_open() && !read_only_; }
    const BlockFile& journal() const { return jnl_; }
    // Clears the lock's bytes (64-255) of a copy of NAME.JNL: a copy is
    // nobody's lock, and whoever opens it makes its mutex anew.
    static void clear_lock_bytes(std::vector<uint8_t>& journal_bytes);
    // Whether the last lock failed because its wait was given up (told as
    // StorageEvent::gave_up), or because the journal is damaged (told as
    // StorageEvent::damaged).
    bool gave_up() const { return gave_up_; }
    bool journal_damaged() const { return journal_damaged_; }

    // Takes the lock (waiting for it, and telling the wait), reads the change
    // counter, drops the cache when another process changed the pair, and
    // rolls back a hot journal (or reads it through, when the journal cannot
    // be written). false when the lock or the recovery failed.
    // `changed` reports a change by another process.
    bool lock(LockKind kind, bool& changed);
    void unlock();
    LockKind lock_held() const { return lock_; }
    // The operation lock alone, before the files are attached (nothing is
    // read or recovered): for a rebuild's swap record.
    bool lock_journal(LockKind kind) { return acquire(kind); }

    // A rebuild's swap record (repair.h) in the place of the journal header,
    // under the exclusive lock: written and synced; read back (false when
    // there is none, or it fails its checksum: torn before it was synced);
    // cleared, the journal cold with a new change counter, synced.
    bool write_swap_record(std::span<const uint8_t> payload);
    bool read_swap_record(std::vector<uint8_t>& payload);
    bool clear_swap_record();

    // An operation that writes: begin, then reads and writes through the
    // files' handles, then commit (false: nothing was written, the pair is as
    // before) or discard.
    void begin();
    bool commit();
    void discard();
    // A change of a few bytes of one page that needs no journal, for the
    // open's stamp: bytes that no reader relies on, so that a kill before,
    // between or after its stores leaves the pair sound. Taken under the
    // exclusive lock, outside an operation, while the log holds no record
    // (a replay after a restart needs the records' sequence numbers
    // unbroken), without the power-loss setting; else not_taken (journal
    // it as any change). The change counter grows first, so that every
    // other program drops its cached pages and sums before it reads the
    // page again (a store in the mapped control page); then the bytes are
    // written; then the page's sum with the sums' header for the new
    // counter, in one transfer (a kill before that leaves sums that do not
    // describe the pair: it is checked whole at the next lock). failed: the
    // write failed.
    enum class InPlace { not_taken, done, failed };
    InPlace write_in_place(int file, int64_t offset, std::span<const uint8_t> bytes);
    // Inside a write: the file is to end at `length` bytes (the pages it
    // loses are journaled, and the file is cut at the commit).
    bool set_length(int file, int64_t length);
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
        const int64_t page = offset / static_cast<int64_t>(kBlockSize),
                      within = offset % static_cast<int64_t>(kBlockSize);
        if (within + static_cast<int64_t>(size) <= static_cast<int64_t>(kBlockSize))
            if (Page* p = present(file, page, offset + static_cast<int64_t>(size))) return p->data.data() + within;
        return cached_bytes_slow(file, offset, size);
    }
    // Asks the processor to fetch bytes [offset, offset + size) of a cached
    // page before they are read (a walk's records some steps ahead, which
    // lie anywhere in NAME.DAT); nothing when the page is not cached.
    void prefetch(int file, int64_t offset, size_t size) const {
        const int64_t page = offset / static_cast<int64_t>(kBlockSize),
                      within = offset % static_cast<int64_t>(kBlockSize);
        if (within + static_cast<int64_t>(size) > static_cast<int64_t>(kBlockSize)) return;
        if (const Page* p = present(file, page, offset + static_cast<int64_t>(size)))
            for (int64_t at = within & ~int64_t{63}; at < within + static_cast<int64_t>(size); at += 64)
                __builtin_prefetch(p->data.data() + at);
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
    uint64_t lock_calls = 0;  // calls of the lock that may enter the kernel (fcntl, a wait for the mutex)

    // Whether no other program had the pair open when this pager opened it
    // (the open lock was free: after a power cut, nobody else has seen it
    // since). false for a pager whose journal may only be read.
    bool sole_opener() const { return sole_opener_; }
    // Whether the operation lock is the mutex (else the fcntl fallback).
    bool lock_by_mutex() const { return mutex_ != nullptr; }

    // Member by member: the reset test compares a state with a fresh one.
    friend bool operator==(const Pager&, const Pager&) = default;

private:
    // Left uninitialised in its slab until add_page gives it out: a slab's
    // memory is then touched only as far as pages are used.
    // The original of a changed page lies in originals_ (a clean page, the
    // common one, is then its bytes and a few more: twice as many fit in
    // the processor's caches); a page starts on a cache line.
    struct alignas(64) Page {
        Block data;
        uint32_t original;  // index in originals_, set when the page is first changed
        bool dirty;
        uint8_t marks;  // see cached_page
    };
    static uint64_t page_key(int file, int64_t page) {
        return (static_cast<uint64_t>(file) << 40) | static_cast<uint64_t>(page);
    }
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
        if (number < 0 || static_cast<uint64_t>(number) >= d.size() || length_[static_cast<size_t>(file)] < end)
            return nullptr;
        return d[static_cast<size_t>(number)];
    }
    const Block* cached_page_slow(int file, int64_t number, uint8_t*& marks);
    const uint8_t* cached_bytes_slow(int file, int64_t offset, size_t size);
    Page* cached(int file, int64_t number);
    // A page that is not cached yet, with the given bytes (zeros: null).
    Page* add_page(int file, int64_t number, const uint8_t* bytes);
    Page& dirty_page(uint64_t key) {
        return *cached(static_cast<int>(key >> 40), static_cast<int64_t>(key & ((uint64_t{1} << 40) - 1)));
    }
    void forget_page(uint64_t key);
    void forget_pages();
    // The cache of a pair that was closed, kept for its next open in this
    // process (a report run again, a walk after the gets): taken back at
    // the first lock only when the pair is as it was left. What tells:
    // device and inode of NAME.IDX, NAME.DAT and NAME.JNL (files put in
    // place of the pair), the change counter (a commit by any program that
    // keeps the journal), the two files' lengths and change times (a
    // program that keeps none: every write sets the change time, and no
    // program can set it back, as one can the modification time). A cache
    // is kept only when the files were last changed before the current
    // tick of the coarse clock that stamps them, so that any later write
    // gives them a later time. Its pages count
    // against kMaxKeptPages with the live ones; the oldest goes first.
    struct FileId {
        uint64_t device = 0, inode = 0;
        friend bool operator==(const FileId&, const FileId&) = default;
    };
    struct Retained {
        std::array<FileId, 3> ids{};  // NAME.IDX, NAME.DAT, NAME.JNL
        uint64_t counter = 0;
        std::array<int64_t, 2> length{}, changed{};  // change times, nanoseconds
        std::array<std::vector<Page*>, 2> direct;
        std::unordered_map<uint64_t, Page*> far;
        size_t pages = 0;
        friend bool operator==(const Retained&, const Retained&) = default;
    };
    // The files' ids, lengths and times now (false: a `stat` failed).
    bool file_state(Retained& r) const;
    void retain_cache();
    // At the first lock after the attach, the counter just read: takes the
    // pair's kept cache back when it still describes the pair (never when
    // a recovery is due), and forgets it otherwise.
    void take_retained(uint64_t counter, bool hot);
    void forget_retained(size_t i);
    bool acquire(LockKind kind);
    // The fcntl lock of `length` bytes from `byte`, waited for.
    bool wait_for_lock(int64_t byte, short type, int64_t length = 1);
    // Tries `attempt` until it has the lock, fails or the wait is given up
    // (told as the header says). attempt(ms) returns 1 when it has the
    // lock, 0 when it is busy (after waiting up to ms for it), -1 when it
    // failed.
    template <typename Attempt>
    bool wait_for(Attempt attempt);
    // The mutex at the open (the open lock held): false when a wait for a
    // lock of it was given up or failed; a pager that cannot use it is
    // left with the fallback.
    bool start_mutex();
    // Makes the mutex anew when no other program has the pair open (it
    // takes the open lock exclusively for the moment, if not held so).
    void remake_mutex_if_alone();
    void map_control();
    bool read_control(uint64_t& counter, bool& hot);
    bool recover();
    bool read_through();
    int raw_write(int fd, int64_t offset, std::span<const uint8_t> bytes);
    bool sync_fd(int fd);
    // The redo log (pager.cpp). Whether the control page's words describe
    // the log (then log_epoch_ and log_end_ are set from them).
    bool log_state_sound();
    bool log_pending() const;
    // Replays records (rolls the log forward, or reads it through into the
    // cache when the pager cannot write): every record of the newest mark's
    // epoch, or only the one in progress. false: damaged or a write failed.
    bool replay_log(bool whole);
    // Everything in the log is in the files: makes them durable (unless
    // files is false: they are not the pager's) and starts a new epoch (a
    // mark of it).
    bool checkpoint(uint64_t counter, bool files = true);
    // At the close: the last pager that has the pair open checkpoints.
    void close_log();
    void set_word(size_t word, uint64_t value);
    uint64_t word(size_t word) const;
    void set_counter(uint64_t counter);
    // The record of the commit in progress (sorted dirty pages) into log_buffer_.
    void record_of_commit(uint64_t seq);
    // The record into the log at `at`; void_record voids it.
    bool write_log(int64_t at);
    bool void_record(int64_t at);
    // The changed pages (or their originals) into the files, and the cut of
    // a file that changed length.
    bool write_dirty_pages(bool original = false);
    // The sums of the changed pages, as they read back.
    void sum_dirty_pages();

    // The pair as it is now: with the files' lengths and times from the
    // system (`stat`), or without (after a commit, whose lengths the pager
    // knows).
    PairIdentity identity(bool stat);

    std::array<int, 2> fds_{-1, -1};
    std::array<uint64_t, 2> inodes_{};
    PageSums sums_;
    bool sums_stale_ = true;
    SumDamage sum_damage_;
    BlockFile jnl_;
    int owner_ = 0;  // the process whose locks these are, as this_process() counts (a forked child's are its parent's)
    bool open_locked_ = false;  // the open lock is held
    bool sole_opener_ = false;
    bool open_exclusive_ = false;       // the open lock is held exclusively (a repair)
    pthread_mutex_t* mutex_ = nullptr;  // the operation lock in the shared mapping; null: the fcntl fallback
    bool gave_up_ = false;
    bool journal_damaged_ = false;
    bool overlay_ = false;  // the cache holds a hot journal read through
    std::string jnl_path_;
    bool read_only_ = false;
    LockKind lock_ = LockKind::none;
    uint64_t counter_ = 0;  // the change counter seen last
    bool counter_known_ = false;
    std::array<int64_t, 2> length_{-1, -1};  // cached lengths (-1: unknown)
    std::array<int64_t, 2> start_length_{};  // lengths when the operation began
    bool writing_ = false;
    bool write_failed_ = false;
    bool fast_ = false;
    bool missed_ = false;
    const volatile uint8_t* control_ = nullptr;  // shared mapping of NAME.JNL's first page
    uint8_t* control_rw_ = nullptr;              // the same, when it may be written
    uint64_t log_epoch_ = 0;
    int64_t log_end_ = 0;
    int64_t log_file_end_ = 0;    // NAME.JNL is at least this long (0: not known)
    uint8_t* log_map_ = nullptr;  // NAME.JNL mapped shared, for the records
    bool log_known_ = false;      // log_epoch_ and log_end_ are the log's
    bool replayed_ = false;       // the last recovery wrote pages of the pair
    bool log_checked_ = false;    // this pager replayed or checkpointed the log since it was attached
    std::vector<uint8_t> log_buffer_;
    const volatile uint64_t* control_word_ = nullptr;  // the same mapping, its first 8 bytes as one word
    std::array<std::vector<Page*>, 2> direct_;
    std::unordered_map<uint64_t, Page*> far_;
    std::vector<std::unique_ptr<Page[]>> slabs_;
    size_t slab_used_ = 0;            // slab places handed out, in order
    std::vector<Page*> free_;         // places handed out and forgotten since
    std::vector<Retained> retained_;  // newest last
    size_t retained_pages_ = 0;
    size_t cached_pages_ = 0;
    uint64_t forgets_ = 0;
    uint32_t misses_ = 0;  // pages read from the files since the cache was emptied
    std::vector<uint64_t> dirty_;
    std::vector<Block> originals_;  // of the pages changed in the operation
    std::vector<uint8_t> read_buffer_;
};

// The fault-injection point of every write of the storage (the pager's and
// block_file's, and a repair's renames): counts the write and kills the
// process when told to.
void storage_write_point();
// A file's data synced to the disk (fdatasync), and a file cut to a length,
// as the io trace sees them. true when done.
bool storage_sync(int fd);
bool storage_cut(int fd, int64_t length);
