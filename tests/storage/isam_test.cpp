// Keyed file access: the bytes of NAME.DAT and NAME.IDX after stores and
// deletes, record allocation, field transfer, and damaged record lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "storage/codec.h"
#include "storage/index.h"
#include "storage/index_check.h"
#include "storage/isam.h"
#include "support/installation.h"

namespace fs = std::filesystem;
namespace L = index_layout;

namespace {

// Field f runs from entry f to entry f + 1, so field 2 is bytes 8 to 42 of the record and field 8
// is bytes 50 to 57. Fields count from 1 and entry 0 is a filler. Twelve entries give ten whole
// fields, since field 11 would need an entry 12.
constexpr std::array<int16_t, 12> kSecBounds{0, 0, 8, 43, 44, 46, 48, 49, 50, 58, 66, 128};
// Maps the position of a buffer to its field number. Here both are the same, so a call with n = 8
// moves fields 1 to 8 from or to buffers 1 to 8.
constexpr std::array<int16_t, 22> kIdentity{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

// Field buffers of a SECLIST record (width + 1 each) and the calls on them.
class IsamPair : public ::testing::Test {
protected:
    // The process id and the test name in the directory name keep tests that run side by side out
    // of each other's files.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orb_isam_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A fixed clock makes the date stamps repeatable. It also means that a later open in the
        // same test falls within the second of the last stamp and leaves the index header as it
        // was.
        set_clock_override(ClockReading{2026, 3, 2, 9, 5, 7, 0});
        reset_storage_state();
        // Starts at 1 because positions count from 1; fields_[0] stays null.
        for (size_t i = 1; i <= 10; ++i) {
            buffers_[i].fill(0);
            fields_[i] = buffers_[i].data();
        }
        // Base names hold 25 characters: the pair lives in the current directory.
        home_ = fs::current_path();
        fs::current_path(dir_);
        base_ = "SECLIST";
    }
    // The close comes first, while the pair's state and directory still exist. The working
    // directory moves back home before the scratch directory is removed from under it.
    void TearDown() override {
        isam_call('C', key_.data(), 0, fields_, kSecBounds, kIdentity, 128);
        reset_storage_state();
        set_clock_override(std::nullopt);
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    // Opens whichever pair base_ names at that moment, so a test switches pairs by assigning
    // base_. A result of 0 or more means success.
    int16_t open() {
        set_key(base_);
        return isam_call('O', key_.data(), 0, fields_, kSecBounds, kIdentity, 128);
    }
    // The copy stops one short of the buffer, so the key stays terminated; anything longer is cut
    // without notice.
    void set_key(const std::string& k) {
        key_.fill(0);
        std::memcpy(key_.data(), k.data(), std::min<size_t>(k.size(), key_.size() - 1));
    }
    // Clears the whole buffer first so that no bytes of an earlier text reach the file. The length
    // is not checked: text must stay under 64 characters to keep its terminator.
    void set_field(int f, const std::string& text) {
        buffers_[static_cast<size_t>(f)].fill(0);
        std::memcpy(buffers_[static_cast<size_t>(f)].data(), text.data(), text.size());
    }
    std::string field(int f) const { return buffers_[static_cast<size_t>(f)].data(); }
    // F, L, N and P take no key: they leave the found key in key_, and N and P follow on from the
    // call before. Clearing key_ for them would lose that, so just the other letters set it. The
    // four walking calls return a record number, while G, D and S return 0 or 1 when they succeed.
    int16_t call(char letter, const std::string& k = "", int16_t n = 8) {
        if (letter != 'F' && letter != 'L' && letter != 'N' && letter != 'P') set_key(k);
        return isam_call(letter, key_.data(), n, fields_, kSecBounds, kIdentity, 128);
    }
    // Returns 0 when the key is new and 1 when an existing record was rewritten. The symbol serves
    // as both the key and field 1, which is 8 bytes wide, so tests with longer keys fill the
    // fields themselves.
    int16_t store(const std::string& symbol, const std::string& name, int16_t n = 8) {
        set_field(1, symbol);
        set_field(2, name);
        return call('S', symbol, n);
    }
    std::vector<uint8_t> dat() const { return read_file(base_ + ".DAT"); }
    std::vector<uint8_t> idx() const { return read_file(base_ + ".IDX"); }
    // An empty result means a sound pair; otherwise there is one line for each violation, which a
    // failed expectation then prints.
    std::string check() const {
        std::string all;
        for (const auto& v : index_check_pair(base_, 128).violations) all += v + "\n";
        return all;
    }

    fs::path dir_, home_;
    std::string base_;
    std::array<char, kIndexKeyBufferSize> key_{};
    // 64 is enough for the widest field: field 10 takes bytes 66 to 127, which is 62 characters
    // and a terminator.
    std::array<std::array<char, 64>, 11> buffers_{};
    std::array<char*, 11> fields_{};
};

TEST_F(IsamPair, FirstStoreWritesRecordOneAndTheRootLeaf) {
    ASSERT_GE(open(), 0);
    EXPECT_EQ(dat().size(), 512u);  // both files created with one zero block
    EXPECT_EQ(idx().size(), 512u);
    set_field(3, "S");
    set_field(8, "03/02/26");
    EXPECT_EQ(store("IBM", "International"), 0);
    const auto d = dat();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()), 3), "IBM");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()) + 8, 13), "International");
    EXPECT_EQ(d[43], 'S');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()) + 50, 8), "03/02/26");
    const auto x = idx();
    EXPECT_EQ(get_u16(x, L::next_record), 2);
    // Blocks count from 1 and the header is block 1, so a root of 2 begins at byte 512. The
    // offsets below are taken from there.
    EXPECT_EQ(get_u16(x, L::roots), 2);
    EXPECT_EQ(x[512 + 249], 1);
    EXPECT_EQ(get_u16(x, 512 + L::ptrs + 2), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.data()) + 512 + 256, 3), "IBM");
    EXPECT_EQ(check(), "");
}

