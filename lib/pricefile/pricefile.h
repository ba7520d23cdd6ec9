// Price history files (TickerFile): one per security, in the data directory.
//
// The file is a run of 512-byte blocks. Block 1 is the TickerHeader; the
// DayRecords start in block 2, 34 to a block (510 bytes, the last 2 bytes of
// each block reserved and zero). Record k is the k-th weekday from the first
// day on: block k / 34 + 2, byte 15 * (k mod 34).
//
// TickerHeader (block 1; bytes not listed are zero):
//   offset  width  content
//   0       8      ticker symbol, zero padded (8 characters: no terminator)
//   8       36     security or index name, zero padded
//   44      1      security type code
//   45      2      market or exchange code
//   47      2      first day: DayNumber of record 0 (signed 16-bit codec form)
//   49      2      last day: DayNumber of the newest day with data
//   51      5      marker "ZQVTZ", no terminator
//   56      2      users group code
//   58      1      options flag "Y" / "N"
//   59      1      status "A" / "I"
//   60      8      the first day as date text in the user's date order
//   68      444    reserved, zero
//
// DayRecord (15 bytes):
//   0  2  high, whole part (signed 16)     2  2  high, ten-thousandths
//   4  2  low, whole part                  6  2  low, ten-thousandths
//   8  2  close, whole part               10  2  close, ten-thousandths
//   12 3  volume, unsigned 24-bit little-endian
// A close of zero or below is a day without trading; a record whose first
// two bytes are blanks (0x20 0x20) counts as all zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/orb_types.h"
#include "storage/block_file.h"

inline constexpr int kSlots = 264;  // SLOTS of a ChartSeries
inline constexpr int kRecordsPerBlock = 34;
inline constexpr size_t kDayRecordSize = 15;
inline constexpr int kNewFileBlocks = 5;  // header + room for 136 records
inline constexpr std::string_view kTickerMarker = "ZQVTZ";
// The whole part of a high whose record starts with two blanks.
inline constexpr int32_t kBlankWhole = 0x2020;

// Header fields, each zero-terminated inside its buffer.
struct TickerHeader {
    std::array<char, 9> symbol{};
    std::array<char, 37> name{};
    std::array<char, 2> type_code{};
    std::array<char, 3> market{};
    DayNumber first_day = 0;
    DayNumber last_day = 0;
    std::array<char, 3> group{};
    std::array<char, 2> options{};
    std::array<char, 2> status{};
    std::array<char, 9> first_date_text{};
    bool has_marker = false;  // bytes 51..55 hold "ZQVTZ" (set by decoding)
};

// One day's prices as read from a record.
struct DayRecord {
    float high = 0;
    float low = 0;
    float close = 0;
    int32_t volume = 0;
    int32_t high_whole = 0;  // kBlankWhole: the record begins with two blanks
};

// An open price file with the header read when it was opened.
struct TickerFile {
    BlockFile file;
    TickerHeader header;
    uint32_t serial = 0;  // tells the block cache which open it serves
};

// The chart program's copy of the last kSlots trading days; slot 263 is the
// newest day.
struct ChartSeries {
    std::array<float, kSlots> high{};
    std::array<float, kSlots> low{};
    std::array<float, kSlots> close{};
    std::array<int32_t, kSlots> volume{};
    std::array<DayNumber, kSlots> day{};
    float lowest_low = 0;
    float highest_high = 0;
    int32_t largest_volume = 0;
};

// The one-block cache of read_day_record.
struct PriceFileState {
    Block block{};
    int32_t block_number = 0;  // 0: nothing cached
    uint32_t owner = 0;        // serial of the TickerFile the block came from
    uint32_t next_serial = 0;
    friend bool operator==(const PriceFileState&, const PriceFileState&) = default;
};
PriceFileState& price_file_state();
void reset_price_file_state();

// --- names --------------------------------------------------------------

// True when the symbol can name a file: 1 to 8 characters, each a letter,
// a digit or "-", and not one of the system's own names (is_symbol_file_name).
bool price_symbol_usable(std::string_view symbol);
// Data directory + symbol (+ "XX" for AUX, CON, PRN, NUL), no extension;
// empty when the symbol cannot name a file.
std::string price_file_base(std::string_view symbol);
// price_file_base + ".DAT"; empty when the symbol cannot name a file.
std::string price_file_name(std::string_view symbol);

// --- header -------------------------------------------------------------

void encode_ticker_header(const TickerHeader& header, std::span<uint8_t, kBlockSize> block);
void decode_ticker_header(std::span<const uint8_t, kBlockSize> block, TickerHeader& header);
// The header of a new security: the texts given, first and last day both
// `first_day`, status "A", the marker set and the first day's date text.
TickerHeader make_ticker_header(std::string_view symbol, std::string_view name, std::string_view type_code,
                                std::string_view market, std::string_view group, std::string_view options,
                                DayNumber first_day);
