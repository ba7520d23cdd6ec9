#include "storage/index.h"

#include "storage/isam.h"

IndexState& index_state() { return storage_state().index; }

int16_t index_call(char, int16_t, int16_t*, const BlockFile&, const char*, const char*, char*, int16_t* status) {
    if (status) *status = 2;
    return 2;
}

int index_key_compare(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
