// The invariant checker of an index pair (what it checks: index_check.h).
//
// Global invariant: every block below the block counter is reached exactly
// once, either from the root through followed pointers or along the free
// list; every record below the record counter belongs to exactly one key or
// to the free-record list.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/codec.h"
#include "storage/index_check.h"
#include "storage/index.h"
#include "storage/index_node.h"

namespace {

namespace L = index_layout;
using index_node::link;
using index_node::node_count;
using index_node::ptr;

// Walks an index pair once and collects what breaks its invariant. run() reads the header, visits
// the tree from the root, checks the neighbour links and then walks the free lists. The passes
// share owner and record_use, and the order matters: visit() marks what the tree holds, so the
// list walks can tell a loop (mark 2) from an overlap with the tree (mark 1), and what is still 0
// at the end is a leak. Most faults are noted and the walk goes on, so one damaged spot can show
// up as several messages.
struct Checker {
    Checker(const BlockFile& i, const BlockFile& d, int size) : idx(i), dat(d), record_size(size) {}
    const BlockFile& idx;
    const BlockFile& dat;
    int record_size;
    IndexCheck out;
    std::vector<uint8_t> owner;       // per block: 0 unknown, 1 tree, 2 free
    std::vector<uint8_t> record_use;  // per record: 0 unknown, 1 key, 2 free
    // Both counters name the first number not yet given out: with next_block 5, blocks 1 to 4
    // exist and block 1 is the header.
    int32_t next_block = 0, next_record = 0;
    int64_t dat_records = 0;
    // Depth of the first leaf reached, which each later leaf must match; -1 until there is one.
    int leaf_depth = -1;
    std::vector<std::vector<int32_t>> levels;  // blocks of each level, left to right
    std::string last_key;
    bool have_last = false;

    // The long parameters turn the int32_t arguments into what %ld needs. After 200 texts further
    // ones are dropped, so the size of violations is no count of the faults.
    void fail(const char* fmt, long a = 0, long b = 0, long c = 0) {
        if (out.violations.size() >= 200) return;
        char text[200];
        std::snprintf(text, sizeof text, fmt, a, b, c);
        out.violations.emplace_back(text);
    }

    void fail(const char* fmt, long a, const std::string& text) {
        if (out.violations.size() >= 200) return;
        char t[300];
        std::snprintf(t, sizeof t, fmt, a, text.c_str());
        out.violations.emplace_back(t);
    }

    // A block or record that belongs to nothing: space lost, no key harmed.
    void leak(int32_t& counter, const char* fmt, long a) {
        // Counted before the cap on texts, so the number of leaks stays right beyond 200.
        ++counter;
        if (out.leaks.size() >= 200) return;
        char text[200];
        std::snprintf(text, sizeof text, fmt, a);
        out.leaks.emplace_back(text);
    }

    // Returns a copy, since last_key and the ranges handed to children outlive the block buffer.
    // Call it only after node_shape() accepted the block: node_key() subtracts two stored offsets
    // without checking them.
    static std::string key(const Block& b, int i) {
        const std::span<const uint8_t> k = index_node::node_key(b, i);
        return std::string(reinterpret_cast<const char*>(k.data()), k.size());
    }
    // Keys are ordered by index_key_compare, not by std::string's own operator.
    static int cmp(const std::string& a, const std::string& b) {
        return index_key_compare(std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()),
                                 std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    }

    bool read(int32_t n, Block& b) { return read_block(idx, n, b) == static_cast<int>(kBlockSize); }

    // Bounds of the key range a node may hold: [lo, hi), each optional.
    struct Range {
        // Flags rather than empty strings mark a missing bound; the root starts with neither.
        bool has_lo = false, has_hi = false;
        std::string lo, hi;
        bool holds(const std::string& k) const { return (!has_lo || cmp(k, lo) >= 0) && (!has_hi || cmp(k, hi) < 0); }
    };

    bool node_shape(int32_t n, const Block& b) {
        const NodeCheck c = index_node_check(b);
        if (c.ok()) return true;
        fail("block %ld: %s", n, c.text());
        return false;
    }

