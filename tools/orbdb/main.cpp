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
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_buffer.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "platform/file_services.h"
#include "program/startup.h"
#include "storage/codec.h"
#include "storage/index.h"
#include "storage/isam.h"

namespace {

constexpr const char* kUsage =
    "usage: orbdb verify NAME [--layout LAYOUT | --record-size N]\n"
    "       orbdb dump NAME --layout LAYOUT\n"
    "       orbdb load NAME --layout LAYOUT FILE.csv\n"
    "       orbdb rebuild NAME [--layout LAYOUT | --record-size N]\n"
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
    "\n"
    "Layouts: seclist (master security list), acclist (account list),\n"
    "portfolio (PFT<code> transaction files; first column: the number).\n";

enum class Kind { text, date_text, percent, day, price, money, number };

struct Column {
    const char* name;
    int field;
    Kind kind;
    const char* allowed = nullptr;  // one character of these, or empty
};

struct Layout {
    const char* name;
    int16_t record_size;
    std::vector<int16_t> bounds;
    int16_t fields;
    bool key_is_field_1;  // otherwise the first CSV column is the key alone
    std::vector<Column> columns;
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all{
        {"seclist", 128, {0, 0, 8, 43, 44, 46, 48, 49, 50, 58, 66, 128}, 8, true,
         {{"symbol", 1, Kind::text},
          {"name", 2, Kind::text},
          {"type", 3, Kind::text, "SOBMTWP"},
          {"market", 4, Kind::text},
          {"group", 5, Kind::text},
          {"options", 6, Kind::text, "YN"},
          {"status", 7, Kind::text, "AI"},
          {"first_date", 8, Kind::date_text}}},
        {"acclist", 128, {0, 0, 5, 30, 55, 58, 61, 64, 127}, 6, true,
         {{"code", 1, Kind::text},
          {"description", 2, Kind::text},
          {"broker", 3, Kind::text},
          {"principal_protect", 4, Kind::percent},
          {"profit_protect", 5, Kind::percent},
          {"protect_trigger", 6, Kind::percent}}},
        // Fields 17 and 18 are not read or written by the system.
        {"portfolio", 64, {0, 0, 2, 3, 4, 12, 14, 18, 22, 26, 30, 32, 33, 37, 41, 45, 47, 49, 54, 64}, 16, false,
         {{"date", 1, Kind::day},
          {"direction", 2, Kind::text, "BS"},
          {"security_type", 3, Kind::text, "EISO"},
          {"ticker", 4, Kind::text},
          {"quantity", 5, Kind::number},
          {"price", 6, Kind::price},
          {"amount", 7, Kind::money},
          {"fees", 8, Kind::money},
          {"total", 9, Kind::money},
          {"link", 10, Kind::number},
          {"status", 11, Kind::text},
          {"current_price", 12, Kind::price},
          {"highest", 13, Kind::price},
          {"lowest", 14, Kind::price},
          {"price_date", 15, Kind::day},
          {"units", 16, Kind::number}}},
    };
    return all;
}

const Layout* find_layout(std::string_view name) {
    for (const Layout& l : layouts())
        if (name == l.name) return &l;
    return nullptr;
}

constexpr std::array<int16_t, 22> kIdentity{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

// The field buffers of one record: each field's bytes and a terminator.
struct Fields {
    std::array<std::array<char, kIsamMaxRecordSize + 1>, 22> buffers{};
    std::array<char*, 22> pointers{};
    Fields() {
        for (size_t i = 0; i < buffers.size(); ++i) pointers[i] = buffers[i].data();
    }
    std::span<uint8_t> bytes(int f) { return std::span(reinterpret_cast<uint8_t*>(buffers[static_cast<size_t>(f)].data()), kIsamMaxRecordSize); }
};

int width(const Layout& l, int field) { return l.bounds[static_cast<size_t>(field) + 1] - l.bounds[static_cast<size_t>(field)]; }

// ---- CSV ----

std::string csv_cell(std::string_view v) {
    const bool quote = v.find_first_of(",\"\r\n") != std::string_view::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
    if (!quote) return std::string(v);
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct CsvRow {
    int line = 0;  // where the row starts
    std::vector<std::string> cells;
    std::string error;
};

std::vector<CsvRow> parse_csv(const std::string& text) {
    std::vector<CsvRow> rows;
    size_t i = 0;
    int line = 1;
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        std::string cell;
        bool quoted = false, in_quotes = false, done = false;
        while (!done) {
            if (i >= text.size()) {
                if (in_quotes) row.error = "a quoted cell is not closed";
                row.cells.push_back(cell);
                break;
            }
            const char c = text[i++];
            if (in_quotes) {
                if (c == '"') {
                    if (i < text.size() && text[i] == '"') {
                        cell += '"';
                        ++i;
                    } else {
                        in_quotes = false;
                    }
                } else {
                    if (c == '\n') ++line;
                    cell += c;
                }
            } else if (c == '"' && cell.empty() && !quoted) {
                in_quotes = quoted = true;
            } else if (c == ',') {
                row.cells.push_back(cell);
                cell.clear();
                quoted = false;
            } else if (c == '\n' || c == '\r') {
                if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
                ++line;
                row.cells.push_back(cell);
                done = true;
            } else {
                if (quoted && row.error.empty()) row.error = "characters after a closing quote";
                cell += c;
            }
        }
        if (!(row.cells.size() == 1 && row.cells[0].empty() && row.error.empty())) rows.push_back(std::move(row));
    }
    return rows;
}

// ---- field texts ----

std::string money_text_exact(int32_t cents) {
    const bool negative = cents < 0;
    const int64_t v = negative ? -static_cast<int64_t>(cents) : cents;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", negative ? "-" : "", static_cast<long long>(v / 100), static_cast<long long>(v % 100));
    return text;
}

std::string price_text_exact(std::span<uint8_t> field) {
    std::array<uint8_t, 4> copy{field[0], field[1], field[2], field[3]};
    const double v = get_price(copy, 0);  // as the programs read it
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

std::string decode(const Layout& l, const Column& c, Fields& f) {
    std::span<uint8_t> b = f.bytes(c.field);
    switch (c.kind) {
    case Kind::text:
    case Kind::date_text:
    case Kind::percent: return std::string(text_view(std::span<const char>(f.buffers[static_cast<size_t>(c.field)].data(), static_cast<size_t>(width(l, c.field)))));
    case Kind::day: return day_text(static_cast<DayNumber>(get_s16(b, 0)));
    case Kind::price: return price_text_exact(b);
    case Kind::money: return money_text_exact(static_cast<int32_t>(get_u32(b, 0)));
    case Kind::number: return std::to_string(get_s16(b, 0));
    }
    return {};
}

bool all_digits(std::string_view s) {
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
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '/') {
            const std::string_view part = s.substr(start, i - start);
            if (n >= 3 || !all_digits(part) || part.size() > 2) return false;
            parts[n++] = std::stoi(std::string(part));
            start = i + 1;
        }
    }
    return n == 3 && parts[0] >= 1 && parts[0] <= 12 && parts[1] >= 1 && parts[1] <= 31;
}

// Why a date cell cannot be stored, or "" when it names a day that the
// stored form keeps: M/D/Y digits, a real date, within the storable range.
std::string date_cell_error(const Column& c, std::string_view cell) {
    if (!valid_date_text(cell)) return std::string(c.name) + ": not a date MM/DD/YY";
    DayNumber day = 0;
    const int status = storable_day_from_text(cell, day);
    if (status == kDateImpossible) return std::string(c.name) + ": " + std::string(cell) + " is no such date";
    if (status == kDateOutOfRange)
        return std::string(c.name) + ": " + std::string(cell) + " is outside 12/31/79 to 09/16/69, the dates that can be stored";
    return {};
}

// Digits with at most `decimals` after a point; the value in units of 10^-decimals.
bool parse_fixed(std::string_view s, int decimals, int64_t limit, int64_t& out) {
    const size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    if ((whole.empty() && frac.empty()) || (!whole.empty() && !all_digits(whole)) || (!frac.empty() && !all_digits(frac))) return false;
    if (static_cast<int>(frac.size()) > decimals || whole.size() > 12) return false;
    int64_t v = 0;
    for (char c : whole) v = v * 10 + (c - '0');
    for (int i = 0; i < decimals; ++i) v = v * 10 + (i < static_cast<int>(frac.size()) ? frac[static_cast<size_t>(i)] - '0' : 0);
    if (v > limit) return false;
    out = v;
    return true;
}

// Puts the cell into the field buffer; an error text when it does not fit the layout.
std::string encode(const Layout& l, const Column& c, const std::string& cell, Fields& f) {
    const int w = width(l, c.field);
    std::span<uint8_t> b = f.bytes(c.field);
    std::fill(b.begin(), b.end(), uint8_t{0});
    switch (c.kind) {
    case Kind::text:
    case Kind::date_text:
    case Kind::percent:
        if (static_cast<int>(cell.size()) > w) return std::string(c.name) + ": longer than " + std::to_string(w) + " characters";
        if (cell.find('\0') != std::string::npos) return std::string(c.name) + ": holds a zero byte";
        if (c.allowed && !cell.empty() && (cell.size() != 1 || !std::strchr(c.allowed, cell[0])))
            return std::string(c.name) + ": not one of " + c.allowed;
        if (c.kind == Kind::date_text && !cell.empty()) {
            if (std::string e = date_cell_error(c, cell); !e.empty()) return e;
        }
        if (c.kind == Kind::percent && !cell.empty() && (!all_digits(cell) || std::stoi(cell) < 1 || std::stoi(cell) > 99))
            return std::string(c.name) + ": not a whole percent 1 to 99";
        std::memcpy(b.data(), cell.data(), cell.size());
        return {};
    case Kind::day:
        if (std::string e = date_cell_error(c, cell); !e.empty()) return e;
        put_s16(b, 0, day_from_text(cell));
        return {};
    case Kind::number: {
        int64_t v = 0;
        if (!all_digits(cell) || !parse_fixed(cell, 0, 32767, v)) return std::string(c.name) + ": not a whole number 0 to 32767";
        put_s16(b, 0, static_cast<int32_t>(v));
        return {};
    }
    case Kind::price: {
        // Exact: the whole part and the ten-thousandths go to their words
        // directly, in the stored price form.
        int64_t v = 0;
        if (!parse_fixed(cell, 4, 327679999, v)) return std::string(c.name) + ": not a price 0 to 32767.9999 with at most 4 decimals";
        const int32_t whole = static_cast<int32_t>(v / 10000), frac = static_cast<int32_t>(v % 10000);
        // The reader clears the fraction's high byte when its low byte is 0,
        // so 256, 512 ... 9984 ten-thousandths would come back as none.
        if (frac != 0 && frac % 256 == 0)
            return std::string(c.name) + ": a fraction of " + std::to_string(frac) + " ten-thousandths reads back as 0 in the stored price form";
        put_s16(b, 0, whole);
        if (whole < 256) b[1] = kPriceMarker;
        put_s16(b, 2, frac);
        return {};
    }
    case Kind::money: {
        // Negative amounts do not survive the stored 32-bit form.
        int64_t v = 0;
        if (!parse_fixed(cell, 2, 2147483647, v)) return std::string(c.name) + ": not an amount 0.00 to 21474836.47";
        put_s32(b, 0, static_cast<int32_t>(v));
        return {};
    }
    }
    return {};
}

// ---- commands ----

std::string base_file_name(const std::string& base) {
    const size_t slash = base.rfind('/');
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return name;
}

int verify(const std::string& base, int record_size) {
    if (!file_exists(base + ".IDX")) {
        std::fprintf(stderr, "orbdb: %s.IDX does not exist\n", base.c_str());
        return 2;
    }
    if (record_size < 0) {
        const std::string name = base_file_name(base);
        record_size = name == "SECLIST" || name == "ACCLIST" ? 128 : name.rfind("PFT", 0) == 0 ? 64 : 0;
        if (record_size == 0)
            std::fprintf(stderr, "orbdb: record size unknown (give --layout or --record-size): %s.DAT not checked\n", base.c_str());
    }
    const std::string refused = isam_damage(base);
    const IndexCheck c = index_check_pair(base, record_size);
    if (c.damaged() || !refused.empty()) {
        if (!refused.empty()) std::printf("%s\n", refused.c_str());
        for (const auto& v : c.violations) std::printf("%s\n", v.c_str());
        std::printf("%s: damaged, %zu violation%s; orbdb rebuild %s makes a sound pair of every record it can reach\n",
                    base.c_str(), c.violations.size() + (refused.empty() ? 0 : 1), c.violations.size() == 1 && refused.empty() ? "" : "s",
                    base.c_str());
        return 1;
    }
    for (const auto& v : c.leaks) std::printf("warning: %s\n", v.c_str());
    if (!c.leaks.empty())
        std::printf("%s: warning: %d leaked blocks and %d leaked records (space no key or free list holds; harmless, "
                    "orbdb rebuild gives it back)\n",
                    base.c_str(), c.leaked_blocks, c.leaked_records);
    std::printf("%s: sound; %d keys, depth %d, %d tree blocks, %d free blocks, %d free records\n", base.c_str(), c.keys, c.depth,
                c.tree_blocks, c.free_blocks, c.free_records);
    return 0;
}

std::string header_row(const Layout& l) {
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
    const std::string damage = isam_damage(base);
    if (!damage.empty() || isam_open_reading(base) < 0) {
        std::fprintf(stderr, "orbdb: %s\n", damage.empty() ? ("cannot read " + base).c_str() : damage.c_str());
        return 2;
    }
    const IndexCheck check = index_check_pair(base, l.record_size);
    std::printf("%s\n", header_row(l).c_str());
    Fields f;
    std::array<char, kIndexKeyBufferSize> key{};
    int rows = 0;
    int16_t r = isam_call('F', key.data(), l.fields, f.pointers, l.bounds, kIdentity, l.record_size);
    for (; r > 0; r = isam_call('N', key.data(), l.fields, f.pointers, l.bounds, kIdentity, l.record_size)) {
        std::string row = l.key_is_field_1 ? "" : csv_cell(key.data()) + ",";
        for (size_t i = 0; i < l.columns.size(); ++i) {
            const bool key_column = l.key_is_field_1 && i == 0;
            row += (i ? "," : "") + csv_cell(key_column ? std::string(key.data()) : decode(l, l.columns[i], f));
        }
        std::printf("%s\n", row.c_str());
        ++rows;
    }
    isam_call('C', key.data(), 0, {}, l.bounds, kIdentity, l.record_size);
    std::fflush(stdout);
    // A walk that ends before every key of the tree, or a pair with
    // violations, is not a whole copy: said, and the exit status is 1.
    if (r < 0 || check.damaged() || rows != check.keys) {
        const std::string last = rows ? std::string(key.data()) : std::string();
        std::fprintf(stderr, "orbdb: the dump stopped early: %d records written%s%s; the index holds %d keys%s\n", rows,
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
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<CsvRow> rows = parse_csv(text);
    const size_t want = l.columns.size() + (l.key_is_field_1 ? 0 : 1);
    const std::string header = header_row(l);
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
        if (r == 0 && joined == header) continue;
        std::string error = row.error;
        if (error.empty() && row.cells.size() != want)
            error = std::to_string(row.cells.size()) + " cells, the layout has " + std::to_string(want);
        const std::string& key = row.cells.empty() ? std::string() : row.cells[0];
        if (error.empty() && (key.empty() || key.size() > static_cast<size_t>(kIndexMaxKeyLength)))
            error = "the key must hold 1 to 25 characters";
        Fields f;
        const size_t first = l.key_is_field_1 ? 0 : 1;
        for (size_t i = 0; error.empty() && i < l.columns.size(); ++i) error = encode(l, l.columns[i], row.cells[first + i], f);
        if (!error.empty()) {
            std::fprintf(stderr, "%s:%d: %s; row not stored\n", csv_path.c_str(), row.line, error.c_str());
            ++refused;
            continue;
        }
        std::array<char, kIndexKeyBufferSize> k{};
        std::memcpy(k.data(), key.data(), key.size());
        if (isam_call('S', k.data(), l.fields, f.pointers, l.bounds, kIdentity, l.record_size) < 0) {
            std::fprintf(stderr, "%s:%d: the pair refused the record (full or damaged); row not stored\n", csv_path.c_str(), row.line);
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

std::vector<uint8_t> whole_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    const BlockFile f = open_existing_file(path, OpenMode::read_only);
    if (!f.is_open()) return bytes;
    const int64_t len = file_length(f);
    if (len <= 0) return bytes;
    bytes.resize(static_cast<size_t>(len));
    if (pread_all(f.fd(), 0, bytes) != static_cast<int>(len)) bytes.clear();
    return bytes;
}

// A node whose fields all lie inside its block, keys ascending.
bool node_readable(const uint8_t* b) { return index_node_check(std::span<const uint8_t, kBlockSize>(b, kBlockSize)).ok(); }

struct Recovered {
    std::string key;
    int32_t record = 0;
    bool from_index = true;
};

int rebuild(const std::string& base, int record_size, const Layout* layout) {
    namespace L = index_layout;
    if (record_size < 0) {
        const std::string name = base_file_name(base);
        record_size = name == "SECLIST" || name == "ACCLIST" ? 128 : name.rfind("PFT", 0) == 0 ? 64 : 0;
    }
    if (record_size <= 0) {
        std::fprintf(stderr, "orbdb: record size unknown (give --layout or --record-size)\n");
        return 2;
    }
    if (!file_exists(base + ".DAT") && !file_exists(base + ".IDX")) {
        std::fprintf(stderr, "orbdb: %s.IDX and %s.DAT do not exist\n", base.c_str(), base.c_str());
        return 2;
    }
    // A journal left hot by a killed program is rolled back first (the open
    // does that, even for a pair it then refuses).
    {
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (file_exists(base + ".IDX")) isam_call('O', name.data(), 0, {}, {}, kIdentity, static_cast<int16_t>(record_size));
        isam_call('C', name.data(), 0, {}, {}, kIdentity, static_cast<int16_t>(record_size));
        reset_storage_state();
    }
    // No program may write the pair meanwhile.
    const std::string jnl_path = resolve_path(base + ".JNL");
    BlockFile jnl(::open(jnl_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    if (!jnl.is_open() || ::fcntl(jnl.fd(), F_SETLK, &fl) != 0) {
        std::fprintf(stderr, "orbdb: %s is in use by another program (or its journal cannot be made); try again when it is done\n",
                     base.c_str());
        return 2;
    }
    const std::vector<uint8_t> idx = whole_file(base + ".IDX");
    const std::vector<uint8_t> dat = whole_file(base + ".DAT");
    const int32_t blocks = static_cast<int32_t>(std::min<size_t>(idx.size() / kBlockSize, kIndexMaxUnit));
    const int32_t records = static_cast<int32_t>(std::min<size_t>(dat.size() / static_cast<size_t>(record_size), kIndexMaxUnit));
    auto block = [&](int32_t n) { return idx.data() + static_cast<size_t>(n - 1) * kBlockSize; };

    // The leaves: first those the tree reaches, in its order, then every
    // other block that reads as a leaf.
    std::vector<int32_t> leaves;
    std::vector<bool> seen(static_cast<size_t>(blocks) + 1, false);
    const bool signed_header = blocks >= 1 && std::equal(L::signature_bytes.begin(), L::signature_bytes.end(), idx.begin() + L::signature);
    std::vector<int32_t> queue;
    if (signed_header) queue.push_back(get_u16(std::span<const uint8_t>(idx.data(), kBlockSize), L::roots));
    for (size_t q = 0; q < queue.size(); ++q) {
        const int32_t n = queue[q];
        if (n < 2 || n > blocks || seen[static_cast<size_t>(n)] || !node_readable(block(n))) continue;
        seen[static_cast<size_t>(n)] = true;
        const uint8_t* b = block(n);
        if (b[L::kind] == 0) {
            leaves.push_back(n);
            continue;
        }
        for (int i = 0; i <= b[L::count]; ++i) queue.push_back(get_u16(std::span<const uint8_t>(b, kBlockSize), L::ptrs + 2 * static_cast<size_t>(i)));
    }
    const size_t from_tree = leaves.size();
    for (int32_t n = 2; n <= blocks; ++n)
        if (!seen[static_cast<size_t>(n)] && node_readable(block(n)) && block(n)[L::kind] == 0) leaves.push_back(n);

    std::vector<Recovered> got;
    std::vector<std::string> lost;
    std::set<std::string> keys;
    std::vector<bool> used(static_cast<size_t>(records) + 1, false);
    for (size_t li = 0; li < leaves.size(); ++li) {
        const std::span<const uint8_t> b(block(leaves[li]), kBlockSize);
        for (int i = 1; i <= b[L::count]; ++i) {
            const std::string k(reinterpret_cast<const char*>(b.data()) + L::key_base + b[static_cast<size_t>(i)],
                                static_cast<size_t>(b[static_cast<size_t>(i) + 1] - b[static_cast<size_t>(i)]));
            const int32_t r = get_u16(b, L::ptrs + 2 * static_cast<size_t>(i));
            if (keys.count(k)) continue;  // the tree's copy came first
            if (r < 1 || r > records) {
                lost.push_back("key " + k + ": its record " + std::to_string(r) + " is not in " + base + ".DAT");
                continue;
            }
            if (used[static_cast<size_t>(r)]) {
                lost.push_back("key " + k + ": its record " + std::to_string(r) + " belongs to another key");
                continue;
            }
            used[static_cast<size_t>(r)] = true;
            keys.insert(k);
            got.push_back({k, r, true});
        }
    }
    const size_t through_index = got.size();
    // Lists keyed by their first field also give back records no leaf names.
    int unkeyed = 0;
    for (int32_t r = 1; r <= records; ++r) {
        if (used[static_cast<size_t>(r)]) continue;
        const uint8_t* rec = dat.data() + static_cast<size_t>(r - 1) * static_cast<size_t>(record_size);
        if (std::all_of(rec + 2, rec + record_size, [](uint8_t x) { return x == 0; })) continue;  // a free record
        if (layout && layout->key_is_field_1) {
            const int w = width(*layout, 1);
            std::string k;
            for (int i = 0; i < w && rec[i] != 0; ++i) k += static_cast<char>(rec[i]);
            const bool printable = !k.empty() && std::all_of(k.begin(), k.end(), [](char ch) { return ch > ' ' && ch < 127; });
            if (printable && !keys.count(k)) {
                keys.insert(k);
                got.push_back({k, r, false});
                continue;
            }
        }
        ++unkeyed;
        if (lost.size() < 1000) lost.push_back("record " + std::to_string(r) + ": no key names it");
    }

    // The fresh pair, beside the old one, then the names change places.
    const size_t slash = base.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    const std::string fresh = dir + "ORBNEW";
    for (const char* ext : {".IDX", ".DAT", ".JNL"}) file_delete(fresh + ext);
    std::vector<char> fname(fresh.begin(), fresh.end());
    fname.push_back('\0');
    const std::array<int16_t, 3> whole{0, 0, static_cast<int16_t>(record_size)};
    std::array<char, kIsamMaxRecordSize + 1> buffer{};
    std::array<char*, 2> field{nullptr, buffer.data()};
    if (isam_call('O', fname.data(), 1, field, whole, kIdentity, static_cast<int16_t>(record_size)) < 0) {
        std::fprintf(stderr, "orbdb: cannot make %s\n", fresh.c_str());
        return 2;
    }
    std::sort(got.begin(), got.end(), [](const Recovered& a, const Recovered& b) { return a.key < b.key; });
    for (const Recovered& g : got) {
        std::memcpy(buffer.data(), dat.data() + static_cast<size_t>(g.record - 1) * static_cast<size_t>(record_size),
                    static_cast<size_t>(record_size));
        std::array<char, kIndexKeyBufferSize> k{};
        std::memcpy(k.data(), g.key.data(), g.key.size());
        if (isam_call('S', k.data(), 1, field, whole, kIdentity, static_cast<int16_t>(record_size)) < 0) {
            std::fprintf(stderr, "orbdb: the fresh pair refused key %s; %s is left as it was\n", g.key.c_str(), base.c_str());
            isam_call('C', fname.data(), 0, {}, whole, kIdentity, static_cast<int16_t>(record_size));
            return 2;
        }
    }
    isam_call('C', fname.data(), 0, {}, whole, kIdentity, static_cast<int16_t>(record_size));
    reset_storage_state();
    file_delete(fresh + ".JNL");
    std::string backup;
    for (int i = 0; backup.empty() || file_exists(base + ".IDX" + backup) || file_exists(base + ".DAT" + backup); ++i)
        backup = i == 0 ? ".BAK" : ".BAK" + std::to_string(i);
    for (const char* ext : {".IDX", ".DAT"}) {
        const std::string old = base + ext;
        if (file_exists(old) && file_rename(old, old + backup) != 0) {
            std::fprintf(stderr, "orbdb: cannot rename %s; the fresh pair is %s\n", old.c_str(), fresh.c_str());
            return 2;
        }
        if (file_rename(fresh + ext, base + ext) != 0) {
            std::fprintf(stderr, "orbdb: cannot rename %s%s to %s\n", fresh.c_str(), ext, old.c_str());
            return 2;
        }
    }
    std::printf("%s: rebuilt with %zu records: %zu through the index (%zu leaves of the tree, %zu found outside it), %zu "
                "from records alone\n",
                base.c_str(), got.size(), through_index, from_tree, leaves.size() - from_tree, got.size() - through_index);
    std::printf("the old pair is kept as %s.IDX%s and %s.DAT%s\n", base.c_str(), backup.c_str(), base.c_str(), backup.c_str());
    if (lost.empty()) {
        std::printf("nothing was left behind\n");
        return 0;
    }
    std::printf("not recovered: %zu (%d records that no key names)\n", lost.size(), unkeyed);
    for (size_t i = 0; i < lost.size() && i < 50; ++i) std::printf("  %s\n", lost[i].c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    reset_launch_settings();  // date order MDY/ and the identity field map
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    std::vector<std::string> plain;
    const Layout* layout = nullptr;
    int record_size = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--layout" || args[i] == "--record-size") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "orbdb: %s needs a value\n%s", args[i].c_str(), kUsage);
                return 2;
            }
            if (args[i] == "--layout") {
                layout = find_layout(args[i + 1]);
                if (!layout) {
                    std::fprintf(stderr, "orbdb: unknown layout %s (seclist, acclist, portfolio)\n", args[i + 1].c_str());
                    return 2;
                }
                record_size = layout->record_size;
            } else {
                record_size = std::atoi(args[i + 1].c_str());
                if (record_size < 1 || record_size > kIsamMaxRecordSize) {
                    std::fprintf(stderr, "orbdb: record size must be 1 to 512\n");
                    return 2;
                }
            }
            ++i;
        } else {
            plain.push_back(args[i]);
        }
    }
    if (plain.size() == 2 && plain[0] == "verify") return verify(plain[1], record_size);
    if (plain.size() == 2 && plain[0] == "rebuild") return rebuild(plain[1], record_size, layout);
    if (plain.size() == 2 && plain[0] == "dump" && layout) return dump(plain[1], *layout);
    if (plain.size() == 3 && plain[0] == "load" && layout) return load(plain[1], *layout, plain[2]);
    std::fputs(kUsage, stderr);
    return 2;
}
