// The B+-tree of NAME.IDX: byte layouts of the worked cases, the faults of
// deletion, a randomised comparison with std::map, and damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "storage/block_file.h"
#include "storage/codec.h"
#include "storage/index.h"
#include "storage/index_check.h"
#include "storage/isam.h"

namespace fs = std::filesystem;
namespace L = index_layout;

namespace {

// A fresh NAME.IDX in a temporary directory with the index state reset.
class IndexFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orb_index_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        set_clock_override(ClockReading{2026, 3, 2, 9, 5, 7, 0});
        reset_storage_state();
        path_ = (dir_ / "TEST.IDX").string();
        open();
    }
    void TearDown() override {
        file_ = BlockFile();
        reset_storage_state();
        set_clock_override(std::nullopt);
        fs::remove_all(dir_);
    }
    void open() {
        file_ = open_data_file(path_);
        ASSERT_TRUE(file_.is_open());
        index_call('O', 0, nullptr, file_, nullptr, nullptr, nullptr, nullptr);
    }
    // Rewrites the file with the given blocks and loads its header again.
    void write_file(const std::vector<Block>& blocks) {
        file_ = BlockFile();
        fs::remove(path_);
        {
            BlockFile f = open_data_file(path_);
            for (size_t i = 0; i < blocks.size(); ++i) write_block(f, static_cast<int32_t>(i + 1), blocks[i]);
        }
        reset_storage_state();
        open();
    }

    int16_t ins(const std::string& k, int16_t rec) {
        int16_t st = -9;
        index_call('I', 0, &rec, file_, k.c_str(), k.c_str(), nullptr, &st);
        return st;
    }
    int16_t del(const std::string& k) {
        int16_t st = -9, rec = 0;
        index_call('D', 0, &rec, file_, k.c_str(), nullptr, nullptr, &st);
        return st;
    }
    struct Hit {
        int16_t status = -9;
        int16_t record = 0;
        std::string key;
    };
    Hit call(char letter, const std::string& k = "") {
        Hit h;
        std::array<char, kIndexKeyBufferSize> found{};
        index_call(letter, 0, &h.record, file_, k.c_str(), nullptr, found.data(), &h.status);
        h.key = found.data();
        return h;
    }
    std::vector<std::string> walk_forward() {
        std::vector<std::string> keys;
        for (Hit h = call('F'); h.status == 1 && keys.size() < 100000; h = call('N')) keys.push_back(h.key);
        return keys;
    }
    std::vector<std::string> walk_backward() {
        std::vector<std::string> keys;
        Hit h = call('L');
        if (h.status == 1 && h.key.empty()) return keys;
        for (; h.status == 1 && keys.size() < 100000; h = call('P')) keys.push_back(h.key);
        return keys;
    }
    Block block(int32_t n) {
        Block b{};
        read_block(file_, n, b);
        return b;
    }
    std::string check() {
        const IndexCheck c = index_check(file_, BlockFile(), 0);
        std::string all;
        for (const auto& v : c.violations) all += v + "\n";
        return all;
    }
    static std::string key_of(const Block& b, int i) {
        return std::string(reinterpret_cast<const char*>(b.data()) + 255 + b[i], static_cast<size_t>(b[i + 1] - b[i]));
    }

    fs::path dir_;
    std::string path_;
    BlockFile file_;
};

std::string eight(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%07d", i);
    return text;
}

TEST_F(IndexFile, NewFileHeaderAndFirstInsertMakeBlockTwoTheRootLeaf) {
    const Block h = block(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()), 8), "03/02/26");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()) + 10, 8), "09:05:07");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()) + 114, 8), "03/02/26");
    const std::array<uint8_t, 6> sig{0xF6, 0xB7, 0xDB, 0x9A, 0xC6, 0xFB};
    EXPECT_TRUE(std::equal(sig.begin(), sig.end(), h.begin() + 108));
    EXPECT_EQ(h[18], 2);
    EXPECT_EQ(h[22], 1);
    EXPECT_EQ(h[28], 0);

    EXPECT_EQ(ins("IBM", 7), 0);
    const Block h2 = block(1);
    EXPECT_EQ(h2[18], 3);  // block 2 given out
    EXPECT_EQ(h2[28], 2);  // and made the root
    EXPECT_EQ(h2[29], 0);
    Block want{};
    want[1] = 1;
    want[2] = 4;
    want[L::ptrs + 2] = 7;
    want[249] = 1;
    std::memcpy(want.data() + 256, "IBM", 3);
    EXPECT_EQ(block(2), want);
    EXPECT_EQ(check(), "");
}

TEST_F(IndexFile, LeafOf28EightCharacterKeysSplitsAfterKey15) {
    for (int i = 1; i <= 28; ++i) ASSERT_EQ(ins(eight(i), static_cast<int16_t>(100 + i)), 0);
    Block leaf = block(2);
    EXPECT_EQ(leaf[249], 28);
    EXPECT_EQ(leaf[29], 225);
    EXPECT_EQ(ins(eight(29), 129), 0);  // 8 + 225 = 233 >= 230: split

    const Block left = block(2), right = block(3), root = block(4);
    EXPECT_EQ(left[249], 15);
    EXPECT_EQ(left[16], 121);
    EXPECT_EQ(key_of(left, 15), eight(15));
    EXPECT_EQ(get_u16(left, L::ptrs), 3);  // split partner
    EXPECT_EQ(get_u16(left, L::right), 3);
    EXPECT_EQ(get_u16(left, L::parent), 4);
    EXPECT_EQ(right[249], 14);  // keys 16..28 and the new 29
    EXPECT_EQ(right[1], 1);
    EXPECT_EQ(key_of(right, 1), eight(16));
    EXPECT_EQ(get_u16(right, L::ptrs + 2), 116);
    EXPECT_EQ(get_u16(right, L::left), 2);
    EXPECT_EQ(get_u16(right, L::parent), 4);
    EXPECT_EQ(root[0], 1);
    EXPECT_EQ(root[249], 1);
    EXPECT_EQ(key_of(root, 1), eight(16));
    EXPECT_EQ(get_u16(root, L::ptrs), 2);
    EXPECT_EQ(get_u16(root, L::ptrs + 2), 3);
    EXPECT_EQ(get_u16(block(1), L::roots), 4);
    // The stale part of the split leaf is cleared.
    EXPECT_EQ(left[17], 0);
    EXPECT_EQ(left[256 + 120], 0);
    EXPECT_EQ(check(), "");
}

