// orbdb: the maintenance tool of the keyed files NAME.IDX and NAME.DAT.
//
//   orbdb verify NAME [--layout L | --record-size N]
//   orbdb dump NAME --layout seclist|acclist|portfolio
//   orbdb load NAME --layout seclist|acclist|portfolio FILE.csv
//   orbdb rebuild NAME [--layout L | --record-size N]
//
// NAME is the base name of the pair, the path without extension. verify and
// dump never write to the files; load stores every good row with operation
// "S" and refuses a bad row, naming its line, without storing any of it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_buffer.h"
#include "tools/orbdb/layouts.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "platform/file_services.h"
#include "base/tool_options.h"
#include "program/settings_file.h"
#include "program/startup.h"
#include "program/storage_notice.h"
#include "storage/codec.h"
#include "storage/index.h"
#include "storage/index_check.h"
#include "storage/isam.h"
#include "storage/repair.h"

namespace {

// A table of columns, the Layout, drives the conversion both ways: decode turns the bytes of a
// field into a cell for dump, and encode checks a cell and writes those bytes for load, through
// the buffers of a Fields. main settles the layout, the record size and the waiting time, then
// runs one command whose return value is the exit status. verify and dump open the pair through
// open_held and judge it with index_check; load stores through isam_call, and rebuild hands the
// pair to repair_pair. The open pair is state shared by the storage calls, so opening comes first
// and closing or resetting last.
constexpr const char* kDescription =
    "orbdb verify NAME [--layout LAYOUT | --record-size N] [--wait SECONDS]\n"
    "orbdb dump NAME --layout LAYOUT [--wait SECONDS]\n"
    "orbdb load NAME --layout LAYOUT FILE.csv [--wait SECONDS]\n"
    "orbdb rebuild NAME [--layout LAYOUT | --record-size N] [--wait SECONDS]\n"
    "\n"
    "Maintenance of a keyed file pair NAME.IDX (the index) and NAME.DAT (the\n"
    "records). NAME is the path without extension, e.g. DATA/SECLIST.\n"
    "\n"
    "  verify  checks the index and its record lists: keys ordered and unique\n"
    "          along the leaf chain, links, parent fields, depth, separators,\n"
    "          record numbers, free lists. Exit status 0 when sound, 1 with\n"
    "          every violation listed; blocks or records that belong to\n"
    "          nothing (leaks) are warnings with exit status 0. The record\n"
    "          size comes from the layout, or from the name (SECLIST,\n"
    "          ACCLIST: 128; PFT...: 64).\n"
    "  dump    writes the records in key order as CSV to standard output,\n"
    "          one header row first. Day numbers appear as date texts\n"
    "          (MM/DD/YY), prices as decimals, money with two decimals.\n"
    "          Exit status 1, saying where it stopped, when the walk ends\n"
    "          before every key of the index or the pair is damaged.\n"
    "  load    stores each CSV row (header row optional) as a record; a\n"
    "          bad row is refused with its line number and nothing of it is\n"
    "          stored (dates: real ones from 12/31/79 to 09/16/69 only).\n"
    "          Exit status 1 when a row was refused.\n"
    "  rebuild writes a fresh, sound pair of every record it can reach\n"
    "          (through the index, and for seclist and acclist also by the\n"
    "          key in the record), keeps the old pair as NAME.IDX.BAK and\n"
    "          NAME.DAT.BAK, and lists what it could not recover (exit 1).\n"
    "          It runs only while no other program has the pair open, and a\n"
    "          kill at any point leaves the old pair or the new one whole.\n"
    "\n"
    "verify and dump see the pair as the programs do, a journal left by a\n"
    "killed program read through, under a shared lock. A command that waits\n"
    "for another program says so on standard error and gives up after\n"
    "--wait SECONDS (default 30) with exit status 2.\n"
    "\n"
    "Layouts: seclist (master security list), acclist (account list),\n"
    "portfolio (PFT<code> transaction files; first column: the number).";

using orbdb::Column;
using orbdb::find_layout;
using orbdb::Kind;
using orbdb::Layout;

// Entry n holds n, so in the calls below a field's number is also its place in the record. It goes
// to isam_call together with the bounds of the layout.
constexpr std::array<int16_t, 22> kIdentity{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

// The field buffers of one record: each field's bytes and a terminator.
struct Fields : FieldBuffers<21, kIsamMaxRecordSize> {
    // The buffer of field f as bytes, for the kinds that are stored in binary. The span has the
    // same length, kIsamMaxRecordSize, for short and long fields alike, so the field's own length
    // has to come from width(). It points into this object and must not outlive it.
    std::span<uint8_t> bytes(int f) {
        return std::span(reinterpret_cast<uint8_t*>(text[static_cast<size_t>(f)].data()), kIsamMaxRecordSize);
    }
};

// The bounds are offsets, and a field runs from its own bound to the next: bounds of 25 and 33
// give a width of 8. The field number therefore needs an entry after it in the table.
int width(const Layout& l, int field) {
    return l.bounds[static_cast<size_t>(field) + 1] - l.bounds[static_cast<size_t>(field)];
}

// ---- CSV ----

struct CsvRow {
    int line = 0;  // where the row starts
    // Cell texts with the quoting already taken off, so a comma or a line end in here is content
    // and no longer a separator.
    std::vector<std::string> cells;
    // Empty for a well-formed row. A malformed row is still returned with its text here, so that
    // load can refuse it by line number and go on with the next one.
    std::string error;
};

// Reads the text one character at a time with two flags: in_quotes while inside a quoted cell,
// quoted from the opening quote to the end of that cell. For example a,"b,""c""" gives two cells,
// a and b,"c": the comma inside the quotes is kept, each doubled quote becomes one, and the last
// quote closes the cell. Empty text gives no rows.
std::vector<CsvRow> parse_csv(const std::string& text) {
    std::vector<CsvRow> rows;
    size_t i = 0;
    int line = 1;
    // One turn builds one row. Since a character is left on entry, the inner loop consumes at
    // least one, so the outer loop must come to an end.
    while (i < text.size()) {
        CsvRow row;
        // Taken before any cell is read: a quoted cell may span several lines, and the message
        // should name the line where the row begins.
        row.line = line;
        std::string cell;
        bool quoted = false, in_quotes = false, done = false;
        while (!done) {
            if (i >= text.size()) {
                // The end of the text also ends the row, so a last line without a line end is not
                // lost. An open quote at this point has swallowed the rest of the text into one
                // cell, and the row is marked as bad.
                if (in_quotes) row.error = "a quoted cell is not closed";
                row.cells.push_back(cell);
                break;
            }
            const char c = text[i++];
            if (in_quotes) {
                if (c == '"') {
                    // A quote inside a quoted cell is known only by what follows it: a second
                    // quote makes the two stand for one character, and anything else makes it the
                    // closing one.
                    if (i < text.size() && text[i] == '"') {
                        cell += '"';
                        ++i;
                    } else {
                        in_quotes = false;
                    }
                } else {
                    // Line ends within quotes are content but still count, or the line numbers of
                    // later rows would fall behind the file.
                    if (c == '\n') ++line;
                    cell += c;
                }
            } else if (c == '"' && cell.empty() && !quoted) {
                // A quote opens a quoted cell only as its first character. In a cell such as 5"
                // the quote is kept as an ordinary character. The flag quoted outlasts the closing
                // quote, which is how characters after it are noticed.
                in_quotes = quoted = true;
            } else if (c == ',') {
                row.cells.push_back(cell);
                cell.clear();
                quoted = false;
            } else if (c == '\n' || c == '\r') {
                // A carriage return followed by a line feed is one line end. Without this step the
                // line feed would begin an empty row of its own and the line count would run
                // ahead.
                if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
                ++line;
                row.cells.push_back(cell);
                done = true;
            } else {
                // Reading goes on after the error, so the parser reaches the end of this row and
                // the next one starts in the right place. The first such error is the one kept.
                if (quoted && row.error.empty()) row.error = "characters after a closing quote";
                cell += c;
            }
        }
        // A blank line arrives as a single empty cell and is dropped, though its line has been
        // counted. An empty cell that carries an error is kept, because it has to be reported.
        if (!(row.cells.size() == 1 && row.cells[0].empty() && row.error.empty())) rows.push_back(std::move(row));
    }
    return rows;
}

// ---- field texts ----

std::string money_text_exact(int32_t cents) {
    // The sign is set apart from the digits: -5 cents divided by 100 is 0, which would lose the
    // minus, while this way the text is -0.05. The amount is widened before it is negated, since
    // -2147483648 has no positive counterpart in 32 bits.
    const bool negative = cents < 0;
    const int64_t v = negative ? -static_cast<int64_t>(cents) : cents;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", negative ? "-" : "", static_cast<long long>(v / 100),
                  static_cast<long long>(v % 100));
    return text;
}

std::string price_text_exact(std::span<uint8_t> field) {
    // get_price works on a copy of the four stored bytes, so the field buffer stays as it was
    // read. Four decimals show the full resolution of ten-thousandths that encode accepts.
    std::array<uint8_t, 4> copy{field[0], field[1], field[2], field[3]};
    const double v = get_price(copy, 0);  // as the programs read it
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

// The counterpart of encode: picks the reading by the kind of the column and returns the cell
// without CSV quoting, which dump adds with csv_cell. The fields must have been filled by a
// storage call before.
std::string decode(const Layout& l, const Column& c, Fields& f) {
    std::span<uint8_t> b = f.bytes(c.field);
    switch (c.kind) {
    case Kind::text:
    case Kind::date_text:
    case Kind::percent:
        // The view is limited to the width of the field, because the buffer has the size of a
        // whole record and not of this field.
        return std::string(text_view(std::span<const char>(f.text[static_cast<size_t>(c.field)].data(),
                                                           static_cast<size_t>(width(l, c.field)))));
    case Kind::day: return day_text(static_cast<DayNumber>(get_s16(b, 0)));
    case Kind::price: return price_text_exact(b);
    case Kind::money: return money_text_exact(static_cast<int32_t>(get_u32(b, 0)));
    case Kind::number: return std::to_string(get_s16(b, 0));
    }
    return {};
}

bool all_digits(std::string_view s) {
    // An empty text is not a number. Without this test a date such as 6//04 would pass and hand
    // std::stoi an empty string, which throws.
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Month, day and year (two digits) of a date text M/D/Y; false when it is not one.
bool valid_date_text(std::string_view s) {
    int parts[3] = {0, 0, 0};
    int n = 0;
    size_t start = 0;
    // The loop runs one step past the last character so that the last part is closed as well.
    // 6/21/04 is cut at both slashes and at the end into 6, 21 and 4.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '/') {
            const std::string_view part = s.substr(start, i - start);
            // The count is tested before the part is stored, which keeps a fourth part out of the
            // array of three. The limit of two digits keeps std::stoi in range and also refuses a
            // year written in full, as in 06/21/2004.
            if (n >= 3 || !all_digits(part) || part.size() > 2) return false;
            parts[n++] = std::stoi(std::string(part));
            start = i + 1;
        }
    }
    // Only a coarse range: 2/31/04 passes here, and whether the day exists in that month is
    // settled by the caller through storable_day_from_text.
    return n == 3 && parts[0] >= 1 && parts[0] <= 12 && parts[1] >= 1 && parts[1] <= 31;
}

// Why a date cell cannot be stored, or "" when it names a day that the
// stored form keeps: M/D/Y digits, a real date, within the storable range.
std::string date_cell_error(const Column& c, std::string_view cell) {
    // The shape is tested before the calendar, so that each of the three messages names its own
    // cause: not a date at all, no such day, or a real day that the stored form cannot hold.
    if (!valid_date_text(cell)) return std::string(c.name) + ": not a date MM/DD/YY";
    DayNumber day = 0;
    const int status = storable_day_from_text(cell, day);
    if (status == kDateImpossible) return std::string(c.name) + ": " + std::string(cell) + " is no such date";
    if (status == kDateOutOfRange)
        return std::string(c.name) + ": " + std::string(cell) +
               " is outside 12/31/79 to 09/16/69, the dates that can be stored";
    return {};
}

// Digits with at most `decimals` after a point; the value in units of 10^-decimals.
bool parse_fixed(std::string_view s, int decimals, int64_t limit, int64_t& out) {
    // Without a point, find gives npos and substr takes the whole text as the integer part. So 22,
    // 22. and .5 are all accepted, while an empty text and a lone point are refused. A sign is not
    // a digit, which rules out negative values.
    const size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    if ((whole.empty() && frac.empty()) || (!whole.empty() && !all_digits(whole)) ||
        (!frac.empty() && !all_digits(frac)))
        return false;
    // Surplus decimals are refused and not rounded. Twelve digits before the point leave the
    // 64-bit sum far from overflow with the 0 to 4 decimals used here.
    if (static_cast<int>(frac.size()) > decimals || whole.size() > 12) return false;
    int64_t v = 0;
    for (char c : whole) v = v * 10 + (c - '0');
    // Missing decimals count as zeros: with 4 decimals 22.5 becomes 22, then 225, 2250, 22500 and
    // at last 225000.
    for (int i = 0; i < decimals; ++i)
        v = v * 10 + (i < static_cast<int>(frac.size()) ? frac[static_cast<size_t>(i)] - '0' : 0);
    // The limit is in the same scaled units as v. On failure out keeps its old value.
    if (v > limit) return false;
    out = v;
    return true;
}

// Puts the cell into the field buffer; an error text when it does not fit the layout.
std::string encode(const Layout& l, const Column& c, const std::string& cell, Fields& f) {
    const int w = width(l, c.field);
    std::span<uint8_t> b = f.bytes(c.field);
    // Clearing the buffer first means that a text shorter than its field is followed by zeros, and
    // that no byte of an earlier value is left behind.
    std::fill(b.begin(), b.end(), uint8_t{0});
    switch (c.kind) {
    case Kind::text:
    case Kind::date_text:
    case Kind::percent:
        // The whole layout width may be used by text. One character more would reach into the next
        // field of the record, so it is refused and not cut.
        if (static_cast<int>(cell.size()) > w)
            return std::string(c.name) + ": longer than " + std::to_string(w) + " characters";
        // A zero byte would end the text early when it is read back. This test must also stay
        // ahead of the next one, because strchr finds the terminator of its list when asked for a
        // zero.
        if (cell.find('\0') != std::string::npos) return std::string(c.name) + ": holds a zero byte";
        // Where the layout lists permitted letters, the cell must be exactly one of them. An empty
        // cell passes and leaves the field blank.
        if (c.allowed && !cell.empty() && (cell.size() != 1 || !std::strchr(c.allowed, cell[0])))
            return std::string(c.name) + ": not one of " + c.allowed;
        // A date kept as text may be empty, unlike a day number below, whose empty cell fails the
        // date test.
        if (c.kind == Kind::date_text && !cell.empty()) {
            if (std::string e = date_cell_error(c, cell); !e.empty()) return e;
        }
        // The digit test comes first, since std::stoi throws on a text that does not begin with a
        // number.
        if (c.kind == Kind::percent && !cell.empty() &&
            (!all_digits(cell) || std::stoi(cell) < 1 || std::stoi(cell) > 99))
            return std::string(c.name) + ": not a whole percent 1 to 99";
        std::memcpy(b.data(), cell.data(), cell.size());
        return {};
    case Kind::day:
        // The cell is checked in full before day_from_text converts it, as the conversion's result
        // is stored without a further look.
        if (std::string e = date_cell_error(c, cell); !e.empty()) return e;
        put_s16(b, 0, day_from_text(cell));
        return {};
    case Kind::number: {
        int64_t v = 0;
        // The extra digit test refuses a form such as 5. that parse_fixed alone would take. 32767
        // is the largest value of a signed 16-bit word.
        if (!all_digits(cell) || !parse_fixed(cell, 0, 32767, v))
            return std::string(c.name) + ": not a whole number 0 to 32767";
        put_s16(b, 0, static_cast<int32_t>(v));
        return {};
    }
    case Kind::price: {
        // Exact: the whole part and the ten-thousandths go to their words
        // directly, in the stored price form.
        int64_t v = 0;
        // The limit is 32767.9999 in ten-thousandths, so that the whole part fits a signed 16-bit
        // word. A price of 22.49 arrives as 224900 and is split below into 22 and 4900.
        if (!parse_fixed(cell, 4, 327679999, v))
            return std::string(c.name) + ": not a price 0 to 32767.9999 with at most 4 decimals";
        const int32_t whole = static_cast<int32_t>(v / 10000), frac = static_cast<int32_t>(v % 10000);
        // The reader clears the fraction's high byte when its low byte is 0,
        // so 256, 512 ... 9984 ten-thousandths would come back as none.
        if (frac != 0 && frac % 256 == 0)
            return std::string(c.name) + ": a fraction of " + std::to_string(frac) +
                   " ten-thousandths reads back as 0 in the stored price form";
        put_s16(b, 0, whole);
        // A whole part below 256 needs only its low byte, and the other byte takes the marker.
        // From 256 up that byte belongs to the number and must be left alone.
        if (whole < 256) b[1] = kPriceMarker;
        put_s16(b, 2, frac);
        return {};
    }
    case Kind::money: {
        // Negative amounts do not survive the stored 32-bit form.
        int64_t v = 0;
        // The limit is the largest signed 32-bit value, counted in cents: 21474836.47 is accepted
        // and 21474836.48 is refused.
        if (!parse_fixed(cell, 2, 2147483647, v)) return std::string(c.name) + ": not an amount 0.00 to 21474836.47";
        put_s32(b, 0, static_cast<int32_t>(v));
        return {};
    }
    }
    return {};
}

// ---- commands ----

std::string base_file_name(const std::string& base) {
    // Only the last part of the path says which list this is, and in capitals whatever the user
    // typed: data/seclist gives SECLIST. A name without a slash is taken whole.
    const size_t slash = base.rfind('/');
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return name;
}

int record_size_of(const std::string& base, int record_size) {
    // A size from the command line or the layout wins; -1 stands for none given. The name is asked
    // only then, and callers take a result of 0 as size unknown.
    if (record_size >= 0) return record_size;
    return list_record_size(base_file_name(base));
}

// Opens the pair for reading and holds the shared lock: the pair as a
// program sees it (a hot journal read through), one state throughout, no
// byte written. Empty when open; else why not (refused: the damage).
std::string open_held(const std::string& base) {
    // Two kinds of failure leave here as text. isam_refusal() is not empty when the storage
    // refused the pair as damaged, and verify looks at it again to tell damage from a pair it
    // could not read.
    if (isam_open_reading(base) < 0) return isam_refusal().empty() ? "cannot read " + base : isam_refusal();
    if (isam_hold(true, LockKind::shared) < 0) {
        // The pair is already open when the lock fails, so the state is reset before returning and
        // no half-open pair is left for the next call.
        reset_storage_state();
        return "cannot lock " + base;
    }
    return {};
}

int verify(const std::string& base, int record_size) {
    if (!file_exists(base + ".IDX")) {
        std::fprintf(stderr, "orbdb: %s.IDX does not exist\n", base.c_str());
        // Status 2 means that nothing could be judged, as opposed to 1 for a pair found damaged.
        return 2;
    }
    record_size = record_size_of(base, record_size);
    // An unknown size does not stop the check: index_check still runs with 0, and the message says
    // that the record file goes unchecked.
    if (record_size == 0)
        std::fprintf(stderr, "orbdb: record size unknown (give --layout or --record-size): %s.DAT not checked\n",
                     base.c_str());
    const std::string refused = open_held(base);
    // A text without a storage refusal means the pair could not be read or locked, which says
    // nothing about its soundness. A refusal goes on to the damage report below.
    if (!refused.empty() && isam_refusal().empty()) {
        std::fprintf(stderr, "orbdb: %s\n", refused.c_str());
        return 2;
    }
    // A new list is answered before index_check is called, because it holds no tree yet that could
    // be checked.
    if (refused.empty() && isam_new_list()) {
        reset_storage_state();
        std::printf("%s: sound; a new, empty list (0 keys)\n", base.c_str());
        return 0;
    }
    IndexCheck c;
    // With a refused pair there is nothing open to check. c then stays empty, and the refusal is
    // counted as one violation in the report.
    if (refused.empty()) c = index_check(storage_state().idx, storage_state().dat, record_size);
    // The check has put its findings into c, so the storage is let go before either report is
    // printed.
    reset_storage_state();
    if (c.damaged() || !refused.empty()) {
        if (!refused.empty()) std::printf("%s\n", refused.c_str());
        for (const auto& v : c.violations) std::printf("%s\n", v.c_str());
        std::printf("%s: damaged, %zu violation%s; orbdb rebuild %s makes a sound pair of every record it can reach\n",
                    base.c_str(), c.violations.size() + (refused.empty() ? 0 : 1),
                    c.violations.size() == 1 && refused.empty() ? "" : "s", base.c_str());
        return 1;
    }
    // Leaks are listed but do not change the exit status, since no key depends on the lost space.
    for (const auto& v : c.leaks) std::printf("warning: %s\n", v.c_str());
    if (!c.leaks.empty())
        std::printf(
            "%s: warning: %d leaked blocks and %d leaked records (space no key or free list holds; harmless, "
            "orbdb rebuild gives it back)\n",
            base.c_str(), c.leaked_blocks, c.leaked_records);
    std::printf("%s: sound; %d keys, depth %d, %d tree blocks, %d free blocks, %d free records\n", base.c_str(), c.keys,
                c.depth, c.tree_blocks, c.free_blocks, c.free_records);
    return 0;
}

std::string header_row(const Layout& l) {
    // Where the key is not a field of the record it gets a column of its own in front. load
    // compares the first row of its input with this same text, so what dump writes can be loaded
    // again with its header.
    std::string row = l.key_is_field_1 ? "" : "number,";
    for (size_t i = 0; i < l.columns.size(); ++i) row += (i ? "," : "") + std::string(l.columns[i].name);
    return row;
}

int dump(const std::string& base, const Layout& l) {
    if (!file_exists(base + ".IDX") || !file_exists(base + ".DAT")) {
        std::fprintf(stderr, "orbdb: %s.IDX or %s.DAT does not exist\n", base.c_str(), base.c_str());
        return 2;
    }
    // Opened for reading only: nothing, not even the open's stamp, is written.
    if (const std::string refused = open_held(base); !refused.empty()) {
        std::fprintf(stderr, "orbdb: %s\n", refused.c_str());
        return 2;
    }
    // A new list that no open has stamped yet holds no keys.
    const IndexCheck check =
        isam_new_list() ? IndexCheck{} : index_check(storage_state().idx, storage_state().dat, l.record_size);
    std::printf("%s\n", header_row(l).c_str());
    Fields f;
    std::array<char, kIndexKeyBufferSize> key{};
    int rows = 0;
    // 'F' fetches the first record in key order and 'N' the one after the key now in the buffer.
    // The key buffer therefore has to stay untouched between the calls. A positive result is a
    // record, and a negative one is reported as a failure after the loop.
    int16_t r = isam_call('F', key.data(), l.fields, f.ptr, l.bounds, kIdentity, l.record_size);
    for (; r > 0; r = isam_call('N', key.data(), l.fields, f.ptr, l.bounds, kIdentity, l.record_size)) {
        std::string row = l.key_is_field_1 ? "" : csv_cell(key.data()) + ",";
        for (size_t i = 0; i < l.columns.size(); ++i) {
            // The key column is printed from the key found in the index and not from the record's
            // own copy of it.
            const bool key_column = l.key_is_field_1 && i == 0;
            row += (i ? "," : "") + csv_cell(key_column ? std::string(key.data()) : decode(l, l.columns[i], f));
        }
        std::printf("%s\n", row.c_str());
        ++rows;
    }
    isam_call('C', key.data(), 0, {}, l.bounds, kIdentity, l.record_size);
    // The rows are pushed out before the closing message goes to standard error, so the two keep
    // their order when both end up in one place.
    std::fflush(stdout);
    // A walk that ends before every key of the tree, or a pair with
    // violations, is not a whole copy: said, and the exit status is 1.
    if (r < 0 || check.damaged() || rows != check.keys) {
        const std::string last = rows ? std::string(key.data()) : std::string();
        std::fprintf(
            stderr, "orbdb: the dump stopped early: %d records written%s%s; the index holds %d keys%s\n", rows,
            rows ? ", the last with key " : "", last.c_str(), check.keys,
            !check.damaged() ? "" : " and is damaged (see orbdb verify; orbdb rebuild recovers what it can reach)");
        return 1;
    }
    std::fprintf(stderr, "orbdb: %d records\n", rows);
    return 0;
}

int load(const std::string& base, const Layout& l, const std::string& csv_path) {
    std::ifstream in(csv_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orbdb: cannot read %s\n", csv_path.c_str());
        return 2;
    }
    // The file is read whole and in binary, so line ends reach parse_csv as they are stored.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<CsvRow> rows = parse_csv(text);
    // A layout whose key is not a field expects one cell more than it has columns, for the key in
    // front.
    const size_t want = l.columns.size() + (l.key_is_field_1 ? 0 : 1);
    const std::string header = header_row(l);
    // isam_call takes a writable, terminated name, so the base is copied into a buffer of its own.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (isam_call('O', name.data(), 0, {}, l.bounds, kIdentity, l.record_size) < 0) {
        std::fprintf(stderr, "orbdb: cannot open %s\n", base.c_str());
        return 2;
    }
    int stored = 0, refused = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        CsvRow& row = rows[r];
        std::string joined;
        for (size_t i = 0; i < row.cells.size(); ++i) joined += (i ? "," : "") + row.cells[i];
        // The header is optional and looked for in the first row only. It must match the layout's
        // header text exactly; any other first row is treated as data.
        if (r == 0 && joined == header) continue;
        std::string error = row.error;
        if (error.empty() && row.cells.size() != want)
            error = std::to_string(row.cells.size()) + " cells, the layout has " + std::to_string(want);
        // The first cell is the key in both kinds of layout. The length test below is what makes
        // the copy into the key buffer fit.
        const std::string& key = row.cells.empty() ? std::string() : row.cells[0];
        if (error.empty() && (key.empty() || key.size() > static_cast<size_t>(kIndexMaxKeyLength)))
            error = "the key must hold 1 to 25 characters";
        Fields f;
        // Skips the key cell when it is not a column. The loop then stops at the first cell that
        // fails, and as 'S' comes after it, a bad row has reached only the local buffers.
        const size_t first = l.key_is_field_1 ? 0 : 1;
        for (size_t i = 0; error.empty() && i < l.columns.size(); ++i)
            error = encode(l, l.columns[i], row.cells[first + i], f);
        if (!error.empty()) {
            std::fprintf(stderr, "%s:%d: %s; row not stored\n", csv_path.c_str(), row.line, error.c_str());
            ++refused;
            continue;
        }
        std::array<char, kIndexKeyBufferSize> k{};
        std::memcpy(k.data(), key.data(), key.size());
        // Rows are stored one by one, so a refusal here leaves the rows before it in the pair, and
        // the loop goes on with those after it.
        if (isam_call('S', k.data(), l.fields, f.ptr, l.bounds, kIdentity, l.record_size) < 0) {
            std::fprintf(stderr, "%s:%d: the pair refused the record (full or damaged); row not stored\n",
                         csv_path.c_str(), row.line);
            ++refused;
            continue;
        }
        ++stored;
    }
    isam_call('C', name.data(), 0, {}, l.bounds, kIdentity, l.record_size);
    std::fprintf(stderr, "orbdb: %d rows stored, %d refused\n", stored, refused);
    return refused ? 1 : 0;
}

