/*
 * Checks files read and written in numbered units against the bytes that end up on disk. Units
 * count from 1, so unit n of size s starts at (n - 1) * s; a block is the unit of 512 bytes. A
 * transfer returns the number of bytes moved, which may be short or 0 near the end of the file, or
 * -1 when it is refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "storage/block_file.h"
#include "support/installation.h"

namespace {

class BlockFileTest : public InstallationTest {};

TEST_F(BlockFileTest, OpeningAMissingFileCreatesOneZeroBlock) {
    {
        BlockFile f = open_data_file("NEW.IDX");
        ASSERT_TRUE(f.is_open());
    }
    EXPECT_EQ(read_file("NEW.IDX"), std::vector<uint8_t>(512, 0));
    // Opening again leaves the file as it is.
    write_file("NEW.IDX", std::string(700, 'x'));
    {
        BlockFile f = open_data_file("NEW.IDX");
        ASSERT_TRUE(f.is_open());
        // The length stays at 700 and is not rounded to whole blocks.
        EXPECT_EQ(file_length(f), 700);
    }
    EXPECT_EQ(read_file("NEW.IDX"), std::vector<uint8_t>(700, 'x'));
}

TEST_F(BlockFileTest, OpenFindsTheFileWithoutRegardToCase) {
    write_file("seclist.idx", std::string(512, 'k'));
    {
        BlockFile f = open_data_file("SECLIST.IDX");
        ASSERT_TRUE(f.is_open());
        Block b{};
        EXPECT_EQ(read_block(f, 1, b), 512);
        EXPECT_EQ(b[0], 'k');
    }
    // No second file of the upper-case spelling was made.
    const std::vector<std::string> names = directory_entries(".");
    EXPECT_EQ(std::count(names.begin(), names.end(), "seclist.idx"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SECLIST.IDX"), 0);
}

TEST_F(BlockFileTest, BlocksAndUnitsAtTheirOffsets) {
    BlockFile f = open_data_file("B.IDX");
    ASSERT_TRUE(f.is_open());
    Block b{};
    b.fill(0x5A);
    // The new file has one block, so this write extends it to 200 * 512 = 102400 bytes, and the
    // gap in between reads as zeros.
    EXPECT_EQ(write_block(f, 200, b), 512);
    EXPECT_EQ(file_length(f), 200 * 512);
    const std::vector<uint8_t> bytes = read_file("B.IDX");
    ASSERT_EQ(bytes.size(), 102400u);
    EXPECT_EQ(bytes[101887], 0);     // last byte of block 199
    EXPECT_EQ(bytes[101888], 0x5A);  // block 200 starts at (200 - 1) * 512
    EXPECT_EQ(bytes[102399], 0x5A);

    const std::array<uint8_t, 64> record{1, 2, 3};
    EXPECT_EQ(write_unit(64, f, 3, record), 64);  // bytes 128..191
    std::array<uint8_t, 64> back{};
    EXPECT_EQ(read_unit(64, f, 3, back), 64);
    EXPECT_EQ(back, record);
    // The same bytes seen through the block form: the record's bytes 0 and 2 are at 128 and 130 of
    // block 1.
    Block first{};
    EXPECT_EQ(read_block(f, 1, first), 512);
    EXPECT_EQ(first[128], 1);
    EXPECT_EQ(first[130], 3);
    EXPECT_EQ(first[127], 0);
}

TEST_F(BlockFileTest, ShortReadsLeaveTheRestOfTheBuffer) {
    write_file("S.DAT", std::string(600, 'a'));
    BlockFile f = open_data_file("S.DAT");
    Block b{};
    b.fill(0xEE);
    // Block 2 starts at byte 512 of 600, which leaves 88 bytes.
    EXPECT_EQ(read_block(f, 2, b), 88);
    EXPECT_EQ(b[87], 'a');
    EXPECT_EQ(b[88], 0xEE);
    // Block 3 would start at 1024, past the end: that is 0 bytes and not an error.
    EXPECT_EQ(read_block(f, 3, b), 0);
    // Unit numbers below 1 and offsets beyond 32 bits transfer nothing.
    EXPECT_EQ(read_block(f, 0, b), -1);
    EXPECT_EQ(read_block(f, -5, b), -1);
    // Unit 4097 of 2^20 bytes starts at 4096 * 2^20 = 2^32, the first offset that no longer fits
    // 32 bits.
    EXPECT_EQ(write_unit(1u << 20, f, 4097, std::span<const uint8_t>(b)), -1);
    EXPECT_EQ(read_block(BlockFile(), 1, b), -1);
}

TEST_F(BlockFileTest, OpenFailsWithoutCreatingForDirectoriesAndMissingFolders) {
    EXPECT_FALSE(open_data_file("DATA").is_open());
    // The missing folder is not created on the way to the file.
    EXPECT_FALSE(open_data_file("NOWHERE/X.IDX").is_open());
    EXPECT_FALSE(std::filesystem::exists("NOWHERE"));
    EXPECT_FALSE(open_existing_file("MISSING.IDX").is_open());
    EXPECT_FALSE(std::filesystem::exists("MISSING.IDX"));
}

}  // namespace
