#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "texts/date_text.h"
#include "texts/day_number.h"
#include "program/startup.h"
#include "storage/sysparms.h"

namespace {

using namespace std::chrono;

// The calendar these tests trust: the standard library's, not the code under
// test. Day 0 is 1979-12-31.
int expected_day(int y, unsigned m, unsigned d) {
    return static_cast<int>((sys_days{year{y} / month{m} / day{d}} - sys_days{year{1979} / 12 / 31}).count());
}

year_month_day expected_date(int n) { return year_month_day{sys_days{year{1979} / 12 / 31} + days{n}}; }

std::string mdy_text(const year_month_day& ymd) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%02d", unsigned(ymd.month()), unsigned(ymd.day()), int(ymd.year()) % 100);
    return buf;
}

class Dates : public ::testing::Test {
protected:
    void SetUp() override { reset_program_state(); }
    void TearDown() override { reset_program_state(); }
    static void set_order(const char* order) { std::memcpy(launch_settings().date_order.data(), order, 5); }
};

TEST_F(Dates, WorkedExamplesOfTheTwoDigitYearWindow) {
    struct Case {
        const char* text;
        int y;
        unsigned m, d;
    };
    const Case cases[] = {
        {"01/01/80", 1980, 1, 1},     // day 1
        {"12/31/79", 1979, 12, 31},   // day 0
        {"02/05/87", 1987, 2, 5},     // 2593
        {"12/31/99", 1999, 12, 31},   // 7305
        {"01/01/00", 2000, 1, 1},     // 7306
        {"01/01/100", 2000, 1, 1},    // written the old way as year - 1900
        {"2/5/87", 1987, 2, 5},       // one-digit parts
        {"2/5", 2000, 2, 5},          // missing year part counts as 00
        {"02/05/", 2000, 2, 5},       // empty year part counts as 00
        {"1/1/5", 2005, 1, 1},        // one-digit year in the window
        {"01/01/70", 1970, 1, 1},     // first year of the window
        {"12/31/69", 2069, 12, 31},   // last year of the window (wraps, below)
        {"09/16/69", 2069, 9, 16},    // last DayNumber
        {"01/01/2026", 2026, 1, 1},   // four digits taken as they are
        {"03/01/126", 2026, 3, 1},    // three digits below 1900 count from 1900
        {"06/15/0087", 1987, 6, 15},  // four digits below 1900, too
        {"02-05-87", 1987, 2, 5},     // any separator
        {"02/29/88", 1988, 2, 29},
    };
    for (const Case& c : cases) {
        const int want = static_cast<int16_t>(expected_day(c.y, c.m, c.d));
        EXPECT_EQ(day_from_text(c.text), want) << c.text;
    }
    EXPECT_EQ(day_from_text("01/01/80"), 1);
    EXPECT_EQ(day_from_text("12/31/79"), 0);
    EXPECT_EQ(day_from_text("02/05/87"), 2593);
    EXPECT_EQ(day_from_text("12/31/99"), 7305);
    EXPECT_EQ(day_from_text("01/01/00"), 7306);
    EXPECT_EQ(day_from_text("01/01/100"), 7306);
    EXPECT_STREQ(day_to_text(7306), "01/01/00");
    EXPECT_STREQ(day_to_text(1), "01/01/80");
    EXPECT_STREQ(day_to_text(0), "12/31/79");
    EXPECT_STREQ(day_to_text(2593), "02/05/87");
    EXPECT_STREQ(day_to_text(32767), "09/16/69");
    // 1900-01-01 still converts, but its text reads back in 2000.
    EXPECT_STREQ(day_to_text(-29218), "01/01/00");
    EXPECT_EQ(day_from_text(day_to_text(-29218)), 7306);
}

TEST_F(Dates, PartsAreNotValidatedAndBadTextsStillGiveADay) {
    // Month 13 is January of the next year; day 40 of January is February 9.
    EXPECT_EQ(day_from_text("13/01/86"), day_from_text("01/01/87"));
    EXPECT_EQ(day_from_text("01/40/87"), day_from_text("02/09/87"));
    // The text ends at a zero byte inside the view.
    EXPECT_EQ(day_from_text(std::string_view("02/05/87\0/99", 12)), 2593);
    EXPECT_EQ(day_from_text(std::string_view("02/05\0"
                                             "87",
                                             8)),
              day_from_text("02/05/00"));
    // Runs of digits of any length and texts without digits give some day.
    for (const char* t :
         {"", "/", "//", "abc", "99999999999999999999/99999999999999/999999999999999", "0/0/0", "////////"})
        (void)day_from_text(t);
    EXPECT_EQ(day_from_text(""), day_from_text("00/00/00"));
}

