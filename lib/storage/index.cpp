// The B+-tree of NAME.IDX (layouts in index.h).
//
// Everything read from the file is checked before use: a block number must
// lie inside the unit range and read whole, a node must have a known kind,
// at most 81 keys, ascending offsets from 1 and key text inside the block.
// A node that fails the check ends the operation as "not found" or "end";
// descents stop after 10 levels, walks stop where keys stop ascending, so a
// damaged file never makes a loop and never leads a writer astray.
//
// Deletion removes children from their parent by the position that the
// search path recorded, never by looking a separator up again, and merges
// only siblings that share a parent; so a parent never keeps a pointer to a
// freed block and an emptied child goes whatever its position.
#include "storage/index.h"
#include "storage/index_node.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "storage/codec.h"
#include "storage/isam.h"
#include "storage/pager.h"

namespace {

namespace L = index_layout;

using Key = std::span<const uint8_t>;

// ---- node fields (index_node.h) ----

using index_node::field16;
using index_node::is_leaf;
using index_node::key_end;
using index_node::link;
using index_node::node_count;
using index_node::node_key;
using index_node::node_kind;
using index_node::off;
using index_node::ptr;
using index_node::set_link;
using index_node::set_ptr;

// index_key_compare, here where the searches can have it inline.
// Keys are short: a byte loop, inline in the searches, beats a call.
[[gnu::always_inline]] inline int compare_keys(Key a, Key b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Index of the first pointer that is followed: ptr[0] of an internal node
// counts only in the leftmost node of its level.
int first_live(const Block& b) { return link(b, L::left) == 0 ? 0 : 1; }
int live_children(const Block& b) {
    if (is_leaf(b)) return node_count(b);
    if (first_live(b) == 0) return ptr(b, 0) != 0 ? node_count(b) + 1 : node_count(b);
    return node_count(b);
}

// The full test of an insertion of a key of length len.
bool node_full(const Block& b, int len) {
    if (node_count(b) > 80) return true;
    return len + key_end(b) >= L::full_offset;
}

bool block_number_ok(int32_t n) { return n >= 2 && n <= kIndexMaxUnit; }

// Inline: every step of a lookup reaches it several times.
[[gnu::always_inline]] inline IndexState& S() { return storage_state().index; }

// ---- damage ----

// The first damage the operation meets is kept (index.h, IndexState).
void damaged(int32_t block, const std::string& why) {
    IndexState& st = S();
    if (st.damage_found) return;
    st.damage_found = true;
    st.damage_file = 0;
    st.damage_block = block;
    st.damage = (block > 0 ? "block " + std::to_string(block) + ": " : std::string()) + why;
}

// Where a descent met a node: the parent it came from (none at the root)
// and the pointer followed there; the separators that bound the node's
// keys, [lo, hi), are found from these only when the node is checked. The
// parents' bytes lie in the pager's cache, where they stay while no page
// leaves it (forgets: the pager's count when the descent began), or in a
// buffer of their level.
// (No member initialisers: a descent's array of places is filled as it
// goes down, not cleared first.)
struct Place {
    const Block* parent;
    int32_t parent_block;
    int followed;
    const Place* up;
    uint64_t forgets;
};

Place root_place(const BlockFile& idx) {
    const Pager* pager = idx.pager();
    return Place{nullptr, 0, 0, nullptr, pager ? pager->cache_forgets() : 0};
}

// The place of child `followed` of node b (block n), itself met at `up`.
Place child_place(const Block& b, int32_t n, int followed, const Place& up) {
    return Place{&b, n, followed, &up, up.forgets};
}

// The separators above a place: the nearest on each side.
struct Bounds {
    Key lo, hi;
    bool has_lo = false, has_hi = false;
};
Bounds bounds_of(const Place& p) {
    Bounds r;
    for (const Place* q = &p; q && q->parent && !(r.has_lo && r.has_hi); q = q->up) {
        if (!r.has_lo && q->followed >= 1) {
            r.lo = node_key(*q->parent, q->followed);
            r.has_lo = true;
        }
        if (!r.has_hi && q->followed + 1 <= node_count(*q->parent)) {
            r.hi = node_key(*q->parent, q->followed + 1);
            r.has_hi = true;
        }
    }
    return r;
}

// The checks of a node that its place in the tree allows: its parent
// field, its keys inside the separators above it, its pointers inside the
// files. The root's parent field is not judged: another writer may leave
// there the block of the root it replaced.
bool place_ok(const BlockFile& idx, const Block& b, int32_t n, const Place& place) {
    if (place.parent && link(b, L::parent) != place.parent_block) {
        damaged(n, "its parent field names block " + std::to_string(link(b, L::parent)) + ", but block " +
                       std::to_string(place.parent_block) + " points to it");
        return false;
    }
    const Bounds p = bounds_of(place);
    const int c = node_count(b);
    if (c >= 1 && p.has_lo && compare_keys(node_key(b, 1), p.lo) < 0) {
        damaged(n, "its first key sorts below the separator that leads to it");
        return false;
    }
    if ((c >= 2 || (c == 1 && is_leaf(b))) && p.has_hi && compare_keys(node_key(b, c), p.hi) >= 0) {
        damaged(n, "its last key is not below the separator after it");
        return false;
    }
    if (is_leaf(b)) {
        for (int i = 1; i <= c; ++i)
            if (ptr(b, i) < 1 || ptr(b, i) > kIndexMaxUnit) {
                damaged(n, "key " + std::to_string(i) + " points at record " + std::to_string(ptr(b, i)) +
                               ", which no record file holds");
                return false;
            }
        return true;
    }
    const int64_t blocks = file_length(idx) / static_cast<int64_t>(kBlockSize);
    for (int i = first_live(b); i <= c; ++i) {
        const int32_t child = ptr(b, i);
        if (i == 0 && child == 0) continue;
        if (child < 2 || child > blocks) {
            damaged(n, "child " + std::to_string(i) + " is block " + std::to_string(child) + ", outside the file");
            return false;
        }
    }
    return true;
}

// Marks a page of the cache carries (pager.h, cached_page): its bytes were
// checked as a node; and against the place a descent met it at.
constexpr uint8_t kShapeChecked = 1, kPlaceChecked = 2;

// Node n, checked: in the pager's cache when it is there whole (checked
// once for as long as its bytes stay the same), else read into buf.
// nullptr when it cannot be read whole or fails a check; the damage is
// noted unless `quiet` (a probe of a block that need not be a node). A
// fast read that lacks the page notes nothing: it runs again under the
// lock. A cached node stays valid until the next read of a block.
const Block* node_ref(const BlockFile& idx, int32_t n, Block& buf, const Place* place = nullptr, bool quiet = false) {
    if (!block_number_ok(n)) {
        if (!quiet) damaged(0, "a pointer names block " + std::to_string(n) + ", which no index file holds");
        return nullptr;
    }
    ++S().block_reads;
    Pager* pager = idx.pager();
    const Block* b = nullptr;
    uint8_t* marks = nullptr;
    if (pager) b = pager->cached_page(idx.pager_file(), n - 1, marks);
    if (!b) {
        const int got = read_block(idx, n, buf);
        if (got != static_cast<int>(kBlockSize)) {
            if (!quiet && !(pager && pager->fast_missed()))
                damaged(n, got < 0 ? "it cannot be read" : "it lies past the end of the file");
            return nullptr;
        }
        b = &buf;
        marks = nullptr;
    }
    if (!marks || !(*marks & kShapeChecked)) {
        const NodeCheck c = index_node_check(*b);
        if (!c.ok()) {
            if (!quiet) damaged(n, c.text());
            return nullptr;
        }
        if (marks) *marks |= kShapeChecked;
    }
    // The bounds of the place are trusted only while no page left the
    // cache since the descent began.
    if (place && (!marks || !(*marks & kPlaceChecked)) && (!pager || pager->cache_forgets() == place->forgets)) {
        if (!place_ok(idx, *b, n, *place)) return nullptr;
        if (marks) *marks |= kPlaceChecked;
    }
    return b;
}

bool read_node(const BlockFile& idx, int32_t n, Block& b) {
    const Block* r = node_ref(idx, n, b);
    if (r && r != &b) b = *r;
    return r != nullptr;
}

// Puts b in the node buffer (saving the old one first when a read asks so).
void set_node(const Block& b) {
    IndexState& st = S();
    st.node_deferred = false;
    if (&b == &st.node) return;
    if (st.keep_node && !st.node_kept) {
        st.kept_node = st.node;
        st.node_kept = true;
    }
    st.node = b;
}

void write_node(const BlockFile& idx, int32_t n, const Block& b) {
    ++S().block_writes;
    write_block(idx, n, b);
}

bool read_header(const BlockFile& idx, Block& h) {
    ++S().block_reads;
    return read_block(idx, 1, h) == static_cast<int>(kBlockSize);
}

void write_header(const BlockFile& idx, const Block& h) {
    ++S().block_writes;
    write_block(idx, 1, h);
}

// ---- keys ----

Key key_span(const char* key, int len) { return Key(reinterpret_cast<const uint8_t*>(key), static_cast<size_t>(len)); }

void copy_key_out(Key k, char* out) {
    if (!out) return;
    const size_t n = std::min<size_t>(k.size(), kIndexMaxKeyLength);
    std::copy_n(k.begin(), n, out);
    out[n] = '\0';
}

struct SearchResult {
    bool found = false;
    int position = 1;  // m when found, else lo
};

// The search over keys 1..count: a node of a few dozen keys is read from
// its start, which the memory serves faster than the jumps of a binary
// search; a node of more keys is searched by halves.
SearchResult node_search(const Block& b, Key k) {
    const int n = node_count(b);
    if (n <= 32) {
        for (int i = 1; i <= n; ++i) {
            const int c = compare_keys(k, node_key(b, i));
            if (c <= 0) return {c == 0, i};
        }
        return {false, n + 1};
    }
    int lo = 1, hi = n;
    while (lo <= hi) {
        const int m = (lo + hi) / 2;
        const int c = compare_keys(k, node_key(b, m));
        if (c == 0) return {true, m};
        if (c < 0) hi = m - 1;
        else lo = m + 1;
    }
    return {false, lo};
}

// ---- editing a node in place ----

// Clears what lies beyond the node's keys and pointers, so that a node never
// carries stale bytes of keys it gave away.
void clear_tail(Block& b) {
    const int c = node_count(b);
    for (int i = c + 2; i <= kIndexMaxKeys + 1; ++i) b[static_cast<size_t>(i)] = 0;
    for (int i = c + 1; i <= kIndexMaxKeys; ++i) set_ptr(b, i, 0);
    const size_t end = L::key_base + static_cast<size_t>(c == 0 ? 1 : off(b, c + 1));
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(end), b.end(), uint8_t{0});
}

// Inserts key k with pointer v at position p (1..count+1).
void insert_at(Block& b, int p, Key k, int32_t v) {
    const int c = node_count(b);
    const int len = static_cast<int>(k.size());
    if (c == 0) {
        // An empty node becomes a node with one key; its links stay.
        b[1] = 1;
        b[2] = static_cast<uint8_t>(1 + len);
        std::memcpy(b.data() + L::key_base + 1, k.data(), k.size());
        set_ptr(b, 1, v);
        b[L::count] = 1;
        return;
    }
    const int start = off(b, p);
    const int end = off(b, c + 1);
    std::memmove(b.data() + L::key_base + start + len, b.data() + L::key_base + start,
                 static_cast<size_t>(end - start));
    std::memcpy(b.data() + L::key_base + start, k.data(), k.size());
    for (int i = c + 1; i >= p; --i)
        b[static_cast<size_t>(i + 1)] = static_cast<uint8_t>(off(b, i) + (i >= p ? len : 0));
    b[static_cast<size_t>(p)] = static_cast<uint8_t>(start);
    for (int i = c; i >= p; --i) set_ptr(b, i + 1, ptr(b, i));
    set_ptr(b, p, v);
    b[L::count] = static_cast<uint8_t>(c + 1);
}

// Removes key i and ptr[i]. A leaf left without keys gets offset bytes 0.
void remove_at(Block& b, int i) {
    const int c = node_count(b);
    const int start = off(b, i), stop = off(b, i + 1), end = off(b, c + 1);
    const int len = stop - start;
    std::memmove(b.data() + L::key_base + start, b.data() + L::key_base + stop, static_cast<size_t>(end - stop));
    for (int j = i; j <= c; ++j) b[static_cast<size_t>(j)] = static_cast<uint8_t>(off(b, j + 1) - len);
    for (int j = i; j < c; ++j) set_ptr(b, j, ptr(b, j + 1));
    b[L::count] = static_cast<uint8_t>(c - 1);
    if (c - 1 == 0) {
        b[1] = 0;
        b[2] = 0;
    }
    clear_tail(b);
    if (c - 1 == 0 && !is_leaf(b)) b[1] = 0;
}

// Replaces key i by k (the following key text shifts); false when the node
// would not hold it, and then nothing changes.
bool replace_fits(const Block& b, int i, Key k) {
    const int delta = static_cast<int>(k.size()) - static_cast<int>(node_key(b, i).size());
    return key_end(b) + delta <= L::max_end_offset;
}

void replace_key(Block& b, int i, Key k) {
    const int c = node_count(b);
    const int start = off(b, i), stop = off(b, i + 1), end = off(b, c + 1);
    const int delta = static_cast<int>(k.size()) - (stop - start);
    std::memmove(b.data() + L::key_base + stop + delta, b.data() + L::key_base + stop, static_cast<size_t>(end - stop));
    std::memcpy(b.data() + L::key_base + start, k.data(), k.size());
    for (int j = i + 1; j <= c + 1; ++j) b[static_cast<size_t>(j)] = static_cast<uint8_t>(off(b, j) + delta);
    clear_tail(b);
}

// Appends the keys and pointers ptr[1..] of b to a (a's ptr[0] stays).
void append_keys(Block& a, const Block& b) {
    const int ca = node_count(a), cb = node_count(b);
    const int base = key_end(a);
    for (int i = 1; i <= cb; ++i) {
        a[static_cast<size_t>(ca + i)] = static_cast<uint8_t>(base + off(b, i) - 1);
        set_ptr(a, ca + i, ptr(b, i));
    }
    const int text = cb == 0 ? 0 : off(b, cb + 1) - 1;
    a[static_cast<size_t>(ca + cb + 1)] = static_cast<uint8_t>(base + text);
    if (ca + cb == 0) a[1] = 0;
    std::memcpy(a.data() + L::key_base + base, b.data() + L::key_base + 1, static_cast<size_t>(text));
    a[L::count] = static_cast<uint8_t>(ca + cb);
}

// Whether the keys of a and b fit one node.
bool merged_fits(const Block& a, const Block& b) {
    return node_count(a) + node_count(b) <= kIndexMaxKeys && key_end(a) + key_end(b) - 1 <= L::max_end_offset;
}

// ---- allocation ----

bool free_block_shape(const Block& b) {
    return std::all_of(b.begin() + 2, b.end(), [](uint8_t x) { return x == 0; });
}

// The block limit of allocation, worked out in one place for the
// allocation itself and for the count of blocks a split chain may take:
// the first never-used block (the header's counter, but never a block below
// the end of the file, which may belong to a tree) and whether a free-list
// entry can be handed out (shaped like a free block, its link 0 or inside
// the file, not pointing back to itself).
struct BlockLimit {
    int32_t next = 2;
};

BlockLimit block_limit(const BlockFile& idx, const Block& h) {
    BlockLimit lim;
    int32_t next = get_u16(h, L::next_block);
    const int64_t len = file_length(idx);
    if (len > 0) next = static_cast<int32_t>(std::max<int64_t>(next, (len + 511) / 512 + 1));
    lim.next = std::max<int32_t>(next, 2);
    return lim;
}

// The block after free-list entry n, or -1 when n may not be handed out.
int32_t free_entry_next(const BlockFile& idx, const BlockLimit& lim, int32_t n) {
    if (!block_number_ok(n) || n >= lim.next) return -1;
    Block fb{};
    ++S().block_reads;
    if (read_block(idx, n, fb) != static_cast<int>(kBlockSize) || !free_block_shape(fb)) return -1;
    const int32_t after = get_u16(fb, 0);
    if (after == n || (after != 0 && (!block_number_ok(after) || after >= lim.next))) return -1;
    return after;
}

// A new zero block, or 0 when the file is full.
int32_t allocate_block(const BlockFile& idx) {
    Block h{};
    if (!read_header(idx, h)) return 0;
    const BlockLimit lim = block_limit(idx, h);
    const int32_t head = get_u16(h, L::free_block);
    int32_t chosen = 0;
    if (head != 0) {
        // A head that is not shaped like a free block, or that leads back to
        // itself, means the list is damaged: it is dropped, not followed.
        const int32_t after = free_entry_next(idx, lim, head);
        if (after >= 0) chosen = head;
        put_s16(h, L::free_block, after >= 0 ? after : 0);
    }
    if (chosen == 0) {
        if (lim.next > kIndexMaxUnit) return 0;
        chosen = lim.next;
        put_s16(h, L::next_block, lim.next + 1);
    }
    write_header(idx, h);
    const Block zero{};
    write_node(idx, chosen, zero);
    return chosen;
}

// How many blocks allocate_block can hand out in a row, counted up to
// `wanted`: the free-list entries it would take, then the never-used ones.
// The walk stops at an entry it has met before: a list that goes round
// hands each of its blocks out once (allocate_block drops it on the second
// visit), so counting an entry twice would promise blocks that are not there.
int blocks_available(const BlockFile& idx, int wanted) {
    Block h{};
    if (!read_header(idx, h)) return 0;
    const BlockLimit lim = block_limit(idx, h);
    std::array<int32_t, kIndexMaxLevels + 2> seen{};
    wanted = std::min<int>(wanted, static_cast<int>(seen.size()));
    int found = 0;
    for (int32_t n = get_u16(h, L::free_block); n != 0 && found < wanted; ++found) {
        if (std::find(seen.begin(), seen.begin() + found, n) != seen.begin() + found) break;
        const int32_t after = free_entry_next(idx, lim, n);
        if (after < 0) break;
        seen[static_cast<size_t>(found)] = n;
        n = after;
    }
    const int32_t never_used = std::max<int32_t>(0, kIndexMaxUnit - lim.next + 1);
    return found + static_cast<int>(std::min<int32_t>(never_used, wanted));
}

void free_block(const BlockFile& idx, int32_t b) {
    Block h{};
    if (!block_number_ok(b) || !read_header(idx, h)) return;
    Block fb{};
    put_s16(fb, 0, get_u16(h, L::free_block));
    write_node(idx, b, fb);
    put_s16(h, L::free_block, b);
    write_header(idx, h);
}

void set_root(const BlockFile& idx, int slot, int32_t root) {
    S().roots[static_cast<size_t>(slot)] = root;
    Block h{};
    if (!read_header(idx, h)) return;
    put_s16(h, L::roots + 2 * static_cast<size_t>(slot), root);
    write_header(idx, h);
}

void set_parent_field(const BlockFile& idx, int32_t child, int32_t parent) {
    Block c{};
    if (!read_node(idx, child, c)) return;
    if (link(c, L::parent) == parent) return;
    set_link(c, L::parent, parent);
    write_node(idx, child, c);
}

// ---- open ----

void stamp_now(Block& h, size_t date_at, size_t time_at) {
    // MM/DD/YY and HH:MM:SS of the local clock.
    const ClockReading now = clock_now();
    std::array<char, 16> date{};
    std::snprintf(date.data(), date.size(), "%02d/%02d/%02d", now.month % 100, now.day % 100, now.year % 100);
    std::memcpy(h.data() + date_at, date.data(), 8);
    if (time_at) {
        std::array<char, 16> t{};
        std::snprintf(t.data(), t.size(), "%02d:%02d:%02d", now.hours % 100, now.minutes % 100, now.seconds % 100);
        std::memcpy(h.data() + time_at, t.data(), 8);
    }
}

void open_header(const BlockFile& idx) {
    Block h{};
    const bool read = read_header(idx, h);
    if (!read || !std::equal(L::signature_bytes.begin(), L::signature_bytes.end(), h.begin() + L::signature)) {
        h.fill(0);
        put_s16(h, L::next_block, 2);
        put_s16(h, L::next_record, 1);
        stamp_now(h, L::created_date, 0);
        std::copy(L::signature_bytes.begin(), L::signature_bytes.end(), h.begin() + L::signature);
    }
    index_stamp_open(h);
    write_header(idx, h);
    for (int k = 0; k < kIndexRootSlots; ++k)
        S().roots[static_cast<size_t>(k)] = get_u16(h, L::roots + 2 * static_cast<size_t>(k));
    S().header_loaded = true;
}

// ---- find ----

enum class Found { no, yes, failed };

struct Separator {
    std::array<uint8_t, kIndexMaxKeyLength> text{};
    size_t len = 0;
    Key key() const { return Key(text.data(), len); }
};

Separator make_separator(Key k) {
    Separator s;
    s.len = std::min<size_t>(k.size(), kIndexMaxKeyLength);
    std::memcpy(s.text.data(), k.data(), s.len);
    return s;
}

// Whether ptr[0] of internal node b (block n), which has a left neighbour,
// is a live child: another careful writer may keep the keys between the
// parent's separator and key 1 there. It is when it points to a block that
// no other pointer of b names and whose parent field is b; a node split off
// another keeps a copy of that one's ptr[0], which fails the test.
bool ptr0_live(const BlockFile& idx, const Block& b, int32_t n) {
    const int32_t c0 = ptr(b, 0);
    if (c0 == 0 || link(b, L::left) == 0) return c0 != 0;
    for (int i = 1; i <= node_count(b); ++i)
        if (ptr(b, i) == c0) return false;
    // A probe: the copy may name any block, a free one among them.
    Block child{};
    const Block* r = node_ref(idx, c0, child, nullptr, true);
    return r && link(*r, L::parent) == n;
}

// Whether block n was met before on the search path down to `level`.
bool on_path(int32_t n, int level) {
    const IndexState& st = S();
    for (int i = 0; i < level; ++i)
        if (st.path[static_cast<size_t>(i)].block == n) return true;
    return false;
}

// The root of tree `slot` where a search starts, made when a write needs
// one. False when the search ends before it descends, with `early`: a read
// of a pair without a tree finds nothing and writes nothing.
bool search_root(const BlockFile& idx, int slot, int32_t& blk, Found& early) {
    IndexState& st = S();
    blk = st.roots[static_cast<size_t>(slot)];
    if (blk == 0 && idx.pager() && !idx.pager()->in_write()) {
        st.cursor = 1;
        early = Found::no;
        return false;
    }
    if (blk == 0) {
        blk = allocate_block(idx);
        if (blk == 0) {
            early = Found::failed;
            return false;
        }
        set_root(idx, slot, blk);
    }
    return true;
}

// Before a change, a live ptr[0] of the internal node in the node buffer
// (block blk) becomes child 1 under the separator that led here (sep; null
// at the root), the shape this writer keeps (ptr[0] of a node with a left
// neighbour then is never followed). False when it cannot.
bool adopt_live_ptr0(const BlockFile& idx, int32_t blk, const Separator* sep) {
    IndexState& st = S();
    if (is_leaf(st.node) || link(st.node, L::left) == 0 || !ptr0_live(idx, st.node, blk)) return true;
    if (!sep || node_full(st.node, static_cast<int>(sep->len)) ||
        (node_count(st.node) >= 1 && index_key_compare(sep->key(), node_key(st.node, 1)) >= 0))
        return false;
    insert_at(st.node, 1, sep->key(), ptr(st.node, 0));
    write_node(idx, blk, st.node);
    return true;
}

// The search ends at leaf `node` (block blk, at `level` of the path): the
// leaf goes to the node buffer with the cursor at the search position, or,
// when `defer` and the key was found in a page of the cache, stays there
// (IndexState::node_deferred). *leaf: where the leaf's bytes are now.
Found arrive_at_leaf(const BlockFile& idx, const Block& node, int32_t blk, int level, const SearchResult& r, bool defer,
                     const Block** leaf) {
    IndexState& st = S();
    const Pager* pager = idx.pager();
    if (defer && r.found && pager) {
        st.node_deferred = true;
        st.deferred_forgets = pager->cache_forgets();
        st.deferred_counter = pager->change_counter();
        const Key k = node_key(node, r.position);
        std::copy(k.begin(), k.end(), st.deferred_key.begin());
        st.deferred_key_length = static_cast<uint8_t>(k.size());
        if (leaf) *leaf = &node;
    } else {
        set_node(node);
        if (leaf) *leaf = &st.node;
    }
    st.node_block = blk;
    st.path[static_cast<size_t>(level)] = {blk, static_cast<int16_t>(r.position)};
    st.leaf_level = static_cast<int16_t>(level);
    st.cursor = static_cast<int16_t>(r.position);
    return r.found ? Found::yes : Found::no;
}

// The child of internal node `node` (block blk) the search follows, -1 for
// none (told). ptr[0] of a node that is not leftmost is followed only when
// it is a live child (a read of a tree another writer shaped). The test
// reads a block, so the node is copied out of the cache into `buf` first.
int child_to_follow(const BlockFile& idx, const Block*& node, Block& buf, int32_t blk, const SearchResult& r,
                    bool for_write) {
    int followed = r.found ? r.position : r.position - 1;
    if (followed < first_live(*node)) {
        if (node != &S().node && node != &buf) {
            buf = *node;
            node = &buf;
        }
        if (for_write || !ptr0_live(idx, *node, blk)) followed = first_live(*node);
    }
    if (followed > node_count(*node)) {
        damaged(blk, "an internal node without a child to follow");
        return -1;
    }
    return followed;
}

// Descends from the root to the leaf of k, filling the search path; the
// leaf is left in the node buffer with the cursor at the search position
// (a read that finds k may leave it in the cache: `leaf`, when given,
// asks for that and tells where it is). Each node is checked against the
// place it was met at (node_ref).
Found find(const BlockFile& idx, int slot, Key k, bool for_write = false, const Block** leaf = nullptr) {
    IndexState& st = S();
    Separator parent_sep;  // the separator followed one level up
    bool have_sep = false;
    st.node_stale = false;
    st.node_deferred = false;
    st.leaf_level = -1;
    st.node_block = 0;
    int32_t blk = 0;
    Found early = Found::no;
    if (!search_root(idx, slot, blk, early)) return early;
    // A read looks at the inner nodes where they lie in the cache and puts
    // only the leaf in the node buffer; a write edits every node there.
    // A node read past the cache gets a buffer of its level, so that the
    // separators above it stay readable.
    std::array<Block, kIndexMaxLevels> bufs;
    std::array<Place, kIndexMaxLevels> places;
    places[0] = root_place(idx);
    for (int level = 0; level < kIndexMaxLevels; ++level) {
        Block& buf = bufs[static_cast<size_t>(level)];
        if (on_path(blk, level)) {
            damaged(blk, "the search meets it twice on one path");
            return Found::failed;
        }
        const Block* node = node_ref(idx, blk, buf, &places[static_cast<size_t>(level)]);
        if (!node) return Found::failed;
        if (for_write) {
            if (node != &st.node) st.node = *node;
            node = &st.node;
            st.node_block = blk;
            if (!adopt_live_ptr0(idx, blk, have_sep ? &parent_sep : nullptr)) return Found::failed;
        }
        const SearchResult r = node_search(*node, k);
        if (is_leaf(*node)) return arrive_at_leaf(idx, *node, blk, level, r, leaf && !for_write && node != &buf, leaf);
        const int followed = child_to_follow(idx, node, buf, blk, r, for_write);
        if (followed < 0) return Found::failed;
        st.path[static_cast<size_t>(level)] = {blk, static_cast<int16_t>(followed)};
        have_sep = followed >= 1;
        if (have_sep && for_write) parent_sep = make_separator(node_key(*node, followed));
        // A write's node buffer changes on the way down: its bounds are copied.
        if (node == &st.node) {
            buf = st.node;
            node = &buf;
        }
        if (level + 1 < kIndexMaxLevels)
            places[static_cast<size_t>(level) + 1] =
                child_place(*node, blk, followed, places[static_cast<size_t>(level)]);
        blk = ptr(*node, followed);
    }
    st.node_block = 0;
    damaged(0, "the tree is deeper than " + std::to_string(kIndexMaxLevels) + " levels");
    return Found::failed;
}

// ---- insert ----

struct SplitResult {
    bool ok = false;
    Separator separator;
    int32_t new_block = 0;
    bool into_new = false;  // the inserted key went to the new node
};

// The number of keys that stay in a node at its split; key s + 1 becomes
// the separator.
int split_point(const Block& l) {
    const int c = node_count(l);
    int s = c;
    for (int i = 2; i <= c + 1; ++i)
        if (off(l, i) > L::split_offset) {
            s = i - 2;
            break;
        }
    // A node split for holding too many short keys keeps no offset above
    // 128: half of the keys move then, so a split always moves a key.
    if (s >= c || s < 1) s = c / 2;
    return s;
}

// The split chain of inserting a key of length len into the leaf at the end
// of the search path, worked out before anything is written. The separators
// are known in advance: each is a key of the node that splits. `sound` is
// false when a parent the chain will read does not read whole, is not an
// internal node or does not point to the child on the search path; the
// insert is refused then, since a chain stopped half-way would leave split
// nodes that no parent points to. `to_root`: every node up to the root splits.
struct SplitPlan {
    bool sound = false;
    bool to_root = false;
};

SplitPlan plan_splits(const BlockFile& idx, const Block& leaf, int len) {
    const IndexState& st = S();
    SplitPlan plan;
    Block node = leaf;
    for (int level = st.leaf_level;; --level) {
        if (!node_full(node, len)) break;
        if (level == 0) {
            plan.to_root = true;
            break;
        }
        len = static_cast<int>(node_key(node, split_point(node) + 1).size());
        const IndexPathEntry pe = st.path[static_cast<size_t>(level - 1)];
        if (!read_node(idx, pe.block, node) || is_leaf(node) || pe.position > node_count(node) ||
            ptr(node, pe.position) != st.path[static_cast<size_t>(level)].block)
            return plan;
    }
    plan.sound = true;
    return plan;
}

// Splits node l (block b) for the insertion of k with pointer v.
SplitResult split_node(const BlockFile& idx, Block& l, int32_t b, Key k, int32_t v, Block& n) {
    SplitResult res;
    const int c = node_count(l);
    const int s = split_point(l);
    // Read the right neighbour first: a damaged one is left alone.
    const int32_t right = link(l, L::right);
    Block r{};
    const bool fix_right = right != 0 && read_node(idx, right, r) && link(r, L::left) == b;
    const int32_t nb = allocate_block(idx);
    if (nb == 0) return res;
    res.separator = make_separator(node_key(l, s + 1));
    n.fill(0);
    n[L::kind] = l[L::kind];
    const int moved = c - s;
    const int base = off(l, s + 1) - 1;
    for (int i = 1; i <= moved + 1; ++i) n[static_cast<size_t>(i)] = static_cast<uint8_t>(off(l, s + i) - base);
    for (int i = 1; i <= moved; ++i) set_ptr(n, i, ptr(l, s + i));
    set_ptr(n, 0, ptr(l, 0));
    std::memcpy(n.data() + L::key_base + 1, l.data() + L::key_base + off(l, s + 1),
                static_cast<size_t>(off(l, c + 1) - off(l, s + 1)));
    n[L::count] = static_cast<uint8_t>(moved);
    set_link(n, L::left, b);
    set_link(n, L::parent, link(l, L::parent));
    set_link(n, L::right, right);
    res.into_new = index_key_compare(k, res.separator.key()) >= 0;
    if (res.into_new) insert_at(n, node_search(n, k).position, k, v);
    write_node(idx, nb, n);
    if (!is_leaf(n))
        for (int i = 1; i <= node_count(n); ++i) set_parent_field(idx, ptr(n, i), nb);
    l[L::count] = static_cast<uint8_t>(s);
    clear_tail(l);
    if (is_leaf(l)) set_ptr(l, 0, nb);
    set_link(l, L::right, nb);
    if (!res.into_new) insert_at(l, node_search(l, k).position, k, v);
    write_node(idx, b, l);
    if (fix_right) {
        set_link(r, L::left, nb);
        write_node(idx, right, r);
    }
    res.ok = true;
    res.new_block = nb;
    return res;
}

int16_t do_insert(const BlockFile& idx, int slot, Key k, int32_t v, bool reuse_path = false) {
    IndexState& st = S();
    // A find for this very key just ran, not found, with nothing between.
    const Found f = reuse_path ? Found::no : find(idx, slot, k, true);
    if (f == Found::failed) return -1;
    if (f == Found::yes) return 1;
    int level = st.leaf_level;
    Block node = st.node;
    int32_t blk = st.path[static_cast<size_t>(level)].block;
    if (!node_full(node, static_cast<int>(k.size()))) {
        insert_at(node, st.cursor, k, v);
        write_node(idx, blk, node);
        st.node = node;
        st.node_block = blk;
        return 0;
    }
    // Every parent the chain reads, checked before any node changes.
    const SplitPlan plan = plan_splits(idx, node, static_cast<int>(k.size()));
    if (!plan.sound) return -1;
    // Room for one new block per level and a new root, checked before any
    // node changes: a split that ran out of blocks half-way would leave a
    // new node that no parent points to.
    if (blocks_available(idx, level + 2) < level + 2) return -1;
    // A tree of the most levels the search path holds gets no new root: its
    // keys would lie beyond the reach of every search.
    if (level + 1 >= kIndexMaxLevels && plan.to_root) return -1;
    Separator ins = make_separator(k);
    int32_t ins_ptr = v;
    bool leaf_step = true;
    for (;;) {
        Block n{};
        const SplitResult sr = split_node(idx, node, blk, ins.key(), ins_ptr, n);
        if (!sr.ok) return -1;
        if (leaf_step) {
            // The node buffer keeps the leaf that now holds the key.
            st.node = sr.into_new ? n : node;
            st.node_block = sr.into_new ? sr.new_block : blk;
            st.cursor = static_cast<int16_t>(node_search(st.node, k).position);
            leaf_step = false;
        }
        if (level == 0) {
            const int32_t root = allocate_block(idx);
            if (root == 0) return -1;
            Block r{};
            r[L::kind] = 1;
            insert_at(r, 1, sr.separator.key(), sr.new_block);
            set_ptr(r, 0, blk);
            write_node(idx, root, r);
            set_root(idx, slot, root);
            set_link(node, L::parent, root);
            write_node(idx, blk, node);
            set_link(n, L::parent, root);
            write_node(idx, sr.new_block, n);
            if (st.node_block == blk) st.node = node;
            else if (st.node_block == sr.new_block) st.node = n;
            return 0;
        }
        --level;
        const IndexPathEntry pe = st.path[static_cast<size_t>(level)];
        Block p{};
        if (!read_node(idx, pe.block, p) || is_leaf(p)) return -1;
        if (!node_full(p, static_cast<int>(sr.separator.len))) {
            insert_at(p, pe.position + 1, sr.separator.key(), sr.new_block);
            write_node(idx, pe.block, p);
            return 0;
        }
        node = p;
        blk = pe.block;
        ins = sr.separator;
        ins_ptr = sr.new_block;
    }
}

// ---- delete ----

// Replaces the separators equal to the deleted key k by the leaf's new first
// key, from the leaf's parent upward while the key stands first in a node
// that has a left neighbour. All or nothing: when one node would not hold
// the longer key, no separator changes (the old ones still bound the keys).
void replace_separators(const BlockFile& idx, Key k, Key new_key) {
    IndexState& st = S();
    std::array<Block, kIndexMaxLevels> nodes{};
    std::array<int, kIndexMaxLevels> where{};
    int changed = 0;
    int first_level = st.leaf_level;
    for (int level = st.leaf_level - 1; level >= 0; --level) {
        Block& x = nodes[static_cast<size_t>(level)];
        if (!read_node(idx, st.path[static_cast<size_t>(level)].block, x) || is_leaf(x)) return;
        const SearchResult r = node_search(x, k);
        where[static_cast<size_t>(level)] = r.found ? r.position : 0;
        if (r.found) {
            if (!replace_fits(x, r.position, new_key)) return;
            ++changed;
        }
        first_level = level;
        if (!(r.position == 1 && link(x, L::left) != 0)) break;
    }
    if (changed == 0) return;
    for (int level = st.leaf_level - 1; level >= first_level; --level) {
        const int w = where[static_cast<size_t>(level)];
        if (w == 0) continue;
        replace_key(nodes[static_cast<size_t>(level)], w, new_key);
        write_node(idx, st.path[static_cast<size_t>(level)].block, nodes[static_cast<size_t>(level)]);
    }
}

// Takes an emptied node out of its level's chain. When a node with live
// ptr[0] goes, its right neighbour becomes the leftmost node: its ptr[1]
// becomes its ptr[0] and its key 1 goes.
void unlink_node(const BlockFile& idx, int32_t b, const Block& x) {
    const int32_t left = link(x, L::left), right = link(x, L::right);
    if (left != 0) {
        Block a{};
        if (read_node(idx, left, a) && link(a, L::right) == b) {
            set_link(a, L::right, right);
            if (is_leaf(a) && ptr(a, 0) == b) set_ptr(a, 0, 0);
            write_node(idx, left, a);
        }
    }
    if (right != 0) {
        Block r{};
        if (read_node(idx, right, r) && link(r, L::left) == b) {
            set_link(r, L::left, left);
            if (left == 0 && !is_leaf(r) && node_count(r) >= 1) {
                set_ptr(r, 0, ptr(r, 1));
                remove_at(r, 1);
            }
            write_node(idx, right, r);
        }
    }
}

// Merges b (block bb, the right neighbour of a under the same parent) into
// a (block ab). For internal nodes the separator of b in the parent goes in
// front of b's keys (it is b's key 1 in a sound tree).
void merge_into(const BlockFile& idx, Block& a, int32_t ab, Block& b, int32_t bb) {
    const int ca = node_count(a);
    append_keys(a, b);
    set_link(a, L::right, link(b, L::right));
    set_link(a, L::parent, link(b, L::parent));
    if (is_leaf(a)) set_ptr(a, 0, ptr(b, 0));
    clear_tail(a);
    write_node(idx, ab, a);
    if (!is_leaf(a))
        for (int i = ca + 1; i <= node_count(a); ++i) set_parent_field(idx, ptr(a, i), ab);
    const int32_t right = link(b, L::right);
    if (right != 0) {
        Block r{};
        if (read_node(idx, right, r) && link(r, L::left) == bb) {
            set_link(r, L::left, ab);
            write_node(idx, right, r);
        }
    }
    free_block(idx, bb);
}

// Removes child j (a pointer index) from internal node x. For the first
// followed child, the next child takes its place and that child's
// separator goes.
void remove_child(Block& x, int j) {
    const int f = first_live(x);
    if (j == f && node_count(x) >= f + 1) {
        set_ptr(x, f, ptr(x, f + 1));
        remove_at(x, f + 1);
    } else if (j == f && f == 0) {
        set_ptr(x, 0, 0);
    } else if (j >= 1 && j <= node_count(x)) {
        remove_at(x, j);
    }
}

void collapse_root(const BlockFile& idx, int slot, int32_t rb, Block& root) {
    for (int guard = 0; guard < kIndexMaxLevels; ++guard) {
        if (!is_leaf(root) && live_children(root) == 0) {
            // A root without children (only a damaged tree gets here) becomes
            // an empty leaf, so that the index stays usable.
            const Block empty{};
            write_node(idx, rb, empty);
            return;
        }
        if (is_leaf(root) || live_children(root) != 1 || node_count(root) != 0) return;
        const int32_t child = ptr(root, 0);
        Block c{};
        if (!read_node(idx, child, c)) return;
        set_root(idx, slot, child);
        free_block(idx, rb);
        // A root has no parent and no neighbours.
        set_link(c, L::parent, 0);
        set_link(c, L::left, 0);
        set_link(c, L::right, 0);
        write_node(idx, child, c);
        rb = child;
        root = c;
    }
}

// Removes child j from the internal node at path level `level` and restores
// the tree above it.
void remove_from_parent(const BlockFile& idx, int slot, int level, int j) {
    IndexState& st = S();
    for (; level >= 0; --level) {
        const int32_t xb = st.path[static_cast<size_t>(level)].block;
        Block x{};
        if (!read_node(idx, xb, x) || is_leaf(x)) return;
        remove_child(x, j);
        if (level == 0) {
            write_node(idx, xb, x);
            collapse_root(idx, slot, xb, x);
            return;
        }
        const IndexPathEntry pe = st.path[static_cast<size_t>(level - 1)];
        const int live = live_children(x);
        if (live == 0) {
            unlink_node(idx, xb, x);
            free_block(idx, xb);
            j = pe.position;
            continue;
        }
        write_node(idx, xb, x);
        // A node with one child is merged whenever the keys fit, whatever the size rule.
        const bool forced = live == 1;
        if (!forced && key_end(x) > L::split_offset) return;
        Block p{};
        if (!read_node(idx, pe.block, p) || is_leaf(p)) return;
        const int32_t right = link(x, L::right), left = link(x, L::left);
        if (right != 0 && pe.position + 1 <= node_count(p) && ptr(p, pe.position + 1) == right) {
            Block r{};
            if (read_node(idx, right, r) && !is_leaf(r)) {
                const Key sep = node_key(p, pe.position + 1);
                if (node_count(r) >= 1 && index_key_compare(node_key(r, 1), sep) != 0 && replace_fits(r, 1, sep))
                    replace_key(r, 1, sep);
                const bool fits = merged_fits(x, r);
                if (fits && (forced || key_end(x) + key_end(r) <= L::full_offset)) {
                    merge_into(idx, x, xb, r, right);
                    j = pe.position + 1;
                    continue;
                }
            }
        }
        if (left != 0 && pe.position - 1 >= first_live(p) && ptr(p, pe.position - 1) == left) {
            Block a{};
            if (read_node(idx, left, a) && !is_leaf(a)) {
                const Key sep = node_key(p, pe.position);
                if (pe.position >= 1 && node_count(x) >= 1 && index_key_compare(node_key(x, 1), sep) != 0 &&
                    replace_fits(x, 1, sep))
                    replace_key(x, 1, sep);
                const bool fits = merged_fits(a, x);
                if (fits && (forced || key_end(a) + key_end(x) <= L::full_offset)) {
                    merge_into(idx, a, left, x, xb);
                    j = pe.position;
                    continue;
                }
            }
        }
        return;
    }
}

int16_t do_delete(const BlockFile& idx, int slot, Key k, int16_t* record) {
    IndexState& st = S();
    const Found f = find(idx, slot, k, true);
    if (f != Found::yes) return 0;
    const int level = st.leaf_level;
    const int32_t lb = st.path[static_cast<size_t>(level)].block;
    Block leaf = st.node;
    const int m = st.cursor;
    if (record) *record = static_cast<int16_t>(ptr(leaf, m));
    Separator removed = make_separator(node_key(leaf, m));
    remove_at(leaf, m);
    write_node(idx, lb, leaf);
    st.node = leaf;
    st.node_block = lb;
    st.cursor = static_cast<int16_t>(m);
    if (level == 0) return 1;
    const IndexPathEntry pe = st.path[static_cast<size_t>(level - 1)];
    if (node_count(leaf) == 0) {
        // The emptied leaf leaves the chain and its parent, and is freed.
        unlink_node(idx, lb, leaf);
        free_block(idx, lb);
        st.node_block = 0;
        remove_from_parent(idx, slot, level - 1, pe.position);
        return 1;
    }
    if (m == 1 && link(leaf, L::left) != 0) replace_separators(idx, removed.key(), node_key(leaf, 1));
    if (key_end(leaf) > L::split_offset) return 1;
    Block p{};
    if (!read_node(idx, pe.block, p) || is_leaf(p)) return 1;
    const int32_t partner = ptr(leaf, 0), right = link(leaf, L::right), left = link(leaf, L::left);
    if (partner != 0 && partner == right && pe.position + 1 <= node_count(p) && ptr(p, pe.position + 1) == right) {
        Block b{};
        if (read_node(idx, right, b) && is_leaf(b) && key_end(leaf) + key_end(b) < 200 && merged_fits(leaf, b)) {
            merge_into(idx, leaf, lb, b, right);
            st.node = leaf;
            remove_from_parent(idx, slot, level - 1, pe.position + 1);
            return 1;
        }
    }
    if (left != 0 && pe.position - 1 >= first_live(p) && ptr(p, pe.position - 1) == left) {
        Block a{};
        if (read_node(idx, left, a) && is_leaf(a) && key_end(a) + key_end(leaf) <= 200 && merged_fits(a, leaf)) {
            merge_into(idx, a, left, leaf, lb);
            st.node = a;
            st.node_block = left;
            st.cursor = static_cast<int16_t>(node_count(a) - node_count(leaf) + m);
            remove_from_parent(idx, slot, level - 1, pe.position);
            return 1;
        }
    }
    return 1;
}

// ---- walks ----

int16_t report(const Block& b, int i, IndexHit& hit) {
    hit.record = ptr(b, i);
    hit.key = node_key(b, i);
    return 1;
}

// The leftmost (or rightmost) leaf of the tree, each node on the way
// checked against its place; the leaf is read into buf when the pager
// lacks it and *depth tells its level. 0 when there is no tree or the way
// is damaged (noted).
int32_t edge_leaf(const BlockFile& idx, int slot, bool last, std::array<Block, kIndexMaxLevels>& bufs,
                  const Block*& leaf, int* depth = nullptr) {
    int32_t blk = S().roots[static_cast<size_t>(slot)];
    if (blk == 0) return 0;
    std::array<Place, kIndexMaxLevels> places;
    places[0] = root_place(idx);
    for (int level = 0; level < kIndexMaxLevels; ++level) {
        const Block* node = node_ref(idx, blk, bufs[static_cast<size_t>(level)], &places[static_cast<size_t>(level)]);
        if (!node) return 0;
        if (is_leaf(*node)) {
            leaf = node;
            if (depth) *depth = level;
            return blk;
        }
        const int c = node_count(*node);
        const int i = last ? c : first_live(*node);
        if (i < first_live(*node) || (i == 0 && ptr(*node, 0) == 0)) {
            damaged(blk, "an internal node without a child to follow");
            return 0;
        }
        if (level + 1 < kIndexMaxLevels)
            places[static_cast<size_t>(level) + 1] = child_place(*node, blk, i, places[static_cast<size_t>(level)]);
        blk = ptr(*node, i);
    }
    damaged(0, "the tree is deeper than " + std::to_string(kIndexMaxLevels) + " levels");
    return 0;
}

int16_t do_step(const BlockFile& idx, int slot, bool forward, IndexHit& hit);

// The node buffer of a lookup that left its leaf in the cache
// (IndexState::node_deferred): the leaf copied from there while it is
// sure to be unchanged, else a leaf of the one key found, to be found again.
void settle_node(const BlockFile& idx) {
    IndexState& st = S();
    if (!st.node_deferred) return;
    st.node_deferred = false;
    Pager* pager = idx.pager();
    if (pager && pager->cache_forgets() == st.deferred_forgets && pager->change_counter() == st.deferred_counter) {
        uint8_t* marks = nullptr;
        if (const Block* b = pager->cached_page(idx.pager_file(), st.node_block - 1, marks)) {
            st.node = *b;
            return;
        }
    }
    Block one{};
    insert_at(one, 1, Key(st.deferred_key.data(), st.deferred_key_length), 1);
    st.node = one;
    st.cursor = 1;
    st.node_stale = true;
}

int16_t do_first_last(const BlockFile& idx, int slot, bool last, IndexHit& hit) {
    IndexState& st = S();
    st.node_stale = false;
    st.node_block = 0;
    std::array<Block, kIndexMaxLevels> bufs;
    const Block* node = nullptr;
    int depth = 0;
    const int32_t blk = edge_leaf(idx, slot, last, bufs, node, &depth);
    if (blk == 0) return 0;
    const int c = node_count(*node);
    set_node(*node);
    st.node_block = blk;
    if (c == 0 && depth > 0) {
        // An empty leaf at the edge (another writer may leave one): the
        // walk goes on to the first leaf with keys.
        st.cursor = static_cast<int16_t>(last ? 1 : 0);
        return do_step(idx, slot, !last, hit);
    }
    if (!last) {
        st.cursor = 1;
        return c >= 1 ? report(st.node, 1, hit) : 0;
    }
    st.cursor = static_cast<int16_t>(c);
    if (c == 0) {
        // An emptied root leaf: the empty key with record 0.
        hit = IndexHit{};
        return 1;
    }
    return report(st.node, c, hit);
}

// N and P: one step along the leaf chain. A neighbour is taken only when it
// is a leaf whose links and keys continue the chain; anything else is
// damage, not the end. The end is where the tree's last (first) leaf is.
int16_t do_step(const BlockFile& idx, int slot, bool forward, IndexHit& hit) {
    IndexState& st = S();
    settle_node(idx);
    if (st.node_block == 0 || !is_leaf(st.node)) return 0;
    if (st.node_stale) {
        // Another program changed the pair since the node was read: the walk
        // goes on from the key the cursor stands on, found again.
        const int c0 = node_count(st.node);
        if (c0 == 0) return 0;
        const int at = std::clamp<int>(st.cursor, 1, c0);
        const Separator here = make_separator(node_key(st.node, at));
        const bool past = st.cursor > c0, before = st.cursor < 1;
        const Found f = find(idx, slot, here.key());
        if (f == Found::failed || st.node_block == 0) return 0;
        // Not found: the cursor stands before the first greater key.
        if ((f == Found::no && forward) || (f == Found::yes && before && forward))
            st.cursor = static_cast<int16_t>(st.cursor - 1);
        if (f == Found::yes && past && !forward) st.cursor = static_cast<int16_t>(st.cursor + 1);
    }
    const int c = node_count(st.node);
    if (forward ? st.cursor + 1 <= c && st.cursor >= 0 : st.cursor >= 2 && st.cursor <= c + 1) {
        st.cursor = static_cast<int16_t>(st.cursor + (forward ? 1 : -1));
        return report(st.node, st.cursor, hit);
    }
    // The key the walk stands on, to compare the neighbour's keys with.
    Separator here;
    const bool have_here = c >= 1;
    if (have_here) here = make_separator(node_key(st.node, forward ? c : 1));
    int32_t from = st.node_block;
    Block buf;  // a node read past the cache
    for (int guard = 0; guard < kIndexMaxUnit; ++guard) {
        const int32_t next = link(st.node, forward ? L::right : L::left);
        if (next == 0) {
            std::array<Block, kIndexMaxLevels> bufs;
            const Block* edge = nullptr;
            const int32_t end = edge_leaf(idx, slot, forward, bufs, edge);
            if (end != 0 && end != st.node_block)
                damaged(st.node_block, std::string("the leaf chain ends here, before the ") +
                                           (forward ? "last" : "first") + " leaf of the tree (block " +
                                           std::to_string(end) + ")");
            return 0;
        }
        const Block* nb = node_ref(idx, next, buf);
        if (!nb) return 0;
        if (!is_leaf(*nb) || link(*nb, forward ? L::left : L::right) != from) {
            damaged(next, std::string("the leaf chain leads here from block ") + std::to_string(from) +
                              (is_leaf(*nb) ? ", but it does not link back" : ", but it is no leaf"));
            return 0;
        }
        const int nc = node_count(*nb);
        if (nc == 0) {
            // Skip an empty leaf (files of other writers may hold one).
            set_node(*nb);
            st.node_block = next;
            from = next;
            continue;
        }
        const int at = forward ? 1 : nc;
        if (have_here) {
            const int cmp = index_key_compare(node_key(*nb, at), here.key());
            if (forward ? cmp <= 0 : cmp >= 0) {
                damaged(next, "its keys do not continue the order of the leaf before it on the chain");
                return 0;
            }
        }
        set_node(*nb);
        st.node_block = next;
        st.cursor = static_cast<int16_t>(at);
        return report(st.node, at, hit);
    }
    damaged(from, "the leaf chain goes round through empty leaves");
    return 0;
}

}  // namespace