    // Checks one node and recurses into its children from left to right. That order is what lets
    // last_key compare neighbouring leaves and lets levels list each level's blocks in tree order.
    void visit(int32_t n, int32_t parent, int depth, const Range& range) {
        if (n < 2 || n >= next_block || n > kIndexMaxUnit) {
            fail("block %ld (child of %ld): outside the index file", n, parent);
            return;
        }
        if (owner[static_cast<size_t>(n)] != 0) {
            fail("block %ld (child of %ld): reached twice", n, parent);
            return;
        }
        // Limits the recursion, which keeps at least one whole block on the stack per level. The
        // block is not marked yet, so unless the free list names it, it is also listed as a leak.
        if (depth >= kIndexMaxLevels) {
            fail("block %ld: deeper than %ld levels", n, kIndexMaxLevels);
            return;
        }
        // Marked before the block is read or its children are followed, so a pointer back to an
        // ancestor ends as "reached twice" instead of recursing again. If the block then proves
        // unreadable or misshapen, its children stay unvisited and can appear as leaks.
        owner[static_cast<size_t>(n)] = 1;
        ++out.tree_blocks;
        Block b{};
        if (!read(n, b)) {
            fail("block %ld: cannot be read whole", n);
            return;
        }
        if (!node_shape(n, b)) return;
        if (link(b, L::parent) != parent)
            fail("block %ld: parent field %ld, reached from %ld", n, link(b, L::parent), parent);
        if (static_cast<size_t>(depth) >= levels.size()) levels.resize(static_cast<size_t>(depth) + 1);
        levels[static_cast<size_t>(depth)].push_back(n);
        const int c = node_count(b);
        if (index_node::is_leaf(b)) {
            if (leaf_depth < 0) leaf_depth = depth;
            else if (leaf_depth != depth) fail("block %ld: leaf at depth %ld, others at %ld", n, depth, leaf_depth);
            // Only a root leaf may be empty, as in a tree without keys.
            if (c == 0 && parent != 0) fail("block %ld: empty leaf inside the tree", n);
            const int32_t partner = ptr(b, 0);
            if (partner != 0 && partner != link(b, L::right))
                fail("block %ld: split partner %ld is not its right neighbour", n, partner);
            for (int i = 1; i <= c; ++i) {
                const std::string k = key(b, i);
                if (!range.holds(k)) fail("block %ld: key %ld outside the range of its separators", n, i);
                // last_key carries over from the leaf before, so order is checked across leaves
                // too; >= also catches a duplicate.
                if (have_last && cmp(last_key, k) >= 0) fail("block %ld: key %ld not above the keys before it", n, i);
                last_key = k;
                have_last = true;
                ++out.keys;
                check_record(n, i, ptr(b, i));
            }
            return;
        }
        // Internal node: ptr[0] counts in the leftmost node of a level, and
        // in any other node where it is a live child: a block no other
        // pointer of the node names, whose parent field is the node (the
        // keys from the parent's separator up to key 1 live there).
        const bool leftmost = link(b, L::left) == 0;
        // A pointer 0 that fails these tests is skipped, not reported. With keys 1 to 3 and ptr[0]
        // equal to ptr[2], for example, it is no separate child, and visiting it would report that
        // block as reached twice.
        bool live0 = leftmost;
        if (!leftmost && ptr(b, 0) != 0) {
            live0 = true;
            for (int i = 1; i <= c; ++i)
                if (ptr(b, i) == ptr(b, 0)) live0 = false;
            Block child{};
            const int32_t c0 = ptr(b, 0);
            // The bounds come first so that only a block inside the index file is read.
            if (live0 && !(c0 >= 2 && c0 < next_block && read(c0, child) && link(child, L::parent) == n)) live0 = false;
        }
        const int first = live0 ? 0 : 1;
        if (c < 1 && !live0) {
            fail("block %ld: internal node without a child", n);
            return;
        }
        if (parent == 0 && c == 0) fail("block %ld: root with a single child", n);
        if (!leftmost && c >= 1 && range.has_lo && cmp(key(b, 1), range.lo) < 0)
            fail("block %ld: first key below its separator", n);
        // Each child gets the part of the range between its separators. A node holding [B, T) with
        // keys F and M passes [B, F) to child 0, [F, M) to child 1 and [M, T) to child 2; the
        // outer bounds are inherited where no key of the node replaces them.
        for (int i = first; i <= c; ++i) {
            Range r = range;
            if (i >= 1) {
                const std::string k = key(b, i);
                if (!range.holds(k) && !(i == 1 && !leftmost))
                    fail("block %ld: separator %ld outside the node's range", n, i);
                r.has_lo = true;
                r.lo = k;
            }
            if (i < c) {
                r.has_hi = true;
                r.hi = key(b, i + 1);
            }
            visit(ptr(b, i), n, depth + 1, r);
        }
    }