TEST_F(IndexFile, EightyOneOneCharacterKeysCountAsFullAndTheSplitMovesHalf) {
    for (int i = 0; i < 81; ++i)
        ASSERT_EQ(ins(std::string(1, static_cast<char>(33 + i)), static_cast<int16_t>(i + 1)), 0);
    EXPECT_EQ(block(2)[249], 81);
    EXPECT_EQ(block(2)[82], 82);  // 81 bytes of key text: far below 230
    EXPECT_EQ(ins("~", 200), 0);
    EXPECT_EQ(block(2)[249], 40);
    EXPECT_EQ(block(3)[249], 42);
    EXPECT_EQ(walk_forward().size(), 82u);
    EXPECT_EQ(check(), "");
}

TEST_F(IndexFile, KeysCompareAsUnsignedBytesWithPrefixesFirst) {
    for (const char* k : {"ibm", "IBMX", "\xE9t\xE9", "IBM", "IB"}) ins(k, 1);
    EXPECT_EQ(walk_forward(), (std::vector<std::string>{"IB", "IBM", "IBMX", "ibm", "\xE9t\xE9"}));
    EXPECT_EQ(walk_backward(), (std::vector<std::string>{"\xE9t\xE9", "ibm", "IBMX", "IBM", "IB"}));
    EXPECT_EQ(ins("IBM", 9), 1);  // present: nothing changes
    EXPECT_EQ(call('G', "IBM").record, 1);
}

TEST_F(IndexFile, CursorAfterFindsAndUnknownLetters) {
    for (const char* k : {"B", "D", "F"}) ins(k, k[0]);
    Hit h = call('G', "A");  // smaller than all: cursor 1, N advances first
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(index_state().cursor, 1);
    EXPECT_EQ(call('N').key, "D");
    h = call('G', "D");
    EXPECT_EQ(h.status, 1);
    EXPECT_EQ(h.record, 'D');
    EXPECT_EQ(call('N').key, "F");
    EXPECT_EQ(call('N').status, 0);
    call('G', "C");
    EXPECT_EQ(call('P').key, "B");
    EXPECT_EQ(call('P').status, 0);
    EXPECT_EQ(call('X').status, 2);
    EXPECT_EQ(call('G', "").status, 0);
    EXPECT_EQ(ins(std::string(26, 'A'), 1), -1);  // keys hold 25 characters
}

TEST_F(IndexFile, EmptiedRootLeafGivesNoFirstAndAnEmptyLast) {
    EXPECT_EQ(call('F').status, 0);
    EXPECT_EQ(call('L').status, 0);  // no tree yet
    ins("ONLY", 5);
    EXPECT_EQ(del("ONLY"), 1);
    EXPECT_EQ(del("ONLY"), 0);
    EXPECT_EQ(call('F').status, 0);
    const Hit last = call('L');
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(last.key, "");
    EXPECT_EQ(last.record, 0);
    EXPECT_EQ(call('N').status, 0);
    EXPECT_EQ(block(2)[249], 0);
    EXPECT_EQ(check(), "");
}

TEST_F(IndexFile, OpenWithoutSignatureBuildsANewHeader) {
    for (int i = 1; i <= 40; ++i) ins(eight(i), 1);
    Block h = block(1);
    h[108] = 0;
    write_block(file_, 1, h);
    reset_storage_state();
    open();
    EXPECT_EQ(get_u16(block(1), L::roots), 0);
    EXPECT_EQ(get_u16(block(1), L::next_block), 2);
    EXPECT_EQ(call('F').status, 0);
}

// Leaves of 8-character keys: keys 1..15 of each leaf stay at a split.
std::vector<std::string> fill_three_leaves(const std::function<int16_t(const std::string&, int16_t)>& ins) {
    std::vector<std::string> keys;
    for (int i = 1; i <= 45; ++i) {
        keys.push_back(eight(i));
        ins(keys.back(), static_cast<int16_t>(i));
    }
    return keys;
}

TEST_F(IndexFile, EmptiedLeftmostLeafLeavesItsParentAndTheFreeList) {
    auto keys = fill_three_leaves([this](const std::string& k, int16_t r) { return ins(k, r); });
    const Block root = block(get_u16(block(1), L::roots));
    ASSERT_EQ(root[249], 2);  // three leaves under one root
    const int32_t leftmost = get_u16(root, L::ptrs);
    // The middle leaf filled beyond the merge limit, so that the leftmost
    // leaf (ptr[0] of the root) cannot merge with it and empties instead.
    for (int i = 16; i <= 26; ++i) {
        keys.push_back(eight(i) + "x");
        ASSERT_EQ(ins(keys.back(), static_cast<int16_t>(100 + i)), 0);
    }
    std::sort(keys.begin(), keys.end());
    ASSERT_GE(block(get_u16(root, L::ptrs + 2))[block(get_u16(root, L::ptrs + 2))[249] + 1], 200);
    const Block first_leaf = block(leftmost);
    for (int i = 1; i <= first_leaf[249]; ++i) ASSERT_EQ(del(key_of(first_leaf, i)), 1);
    const std::vector<std::string> rest(keys.begin() + first_leaf[249], keys.end());
    EXPECT_EQ(walk_forward(), rest);
    std::vector<std::string> back(rest.rbegin(), rest.rend());
    EXPECT_EQ(walk_backward(), back);
    for (const auto& k : rest) EXPECT_EQ(call('G', k).status, 1) << k;
    EXPECT_EQ(get_u16(block(1), L::free_block), leftmost);
    EXPECT_EQ(check(), "");
}

