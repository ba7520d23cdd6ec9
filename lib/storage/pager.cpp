// The pager of a keyed pair (the crash rule, the locks and the journal
// layout: pager.h).
#include "storage/pager.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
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

// A 64-bit checksum over a run of bytes, continued from h: eight bytes at a
// time (little-endian words), the tail byte by byte.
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

bool mutex_made(const uint8_t* page) {
    return std::equal(kLockMagic.begin(), kLockMagic.end(), page + kLockMagicAt) &&
           get32(page + kMutexSizeAt) == sizeof(pthread_mutex_t);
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
            bool usable = true;
            if (sole_opener_ || !mutex_made(page)) usable = !read_only_ && make_mutex(page);
            // The presence byte, which keeps fallback readers out.
            const int64_t first = static_cast<int64_t>(::getpid()) % kPresenceBytes;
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
    unlock();
    if (control_) ::munmap(const_cast<uint8_t*>(control_), kControlMap);
    control_ = nullptr;
    control_word_ = nullptr;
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
    length_ = {-1, -1};
}

void Pager::map_control() {
    if (control_ || !jnl_.is_open() || fd_length(jnl_.fd()) < static_cast<int64_t>(kJournalAt + kMagic.size())) return;
    void* m = ::mmap(nullptr, kControlMap, PROT_READ, MAP_SHARED, jnl_.fd(), 0);
    if (m == MAP_FAILED) return;
    control_ = static_cast<const volatile uint8_t*>(m);
    control_word_ = static_cast<const volatile uint64_t*>(m);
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
        if (hot) {
            // A killed writer's operation (no live writer holds this lock):
            // rolled back before anything is read, or read through.
            changed = true;
            if (!writable()) {
                if (read_through()) return true;
                unlock();
                return false;
            }
            if (kind != LockKind::exclusive) {
                unlock();
                if (!acquire(LockKind::exclusive)) return false;
                if (!read_control(counter, hot) || (hot && !recover())) {
                    unlock();
                    return false;
                }
                unlock();
                continue;
            }
            if (!recover()) {
                unlock();
                return false;
            }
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

bool Pager::write_cold(uint64_t counter) {
    std::array<uint8_t, 8> c{};
    put64(c.data(), counter);
    if (mutex_) {
        // The first page is mapped read-write: the counter is one store in
        // it, a write of the file as a kill or the io trace sees it (a sync
        // of NAME.JNL writes it to the disk).
        storage_write_point();
        storage_trace(StorageIo{StorageIo::Kind::write, jnl_.fd(), 0, c});
        uint64_t word = 0;
        std::memcpy(&word, c.data(), sizeof word);
        __atomic_store_n(const_cast<uint64_t*>(control_word_), word, __ATOMIC_RELEASE);
    } else if (raw_write(jnl_.fd(), 0, c) != static_cast<int>(c.size())) {
        return false;
    }
    const std::array<uint8_t, 8> clear{};
    return raw_write(jnl_.fd(), kJournalAt, clear) == static_cast<int>(clear.size());
}

namespace {

void tell_damaged_journal(const std::string& jnl_path) {
    storage_notify(StorageEvent::damaged,
                   file_part(jnl_path) + " is damaged and was not changed; repair it with orbdb");
}

}  // namespace

bool Pager::recover() {
    drop_cache();
    const Journal j = read_journal(jnl_.fd());
    if (j.state == Journal::damaged) {
        // The pair may hold half of a commit: refused, every byte kept.
        journal_damaged_ = true;
        tell_damaged_journal(jnl_path_);
        return false;
    }
    if (j.state == Journal::sound) {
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
    // Cold again: a new change counter and no magic.
    uint64_t counter = 0;
    bool hot = false;
    read_control(counter, hot);
    if (!write_cold(counter + 1)) return false;
    sync_fd(jnl_.fd());
    counter_ = counter + 1;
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
    if (!write_cold(counter + 1) || !storage_sync(jnl_.fd())) return false;
    counter_known_ = false;
    drop_cache();
    return true;
}

bool Pager::read_through() {
    drop_cache();
    counter_known_ = false;
    const Journal j = read_journal(jnl_.fd());
    if (j.state == Journal::damaged) {
        journal_damaged_ = true;
        tell_damaged_journal(jnl_path_);
        return false;
    }
    if (j.state != Journal::sound) return true;  // cut off: the files are the pair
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

int64_t Pager::length(int file) {
    int64_t& len = length_[static_cast<size_t>(file)];
    if (len < 0) len = fd_length(fds_[static_cast<size_t>(file)]);
    return len;
}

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
    for (std::vector<Page*>& d : direct_) d.clear();
    far_.clear();
    free_.clear();
    slab_used_ = 0;
    cached_pages_ = 0;
}

Pager::Page* Pager::page(int file, int64_t number) {
    if (Page* p = cached(file, number)) return p;
    if (fast_) {
        missed_ = true;
        return nullptr;
    }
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
            p->original = p->data;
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
    start_length_ = {length(kIdx), length(kDat)};
}

void Pager::discard() {
    // The changed pages are forgotten: the files never saw them.
    for (uint64_t key : dirty_) forget_page(key);
    dirty_.clear();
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
            p->original = p->data;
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

std::vector<uint8_t> Pager::journal_of_commit(uint64_t commit_counter) {
    std::vector<uint8_t> j(kHeaderSize);
    uint32_t count = 0;
    for (uint64_t key : dirty_) {
        const int file = static_cast<int>(key >> 40);
        const int64_t number = static_cast<int64_t>(key & ((uint64_t{1} << 40) - 1));
        if (number * kPage >= start_length_[static_cast<size_t>(file)]) continue;
        const size_t at = j.size();
        j.resize(at + kEntrySize);
        j[at] = static_cast<uint8_t>(file);
        put32(j.data() + at + 4, static_cast<uint32_t>(number));
        std::memcpy(j.data() + at + 16, dirty_page(key).original.data(), kBlockSize);
        put64(j.data() + at + 8, entry_checksum(commit_counter, j.data() + at));
        ++count;
    }
    std::copy(kMagic.begin(), kMagic.end(), j.begin());
    put32(j.data() + 8, count);
    put64(j.data() + 12, static_cast<uint64_t>(start_length_[0]));
    put64(j.data() + 20, static_cast<uint64_t>(start_length_[1]));
    put64(j.data() + 28, commit_counter);
    put64(j.data() + 36, checksum(kChecksumStart, j.data() + 8, 28));
    return j;
}

bool Pager::write_journal(const std::vector<uint8_t>& j) {
    if (!installation_settings().power_loss) return raw_write(jnl_.fd(), kJournalAt, j) == static_cast<int>(j.size());
    // The entries first, with the magic clear, and synced; then the header
    // sealed and synced: a sealed header vouches for every entry.
    std::vector<uint8_t> unsealed = j;
    std::fill_n(unsealed.begin(), kMagic.size(), uint8_t{0});
    return raw_write(jnl_.fd(), kJournalAt, unsealed) == static_cast<int>(unsealed.size()) && storage_sync(jnl_.fd()) &&
           raw_write(jnl_.fd(), kJournalAt, std::span<const uint8_t>(j.data(), kHeaderSize)) ==
               static_cast<int>(kHeaderSize) &&
           storage_sync(jnl_.fd());
}

// Runs of neighbouring pages go in one transfer each.
bool Pager::write_dirty_pages() {
    std::vector<uint8_t> run;
    for (size_t i = 0; i < dirty_.size();) {
        const int file = static_cast<int>(dirty_[i] >> 40);
        const int64_t first = static_cast<int64_t>(dirty_[i] & ((uint64_t{1} << 40) - 1));
        size_t k = i;
        run.clear();
        while (k < dirty_.size() && dirty_[k] == dirty_[i] + (k - i)) {
            const Block& d = dirty_page(dirty_[k]).data;
            run.insert(run.end(), d.begin(), d.end());
            ++k;
        }
        const int64_t at = first * kPage;
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(run.size()), length_[static_cast<size_t>(file)] - at);
        if (n > 0 && raw_write(fds_[static_cast<size_t>(file)], at,
                               std::span<const uint8_t>(run.data(), static_cast<size_t>(n))) != n)
            return false;
        i = k;
    }
    for (size_t f = 0; f < 2; ++f)
        if (length_[f] < start_length_[f] && !storage_cut(fds_[f], length_[f])) return false;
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
    if (!writable() || lock_ != LockKind::exclusive || writing_ || overlay_ || installation_settings().power_loss ||
        offset < 0 || n == 0 || offset % kPage + n > kPage || offset + n > length(file))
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
    std::array<uint8_t, 8> c{};
    put64(c.data(), counter_ + 1);
    if (raw_write(jnl_.fd(), 0, c) != static_cast<int>(c.size())) return failed();
    ++counter_;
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
    if (write_failed_ || start_length_[0] < 0 || start_length_[1] < 0) {
        discard();
        return false;
    }
    if (dirty_.empty()) {
        writing_ = false;
        return true;
    }
    std::sort(dirty_.begin(), dirty_.end());
    // 1. The journal of the original pages.
    const uint64_t commit_counter = counter_ + 1;
    bool ok = write_journal(journal_of_commit(commit_counter));
    // 2. The pages, and the cut of a file that got shorter.
    ok = ok && write_dirty_pages();
    // The sums of the changed pages, before the commit; their header after
    // it (page_sums.h). Sums that fail to be written only cost a check of
    // the whole pair later.
    const bool summed = ok && sums_trusted();
    if (summed) sum_dirty_pages();
    ok = ok && sync_fd(fds_[0]) && sync_fd(fds_[1]) && (!summed || !installation_settings().power_loss || sums_.sync());
    if (!ok) {
        // Whatever reached the files goes back from the journal.
        recover();
        discard();
        return false;
    }
    // 3. Cold: the commit.
    if (!write_cold(commit_counter) || !sync_fd(jnl_.fd())) {
        recover();
        discard();
        return false;
    }
    ++counter_;
    ++commits;
    if (summed) sums_.write_header(identity(false));
    for (uint64_t key : dirty_) {
        // Pages past a cut are no longer the file's.
        const int file = static_cast<int>(key >> 40);
        const int64_t number = static_cast<int64_t>(key & ((uint64_t{1} << 40) - 1));
        if (number * kPage >= length_[static_cast<size_t>(file)]) forget_page(key);
        else dirty_page(key).dirty = false;
    }
    dirty_.clear();
    writing_ = false;
    return true;
}
