#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "base/text_buffer.h"

namespace {

using namespace std::string_literals;

TEST(CopyToBuffer, CutsTerminatesAndClearsTheRest) {
    struct Case {
        std::string text;  // may hold a zero byte
        size_t copied;
        std::string_view bytes;  // all five bytes of the buffer afterwards
    };
    const Case cases[] = {
        {"", 0, std::string_view("\0\0\0\0\0", 5)},
        {"AB", 2, std::string_view("AB\0\0\0", 5)},
        {"ABCD", 4, std::string_view("ABCD\0", 5)},
        {"ABCDEFG", 4, std::string_view("ABCD\0", 5)},    // cut to leave the terminator
        {"A\0BC"s, 1, std::string_view("A\0\0\0\0", 5)},  // the text ends at a zero byte
    };
    for (const Case& c : cases) {
        std::array<char, 5> buffer;
        buffer.fill('x');  // stale bytes of an earlier record
        EXPECT_EQ(copy_to_buffer(buffer, std::string_view(c.text)), c.copied) << c.text;
        EXPECT_EQ(std::string_view(buffer.data(), buffer.size()), c.bytes) << c.text;
    }
    std::array<char, 3> buffer{'x', 'x', 'x'};
    EXPECT_EQ(copy_to_buffer(buffer, static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(std::string_view(buffer.data(), 3), std::string_view("\0\0\0", 3));
    EXPECT_EQ(copy_to_buffer(std::span<char>(), "AB"), 0u);  // no room at all: nothing written
}

TEST(TextHelpers, TrimUpToZeroAndDigits) {
    EXPECT_EQ(trim(" \t 12,5 \r"), "12,5");
    EXPECT_EQ(trim("\r\n"), "\n");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(up_to_zero(std::string_view("IBM\0\0", 5)), "IBM");
    EXPECT_EQ(up_to_zero(static_cast<const char*>(nullptr)), "");
    EXPECT_TRUE(is_digit('0') && is_digit('9'));
    EXPECT_FALSE(is_digit(static_cast<char>(0xB2)));  // a superscript two in Latin-1 is no digit
}

TEST(TextHelpers, AsciiCaseOnly) {
    EXPECT_TRUE(equal_ignoring_case("SecList", "SECLIST"));
    EXPECT_TRUE(equal_ignoring_case("", ""));
    EXPECT_FALSE(equal_ignoring_case("PFT1", "PFT12"));
    EXPECT_FALSE(equal_ignoring_case("A-B", "A_B"));
    // Bytes beyond ASCII keep their case: CP437's e acute (0x82) is not
    // the capital (0x90).
    EXPECT_FALSE(equal_ignoring_case("\x82", "\x90"));
    EXPECT_EQ(ascii_upper('z'), 'Z');
    EXPECT_EQ(ascii_upper('@'), '@');
    EXPECT_EQ(ascii_lower('['), '[');
    EXPECT_EQ(ascii_lower(static_cast<char>(0xC9)), static_cast<char>(0xC9));
}

}  // namespace

namespace {

TEST(TextHelpers, CsvCellsAsRfc4180WritesThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" padded ", "\" padded \""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csv_cell(in), out) << in;
}

}  // namespace
