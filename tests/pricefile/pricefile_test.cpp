#include "pricefile/pricefile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "texts/day_number.h"
#include "program/startup.h"
#include "storage/sysparms.h"
#include "support/installation.h"

namespace fs = std::filesystem;

namespace {

// Monday 2 March 2026 and the weekdays around it.
const DayNumber kMonday = day_from_date(2026, 3, 2);

// A record written out by hand: whole parts and ten-thousandths little-endian,
// the volume in three bytes.
std::array<uint8_t, 15> record(int high_whole, int high_frac, int low_whole, int low_frac, int close_whole,
                               int close_frac, uint32_t volume) {
    auto le = [](int v) { return std::array<uint8_t, 2>{uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF)}; };
    std::array<uint8_t, 15> r{};
    const std::array<int, 6> parts{high_whole, high_frac, low_whole, low_frac, close_whole, close_frac};
    for (size_t i = 0; i < 6; ++i) {
        const auto b = le(parts[i]);
        r[2 * i] = b[0];
        r[2 * i + 1] = b[1];
    }
    r[12] = uint8_t(volume & 0xFF);
    r[13] = uint8_t((volume >> 8) & 0xFF);
    r[14] = uint8_t((volume >> 16) & 0xFF);
    return r;
}

// The bytes of a price file: a header block with the first and last day and
// the marker, then `blocks` - 1 zero record blocks.
std::vector<uint8_t> file_bytes(DayNumber first, DayNumber last, int blocks = 5) {
    std::vector<uint8_t> f(size_t(blocks) * 512, 0);
    std::memcpy(f.data(), "TEST", 4);
    std::memcpy(f.data() + 8, "Test Security", 13);
    f[47] = uint8_t(first & 0xFF);
    f[48] = uint8_t((first >> 8) & 0xFF);
    f[49] = uint8_t(last & 0xFF);
    f[50] = uint8_t((last >> 8) & 0xFF);
    std::memcpy(f.data() + 51, "ZQVTZ", 5);
    return f;
}

void put_record(std::vector<uint8_t>& f, int k, const std::array<uint8_t, 15>& r) {
    const size_t at = size_t(k / 34 + 1) * 512 + 15 * size_t(k % 34);
    if (f.size() < (at / 512 + 1) * 512) f.resize((at / 512 + 1) * 512, 0);
    std::memcpy(f.data() + at, r.data(), 15);
}

class PriceFileTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        load_system_parameters();
        sys_parms().holidays.fill(0);
        launch_settings().current_day = kMonday;
    }
    // Writes DATA/<name>.DAT and opens it.
    void open(const std::string& name, const std::vector<uint8_t>& bytes, TickerFile& file) {
        write_file(installation().data_dir() / (name + ".DAT"), bytes);
        ASSERT_EQ(open_ticker_file(price_file_base(name), file), 1);
    }
    std::vector<uint8_t> bytes_of(const std::string& name) {
        return read_file(installation().data_dir() / (name + ".DAT"));
    }
};