// Every date a writer may store reads back as the same day; the rest are
// refused, with the reason.
TEST_F(Dates, StorableDaysAreTheRealDatesFromDayZeroToTheLastDayNumber) {
    struct Case {
        const char* text;
        int status;
        int y;
        unsigned m, d;
    };
    const Case cases[] = {
        {"04/20/79", kDateOutOfRange, 0, 0, 0},  // day -256: would read back 256 days early
        {"04/21/79", kDateOutOfRange, 0, 0, 0},  // day -255: would read back as day 1
        {"12/30/79", kDateOutOfRange, 0, 0, 0},  // day -1
        {"12/31/79", kDateOk, 1979, 12, 31},     // day 0
        {"01/01/80", kDateOk, 1980, 1, 1},
        {"01/01/1979", kDateOutOfRange, 0, 0, 0},
        {"09/16/69", kDateOk, 2069, 9, 16},      // day 32767
        {"09/17/69", kDateOutOfRange, 0, 0, 0},  // would wrap to 1890
        {"12/31/69", kDateOutOfRange, 0, 0, 0},
        {"02/31/25", kDateImpossible, 0, 0, 0},
        {"02/29/24", kDateOk, 2024, 2, 29},
        {"02/29/00", kDateOk, 2000, 2, 29},
        {"02/29/25", kDateImpossible, 0, 0, 0},
        {"02/29/2100", kDateImpossible, 0, 0, 0},
        {"13/01/86", kDateImpossible, 0, 0, 0},
        {"00/10/86", kDateImpossible, 0, 0, 0},
        {"", kDateImpossible, 0, 0, 0},
        {"99999999999999999999/1/1", kDateImpossible, 0, 0, 0},
        {"1/1/99999999999", kDateOutOfRange, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DayNumber n = 12345;
        EXPECT_EQ(storable_day_from_text(c.text, n), c.status) << c.text;
        if (c.status == kDateOk) {
            EXPECT_EQ(n, expected_day(c.y, c.m, c.d)) << c.text;
            EXPECT_EQ(day_text(n), c.text) << "reads back as the same day";
        } else {
            EXPECT_EQ(n, 12345) << c.text;
            EXPECT_NE(std::string(date_refusal_message(c.status)), "") << c.text;
        }
    }
    EXPECT_TRUE(day_is_storable(0));
    EXPECT_TRUE(day_is_storable(32767));
    EXPECT_FALSE(day_is_storable(-1));
    EXPECT_FALSE(day_is_storable(-256));
    EXPECT_FALSE(day_is_storable(32768));
}

TEST_F(Dates, IsoTextsForOtherPrograms) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"1979-12-31", true},  {"2069-09-16", true},  {"2024-02-29", true},  {"1979-12-30", false},
        {"2069-09-17", false}, {"2025-02-29", false}, {"2026-13-01", false}, {"2026-03-02x", false},
        {"2026-3-2", true},    {"03/02/2026", false}, {"", false},           {"20260-03-02", false},
    };
    for (const Case& c : cases) {
        DayNumber n = 12345;
        EXPECT_EQ(storable_day_from_iso_text(c.text, n), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(storable_day_from_iso_text(iso_date_text(n), n), true) << c.text;
        else EXPECT_EQ(n, 12345) << c.text;
    }
    EXPECT_EQ(iso_date_text(0), "1979-12-31");
    EXPECT_EQ(iso_date_text(expected_day(2026, 3, 2)), "2026-03-02");
    // The date order of the launch settings does not change it.
    set_order("DMY.");
    EXPECT_EQ(iso_date_text(32767), "2069-09-16");
}

