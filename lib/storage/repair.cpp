// The repair of a keyed pair (the steps and why a kill loses nothing: repair.h).
#include "storage/repair.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "platform/file_services.h"
#include "storage/block_file.h"
#include "storage/codec.h"
#include "storage/index.h"
#include "storage/isam.h"
#include "storage/pager.h"

namespace {

namespace L = index_layout;

constexpr const char* kTemporary = "_NEW";
// The files of a pair that the swap puts in place: the index, the records,
// and the side file of their page checksums where the storage keeps one
// (its header names the files' inodes, so sums left behind by a kill
// between the renames are never trusted for the other pair).
constexpr std::array<const char*, 3> kSwapped{".IDX", ".DAT", ".SUM"};

std::vector<uint8_t> whole_file(const BlockFile& f) {
    std::vector<uint8_t> bytes;
    const int64_t len = f.is_open() ? file_length(f) : 0;
    if (len <= 0) return bytes;
    bytes.resize(static_cast<size_t>(len));
    if (pread_all(f.fd(), 0, bytes) != static_cast<int>(len)) bytes.clear();
    return bytes;
}

// A node whose fields all lie inside its block, keys ascending.
bool node_readable(const uint8_t* b) {
    return index_node_check(std::span<const uint8_t, kBlockSize>(b, kBlockSize)).ok();
}

struct Found {
    std::string key;
    int32_t record = 0;
};

// The leaves: first those the tree reaches, in its order, then every other
// block that reads as a leaf.
std::vector<int32_t> find_leaves(const std::vector<uint8_t>& idx, RepairResult& out) {
    const int32_t blocks = static_cast<int32_t>(std::min<size_t>(idx.size() / kBlockSize, kIndexMaxUnit));
    auto block = [&](int32_t n) { return idx.data() + static_cast<size_t>(n - 1) * kBlockSize; };
    std::vector<int32_t> leaves;
    std::vector<bool> seen(static_cast<size_t>(blocks) + 1, false);
    const bool signed_header =
        blocks >= 1 && std::equal(L::signature_bytes.begin(), L::signature_bytes.end(), idx.begin() + L::signature);
    std::vector<int32_t> queue;
    if (signed_header) queue.push_back(get_u16(std::span<const uint8_t>(idx.data(), kBlockSize), L::roots));
    for (size_t q = 0; q < queue.size(); ++q) {
        const int32_t n = queue[q];
        if (n < 2 || n > blocks || seen[static_cast<size_t>(n)] || !node_readable(block(n))) continue;
        seen[static_cast<size_t>(n)] = true;
        const uint8_t* b = block(n);
        if (b[L::kind] == 0) {
            leaves.push_back(n);
            continue;
        }
        for (int i = 0; i <= b[L::count]; ++i)
            queue.push_back(get_u16(std::span<const uint8_t>(b, kBlockSize), L::ptrs + 2 * static_cast<size_t>(i)));
    }
    out.tree_leaves = leaves.size();
    for (int32_t n = 2; n <= blocks; ++n)
        if (!seen[static_cast<size_t>(n)] && node_readable(block(n)) && block(n)[L::kind] == 0) leaves.push_back(n);
    out.other_leaves = leaves.size() - out.tree_leaves;
    return leaves;
}

void note_lost(RepairResult& out, std::string text) {
    if (out.lost.size() < 1000) out.lost.push_back(std::move(text));
}

// Every record the leaves name (the first leaf to name a key wins), then,
// for lists keyed by their first field, the records no leaf names.
std::vector<Found> collect(const std::vector<uint8_t>& idx, const std::vector<uint8_t>& dat, const std::string& base,
                           const RepairOptions& o, RepairResult& out) {
    const int32_t records =
        static_cast<int32_t>(std::min<size_t>(dat.size() / static_cast<size_t>(o.record_size), kIndexMaxUnit));
    std::vector<Found> got;
    std::set<std::string> keys;
    std::vector<bool> used(static_cast<size_t>(records) + 1, false);
    for (int32_t leaf : find_leaves(idx, out)) {
        const std::span<const uint8_t> b(idx.data() + static_cast<size_t>(leaf - 1) * kBlockSize, kBlockSize);
        for (int i = 1; i <= b[L::count]; ++i) {
            const std::string k(reinterpret_cast<const char*>(b.data()) + L::key_base + b[static_cast<size_t>(i)],
                                static_cast<size_t>(b[static_cast<size_t>(i) + 1] - b[static_cast<size_t>(i)]));
            const int32_t r = get_u16(b, L::ptrs + 2 * static_cast<size_t>(i));
            if (keys.count(k)) continue;  // the tree's copy came first
            if (r < 1 || r > records) {
                note_lost(out, "key " + k + ": its record " + std::to_string(r) + " is not in " + base + ".DAT");
                continue;
            }
            if (used[static_cast<size_t>(r)]) {
                note_lost(out, "key " + k + ": its record " + std::to_string(r) + " belongs to another key");
                continue;
            }
            used[static_cast<size_t>(r)] = true;
            keys.insert(k);
            got.push_back({k, r});
        }
    }
    out.through_index = got.size();
    for (int32_t r = 1; r <= records; ++r) {
        if (used[static_cast<size_t>(r)]) continue;
        const uint8_t* rec = dat.data() + static_cast<size_t>(r - 1) * static_cast<size_t>(o.record_size);
        if (std::all_of(rec + 2, rec + o.record_size, [](uint8_t x) { return x == 0; })) continue;  // a free record
        if (o.key_width > 0) {
            std::string k;
            for (int i = 0; i < o.key_width && i < o.record_size && rec[i] != 0; ++i) k += static_cast<char>(rec[i]);
            const bool printable = !k.empty() && k.size() <= static_cast<size_t>(kIndexMaxKeyLength) &&
                                   std::all_of(k.begin(), k.end(), [](char ch) { return ch > ' ' && ch < 127; });
            if (printable && !keys.count(k)) {
                keys.insert(k);
                got.push_back({k, r});
                continue;
            }
        }
        ++out.unkeyed;
        note_lost(out, "record " + std::to_string(r) + ": no key names it");
    }
    std::sort(got.begin(), got.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
    out.records = got.size();
    return got;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void remove_temporary(const std::string& base) {
    for (const char* ext : {".IDX", ".DAT", ".JNL", ".SUM"}) {
        const std::string p = resolve_path(base + kTemporary + ext);
        if (exists(p)) {
            storage_write_point();
            ::unlink(p.c_str());
        }
    }
}

bool sync_path(const std::string& path) {
    const BlockFile f = open_existing_file(path, OpenMode::read_only);
    return f.is_open() && storage_sync(f.fd());
}

std::string directory_of(const std::string& base) {
    const size_t slash = base.rfind('/');
    return slash == std::string::npos ? std::string() : resolve_path(base.substr(0, slash));
}

// The new pair under the temporary name, in one commit, synced.
bool build_new_pair(const std::string& base, const std::vector<Found>& got, const std::vector<uint8_t>& dat,
                    int record_size, std::string& why) {
    remove_temporary(base);
    const std::string fresh = base + kTemporary;
    std::vector<char> name(fresh.begin(), fresh.end());
    name.push_back('\0');
    const std::array<int16_t, 3> whole{0, 0, static_cast<int16_t>(record_size)};
    const std::array<int16_t, 2> map{0, 1};
    reset_storage_state();
    bool ok = isam_call('O', name.data(), 0, {}, whole, map, static_cast<int16_t>(record_size)) >= 0;
    if (ok && !got.empty()) {
        // One commit for all of them: the whole record is one field.
        std::array<char, kIsamMaxRecordSize + 1> buffer{};
        const std::array<char*, 2> fields{nullptr, buffer.data()};
        ok = isam_batch([&] {
                 for (const Found& g : got) {
                     std::array<char, kIndexKeyBufferSize> key{};
                     std::copy(g.key.begin(), g.key.end(), key.begin());
                     std::copy_n(dat.begin() + static_cast<std::ptrdiff_t>(g.record - 1) * record_size, record_size,
                                 buffer.begin());
                     if (isam_call('S', key.data(), 1, fields, whole, map, static_cast<int16_t>(record_size)) < 0)
                         return int16_t{-1};
                 }
                 return int16_t{1};
             }) == 1;
        if (!ok) why = "the new pair " + fresh + " refused a record";
    } else if (!ok) {
        why = "the new pair " + fresh + " cannot be made";
    }
    isam_call('C', name.data(), 0, {}, whole, map, static_cast<int16_t>(record_size));
    reset_storage_state();
    if (!ok) return false;
    // Synced whatever the power-loss setting: the swap relies on it.
    for (const char* ext : {".IDX", ".DAT"})
        if (!sync_path(resolve_path(fresh + ext))) {
            why = "the new pair " + fresh + " cannot be synced";
            return false;
        }
    const std::string jnl = resolve_path(fresh + ".JNL");
    storage_write_point();
    ::unlink(jnl.c_str());
    if (!sync_directory(directory_of(base))) {
        why = "the directory of " + base + " cannot be synced";
        return false;
    }
    return true;
}

std::string unused_backup(const std::string& base) {
    for (int i = 0;; ++i) {
        const std::string b = i == 0 ? ".BAK" : ".BAK" + std::to_string(i);
        bool taken = file_exists(base + ".JNL" + b) != 0;
        for (const char* ext : kSwapped) taken = taken || file_exists(base + ext + b);
        if (!taken) return b;
    }
}

// A copy of the damaged journal beside the pair, synced: its every byte is
// kept before the swap makes the journal cold (but for its lock's: the copy
// is nobody's lock).
bool keep_journal(const BlockFile& jnl, const std::string& path) {
    std::vector<uint8_t> bytes = whole_file(jnl);
    Pager::clear_lock_bytes(bytes);
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    BlockFile copy(fd);
    return copy.is_open() && pwrite_all(copy.fd(), 0, bytes) == static_cast<int>(bytes.size()) &&
           storage_sync(copy.fd());
}

// The old file under its backup name: a second link, or on a file system
// without links a synced copy made under a temporary name and then renamed
// (so that a kill never leaves half a backup under the backup's name).
bool keep_old(const std::string& target, const std::string& kept) {
    storage_write_point();
    if (::link(target.c_str(), kept.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    const BlockFile from = open_existing_file(target, OpenMode::read_only);
    const std::vector<uint8_t> bytes = whole_file(from);
    const std::string temporary = kept + kTemporary;
    int fd;
    do {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    BlockFile copy(fd);
    if (!from.is_open() || !copy.is_open() || pwrite_all(copy.fd(), 0, bytes) != static_cast<int>(bytes.size()) ||
        !storage_sync(copy.fd()))
        return false;
    storage_write_point();
    return ::rename(temporary.c_str(), kept.c_str()) == 0;
}

// The journal opened (made when missing) and its open lock taken
// exclusively: no program has the pair open while the pager holds it.
bool take_pair(const std::string& base, const std::string& jnl_path, Pager& pager, RepairResult& out) {
    const bool jnl_there = exists(jnl_path);
    int fd;
    do {
        fd = ::open(jnl_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    BlockFile jnl(fd);
    out.status = RepairResult::refused;
    if (!jnl.is_open()) {
        out.message = "the journal " + jnl_path + " cannot be opened for writing";
        return false;
    }
    if (!jnl_there) sync_directory_of(jnl_path);
    if (!pager.attach_journal(std::move(jnl), jnl_path, false, LockKind::exclusive)) {
        out.message = base + " is open in another program; close it there and repair it again (nothing was changed)";
        return false;
    }
    out.status = RepairResult::failed;
    return true;
}

// The swap record, then the swap (see repair.h). A damaged
// journal is first kept beside the pair under the backup suffix.
bool swap_in(const std::string& base, const std::string& jnl_path, Pager& pager, bool damaged_journal,
             RepairResult& out) {
    out.backup = unused_backup(base);
    if (damaged_journal) {
        const std::string kept = jnl_path + out.backup;
        if (!keep_journal(pager.journal(), kept)) {
            out.message = "the damaged journal " + jnl_path + " cannot be kept as " + kept;
            return false;
        }
        note_lost(out, "the journal " + jnl_path +
                           " was damaged: its last operation may be half in the records (the journal is kept as " +
                           kept + ")");
    }
    if (!pager.write_swap_record(std::span(reinterpret_cast<const uint8_t*>(out.backup.data()), out.backup.size()))) {
        out.message = "the journal " + jnl_path + " cannot be written";
        return false;
    }
    if (!repair_finish_swap(base, pager)) {
        out.message =
            "the swap of " + base + kTemporary + " into " + base + " cannot be finished (the next open finishes it)";
        return false;
    }
    return true;
}

// Ends the pager's use of the caller's files on every return.
struct Detach {
    Pager& pager;
    ~Detach() { pager.detach(); }
};

}  // namespace

bool repair_swap_pending(Pager& pager) {
    std::vector<uint8_t> payload;
    return pager.read_swap_record(payload);
}

std::string repair_pending_name(const std::string& base, const char* ext) {
    const std::string fresh = resolve_path(base + kTemporary + ext);
    return exists(fresh) ? fresh : resolve_path(base + ext);
}

bool repair_finish_swap(const std::string& base, Pager& pager) {
    std::vector<uint8_t> payload;
    if (!pager.read_swap_record(payload)) return true;
    const std::string backup(payload.begin(), payload.end());
    for (const char* ext : kSwapped) {
        const std::string fresh = resolve_path(base + kTemporary + ext);
        if (!exists(fresh)) continue;  // swapped before the kill
        const std::string target = resolve_path(base + ext);
        const std::string kept = target + backup;
        if (exists(target) && !exists(kept) && !keep_old(target, kept)) return false;
        storage_write_point();
        if (::rename(fresh.c_str(), target.c_str()) != 0) return false;
    }
    if (!sync_directory(directory_of(base))) return false;
    return pager.clear_swap_record();
}

RepairResult repair_pair(const std::string& base, const RepairOptions& o) {
    RepairResult out;
    if (o.record_size < 1 || o.record_size > kIsamMaxRecordSize) {
        out.message = "the record size must be 1 to 512";
        return out;
    }
    reset_storage_state();
    const std::string idx_path = resolve_path(base + ".IDX"), dat_path = resolve_path(base + ".DAT");
    const std::string jnl_path = resolve_path(base + ".JNL");
    if (!exists(idx_path) && !exists(dat_path)) {
        out.status = RepairResult::refused;
        out.message = base + ".IDX and " + base + ".DAT do not exist";
        return out;
    }
    Pager pager;
    const Detach detach{pager};
    if (!take_pair(base, jnl_path, pager, out)) return out;
    // 1. An unfinished swap first: the pair it leaves is the repaired one.
    if (!pager.lock_journal(LockKind::exclusive)) {
        out.message = "the journal " + jnl_path + " cannot be locked";
        return out;
    }
    if (repair_swap_pending(pager)) {
        std::vector<uint8_t> payload;
        pager.read_swap_record(payload);
        out.backup.assign(payload.begin(), payload.end());
        if (!repair_finish_swap(base, pager)) {
            out.message = "the swap of " + base + kTemporary + " into " + base + " cannot be finished";
            return out;
        }
        out.status = RepairResult::finished;
        return out;
    }
    pager.unlock();
    BlockFile idx = open_existing_file(idx_path, OpenMode::read_write);
    BlockFile dat = open_existing_file(dat_path, OpenMode::read_write);
    bool damaged_journal = false;
    if (idx.is_open() && dat.is_open()) {
        // A killed writer's operation is rolled back (in the lock).
        pager.attach_files(idx, dat, false);
        bool changed = false;
        if (!pager.lock(LockKind::exclusive, changed)) {
            if (!pager.journal_damaged() || !pager.lock_journal(LockKind::exclusive)) {
                out.message = "the pair cannot be locked or its journal rolled back";
                return out;
            }
            // What the pair holds is read as it is; the journal is kept.
            damaged_journal = true;
        }
    } else if (!pager.lock_journal(LockKind::exclusive)) {
        out.message = "the journal " + jnl_path + " cannot be locked";
        return out;
    }
    // 2. What can be reached.
    const std::vector<uint8_t> idx_bytes = whole_file(idx), dat_bytes = whole_file(dat);
    const std::vector<Found> got = collect(idx_bytes, dat_bytes, base, o, out);
    // 3. The new pair.
    if (!build_new_pair(base, got, dat_bytes, o.record_size, out.message)) return out;
    idx.close();
    dat.close();
    if (!swap_in(base, jnl_path, pager, damaged_journal, out)) return out;
    out.status = RepairResult::rebuilt;
    return out;
}