TEST_F(IndexFile, CollapsedRootHasNoParentField) {
    const auto keys = fill_three_leaves([this](const std::string& k, int16_t r) { return ins(k, r); });
    // Removing from the end merges the leaves until one is left: it
    // becomes the root and must say so in its parent field.
    for (auto it = keys.rbegin(); it != keys.rend() - 3; ++it) ASSERT_EQ(del(*it), 1) << *it;
    const int32_t root = get_u16(block(1), L::roots);
    EXPECT_EQ(block(root)[0], 0);
    EXPECT_EQ(get_u16(block(root), L::parent), 0);
    EXPECT_EQ(walk_forward(), (std::vector<std::string>{keys[0], keys[1], keys[2]}));
    EXPECT_EQ(check(), "");
}

// Keys of 1 to 25 bytes over a small alphabet, so that prefixes, shared
// starts and bytes above 127 are frequent.
// With long_keys, 18 to 25 bytes: few keys per node, so internal nodes
// shrink to one key and merges are refused by the size rule.
std::string random_key(std::mt19937& rng, bool long_keys = false) {
    static const char alphabet[] = "AaBb09Zz\x7f\x80\xfe";
    std::uniform_int_distribution<int> shape(0, 9);
    const int len = long_keys        ? std::uniform_int_distribution<int>(18, 25)(rng)
                    : shape(rng) < 6 ? std::uniform_int_distribution<int>(1, 6)(rng)
                                     : std::uniform_int_distribution<int>(7, 25)(rng);
    std::string k;
    for (int i = 0; i < len; ++i) k += alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 2)(rng)];
    return k;
}

}  // namespace

// Random inserts, replacing inserts, deletes, finds and walks from found and
// missing keys, compared with std::map; the checker runs after every batch.
// Phases of growth and shrinkage make splits, merges and collapses frequent.
class IndexModel : public IndexFile {
protected:
    std::string cur_;
    bool long_keys_ = false;
    std::string random_key(std::mt19937& rng) { return ::random_key(rng, long_keys_); }

    void expect_step(char letter, const std::map<std::string, int16_t>& model,
                     std::map<std::string, int16_t>::const_iterator want, const std::string& ctx) {
        const Hit h = call(letter);
        if (want == model.end()) {
            ASSERT_EQ(h.status, 0) << ctx << " " << letter << " gave " << h.key;
            return;
        }
        ASSERT_EQ(h.status, 1) << ctx << " " << letter << " expected " << want->first;
        ASSERT_EQ(h.key, want->first) << ctx << " " << letter;
        ASSERT_EQ(h.record, want->second) << ctx;
        cur_ = h.key;
    }

    void run(unsigned seed, int operations, size_t high_water) {
        std::mt19937 rng(seed);
        std::map<std::string, int16_t> model;
        std::vector<std::string> present;
        auto pick_present = [&]() -> std::string { return present[rng() % present.size()]; };
        auto forget = [&](const std::string& k) {
            auto it = std::find(present.begin(), present.end(), k);
            *it = present.back();
            present.pop_back();
        };
        bool growing = true;
        for (int op = 1; op <= operations; ++op) {
            const std::string ctx = "seed " + std::to_string(seed) + " op " + std::to_string(op);
            if (growing && model.size() >= high_water) growing = false;
            if (!growing && model.size() <= high_water / 20) growing = true;
            const int dice = static_cast<int>(rng() % 100);
            const int insert_share = growing ? 60 : 20;
            if (dice < insert_share) {
                const std::string k = random_key(rng);
                const int16_t rec = static_cast<int16_t>(1 + op % 32767);
                const bool had = model.count(k) != 0;
                ASSERT_EQ(ins(k, rec), had ? 1 : 0) << ctx << " insert " << k;
                if (!had) {
                    model[k] = rec;
                    present.push_back(k);
                }
            } else if (dice < insert_share + 5 && !present.empty()) {
                const std::string k = pick_present();
                ASSERT_EQ(ins(k, 1), 1) << ctx;  // replacing insert: no change
            } else if (dice < 85) {
                const bool known = !present.empty() && rng() % 5 != 0;
                const std::string k = known ? pick_present() : random_key(rng);
                const bool had = model.count(k) != 0;
                int16_t rec = 0, st = 0;
                index_call('D', 0, &rec, file_, k.c_str(), nullptr, nullptr, &st);
                ASSERT_EQ(st, had ? 1 : 0) << ctx << " delete " << k;
                if (had) {
                    ASSERT_EQ(rec, model[k]) << ctx;
                    model.erase(k);
                    forget(k);
                }
            } else {
                const bool known = !present.empty() && rng() % 2 == 0;
                const std::string k = known ? pick_present() : random_key(rng);
                const Hit h = call('G', k);
                const auto it = model.find(k);
                ASSERT_EQ(h.status, it != model.end() ? 1 : 0) << ctx << " find " << k;
                if (it != model.end()) {
                    ASSERT_EQ(h.record, it->second) << ctx;
                }
                // The first step from a missing key: P gives the greatest
                // smaller key; N first advances the cursor, so it skips the
                // first greater key when that key is in the same leaf.
                const bool forward = rng() % 2 == 0;
                auto ge = model.lower_bound(k);
                if (it != model.end()) {
                    expect_step(forward ? 'N' : 'P', model,
                                forward ? std::next(it) : (it == model.begin() ? model.end() : std::prev(it)), ctx);
                } else if (forward) {
                    const bool same_leaf = index_state().cursor <= index_state().node[249];
                    if (same_leaf && ge != model.end()) ++ge;
                    expect_step('N', model, ge, ctx);
                } else {
                    expect_step('P', model, ge == model.begin() ? model.end() : std::prev(ge), ctx);
                }
                if (::testing::Test::HasFatalFailure()) return;
                for (int steps = static_cast<int>(rng() % 6); steps > 0 && !cur_.empty(); --steps) {
                    const bool fwd = rng() % 2 == 0;
                    auto at = model.find(cur_);
                    ASSERT_NE(at, model.end());
                    const Hit h2 = call(fwd ? 'N' : 'P');
                    const auto want = fwd ? std::next(at) : (at == model.begin() ? model.end() : std::prev(at));
                    if (want == model.end()) {
                        ASSERT_EQ(h2.status, 0) << ctx;
                    } else {
                        ASSERT_EQ(h2.key, want->first) << ctx;
                        cur_ = h2.key;
                    }
                }
                cur_.clear();
            }
            if (op % 250 == 0) {
                const IndexCheck c = index_check(file_, BlockFile(), 0);
                ASSERT_TRUE(c.ok()) << ctx << "\n" << check();
                ASSERT_EQ(c.keys, static_cast<int32_t>(model.size())) << ctx;
            }
            if (op % 2000 == 0) {
                std::vector<std::string> keys;
                for (const auto& [k, v] : model) keys.push_back(k);
                ASSERT_EQ(walk_forward(), keys) << ctx;
                std::reverse(keys.begin(), keys.end());
                ASSERT_EQ(walk_backward(), keys) << ctx;
            }
        }
    }
};