// ---- rebuild ----

int rebuild(const std::string& base, int record_size, const Layout* layout) {
    RepairOptions o;
    o.record_size = record_size_of(base, record_size);
    // Unlike verify, a rebuild cannot go on without the size, because it has to cut the record
    // file into records.
    if (o.record_size <= 0) {
        std::fprintf(stderr, "orbdb: record size unknown (give --layout or --record-size)\n");
        return 2;
    }
    // When the key is also field 1 of the record, its width lets the repair look for records by
    // their own key. Otherwise the key width stays at its default.
    if (layout && layout->key_is_field_1) o.key_width = width(*layout, 1);
    const RepairResult r = repair_pair(base, o);
    switch (r.status) {
    case RepairResult::refused:
    case RepairResult::failed: std::fprintf(stderr, "orbdb: %s\n", r.message.c_str()); return 2;
    // An earlier rebuild had been cut short and this run completed it. There are no record counts
    // to print in that case, so it ends here.
    case RepairResult::finished:
        std::printf("%s: the rebuild that was interrupted is finished: the rebuilt pair is in place\n", base.c_str());
        std::printf("the old pair is kept as %s.IDX%s and %s.DAT%s\n", base.c_str(), r.backup.c_str(), base.c_str(),
                    r.backup.c_str());
        return 0;
    case RepairResult::rebuilt: break;
    }
    // The records found from their own bytes are the total less those reached through the index:
    // with 120 in all and 117 through the index, 3 are reported.
    std::printf(
        "%s: rebuilt with %zu records: %zu through the index (%zu leaves of the tree, %zu found outside it), %zu "
        "from records alone\n",
        base.c_str(), r.records, r.through_index, r.tree_leaves, r.other_leaves, r.records - r.through_index);
    std::printf("the old pair is kept as %s.IDX%s and %s.DAT%s\n", base.c_str(), r.backup.c_str(), base.c_str(),
                r.backup.c_str());
    if (r.lost.empty()) {
        std::printf("nothing was left behind\n");
        return 0;
    }
    // The full count comes first, because the list after it ends at 50 lines.
    std::printf("not recovered: %zu (%d records that no key names)\n", r.lost.size(), r.unkeyed);
    for (size_t i = 0; i < r.lost.size() && i < 50; ++i) std::printf("  %s\n", r.lost[i].c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    reset_launch_settings();  // date order MDY/ and the identity field map
    CLI::App app(kDescription, "orbdb");
    add_tool_conventions(app);
    // No command at all is let through the parser, so that the hint at the end of main answers it.
    app.require_subcommand(0, 1);
    std::string name, csv_file, layout_name, wait_text;
    int record_size_given = 0;
    app.add_option("--wait", wait_text,
                   "give up (exit status 2) when another program keeps the pair locked longer than this (default 30)")
        ->type_name("SECONDS");
    // Gives the four commands their common arguments, which all write to the same variables. That
    // is sound because at most one command is accepted in a run. A layout and a record size
    // exclude each other, as the layout already sets the size.
    const auto pair_command = [&](const char* command, const char* what, bool layout_needed, bool record_size) {
        CLI::App* c = app.add_subcommand(command, what);
        c->add_option("NAME", name, "the pair: its path without .IDX or .DAT")->required();
        CLI::Option* l = c->add_option("--layout", layout_name, "seclist, acclist or portfolio")->type_name("LAYOUT");
        if (layout_needed) l->required();
        if (record_size)
            c->add_option("--record-size", record_size_given, "the record size, 1 to 512")->type_name("N")->excludes(l);
        return c;
    };
    CLI::App* verify_command = pair_command("verify", "checks the index and its record lists", false, true);
    CLI::App* dump_command = pair_command("dump", "writes the records in key order as CSV", true, false);
    CLI::App* load_command = pair_command("load", "stores each row of a CSV file as a record", true, false);
    load_command->add_option("FILE", csv_file, "the CSV file")->required();
    CLI::App* rebuild_command =
        pair_command("rebuild", "writes a fresh, sound pair of every record it can reach", false, true);
    // The option is on the program and on each command, so it may stand before or after the
    // command word.
    for (CLI::App* c : {verify_command, dump_command, load_command, rebuild_command})
        c->add_option("--wait", wait_text, "as above")->type_name("SECONDS");
    // A status of 0 or more means that the run ends here; a negative one means go on.
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    int wait_seconds = kDefaultToolWait;
    if (!wait_text.empty() && !wait_seconds_from_text(wait_text, wait_seconds)) {
        std::fprintf(stderr, "orbdb: --wait takes a whole number of seconds 0 to 86400, not %s\n", wait_text.c_str());
        return 2;
    }
    // Stays null when no layout was named, which verify and rebuild accept; rebuild tests for it
    // before use.
    const Layout* layout = nullptr;
    int record_size = -1;
    if (!layout_name.empty()) {
        layout = find_layout(layout_name);
        if (!layout) {
            std::fprintf(stderr, "orbdb: unknown layout %s (seclist, acclist, portfolio)\n", layout_name.c_str());
            return 2;
        }
        record_size = layout->record_size;
    }
    if (record_size_given != 0) {
        if (record_size_given < 1 || record_size_given > kIsamMaxRecordSize) {
            std::fprintf(stderr, "orbdb: record size must be 1 to 512\n");
            return 2;
        }
        record_size = record_size_given;
    }
    if (!settings_file_or_report("orbdb")) return 2;  // power_loss among them
    // Set up before any command touches the pair, so that waiting for another program is announced
    // and limited from the first lock on.
    install_tool_storage_notices("orbdb", wait_seconds);
    if (verify_command->parsed()) return verify(name, record_size);
    if (rebuild_command->parsed()) return rebuild(name, record_size, layout);
    if (dump_command->parsed()) return dump(name, *layout);
    if (load_command->parsed()) return load(name, *layout, csv_file);
    std::fputs("orbdb: give verify, dump, load or rebuild.\norbdb: run orbdb --help for the options.\n", stderr);
    return 2;
}
