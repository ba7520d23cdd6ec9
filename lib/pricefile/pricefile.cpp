/*
 * Creates, opens and reads block files that hold one security's daily prices, one record per
 * weekday. A date becomes a weekday index, its distance from the first day gives the record
 * number, and that gives the block and the place inside it. open_ticker_file comes first: it reads
 * the header and gives the file a serial. read_day_record then serves records through a one-block
 * cache shared by all open files, where the serial tells whose block is held. The backward
 * searches for a last close and for chart data are built on that reader.
 */
#include "pricefile/pricefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/text_buffer.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "platform/file_services.h"
#include "base/settings.h"
#include "base/state_reset.h"
#include "storage/codec.h"
#include "storage/sysparms.h"

namespace {

// Header offsets.
constexpr size_t kSymbolAt = 0, kSymbolWidth = 8;
constexpr size_t kNameAt = 8, kNameWidth = 36;
constexpr size_t kTypeAt = 44, kTypeWidth = 1;
constexpr size_t kMarketAt = 45, kMarketWidth = 2;
constexpr size_t kFirstDayAt = 47;
constexpr size_t kLastDayAt = 49;
constexpr size_t kMarkerAt = 51;
constexpr size_t kGroupAt = 56, kGroupWidth = 2;
constexpr size_t kOptionsAt = 58, kOptionsWidth = 1;
constexpr size_t kStatusAt = 59, kStatusWidth = 1;
constexpr size_t kDateTextAt = 60, kDateTextWidth = 8;

template <size_t N>
void set_text(std::array<char, N>& field, std::string_view text) {
    copy_to_buffer(field, text);
}

// Makes the file cover block `target` in whole blocks: a partial last block
// keeps the bytes it has and is completed with zeros, then zero blocks are
// appended one by one. Returns false when the file could not be grown.
bool extend_to_block(const BlockFile& file, int32_t target) {
    const int64_t length = file_length(file);
    if (length < 0) return false;
    const int64_t full = length / static_cast<int64_t>(kBlockSize);
    // Blocks count from 1, so this is the first block not wholly present. A file of 1100 bytes has
    // 2 full blocks and 76 bytes over: block 3 is completed, and with target 5 blocks 4 and 5 are
    // appended.
    int32_t next = static_cast<int32_t>(full) + 1;
    Block block{};
    if (length % static_cast<int64_t>(kBlockSize) != 0) {
        // The partial block: what is there stays, the rest becomes zero.
        if (read_block(file, next, block) < 0) return false;
        if (write_block(file, next, block) != static_cast<int>(kBlockSize)) return false;
        ++next;
    }
    // The buffer may still hold the completed partial block, which would otherwise be copied into
    // each appended one.
    block.fill(0);
    for (int32_t b = next; b <= target; ++b)
        if (write_block(file, b, block) != static_cast<int>(kBlockSize)) return false;
    return true;
}

}  // namespace

PriceFileState& price_file_state() {
    static ResetState<PriceFileState> state("price file cache", &reset_price_file_state);
    return state.value;
}
void reset_price_file_state() {
    // Serials keep counting, so a file opened before the reset never matches
    // a block cached after it.
    PriceFileState& s = price_file_state();
    const uint32_t serial = s.next_serial;
    s = PriceFileState{};
    s.next_serial = serial;
}

// --- names --------------------------------------------------------------

bool price_symbol_usable(std::string_view symbol) {
    // The length limit is the width of the header's symbol field, so the name of a file and the
    // symbol stored in it can agree.
    return symbol.size() <= kSymbolWidth && is_symbol_file_name(symbol);
}

std::string price_file_base(std::string_view symbol) {
    // The empty result works as an error value: creating, reading or opening a file with an empty
    // path fails without touching the disk.
    if (!price_symbol_usable(symbol)) return {};
    std::string name(symbol);
    // Compared without case: a symbol and its lower-case spelling resolve to
    // the same file, so they must get the same name.
    for (std::string_view device : {"AUX", "CON", "PRN", "NUL"})
        if (equal_ignoring_case(symbol, device)) name += "XX";
    return data_path(name);
}

std::string price_file_name(std::string_view symbol) {
    std::string base = price_file_base(symbol);
    if (base.empty()) return base;
    return base + ".DAT";
}

// --- header -------------------------------------------------------------

