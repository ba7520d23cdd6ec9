#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "storage/block_file.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/shell.h"
#include "texts/market_holidays.h"

namespace {

namespace fs = std::filesystem;
using market_holidays::CivilDate;

TEST(MarketHolidays, CalendarHelpers) {
    EXPECT_EQ(market_holidays::day_number(1980, 1, 1), 1);
    EXPECT_EQ(market_holidays::day_number(1987, 2, 5), 2593);
    EXPECT_EQ(market_holidays::day_number(2000, 1, 1), 7306);
    EXPECT_EQ(market_holidays::day_number(2069, 9, 16), 32767);
    EXPECT_EQ(market_holidays::weekday(2026, 12, 22), 2);  // a Tuesday
    const std::pair<int, CivilDate> easters[] = {
        {2000, {2000, 4, 23}}, {2019, {2019, 4, 21}}, {2024, {2024, 3, 31}},
        {2025, {2025, 4, 20}}, {2027, {2027, 3, 28}}, {2038, {2038, 4, 25}},
    };
    for (const auto& [year, date] : easters) EXPECT_EQ(market_holidays::easter(year), date) << year;
}

TEST(MarketHolidays, DefaultYearIsTheOneWhoseTableIsStillCurrent) {
    // Labor Day 2026 is September 7: the eighth holiday of the table.
    const std::pair<CivilDate, int> cases[] = {
        {{2026, 1, 1}, 2026},   {{2026, 3, 2}, 2026}, {{2026, 9, 7}, 2026}, {{2026, 9, 8}, 2027},
        {{2026, 12, 22}, 2027}, {{1983, 6, 1}, 1984},  // a year with only seven holidays is never current
    };
    for (const auto& [date, year] : cases)
        EXPECT_EQ(market_holidays::default_holiday_year(date.year, date.month, date.day), year)
            << date.year << "-" << date.month << "-" << date.day;
}

TEST(MarketHolidays, TheFullDayHolidaysOfAYear) {
    struct Case {
        int year;
        std::vector<CivilDate> dates;
    };
    const Case cases[] = {
        // Independence Day on a Saturday moves to Friday.
        {2026,
         {{2026, 1, 1},
          {2026, 1, 19},
          {2026, 2, 16},
          {2026, 4, 3},
          {2026, 5, 25},
          {2026, 6, 19},
          {2026, 7, 3},
          {2026, 9, 7},
          {2026, 11, 26},
          {2026, 12, 25}}},
        // Juneteenth and Christmas on Saturdays, Independence Day on a Sunday.
        {2027,
         {{2027, 1, 1},
          {2027, 1, 18},
          {2027, 2, 15},
          {2027, 3, 26},
          {2027, 5, 31},
          {2027, 6, 18},
          {2027, 7, 5},
          {2027, 9, 6},
          {2027, 11, 25},
          {2027, 12, 24}}},
        // New Year's Day on a Saturday is not observed: nine holidays.
        {2022,
         {{2022, 1, 17},
          {2022, 2, 21},
          {2022, 4, 15},
          {2022, 5, 30},
          {2022, 6, 20},
          {2022, 7, 4},
          {2022, 9, 5},
          {2022, 11, 24},
          {2022, 12, 26}}},
        // New Year's Day on a Sunday moves to Monday.
        {2023,
         {{2023, 1, 2},
          {2023, 1, 16},
          {2023, 2, 20},
          {2023, 4, 7},
          {2023, 5, 29},
          {2023, 6, 19},
          {2023, 7, 4},
          {2023, 9, 4},
          {2023, 11, 23},
          {2023, 12, 25}}},
        // Before Juneteenth became a holiday.
        {2019,
         {{2019, 1, 1},
          {2019, 1, 21},
          {2019, 2, 18},
          {2019, 4, 19},
          {2019, 5, 27},
          {2019, 7, 4},
          {2019, 9, 2},
          {2019, 11, 28},
          {2019, 12, 25}}},
        // New Year's Eve of 2021 is a trading day: the Saturday New Year of 2022 is not observed.
        {2021,
         {{2021, 1, 1},
          {2021, 1, 18},
          {2021, 2, 15},
          {2021, 4, 2},
          {2021, 5, 31},
          {2021, 7, 5},
          {2021, 9, 6},
          {2021, 11, 25},
          {2021, 12, 24}}},
        // Martin Luther King Jr. Day is a market holiday from 1998 on.
        {1998,
         {{1998, 1, 1},
          {1998, 1, 19},
          {1998, 2, 16},
          {1998, 4, 10},
          {1998, 5, 25},
          {1998, 7, 3},
          {1998, 9, 7},
          {1998, 11, 26},
          {1998, 12, 25}}},
        {1997,
         {{1997, 1, 1},
          {1997, 2, 17},
          {1997, 3, 28},
          {1997, 5, 26},
          {1997, 7, 4},
          {1997, 9, 1},
          {1997, 11, 27},
          {1997, 12, 25}}},
    };
    for (const Case& c : cases) {
        const auto got = market_holidays::holidays_of_year(c.year);
        std::vector<CivilDate> dates(c.dates);
        dates.resize(10);
        for (size_t i = 0; i < 10; ++i)
            EXPECT_EQ(got[i], dates[i]) << c.year << " slot " << i << ": " << got[i].month << "/" << got[i].day;
        const auto table = market_holidays::holiday_table_of_year(c.year);
        for (size_t i = 0; i < c.dates.size(); ++i)
            EXPECT_EQ(table[i], market_holidays::day_number(c.dates[i].year, c.dates[i].month, c.dates[i].day));
        for (size_t i = c.dates.size(); i < 10; ++i) EXPECT_EQ(table[i], 0);
    }
}

TEST(MarketHolidays, EveryYearGivesWeekdaysInOrder) {
    for (int year = market_holidays::kFirstYear; year <= market_holidays::kLastYear; ++year) {
        const auto table = market_holidays::holiday_table_of_year(year);
        int count = 0;
        for (size_t i = 0; i < 10; ++i) {
            if (table[i] == 0) continue;
            ++count;
            EXPECT_NE(((table[i] % 7) + 7) % 7, 5) << year << " slot " << i;  // day 5 mod 7: Saturday
            EXPECT_NE(((table[i] % 7) + 7) % 7, 6) << year << " slot " << i;  // Sunday
            if (i > 0) {
                EXPECT_GT(table[i], table[i - 1]) << year << " slot " << i;
            }
        }
        // A Saturday New Year takes one off; so do the years before Juneteenth
        // (2022) and before Martin Luther King Jr. Day (1998).
        EXPECT_GE(count, year >= 2022 ? 9 : year >= 1998 ? 8 : 7) << year;
        EXPECT_NE(table[0], 0) << year;
        EXPECT_NE(table[6], 0) << year;
        if (year >= 1998) {
            EXPECT_NE(table[7], 0) << year;
        }
    }
}

TEST(MarketHolidays, TheTableFromADayHoldsTheHolidaysAheadInOrder) {
    using market_holidays::day_number;
    using market_holidays::holiday_table_of_year;
    const auto y2026 = holiday_table_of_year(2026), y2027 = holiday_table_of_year(2027);
    struct Case {
        CivilDate from;
        std::array<int16_t, 10> table;
    };
    const Case cases[] = {
        // Christmas Eve: Christmas, then the first nine of the next year.
        {{2026, 12, 24},
         {y2026[9], y2027[0], y2027[1], y2027[2], y2027[3], y2027[4], y2027[5], y2027[6], y2027[7], y2027[8]}},
        // The day after Labor Day: Thanksgiving and Christmas stay in the table.
        {{2026, 9, 8},
         {y2026[8], y2026[9], y2027[0], y2027[1], y2027[2], y2027[3], y2027[4], y2027[5], y2027[6], y2027[7]}},
        // A holiday itself is in the table.
        {{2026, 11, 26},
         {y2026[8], y2026[9], y2027[0], y2027[1], y2027[2], y2027[3], y2027[4], y2027[5], y2027[6], y2027[7]}},
        {{2026, 1, 1}, y2026},
        // A year of nine holidays is followed by the next one's New Year.
        {{2022, 1, 1},
         {holiday_table_of_year(2022)[0], holiday_table_of_year(2022)[1], holiday_table_of_year(2022)[2],
          holiday_table_of_year(2022)[3], holiday_table_of_year(2022)[4], holiday_table_of_year(2022)[5],
          holiday_table_of_year(2022)[6], holiday_table_of_year(2022)[7], holiday_table_of_year(2022)[8],
          holiday_table_of_year(2023)[0]}},
        // The last DayNumber is 16 September 2069: what lies beyond stays empty.
        {{2069, 7, 1},
         {static_cast<int16_t>(day_number(2069, 7, 4)), static_cast<int16_t>(day_number(2069, 9, 2)), 0, 0, 0, 0, 0, 0,
          0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(market_holidays::holiday_table_from(c.from.year, c.from.month, c.from.day), c.table)
            << c.from.year << "-" << c.from.month << "-" << c.from.day;

    // Made on any day, the table is current by the start-up rule (first slot
    // set, eighth not passed) and holds only days from then on, in order.
    for (int64_t day = 1; day <= day_number(2068, 12, 31); ++day) {
        const CivilDate d = market_holidays::civil_from_days(market_holidays::days_from_civil(1980, 1, 1) + day - 1);
        const auto t = market_holidays::holiday_table_from(d.year, d.month, d.day);
        ASSERT_GE(t[0], day) << d.year << "-" << d.month << "-" << d.day;
        ASSERT_GE(t[7], day) << d.year << "-" << d.month << "-" << d.day;
        // Empty slots only at the end, where a day would not fit.
        for (size_t i = 1; i < t.size(); ++i)
            ASSERT_TRUE(t[i] > t[i - 1] || (t[i] == 0 && day > day_number(2068, 9, 1)))
                << d.year << "-" << d.month << "-" << d.day << " slot " << i;
    }
}

std::pair<int, std::string> run_installer(const std::string& args) {
    const std::string command = "'" + built_program("tools/orbinstall/orbinstall").string() + "' " + args + " 2>&1";
    return run_command(command);
}

class InstallerTest : public InstallationTest {
protected:
    InstallationOptions installation_options() const override {
        InstallationOptions o;
        o.write_sysparms = false;
        o.data_directory = "";
        return o;
    }
};

TEST_F(InstallerTest, WritesAParameterFileThatLoads) {
    // A year ahead: its table starts on 1 January (2060 has ten holidays).
    const auto [status, out] = run_installer("--dir '" + installation().root().string() +
                                             "/inst' --year 2060 --printer p24 --data-dir 'MY\\DATA'");
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Holidays: 01/01/2060 01/19/2060"), std::string::npos) << out;
    EXPECT_NE(out.find("11/25/2060 12/24/2060\n"), std::string::npos) << out;
    // A new installation is told what comes next: prices, then the list.
    EXPECT_NE(out.find("orbimport SYMBOL FILE.csv"), std::string::npos) << out;
    EXPECT_NE(out.find("price files SYMBOL.DAT into MY/DATA/"), std::string::npos) << out;
    EXPECT_NE(out.find("cqvt and choose Include New Data Files"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_directory("inst/MY/DATA"));
    EXPECT_EQ(fs::file_size("inst/SYSPARMS.IDX"), 512u);
    fs::current_path("inst");
    load_system_parameters();
    fs::current_path("..");
    const SysParms& p = sys_parms();
    ASSERT_TRUE(p.loaded);
    EXPECT_EQ(p.data_directory, "MY/DATA/");
    EXPECT_EQ(p.printer_type, "P24") << "taken in any case, written as the programs name it";
    EXPECT_EQ(p.holidays, market_holidays::holiday_table_of_year(2060));
    // A legible scheme: no role shows its text in its own background colour.
    for (const ColourPair c : {p.screen_colours, p.data_colours, p.entry_colours, p.frame_colours, p.help_colours,
                               p.help_text_colours, p.help_prompt_colours})
        EXPECT_NE(c.fg % 8, c.bg) << c.fg << " on " << c.bg;
}

TEST_F(InstallerTest, GivenHolidaysAndKeptBytes) {
    Block old{};
    old.fill(0x77);
    write_file("SYSPARMS.IDX", std::span<const uint8_t>(old));
    const auto [status, out] = run_installer("--dir . --quiet --holidays 01/02/2030,12/24/2030 --data-dir D");
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");
    const std::vector<uint8_t> bytes = read_file("SYSPARMS.IDX");
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes[14], 0x77);   // a text the programs do not read
    EXPECT_EQ(bytes[100], 0x77);  // bytes not read at all
    EXPECT_EQ(bytes[300], 0x77);
    load_system_parameters();
    EXPECT_EQ(sys_parms().holidays[0], market_holidays::day_number(2030, 1, 2));
    EXPECT_EQ(sys_parms().holidays[1], market_holidays::day_number(2030, 12, 24));
    EXPECT_EQ(sys_parms().holidays[2], 0);
}

TEST_F(InstallerTest, RefusesBadOptionsWithoutWriting) {
    for (const char* args :
         {"--printer XYZ", "--year 1979", "--year 2069", "--year 0", "--year 0 --holidays 01/02/2026",
          "--holidays 02/30/2026", "--holidays 1/1/2026,x", "--data-dir ABCDEFGHIJKLMNO", "--colours pink", "--bogus",
          "--year 2026 --holidays 01/02/2026",
          "--holidays 1/1/2026,1/2/2026,1/3/2026,1/4/2026,"
          "1/5/2026,1/6/2026,1/7/2026,1/8/2026,1/9/2026,1/10/2026,1/11/2026"}) {
        const auto [status, out] = run_installer(std::string("--dir . ") + args);
        EXPECT_EQ(status, 2) << args;
        EXPECT_NE(out.find("orbinstall:"), std::string::npos) << args;
    }
    EXPECT_FALSE(fs::exists("SYSPARMS.IDX"));
    const auto [status, out] = run_installer("--help");
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("--holidays"), std::string::npos);
}

TEST_F(InstallerTest, YearOnAnInstallationRenewsOnlyTheHolidays) {
    auto [status, out] =
        run_installer("--dir . --quiet --data-dir 'MY\\LISTS' --printer P24 --colours mono --year 2060");
    ASSERT_EQ(status, 0) << out;
    // Bytes that only the rest of the suite uses.
    std::vector<uint8_t> before = read_file("SYSPARMS.IDX");
    ASSERT_EQ(before.size(), 512u);
    before[14] = 'X';
    before[160] = 0x42;
    before[400] = 0x99;
    write_file("SYSPARMS.IDX", std::span<const uint8_t>(before));

    std::tie(status, out) = run_installer("--dir . --year 2061");
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("Next,"), std::string::npos) << "an installation in use needs no first steps\n" << out;
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "Updated ./SYSPARMS.IDX: data directory \"MY/LISTS/\" (kept), printer P24 (kept), colours kept.");
    const std::vector<uint8_t> after = read_file("SYSPARMS.IDX");
    ASSERT_EQ(after.size(), 512u);
    for (size_t i = 0; i < 512; ++i) {
        if (i < sysparms_layout::holidays || i >= sysparms_layout::end_of_fields) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    load_system_parameters();
    // 2061 has nine holidays (a Saturday New Year): New Year 2062 follows.
    EXPECT_EQ(sys_parms().holidays, market_holidays::holiday_table_from(2061, 1, 1));
    EXPECT_EQ(sys_parms().holidays[9], market_holidays::day_number(2062, 1, 2));
    EXPECT_EQ(sys_parms().printer_type, "P24");
    EXPECT_EQ(sys_parms().screen_colours, (ColourPair{7, 0}));

    // A damaged (short) parameter file is refused and left as it is.
    write_file("SYSPARMS.IDX", std::span<const uint8_t>(before).first(100));
    std::tie(status, out) = run_installer("--dir . --year 2062");
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("looks damaged"), std::string::npos) << out;
    EXPECT_EQ(read_file("SYSPARMS.IDX"), std::vector<uint8_t>(before.begin(), before.begin() + 100));
}

}  // namespace
