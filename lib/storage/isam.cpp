// Keyed file access over NAME.DAT and the index of NAME.IDX.
#include "storage/isam.h"

#include <algorithm>
#include <cstring>

#include "platform/file_services.h"
#include "base/settings.h"
#include "base/state_reset.h"
#include "storage/codec.h"

namespace {

namespace L = index_layout;

using Record = std::array<uint8_t, kIsamMaxRecordSize>;

const bool g_registered = add_state_reset(&reset_storage_state);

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

void drop_cache() {
    StorageState& st = storage_state();
    st.dat_cache.clear();
    st.dat_cached.clear();
}

// Record r through the read cache; bytes past the end of the file read as 0.
void read_cached(int32_t r, size_t size, Record& rec) {
    StorageState& st = storage_state();
    const int64_t offset = (static_cast<int64_t>(r) - 1) * static_cast<int64_t>(size);
    const size_t chunk = static_cast<size_t>(offset / static_cast<int64_t>(kIsamCacheChunk));
    const size_t within = static_cast<size_t>(offset % static_cast<int64_t>(kIsamCacheChunk));
    if (within + size > kIsamCacheChunk) {
        // A record across two chunks is read on its own.
        ++st.record_reads;
        read_unit(size, st.dat, r, std::span<uint8_t>(rec.data(), size));
        return;
    }
    if (chunk >= st.dat_cached.size()) {
        st.dat_cached.resize(chunk + 1, false);
        st.dat_cache.resize(chunk + 1);
    }
    if (!st.dat_cached[chunk]) {
        std::vector<uint8_t>& bytes = st.dat_cache[chunk];
        bytes.assign(kIsamCacheChunk, 0);
        ++st.record_reads;
        const int got = read_unit(kIsamCacheChunk, st.dat, static_cast<int32_t>(chunk) + 1, bytes);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        st.dat_cached[chunk] = true;
    }
    const std::vector<uint8_t>& bytes = st.dat_cache[chunk];
    if (within < bytes.size()) std::memcpy(rec.data(), bytes.data() + within, std::min(size, bytes.size() - within));
}

void fetch(const Call& c, int32_t r) {
    if (r <= 0) return;
    Record rec{};
    read_cached(r, static_cast<size_t>(c.size), rec);
    for (int i = 1; i <= c.n; ++i) {
        const int f = c.map[static_cast<size_t>(i)];
        const int lo = c.bounds[static_cast<size_t>(f)], hi = c.bounds[static_cast<size_t>(f) + 1];
        char* out = c.fields[static_cast<size_t>(i)];
        std::memcpy(out, rec.data() + lo, static_cast<size_t>(hi - lo));
        out[hi - lo] = '\0';
    }
}

void reopen() {
    StorageState& st = storage_state();
    drop_cache();
    st.dat.close();
    st.idx.close();
    st.dat = open_data_file(st.dat_path);
    st.idx = open_data_file(st.idx_path);
}

int key_length(const char* key) {
    int n = 0;
    while (n <= kIndexMaxKeyLength && key[n] != '\0') ++n;
    return n;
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
        const bool read = head < next &&
                          read_unit(static_cast<size_t>(size), st.dat, head, std::span<uint8_t>(rec.data(), static_cast<size_t>(size))) == size;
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
    if (len == 0) {
        reopen();
        return 0;
    }
    if (len > kIndexMaxKeyLength || !st.idx.is_open() || !st.dat.is_open()) return -1;
    int16_t r = 0, status = 0;
    index_call('G', 0, &r, st.idx, key, nullptr, nullptr, &status);
    if (status == 1 && r < 1) {
        // The key points at no record this file can hold: nothing is stored.
        reopen();
        return -1;
    }
    const bool found = status == 1;
    Record rec{};
    const size_t size = static_cast<size_t>(c.size);
    if (found) {
        ++st.record_reads;
        read_unit(size, st.dat, r, std::span<uint8_t>(rec.data(), size));
    } else {
        const int32_t nr = allocate_record(c.size);
        if (nr == 0) {
            reopen();
            return -1;
        }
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
            // The index refused the key: the record goes back to the free list.
            free_record(r, c.size);
            reopen();
            return -1;
        }
    }
    reopen();
    return found ? 1 : 0;
}

int16_t remove(const Call& c, const char* key) {
    StorageState& st = storage_state();
    int16_t r = 0, status = 0;
    if (st.idx.is_open() && key_length(key) <= kIndexMaxKeyLength) index_call('D', 0, &r, st.idx, key, nullptr, nullptr, &status);
    if (status == 1 && c.size >= 1 && c.size <= kIsamMaxRecordSize) free_record(static_cast<uint16_t>(r), c.size);
    reopen();
    return status == 1 ? 1 : 0;
}

}  // namespace

StorageState& storage_state() {
    static StorageState state;
    return state;
}

void reset_storage_state() {
    (void)g_registered;
    storage_state() = StorageState{};
}

int16_t isam_call(char letter, char* key, int16_t n, std::span<char* const> fields, FieldBounds bounds,
                  std::span<const int16_t> field_map, int16_t record_size) {
    StorageState& st = storage_state();
    const Call c{n, fields, bounds, field_map, record_size};
    switch (letter) {
    case 'O': {
        if (!key) return -1;
        drop_cache();
        st.base_name = key;
        st.dat = open_data_file(st.base_name + ".DAT");
        st.idx = open_data_file(st.base_name + ".IDX");
        st.dat_path = resolve_path(st.base_name + ".DAT");
        st.idx_path = resolve_path(st.base_name + ".IDX");
        if (!st.idx.is_open()) return -1;
        index_call('O', 0, nullptr, st.idx, nullptr, nullptr, nullptr, nullptr);
        return static_cast<int16_t>(st.dat.is_open() ? std::min(st.dat.fd(), 32767) : -1);
    }
    case 'C':
        drop_cache();
        st.dat.close();
        st.idx.close();
        return 0;
    case 'G': {
        if (!key || !fields_ok(n, fields, bounds, field_map, record_size)) return -1;
        int16_t r = 0, status = 0;
        index_call('G', 0, &r, st.idx, key, nullptr, nullptr, &status);
        if (status != 1) return 0;
        fetch(c, static_cast<uint16_t>(r));
        return 1;
    }
    case 'F':
    case 'L':
    case 'N':
    case 'P': {
        if (!key || !fields_ok(n, fields, bounds, field_map, record_size)) return -1;
        std::array<char, kIndexKeyBufferSize> found{};
        int16_t r = 0, status = 0;
        index_call(letter, 0, &r, st.idx, nullptr, nullptr, found.data(), &status);
        if (status != 1) return 0;
        std::memcpy(key, found.data(), std::strlen(found.data()) + 1);
        fetch(c, r);
        return r > 0 ? r : 0;
    }
    case 'S':
        if (!key || !fields_ok(n, fields, bounds, field_map, record_size)) return -1;
        return store(c, key);
    case 'D':
        if (!key) return 0;
        return remove(c, key);
    default: return 0;
    }
}