void encode_ticker_header(const TickerHeader& h, std::span<uint8_t, kBlockSize> block) {
    // Clears whatever the caller's buffer held, since the reserved bytes must be zero and
    // create_price_file and others may pass a used block.
    std::fill(block.begin(), block.end(), uint8_t{0});
    put_text_padded(block, kSymbolAt, text_view(std::span<const char>(h.symbol)), kSymbolWidth);
    put_text_padded(block, kNameAt, text_view(std::span<const char>(h.name)), kNameWidth);
    put_text_padded(block, kTypeAt, text_view(std::span<const char>(h.type_code)), kTypeWidth);
    put_text_padded(block, kMarketAt, text_view(std::span<const char>(h.market)), kMarketWidth);
    put_s16(block, kFirstDayAt, h.first_day);
    put_s16(block, kLastDayAt, h.last_day);
    // Written whatever h.has_marker says, so rewriting a header that lacked the marker gives it
    // one.
    put_text(block, kMarkerAt, kTickerMarker);
    put_text_padded(block, kGroupAt, text_view(std::span<const char>(h.group)), kGroupWidth);
    put_text_padded(block, kOptionsAt, text_view(std::span<const char>(h.options)), kOptionsWidth);
    put_text_padded(block, kStatusAt, text_view(std::span<const char>(h.status)), kStatusWidth);
    put_text_padded(block, kDateTextAt, text_view(std::span<const char>(h.first_date_text)), kDateTextWidth);
}

void decode_ticker_header(std::span<const uint8_t, kBlockSize> block, TickerHeader& h) {
    h = TickerHeader{};
    get_text(block, kSymbolAt, kSymbolWidth, h.symbol);
    get_text(block, kNameAt, kNameWidth, h.name);
    get_text(block, kTypeAt, kTypeWidth, h.type_code);
    get_text(block, kMarketAt, kMarketWidth, h.market);
    h.first_day = static_cast<DayNumber>(get_s16(block, kFirstDayAt));
    h.last_day = static_cast<DayNumber>(get_s16(block, kLastDayAt));
    // Only reported, not enforced: open_ticker_file and read_ticker_header succeed without the
    // marker, so a caller that cares has to test has_marker.
    h.has_marker = std::memcmp(block.data() + kMarkerAt, kTickerMarker.data(), kTickerMarker.size()) == 0;
    get_text(block, kGroupAt, kGroupWidth, h.group);
    get_text(block, kOptionsAt, kOptionsWidth, h.options);
    get_text(block, kStatusAt, kStatusWidth, h.status);
    get_text(block, kDateTextAt, kDateTextWidth, h.first_date_text);
}

TickerHeader make_ticker_header(std::string_view symbol, std::string_view name, std::string_view type_code,
                                std::string_view market, std::string_view group, std::string_view options,
                                DayNumber first_day) {
    TickerHeader h;
    set_text(h.symbol, symbol);
    set_text(h.name, name);
    set_text(h.type_code, type_code);
    set_text(h.market, market);
    h.first_day = first_day;
    // A new file thus spans one day whose record is still zero. price_file_has_trading_day reads
    // record 0 to tell this from a file with one real day.
    h.last_day = first_day;
    set_text(h.group, group);
    set_text(h.options, options);
    set_text(h.status, "A");
    set_text(h.first_date_text, day_text(first_day));
    h.has_marker = true;
    return h;
}

int32_t ticker_day_count(const TickerHeader& h) {
    if (h.last_day < h.first_day) return 0;
    // Both ends count: first day 0 (a Monday) and last day 7 (the next Monday) have indexes 0 and
    // 5, which makes 6 records.
    return int32_t{trading_day_index(h.last_day)} - trading_day_index(h.first_day) + 1;
}