TEST_F(PriceFileTest, FileNameOfASymbol) {
    const std::string dir = sys_parms().data_directory;
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* symbol;
        std::string name;
    };
    const Case cases[] = {
        {"NUL", dir + "NULXX.DAT"},
        {"NULL", dir + "NULL.DAT"},
        {"PRN", dir + "PRNXX.DAT"},
        {"AUX", dir + "AUXXX.DAT"},
        {"CON", dir + "CONXX.DAT"},
        {"CONX", dir + "CONX.DAT"},
        {"prn", dir + "prnXX.DAT"},
        {"BRK-B", dir + "BRK-B.DAT"},
        {"ABCDEFGH", dir + "ABCDEFGH.DAT"},
        // Names that could reach outside the data directory or are not
        // symbols name no file at all.
        {"", ""},
        {"../X", ""},
        {"A B", ""},
        {"A.B", ""},
        {"ABCDEFGHI", ""},
        {"A/B", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(price_file_name(c.symbol), c.name) << c.symbol;
    EXPECT_EQ(price_file_base("PRN"), dir + "PRNXX");
}

TEST(TradingDayIndex, WeekdaysCountedFromDayZero) {
    struct Case {
        int day;
        int index;
    };
    // Day 0 is Monday 1979-12-31; Saturday and Sunday take the next Monday's index.
    const Case cases[] = {{0, 0},  {4, 4},   {5, 5},   {6, 5},   {7, 5},   {8, 6},    {12, 10},       {-1, 0},
                          {-2, 0}, {-3, -1}, {-7, -5}, {-8, -5}, {-9, -5}, {-10, -6}, {32767, 23405}, {-32768, -23405}};
    for (const Case& c : cases) EXPECT_EQ(trading_day_index(static_cast<DayNumber>(c.day)), c.index) << "day " << c.day;
    // Against a plain count of weekdays.
    int index = 0;
    for (int d = 0; d <= 800; ++d) {
        const int wd = plain_weekday(static_cast<DayNumber>(d));
        if (wd < 5) {
            EXPECT_EQ(trading_day_index(static_cast<DayNumber>(d)), index) << d;
            ++index;
        }
    }
    index = 0;
    for (int d = -1; d >= -800; --d) {
        if (plain_weekday(static_cast<DayNumber>(d)) < 5) --index;
        EXPECT_EQ(trading_day_index(static_cast<DayNumber>(d)), index) << d;
    }
}

// A header holds only days its stored form gives back: a day outside the
// range makes no file and overwrites no header.
TEST_F(PriceFileTest, HeaderDaysOutsideTheStorableRangeAreRefused) {
    struct Case {
        int y, m, d;
        bool stored;
    };
    const Case cases[] = {
        {1979, 4, 20, false},  // day -256
        {1979, 4, 21, false}, {1979, 12, 30, false}, {1979, 12, 31, true},
        {1980, 1, 1, true},   {1978, 8, 6, false},  // day -512, a negative multiple of 256
        {2069, 9, 16, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const int32_t number = julian_day(c.y, c.m, c.d) - kJulianDayOfDayZero;
        const DayNumber first = static_cast<DayNumber>(number);
        const std::string symbol = "D" + std::to_string(++n);
        const TickerHeader h = make_ticker_header(symbol, "Edge", "S", "NY", "G1", "Y", first);
        const std::string path = price_file_name(symbol);
        EXPECT_EQ(create_price_file(path, h), c.stored ? 1 : -3) << number;
        EXPECT_EQ(fs::exists(path), c.stored) << number;
        if (!c.stored) continue;
        TickerHeader back;
        ASSERT_EQ(read_ticker_header(path, back), 1);
        EXPECT_EQ(back.first_day, first) << number;
        EXPECT_EQ(back.last_day, first) << number;
    }
    // 2069-09-17 cannot even be held by a DayNumber; a rewrite with day -256 writes nothing.
    const std::string path = price_file_name("D1980");
    ASSERT_EQ(create_price_file(path, make_ticker_header("D1980", "Edge", "S", "NY", "G1", "Y", 1)), 1);
    const std::vector<uint8_t> before = read_file(path);
    BlockFile file = open_existing_file(path, OpenMode::read_write);
    EXPECT_EQ(write_ticker_header(file, make_ticker_header("D1980", "Edge", "S", "NY", "G1", "Y", -256), false), -1);
    EXPECT_EQ(read_file(path), before);
}

TEST_F(PriceFileTest, NewFileIsFiveBlocksWithTheHeader) {
    const DayNumber first = day_from_date(1987, 2, 5);  // 2593, a Thursday
    const TickerHeader h = make_ticker_header("IBM", "International Widgets", "S", "NY", "G1", "Y", first);
    const std::string path = price_file_name("IBM");
    ASSERT_EQ(create_price_file(path, h), 1);
    const std::vector<uint8_t> bytes = bytes_of("IBM");
    ASSERT_EQ(bytes.size(), 5u * 512);
    std::vector<uint8_t> expected(5 * 512, 0);
    auto text = [&](size_t at, const char* t) { std::memcpy(expected.data() + at, t, std::strlen(t)); };
    text(0, "IBM");
    text(8, "International Widgets");
    text(44, "S");
    text(45, "NY");
    expected[47] = 0x21;  // 2593 = 0x0A21
    expected[48] = 0x0A;
    expected[49] = 0x21;
    expected[50] = 0x0A;
    text(51, "ZQVTZ");
    text(56, "G1");
    text(58, "Y");
    text(59, "A");
    text(60, "02/05/87");
    EXPECT_EQ(bytes, expected);

    // The file exists now: a second creation is refused and changes nothing.
    EXPECT_EQ(create_price_file(path, make_ticker_header("IBM", "Other", "S", "", "", "N", 7)), -2);
    EXPECT_EQ(bytes_of("IBM"), expected);

    TickerFile file;
    ASSERT_EQ(open_ticker_file(price_file_base("IBM"), file), 1);
    EXPECT_STREQ(file.header.symbol.data(), "IBM");
    EXPECT_STREQ(file.header.name.data(), "International Widgets");
    EXPECT_STREQ(file.header.type_code.data(), "S");
    EXPECT_STREQ(file.header.market.data(), "NY");
    EXPECT_EQ(file.header.first_day, first);
    EXPECT_EQ(file.header.last_day, first);
    EXPECT_TRUE(file.header.has_marker);
    EXPECT_EQ(ticker_day_count(file.header), 1);

    // Rewriting the descriptions keeps the stored first and last day.
    TickerHeader changed = make_ticker_header("IBM", "Renamed", "B", "LN", "", "N", 100);
    ASSERT_EQ(write_ticker_header(file.file, changed, true), 1);
    TickerHeader back;
    ASSERT_EQ(read_ticker_header(path, back), 1);
    EXPECT_STREQ(back.name.data(), "Renamed");
    EXPECT_EQ(back.first_day, first);
    EXPECT_EQ(back.last_day, first);
}

TEST_F(PriceFileTest, EightCharacterSymbolAndFullNameHaveNoTerminator) {
    const TickerHeader h = make_ticker_header("ABCDEFGH", std::string(40, 'N'), "S", "NY", "", "N", 7);
    std::array<uint8_t, 512> block{};
    encode_ticker_header(h, block);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), 8), "ABCDEFGH");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 8), 36), std::string(36, 'N'));
    EXPECT_EQ(block[44], 'S');
    TickerHeader back;
    decode_ticker_header(block, back);
    EXPECT_STREQ(back.symbol.data(), "ABCDEFGH");
    EXPECT_EQ(std::string(back.name.data()), std::string(36, 'N'));
}