TEST_F(IndexModel, RandomOperationsMatchAMap) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        long_keys_ = seed == 4;
        reset_storage_state();
        file_ = BlockFile();
        fs::remove(path_);
        open();
        run(seed, 6000, 1500);
        if (HasFatalFailure()) return;
    }
}

TEST_F(IndexFile, DeletingEveryKeyLeavesAnEmptyValidIndexWithAllBlocksFree) {
    std::mt19937 rng(77);
    std::vector<std::string> keys;
    while (keys.size() < 4000) {
        const std::string k = random_key(rng);
        if (ins(k, static_cast<int16_t>(keys.size() + 1)) == 0) keys.push_back(k);
    }
    const IndexCheck full = index_check(file_, BlockFile(), 0);
    ASSERT_TRUE(full.ok()) << check();
    EXPECT_GE(full.depth, 3);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (const auto& k : keys) ASSERT_EQ(del(k), 1) << k;
    const IndexCheck empty = index_check(file_, BlockFile(), 0);
    EXPECT_TRUE(empty.ok()) << check();
    EXPECT_EQ(empty.keys, 0);
    EXPECT_EQ(empty.tree_blocks, 1);  // the emptied root leaf
    EXPECT_EQ(empty.free_blocks, get_u16(block(1), L::next_block) - 3);
    EXPECT_EQ(call('F').status, 0);
}

// ---- damaged files ----

Block header_block(int32_t root, int32_t next_block, int32_t free_head = 0) {
    Block h{};
    put_s16(h, L::next_block, next_block);
    put_s16(h, L::free_block, free_head);
    put_s16(h, L::next_record, 1);
    put_s16(h, L::roots, root);
    std::copy(L::signature_bytes.begin(), L::signature_bytes.end(), h.begin() + L::signature);
    return h;
}

// A leaf with the given keys, records 1, 2, ...
Block leaf_block(const std::vector<std::string>& keys, int32_t left = 0, int32_t parent = 0, int32_t right = 0,
                 int32_t first_record = 1) {
    Block b{};
    int at = 1;
    b[1] = 1;
    for (size_t i = 0; i < keys.size(); ++i) {
        std::memcpy(b.data() + 255 + at, keys[i].data(), keys[i].size());
        at += static_cast<int>(keys[i].size());
        b[i + 2] = static_cast<uint8_t>(at);
        put_s16(b, L::ptrs + 2 * (i + 1), static_cast<int32_t>(i) + first_record);
    }
    b[249] = static_cast<uint8_t>(keys.size());
    put_s16(b, L::left, left);
    put_s16(b, L::parent, parent);
    put_s16(b, L::right, right);
    return b;
}