int create_price_file(const std::string& path, const TickerHeader& header) {
    if (path.empty()) return -1;
    if (!day_is_storable(header.first_day) || !day_is_storable(header.last_day)) return -3;
    if (file_exists(path)) return -2;
    const std::string resolved = resolve_path(path);
    // O_EXCL covers the gap after the file_exists test: a file that appears in between is not
    // overwritten but reported as -2.
    const int fd = ::open(resolved.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno == EEXIST ? -2 : -1;
    BlockFile file(fd);
    Block block{};
    bool ok = true;
    // Zero blocks go first and the header last, so a file left half made has no marker in block 1.
    for (int32_t b = 1; b <= kNewFileBlocks && ok; ++b)
        ok = write_block(file, b, block) == static_cast<int>(kBlockSize);
    if (ok) {
        encode_ticker_header(header, block);
        ok = write_block(file, 1, block) == static_cast<int>(kBlockSize);
    }
    // A failed file is removed, or the next attempt would be turned away with -2.
    if (!ok) {
        file.close();
        ::unlink(resolved.c_str());
        return -1;
    }
    file.close();  // synced with the power-loss setting on, then its directory
    sync_directory_of(resolved);
    return 1;
}

int read_ticker_header(const std::string& path, TickerHeader& header) {
    header = TickerHeader{};
    if (path.empty()) return 0;
    BlockFile file = open_existing_file(path, OpenMode::read_only);
    if (!file.is_open()) return 0;
    Block block{};
    // A short first block counts as unreadable here, while open_ticker_file accepts one.
    if (read_block(file, 1, block) != static_cast<int>(kBlockSize)) return 0;
    decode_ticker_header(block, header);
    return 1;
}

bool price_file_has_trading_day(const std::string& path, TickerHeader& header) {
    header = TickerHeader{};
    if (path.empty()) return false;
    BlockFile file = open_existing_file(path, OpenMode::read_only);
    if (!file.is_open()) return false;
    Block block{};
    if (read_block(file, 1, block) != static_cast<int>(kBlockSize)) return false;
    decode_ticker_header(block, header);
    // With two different days the header alone decides; no record is read.
    if (header.last_day > header.first_day) return true;
    if (header.last_day < header.first_day) return false;
    // One day: it counts when its record holds a close.
    if (read_block(file, 2, block) != static_cast<int>(kBlockSize)) return false;
    DayRecord record;
    decode_day_record(std::span<const uint8_t>(block.data(), kDayRecordSize), record);
    return record.close > 0;
}

int write_ticker_header(const BlockFile& file, const TickerHeader& header, bool keep_days) {
    if (!file.is_open()) return -1;
    // With keep_days the header's own days are never written, so their range does not matter.
    if (!keep_days && (!day_is_storable(header.first_day) || !day_is_storable(header.last_day))) return -1;
    Block old{};
    if (keep_days && read_block(file, 1, old) < 0) return -1;
    Block block{};
    encode_ticker_header(header, block);
    // The two day fields, 2 bytes each at 47 and 49, are copied as raw bytes over the encoded
    // ones, so they stay exactly as stored without a pass through the codec.
    if (keep_days) std::copy_n(old.begin() + kFirstDayAt, 4, block.begin() + kFirstDayAt);
    if (write_block(file, 1, block) != static_cast<int>(kBlockSize)) return -1;
    return 1;
}

// --- reading ------------------------------------------------------------

int open_ticker_file(std::string_view path_without_extension, TickerFile& file) {
    // Releases a file the caller may still have open in this object, and leaves serial 0 and an
    // empty header should the open fail.
    close_ticker_file(file);
    // Another file is being opened: a cached block number must never be
    // served from the previous file's data.
    price_file_state().block_number = 0;
    if (path_without_extension.empty()) return -1;
    file.file = open_existing_file(std::string(path_without_extension) + ".DAT", OpenMode::read_write);
    if (!file.file.is_open()) return -1;
    Block block{};
    // A file shorter than one block reads its missing header bytes as zero.
    if (read_block(file.file, 1, block) < 0) {
        file.file.close();
        return -1;
    }
    decode_ticker_header(block, file.header);
    // Incremented before use, so the first open gets 1, and 0 can mean "not open" in
    // close_ticker_file.
    file.serial = ++price_file_state().next_serial;
    return 1;
}

void close_ticker_file(TickerFile& file) {
    // The cache is dropped only when this file owns it; a block cached for another open file stays
    // usable.
    if (file.serial != 0 && price_file_state().owner == file.serial) price_file_state().block_number = 0;
    file.file.close();
    file.header = TickerHeader{};
    file.serial = 0;
}

// Whole weeks give 5 each and the rest of the week is added. Friday 11 is 5 + 4 = 9; Saturday 12
// is 5 + 5 = 10, the same as Monday 14.
int16_t trading_day_index(DayNumber day) {
    const int32_t d = day;
    const int32_t q = d / 7;
    int32_t r = d % 7;
    if (d >= 0) {
        if (r == 5 || r == 6) r = 5;
    } else {
        // Division truncates toward zero, so the remainder here runs from -6 to 0. Sunday -1 and
        // Saturday -2 give 0 like Monday 0, Friday -3 gives -1, and Tuesday -6 gives -4.
        r = (r == 0 || r == -1 || r == -2) ? 0 : r + 2;
    }
    return static_cast<int16_t>(5 * q + r);
}

void decode_day_record(std::span<const uint8_t> bytes, DayRecord& record) {
    // The whole parts are plain two's-complement 16-bit little-endian words
    // (not the codec's signed form, which reads negatives 256 lower).
    auto whole = [&](size_t at) { return int32_t{static_cast<int16_t>(get_u16(bytes, at))}; };
    auto price = [&](size_t at) {
        // The fraction is unsigned and is added even to a negative whole part: 120 and 5000 read
        // as 120.5, -1 and 5000 as -0.5.
        const double value = whole(at) + get_u16(bytes, at + 2) / 10000.0;
        return static_cast<float>(value);
    };
    record.high_whole = whole(0);
    record.high = price(0);
    record.low = price(4);
    record.close = price(8);
    // Bytes past the end of a short span count as zero. Three bytes reach at most 16777215, so the
    // volume cannot turn negative.
    const auto byte = [&](size_t at) { return at < bytes.size() ? uint32_t{bytes[at]} : 0u; };
    record.volume = static_cast<int32_t>(byte(12) | byte(13) << 8 | byte(14) << 16);
}

// 1205000 is stored as 120 and 5000. A negative value would give two negative parts, which
// decode_day_record could not join again because it reads the fraction as unsigned.
void encode_record_price(std::span<uint8_t> bytes, size_t offset, int32_t ten_thousandths) {
    put_s16(bytes, offset, ten_thousandths / 10000);
    put_s16(bytes, offset + 2, ten_thousandths % 10000);
}

// Writes nothing when three bytes do not fit. Only the low 24 bits are kept, so 16777216 would be
// stored as 0; the caller has to limit the volume first.
void encode_record_volume(std::span<uint8_t> bytes, size_t offset, uint32_t volume) {
    if (offset + 3 > bytes.size()) return;
    bytes[offset] = static_cast<uint8_t>(volume & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>((volume >> 8) & 0xFF);
    bytes[offset + 2] = static_cast<uint8_t>((volume >> 16) & 0xFF);
}

int read_day_record(bool force, TickerFile* file, DayNumber first_day, DayNumber day, DayRecord& record) {
    record = DayRecord{};
    if (file == nullptr) {
        price_file_state().block_number = 0;
        return 0;
    }
    if (!file->file.is_open()) return 0;
    // A Saturday or Sunday shares the index of the next Monday and would yield Monday's record, so
    // callers skip weekends before they ask.
    const int32_t k = int32_t{trading_day_index(day)} - trading_day_index(first_day);
    // A day before the first day has no record; reading it would land in the
    // header or before the file.
    if (k < 0) return 0;
    // Block 1 is the header: record 33 is the last in block 2, record 34 the first in block 3.
    const int32_t b = k / kRecordsPerBlock + 2;
    if (force || b != price_file_state().block_number || price_file_state().owner != file->serial) {
        // Emptied before the read, so that the failure returns below leave nothing cached.
        price_file_state().block_number = 0;
        Block block{};
        const int got = read_block(file->file, b, block);
        if (got < static_cast<int>(kBlockSize)) {
            // Reading can therefore write: the file must be open for writing, and a far-off day
            // makes it grow up to that day's block.
            if (!extend_to_block(file->file, b)) return 0;
            block.fill(0);
            if (read_block(file->file, b, block) != static_cast<int>(kBlockSize)) return 0;
        }
        price_file_state().block = block;
        price_file_state().block_number = b;
        price_file_state().owner = file->serial;
    }
    const size_t at = kDayRecordSize * static_cast<size_t>(k % kRecordsPerBlock);
    decode_day_record(std::span<const uint8_t>(price_file_state().block).subspan(at, kDayRecordSize), record);
    return 1;
}

// A record made up wholly of blanks would decode to a close of 8224.8224, hence the test of the
// high's whole part.
float record_close(const DayRecord& r) { return r.high_whole != kBlankWhole && r.close > 0.0f ? r.close : 0.0f; }

int32_t records_held(const TickerFile& file) {
    const int64_t length = file_length(file.file);
    // Rounded up to count a partial block: 2560 bytes are 5 blocks and 136 records, 1100 bytes are
    // 3 blocks and 68 records.
    const int64_t blocks =
        length < 0 ? 0 : (length + static_cast<int64_t>(kBlockSize) - 1) / static_cast<int64_t>(kBlockSize);
    return blocks < 2 ? 0 : static_cast<int32_t>(std::min<int64_t>((blocks - 1) * kRecordsPerBlock, INT32_MAX));
}

DatedClose close_on_or_before(TickerFile& file, DayNumber day) {
    const DayNumber first = file.header.first_day;
    // Records in blocks past the file's end hold no close: they are passed
    // over unread, so that a header whose last day runs past the data does
    // not grow the file (a partial last block is read, and completed, as
    // read_day_record does).
    const int64_t held = records_held(file);
    // The counter is wider than DayNumber, so the loop still ends when the first day is the lowest
    // value of that type.
    for (int32_t d = std::min(day, file.header.last_day); d >= first; --d) {
        const auto at = static_cast<DayNumber>(d);
        // Without this a weekend would return the close of the Monday after it, possibly later
        // than the day asked for.
        if (weekday_code(at) >= kSaturday) continue;
        if (int32_t{trading_day_index(at)} - trading_day_index(first) >= held) continue;
        DayRecord r;
        if (read_day_record(false, &file, first, at, r) != 1) continue;
        if (record_close(r) > 0.0f) return DatedClose{r.close, at};
    }
    return DatedClose{};
}

bool chart_slot_record(DayRecord& r) {
    if (!(r.close > 0)) return false;
    // Reached only with a positive close, which blank bytes also decode to. record_close treats
    // the same record as a day without a close.
    if (r.high_whole == kBlankWhole) {
        r = DayRecord{};
        return true;
    }
    if (!(r.low > 0)) r.low = r.close;
    if (!(r.high > 0)) r.high = r.close;
    return true;
}

int load_chart_series(TickerFile& file, DayNumber first_day, ChartSeries& series) {
    series = ChartSeries{};
    ChartScale scale;
    int n = kSlots;
    // One day ahead, because the loop steps back before it looks.
    int32_t d = int32_t{launch_settings().current_day} + 1;
    constexpr int32_t kMinDay = std::numeric_limits<DayNumber>::min();
    while (n > 0) {
        --d;
        // No slot is filled and the file's first day is passed, so there is nothing to draw.
        if (d < first_day && n == kSlots) {
            close_ticker_file(file);
            return 0;
        }
        // Days below the type's range keep the earliest day number.
        const DayNumber day = static_cast<DayNumber>(std::max(d, kMinDay));
        // Below the type's range day no longer changes; testing it there could hit a weekend on
        // every pass and never end the loop.
        if (d >= kMinDay && weekday_code(day) >= kSaturday) continue;
        // Before the file begins, each weekday takes a slot with its date and zero prices, until
        // all slots are used.
        if (d < first_day) {
            --n;
            series.day[n] = day;
            continue;
        }
        DayRecord r;
        // The result can be ignored: a failed read leaves a zero record, which the next line
        // passes over without using a slot.
        read_day_record(false, &file, first_day, day, r);
        if (!chart_slot_record(r)) continue;
        --n;
        series.high[n] = r.high;
        series.low[n] = r.low;
        series.close[n] = r.close;
        series.volume[n] = r.volume;
        series.day[n] = day;
        // Slots 0 to 19 are filled but do not count for the scale.
        if (n >= 20) scale.add(r.high, r.low, r.volume);
    }
    scale.finish();
    series.lowest_low = scale.lowest_low;
    series.highest_high = scale.highest_high;
    series.largest_volume = scale.largest_volume;
    return 1;
}

// Reverses trading_day_index: from Friday 4, record 1 has index 5, so 1 week and day 7, a Monday.
// Index -1 gives week -1 and day -7 + 4 = -3, a Friday.
DayNumber record_day(DayNumber first_day, int32_t k) {
    const int32_t index = trading_day_index(first_day) + k;
    // Floor division, so that days before day 0 count back from it too.
    const int32_t weeks = index >= 0 ? index / 5 : -((-index + 4) / 5);
    return static_cast<DayNumber>(weeks * 7 + (index - weeks * 5));
}

size_t day_record_offset(int32_t k) {
    // The added 1 skips the header block: record 0 lies at 512, record 34 at 1024, record 35 at
    // 1039.
    return static_cast<size_t>(k / kRecordsPerBlock + 1) * kBlockSize +
           kDayRecordSize * static_cast<size_t>(k % kRecordsPerBlock);
}