IndexState& index_state() { return storage_state().index; }

NodeCheck index_node_check(std::span<const uint8_t, kBlockSize> b) {
    if (b[L::kind] > 1) return {NodeFault::kind, 0, b[L::kind]};
    const int c = b[L::count];
    if (c > kIndexMaxKeys) return {NodeFault::count, 0, c};
    if (c == 0) return {};
    if (b[1] != 1) return {NodeFault::first_offset, 1, b[1]};
    for (int i = 1; i <= c; ++i) {
        const int len = b[static_cast<size_t>(i) + 1] - b[static_cast<size_t>(i)];
        if (len < 1 || len > kIndexMaxKeyLength) return {NodeFault::key_length, i, len};
    }
    if (b[static_cast<size_t>(c) + 1] > L::max_end_offset)
        return {NodeFault::key_end, c, b[static_cast<size_t>(c) + 1]};
    auto key = [&](int i) {
        return Key(b.data() + L::key_base + b[static_cast<size_t>(i)],
                   static_cast<size_t>(b[static_cast<size_t>(i) + 1] - b[static_cast<size_t>(i)]));
    };
    for (int i = 2; i <= c; ++i)
        if (compare_keys(key(i - 1), key(i)) >= 0) return {NodeFault::order, i, 0};
    return {};
}

