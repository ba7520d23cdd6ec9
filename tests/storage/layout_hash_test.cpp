// The stored bytes of a keyed pair after a fixed run of 20,000 stores and
// deletes: a hash of NAME.IDX (open and creation stamps left out) and of
// NAME.DAT, taken every 5,000 operations. Any change to how the index
// splits, merges or allocates, or to where records go, changes the hash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "storage/index.h"
#include "storage/index_check.h"
#include "storage/isam.h"
#include "support/installation.h"

namespace fs = std::filesystem;
namespace L = index_layout;

namespace {

constexpr std::array<int16_t, 12> kSecBounds{0, 0, 8, 43, 44, 46, 48, 49, 50, 58, 66, 128};
constexpr std::array<int16_t, 22> kIdentity{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

// FNV-1a, 64 bits.
void mix(uint64_t& h, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    for (int i = 0; i < 8; ++i) {
        h ^= (bytes.size() >> (8 * i)) & 0xFF;
        h *= 0x100000001b3ULL;
    }
}

uint64_t pair_hash(const std::string& base) {
    std::vector<uint8_t> idx = read_file(base + ".IDX");
    // The open date and time and the creation date are stamps, not layout.
    for (size_t i = L::open_date; i < L::next_block && i < idx.size(); ++i) idx[i] = 0;
    for (size_t i = L::created_date; i < L::created_date + 8 && i < idx.size(); ++i) idx[i] = 0;
    uint64_t h = 0xcbf29ce484222325ULL;
    mix(h, idx);
    mix(h, read_file(base + ".DAT"));
    return h;
}

TEST(StoredLayout, FixedRunOfStoresAndDeletesGivesTheSameBytes) {
    const fs::path dir = fs::temp_directory_path() / ("orb_layout_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    set_clock_override(ClockReading{2026, 3, 2, 9, 5, 7, 0});
    reset_storage_state();

    std::array<std::array<char, 64>, 11> buffers{};
    std::array<char*, 11> fields{};
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = buffers[i].data();
    std::array<char, kIndexKeyBufferSize> key{};
    auto call = [&](char letter, const std::string& k) {
        key.fill(0);
        std::memcpy(key.data(), k.data(), std::min(k.size(), key.size() - 1));
        return isam_call(letter, key.data(), 8, fields, kSecBounds, kIdentity, 128);
    };
    call('O', "SECLIST");

    std::mt19937 rng(20260302);
    std::vector<std::string> live;
    std::set<std::string> present;
    uint64_t combined = 0;
    for (int op = 1; op <= 20000; ++op) {
        // Phases of growth and shrinkage, so the tree gains and loses levels.
        const bool grow = (op / 2500) % 2 == 0;
        if (live.empty() || rng() % 10 < (grow ? 7u : 3u)) {
            std::string k(1 + rng() % 25, 'A');
            for (char& ch : k) ch = static_cast<char>('0' + rng() % 75);
            for (auto& b : buffers) b.fill(0);
            std::memcpy(buffers[1].data(), k.data(), std::min<size_t>(k.size(), 8));
            const std::string name = "record " + std::to_string(op);
            std::memcpy(buffers[2].data(), name.data(), name.size());
            call('S', k);
            if (present.insert(k).second) live.push_back(k);
        } else {
            const size_t i = rng() % live.size();
            call('D', live[i]);
            present.erase(live[i]);
            live[i] = live.back();
            live.pop_back();
        }
        if (op % 5000 == 0) combined = combined * 31 + pair_hash("SECLIST");
        if (op == 2500) {
            EXPECT_GE(index_check_pair("SECLIST", 128).depth, 3);
        }
    }
    call('C', "");
    EXPECT_TRUE(index_check_pair("SECLIST", 128).ok());
    EXPECT_EQ(combined, 0x8a9062dbb2d1c384ULL) << std::hex << combined;

    reset_storage_state();
    set_clock_override(std::nullopt);
    fs::current_path(home);
    fs::remove_all(dir);
}

}  // namespace
