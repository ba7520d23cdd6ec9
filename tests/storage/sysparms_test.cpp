/*
 * Tests reading the system parameter block into the shared SysParms and encoding it back to bytes.
 * The fixture tests write a block, or part of one, to disk, call load_system_parameters and
 * inspect sys_parms(), which keeps its values between loads. The hand-made block is both input for
 * the loader and expected output for the encoder, so each is held to fixed bytes and not to the
 * other's idea of the layout.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "storage/block_file.h"
#include "storage/sysparms.h"
#include "support/installation.h"

namespace {

// A block written out byte by byte, not through the encoder.
Block hand_made_block() {
    // Starts all zero, which ends the directory text after its seven characters and supplies the
    // high bytes of the colours set below.
    Block b{};
    const std::string dir = "C:\\DATA";
    std::copy(dir.begin(), dir.end(), b.begin());
    b[14] = 'Z';  // a text the programs do not read
    b[17] = 'P', b[18] = '2', b[19] = '4';
    // Each colour takes two bytes, low byte first, with the foreground before the background.
    const uint8_t colours[] = {// 150: screen 7 on 1
                               7, 0, 1, 0};
    std::copy(std::begin(colours), std::end(colours), b.begin() + 150);
    b[168] = 15, b[170] = 1;               // data
    b[172] = 0, b[174] = 7;                // entry
    b[176] = 11, b[178] = 1, b[180] = 14;  // frame and title
    b[182] = 0, b[184] = 3;                // help text
    b[186] = 14, b[188] = 4;               // help prompt
    b[190] = 15, b[192] = 3;               // help window
    // Holidays are two-byte values, low byte first: 0x2C + 0x01 * 256 = 300.
    b[212] = 0x2C, b[213] = 0x01;          // holiday 300
    b[214] = 0xD4, b[215] = 0xFF;          // holiday -300
    // Entry i starts at 212 + 2 * i, so the tenth (i = 9) is at 230.
    b[230] = 0xFF, b[231] = 0x7F;          // tenth holiday 32767
    return b;
}

class SysParmsTest : public InstallationTest {
protected:
    // Leaves the parameter file to each test; the missing-file case needs none to exist before its
    // first load.
    InstallationOptions installation_options() const override {
        InstallationOptions o;
        o.write_sysparms = false;
        return o;
    }
    // Writes the first `length` bytes of the block, so a test can cut the file anywhere; `length`
    // must not exceed the block's size.
    void write_block(const Block& b, size_t length = 512) {
        write_file(kSysParmsFileName, std::span<const uint8_t>(b).first(length));
    }
};

TEST_F(SysParmsTest, LoadsEveryFieldFromAHandMadeBlock) {
    write_block(hand_made_block());
    load_system_parameters();
    const SysParms& p = sys_parms();
    EXPECT_TRUE(p.loaded);
    EXPECT_EQ(p.data_directory, "C:/DATA/");
    EXPECT_EQ(p.printer_type, "P24");
    EXPECT_EQ(p.screen_colours, (ColourPair{7, 1}));
    EXPECT_EQ(p.data_colours, (ColourPair{15, 1}));
    EXPECT_EQ(p.entry_colours, (ColourPair{0, 7}));
    EXPECT_EQ(p.frame_colours, (ColourPair{11, 1}));
    EXPECT_EQ(p.frame_title_fg, 14);
    EXPECT_EQ(p.help_text_colours, (ColourPair{0, 3}));
    EXPECT_EQ(p.help_prompt_colours, (ColourPair{14, 4}));
    EXPECT_EQ(p.help_colours, (ColourPair{15, 3}));
    EXPECT_EQ(p.holidays, (std::array<DayNumber, 10>{300, -300, 0, 0, 0, 0, 0, 0, 0, 32767}));
    EXPECT_EQ(data_path("SECLIST.IDX"), "C:/DATA/SECLIST.IDX");
}

// Backslashes become slashes and one closing slash is added unless present. An empty field stays
// empty, so that data_path gives the bare file name and not one under "/".
TEST_F(SysParmsTest, DataDirectoryNormalisation) {
    const std::pair<std::string, std::string> cases[] = {
        {"DATA", "DATA/"}, {"DATA/", "DATA/"},        {"C:\\DATA", "C:/DATA/"}, {"C:\\DATA\\", "C:/DATA/"},
        {"", ""},          {"/var/orb", "/var/orb/"}, {"a\\b/c", "a/b/c/"},
    };
    for (const auto& [field, dir] : cases) {
        Block b{};
        std::copy(field.begin(), field.end(), b.begin());
        write_block(b);
        // The first two cases expect the same "DATA/"; without the reset, a load that did nothing
        // would pass the second on the first's result.
        reset_system_parameters();
        load_system_parameters();
        EXPECT_EQ(sys_parms().data_directory, dir) << field;
    }
}

TEST_F(SysParmsTest, MissingOrEmptyFileLeavesEverythingInitial) {
    load_system_parameters();
    EXPECT_FALSE(sys_parms().loaded);
    EXPECT_EQ(sys_parms().data_directory, "");
    EXPECT_EQ(sys_parms().screen_colours, (ColourPair{0, 0}));
    EXPECT_EQ(data_path("ACCLIST.IDX"), "ACCLIST.IDX");
    EXPECT_FALSE(std::filesystem::exists(kSysParmsFileName));  // not created

    // A file of zero length must count as not loaded, just like a missing one.
    write_file(kSysParmsFileName, std::string_view{});
    load_system_parameters();
    EXPECT_FALSE(sys_parms().loaded);
    EXPECT_EQ(sys_parms().holidays, (std::array<DayNumber, 10>{}));
}

TEST_F(SysParmsTest, FoundWithoutRegardToCase) {
    write_file("sysparms.idx", std::span<const uint8_t>(hand_made_block()));
    load_system_parameters();
    EXPECT_TRUE(sys_parms().loaded);
    EXPECT_EQ(sys_parms().printer_type, "P24");
}

TEST_F(SysParmsTest, ShortFileReadsOnlyWhatItHolds) {
    // 20 bytes: the data directory and the printer type; the rest counts as 0.
    Block b = hand_made_block();
    write_block(b, 20);
    load_system_parameters();
    EXPECT_TRUE(sys_parms().loaded);
    EXPECT_EQ(sys_parms().data_directory, "C:/DATA/");
    EXPECT_EQ(sys_parms().printer_type, "P24");
    EXPECT_EQ(sys_parms().screen_colours, (ColourPair{0, 0}));
    EXPECT_EQ(sys_parms().holidays[0], 0);

    // Cut inside the holiday table: the first holiday is there, the second half-there.
    write_block(b, 215);
    load_system_parameters();
    EXPECT_EQ(sys_parms().holidays[0], 300);
    // Byte 214 is the last in the file; the absent high byte counts as 0, giving 0x00D4 = 212.
    EXPECT_EQ(sys_parms().holidays[1], 0xD4);
    EXPECT_EQ(sys_parms().holidays[9], 0);
}

TEST_F(SysParmsTest, UnterminatedTextsEndAtTheirWidth) {
    Block b{};
    b.fill('A');  // no zero byte anywhere
    b[17] = 'O', b[18] = 'T', b[19] = 'H';
    write_block(b);
    load_system_parameters();
    // The directory field is bytes 0-13, so the 'A' at 14 stays out and the slash comes on top of
    // the 14 characters.
    EXPECT_EQ(sys_parms().data_directory, std::string(14, 'A') + "/");
    EXPECT_EQ(sys_parms().printer_type, "OTH");
    // Both bytes of a colour are 0x41, and the loader keeps the value as it is, without limiting
    // it to a colour range.
    EXPECT_EQ(sys_parms().screen_colours, (ColourPair{0x4141, 0x4141}));
}

TEST(SysParmsCodec, EncoderWritesTheReadFieldsAndKeepsTheRest) {
    Block expected = hand_made_block();
    SysParms p;
    // Given in the form the block holds, not as the loader's "C:/DATA/", because the comparison is
    // byte for byte.
    p.data_directory = "C:\\DATA";
    p.printer_type = "P24";
    p.screen_colours = {7, 1};
    p.data_colours = {15, 1};
    p.entry_colours = {0, 7};
    p.frame_colours = {11, 1};
    p.frame_title_fg = 14;
    p.help_text_colours = {0, 3};
    p.help_prompt_colours = {14, 4};
    p.help_colours = {15, 3};
    p.holidays = {300, -300, 0, 0, 0, 0, 0, 0, 0, 32767};
    Block b{};
    // No SysParms field covers this byte, so it survives only if the encoder changes the given
    // block in place and does not clear it first.
    b[14] = 'Z';
    encode_system_parameters(p, b);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), std::vector<uint8_t>(expected.begin(), expected.end()));
}

}  // namespace