TEST_F(IndexFile, DamagedNodesReadAsNotFoundAndAreNotWritten) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
    };
    Block count200 = leaf_block({"AA", "BB"});
    count200[249] = 200;
    Block past_block = leaf_block({"AA", "BB"});
    past_block[3] = 250;  // second key 247 bytes long, past the block
    Block descending = leaf_block({"AA", "BB", "CC"});
    descending[3] = 2;
    Block bad_kind = leaf_block({"AA"});
    bad_kind[0] = 7;
    Block root = leaf_block({"MM"});
    root[0] = 1;
    put_s16(root, L::ptrs, 3);
    put_s16(root, L::ptrs + 2, 900);  // child past the end of the file
    Block loop = leaf_block({"AA"});
    root[0] = 1;
    const std::vector<Case> cases{
        {"count of 200", {header_block(2, 3), count200}},
        {"key offsets past the block", {header_block(2, 3), past_block}},
        {"descending offsets", {header_block(2, 3), descending}},
        {"unknown node kind", {header_block(2, 3), bad_kind}},
        {"child past the end of the file", {header_block(2, 4), root, leaf_block({"AA"}, 0, 2, 0)}},
        {"root past the end of the file", {header_block(700, 3), leaf_block({"AA"})}},
        {"internal node that is its own child",
         {header_block(2, 3),
          [] {
              Block b = leaf_block({"MM"});
              b[0] = 1;
              put_s16(b, L::ptrs, 2);
              put_s16(b, L::ptrs + 2, 2);
              return b;
          }()}},
    };
    for (const Case& c : cases) {
        write_file(c.blocks);
        const auto size = fs::file_size(path_);
        std::vector<Block> before;
        for (size_t i = 2; i <= c.blocks.size(); ++i) before.push_back(block(static_cast<int32_t>(i)));
        EXPECT_EQ(call('G', "ZZ").status, 0) << c.name;
        EXPECT_EQ(call('G', "MZ").status, 0) << c.name;
        EXPECT_LE(walk_forward().size(), 1u) << c.name;
        EXPECT_LE(walk_backward().size(), 1u) << c.name;
        EXPECT_EQ(ins("ZZ", 9), -1) << c.name;
        EXPECT_EQ(del("ZZ"), 0) << c.name;
        EXPECT_EQ(fs::file_size(path_), size) << c.name;
        for (size_t i = 2; i <= c.blocks.size(); ++i)
            EXPECT_EQ(block(static_cast<int32_t>(i)), before[i - 2]) << c.name;
        EXPECT_FALSE(index_check(file_, BlockFile(), 0).ok()) << c.name;
    }
    (void)loop;
}

TEST_F(IndexFile, LoopingLeafChainsEndTheWalk) {
    // Two leaves under a root whose links go round: the walk stops where
    // the keys stop ascending.
    Block root = leaf_block({"MM"});
    root[0] = 1;
    put_s16(root, L::ptrs, 2);
    put_s16(root, L::ptrs + 2, 3);
    write_file({header_block(4, 5), leaf_block({"AA", "BB"}, 3, 4, 3), leaf_block({"MM", "NN"}, 2, 4, 2), root});
    EXPECT_EQ(walk_forward(), (std::vector<std::string>{"AA", "BB", "MM", "NN"}));
    EXPECT_EQ(walk_backward(), (std::vector<std::string>{"NN", "MM", "BB", "AA"}));
    // A leaf that is its own right neighbour.
    write_file({header_block(2, 3), leaf_block({"AA", "BB"}, 2, 0, 2)});
    EXPECT_EQ(walk_forward(), (std::vector<std::string>{"AA", "BB"}));
    EXPECT_EQ(walk_backward(), (std::vector<std::string>{"BB", "AA"}));
    const IndexCheck c = index_check(file_, BlockFile(), 0);
    EXPECT_FALSE(c.ok());
}

TEST_F(IndexFile, LoopingFreeListIsDroppedNotFollowed) {
    // Blocks 3 and 4 free and pointing at each other.
    Block f3{}, f4{};
    put_s16(f3, 0, 4);
    put_s16(f4, 0, 3);
    write_file({header_block(2, 5, 3), leaf_block({}), f3, f4});
    EXPECT_NE(check(), "");
    // Enough keys for several splits: every block handed out once.
    for (int i = 1; i <= 200; ++i) ASSERT_EQ(ins(eight(i), static_cast<int16_t>(i)), 0);
    EXPECT_EQ(walk_forward().size(), 200u);
    const IndexCheck c = index_check(file_, BlockFile(), 0);
    EXPECT_EQ(c.keys, 200);
    for (const auto& v : c.violations) EXPECT_EQ(v.find("twice"), std::string::npos) << v;
    // A block that is its own successor.
    Block self{};
    put_s16(self, 0, 3);
    write_file({header_block(2, 4, 3), leaf_block({}), self});
    for (int i = 1; i <= 60; ++i) ASSERT_EQ(ins(eight(i), static_cast<int16_t>(i)), 0);
    EXPECT_EQ(walk_forward().size(), 60u);
    EXPECT_EQ(index_check(file_, BlockFile(), 0).keys, 60);
}

Block internal_block(const std::vector<std::string>& keys, const std::vector<int32_t>& ptrs, int32_t left,
                     int32_t parent, int32_t right) {
    Block b = leaf_block(keys, left, parent, right);
    b[0] = 1;
    for (size_t i = 0; i < ptrs.size(); ++i) put_s16(b, L::ptrs + 2 * i, ptrs[i]);
    return b;
}

