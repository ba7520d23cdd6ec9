// Keyed file access over NAME.DAT and the index of NAME.IDX.
#include "storage/index_check.h"
#include "storage/isam.h"
#include "storage/isam_cursor.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/file_services.h"
#include "base/settings.h"
#include "base/state_reset.h"
#include "storage/codec.h"
#include "storage/index_node.h"
#include "storage/repair.h"

namespace {

namespace L = index_layout;

using Record = std::array<uint8_t, kIsamMaxRecordSize>;

// Whether the bounds, the field map and the field buffers describe fields
// 1..n that lie inside a record of the given size.
bool fields_ok(int16_t n, std::span<char* const> fields, FieldBounds bounds, std::span<const int16_t> map,
               int16_t size) {
    if (size < 1 || size > kIsamMaxRecordSize || n < 0) return false;
    if (n == 0) return true;
    if (fields.size() <= static_cast<size_t>(n) || map.size() <= static_cast<size_t>(n)) return false;
    for (int i = 1; i <= n; ++i) {
        const int f = map[static_cast<size_t>(i)];
        if (f < 0 || static_cast<size_t>(f) + 1 >= bounds.size() || !fields[static_cast<size_t>(i)]) return false;
        const int lo = bounds[static_cast<size_t>(f)], hi = bounds[static_cast<size_t>(f) + 1];
        if (lo < 0 || hi < lo || hi > size) return false;
    }
    return true;
}

struct Call {
    int16_t n;
    std::span<char* const> fields;
    FieldBounds bounds;
    std::span<const int16_t> map;
    int16_t size;
};

// Notes damage of NAME.DAT met by the operation that runs.
void record_damaged(int32_t r, const std::string& why) {
    IndexState& x = storage_state().index;
    if (x.damage_found) return;
    x.damage_found = true;
    x.damage_file = 1;
    x.damage_block = r;
    x.damage = "record " + std::to_string(r) + ": " + why;
}

// Whether record r of the given size lies whole inside NAME.DAT, as a
// record a key points at must; damage when it does not.
bool record_inside(int32_t r, size_t size) {
    StorageState& st = storage_state();
    if (r < 1 || r > kIndexMaxUnit) {
        record_damaged(r, "a key points at a record number that no record file holds");
        return false;
    }
    const int64_t len = file_length(st.dat);
    if (len >= 0 && static_cast<int64_t>(r) * static_cast<int64_t>(size) > len) {
        record_damaged(r, "a key points at it, but it lies past the end of the file");
        return false;
    }
    return true;
}

// Record r; false when the read failed (the record buffer is then not to
// be used).
bool read_record(int32_t r, size_t size, Record& rec) {
    StorageState& st = storage_state();
    ++st.record_reads;
    return read_unit(size, st.dat, r, std::span<uint8_t>(rec.data(), size)) == static_cast<int>(size);
}

// The bytes of record r, which a key points at: in the cached page when
// the record lies in one (and so inside the file), else read into `joined`.
// nullptr when the record cannot be read or is damaged (noted).
const uint8_t* record_bytes(int32_t r, size_t size, Record& joined) {
    StorageState& st = storage_state();
    Pager* pager = st.dat.pager();
    if (pager && r >= 1 && r <= kIndexMaxUnit) {
        const uint8_t* bytes =
            pager->cached_bytes(st.dat.pager_file(), static_cast<int64_t>(r - 1) * static_cast<int64_t>(size), size);
        if (bytes) {
            ++st.record_reads;
            return bytes;
        }
    }
    if (!record_inside(r, size) || !read_record(r, size, joined)) return nullptr;
    return joined.data();
}

// Fills the fields 1..n of a call from a record's bytes.
void copy_fields(const Call& c, const uint8_t* bytes) {
    for (int i = 1; i <= c.n; ++i) {
        const int f = c.map[static_cast<size_t>(i)];
        const int lo = c.bounds[static_cast<size_t>(f)], hi = c.bounds[static_cast<size_t>(f) + 1];
        char* out = c.fields[static_cast<size_t>(i)];
        std::memcpy(out, bytes + lo, static_cast<size_t>(hi - lo));
        out[hi - lo] = '\0';
    }
}

bool free_record_shape(const Record& rec, int size) {
    return std::all_of(rec.begin() + 2, rec.begin() + size, [](uint8_t x) { return x == 0; });
}

// A record number for a new key: the head of the free-record list when it
// looks like a free record, else the next never-used number. 0 when full.
int32_t allocate_record(int16_t size) {
    StorageState& st = storage_state();
    Block h{};
    if (read_block(st.idx, 1, h) != static_cast<int>(kBlockSize)) return 0;
    const int32_t next = get_u16(h, L::next_record);
    const int32_t head = get_u16(h, L::free_record);
    int32_t r = 0;
    if (head != 0) {
        Record rec{};
        const bool read = head < next && read_unit(static_cast<size_t>(size), st.dat, head,
                                                   std::span<uint8_t>(rec.data(), static_cast<size_t>(size))) == size;
        const int32_t after = read ? get_u16(rec, 0) : -1;
        // A damaged list (a record in use, a loop onto itself, a number past
        // the counter) is dropped rather than followed into records in use.
        if (read && free_record_shape(rec, size) && after != head && after >= 0 && after < next) {
            r = head;
            put_s16(h, L::free_record, after);
        } else {
            put_s16(h, L::free_record, 0);
        }
    }
    if (r == 0) {
        if (next < 1 || next > kIndexMaxUnit) return 0;
        r = next;
        put_s16(h, L::next_record, next + 1);
    }
    write_block(st.idx, 1, h);
    return r;
}

void free_record(int32_t r, int16_t size) {
    StorageState& st = storage_state();
    Block h{};
    if (r < 1 || read_block(st.idx, 1, h) != static_cast<int>(kBlockSize)) return;
    // A record number the counter never gave out belongs to no record.
    if (r >= get_u16(h, L::next_record) || r > kIndexMaxUnit) return;
    Record rec{};
    put_s16(rec, 0, get_u16(h, L::free_record));
    ++st.record_writes;
    write_unit(static_cast<size_t>(size), st.dat, r, std::span<const uint8_t>(rec.data(), static_cast<size_t>(size)));
    put_s16(h, L::free_record, r);
    write_block(st.idx, 1, h);
}

int16_t store(const Call& c, const char* key) {
    StorageState& st = storage_state();
    const int len = key_length(key);
    if (len == 0) return 0;
    if (len > kIndexMaxKeyLength || !st.idx.is_open() || !st.dat.is_open()) return -1;
    int16_t r = 0, status = 0;
    // One descent: the insert below goes on from this search path.
    status = index_find_to_change(st.idx, key, &r);
    if (status < 0) return -1;
    if (status == 1 && r < 1) {
        // The key points at no record this file can hold: nothing is stored.
        record_damaged(r, "a key points at a record number that no record file holds");
        return -1;
    }
    const bool found = status == 1;
    Record rec{};
    const size_t size = static_cast<size_t>(c.size);
    if (found) {
        // The record the key names is rewritten only when it reads whole.
        if (!record_inside(r, size) || !read_record(r, size, rec)) return -1;
    } else {
        const int32_t nr = allocate_record(c.size);
        if (nr == 0) return -1;
        r = static_cast<int16_t>(nr);
    }
    // Exactly the field's width is copied, the bytes after the text's
    // terminator included.
    for (int i = 1; i <= c.n; ++i) {
        const int f = c.map[static_cast<size_t>(i)];
        const int lo = c.bounds[static_cast<size_t>(f)], hi = c.bounds[static_cast<size_t>(f) + 1];
        std::memcpy(rec.data() + lo, c.fields[static_cast<size_t>(i)], static_cast<size_t>(hi - lo));
    }
    ++st.record_writes;
    write_unit(size, st.dat, r, std::span<const uint8_t>(rec.data(), size));
    if (!found) {
        int16_t rr = r;
        if (index_call('I', 0, &rr, st.idx, key, key, nullptr, &status) < 0) {
            // The index refused the key: nothing of the operation is committed.
            return -1;
        }
    }
    return found ? 1 : 0;
}

int16_t remove(const Call& c, const char* key) {
    StorageState& st = storage_state();
    int16_t r = 0, status = 0;
    if (st.idx.is_open() && key_length(key) <= kIndexMaxKeyLength)
        index_call('D', 0, &r, st.idx, key, nullptr, nullptr, &status);
    if (status == 1 && c.size >= 1 && c.size <= kIsamMaxRecordSize) free_record(static_cast<uint16_t>(r), c.size);
    return status == 1 ? 1 : 0;
}

// ---- checks of the open ----

// Read through the pair's pager when the file has one (a hot journal read
// through stands for the file then).
bool all_zero(const BlockFile& f) {
    // A page at a time: the answer for most files is in their first page,
    // and no page past it is read (or checked against its sum).
    std::array<uint8_t, kBlockSize> buf{};
    for (int64_t at = 0;; at += static_cast<int64_t>(buf.size())) {
        const int got = f.pager() ? f.pager()->read(f.pager_file(), at, buf) : pread_all(f.fd(), at, buf);
        if (got <= 0) return got == 0;
        if (!std::all_of(buf.begin(), buf.begin() + got, [](uint8_t x) { return x == 0; })) return false;
    }
}

// Why the header of an index file that is not all zeros cannot be trusted,
// or an empty text.
std::string header_fault(const Block& h, int64_t len) {
    if (!std::equal(L::signature_bytes.begin(), L::signature_bytes.end(), h.begin() + L::signature))
        return "it has no index signature";
    if (len % static_cast<int64_t>(kBlockSize) != 0) return "its length is not a whole number of blocks";
    const int32_t next_block = get_u16(h, L::next_block), next_record = get_u16(h, L::next_record);
    if (next_block < 2 || next_block > kIndexMaxUnit + 1 || (next_block - 1) * int64_t{512} > len)
        return "its block counter does not fit the file";
    if (next_record < 1 || next_record > kIndexMaxUnit + 1) return "its record counter is out of range";
    const int32_t root = get_u16(h, L::roots), free_b = get_u16(h, L::free_block), free_r = get_u16(h, L::free_record);
    if (root != 0 && (root < 2 || root >= next_block)) return "its root lies outside the file";
    if (free_b != 0 && (free_b < 2 || free_b >= next_block)) return "its free-block list starts outside the file";
    if (free_r != 0 && free_r >= next_record) return "its free-record list starts outside the record file";
    return {};
}

// The fault of a pair: the file and why, in one text; the notice names the
// file and the repair tool in a line that fits the prompt line.
struct Fault {
    std::string file, why;
    bool empty() const { return why.empty(); }
    std::string text() const { return file + " is damaged: " + why; }
    std::string notice() const { return file + " is damaged and was not changed; repair it with orbdb"; }
};
Fault damage_text(const std::string& file, const std::string& why) { return {file, why}; }

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// After an operation: damage it met fails it, marks the pair (no store or
// delete from now on) and is told once, naming the file and the tool.
bool damage_told() {
    StorageState& st = storage_state();
    IndexState& x = st.index;
    if (const Pager::SumDamage d = st.pager.sum_damage(); d.found) {
        // A page that fails its sum: the clearest word of what is wrong.
        st.pager.clear_sum_damage();
        x.damage_found = true;
        x.damage_file = d.file;
        x.damage_block = static_cast<int32_t>(d.page + 1);
        x.damage = "bytes " + std::to_string(d.page * 512) + " to " + std::to_string(d.page * 512 + 511) +
                   " differ from their checksum in " + base_of(st.sum_path);
    }
    if (!x.damage_found) return false;
    if (!st.damaged) {
        st.damaged = true;
        const std::string& path = x.damage_file == 0 ? st.idx_path : st.dat_path;
        storage_notify(StorageEvent::damaged, Fault{base_of(path), x.damage}.notice());
    }
    return true;
}
// The common case inline: nothing met. A page's sum damage noted outside
// an operation (at a lock) is taken up by the next one.
inline bool damage_met() {
    const StorageState& st = storage_state();
    return (st.index.damage_found || st.pager.sum_damage().found) && damage_told();
}

// Whether the index holds a key: a signed header whose root is an internal
// node or a leaf with keys (read through the pager when there is one, so as
// the pair is after a rollback).
bool index_has_keys(const BlockFile& idx) {
    Block h{}, root{};
    if (!idx.is_open() || read_block(idx, 1, h) != static_cast<int>(kBlockSize)) return false;
    if (!std::equal(L::signature_bytes.begin(), L::signature_bytes.end(), h.begin() + L::signature)) return false;
    const int32_t r = get_u16(h, L::roots);
    if (r < 2 || read_block(idx, r, root) != static_cast<int>(kBlockSize)) return r != 0;
    return root[L::kind] != 0 || root[L::count] != 0;
}

// What O refuses, checked on open handles (the lock held when writable).
// A sound header settles the index at once; only an index whose header
// fails is read through to tell an empty one (all zeros) from a damaged one.
Fault pair_fault(const BlockFile& idx, const BlockFile& dat, const std::string& idx_name, const std::string& dat_name) {
    Block h{};
    const bool whole = idx.is_open() && read_block(idx, 1, h) == static_cast<int>(kBlockSize);
    const std::string why = whole ? header_fault(h, file_length(idx)) : std::string();
    if (!whole || !why.empty()) {
        if (!idx.is_open() || all_zero(idx)) {
            if (dat.is_open() && !all_zero(dat)) return damage_text(idx_name, "missing or empty beside records");
            return {};
        }
        return damage_text(idx_name, whole ? why : "its header cannot be read whole");
    }
    // The records of the keys are gone: nothing is read as a blank record.
    // (Sums that describe the pair tell without a read.)
    const auto dat_holds_data = [&] {
        Pager* pager = dat.pager();
        return dat.is_open() && ((pager && pager->holds_data(dat.pager_file())) || !all_zero(dat));
    };
    if (index_has_keys(idx) && !dat_holds_data())
        return damage_text(dat_name, "missing or empty beside an index with keys");
    return {};
}

int open_fd(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Removes the watches of the pair's files and keeps the instance for the
// next pair. An instance a forked child inherited is its parent's as well:
// the child gives its descriptor back and leaves the watches alone.
void unwatch_pair() {
    StorageState& st = storage_state();
    if (st.file_watch.is_open() && st.watch_process != ::getpid()) st.file_watch.close();
    for (int& w : st.watches) {
        if (w >= 0 && st.file_watch.is_open()) ::inotify_rm_watch(st.file_watch.fd(), w);
        w = -1;
    }
}

void close_pair() {
    StorageState& st = storage_state();
    st.pager.detach();
    st.dat.close();
    st.idx.close();
    st.usable = false;
    st.held = false;
    st.damaged = false;
    st.structure_checked = false;
    st.file_ids_known = false;
    unwatch_pair();
}

// Whether NAME.IDX has a signed header (a new list has none until its
// open stamps one).
bool index_signed() {
    Block h{};
    return read_block(storage_state().idx, 1, h) == static_cast<int>(kBlockSize) &&
           std::equal(L::signature_bytes.begin(), L::signature_bytes.end(), h.begin() + L::signature);
}

// A pair whose sums do not describe it (page_sums.h: none yet, or changed
// by a program that keeps none, or a commit cut off) is checked whole,
// once for each state of it; with the exclusive lock it is summed anew.
// false when the check found damage (told).
bool sums_ready(LockKind kind) {
    StorageState& st = storage_state();
    if (st.pager.sums_trusted()) return true;
    const uint64_t counter = st.pager.change_counter();
    if (!(st.structure_checked && st.structure_counter == counter) && index_signed()) {
        const IndexCheck c = index_check(st.idx, st.dat, 0);
        if (c.damaged()) {
            IndexState& x = st.index;
            x.damage_found = true;
            x.damage_file = 0;
            x.damage = c.violations.front();
            damage_met();
            // A pair opened only to be read (a dump) is read on as far as
            // each read's own checks allow.
            if (!st.reading) return false;
        }
    }
    st.structure_checked = true;
    st.structure_counter = counter;
    if (kind == LockKind::exclusive && st.pager.writable()) st.pager.rebuild_sums();
    return true;
}

// The lock for one call; released by the destructor unless held.
class CallLock {
public:
    explicit CallLock(LockKind kind) {
        StorageState& st = storage_state();
        // A read inside a batch finds the batch's exclusive lock taken: it
        // is the batch's to release, at its commit.
        nested_ = st.pager.lock_held() != LockKind::none;
        bool changed = false;
        ok_ = st.usable && st.pager.lock(kind, changed);
        if (ok_ && changed) {
            // Another program changed the pair: the root table is read again
            // and the node buffer no longer trusted.
            ok_ = index_reload(st.idx);
        }
        // A wait given up and a damaged journal were told as such, and a
        // header that failed its sum is damage.
        if (!ok_ && st.usable && st.pager.sum_damage().found) damage_told();
        else if (!ok_ && st.usable && !st.pager.gave_up() && !st.pager.journal_damaged())
            storage_notify(StorageEvent::failed, base_of(st.idx_path) + " cannot be locked or read");
        if (ok_ && !sums_ready(kind)) ok_ = false;
    }
    ~CallLock() {
        StorageState& st = storage_state();
        if (!st.held && !nested_) st.pager.unlock();
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool nested_ = false;
};

// News of the file watches below, counted by a signal the kernel sends
// when a watch has an event (O_ASYNC on its inotify descriptor), so that a
// write asks the kernel nothing while there is none. The signal is a
// real-time one the program leaves at its default (SA_RESTART: calls it
// interrupts go on); SIGIO, which the kernel sends instead when such
// signals overflow their queue, is counted too. Where either is taken by
// the program, or in a forked child (the signals go to the parent), the
// watch is read at each write instead.
std::atomic<uint64_t> g_watch_news{0};
std::atomic<int> g_watch_forks{0};

void count_watch_news(int) { g_watch_news.fetch_add(1, std::memory_order_relaxed); }

int watch_signal() {
    static const int sig = [] {
        if (::pthread_atfork(nullptr, nullptr, [] { g_watch_forks.fetch_add(1, std::memory_order_relaxed); }) != 0)
            return 0;
        const int rt = SIGRTMIN + 4;
        struct sigaction old {
        }, io{};
        if (rt > SIGRTMAX || ::sigaction(rt, nullptr, &old) != 0 || ::sigaction(SIGIO, nullptr, &io) != 0 ||
            (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL || (io.sa_flags & SA_SIGINFO) != 0 ||
            io.sa_handler != SIG_DFL)
            return 0;
        struct sigaction sa {};
        sa.sa_handler = count_watch_news;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (::sigaction(SIGIO, &sa, nullptr) != 0 || ::sigaction(rt, &sa, nullptr) != 0) return 0;
        return rt;
    }();
    return sig;
}

// The watch's events sent as the signal, to this process; false: not.
bool signal_watch(int fd) {
    const int sig = watch_signal();
    if (sig == 0) return false;
    struct f_owner_ex owner {};
    owner.type = F_OWNER_PID;
    owner.pid = ::getpid();
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETSIG, sig) == 0 && ::fcntl(fd, F_SETOWN_EX, &owner) == 0 &&
           ::fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

// Whether the names of the open pair still name its files: another program
// may have deleted the pair (the last transaction of a portfolio, an
// account) or put another one in its place since the open. A write into
// the open files then would be lost with them. The names are looked up
// (stat) at the first write, and again only when the system's watch of the
// two files (inotify) tells that one of them lost or gained a link (a
// delete, a rename over it), was moved, or had its attributes changed: a
// count of its signals that has not moved (or else a read of the watch
// that finds no news) stands for the two lookups. Where no watch can be
// had, every write looks the names up.
bool pair_in_place() {
    StorageState& st = storage_state();
    const auto drain = [&] {
        alignas(inotify_event) std::array<char, 4096> events;
        while (::read(st.file_watch.fd(), events.data(), events.size()) > 0) {}
    };
    if (st.file_ids_known && st.watches[0] >= 0) {
        if (st.watch_forks == g_watch_forks.load(std::memory_order_relaxed)) {
            const uint64_t news = g_watch_news.load(std::memory_order_acquire);
            if (news == st.watch_news) return true;
            st.watch_news = news;
            drain();
        } else if (st.watch_process != ::getpid()) {
            // A forked child's copy of its parent's instance, whose watches
            // the parent removes at its close: the child makes its own.
            unwatch_pair();
            st.file_ids_known = false;
        } else {
            alignas(inotify_event) std::array<char, 4096> events;
            if (::read(st.file_watch.fd(), events.data(), events.size()) < 0 && errno == EAGAIN) return true;
            drain();
        }
        // News: drained, and the names looked up below.
    }
    if (!st.file_ids_known) {
        // The watch first: what the names name from then on is told. An
        // instance kept from an earlier pair of this process is used again,
        // emptied of that pair's events; its signals stay set.
        unwatch_pair();
        if (st.file_watch.is_open()) {
            drain();
        } else {
            st.file_watch = BlockFile(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            st.watch_process = ::getpid();
            st.watch_forks = -1;
            if (st.file_watch.is_open() && signal_watch(st.file_watch.fd()))
                st.watch_forks = g_watch_forks.load(std::memory_order_relaxed);
        }
        constexpr uint32_t kNews = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
        if (st.file_watch.is_open()) {
            st.watches = {::inotify_add_watch(st.file_watch.fd(), st.idx_path.c_str(), kNews),
                          ::inotify_add_watch(st.file_watch.fd(), st.dat_path.c_str(), kNews)};
            if (st.watches[0] < 0 || st.watches[1] < 0) unwatch_pair();
        }
        st.watch_news = g_watch_news.load(std::memory_order_acquire);
        struct stat idx {
        }, dat{};
        if (::fstat(st.idx.fd(), &idx) != 0 || ::fstat(st.dat.fd(), &dat) != 0) return false;
        st.file_ids = {idx.st_dev, idx.st_ino, dat.st_dev, dat.st_ino};
        st.file_ids_known = true;
    }
    const auto named = [](const std::string& path, uint64_t dev, uint64_t ino) {
        struct stat s {};
        return ::stat(path.c_str(), &s) == 0 && s.st_dev == dev && s.st_ino == ino;
    };
    const bool in_place =
        named(st.idx_path, st.file_ids[0], st.file_ids[1]) && named(st.dat_path, st.file_ids[2], st.file_ids[3]);
    // Once the names name other files the watch says nothing of ours.
    if (!in_place) unwatch_pair();
    return in_place;
}

// Runs a write under the exclusive lock as one commit. A refused or failed
// operation commits nothing, and the index state is read again from the
// file, so that nothing in memory is newer than the pair.
template <typename Op>
int16_t write_operation(Op op) {
    StorageState& st = storage_state();
    if (!st.usable) return kIsamFailed;
    // Inside isam_batch: part of the batch's one commit.
    if (st.in_batch) return op();
    if (!isam_writable()) return kIsamFailed;
    CallLock lock(LockKind::exclusive);
    if (!lock.ok()) return kIsamFailed;
    if (!pair_in_place()) {
        storage_notify(StorageEvent::failed,
                       base_of(st.dat_path) + " was deleted or replaced by another program: nothing was stored");
        return kIsamFailed;
    }
    st.index.damage_found = false;
    st.pager.begin();
    const int16_t result = op();
    if (result < 0 || damage_met()) {
        // Nothing of an operation that met damage reaches the files.
        st.pager.discard();
        index_reload(st.idx);
        return st.index.damage_found ? kIsamFailed : result;
    }
    if (!st.pager.commit()) {
        index_reload(st.idx);
        storage_notify(StorageEvent::failed, base_of(st.dat_path) + " could not be written: nothing was stored");
        return kIsamFailed;
    }
    return result;
}

// A read: from the cache alone when no commit happened since its pages were
// read (pager.h), else under the shared lock.
// G, F and L find everything again from the root table, which no read
// changes; N and P go on from the node buffer and cursor, which a read that
// runs again must find as they were.
template <typename Op>
int16_t read_operation(Op op, bool steps) {
    StorageState& st = storage_state();
    if (!st.usable) return kIsamFailed;
    st.index.damage_found = false;
    if (!st.held && st.pager.fast_begin()) {
        IndexState& x = st.index;
        // A step saves the node buffer only when it replaces it (set_node).
        x.keep_node = steps;
        x.node_kept = false;
        const int32_t node_block = x.node_block;
        const int16_t cursor = x.cursor, leaf_level = x.leaf_level;
        const bool stale = x.node_stale, deferred = x.node_deferred;
        const int16_t result = op();
        x.keep_node = false;
        if (st.pager.fast_end()) return damage_met() ? kIsamFailed : result;
        // A page was missing: again, under the lock.
        x.damage_found = false;
        st.pager.clear_sum_damage();
        if (x.node_kept) x.node = x.kept_node;
        x.node_block = node_block;
        x.cursor = cursor;
        x.leaf_level = leaf_level;
        x.node_stale = stale;
        x.node_deferred = deferred;
    }
    CallLock lock(LockKind::shared);
    if (!lock.ok()) {
        st.index.node_block = 0;  // no walk goes on from a node half read
        return kIsamFailed;
    }
    const int16_t result = op();
    if (!damage_met()) return result;
    st.index.node_block = 0;  // no walk goes on from damage
    return kIsamFailed;
}

// Opens the file at path as named or, when nothing has that name, the one
// whose name differs from it only in case; path then holds the name
// resolve_path gives, also when neither exists (the name to create). A
// file opened only to be read must not be a directory. -1 when not opened,
// with errno (ENOENT: there is no such file).
int open_resolving(std::string& path, int flags) {
    int fd = open_fd(path, flags);
    if (fd < 0 && errno == ENOENT) {
        std::string resolved = resolve_path(path);
        if (resolved == path) {
            errno = ENOENT;
            return -1;
        }
        path = std::move(resolved);
        fd = open_fd(path, flags);
    }
    if (fd >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        struct stat s {};
        if (::fstat(fd, &s) != 0 || S_ISDIR(s.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return -1;
        }
    }
    return fd;
}

// The refusal of a pair whose file `missing` is not there beside the other.
bool refuse_missing(const std::string& missing, const char* beside) {
    StorageState& st = storage_state();
    const Fault fault = damage_text(base_of(missing), std::string("missing beside ") + beside);
    st.refusal = fault.text();
    storage_notify(StorageEvent::damaged, fault.notice());
    return false;
}

// A missing index beside records is damage, and so are missing records
// beside an index with keys: nothing is created then (refused, told). The
// files that are there are given open, or by their names.
bool both_files_or_neither(const BlockFile& idx, bool idx_there, const BlockFile& dat, bool dat_there) {
    StorageState& st = storage_state();
    if (!idx_there) {
        const BlockFile opened = dat.is_open() ? BlockFile() : open_existing_file(st.dat_path, OpenMode::read_only);
        const BlockFile& d = dat.is_open() ? dat : opened;
        if (d.is_open() && !all_zero(d)) return refuse_missing(st.idx_path, "records");
    } else if (!dat_there) {
        const BlockFile opened = idx.is_open() ? BlockFile() : open_existing_file(st.idx_path, OpenMode::read_only);
        if (index_has_keys(idx.is_open() ? idx : opened)) return refuse_missing(st.dat_path, "an index with keys");
    }
    return true;
}

// G, F, L, N, P through a cursor: the key copied back (but for G) when the
// index found one, the fields filled when the record was read.
int16_t read_letter(char letter, const Call& c, char* key) {
    IsamCursor cursor(c.size);
    int16_t r = 0;
    switch (letter) {
    case 'G': r = cursor.find(std::string_view(key, static_cast<size_t>(key_length(key)))); break;
    case 'F': r = cursor.first(); break;
    case 'L': r = cursor.last(); break;
    case 'N': r = cursor.next(); break;
    default: r = cursor.previous(); break;
    }
    if (letter != 'G' && cursor.key_found()) {
        const std::string_view k = cursor.key();
        std::copy(k.begin(), k.end(), key);
        key[k.size()] = '\0';
    }
    if (r > 0) copy_fields(c, cursor.record().data());
    return r;
}

// The journal first: it carries the locks. Its open lock is held until the
// close (a rebuild waits for that), and taking it waits for a rebuild that
// runs, so the files opened after it are the pair's. false: closed again.
bool open_journal(bool reading) {
    StorageState& st = storage_state();
    bool read_only = reading;
    // Opened for writing where it may be even by a pair opened for reading:
    // the operation lock lives in it (pager.h). Such a pager writes nothing
    // of it but the lock's own words.
    BlockFile jnl(open_resolving(st.jnl_path, O_RDWR));
    if (!jnl.is_open() && !read_only && errno == ENOENT) {
        // A pair without a journal (a new list, or one written by a program
        // that keeps none): nothing is made beside a pair that is refused.
        if (!both_files_or_neither({}, file_exists(st.idx_path) != 0, {}, file_exists(st.dat_path) != 0)) return false;
        jnl = BlockFile(open_fd(st.jnl_path, O_RDWR | O_CREAT, 0666));
        if (jnl.is_open()) sync_directory_of(st.jnl_path);
    }
    if (!jnl.is_open() && (!read_only || errno != ENOENT)) {
        jnl = BlockFile(open_fd(st.jnl_path, O_RDONLY));
        read_only = true;
    }
    struct stat js {};
    if (jnl.is_open() && (::fstat(jnl.fd(), &js) != 0 || !S_ISREG(js.st_mode))) jnl.close();
    if (!jnl.is_open()) read_only = true;
    if (!st.pager.attach_journal(std::move(jnl), st.jnl_path, read_only, LockKind::shared)) {
        close_pair();  // the wait was given up (told), or the lock failed
        return false;
    }
    return true;
}

// A rebuild killed while it swapped its new pair in is finished first; a
// pager that cannot write reads the new files where they still wait (the
// paths to open). false: closed again, told.
bool settle_swap(std::string& idx_path, std::string& dat_path) {
    StorageState& st = storage_state();
    if (!repair_swap_pending(st.pager)) return true;
    if (!st.pager.writable()) {
        dat_path = repair_pending_name(st.base_name, ".DAT");
        idx_path = repair_pending_name(st.base_name, ".IDX");
        return true;
    }
    if (!st.pager.lock_journal(LockKind::exclusive) || !repair_finish_swap(st.base_name, st.pager)) {
        close_pair();
        storage_notify(StorageEvent::failed, base_of(st.idx_path) + ": an interrupted rebuild cannot be finished");
        return false;
    }
    st.pager.unlock();
    st.dat_path = dat_path = resolve_path(st.base_name + ".DAT");
    st.idx_path = idx_path = resolve_path(st.base_name + ".IDX");
    return true;
}

// A fresh state for the pair NAME; its four names are resolved as the
// files are opened.
void start_pair_state(const char* name, bool reading) {
    StorageState& st = storage_state();
    st.index = IndexState{};
    st.reading = reading;
    st.refusal.clear();
    st.base_name = name;
    st.dat_path = st.base_name + ".DAT";
    st.idx_path = st.base_name + ".IDX";
    st.jnl_path = st.base_name + ".JNL";
    st.sum_path = st.base_name + ".SUM";
}

enum class FilesOpened { yes, refused, failed };

// Opens the two files of the pair and gives them to the pager; a missing
// one is made (one zero block) unless the other shows it lost. failed:
// they cannot be opened even to be read.
FilesOpened open_pair_files(std::string dat_path, std::string idx_path, bool reading) {
    StorageState& st = storage_state();
    const bool own_names = dat_path == st.dat_path && idx_path == st.idx_path;
    bool files_read_only = reading;
    const int flags = reading ? O_RDONLY : O_RDWR;
    int fd = open_resolving(dat_path, flags);
    const bool dat_there = fd >= 0 || errno != ENOENT;
    st.dat = BlockFile(fd);
    fd = open_resolving(idx_path, flags);
    const bool idx_there = fd >= 0 || errno != ENOENT;
    st.idx = BlockFile(fd);
    if (own_names) {
        st.dat_path = dat_path;
        st.idx_path = idx_path;
    }
    if (!dat_there || !idx_there) {
        if (!both_files_or_neither(st.idx, idx_there, st.dat, dat_there)) return FilesOpened::refused;
        if (!reading) {
            if (!dat_there) st.dat = open_data_file(dat_path);
            if (!idx_there) st.idx = open_data_file(idx_path);
        }
    }
    if (!reading && (!st.dat.is_open() || !st.idx.is_open())) {
        // Files that can only be read: the list is shown, never written.
        st.dat = BlockFile(open_resolving(dat_path, O_RDONLY));
        st.idx = BlockFile(open_resolving(idx_path, O_RDONLY));
        files_read_only = true;
    }
    if (!st.idx.is_open() || !st.dat.is_open()) return FilesOpened::failed;
    st.pager.attach_files(st.idx, st.dat, files_read_only);
    return FilesOpened::yes;
}

// The open stamps its date and time in the header under the open's
// exclusive lock, and a new list gets its header. A signed header changes
// in its stamp alone: nothing is written within the second of the last
// open's stamp, else the stamp is written in place (see
// Pager::write_in_place), without a journal; a new header, and the stamp
// with the power-loss setting on, are one journaled commit.
void stamp_header() {
    StorageState& st = storage_state();
    Block h{};
    if (read_block(st.idx, 1, h) == static_cast<int>(kBlockSize) &&
        std::equal(L::signature_bytes.begin(), L::signature_bytes.end(), h.begin() + L::signature)) {
        Block stamped = h;
        index_stamp_open(stamped);
        Pager::InPlace done = Pager::InPlace::done;
        if (stamped != h)
            done = st.pager.write_in_place(
                Pager::kIdx, L::open_date,
                std::span<const uint8_t>(stamped.data() + L::open_date, L::next_block - L::open_date));
        if (done != Pager::InPlace::not_taken) {
            index_reload(st.idx);
            if (done == Pager::InPlace::failed)
                storage_notify(StorageEvent::failed,
                               base_of(st.dat_path) + " could not be written: nothing was stored");
            return;
        }
    }
    st.index.damage_found = false;
    st.pager.begin();
    index_call('O', 0, nullptr, st.idx, nullptr, nullptr, nullptr, nullptr);
    if (damage_met()) {
        st.pager.discard();
        index_reload(st.idx);
    } else if (!st.pager.commit()) {
        index_reload(st.idx);
        storage_notify(StorageEvent::failed, base_of(st.dat_path) + " could not be written: nothing was stored");
    }
}

// Under one lock (exclusive when the pair can be written): the recovery of
// a hot journal, the checks of the pair, the sums made for a pair that has
// none, the header stamped (or, for reading, the root table loaded). false
// when the lock or the checks fail (the pair is closed).
bool recover_check_and_stamp(bool had_sums) {
    StorageState& st = storage_state();
    CallLock lock(st.pager.writable() ? LockKind::exclusive : LockKind::shared);
    if (!lock.ok()) {
        if (st.pager.journal_damaged())
            st.refusal = base_of(st.jnl_path) + " is damaged: a page of its last operation fails its checksum";
        close_pair();
        return false;
    }
    const Fault fault = pair_fault(st.idx, st.dat, base_of(st.idx_path), base_of(st.dat_path));
    if (!fault.empty()) {
        st.pager.unlock();
        close_pair();
        st.refusal = fault.text();
        storage_notify(StorageEvent::damaged, fault.notice());
        return false;
    }
    if (!st.pager.writable()) {
        index_reload(st.idx);
        return true;
    }
    if (!had_sums) {
        // A pair that passed the checks gets its sums (page_sums.h).
        st.pager.attach_sums(BlockFile(open_fd(st.sum_path, O_RDWR | O_CREAT, 0666)));
        if (!sums_ready(LockKind::exclusive)) return true;  // damage found (told)
    }
    stamp_header();
    return true;
}

int16_t open_pair(const char* name, bool reading) {
    StorageState& st = storage_state();
    close_pair();
    start_pair_state(name, reading);
    if (!open_journal(reading)) return kIsamFailed;
    std::string dat_path = st.dat_path, idx_path = st.idx_path;
    if (!settle_swap(idx_path, dat_path)) return kIsamFailed;
    switch (open_pair_files(dat_path, idx_path, reading)) {
    case FilesOpened::yes: break;
    case FilesOpened::refused: close_pair(); return kIsamFailed;
    case FilesOpened::failed: close_pair(); return -1;
    }
    // The sums, when there are any (a new NAME.SUM is made only for a pair
    // that passes the checks).
    BlockFile sums(open_resolving(st.sum_path, st.pager.writable() ? O_RDWR : O_RDONLY));
    const bool had_sums = sums.is_open();
    st.pager.attach_sums(std::move(sums));
    st.usable = true;
    if (!recover_check_and_stamp(had_sums)) return kIsamFailed;
    if (st.damaged && !reading) {
        // The structure was checked whole and found damaged (told).
        close_pair();
        return kIsamFailed;
    }
    st.index.node_stale = false;
    return static_cast<int16_t>(std::min(st.dat.fd(), 32767));
}

}  // namespace

void reset_storage_state() {
    close_pair();
    storage_state() = StorageState{};
}

std::string isam_damage(const std::string& base_name) {
    const BlockFile idx = open_existing_file(base_name + ".IDX", OpenMode::read_only);
    const BlockFile dat = open_existing_file(base_name + ".DAT", OpenMode::read_only);
    const Fault f =
        pair_fault(idx, dat, base_of(resolve_path(base_name + ".IDX")), base_of(resolve_path(base_name + ".DAT")));
    return f.empty() ? std::string() : f.text();
}

bool isam_writable() {
    StorageState& st = storage_state();
    if (!st.usable) return false;  // refused: told at the open
    if (st.damaged) {
        storage_notify(StorageEvent::damaged, Fault{base_of(st.idx_path), "damage was found in it"}.notice());
        return false;
    }
    if (st.pager.writable()) return true;
    storage_notify(StorageEvent::failed, base_of(st.dat_path) + " cannot be written: nothing was stored");
    return false;
}

int16_t isam_open_reading(const std::string& base_name) { return open_pair(base_name.c_str(), true); }

int16_t isam_hold(bool on, LockKind kind) {
    StorageState& st = storage_state();
    if (!on) {
        st.held = false;
        st.pager.unlock();
        return 1;
    }
    if (!st.usable || (kind == LockKind::exclusive && !st.pager.writable())) return kIsamFailed;
    CallLock lock(kind == LockKind::exclusive ? LockKind::exclusive : LockKind::shared);
    if (!lock.ok()) return kIsamFailed;
    st.held = true;
    return 1;
}

int16_t isam_batch(const std::function<int16_t()>& operations) {
    StorageState& st = storage_state();
    if (st.in_batch) return kIsamFailed;
    return write_operation([&] {
        st.in_batch = true;
        const int16_t result = operations();
        st.in_batch = false;
        return result;
    });
}

int16_t isam_clear() {
    StorageState& st = storage_state();
    if (!st.held || st.pager.lock_held() != LockKind::exclusive) return kIsamFailed;
    // One commit: both files are cut to one zero block and the index gets a
    // new header; the journal holds the whole old list, so a kill leaves the
    // old list or the new empty one, never a pair of zeros.
    return write_operation([&] {
        const Block zero{};
        for (BlockFile* f : {&st.idx, &st.dat}) {
            Pager* pager = f->pager();
            if (!pager || !pager->set_length(f->pager_file(), 0) || write_block(*f, 1, zero) < 0) return kIsamFailed;
        }
        const uint64_t block_reads = st.index.block_reads, block_writes = st.index.block_writes;
        st.index = IndexState{};
        st.index.block_reads = block_reads;
        st.index.block_writes = block_writes;
        index_call('O', 0, nullptr, st.idx, nullptr, nullptr, nullptr, nullptr);
        return int16_t{1};
    });
}

const std::string& isam_refusal() { return storage_state().refusal; }

bool isam_new_list() {
    const StorageState& st = storage_state();
    return st.usable && all_zero(st.idx);
}

int16_t isam_call(char letter, char* key, int16_t n, std::span<char* const> fields, FieldBounds bounds,
                  std::span<const int16_t> field_map, int16_t record_size) {
    const Call c{n, fields, bounds, field_map, record_size};
    switch (letter) {
    case 'O':
        if (!key) return -1;
        return open_pair(key, false);
    case 'C': close_pair(); return 0;
    case 'G':
    case 'F':
    case 'L':
    case 'N':
    case 'P':
        if (!key || !fields_ok(n, fields, bounds, field_map, record_size)) return -1;
        return read_letter(letter, c, key);
    case 'S':
        if (!key || !fields_ok(n, fields, bounds, field_map, record_size)) return -1;
        if (key_length(key) == 0) return 0;
        return write_operation([&] { return store(c, key); });
    case 'D':
        if (!key) return 0;
        return write_operation([&] { return remove(c, key); });
    default: return 0;
    }
}

// ---- the cursor ----

IsamCursor::IsamCursor(int16_t record_size) : size_(record_size) {}

// One read through the index (op fills the hit; 1 found) and the record
// the hit names, as read_operation runs reads.
template <typename Op>
int16_t IsamCursor::read(Op op, bool steps) {
    if (size_ < 1 || size_ > kIsamMaxRecordSize) return -1;
    return read_operation(
        [&]() -> int16_t {
            key_found_ = false;
            key_ = {};
            record_ = {};
            IndexHit hit;
            if (op(hit) != 1) return 0;
            key_found_ = true;
            key_ = std::string_view(reinterpret_cast<const char*>(hit.key.data()), hit.key.size());
            // L on an emptied root leaf: the empty key with record 0.
            if (hit.key.empty()) return 0;
            const size_t size = static_cast<size_t>(size_);
            const uint8_t* bytes = record_bytes(hit.record, size, joined_);
            if (!bytes) return 0;
            record_ = std::span<const uint8_t>(bytes, size);
            return static_cast<int16_t>(hit.record);
        },
        steps);
}

int16_t IsamCursor::first() {
    return read([](IndexHit& h) { return index_edge(storage_state().idx, false, h); }, false);
}

int16_t IsamCursor::last() {
    return read([](IndexHit& h) { return index_edge(storage_state().idx, true, h); }, false);
}

// Steps of a walk ahead of which their records are fetched.
constexpr int kPrefetchSteps = 6;

// Most steps of a walk stay in the leaf of the node buffer and find their
// record in a cached page, with no commit since those pages were read: that
// step is taken here as the read would take it (the leaf was checked when
// it was read), without setting up a read that could run again. Anything
// else (the leaf's end, a page missing, another program's commit, damage
// noted) goes the whole way. false: nothing changed.
bool IsamCursor::step_in_leaf(bool forward, int16_t& result) {
    StorageState& st = storage_state();
    IndexState& x = st.index;
    if (!st.usable || st.held || x.node_block == 0 || x.node_stale || x.node_deferred || st.pager.sum_damage().found)
        return false;
    const Block& b = x.node;
    const int c = index_node::node_count(b);
    const int at = x.cursor + (forward ? 1 : -1);
    if (!index_node::is_leaf(b) || (forward ? x.cursor < 0 || at > c : at < 1 || x.cursor > c + 1)) return false;
    const int32_t r = index_node::ptr(b, at);
    Pager* pager = st.dat.pager();
    if (r < 1 || r > kIndexMaxUnit || size_ < 1 || size_ > kIsamMaxRecordSize || !pager || !st.pager.fast_begin())
        return false;
    const size_t size = static_cast<size_t>(size_);
    const uint8_t* bytes =
        pager->cached_bytes(st.dat.pager_file(), static_cast<int64_t>(r - 1) * static_cast<int64_t>(size), size);
    if (!st.pager.fast_end() || !bytes) return false;
    // The records of a leaf lie anywhere in NAME.DAT, its neighbour leaf
    // anywhere in NAME.IDX: the record kPrefetchSteps on (all of them up
    // to it at the first step in the leaf) and, near the leaf's end, the
    // next leaf are fetched into the processor's cache while these steps
    // run. Nothing is read from the files for it.
    const int ahead = at + (forward ? kPrefetchSteps : -kPrefetchSteps);
    const bool first_step = forward ? at == 2 : at == c - 1;
    for (int i = first_step ? at + (forward ? 1 : -1) : ahead; forward ? i <= ahead : i >= ahead; i += forward ? 1 : -1)
        if (i >= 1 && i <= c)
            if (const int32_t a = index_node::ptr(b, i); a >= 1 && a <= kIndexMaxUnit)
                pager->prefetch(st.dat.pager_file(), static_cast<int64_t>(a - 1) * static_cast<int64_t>(size), size);
    if (ahead == (forward ? c : 1))
        if (const int32_t n = index_node::link(b, forward ? L::right : L::left); n >= 1)
            st.pager.prefetch(st.idx.pager_file(), static_cast<int64_t>(n - 1) * static_cast<int64_t>(kBlockSize),
                              kBlockSize);
    ++st.record_reads;
    x.damage_found = false;
    x.cursor = static_cast<int16_t>(at);
    const std::span<const uint8_t> k = index_node::node_key(b, at);
    key_found_ = true;
    key_ = std::string_view(reinterpret_cast<const char*>(k.data()), k.size());
    record_ = std::span<const uint8_t>(bytes, size);
    result = static_cast<int16_t>(r);
    return true;
}

int16_t IsamCursor::next() {
    int16_t r = 0;
    if (step_in_leaf(true, r)) return r;
    return read([](IndexHit& h) { return index_step(storage_state().idx, true, h); }, true);
}

int16_t IsamCursor::previous() {
    int16_t r = 0;
    if (step_in_leaf(false, r)) return r;
    return read([](IndexHit& h) { return index_step(storage_state().idx, false, h); }, true);
}

namespace {
std::span<const uint8_t> key_bytes(std::string_view key) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}
}  // namespace

int16_t IsamCursor::find(std::string_view key) {
    const int16_t r =
        read([&](IndexHit& h) { return index_find(storage_state().idx, key_bytes(key), true, h); }, false);
    return r > 0 ? int16_t{1} : r;
}

int16_t IsamCursor::next_after(std::string_view key) {
    if (storage_state().usable && index_stands_on(key_bytes(key))) return next();
    const int16_t r = seek(key);
    return r > 0 && key_ == key ? next() : r;
}

int16_t IsamCursor::seek(std::string_view key) {
    if (key.empty()) return first();
    return read([&](IndexHit& h) { return index_find(storage_state().idx, key_bytes(key), false, h); }, false);
}
