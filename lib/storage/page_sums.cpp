// The checksums of a pair's pages in NAME.SUM (layout: page_sums.h).
#include "storage/page_sums.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <time.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/codec.h"
#include "storage/pager.h"

namespace {

constexpr std::array<uint8_t, 8> kMagic{'O', 'R', 'B', 'S', 'U', 'M', '0', '1'};
constexpr size_t kHeaderSize = 72;
constexpr int64_t kPage = static_cast<int64_t>(kBlockSize);
// Changed sums closer than this are written in one transfer.
constexpr int64_t kRunGap = 512;

void put64(uint8_t* p, uint64_t v) { store_u64(p, v); }
uint64_t get64(const uint8_t* p) { return load_u64(p); }

std::array<uint8_t, kHeaderSize> header_bytes(const PairIdentity& pair, int64_t when) {
    std::array<uint8_t, kHeaderSize> h{};
    std::copy(kMagic.begin(), kMagic.end(), h.begin());
    put64(h.data() + 8, pair.counter);
    put64(h.data() + 16, static_cast<uint64_t>(pair.length[0]));
    put64(h.data() + 24, static_cast<uint64_t>(pair.length[1]));
    put64(h.data() + 32, pair.inode[0]);
    put64(h.data() + 40, pair.inode[1]);
    put64(h.data() + 48, static_cast<uint64_t>(when));
    put64(h.data() + 64, XXH3_64bits(h.data(), 64));
    return h;
}

// The whole file: the header's block and the sums of both files.
constexpr int64_t kFileSize = 512 + 2 * 8 * PageSums::kMaxPages;

int64_t pages_of(int64_t length) { return (length + kPage - 1) / kPage; }

// Now, read after the writes whose sums are written: every modification
// time those writes left is at most this.
int64_t now_ns() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

uint64_t PageSums::sum_of(const uint8_t* bytes) { return XXH3_64bits(bytes, kBlockSize); }

void PageSums::attach(BlockFile file, bool writable) {
    detach();
    file_ = std::move(file);
    writable_ = writable && file_.is_open();
}

void PageSums::map_for_commits() {
    // At the first commit: a program that only reads (or only stamps its
    // open) maps nothing, and its start saves the mapping and its faults.
    if (map_ || map_tried_ || !writable_) return;
    map_tried_ = true;
    // Grown to its whole size first: a mapping past the end of a file has
    // no bytes behind it. Where it cannot be mapped the sums are written.
    struct stat st {};
    if (::fstat(file_.fd(), &st) != 0 || (st.st_size < kFileSize && !storage_cut(file_.fd(), kFileSize))) return;
    void* m = ::mmap(nullptr, static_cast<size_t>(kFileSize), PROT_READ | PROT_WRITE, MAP_SHARED, file_.fd(), 0);
    if (m != MAP_FAILED) map_ = static_cast<uint8_t*>(m);
}

void PageSums::detach() {
    if (map_) ::munmap(map_, static_cast<size_t>(kFileSize));
    map_ = nullptr;
    map_tried_ = false;
    file_.close();
    trusted_ = false;
    for (auto& s : sums_) s.clear();
    changed_.clear();
}

void PageSums::load(const PairIdentity& pair) {
    trusted_ = false;
    changed_.clear();
    for (auto& s : sums_) s.clear();
    if (!file_.is_open()) return;
    std::array<uint8_t, kHeaderSize> h{};
    if (pread_all(file_.fd(), 0, h) != static_cast<int>(h.size())) return;
    // A file modified after the sums were written was changed by a program
    // that keeps none.
    const int64_t when = static_cast<int64_t>(get64(h.data() + 48));
    if (h != header_bytes(pair, when) || pair.mtime[0] > when || pair.mtime[1] > when) return;
    for (int f = 0; f < 2; ++f) {
        const int64_t pages = pages_of(pair.length[static_cast<size_t>(f)]);
        if (pages > kMaxPages) return;
        // Read in place: the file's little-endian words are the sums.
        std::vector<uint64_t>& s = sums_[static_cast<size_t>(f)];
        s.resize(static_cast<size_t>(pages));
        const std::span<uint8_t> raw(reinterpret_cast<uint8_t*>(s.data()), s.size() * 8);
        if (pread_all(file_.fd(), region(f), raw) != static_cast<int>(raw.size())) return;
        if constexpr (std::endian::native != std::endian::little)
            for (size_t p = 0; p < s.size(); ++p) s[p] = get64(raw.data() + 8 * p);
    }
    trusted_ = true;
}

bool PageSums::holds_data(int file) const {
    if (!trusted_) return false;
    static const uint64_t zero = sum_of(std::array<uint8_t, kBlockSize>{}.data());
    const std::vector<uint64_t>& s = sums_[static_cast<size_t>(file)];
    return std::any_of(s.begin(), s.end(), [](uint64_t x) { return x != zero; });
}

bool PageSums::matches(int file, int64_t page, const uint8_t* bytes) const {
    const std::vector<uint64_t>& s = sums_[static_cast<size_t>(file)];
    if (!trusted_ || page < 0 || static_cast<uint64_t>(page) >= s.size()) return true;
    return s[static_cast<size_t>(page)] == sum_of(bytes);
}

void PageSums::update(int file, int64_t page, const uint8_t* bytes) {
    if (!trusted_ || page < 0 || page >= kMaxPages) return;
    std::vector<uint64_t>& s = sums_[static_cast<size_t>(file)];
    if (static_cast<uint64_t>(page) >= s.size())
        s.resize(static_cast<size_t>(page) + 1, sum_of(std::array<uint8_t, kBlockSize>{}.data()));
    s[static_cast<size_t>(page)] = sum_of(bytes);
    changed_.push_back(static_cast<uint64_t>(file) << 40 | static_cast<uint64_t>(page));
}

bool PageSums::write_sums() {
    if (!trusted_ || !writable_) return false;
    map_for_commits();
    std::sort(changed_.begin(), changed_.end());
    changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
    std::vector<uint8_t> run;
    bool ok = true;
    for (size_t i = 0; i < changed_.size();) {
        const int file = static_cast<int>(changed_[i] >> 40);
        const int64_t first = static_cast<int64_t>(changed_[i] & 0xFFFFFFFFFFULL);
        int64_t last = first;
        size_t k = i + 1;
        while (k < changed_.size() && static_cast<int>(changed_[k] >> 40) == file &&
               (static_cast<int64_t>(changed_[k] & 0xFFFFFFFFFFULL) - last) * 8 <= kRunGap)
            last = static_cast<int64_t>(changed_[k++] & 0xFFFFFFFFFFULL);
        const std::vector<uint64_t>& s = sums_[static_cast<size_t>(file)];
        if (map_) {
            // Mapped: only the sums that changed are stored.
            for (; i < k; ++i) {
                const int64_t p = static_cast<int64_t>(changed_[i] & 0xFFFFFFFFFFULL);
                std::array<uint8_t, 8> b{};
                put64(b.data(), s[static_cast<size_t>(p)]);
                put(region(file) + 8 * p, b.data(), b.size());
            }
            continue;
        }
        run.assign(static_cast<size_t>(last - first + 1) * 8, 0);
        for (int64_t p = first; p <= last; ++p) put64(run.data() + 8 * (p - first), s[static_cast<size_t>(p)]);
        if (pwrite_all(file_.fd(), region(file) + 8 * first, run) != static_cast<int>(run.size())) ok = false;
        i = k;
    }
    changed_.clear();
    // Sums that did not reach the file are not trusted (no header follows).
    if (!ok) trusted_ = false;
    return ok;
}

bool PageSums::write_with_header(const PairIdentity& pair) {
    if (!trusted_ || !writable_) return false;
    if (map_) return write_sums() && write_header(pair);  // memory stores
    constexpr int64_t kFirst = 4096;
    int64_t end = static_cast<int64_t>(kHeaderSize);
    for (uint64_t key : changed_) {
        const int file = static_cast<int>(key >> 40);
        end = std::max(end, region(file) + 8 * static_cast<int64_t>(key & 0xFFFFFFFFFFULL) + 8);
    }
    if (end > kFirst) return write_sums() && write_header(pair);
    changed_.clear();
    // The header, the zeros after it, the index's sums up to the last one
    // changed.
    std::vector<uint8_t> out(static_cast<size_t>(end), 0);
    const std::array<uint8_t, kHeaderSize> h = header_bytes(pair, now_ns());
    std::copy(h.begin(), h.end(), out.begin());
    const std::vector<uint64_t>& s = sums_[0];
    for (int64_t p = 0; region(0) + 8 * p + 8 <= end && static_cast<size_t>(p) < s.size(); ++p)
        put64(out.data() + region(0) + 8 * p, s[static_cast<size_t>(p)]);
    if (pwrite_all(file_.fd(), 0, out) == static_cast<int>(out.size())) return true;
    trusted_ = false;
    return false;
}

bool PageSums::write_header(const PairIdentity& pair) { return write_header_at(pair, now_ns()); }

bool PageSums::write_header_at(const PairIdentity& pair, int64_t when) {
    if (!trusted_ || !writable_) return false;
    map_for_commits();
    const std::array<uint8_t, kHeaderSize> h = header_bytes(pair, when);
    if (map_) {
        put(0, h.data(), h.size());
        return true;
    }
    if (pwrite_all(file_.fd(), 0, h) == static_cast<int>(h.size())) return true;
    trusted_ = false;
    return false;
}

void PageSums::put(int64_t at, const uint8_t* bytes, size_t n) { std::memcpy(map_ + at, bytes, n); }

bool PageSums::sync() { return !file_.is_open() || !writable_ || storage_sync(file_.fd()); }

bool PageSums::rebuild(const std::array<int, 2>& fds, const PairIdentity& pair) {
    trusted_ = false;
    changed_.clear();
    if (!writable_) return false;
    // The old header goes first: a rebuild cut off leaves no sums that
    // claim to describe the pair.
    const std::array<uint8_t, kHeaderSize> none{};
    if (pwrite_all(file_.fd(), 0, none) != static_cast<int>(none.size())) return false;
    std::vector<uint8_t> buf(64 * kBlockSize), out;
    for (int f = 0; f < 2; ++f) {
        const int64_t len = pair.length[static_cast<size_t>(f)];
        const int64_t pages = pages_of(len);
        if (pages > kMaxPages) return false;
        std::vector<uint64_t>& s = sums_[static_cast<size_t>(f)];
        s.assign(static_cast<size_t>(pages), 0);
        out.assign(static_cast<size_t>(pages) * 8, 0);
        for (int64_t at = 0; at < len; at += static_cast<int64_t>(buf.size())) {
            const int64_t want = std::min<int64_t>(static_cast<int64_t>(buf.size()), len - at);
            std::fill(buf.begin(), buf.end(), uint8_t{0});
            if (pread_all(fds[static_cast<size_t>(f)], at, std::span<uint8_t>(buf.data(), static_cast<size_t>(want))) !=
                want)
                return false;
            for (int64_t p = 0; p * kPage < want; ++p) {
                const size_t n = static_cast<size_t>(at / kPage + p);
                s[n] = sum_of(buf.data() + p * kPage);
                put64(out.data() + 8 * n, s[n]);
            }
        }
        if (pwrite_all(file_.fd(), region(f), out) != static_cast<int>(out.size())) return false;
    }
    trusted_ = true;
    return write_header(pair);
}