std::string NodeCheck::text() const {
    const std::string v = std::to_string(value), k = std::to_string(key);
    switch (fault) {
    case NodeFault::none: return {};
    case NodeFault::kind: return "node kind " + v + " is neither leaf nor internal";
    case NodeFault::count: return v + " keys, more than a node holds";
    case NodeFault::first_offset: return "first key offset " + v + " instead of 1";
    case NodeFault::key_length: return "key " + k + " has length " + v;
    case NodeFault::key_end: return "key text ends at offset " + v + ", past the block";
    case NodeFault::order: return "keys " + std::to_string(key - 1) + " and " + k + " out of order";
    }
    return {};
}

int16_t index_find_to_change(const BlockFile& idx, const char* key, int16_t* record) {
    IndexState& st = S();
    st.path_fresh = false;
    if (!st.header_loaded) open_header(idx);
    const int len = key_length(key);
    if (len < 1 || len > kIndexMaxKeyLength) return 0;
    const Found f = find(idx, 0, key_span(key, len), true);
    if (f == Found::failed) return -1;
    if (f == Found::yes) {
        if (record) *record = static_cast<int16_t>(ptr(st.node, st.cursor));
        return 1;
    }
    std::memcpy(st.path_key.data(), key, static_cast<size_t>(len));
    st.path_key_length = static_cast<uint8_t>(len);
    st.path_fresh = st.leaf_level >= 0;
    return 0;
}

