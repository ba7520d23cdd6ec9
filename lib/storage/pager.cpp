// The pager of a keyed pair (the commit, the recovery, the locks and the
// layout of NAME.JNL: pager.h).
#include "storage/pager.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <thread>

#include "base/installation_settings.h"
#include "base/state_reset.h"
#include "storage/codec.h"

namespace {

constexpr int64_t kPage = static_cast<int64_t>(kBlockSize);
constexpr int64_t kJournalAt = 512;
constexpr std::array<uint8_t, 8> kMagic{'O', 'R', 'B', 'J', 'N', 'L', '0', '2'};
constexpr std::array<uint8_t, 8> kMagicV1{'O', 'R', 'B', 'J', 'N', 'L', '0', '1'};
// Header bytes 512..555: magic, count, two lengths, the commit's change
// counter, the checksum of bytes 520..547; then the entries.
constexpr size_t kHeaderSize = 44;
constexpr size_t kEntrySize = 16 + kBlockSize;
constexpr size_t kHeaderSizeV1 = 36;
constexpr size_t kEntrySizeV1 = 8 + kBlockSize;
constexpr uint32_t kMaxEntries = 2u * 32768u;
// Clean pages kept between operations, at most (8 MB).
constexpr size_t kMaxCachedPages = 16384;
// The same with the caches of closed pairs kept (Pager::Retained): about
// the memory the cache took when each page kept room for its original
// beside it; two pairs of 25,000 128-byte records fit.
constexpr size_t kMaxKeptPages = 2 * kMaxCachedPages;
// Closed pairs whose caches are kept (Pager::Retained).
constexpr size_t kMaxRetained = 4;
// Pages read in one transfer on a miss: the page alone, as a lookup wants
// (each page read is checked against its sum, so neighbours it does not
// need cost time); once kLookupMisses misses since the cache was emptied
// show a walk or a scan of the pair, the 64 KB run that holds it.
constexpr int64_t kLookupRun = 1;
constexpr int64_t kReadAhead = 128;
constexpr uint32_t kLookupMisses = 16;
constexpr size_t kControlMap = 4096;
// The bytes of NAME.JNL that carry the fcntl locks (pager.h).
constexpr int64_t kOperationLockByte = 0;
constexpr int64_t kOpenLockByte = 1;
constexpr int64_t kAttachLockByte = 2;
constexpr int64_t kPresenceFirst = int64_t{1} << 20;
constexpr int64_t kPresenceBytes = 256;
// The mutex in the first page (pager.h).
constexpr size_t kLockMagicAt = 64;
constexpr std::array<uint8_t, 8> kLockMagic{'O', 'R', 'B', 'L', 'C', 'K', '0', '1'};
constexpr size_t kMutexSizeAt = 72;
constexpr size_t kMutexAt = 128;
static_assert(sizeof(pthread_mutex_t) <= 64 && kMutexAt % alignof(pthread_mutex_t) == 0);

void put64(uint8_t* p, uint64_t v) { store_u64(p, v); }
uint64_t get64(const uint8_t* p) { return load_u64(p); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The checksum of the undo journals of earlier versions (and of repair's
// swap record): a 64-bit hash over a run of bytes, continued from h, eight
// bytes at a time (little-endian words), the tail byte by byte.
uint64_t checksum(uint64_t h, const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        h ^= get64(p + i);
        h *= 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    for (; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}
constexpr uint64_t kChecksumStart = 0xcbf29ce484222325ULL;

// The checksum of a journal entry (file, page number and the page's bytes),
// seeded with the commit's change counter so that an entry left by another
// commit does not pass.
uint64_t entry_checksum(uint64_t commit, const uint8_t* entry) {
    std::array<uint8_t, 8> c{};
    put64(c.data(), commit);
    const uint64_t h = checksum(checksum(kChecksumStart, c.data(), c.size()), entry, 8);
    return checksum(h, entry + 16, kBlockSize);
}

// The redo log (pager.h).
constexpr int64_t kLogAt = 4096;
constexpr size_t kStateAt = 256;  // the commit's words of the control page
enum : size_t { kStateMagicWord, kBootWord, kEpochWord, kEndWord, kPendingWord, kPendingAtWord };
constexpr std::array<size_t, 2> kMarkAt{384, 448};
constexpr size_t kMarkSize = 32;
constexpr std::array<uint8_t, 8> kStateMagic{'O', 'R', 'B', 'R', 'D', 'O', '0', '1'};
constexpr std::array<uint8_t, 8> kMarkMagic{'O', 'R', 'B', 'C', 'K', 'P', '0', '1'};
constexpr std::array<uint8_t, 8> kRecordMagic{'O', 'R', 'B', 'L', 'O', 'G', '0', '1'};
constexpr size_t kRecordHeader = 48;
constexpr size_t kRecordEntry = 8 + kBlockSize;
// A counter a replay after a restart sets lies this far past every one seen
// before, so that no page sums written before the restart (unsynced) are
// taken for the pair's.
constexpr uint64_t kRestartStep = uint64_t{1} << 32;
// NAME.JNL grows by runs of this many bytes (zeros).
constexpr int64_t kLogGrowth = 64 * 1024;
// The part of NAME.JNL whose records are written through a shared mapping.
constexpr size_t kLogMap = 4 << 20;

uint64_t magic_word(const std::array<uint8_t, 8>& m) { return get64(m.data()); }

// The id of this boot of the machine (a hash of the kernel's boot id; 0
// when it cannot be told), read once.
std::atomic<uint64_t> g_boot_salt{0};
uint64_t boot_id() {
    static const uint64_t id = [] {
        std::array<char, 64> text{};
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return uint64_t{0};
        const ssize_t n = ::read(fd, text.data(), text.size());
        ::close(fd);
        return n > 0 ? XXH3_64bits(text.data(), static_cast<size_t>(n)) : uint64_t{0};
    }();
    const uint64_t salt = g_boot_salt.load(std::memory_order_relaxed);
    return id == 0 ? 0 : id ^ salt;
}

uint64_t mark_checksum(const uint8_t* mark) { return XXH3_64bits(mark, kMarkSize - 8); }

// The newest sound checkpoint mark of the 256 bytes from kStateAt: false
// when neither slot is sound.
bool newest_mark(const uint8_t* state, uint64_t& epoch, uint64_t& counter) {
    bool found = false;
    for (size_t at : kMarkAt) {
        const uint8_t* m = state + (at - kStateAt);
        if (!std::equal(kMarkMagic.begin(), kMarkMagic.end(), m) || mark_checksum(m) != get64(m + 24)) continue;
        if (found && get64(m + 8) <= epoch) continue;
        found = true;
        epoch = get64(m + 8);
        counter = get64(m + 16);
    }
    return found;
}

// A record of the log as read back.
struct Record {
    uint64_t seq = 0;
    std::array<int64_t, 2> length{};
    uint32_t count = 0;
    size_t size() const { return kRecordHeader + static_cast<size_t>(count) * kRecordEntry + 8; }
};

// Of the record's bytes but its last 8 (the checksum), seeded with the epoch.
uint64_t record_checksum(uint64_t epoch, const uint8_t* r, size_t size) {
    return XXH3_64bits_withSeed(r, size - 8, epoch);
}

// Reads the record at `at` of `epoch` (with sequence number want, unless 0)
// into buf: sound (its checksum passes), or only plausible (its header
// could be one), or neither.
enum class RecordState { none, plausible, sound };
RecordState read_record(int fd, int64_t at, uint64_t epoch, uint64_t want, std::vector<uint8_t>& buf, Record& r) {
    buf.resize(kRecordHeader);
    if (pread_all(fd, at, buf) != static_cast<int>(kRecordHeader)) return RecordState::none;
    const uint8_t* h = buf.data();
    if (!std::equal(kRecordMagic.begin(), kRecordMagic.end(), h) || get64(h + 8) != epoch) return RecordState::none;
    r.seq = get64(h + 16);
    r.length = {static_cast<int64_t>(get64(h + 24)), static_cast<int64_t>(get64(h + 32))};
    r.count = get32(h + 40);
    if ((want != 0 && r.seq != want) || r.count > kMaxEntries || r.length[0] < 0 || r.length[1] < 0)
        return RecordState::none;
    buf.resize(r.size());
    if (pread_all(fd, at + static_cast<int64_t>(kRecordHeader),
                  std::span<uint8_t>(buf.data() + kRecordHeader, buf.size() - kRecordHeader)) !=
        static_cast<int>(buf.size() - kRecordHeader))
        return RecordState::plausible;
    if (record_checksum(epoch, buf.data(), buf.size()) != get64(buf.data() + buf.size() - 8))
        return RecordState::plausible;
    for (uint32_t i = 0; i < r.count; ++i)
        if (buf[kRecordHeader + i * kRecordEntry] > 1) return RecordState::plausible;
    return RecordState::sound;
}

// A hot journal as read back.
struct Journal {
    enum State { cut_off, damaged, sound } state = cut_off;
    std::array<int64_t, 2> length{};
    uint32_t count = 0;
    size_t entry_size = kEntrySize;
    std::vector<uint8_t> entries;
    const uint8_t* entry(uint32_t i) const { return entries.data() + static_cast<size_t>(i) * entry_size; }
    int file(uint32_t i) const { return entry(i)[0]; }
    int64_t number(uint32_t i) const { return get32(entry(i) + 4); }
    const uint8_t* bytes(uint32_t i) const { return entry(i) + entry_size - kBlockSize; }
};

// Reads the journal whose magic is at byte 512 (the order of the syncs:
// pager.h). cut_off: nothing of the pair changed, nothing to roll back.
Journal read_journal(int fd) {
    Journal j;
    std::array<uint8_t, kHeaderSize> h{};
    if (pread_all(fd, kJournalAt, h) < static_cast<int>(kHeaderSizeV1)) return j;
    const bool v1 = std::equal(kMagicV1.begin(), kMagicV1.end(), h.begin());
    if (!v1 && !std::equal(kMagic.begin(), kMagic.end(), h.begin())) return j;
    j.count = get32(h.data() + 8);
    j.length = {static_cast<int64_t>(get64(h.data() + 12)), static_cast<int64_t>(get64(h.data() + 20))};
    j.entry_size = v1 ? kEntrySizeV1 : kEntrySize;
    const size_t header = v1 ? kHeaderSizeV1 : kHeaderSize;
    // Version 2: a header torn while it was sealed is cut off; after a sound
    // seal, every entry was in the file before any page changed.
    const bool header_sound = v1 || checksum(kChecksumStart, h.data() + 8, 28) == get64(h.data() + 36);
    if (!header_sound) return j;
    const bool plausible = j.count <= kMaxEntries && j.length[0] >= 0 && j.length[1] >= 0;
    if (plausible) {
        j.entries.resize(static_cast<size_t>(j.count) * j.entry_size);
        if (pread_all(fd, kJournalAt + static_cast<int64_t>(header), j.entries) != static_cast<int>(j.entries.size()))
            j.entries.clear();
    }
    if (v1) {
        // One checksum of header and entries: a failure is a journal cut off.
        uint64_t sum = checksum(kChecksumStart, h.data() + 8, 20);
        sum = checksum(sum, j.entries.data(), j.entries.size());
        const bool whole = plausible && j.entries.size() == static_cast<size_t>(j.count) * j.entry_size;
        j.state = whole && sum == get64(h.data() + 28) ? Journal::sound : Journal::cut_off;
    } else {
        bool ok = plausible && j.entries.size() == static_cast<size_t>(j.count) * j.entry_size;
        const uint64_t commit = get64(h.data() + 28);
        for (uint32_t i = 0; ok && i < j.count; ++i)
            ok = j.file(i) <= 1 && entry_checksum(commit, j.entry(i)) == get64(j.entry(i) + 8);
        j.state = ok ? Journal::sound : Journal::damaged;
    }
    if (j.state == Journal::sound)
        for (uint32_t i = 0; i < j.count; ++i)
            if (j.file(i) > 1) j.state = Journal::damaged;
    return j;
}

struct NoticeState {
    StorageNotice notice;
    StorageWaitHook wait_hook;
    StorageIoTrace io_trace;
};
void reset_storage_settings();

// The settings and the notice hook share one reset, registered by whichever
// of the two is reached first.
constexpr const char* kSettingsStateName = "storage settings and notice";

NoticeState& notice_state() {
    static ResetState<NoticeState> state(kSettingsStateName, &reset_storage_settings);
    return state.value;
}

void reset_storage_settings() {
    storage_settings() = StorageSettings{};
    notice_state() = NoticeState{};
}

int64_t fd_length(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// An open-file-description lock on `length` bytes from `byte`, without
// waiting: true when had; false with errno EAGAIN or EACCES when another
// holds it.
bool ofd_lock(int fd, int64_t byte, short type, int64_t length = 1) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(byte);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

std::string file_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

StorageSettings& storage_settings() {
    static ResetState<StorageSettings> state(kSettingsStateName, &reset_storage_settings);
    return state.value;
}

void set_storage_notice(StorageNotice notice) { notice_state().notice = std::move(notice); }
void set_storage_wait_hook(StorageWaitHook hook) { notice_state().wait_hook = std::move(hook); }
void set_storage_io_trace(StorageIoTrace trace) { notice_state().io_trace = std::move(trace); }

void storage_trace(const StorageIo& io) {
    if (notice_state().io_trace) notice_state().io_trace(io);
}

void storage_notify(StorageEvent event, const std::string& text) {
    if (notice_state().notice) notice_state().notice(event, text);
}

// Simulates a crash at a chosen write: with kill_at_write at 3 the third call ends the process.
// SIGKILL cannot be caught, so no destructor or rollback runs, and recovery is left to the next
// program that takes the lock. Zero turns this off.
void storage_write_point() {
    StorageSettings& s = storage_settings();
    ++s.writes_done;
    if (s.kill_at_write > 0 && s.writes_done >= s.kill_at_write) ::kill(::getpid(), SIGKILL);
}

bool storage_sync(int fd) {
    storage_trace(StorageIo{StorageIo::Kind::sync, fd, 0, {}});
    return ::fdatasync(fd) == 0;
}

bool storage_cut(int fd, int64_t length) {
    storage_trace(StorageIo{StorageIo::Kind::cut, fd, length, {}});
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

void storage_simulate_restart() { g_boot_salt.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed); }

namespace {
// Counts the forks this process came out of, so that a pager tells its own
// locks from a parent's without a system call at each unlock.
std::atomic<int> g_forks{0};
int this_process() {
    static const bool counted = [] { return ::pthread_atfork(nullptr, nullptr, [] { ++g_forks; }) == 0; }();
    return counted ? g_forks.load(std::memory_order_relaxed) : -static_cast<int>(::getpid());
}
}  // namespace

bool Pager::attach_journal(BlockFile jnl, std::string jnl_path, bool read_only, LockKind open_kind) {
    detach();
    jnl_ = std::move(jnl);
    jnl_path_ = std::move(jnl_path);
    read_only_ = read_only;
    owner_ = this_process();
    counter_known_ = false;
    drop_cache();
    if (!jnl_.is_open() || open_kind == LockKind::none) return true;
    const int fd = jnl_.fd();
    // The open lock, tried exclusively first: had, nobody else has the pair
    // open. (A descriptor that may only read cannot take it exclusively:
    // EBADF, whoever holds it.)
    bool fd_writable = true;
    if (open_kind == LockKind::exclusive) {
        sole_opener_ = wait_for_lock(kOpenLockByte, F_WRLCK);
        if (!sole_opener_) {
            detach();
            return false;
        }
    } else {
        ++lock_calls;
        sole_opener_ = ofd_lock(fd, kOpenLockByte, F_WRLCK);
        fd_writable = sole_opener_ || errno != EBADF;
        if (!sole_opener_ && !wait_for_lock(kOpenLockByte, F_RDLCK)) {
            detach();
            return false;
        }
    }
    open_locked_ = true;
    open_exclusive_ = open_kind == LockKind::exclusive;
    bool ok = !fd_writable || storage_settings().fcntl_locks_only || start_mutex();
    if (ok && sole_opener_ && open_kind != LockKind::exclusive) {
        ++lock_calls;
        ok = ofd_lock(fd, kOpenLockByte, F_RDLCK);
    }
    if (!ok) detach();
    return ok;
}

namespace {

// A fresh robust, process-shared mutex in the mapped first page; its magic
// is written last.
bool make_mutex(uint8_t* page) {
    std::fill_n(page + kLockMagicAt, kLockMagic.size(), uint8_t{0});
    pthread_mutexattr_t attr;
    if (::pthread_mutexattr_init(&attr) != 0) return false;
    // Error-checking: a second lock by the holder fails instead of waiting
    // for ever.
    const bool set = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                     ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                     ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0;
    const bool made = set && ::pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(page + kMutexAt), &attr) == 0;
    ::pthread_mutexattr_destroy(&attr);
    if (!made) return false;
    put32(page + kMutexSizeAt, static_cast<uint32_t>(sizeof(pthread_mutex_t)));
    std::copy(kLockMagic.begin(), kLockMagic.end(), page + kLockMagicAt);
    return true;
}

// What the lock's bytes of the first page hold: no mutex, one of this
// layout, or one of another (a program built for another word size).
enum class MutexFound { none, ours, other };
MutexFound mutex_found(const uint8_t* page) {
    if (!std::equal(kLockMagic.begin(), kLockMagic.end(), page + kLockMagicAt)) return MutexFound::none;
    return get32(page + kMutexSizeAt) == sizeof(pthread_mutex_t) ? MutexFound::ours : MutexFound::other;
}

// A file system that programs on other machines may share: a mutex in
// memory is not seen there, the fcntl locks are.
bool shared_file_system(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return true;
    switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x0BD00BD0:  // Lustre
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
        return true;
    default: return false;
    }
}

}  // namespace

void Pager::clear_lock_bytes(std::vector<uint8_t>& bytes) {
    constexpr size_t kLockEnd = 256;
    if (bytes.size() > kLockMagicAt)
        std::fill(bytes.begin() + kLockMagicAt, bytes.begin() + std::min(bytes.size(), kLockEnd), uint8_t{0});
}

bool Pager::start_mutex() {
    // A pager that may only read, alone with the pair, would have to make
    // the mutex: it keeps to the fallback.
    if (read_only_ && sole_opener_) return true;
    const int fd = jnl_.fd();
    if (shared_file_system(fd)) return true;
    // The sole opener holds the open lock exclusively; others check the
    // mutex one at a time.
    const bool serialise = !sole_opener_;
    if (serialise && !wait_for_lock(kAttachLockByte, F_WRLCK)) return false;
    // Byte 0 shared first: no fallback writer changes NAME.JNL from here on
    // (one in progress is waited for).
    const bool ok = wait_for_lock(kOperationLockByte, F_RDLCK);
    if (ok) {
        const int64_t len = fd_length(fd);
        const bool sized = len >= static_cast<int64_t>(kControlMap) ||
                           (!read_only_ && len >= 0 && ::ftruncate(fd, static_cast<off_t>(kControlMap)) == 0);
        void* m = sized ? ::mmap(nullptr, kControlMap, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (m != MAP_FAILED) {
            auto* page = static_cast<uint8_t*>(m);
            // A mutex of another layout may be in use by its programs: the
            // fallback, unless nobody else has the pair open.
            const MutexFound found = mutex_found(page);
            bool usable = found == MutexFound::ours;
            if (sole_opener_ || found == MutexFound::none) usable = !read_only_ && make_mutex(page);
            // The presence byte, which keeps fallback readers out.
            // (Tried from a place that differs between programs, without a
            // system call: where this pager lies in memory.)
            const int64_t first = static_cast<int64_t>((reinterpret_cast<uintptr_t>(this) >> 6) % kPresenceBytes);
            usable = usable && wait_for([&](int ms) {
                         if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                         for (int64_t i = 0; i < kPresenceBytes; ++i) {
                             ++lock_calls;
                             if (ofd_lock(fd, kPresenceFirst + (first + i) % kPresenceBytes, F_WRLCK)) return 1;
                             if (errno != EAGAIN && errno != EACCES) return -1;
                         }
                         return 0;
                     });
            if (usable) {
                control_ = page;
                control_word_ = static_cast<const volatile uint64_t*>(m);
                if (!read_only_) control_rw_ = page;  // the commit's words (redo log)
                mutex_ = reinterpret_cast<pthread_mutex_t*>(page + kMutexAt);
            } else {
                ::munmap(m, kControlMap);
            }
        }
        if (!mutex_) {
            // The fallback takes byte 0 for each operation.
            ++lock_calls;
            ofd_lock(fd, kOperationLockByte, F_UNLCK);
        }
    }
    if (serialise) {
        ++lock_calls;
        ofd_lock(fd, kAttachLockByte, F_UNLCK);
    }
    return ok && !gave_up_;
}

void Pager::attach_files(BlockFile& idx, BlockFile& dat, bool read_only) {
    read_only_ = read_only_ || read_only;
    fds_ = {idx.fd(), dat.fd()};
    inodes_ = {};  // taken with the files' lengths at the first lock (identity)
    idx.set_pager(this, kIdx);
    dat.set_pager(this, kDat);
    counter_known_ = false;
    drop_cache();
}

void Pager::detach() {
    if (writing_) discard();
    close_log();
    unlock();
    retain_cache();
    if (control_) ::munmap(const_cast<uint8_t*>(control_), kControlMap);
    control_ = nullptr;
    control_word_ = nullptr;
    control_rw_ = nullptr;
    log_known_ = false;
    log_file_end_ = 0;
    if (log_map_) ::munmap(log_map_, kLogMap);
    log_map_ = nullptr;
    log_checked_ = false;
    mutex_ = nullptr;
    fds_ = {-1, -1};
    // Closing the journal's descriptor gives the fcntl locks back (a forked
    // child's copy leaves its parent's alone).
    jnl_.close();
    sums_.detach();
    sum_damage_ = {};
    open_locked_ = false;
    sole_opener_ = false;
    open_exclusive_ = false;
    overlay_ = false;
    drop_cache();
}

void Pager::attach_sums(BlockFile sums) {
    sums_.attach(std::move(sums), writable());
    sums_stale_ = true;
}

PairIdentity Pager::identity(bool stat) {
    if (!stat) return PairIdentity{counter_, {length(kIdx), length(kDat)}, inodes_, {}};
    // One `stat` of each file gives its inode (an open file's never
    // changes), its length (kept as the cached one when none is known yet:
    // this runs under the lock, between operations) and its time.
    PairIdentity id{counter_, {-1, -1}, {}, {}};
    for (size_t f = 0; f < 2; ++f) {
        struct stat st {};
        if (::fstat(fds_[f], &st) != 0) {
            id.length[f] = length(static_cast<int>(f));
            continue;
        }
        inodes_[f] = static_cast<uint64_t>(st.st_ino);
        id.length[f] = static_cast<int64_t>(st.st_size);
        id.mtime[f] = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (length_[f] < 0 && !writing_) length_[f] = id.length[f];
    }
    id.inode = inodes_;
    return id;
}

bool Pager::sums_trusted() {
    if (sums_stale_) {
        // Sums are read only between operations, under the lock.
        if (writing_) return false;
        sums_.load(identity(true));
        sums_stale_ = false;
    }
    return sums_.trusted();
}

bool Pager::rebuild_sums() {
    if (writing_ || lock_ != LockKind::exclusive || !writable()) return false;
    sums_stale_ = false;
    return sums_.rebuild(fds_, identity(true));
}

void Pager::drop_cache() {
    sums_stale_ = true;
    forget_pages();
    dirty_.clear();
    originals_.clear();
    length_ = {-1, -1};
}

void Pager::map_control() {
    if (control_ || !jnl_.is_open() || fd_length(jnl_.fd()) < static_cast<int64_t>(kJournalAt + kMagic.size())) return;
    // Written (the commit's words, the counter) only by a pager that may write.
    const bool rw = !read_only_;
    void* m = ::mmap(nullptr, kControlMap, rw ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, jnl_.fd(), 0);
    if (m == MAP_FAILED) return;
    control_ = static_cast<const volatile uint8_t*>(m);
    control_word_ = static_cast<const volatile uint64_t*>(m);
    if (rw) control_rw_ = static_cast<uint8_t*>(m);
}

bool Pager::read_control(uint64_t& counter, bool& hot) {
    counter = 0;
    hot = false;
    if (!jnl_.is_open()) return true;
    map_control();
    std::array<uint8_t, kJournalAt + kHeaderSize> c{};
    if (control_) {
        for (size_t i = 0; i < 8; ++i) c[i] = control_[i];
        for (size_t i = 0; i < kMagic.size(); ++i) c[kJournalAt + i] = control_[kJournalAt + i];
    } else {
        ++file_reads;
        const int got = pread_all(jnl_.fd(), 0, c);
        if (got < 0) return false;
        if (got < static_cast<int>(kJournalAt + kMagic.size())) {
            // A journal too short to hold the control block gets one (zero
            // counter, cold), so that it can be mapped; only under the
            // exclusive lock, so that no commit's counter is overwritten.
            if (lock_ == LockKind::exclusive && writable()) {
                std::array<uint8_t, kJournalAt + kHeaderSize> init{};
                std::memcpy(init.data(), c.data(), 8);
                if (raw_write(jnl_.fd(), 0, init) != static_cast<int>(init.size())) return false;
                map_control();
            }
            counter = got >= 8 ? get64(c.data()) : 0;
            return true;
        }
    }
    counter = get64(c.data());
    const auto magic = c.begin() + kJournalAt;
    hot = std::equal(kMagic.begin(), kMagic.end(), magic) || std::equal(kMagicV1.begin(), kMagicV1.end(), magic);
    return true;
}

// Starts a read without taking the lock, when the mapped counter still equals the one the cache
// was filled under. No file may be touched in this mode: a page or length that is not in memory
// has to be fetched under a real lock. False means the caller must use lock().
bool Pager::fast_begin() {
    if (!control_ || !counter_known_ || writing_ || lock_ != LockKind::none) return false;
    // The counter in one load of the mapped word (little-endian in the file).
    uint64_t counter = *control_word_;
    if constexpr (std::endian::native != std::endian::little) {
        std::array<uint8_t, 8> c{};
        for (size_t i = 0; i < 8; ++i) c[i] = control_[i];
        counter = get64(c.data());
    }
    if (counter != counter_) return false;
    fast_ = true;
    missed_ = false;
    return true;
}

template <typename Attempt>
bool Pager::wait_for(Attempt attempt) {
    using Clock = std::chrono::steady_clock;
    gave_up_ = false;
    int got = attempt(0);
    if (got != 0) return got > 0;
    const StorageSettings& s = storage_settings();
    const Clock::time_point start = Clock::now();
    const Clock::time_point notice_at = start + std::chrono::milliseconds(s.wait_notice_ms);
    bool told = false;
    for (;;) {
        got = attempt(told ? 10 : 1);
        if (got > 0) {
            if (told) storage_notify(StorageEvent::wait_over, jnl_path_);
            return true;
        }
        if (got < 0) break;
        const Clock::time_point now = Clock::now();
        const bool limit = s.wait_limit_ms >= 0 && now - start >= std::chrono::milliseconds(s.wait_limit_ms);
        if (!told && (now >= notice_at || limit)) {
            // Longer than a moment: the user is told what the program waits for.
            told = true;
            storage_notify(StorageEvent::waiting, jnl_path_);
        }
        if (limit || (told && notice_state().wait_hook && notice_state().wait_hook())) {
            gave_up_ = true;
            break;
        }
    }
    if (told) storage_notify(StorageEvent::wait_over, jnl_path_);
    if (gave_up_) storage_notify(StorageEvent::gave_up, jnl_path_);
    return false;
}

bool Pager::wait_for_lock(int64_t byte, short type, int64_t length) {
    const int fd = jnl_.fd();
    return wait_for([&](int ms) {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ++lock_calls;
        if (ofd_lock(fd, byte, type, length)) return 1;
        return errno == EAGAIN || errno == EACCES ? 0 : -1;
    });
}

bool Pager::acquire(LockKind kind) {
    // The lock lives on the journal; a pair without one is read unlocked.
    if (!jnl_.is_open()) {
        lock_ = kind;
        return true;
    }
    if (mutex_) {
        // At once when free (no system call), else in waits of a few
        // milliseconds, so that the wait can be told and given up.
        int slices = 0;
        const bool got = wait_for([&](int ms) {
            int r = 0;
            if (ms == 0) {
                r = ::pthread_mutex_trylock(mutex_);
            } else {
                // A told wait (slices of more than 1 ms) looks now and then
                // whether this pager alone has the pair open: the mutex is
                // then held by nobody alive that the kernel knows of (a
                // holder gone with a power cut, while another program kept
                // the pair open since), and is made anew.
                if (ms > 1 && slices++ % 20 == 0) remake_mutex_if_alone();
                ++lock_calls;
                timespec until{};
                ::clock_gettime(CLOCK_MONOTONIC, &until);
                until.tv_nsec += static_cast<long>(ms) * 1000000L;
                until.tv_sec += until.tv_nsec / 1000000000L;
                until.tv_nsec %= 1000000000L;
                r = ::pthread_mutex_clocklock(mutex_, CLOCK_MONOTONIC, &until);
            }
            // A holder that was killed: its operation's journal is found hot
            // and recovered by the caller (lock).
            if (r == EOWNERDEAD) r = ::pthread_mutex_consistent(mutex_);
            if (r == 0) return 1;
            return r == EBUSY || r == ETIMEDOUT ? 0 : -1;
        });
        if (!got) return false;
    } else if (kind == LockKind::exclusive) {
        if (!wait_for_lock(kOperationLockByte, F_WRLCK)) return false;
    } else {
        // A fallback read: byte 0 against fallback writers, and the presence
        // bytes against pagers of the mutex.
        if (!wait_for_lock(kOperationLockByte, F_RDLCK)) return false;
        if (!wait_for_lock(kPresenceFirst, F_RDLCK, kPresenceBytes)) {
            ++lock_calls;
            ofd_lock(jnl_.fd(), kOperationLockByte, F_UNLCK);
            return false;
        }
    }
    lock_ = kind;
    return true;
}

bool Pager::lock(LockKind kind, bool& changed) {
    changed = false;
    journal_damaged_ = false;
    if (!attached()) return false;
    if (lock_ == LockKind::exclusive || (lock_ == LockKind::shared && kind == LockKind::shared)) return true;
    if (lock_ == LockKind::shared) unlock();
    if (overlay_) {
        // A journal read through stands for the files only under that lock.
        drop_cache();
        overlay_ = false;
        counter_known_ = false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!acquire(kind)) return false;
        uint64_t counter = 0;
        bool hot = false;
        if (!read_control(counter, hot)) {
            unlock();
            return false;
        }
        // A killed writer's operation (no live writer holds this lock), or a
        // log no pager has checked since the machine started: recovered
        // before anything is read, or read through.
        hot = hot || !log_state_sound() || log_pending();
        if (!counter_known_) take_retained(counter, hot);
        if (hot && !writable()) {
            if (!read_through()) {
                unlock();
                return false;
            }
            changed = changed || overlay_;
            if (overlay_) return true;
            hot = false;  // nothing to read through: the files are the pair
        }
        if (hot) {
            // Changed when the recovery wrote pages of the pair or another
            // process committed since (a log that only gets its first mark
            // changes nothing).
            const bool known = counter_known_;
            const uint64_t before = counter_;
            if (kind != LockKind::exclusive) {
                unlock();
                if (!acquire(LockKind::exclusive)) return false;
                if (!read_control(counter, hot) || !recover()) {
                    unlock();
                    return false;
                }
                changed = changed || replayed_ || (known && counter_ != before);
                unlock();
                continue;
            }
            if (!recover()) {
                unlock();
                return false;
            }
            changed = changed || replayed_ || (known && counter_ != before);
            return true;
        }
        if (!counter_known_ || counter != counter_) {
            if (counter_known_) changed = true;
            drop_cache();
            counter_ = counter;
            counter_known_ = true;
        }
        return true;
    }
    return false;
}

void Pager::remake_mutex_if_alone() {
    const int fd = jnl_.fd();
    ++lock_calls;
    if (!open_exclusive_ && !ofd_lock(fd, kOpenLockByte, F_WRLCK)) return;
    make_mutex(const_cast<uint8_t*>(control_));
    if (open_exclusive_) return;
    ++lock_calls;
    ofd_lock(fd, kOpenLockByte, F_RDLCK);
}

void Pager::unlock() {
    if (lock_ == LockKind::none) return;
    // Pages read under the lock stay cached; the next lock tells whether
    // they are still the file's. A forked child leaves its parent's lock.
    if (jnl_.is_open() && owner_ == this_process()) {
        if (mutex_) {
            ::pthread_mutex_unlock(mutex_);
        } else {
            ++lock_calls;
            ofd_lock(jnl_.fd(), kOperationLockByte, F_UNLCK);
            if (lock_ == LockKind::shared) {
                ++lock_calls;
                ofd_lock(jnl_.fd(), kPresenceFirst, F_UNLCK, kPresenceBytes);
            }
        }
    }
    lock_ = LockKind::none;
}

namespace {

void tell_damaged_journal(const std::string& jnl_path) {
    storage_notify(StorageEvent::damaged,
                   file_part(jnl_path) + " is damaged and was not changed; repair it with orbdb");
}

}  // namespace

bool Pager::recover() {
    drop_cache();
    replayed_ = false;
    // An undo journal an earlier version left hot: rolled back.
    const Journal j = read_journal(jnl_.fd());
    if (j.state == Journal::damaged) {
        // The pair may hold half of a commit: refused, every byte kept.
        journal_damaged_ = true;
        tell_damaged_journal(jnl_path_);
        return false;
    }
    const bool undo = j.state == Journal::sound;
    if (undo) {
        replayed_ = true;
        for (uint32_t i = 0; i < j.count; ++i) {
            const int file = j.file(i);
            const int64_t at = j.number(i) * kPage;
            const int64_t n = std::min<int64_t>(kPage, j.length[static_cast<size_t>(file)] - at);
            if (n <= 0) continue;
            if (raw_write(fds_[static_cast<size_t>(file)], at,
                          std::span<const uint8_t>(j.bytes(i), static_cast<size_t>(n))) != n)
                return false;
        }
        for (int f = 0; f < 2; ++f) {
            const int fd = fds_[static_cast<size_t>(f)];
            if (fd_length(fd) != j.length[static_cast<size_t>(f)] && !storage_cut(fd, j.length[static_cast<size_t>(f)]))
                return false;
            if (!sync_fd(fd)) return false;
        }
    }
    uint64_t counter = 0;
    bool hot = false;
    read_control(counter, hot);
    if (hot) {
        // Cold again (a journal cut off, or rolled back), with a new counter.
        const std::array<uint8_t, 8> zero{};
        if (raw_write(jnl_.fd(), kJournalAt, zero) != static_cast<int>(zero.size())) return false;
        sync_fd(jnl_.fd());
        set_counter(++counter);
    }
    // The redo log rolled forward; after an undo journal (an earlier
    // version changed the pair since) none of its records is replayed.
    if (control_rw_) {
        if (undo) {
            if (!checkpoint(counter)) return false;
        } else if (!log_state_sound()) {
            if (!replay_log(true)) return false;
        } else if (log_pending() && !replay_log(false)) {
            return false;
        }
        read_control(counter, hot);
    }
    counter_ = counter;
    counter_known_ = true;
    return true;
}

namespace {
constexpr std::array<uint8_t, 8> kSwapMagic{'O', 'R', 'B', 'S', 'W', 'P', '0', '1'};
constexpr size_t kMaxSwapPayload = 400;
}  // namespace

bool Pager::write_swap_record(std::span<const uint8_t> payload) {
    if (!writable() || lock_ != LockKind::exclusive || payload.size() > kMaxSwapPayload) return false;
    // Magic, payload length (2 bytes), payload, checksum of length and payload.
    std::vector<uint8_t> r(kSwapMagic.begin(), kSwapMagic.end());
    r.push_back(static_cast<uint8_t>(payload.size()));
    r.push_back(static_cast<uint8_t>(payload.size() >> 8));
    r.insert(r.end(), payload.begin(), payload.end());
    r.resize(r.size() + 8);
    put64(r.data() + r.size() - 8, checksum(kChecksumStart, r.data() + 8, r.size() - 16));
    return raw_write(jnl_.fd(), kJournalAt, r) == static_cast<int>(r.size()) && storage_sync(jnl_.fd());
}

bool Pager::read_swap_record(std::vector<uint8_t>& payload) {
    payload.clear();
    if (!jnl_.is_open()) return false;
    if (control_) {
        // Mapped: no magic there, no record (nothing read, as at every open).
        for (size_t i = 0; i < kSwapMagic.size(); ++i)
            if (control_[kJournalAt + i] != kSwapMagic[i]) return false;
    }
    std::array<uint8_t, 8 + 2 + kMaxSwapPayload + 8> r{};
    const int got = pread_all(jnl_.fd(), kJournalAt, r);
    if (got < 18 || !std::equal(kSwapMagic.begin(), kSwapMagic.end(), r.begin())) return false;
    const size_t n = static_cast<size_t>(r[8]) | static_cast<size_t>(r[9]) << 8;
    if (n > kMaxSwapPayload || static_cast<size_t>(got) < 18 + n) return false;
    if (checksum(kChecksumStart, r.data() + 8, 2 + n) != get64(r.data() + 10 + n)) return false;
    payload.assign(r.begin() + 10, r.begin() + 10 + static_cast<std::ptrdiff_t>(n));
    return true;
}

bool Pager::clear_swap_record() {
    if (!writable() || lock_ != LockKind::exclusive) return false;
    uint64_t counter = 0;
    bool hot = false;
    if (!read_control(counter, hot)) return false;
    const std::array<uint8_t, 8> zero{};
    if (raw_write(jnl_.fd(), kJournalAt, zero) != static_cast<int>(zero.size()) || !storage_sync(jnl_.fd()))
        return false;
    // Files put in place of the pair (synced by the swap): no record of
    // the log is theirs.
    set_counter(counter + 1);
    if (control_rw_ && !checkpoint(counter + 1, false)) return false;
    counter_known_ = false;
    drop_cache();
    return true;
}

bool Pager::read_through() {
    const Journal j = read_journal(jnl_.fd());
    if (j.state == Journal::damaged) {
        journal_damaged_ = true;
        tell_damaged_journal(jnl_path_);
        return false;
    }
    if (j.state != Journal::sound) return replay_log(!log_state_sound());  // the log, read through
    drop_cache();
    counter_known_ = false;
    for (uint32_t i = 0; i < j.count; ++i) {
        const int file = j.file(i);
        const int64_t at = j.number(i) * kPage;
        const int64_t n = std::min<int64_t>(kPage, j.length[static_cast<size_t>(file)] - at);
        if (n <= 0 || cached(file, j.number(i))) continue;
        Block b{};
        std::memcpy(b.data(), j.bytes(i), static_cast<size_t>(n));
        add_page(file, j.number(i), b.data());
    }
    length_ = j.length;
    overlay_ = true;
    return true;
}

int Pager::raw_write(int fd, int64_t offset, std::span<const uint8_t> bytes) {
    ++file_writes;
    return pwrite_all(fd, offset, bytes);
}

bool Pager::sync_fd(int fd) { return !installation_settings().power_loss || storage_sync(fd); }

// The length as this operation sees it: write() may have raised it beyond what the file has on
// disk until commit().
int64_t Pager::length(int file) {
    int64_t& len = length_[static_cast<size_t>(file)];
    if (len < 0) len = fd_length(fds_[static_cast<size_t>(file)]);
    return len;
}

// Looks in memory and nowhere else. Low page numbers index a plain vector per file; the others go
// through the map far_.
Pager::Page* Pager::cached(int file, int64_t number) {
    if (number >= 0 && number < kDirectPages) {
        const std::vector<Page*>& d = direct_[static_cast<size_t>(file)];
        return static_cast<size_t>(number) < d.size() ? d[static_cast<size_t>(number)] : nullptr;
    }
    const auto it = far_.find(page_key(file, number));
    return it != far_.end() ? it->second : nullptr;
}

Pager::Page* Pager::add_page(int file, int64_t number, const uint8_t* bytes) {
    Page* p = nullptr;
    if (!free_.empty()) {
        p = free_.back();
        free_.pop_back();
    } else {
        if (slab_used_ == slabs_.size() * kSlabPages)
            slabs_.push_back(std::make_unique_for_overwrite<Page[]>(kSlabPages));
        p = &slabs_[slab_used_ / kSlabPages][slab_used_ % kSlabPages];
        ++slab_used_;
    }
    // The original is set when the page is first changed.
    if (bytes) std::memcpy(p->data.data(), bytes, kBlockSize);
    else p->data.fill(0);
    p->dirty = false;
    p->marks = 0;
    if (number >= 0 && number < kDirectPages) {
        std::vector<Page*>& d = direct_[static_cast<size_t>(file)];
        if (static_cast<size_t>(number) >= d.size()) d.resize(static_cast<size_t>(number) + 1, nullptr);
        d[static_cast<size_t>(number)] = p;
    } else {
        far_[page_key(file, number)] = p;
    }
    ++cached_pages_;
    return p;
}

void Pager::forget_page(uint64_t key) {
    const int file = static_cast<int>(key >> 40);
    const int64_t number = static_cast<int64_t>(key & ((uint64_t{1} << 40) - 1));
    Page* p = nullptr;
    if (number < kDirectPages) {
        std::vector<Page*>& d = direct_[static_cast<size_t>(file)];
        if (static_cast<size_t>(number) < d.size()) std::swap(p, d[static_cast<size_t>(number)]);
    } else if (const auto it = far_.find(key); it != far_.end()) {
        p = it->second;
        far_.erase(it);
    }
    if (!p) return;
    ++forgets_;
    free_.push_back(p);
    --cached_pages_;
}

void Pager::forget_pages() {
    ++forgets_;
    misses_ = 0;
    if (retained_.empty()) {
        free_.clear();
        slab_used_ = 0;
    } else {
        // The slabs hold kept caches too: only these places are free.
        for (const std::vector<Page*>& d : direct_)
            for (Page* p : d)
                if (p) free_.push_back(p);
        for (const auto& [key, p] : far_) free_.push_back(p);
    }
    for (std::vector<Page*>& d : direct_) d.clear();
    far_.clear();
    cached_pages_ = 0;
}

bool Pager::file_state(Retained& r) const {
    const std::array<int, 3> fds{fds_[0], fds_[1], jnl_.fd()};
    for (size_t f = 0; f < 3; ++f) {
        struct stat st {};
        if (fds[f] < 0 || ::fstat(fds[f], &st) != 0) return false;
        r.ids[f] = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        if (f < 2) {
            r.length[f] = static_cast<int64_t>(st.st_size);
            r.changed[f] = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        }
    }
    return true;
}

void Pager::retain_cache() {
    // Only the committed state under a known counter that no commit (in
    // progress or done) has passed since, with nothing read through.
    if (cached_pages_ == 0 || !counter_known_ || writing_ || overlay_ || !dirty_.empty() || sum_damage_.found ||
        !control_word_ || fds_[0] < 0 || fds_[1] < 0 || !jnl_.is_open() || owner_ != this_process() || log_pending())
        return;
    std::array<uint8_t, 8> c{};
    for (size_t i = 0; i < 8; ++i) c[i] = control_[i];
    if (get64(c.data()) != counter_) return;
    Retained r;
    if (!file_state(r) || r.length != length_) return;
    // A write after the last one within the same tick of the file system's
    // clock would leave the times as they are: such a cache is not kept.
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return;
    const int64_t tick = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (r.changed[0] >= tick || r.changed[1] >= tick) return;
    for (size_t i = retained_.size(); i-- > 0;)
        if (retained_[i].ids == r.ids) forget_retained(i);
    r.counter = counter_;
    r.direct = std::move(direct_);
    r.far = std::move(far_);
    r.pages = cached_pages_;
    direct_ = {};
    far_.clear();
    cached_pages_ = 0;
    retained_pages_ += r.pages;
    retained_.push_back(std::move(r));
    while (retained_.size() > kMaxRetained || retained_pages_ > kMaxKeptPages) forget_retained(0);
}

void Pager::take_retained(uint64_t counter, bool hot) {
    if (retained_.empty()) return;
    Retained now;
    if (!file_state(now)) return;
    for (size_t i = 0; i < retained_.size(); ++i) {
        Retained& r = retained_[i];
        if (r.ids != now.ids) continue;
        if (hot || cached_pages_ != 0 || r.counter != counter || r.length != now.length || r.changed != now.changed) {
            forget_retained(i);
            return;
        }
        ++forgets_;
        direct_ = std::move(r.direct);
        far_ = std::move(r.far);
        cached_pages_ = r.pages;
        retained_pages_ -= r.pages;
        length_ = r.length;
        counter_ = counter;
        counter_known_ = true;
        retained_.erase(retained_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void Pager::forget_retained(size_t i) {
    Retained& r = retained_[i];
    for (const std::vector<Page*>& d : r.direct)
        for (Page* p : d)
            if (p) free_.push_back(p);
    for (const auto& [key, p] : r.far) free_.push_back(p);
    retained_pages_ -= r.pages;
    retained_.erase(retained_.begin() + static_cast<std::ptrdiff_t>(i));
    if (retained_.empty() && cached_pages_ == 0) {
        free_.clear();
        slab_used_ = 0;
    }
}

Pager::Page* Pager::page(int file, int64_t number) {
    if (Page* p = cached(file, number)) return p;
    if (fast_) {
        missed_ = true;
        return nullptr;
    }
    while (!retained_.empty() && cached_pages_ + retained_pages_ >= kMaxKeptPages) forget_retained(0);
    if (!writing_ && !overlay_ && cached_pages_ >= kMaxCachedPages) forget_pages();
    const int64_t len = length(file);
    const int64_t at = number * kPage;
    if (at >= len) return add_page(file, number, nullptr);
    // A miss reads the run that holds the page (runs start at multiples of
    // their size), as far as it lies in the file, in one transfer. Pages
    // already cached (changed ones among them) are left as they are.
    const int64_t run_pages = misses_ < kLookupMisses ? kLookupRun : kReadAhead;
    ++misses_;
    const int64_t run_first = number - number % run_pages;
    const int64_t from = run_first * kPage;
    const int64_t bytes = std::min(run_pages * kPage, len - from);
    const int64_t run = (bytes + kPage - 1) / kPage;
    std::vector<uint8_t>& buf = read_buffer_;
    buf.resize(static_cast<size_t>(run * kPage));
    ++file_reads;
    const int got =
        pread_all(fds_[static_cast<size_t>(file)], from, std::span<uint8_t>(buf.data(), static_cast<size_t>(bytes)));
    if (got < 0) return nullptr;
    std::fill(buf.begin() + got, buf.end(), uint8_t{0});
    // Every page read is checked against its sum; one that fails stays out
    // of the cache, and the read that wanted it fails.
    const bool check = sums_trusted();
    Page* wanted = nullptr;
    for (int64_t i = 0; i < run; ++i) {
        Page* p = cached(file, run_first + i);
        if (!p) {
            const uint8_t* page_bytes = buf.data() + i * kPage;
            if (check && !sums_.matches(file, run_first + i, page_bytes)) {
                if (run_first + i == number && !sum_damage_.found) sum_damage_ = {true, file, number};
                continue;
            }
            p = add_page(file, run_first + i, page_bytes);
        }
        if (run_first + i == number) wanted = p;
    }
    return wanted;
}

const Block* Pager::cached_page_slow(int file, int64_t number, uint8_t*& marks) {
    // Outside the file, or a fast read that lacks the length: read() tells
    // what there is (or the miss).
    int64_t len = length_[static_cast<size_t>(file)];
    if (len < 0) {
        if (fast_) return nullptr;
        len = length(file);
    }
    if (number < 0 || (number + 1) * kPage > len) return nullptr;
    Page* p = page(file, number);
    if (!p) return nullptr;
    marks = &p->marks;
    return &p->data;
}

const uint8_t* Pager::cached_bytes_slow(int file, int64_t offset, size_t size) {
    const int64_t within = offset % kPage;
    // The bytes must lie in one page to be lent: 20 bytes at offset 500 would end at 520, past
    // 512, and give null.
    if (offset < 0 || within + static_cast<int64_t>(size) > kPage) return nullptr;
    int64_t len = length_[static_cast<size_t>(file)];
    if (len < 0) {
        if (fast_) return nullptr;
        len = length(file);
    }
    if (offset + static_cast<int64_t>(size) > len) return nullptr;
    Page* p = page(file, offset / kPage);
    return p ? p->data.data() + within : nullptr;
}

// Copies page by page, stopping at the end of the file. With a length of 1000, a read of 700 bytes
// at 400 takes 112 from page 0 and 488 from page 1 and returns 600. At or after the end it returns
// 0; -1 is a failure or a fast read's miss.
int Pager::read(int file, int64_t offset, std::span<uint8_t> out) {
    if (fast_ && length_[static_cast<size_t>(file)] < 0) {
        missed_ = true;
        return -1;
    }
    const int64_t len = length(file);
    if (len < 0) return -1;
    const int64_t n = std::clamp<int64_t>(len - offset, 0, static_cast<int64_t>(out.size()));
    int64_t done = 0;
    while (done < n) {
        const int64_t at = offset + done;
        Page* p = page(file, at / kPage);
        if (!p) return done ? static_cast<int>(done) : -1;
        const int64_t within = at % kPage;
        const int64_t step = std::min(n - done, kPage - within);
        std::memcpy(out.data() + done, p->data.data() + within, static_cast<size_t>(step));
        done += step;
    }
    return static_cast<int>(n);
}

int Pager::write(int file, int64_t offset, std::span<const uint8_t> in) {
    if (!writing_ || read_only_) {
        write_failed_ = true;
        return -1;
    }
    const int64_t n = static_cast<int64_t>(in.size());
    int64_t done = 0;
    while (done < n) {
        const int64_t at = offset + done;
        Page* p = page(file, at / kPage);
        if (!p) {
            write_failed_ = true;
            return -1;
        }
        if (!p->dirty) {
            p->original = static_cast<uint32_t>(originals_.size());
            originals_.push_back(p->data);
            p->dirty = true;
            dirty_.push_back(page_key(file, at / kPage));
        }
        p->marks = 0;
        const int64_t within = at % kPage;
        const int64_t step = std::min(n - done, kPage - within);
        std::memcpy(p->data.data() + within, in.data() + done, static_cast<size_t>(step));
        done += step;
    }
    int64_t& len = length_[static_cast<size_t>(file)];
    len = std::max(len, offset + n);
    return static_cast<int>(n);
}

void Pager::begin() {
    writing_ = true;
    write_failed_ = false;
    dirty_.clear();
    originals_.clear();
    start_length_ = {length(kIdx), length(kDat)};
}

void Pager::discard() {
    // The changed pages are forgotten: the files never saw them.
    for (uint64_t key : dirty_) forget_page(key);
    dirty_.clear();
    originals_.clear();
    length_ = {-1, -1};
    writing_ = false;
}

bool Pager::set_length(int file, int64_t len) {
    if (!writing_ || read_only_ || len < 0 || len > length(file)) {
        write_failed_ = true;
        return false;
    }
    // Every page that loses bytes is a changed page: its original goes to
    // the journal, its bytes past the new end are zeros.
    const int64_t end = length(file);
    for (int64_t number = len / kPage; number * kPage < end; ++number) {
        Page* p = page(file, number);
        if (!p) {
            write_failed_ = true;
            return false;
        }
        if (!p->dirty) {
            p->original = static_cast<uint32_t>(originals_.size());
            originals_.push_back(p->data);
            p->dirty = true;
            dirty_.push_back(page_key(file, number));
        }
        p->marks = 0;
        const int64_t keep = std::clamp<int64_t>(len - number * kPage, 0, kPage);
        std::fill(p->data.begin() + keep, p->data.end(), uint8_t{0});
    }
    length_[static_cast<size_t>(file)] = len;
    return true;
}

// The words of the control page, little-endian in the file, read and
// written as whole words (other processes read them without a lock).
uint64_t Pager::word(size_t w) const {
    const auto* p = reinterpret_cast<const uint64_t*>(const_cast<const uint8_t*>(control_) + kStateAt + 8 * w);
    uint64_t v = __atomic_load_n(p, __ATOMIC_ACQUIRE);
    if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap64(v);
    return v;
}

void Pager::set_word(size_t w, uint64_t value) {
    if (!control_rw_) return;
    if constexpr (std::endian::native != std::endian::little) value = __builtin_bswap64(value);
    __atomic_store_n(reinterpret_cast<uint64_t*>(control_rw_ + kStateAt + 8 * w), value, __ATOMIC_RELEASE);
}

void Pager::set_counter(uint64_t counter) {
    if (!control_rw_) {
        std::array<uint8_t, 8> c{};
        put64(c.data(), counter);
        raw_write(jnl_.fd(), 0, c);
        return;
    }
    if constexpr (std::endian::native != std::endian::little) counter = __builtin_bswap64(counter);
    __atomic_store_n(reinterpret_cast<uint64_t*>(control_rw_), counter, __ATOMIC_RELEASE);
}

bool Pager::log_pending() const { return control_ && word(kPendingWord) != 0; }

bool Pager::log_state_sound() {
    // A journal that cannot hold the control page has no log either.
    if (!jnl_.is_open() || !control_) return true;
    // The words are the log's only when written since the machine started
    // (a power cut may have left any of their stores on the disk) and of
    // the newest mark's epoch (a checkpoint cut off between its mark and
    // its words). Where the boot cannot be told, only after this pager
    // checked the log itself.
    const uint64_t boot = boot_id();
    if (word(kStateMagicWord) != magic_word(kStateMagic) || word(kBootWord) != boot || (boot == 0 && !log_checked_)) {
        log_known_ = false;
        return false;
    }
    // The two marks alone (no other process writes them while this lock is held).
    std::array<uint8_t, 256> state{};
    const size_t marks = kMarkAt[0] - kStateAt;
    std::memcpy(state.data() + marks, const_cast<const uint8_t*>(control_) + kMarkAt[0],
                kMarkAt[1] + kMarkSize - kMarkAt[0]);
    uint64_t epoch = 0, counter = 0;
    const int64_t end = static_cast<int64_t>(word(kEndWord));
    if (!newest_mark(state.data(), epoch, counter) || epoch != word(kEpochWord) || end < kLogAt) {
        log_known_ = false;
        return false;
    }
    log_epoch_ = epoch;
    log_end_ = end;
    log_known_ = true;
    return true;
}

namespace {
// A new epoch where no mark tells the last one: the clock's nanoseconds,
// which no earlier epoch of this journal is likely to have had.
uint64_t fresh_epoch() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return (static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec)) | 1u;
}
}  // namespace

bool Pager::checkpoint(uint64_t counter, bool files) {
    if (!control_rw_) return false;
    // Every record's pages are in the files; with the power-loss setting
    // they are made durable before the mark says the log is no longer needed.
    if (files && installation_settings().power_loss)
        for (int fd : fds_)
            if (fd >= 0 && !storage_sync(fd)) return false;
    std::array<uint8_t, 256> state{};
    for (size_t i = 0; i < state.size(); ++i) state[i] = control_[kStateAt + i];
    uint64_t epoch = 0, seen = 0;
    const uint64_t next = newest_mark(state.data(), epoch, seen) ? epoch + 1 : fresh_epoch();
    std::array<uint8_t, kMarkSize> mark{};
    std::copy(kMarkMagic.begin(), kMarkMagic.end(), mark.begin());
    put64(mark.data() + 8, next);
    put64(mark.data() + 16, counter);
    put64(mark.data() + 24, mark_checksum(mark.data()));
    if (raw_write(jnl_.fd(), static_cast<int64_t>(kMarkAt[next & 1]), mark) != static_cast<int>(mark.size()) ||
        !sync_fd(jnl_.fd()))
        return false;
    set_word(kPendingWord, 0);
    set_word(kEndWord, static_cast<uint64_t>(kLogAt));
    set_word(kEpochWord, next);
    set_word(kBootWord, boot_id());
    set_word(kStateMagicWord, magic_word(kStateMagic));
    log_epoch_ = next;
    log_end_ = kLogAt;
    log_known_ = true;
    log_checked_ = true;
    return true;
}

bool Pager::replay_log(bool whole) {
    std::array<uint8_t, 256> state{};
    if (control_) {
        for (size_t i = 0; i < state.size(); ++i) state[i] = control_[kStateAt + i];
    } else if (pread_all(jnl_.fd(), static_cast<int64_t>(kStateAt), state) != static_cast<int>(state.size())) {
        return true;  // no control page: no log
    }
    uint64_t epoch = 0, mark_counter = 0;
    const bool marked = newest_mark(state.data(), epoch, mark_counter);
    int64_t at = kLogAt;
    uint64_t want = 0;  // any sequence number for the first record of an epoch
    if (!whole) {
        epoch = log_epoch_;
        at = static_cast<int64_t>(word(kPendingAtWord));
        want = word(kPendingWord);
    }
    const bool writes = writable();
    if (writes && !whole && installation_settings().power_loss) {
        // The killed writer may not have synced its record: the pages it
        // writes must not reach the files before it.
        if (!storage_sync(jnl_.fd())) return false;
    }
    std::array<int64_t, 2> len{};
    for (size_t f = 0; f < 2; ++f) len[f] = writes ? fd_length(fds_[f]) : length(static_cast<int>(f));
    // The records first, every one checked; nothing is written before the
    // log is known to be whole.
    std::vector<uint8_t> buf, next, all;
    std::vector<Record> records;
    while (marked || !whole) {
        Record r;
        const RecordState rs = read_record(jnl_.fd(), at, epoch, want, buf, r);
        if (rs != RecordState::sound) {
            // A record followed by a sound one was whole once: damaged since.
            Record after;
            if (rs == RecordState::plausible && read_record(jnl_.fd(), at + static_cast<int64_t>(r.size()), epoch,
                                                            r.seq + 1, next, after) == RecordState::sound) {
                journal_damaged_ = true;
                tell_damaged_journal(jnl_path_);
                return false;
            }
            break;
        }
        all.insert(all.end(), buf.begin(), buf.end());
        records.push_back(r);
        at += static_cast<int64_t>(r.size());
        want = r.seq + 1;
    }
    if (!writes && !records.empty()) {
        drop_cache();
        counter_known_ = false;
        for (size_t f = 0; f < 2; ++f) len[f] = length(static_cast<int>(f));
    }
    uint64_t last = 0;
    const uint8_t* rec = all.data();
    for (const Record& r : records) {
        for (uint32_t i = 0; i < r.count; ++i) {
            const uint8_t* e = rec + kRecordHeader + static_cast<size_t>(i) * kRecordEntry;
            const int file = e[0];
            const int64_t number = get32(e + 4);
            if (!writes) {
                // Read through: the logged page stands in for the file's.
                if (Page* p = cached(file, number)) std::memcpy(p->data.data(), e + 8, kBlockSize);
                else add_page(file, number, e + 8);
                continue;
            }
            const int64_t n = std::min<int64_t>(kPage, r.length[static_cast<size_t>(file)] - number * kPage);
            if (n <= 0) continue;
            if (raw_write(fds_[static_cast<size_t>(file)], number * kPage,
                          std::span<const uint8_t>(e + 8, static_cast<size_t>(n))) != n)
                return false;
            len[static_cast<size_t>(file)] = std::max(len[static_cast<size_t>(file)], number * kPage + n);
        }
        for (size_t f = 0; f < 2; ++f) {
            if (writes && len[f] != r.length[f] && !storage_cut(fds_[f], r.length[f])) return false;
            len[f] = r.length[f];
        }
        last = r.seq;
        rec += r.size();
        replayed_ = true;
    }
    if (!writes) {
        if (last != 0) {
            length_ = len;
            overlay_ = true;
        }
        return true;
    }
    uint64_t counter = 0;
    bool hot = false;
    read_control(counter, hot);
    if (whole) {
        // After a restart: a counter past every one before it (no page sums
        // of before pass for the pair's), and a new epoch now that the files
        // hold every record.
        const uint64_t fresh = std::max({counter, mark_counter, last}) + kRestartStep;
        set_counter(fresh);
        return checkpoint(fresh);
    }
    if (last != 0) set_counter(std::max(counter, last));
    set_word(kEndWord, static_cast<uint64_t>(at));
    set_word(kPendingWord, 0);
    log_end_ = at;
    return true;
}

void Pager::close_log() {
    // The last program that has the pair open leaves the log empty: a
    // restart then replays nothing, and files put in place of the pair
    // while no program has it open are never written over from the log.
    if (!writable() || !open_locked_ || fds_[0] < 0 || !control_rw_ || owner_ != this_process()) return;
    if (!log_state_sound() || log_pending() || log_end_ == kLogAt) return;
    if (!ofd_lock(jnl_.fd(), kOpenLockByte, F_WRLCK)) return;  // another has the pair open
    ++lock_calls;
    // No other pager has the pair open, so none holds the operation lock.
    uint64_t counter = 0;
    bool hot = false;
    if (read_control(counter, hot) && !hot) checkpoint(counter);
    ofd_lock(jnl_.fd(), kOpenLockByte, F_RDLCK);
    ++lock_calls;
}

void Pager::record_of_commit(uint64_t seq) {
    std::vector<uint8_t>& r = log_buffer_;
    r.resize(kRecordHeader + dirty_.size() * kRecordEntry + 8);
    std::copy(kRecordMagic.begin(), kRecordMagic.end(), r.begin());
    put64(r.data() + 8, log_epoch_);
    put64(r.data() + 16, seq);
    put64(r.data() + 24, static_cast<uint64_t>(length_[0]));
    put64(r.data() + 32, static_cast<uint64_t>(length_[1]));
    put32(r.data() + 40, static_cast<uint32_t>(dirty_.size()));
    put32(r.data() + 44, 0);
    uint8_t* e = r.data() + kRecordHeader;
    for (uint64_t key : dirty_) {
        e[0] = static_cast<uint8_t>(key >> 40);
        e[1] = e[2] = e[3] = 0;
        put32(e + 4, static_cast<uint32_t>(key & ((uint64_t{1} << 40) - 1)));
        std::memcpy(e + 8, dirty_page(key).data.data(), kBlockSize);
        e += kRecordEntry;
    }
    put64(r.data() + r.size() - 8, record_checksum(log_epoch_, r.data(), r.size()));
}

bool Pager::write_log(int64_t at) {
    const int64_t end = at + static_cast<int64_t>(log_buffer_.size());
    if (!log_map_ && control_rw_) {
        void* m = ::mmap(nullptr, kLogMap, PROT_READ | PROT_WRITE, MAP_SHARED, jnl_.fd(), 0);
        if (m != MAP_FAILED) log_map_ = static_cast<uint8_t*>(m);
    }
    // Inside the mapping and the file (grown ahead by this pager, and never
    // cut while a pager has the pair open): copied in, a write as any other
    // (the page cache's), without a system call.
    if (!log_map_ || end > static_cast<int64_t>(kLogMap) || end > log_file_end_)
        return raw_write(jnl_.fd(), at, log_buffer_) == static_cast<int>(log_buffer_.size());
    storage_write_point();
    storage_trace(StorageIo{StorageIo::Kind::write, jnl_.fd(), at, log_buffer_});
    ++file_writes;
    std::memcpy(log_map_ + at, log_buffer_.data(), log_buffer_.size());
    return true;
}

bool Pager::void_record(int64_t at) {
    // Whatever of the record reached the log no longer passes as one.
    const std::array<uint8_t, 8> zero{};
    return raw_write(jnl_.fd(), at, zero) == static_cast<int>(zero.size()) && sync_fd(jnl_.fd());
}

// Runs of neighbouring pages go in one transfer each. The originals: the
// pages as the operation found them, and the files cut back to their
// lengths then.
bool Pager::write_dirty_pages(bool original) {
    std::vector<uint8_t>& run = read_buffer_;
    const std::array<int64_t, 2>& end = original ? start_length_ : length_;
    for (size_t i = 0; i < dirty_.size();) {
        const int file = static_cast<int>(dirty_[i] >> 40);
        const int64_t first = static_cast<int64_t>(dirty_[i] & ((uint64_t{1} << 40) - 1));
        size_t k = i + 1;
        while (k < dirty_.size() && dirty_[k] == dirty_[i] + (k - i)) ++k;
        // A page alone goes from where it is; a run is gathered first.
        const uint8_t* bytes = nullptr;
        if (k == i + 1) {
            const Page& p = dirty_page(dirty_[i]);
            bytes = (original ? originals_[p.original] : p.data).data();
        } else {
            run.clear();
            for (size_t j = i; j < k; ++j) {
                const Page& p = dirty_page(dirty_[j]);
                const Block& d = original ? originals_[p.original] : p.data;
                run.insert(run.end(), d.begin(), d.end());
            }
            bytes = run.data();
        }
        const int64_t at = first * kPage;
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(k - i) * kPage, end[static_cast<size_t>(file)] - at);
        if (n > 0 && raw_write(fds_[static_cast<size_t>(file)], at,
                               std::span<const uint8_t>(bytes, static_cast<size_t>(n))) != n)
            return false;
        i = k;
    }
    for (size_t f = 0; f < 2; ++f) {
        const bool cut = original ? fd_length(fds_[f]) != end[f] : end[f] < start_length_[f];
        if (cut && !storage_cut(fds_[f], end[f])) return false;
    }
    return true;
}

void Pager::sum_dirty_pages() {
    for (uint64_t key : dirty_) {
        const int file = static_cast<int>(key >> 40);
        const int64_t number = static_cast<int64_t>(key & ((uint64_t{1} << 40) - 1));
        const int64_t inside = length_[static_cast<size_t>(file)] - number * kPage;
        if (inside <= 0) continue;
        // A page the file ends in is summed as it reads back: zeros past the end.
        Block page = dirty_page(key).data;
        if (inside < kPage) std::fill(page.begin() + inside, page.end(), uint8_t{0});
        sums_.update(file, number, page.data());
    }
    sums_.write_sums();
}

Pager::InPlace Pager::write_in_place(int file, int64_t offset, std::span<const uint8_t> bytes) {
    const int64_t n = static_cast<int64_t>(bytes.size());
    // The counter may move without a record only while the log holds none:
    // a replay after a restart takes the records of an epoch in unbroken
    // order of their sequence numbers (the counters of their commits).
    const bool log_empty = !control_ || (log_known_ && log_end_ == kLogAt);
    if (!writable() || lock_ != LockKind::exclusive || writing_ || overlay_ || installation_settings().power_loss ||
        !log_empty || offset < 0 || n == 0 || offset % kPage + n > kPage || offset + n > length(file))
        return InPlace::not_taken;
    Page* p = page(file, offset / kPage);
    if (!p) return InPlace::not_taken;
    const bool summed = sums_trusted();
    const auto failed = [this] {
        // What the files hold now is read again at the next lock.
        drop_cache();
        counter_known_ = false;
        return InPlace::failed;
    };
    set_counter(++counter_);
    if (raw_write(fds_[static_cast<size_t>(file)], offset, bytes) != n) return failed();
    std::memcpy(p->data.data() + offset % kPage, bytes.data(), bytes.size());
    p->marks = 0;
    if (summed) {
        sums_.update(file, offset / kPage, p->data.data());
        sums_.write_with_header(identity(false));
    }
    return InPlace::done;
}

bool Pager::commit() {
    if (!writing_) return false;
    if (write_failed_ || start_length_[0] < 0 || start_length_[1] < 0 || !log_known_ || !control_rw_) {
        discard();
        return false;
    }
    if (dirty_.empty()) {
        writing_ = false;
        return true;
    }
    std::sort(dirty_.begin(), dirty_.end());
    // 1. In progress, for a locker after a kill.
    const uint64_t seq = counter_ + 1;
    const int64_t at = log_end_;
    record_of_commit(seq);
    set_word(kPendingAtWord, static_cast<uint64_t>(at));
    set_word(kPendingWord, seq);
    // 2. The record, synced with the power-loss setting: the commit point.
    // A record past the end of NAME.JNL first grows it by a run of zeros,
    // so that the syncs of the next records flush no change of its size.
    const int64_t record_end = at + static_cast<int64_t>(log_buffer_.size());
    if (record_end > log_file_end_ && (log_file_end_ = fd_length(jnl_.fd())) < record_end) {
        const int64_t grown = (record_end + kLogGrowth - 1) / kLogGrowth * kLogGrowth;
        std::vector<uint8_t> zeros(static_cast<size_t>(grown - std::max(log_file_end_, record_end)));
        if (raw_write(jnl_.fd(), std::max(log_file_end_, record_end), zeros) == static_cast<int>(zeros.size()))
            log_file_end_ = grown;
    }
    if (!write_log(at) || !sync_fd(jnl_.fd())) {
        void_record(at);
        set_word(kPendingWord, 0);
        discard();
        return false;
    }
    // 3. The pages. When they cannot be written, the originals go back and
    // the record is voided; when not even that works, the record stays in
    // progress, and the next locker rolls it forward (the pair stays whole).
    if (!write_dirty_pages()) {
        if (write_dirty_pages(true) && void_record(at)) set_word(kPendingWord, 0);
        discard();
        return false;
    }
    // 4. The sums of the changed pages before the counter, their header
    // after it (page_sums.h).
    const bool summed = sums_trusted();
    if (summed) sum_dirty_pages();
    log_end_ = at + static_cast<int64_t>(log_buffer_.size());
    set_word(kEndWord, static_cast<uint64_t>(log_end_));
    set_counter(seq);
    ++counter_;
    ++commits;
    if (summed) sums_.write_header(identity(false));
    set_word(kPendingWord, 0);
    for (uint64_t key : dirty_) {
        // Pages past a cut are no longer the file's.
        const int file = static_cast<int>(key >> 40);
        const int64_t number = static_cast<int64_t>(key & ((uint64_t{1} << 40) - 1));
        if (number * kPage >= length_[static_cast<size_t>(file)]) forget_page(key);
        else dirty_page(key).dirty = false;
    }
    dirty_.clear();
    originals_.clear();
    writing_ = false;
    // A log past its limit is rewound (when that fails it just grows).
    if (log_end_ - kLogAt > storage_settings().log_limit) checkpoint(counter_);
    return true;
}