TEST_F(IndexFile, InternalNodesThatLoseTheirLastChildLeaveTheTree) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        const char* deleted;
        std::vector<std::string> left_over;
    };
    const std::vector<Case> cases{
        // Block 3 is not leftmost: its ptr[0] is a copy that is never
        // followed, so when leaf 6 goes, 3 has no child left.
        {"node to the right with one child",
         {header_block(7, 8), internal_block({"C"}, {4, 5}, 0, 7, 3), internal_block({"M"}, {4, 6}, 2, 7, 0),
          leaf_block({"A", "B"}, 0, 2, 5, 1), leaf_block({"C", "D"}, 4, 2, 6, 3), leaf_block({"M"}, 5, 3, 0, 5),
          internal_block({"M"}, {2, 3}, 0, 0, 0)},
         "M",
         {"A", "B", "C", "D"}},
        // The leftmost node 2 holds only ptr[0]; when leaf 4 goes, node 3
        // becomes leftmost and its first real child becomes its ptr[0].
        {"leftmost node with one child",
         {header_block(7, 8), internal_block({}, {4}, 0, 7, 3), internal_block({"M", "P"}, {4, 5, 6}, 2, 7, 0),
          leaf_block({"A"}, 0, 2, 5, 1), leaf_block({"M", "N"}, 4, 3, 6, 2), leaf_block({"P", "Q"}, 5, 3, 0, 4),
          internal_block({"M"}, {2, 3}, 0, 0, 0)},
         "A",
         {"M", "N", "P", "Q"}},
    };
    for (const Case& c : cases) {
        write_file(c.blocks);
        ASSERT_EQ(check(), "") << c.name;
        ASSERT_EQ(del(c.deleted), 1) << c.name;
        EXPECT_EQ(check(), "") << c.name;
        EXPECT_EQ(walk_forward(), c.left_over) << c.name;
        for (const auto& k : c.left_over) EXPECT_EQ(call('G', k).status, 1) << c.name << " " << k;
        // Keys still go where a search finds them.
        EXPECT_EQ(ins("E", 50), 0) << c.name;
        EXPECT_EQ(ins("Z", 51), 0) << c.name;
        EXPECT_EQ(call('G', "E").record, 50) << c.name;
        EXPECT_EQ(call('G', "Z").record, 51) << c.name;
        EXPECT_EQ(check(), "") << c.name;
    }
}

namespace {

// Key shapes that stress one rule each: 25-byte keys that differ only in
// their last byte (few keys per node, many splits, long separators),
// prefix chains A, AA, AAA ... (a separator that is a prefix of its
// neighbours), and ascending keys deleted from the left (the leftmost leaf
// and the ptr[0] children empty again and again).
std::string shaped_key(std::mt19937& rng, int shape) {
    switch (shape) {
    case 0: return std::string(24, 'Q') + static_cast<char>(1 + rng() % 255);
    case 1: {
        const int len = 1 + static_cast<int>(rng() % 24);
        return std::string(static_cast<size_t>(len), "AB"[rng() % 2]) + (rng() % 3 == 0 ? "B" : "");
    }
    case 2: {
        char text[32];
        std::snprintf(text, sizeof text, "%025u", static_cast<unsigned>(rng() % 3000));
        return text;
    }
    default: return random_key(rng, rng() % 2 == 0);
    }
}

}  // namespace

// Inserts, deletes (half of them the smallest key), finds and steps for
// each key shape, with the header and the index state reloaded before
// every operation when `reopen`, and the checker after every batch.
// ORB_INDEX_ADVERSARIAL_OPS sets the operations per seed for long runs.
TEST_F(IndexFile, AdversarialKeyShapesMatchAMapAcrossReopens) {
    const char* env = std::getenv("ORB_INDEX_ADVERSARIAL_OPS");
    const int ops = env ? std::atoi(env) : 3000;
    const char* seeds_env = std::getenv("ORB_INDEX_ADVERSARIAL_SEEDS");
    const unsigned seeds = seeds_env ? static_cast<unsigned>(std::atoi(seeds_env)) : 1;
    for (unsigned seed = 1; seed <= seeds; ++seed)
        for (int shape = 0; shape < 4; ++shape)
            for (bool reopen : {false, true}) {
                const std::string ctx0 =
                    "seed " + std::to_string(seed) + " shape " + std::to_string(shape) + (reopen ? " reopen" : "");
                reset_storage_state();
                file_ = BlockFile();
                fs::remove(path_);
                open();
                std::mt19937 rng(seed * 97 + static_cast<unsigned>(shape) * 13 + (reopen ? 1u : 0u));
                std::map<std::string, int16_t> model;
                const size_t high = shape == 0 ? 255 : 1200;
                bool growing = true;
                for (int op = 1; op <= ops; ++op) {
                    const std::string ctx = ctx0 + " op " + std::to_string(op);
                    if (reopen) {
                        reset_storage_state();
                        open();
                    }
                    if (growing && model.size() >= high) growing = false;
                    if (!growing && model.size() <= high / 30) growing = true;
                    const int dice = static_cast<int>(rng() % 100);
                    if (dice < (growing ? 60 : 25)) {
                        const std::string k = shaped_key(rng, shape);
                        const int16_t rec = static_cast<int16_t>(1 + op % 32000);
                        const bool had = model.count(k) != 0;
                        ASSERT_EQ(ins(k, rec), had ? 1 : 0) << ctx << " insert " << k;
                        if (!had) model[k] = rec;
                    } else if (dice < 85 && !model.empty()) {
                        std::string k = model.begin()->first;
                        if (rng() % 2 == 0)
                            k = std::next(model.begin(), static_cast<long>(rng() % model.size()))->first;
                        int16_t rec = 0, st = 0;
                        index_call('D', 0, &rec, file_, k.c_str(), nullptr, nullptr, &st);
                        ASSERT_EQ(st, 1) << ctx << " delete " << k;
                        ASSERT_EQ(rec, model[k]) << ctx;
                        model.erase(k);
                    } else {
                        const std::string k = shaped_key(rng, shape);
                        const Hit h = call('G', k);
                        const auto it = model.find(k);
                        ASSERT_EQ(h.status, it != model.end() ? 1 : 0) << ctx << " find " << k;
                        auto ge = model.lower_bound(k);
                        const Hit p = call('P');
                        if (ge == model.begin()) {
                            ASSERT_EQ(p.status, 0) << ctx;
                        } else {
                            ASSERT_EQ(p.key, std::prev(ge)->first) << ctx << " P after " << k;
                            const Hit n = call('N');
                            ASSERT_EQ(n.status, ge == model.end() ? 0 : 1) << ctx << " N after P";
                            if (ge != model.end()) {
                                ASSERT_EQ(n.key, ge->first) << ctx;
                            }
                        }
                    }
                    const Hit first = call('F');
                    ASSERT_EQ(first.status, model.empty() ? 0 : 1) << ctx << " F";
                    if (!model.empty()) {
                        ASSERT_EQ(first.key, model.begin()->first) << ctx;
                    }
                    const Hit last = call('L');
                    if (!model.empty()) {
                        ASSERT_EQ(last.key, model.rbegin()->first) << ctx << " L";
                    }
                    if (op % 100 == 0 || model.size() < 3) {
                        const IndexCheck c = index_check(file_, BlockFile(), 0);
                        ASSERT_TRUE(c.ok()) << ctx << "\n" << check();
                        ASSERT_EQ(c.keys, static_cast<int32_t>(model.size())) << ctx;
                    }
                }
                std::vector<std::string> keys;
                for (const auto& [k, v] : model) keys.push_back(k);
                ASSERT_EQ(walk_forward(), keys) << ctx0;
                std::reverse(keys.begin(), keys.end());
                ASSERT_EQ(walk_backward(), keys) << ctx0;
            }
}