void index_stamp_open(Block& h) { stamp_now(h, L::open_date, L::open_time); }

bool index_reload(const BlockFile& idx) {
    IndexState& st = S();
    st.node_stale = true;
    Block h{};
    if (!read_header(idx, h)) return false;
    for (int k = 0; k < kIndexRootSlots; ++k)
        st.roots[static_cast<size_t>(k)] = get_u16(h, L::roots + 2 * static_cast<size_t>(k));
    st.header_loaded = true;
    return true;
}

int index_key_compare(std::span<const uint8_t> a, std::span<const uint8_t> b) { return compare_keys(a, b); }

namespace {

// A read finds the root table loaded (the open loads it); should it not
// be, it is read without stamping the header.
bool reading_ready(const BlockFile& idx) {
    IndexState& st = S();
    st.path_fresh = false;
    return st.header_loaded || index_reload(idx);
}

}  // namespace

int16_t index_find(const BlockFile& idx, std::span<const uint8_t> key, bool exact, IndexHit& hit) {
    if (!reading_ready(idx) || key.empty() || key.size() > kIndexMaxKeyLength) return 0;
    IndexState& st = S();
    const Block* leaf = nullptr;
    const Found f = find(idx, 0, key, false, &leaf);
    if (f == Found::yes) return report(*leaf, st.cursor, hit);
    if (f == Found::failed || exact) return 0;
    // The cursor stands on the first greater key (or past the leaf's last):
    // one step on from just before it.
    st.cursor = static_cast<int16_t>(st.cursor - 1);
    return do_step(idx, 0, true, hit);
}