TEST_F(Dates, EveryDayOfTheWindowRoundTripsWithItsWeekday) {
    const int first = expected_day(1970, 1, 1);
    ASSERT_EQ(first, -3651);
    int checked = 0;
    for (int n = first; n <= 32767; ++n) {
        const auto d = static_cast<DayNumber>(n);
        const year_month_day ymd = expected_date(n);
        const std::string text = day_to_text(d);
        ASSERT_EQ(text, mdy_text(ymd)) << "day " << n;
        ASSERT_EQ(day_from_text(text), d) << text;
        // ISO weekdays run 1 Monday .. 7 Sunday; the weekday code 0 .. 6.
        ASSERT_EQ(weekday_code(d), int(weekday{sys_days{ymd}}.iso_encoding()) - 1) << text;
        ++checked;
    }
    EXPECT_EQ(checked, 32767 - first + 1);
}

TEST_F(Dates, DateConversionMatchesTheCalendarFrom1900On) {
    for (int n = -29218; n <= 32767; ++n) {
        const year_month_day ymd = expected_date(n);
        const CalendarDate c = date_from_day(static_cast<DayNumber>(n));
        ASSERT_EQ(c.year, int(ymd.year())) << n;
        ASSERT_EQ(c.month, int(unsigned(ymd.month()))) << n;
        ASSERT_EQ(c.day, int(unsigned(ymd.day()))) << n;
        ASSERT_EQ(day_from_date(c.year, c.month, c.day), n);
        ASSERT_EQ(plain_weekday(static_cast<DayNumber>(n)), int(weekday{sys_days{ymd}}.iso_encoding()) - 1);
    }
    EXPECT_EQ(weekday_code(1), 1);       // Tuesday
    EXPECT_EQ(weekday_code(2593), 3);    // Thursday
    EXPECT_EQ(weekday_code(-29218), 0);  // Monday
    EXPECT_EQ(weekday_code(-1), 6);      // Sunday
}