// A tree of ten levels, the most a search path holds, whose nodes along
// the rightmost path are all full: a key that would split every one of them
// would need an eleventh level, which no search reaches, so it is refused
// and every key stays where it was.
TEST_F(IndexFile, InsertThatWouldNeedAnEleventhLevelIsRefused) {
    std::vector<std::string> leaf_keys;
    for (char c = 'J'; c <= 'R'; ++c) leaf_keys.push_back(std::string(25, c));
    // Blocks 2..10: internal levels 0..8, each with nine separators above
    // those of the level before (AAA..1 to AAA..9, then BBB..1 ...); 11: the
    // leaf at level 9; 12: the leaf that every other pointer leads to.
    std::vector<Block> blocks{header_block(2, 13)};
    for (int32_t b = 2; b <= 10; ++b) {
        std::vector<std::string> seps;
        for (char i = '1'; i <= '9'; ++i) seps.push_back(std::string(24, static_cast<char>('A' + b - 2)) + i);
        std::vector<int32_t> ptrs(9, 12);
        ptrs.push_back(b + 1);
        blocks.push_back(internal_block(seps, ptrs, 0, b == 2 ? 0 : b - 1, 0));
    }
    blocks.push_back(leaf_block(leaf_keys, 0, 10, 0));
    blocks.push_back(leaf_block({"0"}, 0, 10, 0, 40));
    write_file(blocks);
    ASSERT_EQ(call('G', leaf_keys[0]).status, 1);
    std::vector<Block> before;
    for (int32_t b = 1; b <= 12; ++b) before.push_back(block(b));

    EXPECT_EQ(ins(std::string(25, 'Z'), 99), -1);
    for (int32_t b = 1; b <= 12; ++b) EXPECT_EQ(block(b), before[static_cast<size_t>(b - 1)]) << "block " << b;
    for (const auto& k : leaf_keys) EXPECT_EQ(call('G', k).status, 1) << k;
    // A key that fits the leaf is still taken.
    Block leaf = block(11);
    leaf[249] = 8;
    leaf[10] = 0;
    std::fill(leaf.begin() + 256 + 200, leaf.end(), uint8_t{0});
    put_s16(leaf, L::ptrs + 18, 0);
    write_block(file_, 11, leaf);
    EXPECT_EQ(ins(std::string(25, 'Z'), 99), 0);
    EXPECT_EQ(call('G', std::string(25, 'Z')).record, 99);
}

// A file with every block number given out and one block on the free list:
// splitting the root leaf needs two blocks (the new leaf and the new root),
// so the insert is refused before any node changes; with a second free
// block it goes through.
TEST_F(IndexFile, SplitIsRefusedUnlessEveryBlockItNeedsIsThere) {
    std::vector<std::string> keys;
    for (char c = 'A'; c <= 'I'; ++c) keys.push_back(std::string(25, c));
    Block free_end{};
    write_file({header_block(2, kIndexMaxUnit + 1, 3), leaf_block(keys), free_end});
    const Block root_before = block(2);
    EXPECT_EQ(ins(std::string(25, 'Z'), 99), -1);
    EXPECT_EQ(block(2), root_before);
    EXPECT_EQ(get_u16(block(1), L::free_block), 3);
    for (const auto& k : keys) EXPECT_EQ(call('G', k).status, 1) << k;

    Block free_link{};
    put_s16(free_link, 0, 3);
    write_block(file_, 4, free_link);
    Block h = block(1);
    put_s16(h, L::free_block, 4);
    write_block(file_, 1, h);
    EXPECT_EQ(ins(std::string(25, 'Z'), 99), 0);
    keys.push_back(std::string(25, 'Z'));
    EXPECT_EQ(walk_forward(), keys);
    for (const auto& k : keys) EXPECT_EQ(call('G', k).status, 1) << k;
}