    void check_record(int32_t block, int i, int32_t r) {
        // Must precede the use of record_use, which has entries up to kIndexMaxUnit.
        if (r < 1 || r > kIndexMaxUnit) {
            fail("block %ld: key %ld points at record %ld", block, i, r);
            return;
        }
        if (record_use[static_cast<size_t>(r)] != 0)
            fail("record %ld: used by more than one key (block %ld)", r, block);
        record_use[static_cast<size_t>(r)] = 1;
        // Without a record size only the number's range and its double use are checked.
        if (record_size > 0) {
            if (r >= next_record)
                fail("record %ld (block %ld): not below the record counter %ld", r, block, next_record);
            if (r > dat_records) fail("record %ld (block %ld): past the end of the record file", r, block);
        }
    }

    // Neighbour links of each level: symmetric, from 0 to 0, in tree order.
    void check_links() {
        for (size_t d = 0; d < levels.size(); ++d) {
            const auto& lv = levels[d];
            for (size_t i = 0; i < lv.size(); ++i) {
                Block b{};
                if (!read(lv[i], b)) continue;
                // For a level visited as 7, 3, 9, block 3 must name 7 on its left and 9 on its
                // right, and the outer links must be 0.
                const int32_t want_left = i == 0 ? 0 : lv[i - 1];
                const int32_t want_right = i + 1 == lv.size() ? 0 : lv[i + 1];
                if (link(b, L::left) != want_left)
                    fail("block %ld: left neighbour %ld, expected %ld", lv[i], link(b, L::left), want_left);
                if (link(b, L::right) != want_right)
                    fail("block %ld: right neighbour %ld, expected %ld", lv[i], link(b, L::right), want_right);
            }
        }
    }

    // Follows the list until link 0. Each step marks a block not marked before, so the walk ends
    // even on a looped list. A fault that stops it leaves the remaining blocks unmarked, and they
    // are then listed as leaks.
    void check_free_blocks(int32_t head) {
        int32_t n = head;
        for (int steps = 0; n != 0; ++steps) {
            if (n < 2 || n >= next_block || n > kIndexMaxUnit) {
                fail("free-block list: block %ld outside the index file", n);
                return;
            }
            if (owner[static_cast<size_t>(n)] == 2) {
                fail("free-block list: loops at block %ld", n);
                return;
            }
            if (owner[static_cast<size_t>(n)] == 1) {
                fail("free-block list: block %ld is in the tree", n);
                return;
            }
            owner[static_cast<size_t>(n)] = 2;
            ++out.free_blocks;
            Block b{};
            if (!read(n, b)) {
                fail("free-block list: block %ld cannot be read", n);
                return;
            }
            if (!std::all_of(b.begin() + 2, b.end(), [](uint8_t x) { return x == 0; }))
                fail("free-block list: block %ld is not zero beyond its link", n);
            n = get_u16(b, 0);
        }
    }

    // Same walk as for the blocks, over the record file. It needs record_size above 0 and the
    // marks check_record() made during visit().
    void check_free_records(int32_t head) {
        int32_t r = head;
        std::vector<uint8_t> rec(static_cast<size_t>(record_size));
        while (r != 0) {
            if (r < 1 || r >= next_record || r > kIndexMaxUnit) {
                fail("free-record list: record %ld outside the record file", r);
                return;
            }
            if (record_use[static_cast<size_t>(r)] == 2) {
                fail("free-record list: loops at record %ld", r);
                return;
            }
            if (record_use[static_cast<size_t>(r)] == 1) {
                fail("free-record list: record %ld belongs to a key", r);
                return;
            }
            record_use[static_cast<size_t>(r)] = 2;
            ++out.free_records;
            if (read_unit(static_cast<size_t>(record_size), dat, r, rec) != record_size) {
                fail("free-record list: record %ld cannot be read", r);
                return;
            }
            if (!std::all_of(rec.begin() + 2, rec.end(), [](uint8_t x) { return x == 0; }))
                fail("free-record list: record %ld is not zero beyond its link", r);
            r = get_u16(rec, 0);
        }
    }

