// The fields of an index node block (layout: index.h), read and written in
// one place for the index and its checker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/block_file.h"
#include "storage/codec.h"
#include "storage/index.h"

namespace index_node {

namespace L = index_layout;

inline int node_kind(const Block& b) { return b[L::kind]; }
inline int node_count(const Block& b) { return b[L::count]; }
// Offset of key i in the key text; off(b, i + 1) is where it ends.
inline int off(const Block& b, int i) { return b[static_cast<size_t>(i)]; }
// A 16-bit field of a block (offsets below 511 only).
inline int32_t field16(const Block& b, size_t at) { return b[at] | b[at + 1] << 8; }
inline int32_t ptr(const Block& b, int i) { return field16(b, L::ptrs + 2 * static_cast<size_t>(i)); }
inline void set_ptr(Block& b, int i, int32_t v) { put_s16(b, L::ptrs + 2 * static_cast<size_t>(i), v); }
inline int32_t link(const Block& b, size_t field) { return field16(b, field); }
inline void set_link(Block& b, size_t field, int32_t v) { put_s16(b, field, v); }
inline bool is_leaf(const Block& b) { return node_kind(b) == 0; }

// End offset of the key text (the node's used size); an empty node ends at 1.
inline int key_end(const Block& b) { return node_count(b) == 0 ? 1 : off(b, node_count(b) + 1); }

inline std::span<const uint8_t> node_key(const Block& b, int i) {
    const int start = off(b, i), end = off(b, i + 1);
    return std::span<const uint8_t>(b.data() + L::key_base + start, static_cast<size_t>(end - start));
}

}  // namespace index_node