// A damaged file whose free list goes round (3 -> 4 -> 3) with every block
// number given out, under a full root over a full leaf: the split chain
// needs three blocks (new leaf, new root half, new root) but only two are
// really there. The insert is refused before anything is written, so the
// file keeps every byte and every key stays reachable; with a third free
// block the same insert goes through.
TEST_F(IndexFile, SplitChainIsPlannedBeforeAnyWriteOnADamagedFile) {
    std::vector<std::string> seps, low;
    for (char c = 'B'; c <= 'J'; ++c) seps.push_back(std::string(25, c));
    for (char c = 'A'; c <= 'I'; ++c) low.push_back(std::string(24, 'A') + c);
    // Blocks 5..14: the leaves, 5 the full one below every separator.
    std::vector<int32_t> ptrs;
    for (int32_t b = 5; b <= 14; ++b) ptrs.push_back(b);
    Block f3{}, f4{};
    put_s16(f3, 0, 4);
    put_s16(f4, 0, 3);
    std::vector<Block> blocks{header_block(2, kIndexMaxUnit + 1, 3), internal_block(seps, ptrs, 0, 0, 0), f3, f4};
    std::vector<std::string> keys = low;
    blocks.push_back(leaf_block(low, 0, 2, 6));
    for (int32_t b = 6; b <= 14; ++b) {
        const std::string& k = seps[static_cast<size_t>(b - 6)];
        keys.push_back(k);
        blocks.push_back(leaf_block({k}, b - 1, 2, b == 14 ? 0 : b + 1, 20 + b));
    }
    write_file(blocks);
    for (const auto& k : keys) ASSERT_EQ(call('G', k).status, 1) << k;

    const std::string added = std::string(24, 'A') + 'Z';
    const auto size = fs::file_size(path_);
    std::vector<Block> before;
    for (int32_t b = 1; b <= 14; ++b) before.push_back(block(b));
    EXPECT_EQ(ins(added, 99), -1);
    EXPECT_EQ(fs::file_size(path_), size);
    for (int32_t b = 1; b <= 14; ++b) EXPECT_EQ(block(b), before[static_cast<size_t>(b - 1)]) << "block " << b;
    for (const auto& k : keys) EXPECT_EQ(call('G', k).status, 1) << k;
    EXPECT_EQ(call('G', added).status, 0);
    EXPECT_EQ(walk_forward(), keys);

    // Block 4 now leads to a zero block 15 instead of back to 3.
    put_s16(f4, 0, 15);
    write_block(file_, 4, f4);
    write_block(file_, 15, Block{});
    EXPECT_EQ(ins(added, 99), 0);
    keys.push_back(added);
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys) EXPECT_EQ(call('G', k).status, 1) << k;
    EXPECT_EQ(call('G', added).record, 99);
    EXPECT_EQ(walk_forward(), keys);
    EXPECT_EQ(walk_backward(), std::vector<std::string>(keys.rbegin(), keys.rend()));
}

namespace {

// A node of the given kind with keys and pointers (ptrs[0] is ptr[0]).
Block shaped_node(int kind, const std::vector<std::string>& keys, const std::vector<int32_t>& ptrs, int32_t left,
                  int32_t parent, int32_t right) {
    Block b{};
    b[L::kind] = static_cast<uint8_t>(kind);
    int at = 1;
    for (size_t i = 0; i < keys.size(); ++i) {
        b[i + 1] = static_cast<uint8_t>(at);
        std::memcpy(b.data() + L::key_base + at, keys[i].data(), keys[i].size());
        at += static_cast<int>(keys[i].size());
    }
    b[keys.size() + 1] = static_cast<uint8_t>(at);
    b[L::count] = static_cast<uint8_t>(keys.size());
    for (size_t i = 0; i < ptrs.size(); ++i) put_s16(b, L::ptrs + 2 * i, ptrs[i]);
    put_s16(b, L::left, left);
    put_s16(b, L::parent, parent);
    put_s16(b, L::right, right);
    return b;
}

TEST_F(IndexFile, ALiveFirstChildOfANodeWithALeftNeighbourIsSearchedAndKeptThroughChanges) {
    // Another writer's sound tree: the keys F and G (from the root's
    // separator E up to B's key 1, H) live in B's ptr[0], leaf 7.
    Block h = block(1);
    put_s16(h, L::next_block, 9);
    put_s16(h, L::next_record, 9);
    put_s16(h, L::roots, 2);
    write_file({h, shaped_node(1, {"E"}, {3, 4}, 0, 0, 0),         // 2 root
                shaped_node(1, {"C"}, {5, 6}, 0, 2, 4),            // 3 A
                shaped_node(1, {"H"}, {7, 8}, 3, 2, 0),            // 4 B: ptr[0] live
                shaped_node(0, {"A", "B"}, {0, 1, 2}, 0, 3, 6),    // 5
                shaped_node(0, {"C", "D"}, {0, 3, 4}, 5, 3, 7),    // 6
                shaped_node(0, {"F", "G"}, {0, 5, 6}, 6, 4, 8),    // 7
                shaped_node(0, {"H", "I"}, {0, 7, 8}, 7, 4, 0)});  // 8
    ASSERT_EQ(check(), "");
    for (const char* k : {"A", "B", "C", "D", "F", "G", "H", "I"}) EXPECT_EQ(call('G', k).status, 1) << k;
    EXPECT_EQ(call('G', "F").record, 5);
    EXPECT_EQ(walk_forward(), (std::vector<std::string>{"A", "B", "C", "D", "F", "G", "H", "I"}));
    // Changes below B keep every key reachable.
    EXPECT_EQ(ins("FA", 9), 0);
    EXPECT_EQ(check(), "");
    for (const char* k : {"F", "FA", "G", "H"}) EXPECT_EQ(call('G', k).status, 1) << k;
    for (const char* k : {"G", "F", "FA", "H"}) {
        EXPECT_EQ(del(k), 1) << k;
        EXPECT_EQ(check(), "") << k;
    }
    EXPECT_EQ(walk_forward(), (std::vector<std::string>{"A", "B", "C", "D", "I"}));
}

}  // namespace