// Number of records from the first to the last day of the header (0 when the
// last day lies before the first).
int32_t ticker_day_count(const TickerHeader& header);

// Creates a new price file at `path` (with extension): five zero blocks, then
// block 1 rewritten with the header. Returns 1, or -1 when the file cannot be
// created or written, -2 when a file of that name exists already, -3 when
// the first or last day lies outside the storable range (nothing is made).
int create_price_file(const std::string& path, const TickerHeader& header);
// Reads block 1 of the file at `path` (with extension). Returns 1, or 0 when
// the file cannot be opened or is shorter than one block.
int read_ticker_header(const std::string& path, TickerHeader& header);
// True when the price file at `path` (with extension) holds a trading day:
// its last day lies after its first, or the two are the same day and record
// 0 has a close above zero. `header` receives block 1 (zero when unread).
// Only such a file is worth keeping when its first date is typed anew.
bool price_file_has_trading_day(const std::string& path, TickerHeader& header);
// Rewrites block 1 of an open file from the header. keep_days: bytes 47..50
// (first and last day) stay as they are in the file. Returns 1 or -1 (also,
// without writing, for days given outside the storable range).
int write_ticker_header(const BlockFile& file, const TickerHeader& header, bool keep_days);

// --- reading ------------------------------------------------------------

// Opens `path` + ".DAT" (resolved without case) for reading and writing and
// reads its header into file.header. Returns 1, or -1 when the file cannot be
// opened. Drops the block cache.
int open_ticker_file(std::string_view path_without_extension, TickerFile& file);
void close_ticker_file(TickerFile& file);

// Number of weekdays from day 0 (Monday 1979-12-31) up to, not including,
// `day`; a Saturday or Sunday has the index of the following Monday.
int16_t trading_day_index(DayNumber day);

// The day of record k in a file whose record 0 is `first_day` (the k-th
// weekday from it), and the byte offset of record k in the file.
DayNumber record_day(DayNumber first_day, int32_t k);
size_t day_record_offset(int32_t k);

// Record of `day` in a file whose record 0 is `first_day`. force: read the
// block even when it is the cached one. A null file only drops the cache.
// A record past the end of the file grows the file by zero blocks and reads
// as zero; a day before the first day reads as zero without touching the
// file. Returns 1 when a record was read, 0 otherwise (the record is zero).
int read_day_record(bool force, TickerFile* file, DayNumber first_day, DayNumber day, DayRecord& record);

// The close of the last trading day on or before `day` that has one: a
// Saturday, a Sunday, a holiday, a day after the header's last day and a
// record without a close (zero, or blanks) go back to the day before, down
// to the file's first day. `day` is 0 and the close 0 when there is none.
struct DatedClose {
    float close = 0;
    DayNumber day = 0;
};
DatedClose close_on_or_before(TickerFile& file, DayNumber day);
// The close a record holds, or 0 for a day without one (a close of zero or
// below, a record that begins with two blanks).
float record_close(const DayRecord& r);
// The number of records the file holds (whole and partial blocks after the
// header): records past them hold no close.
int32_t records_held(const TickerFile& file);
// The chart's reading of a day's record: false when the day leaves no slot
// (no close above zero); a record that begins with two blanks becomes all
// zero and keeps its slot. A day without a low or a high of its own (a
// history of closes only) takes its close for them, so that the chart
// draws and scales its closes.
bool chart_slot_record(DayRecord& record);
// The scale of a chart's price panel: the lowest positive low, the highest
// high and the largest volume of the slots added; finish() raises the
// highest high by 0.99.
struct ChartScale {
    float lowest_low = 10000000000.0f;
    float highest_high = 0;
    int32_t largest_volume = 0;
    void add(float high, float low, int32_t volume) {
        if (low > 0 && low < lowest_low) lowest_low = low;
        if (volume > largest_volume) largest_volume = volume;
        if (high > highest_high) highest_high = high;
    }
    void finish() { highest_high = static_cast<float>(highest_high + 0.99); }
};

// Fills the series with the trading days up to launch_settings().current_day.
// Returns 1, or 0 when the file holds no day with a positive close from its
// first day up to the current day; the file is then closed.
int load_chart_series(TickerFile& file, DayNumber first_day, ChartSeries& series);

// --- record bytes (shared with the importer) ------------------------------

void decode_day_record(std::span<const uint8_t> bytes, DayRecord& record);
// Stores one price as whole part and ten-thousandths; the value must lie in
// 0..32767.9999 (already rounded to ten-thousandths by the caller).
void encode_record_price(std::span<uint8_t> bytes, size_t offset, int32_t ten_thousandths);
void encode_record_volume(std::span<uint8_t> bytes, size_t offset, uint32_t volume);