TEST_F(Dates, HolidaysGiveWeekdayCodeSeven) {
    const DayNumber good_friday = day_from_text("04/03/26");   // a Friday
    const DayNumber independence = day_from_text("07/03/26");  // observed, a Friday
    sys_parms().holidays = {good_friday, 0, -5, independence, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(weekday_code(good_friday), kHoliday);
    EXPECT_EQ(weekday_code(independence), kHoliday);
    EXPECT_EQ(weekday_code(good_friday - 1), 3);  // the Thursday before is not
    // Empty and negative slots mark nothing: day 0 and day -5 keep their weekday.
    EXPECT_EQ(weekday_code(0), 0);
    EXPECT_EQ(weekday_code(-5), plain_weekday(-5));
    EXPECT_TRUE(is_holiday(good_friday));
    EXPECT_FALSE(is_holiday(0));
}

TEST_F(Dates, BackToTradingDayPassesWeekendsAndHolidays) {
    const DayNumber thu = day_from_text("04/02/26");
    sys_parms().holidays = {static_cast<DayNumber>(thu + 1), static_cast<DayNumber>(thu + 4), 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        int from, to;
    };
    const Case cases[] = {
        {thu, thu},          // a trading day stays
        {thu + 1, thu},      // holiday Friday
        {thu + 3, thu},      // Sunday, Saturday, holiday Friday
        {thu + 4, thu},      // holiday Monday back over the weekend and Friday
        {thu + 5, thu + 5},  // Tuesday
    };
    for (const Case& c : cases)
        EXPECT_EQ(back_to_trading_day(static_cast<DayNumber>(c.from)), c.to) << day_text(c.from);
    // The first DayNumber is a Sunday; there is nothing before it to move to.
    EXPECT_EQ(back_to_trading_day(-32768), -32768);
}

TEST_F(Dates, OtherDateOrdersAndPictures) {
    struct Case {
        const char* order;
        const char* picture;
        const char* text_of_2593;
    };
    const Case cases[] = {
        {"MDY/", "MM/DD/YY", "02/05/87"},
        {"DMY.", "DD.MM.YY", "05.02.87"},
        {"YMD-", "YY-MM-DD", "87-02-05"},
    };
    for (const Case& c : cases) {
        set_order(c.order);
        std::array<char, kDateTextSize> pic{};
        date_picture(pic);
        EXPECT_STREQ(pic.data(), c.picture) << c.order;
        EXPECT_STREQ(day_to_text(2593), c.text_of_2593) << c.order;
        EXPECT_EQ(day_from_text(c.text_of_2593), 2593) << c.order;
        EXPECT_EQ(day_from_text(day_to_text(7306)), 7306) << c.order;
    }
}

TEST_F(Dates, DayToTextBufferIsSharedButCopiesAreNot) {
    const char* first = day_to_text(1);
    const std::string kept = first;
    const char* second = day_to_text(2593);
    EXPECT_EQ(first, second);  // the same process-wide buffer, overwritten
    EXPECT_EQ(kept, "01/01/80");
    std::array<char, kDateTextSize> own{};
    day_to_text(7305, own);
    EXPECT_STREQ(own.data(), "12/31/99");
    EXPECT_STREQ(day_to_text(2593), "02/05/87");
    EXPECT_EQ(day_text(7306), "01/01/00");
}

TEST_F(Dates, FormatDateForms) {
    struct Case {
        int code;
        const char* text;
    };
    // 1987-02-05 was a Thursday.
    const Case cases[] = {
        {1, "870205"},
        {2, "19870205"},
        {3, "02/05/87"},
        {4, "02-05-87"},
        {5, "February 5, 87"},
        {6, "February 5, 1987"},
        {7, "Feb 5, 1987"},
        {8, "Feb 5, 87"},
        {9, "5 Feb 87"},
        {10, "5 Feb 1987"},
        {11, "5 February 87"},
        {12, "5 February 1987"},
        {13, "Thursday 870205"},
        {17, "Thursday February 5, 87"},
        {24, "Thursday 5 February 1987"},
        {25, "Thu 870205"},
        {33, "Thu 5 Feb 87"},
        {36, "Thu 5 February 1987"},
    };
    for (int year : {87, 1987}) {
        for (const Case& c : cases) {
            std::array<char, kFormatDateSize> out{};
            ASSERT_EQ(format_date(out, year, 2, 5, c.code), 0) << c.code;
            EXPECT_STREQ(out.data(), c.text) << "code " << c.code << " year " << year;
        }
    }
}

TEST_F(Dates, FormatDateYearWindowLeapYearsAndRefusals) {
    struct Case {
        int year, month, day, code;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {88, 2, 29, 3, 0, "02/29/88"},
        {87, 2, 29, 3, -2, nullptr},
        {0, 2, 29, 2, 0, "20000229"},    // 00 is 2000, a leap year
        {26, 12, 22, 2, 0, "20261222"},  // two digits in the window
        {69, 1, 1, 2, 0, "20690101"},
        {70, 1, 1, 2, 0, "19700101"},
        {1900, 2, 29, 3, -2, nullptr},  // 1900 is no leap year
        {2100, 2, 29, 3, -2, nullptr},
        {2400, 2, 29, 3, 0, "02/29/00"},
        {26, 12, 22, 14, 0, "Tuesday 20261222"},
        {9999, 12, 31, 2, 0, "99991231"},
        {1000, 1, 1, 1, 0, "000101"},
        {100, 1, 1, 3, -2, nullptr},  // neither two digits nor four
        {-1, 1, 1, 3, -2, nullptr},
        {10000, 1, 1, 3, -2, nullptr},
        {87, 13, 1, 3, -2, nullptr},
        {87, 0, 1, 3, -2, nullptr},
        {87, 4, 31, 3, -2, nullptr},
        {87, 4, 0, 3, -2, nullptr},
        {87, 2, 5, 37, -1, nullptr},
        {87, 2, 5, 0, -1, nullptr},
        {87, 2, 5, 50, -1, nullptr},
        {87, 2, 5, 98, -1, nullptr},
        {87, 13, 40, 37, -1, nullptr},  // the code is checked first
    };
    for (const Case& c : cases) {
        std::array<char, kFormatDateSize> out;
        out.fill('#');
        out.back() = '\0';
        EXPECT_EQ(format_date(out, c.year, c.month, c.day, c.code), c.result)
            << c.year << "-" << c.month << "-" << c.day << " code " << c.code;
        if (c.text) EXPECT_STREQ(out.data(), c.text);
        else EXPECT_EQ(std::string(out.data()), std::string(kFormatDateSize - 1, '#')) << "output touched";
    }
    // The longest form fits kFormatDateSize; a short buffer gets a cut text.
    std::array<char, kFormatDateSize> longest{};
    ASSERT_EQ(format_date(longest, 2069, 9, 17, 18), 0);
    EXPECT_STREQ(longest.data(), "Tuesday September 17, 2069");
    std::array<char, 6> small{};
    ASSERT_EQ(format_date(small, 87, 2, 5, 6), 0);
    EXPECT_STREQ(small.data(), "Febru");
}

}  // namespace
