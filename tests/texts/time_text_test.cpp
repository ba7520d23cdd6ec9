/*
 * Checks the writing of a time of day into a character buffer, in the layout chosen by a code from
 * 1 to 21, with a result of 0 or a negative number naming the refused argument. The last test uses
 * the variants that take the time or date from the program's clock, which it first fixes to a
 * known reading and then releases.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/clock.h"
#include "texts/time_text.h"

namespace {

std::string text_of(int h, int m, int s, int hs, int code) {
    std::array<char, 16> out{};
    // With no zero byte left in the buffer, the string built from it ends where time_text put its
    // terminator.
    out.fill('#');
    const int r = time_text(out, h, m, s, hs, code);
    EXPECT_EQ(r, 0) << code;
    return out.data();
}

TEST(TimeText, EveryCodeOf130509) {
    // The index is the code, so entry 0 is an unused filler. Up to 14, odd codes give 24 hours and
    // even ones 12; from 15 on it is 12 hours with AM or PM.
    const char* expected[22] = {nullptr,          "1305",          "0105",        "130509",      "010509",
                                "13050907",       "01050907",      "13:05",       "01:05",       "13:05:09",
                                "01:05:09",       "13:05:09:07",   "01:05:09:07", "13:05:09.07", "01:05:09.07",
                                "0105 PM",        "010509 PM",     "01050907 PM", "01:05 PM",    "01:05:09 PM",
                                "01:05:09:07 PM", "01:05:09.07 PM"};
    for (int code = 1; code <= 21; ++code) EXPECT_EQ(text_of(13, 5, 9, 7, code), expected[code]) << "code " << code;
}

TEST(TimeText, HoursAroundNoonAndMidnight) {
    struct Case {
        int h, m, s, hs, code;
        const char* text;
    };
    // Midnight stays 00 in the 12-hour forms, while noon is 12 PM and 23 becomes 11.
    const Case cases[] = {
        {0, 0, 0, 0, 19, "00:00:00 AM"}, {12, 30, 0, 0, 19, "12:30:00 PM"}, {23, 59, 59, 99, 13, "23:59:59.99"},
        {11, 59, 0, 0, 18, "11:59 AM"},  {23, 1, 0, 0, 8, "11:01"},         {23, 1, 0, 0, 7, "23:01"},
        {12, 0, 0, 0, 2, "1200"},        {0, 7, 0, 0, 15, "0007 AM"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.h, c.m, c.s, c.hs, c.code), c.text) << c.text;
}

TEST(TimeText, RefusalsInOrderAndNothingWritten) {
    struct Case {
        int h, m, s, hs, code, result;
    };
    // The checks run in the order code, hour, minute, second, hundredth, and the first failure
    // decides: 24:60:60 gives -1 with code 22 but -2 with code 9. Hundredths are checked even
    // though code 9 doesn't show them.
    const Case cases[] = {
        {13, 5, 9, 7, 0, -1},     {13, 5, 9, 7, 22, -1},    {24, 60, 60, 100, 22, -1}, {24, 60, 60, 100, 9, -2},
        {-1, 0, 0, 0, 9, -2},     {23, 60, 60, 100, 9, -3}, {23, -1, 0, 0, 9, -3},     {23, 59, 60, 100, 9, -4},
        {23, 59, 59, 100, 9, -5}, {23, 59, 59, -1, 9, -5},
    };
    for (const Case& c : cases) {
        std::array<char, 16> out{};
        out.fill('#');
        EXPECT_EQ(time_text(out, c.h, c.m, c.s, c.hs, c.code), c.result) << c.h << ":" << c.m << " code " << c.code;
        EXPECT_EQ(out[0], '#');
    }
}

TEST(TimeText, SmallTargetIsCutAndTerminated) {
    std::array<char, 6> out{};
    // Cutting "01:05:09.07 PM" to five characters still counts as success.
    EXPECT_EQ(time_text(out, 13, 5, 9, 7, 21), 0);
    EXPECT_STREQ(out.data(), "01:05");
}

TEST(ClockText, NowFollowsTheOverride) {
    set_clock_override(ClockReading{2026, 3, 2, 14, 7, 30, 5});
    std::array<char, 16> out{};
    EXPECT_EQ(time_text_now(out, 9), 0);
    EXPECT_STREQ(out.data(), "14:07:30");
    // The index header's date stamp: the year of 2026 as two digits.
    std::array<char, 32> date{};
    EXPECT_EQ(date_text_now(date, 3), 0);
    EXPECT_STREQ(date.data(), "03/02/26");
    EXPECT_EQ(clock_now().day, 2);
    // The override outlives the calls above, so it has to be lifted before the real clock can be
    // read, and so that later tests don't see 2026-03-02.
    set_clock_override(std::nullopt);
    const ClockReading real = clock_now();
    EXPECT_GE(real.year, 2024);
    EXPECT_GE(real.month, 1);
    EXPECT_LE(real.month, 12);
}

}  // namespace