    void run() {
        Block h{};
        if (!read(1, h)) {
            fail("header: block 1 cannot be read");
            return;
        }
        // Without the signature no other header field is interpreted, and the result holds just
        // this violation.
        if (!std::equal(L::signature_bytes.begin(), L::signature_bytes.end(), h.begin() + L::signature)) {
            fail("header: no signature at offset 108");
            return;
        }
        next_block = get_u16(h, L::next_block);
        next_record = get_u16(h, L::next_record);
        const int64_t len = file_length(idx);
        // Counter 5 means blocks 1 to 4, so the file must hold at least 4 * 512 = 2048 bytes.
        if (next_block < 2 || next_block > kIndexMaxUnit + 1) fail("header: block counter %ld", next_block);
        else if ((next_block - 1) * int64_t{512} > len)
            fail("header: block counter %ld past the end of the file", next_block);
        if (next_record < 1 || next_record > kIndexMaxUnit + 1) fail("header: record counter %ld", next_record);
        // A counter out of range has been reported; clamping it lets the walk go on while every
        // block number below it stays a valid index into owner.
        next_block = std::clamp<int32_t>(next_block, 2, kIndexMaxUnit + 1);
        owner.assign(static_cast<size_t>(kIndexMaxUnit) + 1, 0);
        record_use.assign(static_cast<size_t>(kIndexMaxUnit) + 1, 0);
        if (record_size > 0) {
            const int64_t dlen = file_length(dat);
            // Only whole records count: 1050 bytes with a record size of 100 give 10.
            dat_records = dlen < 0 ? 0 : dlen / record_size;
        }
        const int32_t root = get_u16(h, L::roots);
        if (root != 0) visit(root, 0, 0, Range{});
        // leaf_depth counts from 0, so a lone root leaf gives 1. A root under which no leaf was
        // reached also gives 1.
        out.depth = static_cast<int16_t>(leaf_depth < 0 ? (root != 0 ? 1 : 0) : leaf_depth + 1);
        check_links();
        check_free_blocks(get_u16(h, L::free_block));
        // Runs after both the tree and the free list have left their marks; before that, free
        // blocks would count as lost.
        for (int32_t n = 2; n < next_block; ++n)
            if (owner[static_cast<size_t>(n)] == 0)
                leak(out.leaked_blocks, "block %ld: neither in the tree nor on the free list", n);
        if (record_size > 0) {
            check_free_records(get_u16(h, L::free_record));
            for (int32_t r = 1; r < std::min<int32_t>(next_record, kIndexMaxUnit + 1); ++r)
                if (record_use[static_cast<size_t>(r)] == 0)
                    leak(out.leaked_records, "record %ld: neither used by a key nor free", r);
        }
    }
};

}  // namespace

IndexCheck index_check(const BlockFile& idx, const BlockFile& dat, int record_size) {
    // A size out of range, or a record file that is not open, turns the record-file checks off
    // without a violation; the index itself is still checked.
    if (record_size < 0 || record_size > 512 || (record_size > 0 && !dat.is_open())) record_size = 0;
    Checker c(idx, dat, record_size);
    c.run();
    return c.out;
}

IndexCheck index_check_pair(const std::string& base_name, int record_size) {
    const BlockFile idx = open_existing_file(base_name + ".IDX", OpenMode::read_only);
    const BlockFile dat = open_existing_file(base_name + ".DAT", OpenMode::read_only);
    if (!idx.is_open()) {
        IndexCheck out;
        out.violations.push_back("cannot open " + base_name + ".IDX");
        return out;
    }
    // Here a record file that cannot be opened is a violation, unlike in index_check(), but only
    // when a record size asks for it.
    if (record_size > 0 && !dat.is_open()) {
        IndexCheck out;
        out.violations.push_back("cannot open " + base_name + ".DAT");
        return out;
    }
    return index_check(idx, dat, record_size);
}
