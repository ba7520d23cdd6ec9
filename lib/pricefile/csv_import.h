// Importing daily prices of one security from CSV exports into its price
// file.
//
// Accepted input: a header row naming the columns in any order and case,
// brackets and punctuation ignored ("Date", "<DATE>", "Close/Last", "Vol.");
// the close may be named "Close", "Close/Last", "Last" or "Price"; "Adj Close"
// and unknown columns are ignored unless adjusted closes are asked for.
// Dates YYYY-MM-DD (also with "/" or "."), YYYYMMDD or MM/DD/YYYY, a time
// after the date ignored. Separators comma, semicolon or tab, chosen from the
// header row. Quoted fields, a UTF-8 byte-order mark, currency signs and
// thousands separators. The decimal mark is the one the price and volume
// cells show beyond doubt ("1,240.50", "12,5"); when they show none or both,
// a lone dot is the decimal mark, and so is a lone comma with a semicolon or
// tab separator. Rows may come oldest or newest first; rows
// whose close is empty or "null" are skipped.
//
// A row that cannot be stored faithfully is left out and reported with its
// line number: a malformed line or date, a weekend date, a price below 0 or
// above 32767.9999 (as written, before rounding), a positive price that
// rounds to 0, a high below the low, a volume above 16,777,215 (after
// the volume scale) or with a fraction. Prices are kept to the nearest
// ten-thousandth, the resolution of a price file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/orb_types.h"
#include "pricefile/pricefile.h"

inline constexpr int32_t kMaxRecordPrice = 327679999;  // 32767.9999 in ten-thousandths
inline constexpr uint32_t kMaxRecordVolume = 16777215;

// How a date written with the day and the month before the year
// (03/04/2026) is read: chosen from the file (automatic) or given.
// Year-first dates (2026-04-03, 20260403) read the same in every order;
// with ymd the others are refused.
enum class DateOrder { automatic, dmy, mdy, ymd };

struct ImportOptions {
    bool adjusted_close = false;  // take "Adj Close" as the close
    uint32_t volume_scale = 1;    // volumes are divided by this, rounded
    bool rebuild = false;         // days before the first day move the first day back
    DateOrder date_order = DateOrder::automatic;
    // Rows dated after this day are refused (orbimport: today); none when unset.
    std::optional<DayNumber> latest_day;
};

// One row read from the CSV, in the units of a DayRecord.
struct ImportRow {
    int line = 0;
    DayNumber day = 0;
    int32_t high = 0;  // ten-thousandths
    int32_t low = 0;
    int32_t close = 0;
    uint32_t volume = 0;
    std::string symbol;  // the row's security, in files that name it ("" when unusable)
    std::string ticker;  // the ticker as the file wrote it
    // Only the close is known (a price list): an existing record keeps its
    // high, low and volume, widened to take the close.
    bool close_only = false;
};

struct ImportProblem {
    int line = 0;  // 0: the file as a whole
    std::string message;
};

struct ParsedCsv {
    std::vector<ImportRow> rows;
    std::vector<ImportProblem> problems;
    int skipped = 0;  // empty or null rows
    char separator = ',';
    // The order day-month dates were read in, and, when it was chosen from
    // the file, which date (or which custom) decided it; empty when the file
    // writes no such date.
    DateOrder date_order = DateOrder::mdy;
    std::string date_order_note;
    bool header_found = false;
    bool names_securities = false;  // each row names its security
};

// A date cell of a price row: a weekday a price file can hold; false with
// the reason (without the line) otherwise. order: how a day-month date
// (03/04/2026, also with "." or "-") is read.
bool read_import_date(std::string_view cell, DayNumber& day, std::string& message, DateOrder order = DateOrder::mdy);
// A price cell in ten-thousandths, with the limits of a price row (below 0,
// above 32767.9999, a positive price that rounds to 0 are refused with the
// reason); nullopt with an empty message for an empty cell.
std::optional<int32_t> read_import_price(std::string_view cell, bool decimal_comma, const char* what,
                                         std::string& message);