TEST_F(PriceFileTest, RecordsArePlacedByTradingDay) {
    const DayNumber first = kMonday - 70;  // a Monday, ten weeks back
    std::vector<uint8_t> f = file_bytes(first, kMonday);
    put_record(f, 0, record(12, 5000, 10, 2500, 11, 625, 0x123456));
    put_record(f, 34, record(300, 1, 299, 9999, 300, 0, 16777215));
    put_record(f, 5, record(20, 0, 19, 0, 19, 5000, 7));  // the second Monday
    // A negative whole part is a two's-complement word: 0xFE 0xFF is -2.
    put_record(f, 2, record(3, 0, -2, 5000, 1, 0, 9));
    TickerFile file;
    open("TEST", f, file);

    struct Case {
        DayNumber day;
        float high, low, close;
        int32_t volume;
    };
    const Case cases[] = {
        // Record 0: block 2, offset 0.
        {first, 12.5f, 10.25f, 11.0625f, 0x123456},
        // The 35th weekday: record 34, block 3, offset 0.
        {DayNumber(first + 46), 300.0001f, 299.9999f, 300.0f, 16777215},
        // Saturday, Sunday and Monday share the Monday's record.
        {DayNumber(first + 5), 20, 19, 19.5f, 7},
        {DayNumber(first + 6), 20, 19, 19.5f, 7},
        {DayNumber(first + 7), 20, 19, 19.5f, 7},
        {DayNumber(first + 2), 3, -1.5f, 1, 9},
        // An empty record.
        {DayNumber(first + 1), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DayRecord r;
        EXPECT_EQ(read_day_record(false, &file, first, c.day, r), 1);
        EXPECT_FLOAT_EQ(r.high, c.high) << c.day;
        EXPECT_FLOAT_EQ(r.low, c.low) << c.day;
        EXPECT_FLOAT_EQ(r.close, c.close) << c.day;
        EXPECT_EQ(r.volume, c.volume) << c.day;
    }
    EXPECT_EQ(bytes_of("TEST"), f) << "reading inside the file writes nothing";
}

TEST_F(PriceFileTest, DayPastTheEndAppendsExactlyTheZeroBlocksNeeded) {
    const DayNumber first = kMonday - 70;
    std::vector<uint8_t> f = file_bytes(first, first);  // 5 blocks: records 0..135
    TickerFile file;
    open("TEST", f, file);
    // Record 34 * 5 lies in block 7, two blocks past the last full block 5.
    const DayNumber day = DayNumber(first + 7 * 34);  // 170 weekdays on
    DayRecord r;
    r.close = 99;
    EXPECT_EQ(read_day_record(false, &file, first, day, r), 1);
    EXPECT_EQ(r.close, 0);
    EXPECT_EQ(r.volume, 0);
    std::vector<uint8_t> grown = f;
    grown.resize(7 * 512, 0);
    EXPECT_EQ(bytes_of("TEST"), grown);

    // A day before the first day has no record and leaves the file alone.
    EXPECT_EQ(read_day_record(true, &file, first, DayNumber(first - 3), r), 0);
    EXPECT_EQ(r.close, 0);
    EXPECT_EQ(bytes_of("TEST"), grown);
}

TEST_F(PriceFileTest, PartialLastBlockKeepsItsBytesWhenCompleted) {
    const DayNumber first = kMonday - 70;
    std::vector<uint8_t> f = file_bytes(first, first, 2);
    put_record(f, 0, record(5, 0, 4, 0, 4, 5000, 10));
    f.resize(512 + 20);  // block 2 cut after 20 bytes
    TickerFile file;
    open("TEST", f, file);
    DayRecord r;
    // Record 40 lies in block 3: block 2 is completed, block 3 appended.
    EXPECT_EQ(read_day_record(false, &file, first, DayNumber(first + 56), r), 1);
    EXPECT_EQ(r.close, 0);
    std::vector<uint8_t> expected = f;
    expected.resize(3 * 512, 0);
    EXPECT_EQ(bytes_of("TEST"), expected);
    EXPECT_EQ(read_day_record(false, &file, first, first, r), 1);
    EXPECT_FLOAT_EQ(r.close, 4.5f);
}

TEST_F(PriceFileTest, BlockCacheServesOneFileOnly) {
    const DayNumber first = kMonday - 70;
    std::vector<uint8_t> a = file_bytes(first, kMonday);
    put_record(a, 0, record(1, 0, 1, 0, 1, 0, 1));
    std::vector<uint8_t> b = file_bytes(first, kMonday);
    put_record(b, 0, record(2, 0, 2, 0, 2, 0, 2));
    TickerFile fa;
    open("AAA", a, fa);
    DayRecord r;
    read_day_record(false, &fa, first, first, r);
    EXPECT_EQ(r.close, 1);

    // A change on disk is seen only when the read is forced.
    put_record(a, 1, record(3, 0, 3, 0, 3, 0, 3));
    write_file(installation().data_dir() / "AAA.DAT", a);
    read_day_record(false, &fa, first, DayNumber(first + 1), r);
    EXPECT_EQ(r.close, 0) << "served from the cached block";
    read_day_record(true, &fa, first, DayNumber(first + 1), r);
    EXPECT_EQ(r.close, 3);

    // Another file's block 2 is never served from the first file's cache.
    TickerFile fb;
    open("BBB", b, fb);
    read_day_record(false, &fb, first, first, r);
    EXPECT_EQ(r.close, 2);
    read_day_record(false, &fa, first, first, r);
    EXPECT_EQ(r.close, 1);

    // A null file drops the cache.
    read_day_record(false, nullptr, first, first, r);
    EXPECT_EQ(price_file_state().block_number, 0);
}

TEST_F(PriceFileTest, MissingShortAndEmptyFiles) {
    TickerFile file;
    EXPECT_EQ(open_ticker_file(price_file_base("NONE"), file), -1);
    EXPECT_EQ(open_ticker_file("", file), -1);
    // An empty file opens with a zero header; its series is bounded.
    write_file(installation().data_dir() / "EMPTY.DAT", std::string_view());
    ASSERT_EQ(open_ticker_file(price_file_base("EMPTY"), file), 1);
    EXPECT_FALSE(file.header.has_marker);
    ChartSeries s;
    launch_settings().current_day = 40;
    EXPECT_EQ(load_chart_series(file, file.header.first_day, s), 0);
    EXPECT_FALSE(file.file.is_open());
    // The names resolve without case.
    write_file(installation().data_dir() / "lower.dat", file_bytes(kMonday, kMonday));
    EXPECT_EQ(open_ticker_file(price_file_base("LOWER"), file), 1);
    EXPECT_EQ(file.header.first_day, kMonday);
}

class ChartSeriesTest : public PriceFileTest {};

TEST_F(ChartSeriesTest, HundredDayHistoryFillsTheNewestSlots) {
    // 100 trading days ending at the current day, with a holiday inside the
    // history and one in the empty lead-in before it.
    std::vector<DayNumber> trading;
    const DayNumber inner_holiday = DayNumber(kMonday - 14);
    DayNumber d = kMonday;
    while (trading.size() < 100) {
        if (plain_weekday(d) < 5 && d != inner_holiday) trading.push_back(d);
        --d;
    }
    const DayNumber first = trading.back();
    DayNumber outer_holiday = DayNumber(first - 1);
    while (plain_weekday(outer_holiday) >= 5) --outer_holiday;
    sys_parms().holidays = {inner_holiday, outer_holiday, 0, 0, 0, 0, 0, 0, 0, 0};

    std::vector<uint8_t> f = file_bytes(first, kMonday);
    for (size_t i = 0; i < trading.size(); ++i) {
        const int k = trading_day_index(trading[i]) - trading_day_index(first);
        const int close = 100 + int(i);  // newest day has close 100
        put_record(f, k, record(close + 1, 0, close - 1, 0, close, 0, uint32_t(1000 + i)));
    }
    // The holiday inside the history holds a record; it must not make a slot.
    put_record(f, trading_day_index(inner_holiday) - trading_day_index(first), record(999, 0, 1, 0, 500, 0, 5));
    TickerFile file;
    open("HIST", f, file);
    ChartSeries s;
    ASSERT_EQ(load_chart_series(file, first, s), 1);
    for (int slot = 164; slot < 264; ++slot) {
        const size_t i = size_t(263 - slot);
        EXPECT_EQ(s.day[size_t(slot)], trading[i]) << slot;
        EXPECT_FLOAT_EQ(s.close[size_t(slot)], float(100 + i)) << slot;
        EXPECT_EQ(s.volume[size_t(slot)], int32_t(1000 + i)) << slot;
    }
    // The older slots are zero, their days the weekdays before the first day
    // with the holiday passed over.
    DayNumber expect = first;
    for (int slot = 163; slot >= 0; --slot) {
        do --expect;
        while (plain_weekday(expect) >= 5 || expect == outer_holiday);
        EXPECT_EQ(s.day[size_t(slot)], expect) << slot;
        EXPECT_EQ(s.close[size_t(slot)], 0) << slot;
        EXPECT_EQ(s.high[size_t(slot)], 0) << slot;
    }
    EXPECT_FLOAT_EQ(s.lowest_low, 99);
    EXPECT_FLOAT_EQ(s.highest_high, 199 + 1 + 0.99f);
    EXPECT_EQ(s.largest_volume, 1099);
}

TEST_F(ChartSeriesTest, ZeroClosesBlanksAndTheScaleLeadIn) {
    // 300 weekdays of data, so that every slot holds a day.
    const DayNumber first = DayNumber(kMonday - 7 * 60);  // 300 weekdays back
    std::vector<uint8_t> f = file_bytes(first, kMonday);
    const int last_k = trading_day_index(kMonday) - trading_day_index(first);
    for (int k = 0; k <= last_k; ++k) put_record(f, k, record(11, 0, 9, 0, 10, 0, 100));
    // The newest record has close 0: no slot. The one before begins with two
    // blanks: a slot of zeros.
    put_record(f, last_k, record(50, 0, 1, 0, 0, 0, 100));
    auto blank = record(0x2020, 0, 1, 0, 12, 0, 900);
    put_record(f, last_k - 1, blank);
    // A huge high and volume in slot 10 (the lead-in) do not set the scale.
    put_record(f, last_k - 254, record(5000, 0, 1, 0, 10, 0, 999999));
    TickerFile file;
    open("SCALE", f, file);
    ChartSeries s;
    ASSERT_EQ(load_chart_series(file, first, s), 1);
    EXPECT_EQ(s.day[263], DayNumber(kMonday - 3)) << "the Friday before, blank record";
    EXPECT_EQ(s.high[263], 0);
    EXPECT_EQ(s.close[263], 0);
    EXPECT_EQ(s.volume[263], 0);
    EXPECT_EQ(s.day[262], DayNumber(kMonday - 4));
    EXPECT_FLOAT_EQ(s.close[262], 10);
    EXPECT_FLOAT_EQ(s.high[10], 5000);
    EXPECT_FLOAT_EQ(s.highest_high, 11.99f);
    EXPECT_FLOAT_EQ(s.lowest_low, 9);
    EXPECT_EQ(s.largest_volume, 100);
}

TEST_F(ChartSeriesTest, NoDataUpToTheCurrentDay) {
    struct Case {
        const char* what;
        DayNumber first;
        bool with_close;
    };
    const Case cases[] = {
        {"first day after the current day", DayNumber(kMonday + 7), true},
        {"only zero closes", DayNumber(kMonday - 28), false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = file_bytes(c.first, c.first);
        if (c.with_close) put_record(f, 0, record(2, 0, 1, 0, 1, 5000, 1));
        TickerFile file;
        open("NODATA", f, file);
        ChartSeries s;
        EXPECT_EQ(load_chart_series(file, c.first, s), 0) << c.what;
        EXPECT_FALSE(file.file.is_open()) << c.what;
    }
}

TEST_F(ChartSeriesTest, WeekendCurrentDayEndsWithTheFriday) {
    const DayNumber first = DayNumber(kMonday - 14);
    std::vector<uint8_t> f = file_bytes(first, kMonday);
    for (int k = 0; k < 10; ++k) put_record(f, k, record(2, 0, 1, 0, 1, k, 1));
    TickerFile file;
    open("WEEKEND", f, file);
    launch_settings().current_day = DayNumber(kMonday - 2);  // Saturday
    ChartSeries s;
    ASSERT_EQ(load_chart_series(file, first, s), 1);
    EXPECT_EQ(s.day[263], DayNumber(kMonday - 3));
    EXPECT_FLOAT_EQ(s.close[263], 1.0009f);
    EXPECT_EQ(s.day[254], first);
}

}  // namespace