TEST_F(IsamPair, FieldBytesAfterTheTerminatorAreStoredAndReadBackAsText) {
    open();
    // The buffer of the symbol field holds IBM, its terminator and bytes
    // that an earlier, longer text left behind.
    std::memcpy(buffers_[1].data(), "IBM\0WXYZQ", 9);
    // Field 2 begins at byte 8 and puts its N where the ninth copied byte, Q, would have gone. W
    // to Z lie inside field 1 and are stored with it.
    set_field(2, "N");
    EXPECT_EQ(call('S', "IBM"), 0);
    const auto d = dat();
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 9),
              (std::vector<uint8_t>{'I', 'B', 'M', 0, 'W', 'X', 'Y', 'Z', 'N'}));
    // Leaves the buffer without a terminator, so the text compares equal just when the read writes
    // one itself.
    buffers_[1].fill('#');
    EXPECT_EQ(call('G', "IBM"), 1);
    EXPECT_EQ(field(1), "IBM");
    EXPECT_EQ(field(2), "N");
}

TEST_F(IsamPair, StoringAnExistingKeyRewritesInPlaceAndKeepsHigherFields) {
    open();
    set_field(8, "01/02/90");
    store("AA", "first");
    const auto idx_before = idx();
    // This value must not reach the file: the store below passes n = 7, and field 8 has to keep
    // the date from the first store.
    set_field(8, "ZZZZZZZZ");
    EXPECT_EQ(store("AA", "second", 7), 1);  // fields 1..7 only
    const auto d = dat();
    EXPECT_EQ(d.size(), 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()) + 8, 6), "second");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()) + 50, 8), "01/02/90");
    const auto idx_after = idx();
    // Compares from byte 512 on, past the header block. A rewrite adds no key, so the rest of the
    // index must be the same byte for byte.
    EXPECT_TRUE(std::equal(idx_before.begin() + 512, idx_before.end(), idx_after.begin() + 512));
    EXPECT_EQ(get_u16(idx_after, L::next_record), 2);
}

