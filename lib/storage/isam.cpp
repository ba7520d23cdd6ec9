#include "storage/isam.h"

StorageState& storage_state() {
    static StorageState state;
    return state;
}

void reset_storage_state() { storage_state() = StorageState{}; }

int16_t isam_call(char, char*, int16_t, std::span<char* const>, FieldBounds, std::span<const int16_t>, int16_t) {
    return 0;
}