// The symbol of a ticker in a file of many securities: upper case, a market
// suffix of two or three letters dropped ("aapl.us" is AAPL); empty when it
// cannot name a price file.
std::string price_symbol_of(std::string_view ticker);

// Reads the whole CSV text. Returns 1 when a header row with a date and a
// close column was found (the rows and the refused lines are then in out),
// otherwise 0 with the reason in out.problems.
int parse_price_csv(std::string_view text, const ImportOptions& options, ParsedCsv& out);

// A date cell as a DayNumber: 1 read, 0 not a date of the accepted forms or
// outside 1900-01-01 .. 2069-09-16. A day-month date is read in `order`
// (month first unless told).
int parse_csv_date(std::string_view cell, DayNumber& day, DateOrder order = DateOrder::mdy);
// "DD/MM/YYYY", "MM/DD/YYYY" or "YYYY-MM-DD".
const char* date_order_form(DateOrder order);

// Results of parse_csv_number.
inline constexpr int kNumberRead = 1;
inline constexpr int kNumberEmpty = 0;  // empty, "null", "-", "N/A"
inline constexpr int kNumberMalformed = -1;
inline constexpr int kNumberTooLarge = -2;
// A number cell (currency signs, thousands separators, a K/M/B suffix when
// allow_suffix) as an exact fraction: value = numerator / 10^decimals, sign
// separate. decimal_comma: a lone comma is the decimal mark (a lone dot
// always is). A number with both marks takes the later one as the decimal
// mark.
struct CsvNumber {
    bool negative = false;
    int64_t numerator = 0;
    int decimals = 0;
    int64_t multiplier = 1;  // 1000 for K, 10^6 for M, 10^9 for B
};
int parse_csv_number(std::string_view cell, bool decimal_comma, bool allow_suffix, CsvNumber& number);

// What an import did.
struct ImportSummary {
    int stored = 0;        // rows whose record was written with new bytes
    int unchanged = 0;     // rows whose record already held these values
    int refused = 0;       // rows left out (see problems)
    int skipped = 0;       // empty or null rows
    bool created = false;  // the price file was made by this import
    bool rebuilt = false;  // the first day was moved back
    DayNumber first_day = 0;
    DayNumber last_day = 0;
    std::string path;
    std::string symbol;
    std::vector<ImportProblem> problems;
};

// Applies rows to the bytes of a whole price file (header block first). The
// image grows by whole blocks as needed; a partial last block is completed
// with zeros. Rows before the first day are refused, or with options.rebuild
// the records are moved so that the oldest row becomes the first day (the
// header's descriptions kept). The header's last day becomes the newest day
// with a positive close when that is later. Returns 1, or 0 when the image is
// not a price file (no marker; nothing changed).
int apply_import_rows(std::vector<uint8_t>& image, const std::vector<ImportRow>& rows, const ImportOptions& options,
                      ImportSummary& summary);

// Descriptions for a price file that the import creates.
struct NewSecurity {
    std::string name;  // empty: the symbol
    std::string type_code = "S";
    std::string market;
    std::string group;
    std::string options = "N";
};

// Imports CSV text into the price file of symbol in the data directory,
// creating the file when it is missing (its first day the oldest imported
// day). Only blocks whose bytes change are written. Returns 1 when every
// row was stored (or was empty), 0 when rows were refused or nothing could
// be imported; the summary says which.
int import_price_csv(std::string_view symbol, std::string_view csv_text, const ImportOptions& options,
                     const NewSecurity& security, ImportSummary& summary);

// The same for rows read already (their problems in summary already).
int import_price_rows(std::string_view symbol, const std::vector<ImportRow>& rows, const ImportOptions& options,
                      const NewSecurity& security, ImportSummary& summary);