TEST_F(IsamPair, FreedRecordIsReusedBeforeTheCounter) {
    open();
    store("AA", "a");
    store("BB", "b");
    store("CC", "c");
    EXPECT_EQ(call('D', "BB"), 1);
    EXPECT_EQ(call('D', "BB"), 0);
    auto x = idx();
    EXPECT_EQ(get_u16(x, L::free_record), 2);
    auto d = dat();
    // Record 2 is bytes 128 to 255. A freed record is cleared and its first two bytes hold the
    // number of the next free one; 0 here ends the list.
    EXPECT_TRUE(std::all_of(d.begin() + 128, d.begin() + 256, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(call('D', "AA"), 1);  // record 1, then 2 on the list
    d = dat();
    EXPECT_EQ(get_u16(d, 0), 2);
    EXPECT_EQ(store("DD", "d"), 0);  // takes record 1
    EXPECT_EQ(store("EE", "e"), 0);  // record 2
    EXPECT_EQ(store("FF", "f"), 0);  // the counter again: record 4
    x = idx();
    EXPECT_EQ(get_u16(x, L::free_record), 0);
    EXPECT_EQ(get_u16(x, L::next_record), 5);
    EXPECT_EQ(call('G', "DD"), 1);
    // The walk goes in key order, not record order: CC, DD, EE, FF lie in records 3, 1, 2 and 4,
    // which are the numbers the calls return. N also loads the fields, as the next check on field
    // 2 shows.
    EXPECT_EQ(call('F'), 3);  // CC in record 3
    EXPECT_EQ(std::string(key_.data()), "CC");
    EXPECT_EQ(call('N'), 1);
    EXPECT_EQ(field(2), "d");
    EXPECT_EQ(call('N'), 2);
    EXPECT_EQ(call('N'), 4);
    EXPECT_EQ(call('N'), 0);
    EXPECT_EQ(call('L'), 4);
    EXPECT_EQ(call('P'), 2);
    EXPECT_EQ(std::string(key_.data()), "EE");
    EXPECT_EQ(check(), "");
}

TEST_F(IsamPair, EmptyListsAndEmptyKeys) {
    open();
    EXPECT_EQ(call('F'), 0);
    const auto before_dat = dat(), before_idx = idx();
    // An empty key gets the same 0 as a newly added key, so the result alone can't show that
    // nothing was stored. The two file comparisons do.
    EXPECT_EQ(store("", "nothing"), 0);
    EXPECT_EQ(dat(), before_dat);
    EXPECT_EQ(idx(), before_idx);
    store("ONE", "1");
    EXPECT_EQ(call('D', "ONE"), 1);
    EXPECT_EQ(call('F'), 0);
    // Puts text in the key buffer to show that L on an empty list clears it and does not leave an
    // old key that looks like a find.
    set_key("junk");
    EXPECT_EQ(call('L'), 0);
    EXPECT_EQ(std::string(key_.data()), "");
    EXPECT_EQ(check(), "");
}

TEST_F(IsamPair, BadArgumentsStoreNothing) {
    open();
    const auto before_dat = dat(), before_idx = idx();
    // The key is one character over the limit of 25. It must reach the call uncut, because 25 of
    // its characters would make a valid key.
    EXPECT_EQ(store(std::string(26, 'K'), "too long a key"), -1);
    // Field 1 would run from byte 0 to byte 200, past the end of a 128-byte record.
    const std::array<int16_t, 3> past_record{0, 0, 200};
    set_key("AB");
    EXPECT_EQ(isam_call('S', key_.data(), 1, fields_, past_record, kIdentity, 128), -1);
    const std::array<int16_t, 2> past_bounds{0, 11};  // field 11 has no end
    EXPECT_EQ(isam_call('S', key_.data(), 1, fields_, kSecBounds, past_bounds, 128), -1);
    EXPECT_EQ(isam_call('S', key_.data(), 11, fields_, kSecBounds, kIdentity, 128), -1);  // 10 buffers
    EXPECT_EQ(isam_call('S', key_.data(), 1, fields_, kSecBounds, kIdentity, 0), -1);
    EXPECT_EQ(dat(), before_dat);
    EXPECT_EQ(idx(), before_idx);
    EXPECT_EQ(call('Q', "AB"), 0);
}

TEST_F(IsamPair, OpenFindsFilesWhoseNamesDifferInCase) {
    open();
    store("IBM", "x");
    isam_call('C', key_.data(), 0, fields_, kSecBounds, kIdentity, 128);
    fs::rename(base_ + ".IDX", dir_ / "seclist.idx");
    fs::rename(base_ + ".DAT", dir_ / "SecList.Dat");
    reset_storage_state();
    open();
    EXPECT_EQ(call('G', "IBM"), 1);
    store("XYZ", "y");  // the reopen after a store keeps the same files
    // Tells a reused file from a new one made under the upper-case name, which needs a file system
    // that tells upper from lower case.
    EXPECT_FALSE(fs::exists(base_ + ".IDX"));
    EXPECT_EQ(call('G', "XYZ"), 1);
    // The two files, the pair's journal and its checksums, nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);
    EXPECT_TRUE(fs::exists(base_ + ".JNL"));
    EXPECT_TRUE(fs::exists(base_ + ".SUM"));
}

TEST_F(IsamPair, DamagedFreeRecordListsNeverGiveOneRecordToTwoKeys) {
    open();
    for (const char* k : {"A", "B", "C", "D"}) store(k, k);
    call('D', "B");
    call('D', "C");  // list: 3 -> 2
    // Make record 2 point back at 3: a loop.
    {
        BlockFile f = open_existing_file(base_ + ".DAT");
        std::array<uint8_t, 128> rec{};
        put_s16(rec, 0, 3);
        // Overwrites record 2 with a link to 3 and zeros. The free list now runs 3, 2, 3, 2 and so
        // on.
        write_unit(128, f, 2, rec);
    }
    EXPECT_NE(check(), "");
    // Following the loop blindly would give record 3 to E, 2 to F and 3 again to G, so E would
    // read back G's text. Four stores are enough to go round it twice.
    for (const char* k : {"E", "F", "G", "H"}) EXPECT_EQ(store(k, k), 0);
    const IndexCheck c = index_check_pair(base_, 128);
    // The list damage may still be reported after the stores, so this rules out one kind of
    // violation and does not ask for a clean check.
    for (const auto& v : c.violations) EXPECT_EQ(v.find("more than one key"), std::string::npos) << v;
    for (const char* k : {"A", "D", "E", "F", "G", "H"}) {
        EXPECT_EQ(call('G', k), 1);
        EXPECT_EQ(field(2), k);
    }
    // A head past the record counter is not followed either.
    {
        BlockFile f = open_existing_file(base_ + ".IDX");
        Block h{};
        read_block(f, 1, h);
        // Eight keys have been stored so far, so the record counter is far below 900. The header
        // is read first and written back whole to keep its other values.
        put_s16(h, L::free_record, 900);
        write_block(f, 1, h);
    }
    EXPECT_EQ(store("I", "I"), 0);
    EXPECT_EQ(call('G', "A"), 1);
    EXPECT_EQ(field(2), "A");
}

TEST_F(IsamPair, RandomStoresAndDeletesKeepRecordsAndListsSound) {
    // Every record belongs to one key or to the free list, and each key's
    // fields come back as stored.
    open();
    // A fixed seed repeats the same run each time, so the operation number printed on a failure
    // can be reached again.
    std::mt19937 rng(11);
    std::map<std::string, std::string> model;
    for (int op = 1; op <= 3000; ++op) {
        std::string k(1 + rng() % 3, 'A');
        // One to three letters out of eight give 8 + 64 + 512 = 584 possible keys. Over 3000
        // operations many stores meet an existing key and many deletes a missing one.
        for (char& ch : k) ch = static_cast<char>('A' + rng() % 8);
        if (rng() % 3 != 0) {
            const std::string name = "n" + std::to_string(op);
            // The expected result is taken from the model before the next line updates it.
            EXPECT_EQ(store(k, name), model.count(k) ? 1 : 0) << op;
            model[k] = name;
        } else {
            EXPECT_EQ(call('D', k), model.erase(k) ? 1 : 0) << op;
        }
        if (op % 300 == 0) {
            ASSERT_EQ(check(), "") << op;
            for (const auto& [key, name] : model) {
                ASSERT_EQ(call('G', key), 1) << key;
                EXPECT_EQ(field(1), key);
                EXPECT_EQ(field(2), name);
            }
            std::vector<std::string> walked;
            // Ends on 0 at the end of the list and on a negative failure alike; a walk cut short
            // shows up as a wrong count below.
            for (int16_t r = call('F'); r > 0; r = call('N')) walked.emplace_back(key_.data());
            EXPECT_EQ(walked.size(), model.size());
        }
    }
}

TEST_F(IsamPair, LongKeysAcrossProgramRunsKeepEveryRecord) {
    // 25-character keys that differ only at the end, and their prefixes;
    // every third operation starts a fresh program run (close, state reset,
    // open), so nothing may live only in memory.
    open();
    std::mt19937 rng(23);
    std::map<std::string, std::string> model;
    // The last two characters range from '0' to 'o', 64 values each. About a quarter of the keys
    // are cut to a random length of 1 to 25, and those of 23 or fewer are plain runs of K, so each
    // is a prefix of the longer keys.
    auto make_key = [&rng] {
        std::string k(23, 'K');
        k += static_cast<char>('0' + rng() % 64);
        k += static_cast<char>('0' + rng() % 64);
        return k.substr(0, rng() % 4 == 0 ? 1 + rng() % 25 : 25);
    };
    for (int op = 1; op <= 2500; ++op) {
        if (op % 3 == 0) {
            call('C');
            reset_storage_state();
            open();
        }
        // Phases of 500 operations: about 70 percent stores while growing, about 30 percent while
        // shrinking. Operations 1 to 499 grow, 500 to 999 shrink, and so on.
        const bool grow = (op / 500) % 2 == 0;
        if (rng() % 10 < (grow ? 7u : 3u)) {
            const std::string k = make_key();
            const std::string name = "n" + std::to_string(op);
            // The key is longer than field 1, which gets its first 8 characters. Many keys
            // therefore share the same field 1, and the later check compares field 2, which is
            // unique to each store.
            set_field(1, k.substr(0, 8));
            set_field(2, name);
            ASSERT_EQ(call('S', k), model.count(k) ? 1 : 0) << op << " " << k;
            model[k] = name;
        } else if (!model.empty()) {
            // Half of the deletes take the smallest key, which keeps draining the low end of the
            // index; the others are spread over all keys.
            const auto it =
                rng() % 2 ? model.begin() : std::next(model.begin(), static_cast<long>(rng() % model.size()));
            ASSERT_EQ(call('D', it->first), 1) << op << " " << it->first;
            model.erase(it);
        }
        if (op % 250 == 0) {
            ASSERT_EQ(check(), "") << op;
            for (const auto& [k, name] : model) {
                ASSERT_EQ(call('G', k), 1) << k;
                EXPECT_EQ(field(2), name) << k;
            }
            std::vector<std::string> forward, backward;
            for (int16_t r = call('F'); r > 0; r = call('N')) forward.emplace_back(key_.data());
            for (int16_t r = call('L'); r > 0; r = call('P')) backward.emplace_back(key_.data());
            std::vector<std::string> want;
            for (const auto& kv : model) want.push_back(kv.first);
            // Compares the keys themselves with the order of std::map, which is plain byte order
            // with a prefix before its longer forms. A lost, doubled or misplaced key fails here.
            ASSERT_EQ(forward, want) << op;
            std::reverse(want.begin(), want.end());
            ASSERT_EQ(backward, want) << op;
        }
    }
}

TEST_F(IsamPair, AnIndexWithKeysBesideAMissingOrEmptyRecordFileIsRefusedAndNothingIsMade) {
    open();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(store("S" + std::to_string(i), "name"), 0);
    call('C');
    // Taken after the close, so it holds the final header. Each refused open must leave exactly
    // these bytes.
    const std::vector<uint8_t> index = idx();
    for (const char* how : {"missing", "empty", "zeros"}) {
        reset_storage_state();
        fs::remove("SECLIST.DAT");
        if (std::string(how) == "empty") std::ofstream("SECLIST.DAT", std::ios::binary).flush();
        // 640 zero bytes are five records of 128, as many as there are keys, so the size of the
        // file alone would not give the loss away.
        if (std::string(how) == "zeros") std::ofstream("SECLIST.DAT", std::ios::binary) << std::string(640, '\0');
        std::string told;
        set_storage_notice([&](StorageEvent, const std::string& text) { told = text; });
        EXPECT_EQ(open(), kIsamFailed) << how;
        EXPECT_NE(told.find("SECLIST.DAT"), std::string::npos) << how << ": " << told;
        EXPECT_NE(told.find("orbdb"), std::string::npos) << how;
        // The refusal has to last beyond the open: a later read or store must fail too, and must
        // not create the record file.
        EXPECT_EQ(call('G', "S1"), kIsamFailed) << how;
        EXPECT_EQ(store("NEW", "x"), kIsamFailed) << how;
        EXPECT_EQ(fs::exists("SECLIST.DAT"), std::string(how) != "missing") << how;
        EXPECT_EQ(idx(), index) << how;
        call('C');
        // The callback refers to told, which ends with this pass of the loop, so it is removed
        // here.
        set_storage_notice({});
    }
}

TEST_F(IsamPair, AZeroedLeafEndsNoWalkAsIfAtTheEndAndTakesNoStore) {
    open();
    for (int i = 0; i < 400; ++i) ASSERT_EQ(store("K" + std::to_string(1000 + i), "name"), 0);
    call('C');
    // The leaf of K1200: a middle leaf of the chain.
    reset_storage_state();
    open();
    ASSERT_EQ(call('G', "K1200"), 1);
    // The lookup leaves the number of the leaf it ended on in the shared state. It must be read
    // before the close and reset that follow.
    const int32_t leaf = storage_state().index.node_block;
    call('C');
    reset_storage_state();
    const Block zero{};
    // Block numbers start at 1, so block 5, for example, would begin at byte 4 * 512 = 2048.
    damage_file(base_ + ".IDX", (leaf - 1) * 512, zero);
    // Read after the damage, as the state that none of the refused calls below may change.
    const std::vector<uint8_t> bytes = idx();
    std::vector<std::string> told;
    set_storage_notice([&](StorageEvent e, const std::string& text) {
        if (e == StorageEvent::damaged) told.push_back(text);
    });
    // The open itself succeeds; the damage comes to light when a call reaches the zeroed leaf.
    ASSERT_GE(open(), 0) << (told.empty() ? "" : told[0]) << " " << storage_state().index.damage << " "
                         << isam_refusal();
    int walked = 0;
    int16_t r = call('F');
    for (; r > 0; r = call('N')) ++walked;
    // A walk that ends normally returns 0. The failure code lets a caller tell a broken chain from
    // the last key.
    EXPECT_EQ(r, kIsamFailed) << walked << " keys and then the end";
    EXPECT_LT(walked, 400);
    for (r = call('L'); r > 0; r = call('P')) {}
    EXPECT_EQ(r, kIsamFailed);
    EXPECT_EQ(call('G', "K1200"), kIsamFailed);
    EXPECT_EQ(store("K1200", "other"), kIsamFailed);
    // K0001 sorts before all stored keys and K1000 is the first of them, both far from K1200.
    // Writes are refused there as well once the damage is known.
    EXPECT_EQ(store("K0001", "new"), kIsamFailed);
    EXPECT_EQ(call('D', "K1000"), kIsamFailed);
    EXPECT_EQ(idx(), bytes);
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].find("SECLIST.IDX"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("orbdb"), std::string::npos) << told[0];
    set_storage_notice({});
}

TEST_F(IsamPair, AHeaderThatFailsItsChecksumIsRefusedAndTheNextPairOpensSound) {
    open();
    ASSERT_EQ(store("IBM", "x"), 0);
    call('C');
    base_ = "OTHER";
    open();
    ASSERT_EQ(store("XYZ", "y"), 0);
    call('C');
    reset_storage_state();
    // A bit of the first pair's open date: nothing a structural check reads.
    const uint8_t b = static_cast<uint8_t>(read_file("SECLIST.IDX")[3] ^ 0x10);
    damage_file("SECLIST.IDX", 3, std::span<const uint8_t>(&b, 1));
    std::string told;
    set_storage_notice([&](StorageEvent e, const std::string& text) {
        if (e == StorageEvent::damaged) told = text;
    });
    base_ = "SECLIST";
    EXPECT_EQ(open(), kIsamFailed);
    EXPECT_NE(told.find("SECLIST.IDX is damaged"), std::string::npos) << told;
    told.clear();
    // There is no state reset between the refused open and this one, so anything the first pair
    // left behind would show up here.
    base_ = "OTHER";
    ASSERT_GE(open(), 0);
    EXPECT_EQ(call('G', "XYZ"), 1);
    EXPECT_EQ(store("ABC", "z"), 0);
    // The text was cleared after the first refusal, so an empty string means that no damage was
    // reported for the second pair.
    EXPECT_EQ(told, "");
    set_storage_notice({});
}

}  // namespace
