// A cursor over the records of the open pair in key order: the lookups and
// steps of isam_call's G, F, L, N and P without their field buffers. The
// key and the record are handed over as views of the cached pages (a
// record that spans two pages is put together in the cursor first), valid
// until the next call of the storage; nothing is copied that the caller
// does not copy itself.
//
// Every call is a read of the pair as isam_call's are: from the cache
// alone while no commit happened since its pages were read, else under the
// shared lock, with the same checks of every node, record and leaf-chain
// neighbour, and kIsamFailed (the notice told why) where the pair is
// damaged, never an early end.
//
// The position is the pair's own, as the letters' is: a cursor's next()
// goes on from the pair's last lookup or step, whether a cursor or
// isam_call made it (one pair is open at a time). A store or delete moves
// it: a walk that writes on the way goes on with next_after().
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "storage/isam.h"

class IsamCursor {
public:
    // For records of record_size bytes (1 to kIsamMaxRecordSize); with
    // another size every call gives -1, as isam_call does.
    explicit IsamCursor(int16_t record_size);

    // The record number (>= 1) with key() and record() set; 0 at the end
    // (last() on an emptied root leaf: 0 with an empty key); kIsamFailed.
    int16_t first();
    int16_t last();
    int16_t next();
    int16_t previous();
    // The record of key: 1 found, 0 not found (a key of 0 or more than 25
    // characters is never found); kIsamFailed.
    int16_t find(std::string_view key);
    // The first key at or after key (1 to 25 characters; an empty key is
    // before every key): its record number (>= 1), 0 when none follows;
    // kIsamFailed. The step of a walk that lost its place.
    int16_t seek(std::string_view key);

    // The first key after key: a step on when the pair's position still
    // stands on it, else found again by a seek (a store or delete, or a
    // close, moved it; a key deleted meanwhile is passed, not the end).
    // As next().
    int16_t next_after(std::string_view key);

    // The key and the record of the last call that found one.
    std::string_view key() const { return key_; }
    std::span<const uint8_t> record() const { return record_; }
    // Field f of the record (bytes b[f] up to b[f + 1], FieldBounds) up to
    // its first zero byte: the text isam_call puts in its field buffer.
    std::string_view field(FieldBounds bounds, int f) const {
        const auto at = static_cast<size_t>(bounds[static_cast<size_t>(f)]);
        const auto end = static_cast<size_t>(bounds[static_cast<size_t>(f) + 1]);
        const auto* text = reinterpret_cast<const char*>(record_.data()) + at;
        return std::string_view(text, strnlen(text, end - at));
    }
    // Whether the last call found a key in the index (set even when its
    // record then failed to read).
    bool key_found() const { return key_found_; }

private:
    template <typename Op>
    int16_t read(Op op, bool steps);
    bool step_in_leaf(bool forward, int16_t& result);

    int16_t size_;
    bool key_found_ = false;
    std::string_view key_;
    std::span<const uint8_t> record_;
    std::array<uint8_t, kIsamMaxRecordSize> joined_;  // a record that spans two pages
};