int16_t index_edge(const BlockFile& idx, bool last, IndexHit& hit) {
    return reading_ready(idx) ? do_first_last(idx, 0, last, hit) : 0;
}

int16_t index_step(const BlockFile& idx, bool forward, IndexHit& hit) {
    return reading_ready(idx) ? do_step(idx, 0, forward, hit) : 0;
}

bool index_stands_on(std::span<const uint8_t> key) {
    const IndexState& st = S();
    if (st.node_deferred)
        return st.node_block != 0 && !st.node_stale &&
               compare_keys(Key(st.deferred_key.data(), st.deferred_key_length), key) == 0;
    if (st.node_block == 0 || st.node_stale || !is_leaf(st.node) || st.cursor < 1 || st.cursor > node_count(st.node))
        return false;
    return compare_keys(node_key(st.node, st.cursor), key) == 0;
}

int16_t index_call(char letter, int16_t root_slot, int16_t* record, const BlockFile& idx, const char* key,
                   const char* insert_key, char* found_key, int16_t* status) {
    int16_t result = 2;
    bool known = false;
    switch (letter) {
    case 'O':
    case 'G':
    case 'I':
    case 'D':
    case 'F':
    case 'L':
    case 'N':
    case 'P': known = true; break;
    default: break;
    }
    if (!known || root_slot < 0 || root_slot >= kIndexRootSlots) {
        if (status) *status = 2;
        return 2;
    }
    IndexState& st = S();
    const bool path_fresh = st.path_fresh;
    st.path_fresh = false;
    if (letter == 'O' || !st.header_loaded) open_header(idx);
    const int len = key_length(key);
    switch (letter) {
    case 'O': result = 1; break;
    case 'G': {
        if (len < 1 || len > kIndexMaxKeyLength) {
            result = 0;
            break;
        }
        const Found f = find(idx, root_slot, key_span(key, len));
        result = f == Found::yes ? 1 : 0;
        if (f == Found::yes && record) *record = static_cast<int16_t>(ptr(st.node, st.cursor));
        if (f == Found::yes) copy_key_out(node_key(st.node, st.cursor), found_key);
        break;
    }
    case 'I': {
        const char* k = insert_key ? insert_key : key;
        const int klen = key_length(k);
        if (klen < 1 || klen > kIndexMaxKeyLength || !record) {
            result = -1;
            break;
        }
        const Key kk = key_span(k, klen);
        const bool reuse = path_fresh && root_slot == 0 && st.path_key_length == klen &&
                           std::equal(kk.begin(), kk.end(), st.path_key.begin());
        result = do_insert(idx, root_slot, kk, static_cast<uint16_t>(*record), reuse);
        break;
    }
    case 'D':
        result = (len < 1 || len > kIndexMaxKeyLength) ? 0 : do_delete(idx, root_slot, key_span(key, len), record);
        break;
    case 'F':
    case 'L':
    case 'N':
    case 'P': {
        IndexHit hit;
        const bool edge = letter == 'F' || letter == 'L';
        result = edge ? do_first_last(idx, root_slot, letter == 'L', hit) : do_step(idx, root_slot, letter == 'N', hit);
        if (result == 1) {
            if (record) *record = static_cast<int16_t>(hit.record);
            copy_key_out(hit.key, found_key);
        }
        break;
    }
    default: break;
    }
    if (status) *status = result;
    return result;
}
