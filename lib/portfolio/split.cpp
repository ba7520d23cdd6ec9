/*
 * Rewrites stored prices, quantities and volumes for a stock split, and takes such a split back
 * later. Applying and undoing share one path: lock the data directory, roll back an operation that
 * was cut short, read the list of applied splits, plan the changes in memory, then hand them to
 * run_operation. Planning collects its problems in the result, and nothing is written when there
 * is one or on a dry run. A change carries the bytes before and after it: the journal keeps the
 * former for a rollback, and the list keeps both for a later undo. The journal has to be on disk
 * before the first write and is removed last, because its presence is what marks an operation as
 * unfinished.
 */
#include "portfolio/split.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "base/installation_settings.h"
#include "base/settings.h"
#include "base/text_buffer.h"
#include "platform/clock.h"
#include "portfolio/portfolio_records.h"
#include "platform/file_services.h"
#include "storage/block_file.h"
#include "storage/codec.h"
#include "storage/isam.h"
#include "storage/pager.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"
#include "texts/day_number.h"

namespace {

constexpr const char* kListName = "SPLITS.LST";
constexpr const char* kJournalName = "SPLITS.JNL";
constexpr int64_t kLeastFormStep = 625;       // 1/16 in ten-thousandths
constexpr int64_t kLargestPrice = 327679999;  // 32767.9999
// The highest volume a split may produce, 2^24 - 1; split_day_record refuses a day that would go
// above it.
constexpr int64_t kLargestVolume = 16777215;
// Price files are read whole into memory, so a longer one (above 4 MiB) is refused rather than
// loaded.
constexpr int64_t kMaxPriceFileBytes = int64_t{4} << 20;
// Byte offsets within a transaction record. The four prices go through price_units and
// put_price_units; the quantity and the units are 16-bit signed numbers, which is where the limit
// of 32767 for a new count comes from.
constexpr size_t kPriceAt = 14, kCurrentAt = 33, kHighestAt = 37, kLowestAt = 41, kQuantityAt = 12, kUnitsAt = 47;

// Holds the product in scaled, which can pass 64 bits before the division brings it back. The
// __extension__ mark lets this non-standard type through pedantic warnings.
__extension__ typedef __int128 Wide;

DayNumber today() {
    const ClockReading now = clock_now();
    return day_from_date(now.year, now.month, now.day);
}

// a * m / d rounded half up (a, m, d non-negative), and whether the exact
// value lies above the result.
int64_t scaled(int64_t a, int64_t m, int64_t d, bool& exact_above) {
    // For example 100000 x 1 / 3 gives 33333, and 33333 x 3 = 99999 lies below 100000, so
    // exact_above is true. 100001 x 1 / 2 gives 50001, and 50001 x 2 = 100002 lies above 100001,
    // so it is false.
    const Wide n = Wide{a} * m;
    const Wide r = (n + d / 2) / d;
    exact_above = r * d < n;
    return static_cast<int64_t>(r);
}

// Splits at any run of white space, so extra blanks or a carriage return at the line's end leave
// no trace in the words.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// --- files ----------------------------------------------------------------

// --- the portfolios -----------------------------------------------------------

void close_pair() { isam_call('C', nullptr, 0, {}, {}, {}, 0); }

std::string transaction_name(const std::string& account, const std::string& number) {
    return "account " + account + ", transaction " + number;
}

// --- the price file ---------------------------------------------------------

bool read_price_image(const std::string& path, std::vector<uint8_t>& image, std::string& problem) {
    BlockFile f = open_existing_file(path, OpenMode::read_only);
    // A file that does not open gets length -1 and so fails the same test as one that is too
    // short. Requiring a full block lets callers decode the header from the image without a check
    // of their own.
    const int64_t length = f.is_open() ? file_length(f) : -1;
    if (length < static_cast<int64_t>(kBlockSize) || length > kMaxPriceFileBytes) {
        problem = path + " cannot be read as a price file";
        return false;
    }
    image.assign(static_cast<size_t>(length), 0);
    // A short read counts as a failure; otherwise the zeros the image was filled with would pass
    // for records.
    if (pread_all(f.fd(), 0, image) != length) {
        problem = path + " cannot be read";
        return false;
    }
    return true;
}

// --- the list and the journal ---------------------------------------------------

std::string split_heading(const AppliedSplit& s) {
    // Five words on the line: the mark, the symbol, the ratio, the split day and the day it was
    // applied. parse_list takes a heading only with exactly this count.
    return "split " + s.key.symbol + " " + split_ratio_text(s.key.ratio) + " " + iso_date_text(s.key.day) + " " +
           iso_date_text(s.applied_on) + "\n";
}

// The inverse of parse_list. Each split is its heading, its d and t lines and a closing dot, and
// the dot is what lets the reader tell a complete entry from one cut off. No splits give an empty
// text, which run_operation takes as the order to remove the list.
std::string list_text(const std::vector<AppliedSplit>& splits) {
    std::string text;
    for (const AppliedSplit& s : splits) {
        text += split_heading(s);
        for (const SplitDayChange& d : s.days)
            text += "d " + std::to_string(d.record) + " " + hex_text(d.before) + " " + hex_text(d.after) + "\n";
        for (const SplitTransactionChange& t : s.transactions)
            text += "t " + t.account + " " + t.number + " " + hex_text(t.before) + " " + hex_text(t.after) + "\n";
        text += ".\n";
    }
    return text;
}

// Reads strictly: an unknown line, a wrong word count or a line out of place fails the whole list,
// since an undo relies on these bytes. `open` is true between a heading and its dot, so d and t
// lines are taken only there and splits.back() always exists for them. After a failure `splits`
// may hold the entries read so far.
bool parse_list(const std::string& text, std::vector<AppliedSplit>& splits, std::string& problem) {
    splits.clear();
    std::istringstream in(text);
    int line_number = 0;
    bool open = false;
    auto fail = [&] {
        problem = data_path(kListName) + " is damaged at line " + std::to_string(line_number) +
                  ": the applied splits cannot be read";
        return false;
    };
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        const std::vector<std::string> w = words_of(line);
        // Blank lines are skipped but still counted, so the number in the message matches the
        // file.
        if (w.empty()) continue;
        if (w[0] == "split" && w.size() == 5 && !open) {
            AppliedSplit s;
            s.key.symbol = w[1];
            if (!parse_split_ratio(w[2], s.key.ratio) || !storable_day_from_iso_text(w[3], s.key.day) ||
                !storable_day_from_iso_text(w[4], s.applied_on))
                return fail();
            splits.push_back(s);
            open = true;
        } else if (w[0] == "d" && w.size() == 4 && open) {
            SplitDayChange d;
            d.record = std::atoi(w[1].c_str());
            if (d.record < 0 || !bytes_from_hex(w[2], d.before) || !bytes_from_hex(w[3], d.after)) return fail();
            splits.back().days.push_back(d);
        } else if (w[0] == "t" && w.size() == 5 && open) {
            SplitTransactionChange t;
            t.account = w[1];
            t.number = w[2];
            if (portfolio_file_name(t.account).empty() || !bytes_from_hex(w[3], t.before) ||
                !bytes_from_hex(w[4], t.after))
                return fail();
            splits.back().transactions.push_back(t);
        } else if (w[0] == "." && w.size() == 1 && open) {
            open = false;
        } else {
            return fail();
        }
    }
    // A last split without its dot means that the file ends too early.
    if (open) return fail();
    return true;
}

// The journal: the bytes as they were before the operation.
//   orbsplit journal
//   symbol SYMBOL
//   list none | list HEX          the whole old SPLITS.LST
//   d RECORD HEX                  a price record
//   t ACCOUNT NUMBER HEX          a transaction
//   end
struct Journal {
    // Names the price file that the d records belong to; the transactions name their own accounts.
    std::string symbol;
    // False when there was no list before the operation; rollback then removes SPLITS.LST instead
    // of writing it back.
    bool list_existed = false;
    std::string list;
    std::vector<SplitDayChange> days;                  // before only
    std::vector<SplitTransactionChange> transactions;  // before only
};

std::string journal_text(const Journal& j) {
    std::string text = "orbsplit journal\nsymbol " + j.symbol + "\n";
    // Hex keeps the old list in a single word on one line, so its own line breaks cannot be taken
    // for lines of the journal.
    text +=
        j.list_existed
            ? "list " +
                  hex_text(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(j.list.data()), j.list.size())) +
                  "\n"
            : "list none\n";
    for (const SplitDayChange& d : j.days) text += "d " + std::to_string(d.record) + " " + hex_text(d.before) + "\n";
    for (const SplitTransactionChange& t : j.transactions)
        text += "t " + t.account + " " + t.number + " " + hex_text(t.before) + "\n";
    return text + "end\n";
}

// Adds to `j`, so the caller passes a fresh Journal. The first line must match exactly and "end"
// must be the last one: without it the text was cut off, and anything after it, even a blank line,
// is refused. Rolling back from half a journal would leave some records changed.
bool parse_journal(const std::string& text, Journal& j) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "orbsplit journal") return false;
    bool ended = false;
    while (std::getline(in, line)) {
        const std::vector<std::string> w = words_of(line);
        if (ended || w.empty()) return false;
        if (w[0] == "symbol" && w.size() == 2) {
            j.symbol = w[1];
        } else if (w[0] == "list" && w.size() == 2) {
            j.list_existed = w[1] != "none";
            if (j.list_existed) {
                // Two hex digits make one byte, so the word "0a0b" gives a list of two bytes. The
                // length must be set first because bytes_from_hex fills the span it is given.
                j.list.assign(w[1].size() / 2, '\0');
                if (!bytes_from_hex(w[1], std::span<uint8_t>(reinterpret_cast<uint8_t*>(j.list.data()), j.list.size())))
                    return false;
            }
        } else if (w[0] == "d" && w.size() == 3) {
            SplitDayChange d;
            d.record = std::atoi(w[1].c_str());
            if (d.record < 0 || !bytes_from_hex(w[2], d.before)) return false;
            j.days.push_back(d);
        } else if (w[0] == "t" && w.size() == 4) {
            SplitTransactionChange t;
            t.account = w[1];
            t.number = w[2];
            if (portfolio_file_name(t.account).empty() || !bytes_from_hex(w[3], t.before)) return false;
            j.transactions.push_back(t);
        } else if (w[0] == "end" && w.size() == 1) {
            ended = true;
        } else {
            return false;
        }
    }
    return ended;
}

// --- writing -----------------------------------------------------------------------

// Writes each record's `pick` bytes into the price file; records whose bytes
// are there already are not written.
template <typename Pick>
bool write_days(const std::string& symbol, const std::vector<SplitDayChange>& days, Pick pick, std::string& problem) {
    // A split without a price file has no day changes, so neither the operation nor its rollback
    // may fail here for want of that file.
    if (days.empty()) return true;
    const std::string path = price_file_name(symbol);
    BlockFile f = path.empty() ? BlockFile{} : open_existing_file(path, OpenMode::read_write);
    if (!f.is_open()) {
        problem = "the price file of " + symbol + " cannot be opened";
        return false;
    }
    std::vector<uint8_t> image;
    if (!read_price_image(path, image, problem)) return false;
    const std::vector<uint8_t> original = image;
    // The new bytes go into the image in memory first. A record beyond the end of the file
    // therefore stops the work before anything has been written.
    for (const SplitDayChange& d : days) {
        const size_t at = day_record_offset(d.record);
        if (at + kDayRecordSize > image.size()) {
            problem = path + " is shorter than the split's records";
            return false;
        }
        const auto& bytes = pick(d);
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Compares and writes whole blocks, starting after the header block, which is never written
    // here. If only two records in one block differ, one block is written; repeating a finished
    // write finds no difference and writes nothing.
    for (size_t from = kBlockSize; from < image.size(); from += kBlockSize) {
        const size_t count = std::min(kBlockSize, image.size() - from);
        const auto a = image.begin() + static_cast<std::ptrdiff_t>(from);
        if (std::equal(a, a + static_cast<std::ptrdiff_t>(count), original.begin() + static_cast<std::ptrdiff_t>(from)))
            continue;
        if (pwrite_all(f.fd(), static_cast<int64_t>(from), std::span<const uint8_t>(&*a, count)) !=
            static_cast<int>(count)) {
            problem = path + " cannot be written";
            return false;
        }
    }
    // Forces the blocks to disk only when the installation's power_loss setting asks for it;
    // otherwise the system writes them in its own time.
    if (installation_settings().power_loss) ::fsync(f.fd());
    return true;
}

// Stores `pick` of each transaction, one account at a time with its pair
// held. expect (when given) is what each record must hold before: another
// program's change meanwhile stops the operation.
template <typename Pick, typename Expect>
bool write_transactions(const std::vector<SplitTransactionChange>& changes, Pick pick, Expect expect,
                        std::string& problem) {
    // Grouping by account opens each portfolio once. The map holds pointers into `changes`, which
    // must stay unmodified until the loop ends.
    std::map<std::string, std::vector<const SplitTransactionChange*>> by_account;
    for (const SplitTransactionChange& c : changes) by_account[c.account].push_back(&c);
    for (const auto& entry : by_account) {
        // Named copies: the lambda below may not capture structured bindings (clang).
        const std::string& account = entry.first;
        const std::vector<const SplitTransactionChange*>& list = entry.second;
        std::string base = portfolio_base(account);
        // The account's records change in one commit of its pair.
        if (isam_call('O', base.data(), 0, {}, {}, {}, 0) < 0) {
            close_pair();
            problem = "the portfolio of account " + account + " cannot be written";
            return false;
        }
        // The commit covers one account, not the whole split: when the second account fails, the
        // first is already stored. Putting that one back is the work of the journal, through
        // rollback.
        const int16_t done = isam_batch([&]() -> int16_t {
            for (const SplitTransactionChange* c : list) {
                std::array<char, 32> key{};
                copy_to_buffer(key, c->number);
                TransactionFields f;
                const int16_t found = f.call('G', key.data());
                const auto* wanted = expect(*c);
                // With an expectation the record must exist and match it byte for byte. A null
                // `wanted` turns the comparison off, and a missing record then falls through to
                // the next test and is skipped.
                if (found < 0 || (wanted && (found != 1 || f.record() != *wanted))) {
                    problem = transaction_name(account, c->number) + " was changed by another program meanwhile";
                    return -1;
                }
                if (found != 1 || f.record() == pick(*c)) continue;  // deleted since, or as wanted already
                f.set(pick(*c));
                if (f.call('S', key.data()) < 0) {
                    problem = transaction_name(account, c->number) + " cannot be stored";
                    return -1;
                }
            }
            return 1;
        });
        if (done != 1) {
            close_pair();
            // The batch function names the transaction when it fails itself; the general text
            // serves only when the batch failed without such a message.
            if (problem.empty()) problem = "the portfolio of account " + account + " cannot be written";
            return false;
        }
        close_pair();
    }
    return true;
}

// Puts back prices, transactions and the list, and removes the journal last. A failure on the way
// leaves the journal in place, so the next recovery starts again from the top. Repeating is
// harmless because whole old bytes are stored, not values scaled back.
int rollback(const Journal& j, std::string& problem) {
    if (!write_days(
            j.symbol, j.days, [](const SplitDayChange& d) -> const auto& { return d.before; }, problem))
        return 0;
    // No expectation during a rollback: depending on how far the operation came, a record holds
    // its old or its new bytes, and both are acceptable.
    const auto none = [](const SplitTransactionChange&) -> const std::array<uint8_t, kTransactionRecordLength>* {
        return nullptr;
    };
    if (!write_transactions(
            j.transactions, [](const SplitTransactionChange& t) -> const auto& { return t.before; }, none, problem))
        return 0;
    const std::string list = data_path(kListName);
    if (!(j.list_existed ? replace_data_file(list, j.list) : remove_data_file(list))) {
        problem = list + " cannot be written";
        return 0;
    }
    if (!remove_data_file(data_path(kJournalName))) {
        problem = data_path(kJournalName) + " cannot be removed";
        return 0;
    }
    return 1;
}

// The caller must hold the data directory lock, or the journal found could belong to an operation
// still running. `told` stays empty when there was nothing to do; it carries a message both after
// a rollback, with result 1, and after a failure, with result 0.
int recover_locked(std::string& told) {
    told.clear();
    const std::string path = data_path(kJournalName);
    std::string text;
    bool exists = false;
    if (!read_data_text(path, text, exists)) {
        told = path + " cannot be read: the split it belongs to is not rolled back";
        return 0;
    }
    // A journal left half-written never became SPLITS.JNL; nothing changed.
    ::unlink((resolve_path(path) + ".NEW").c_str());
    ::unlink((resolve_path(data_path(kListName)) + ".NEW").c_str());
    if (!exists) return 1;
    Journal j;
    // A damaged journal is left where it is. Later calls to split_apply and split_undo then stop
    // at recover_first, so no further split is put on top of half-changed files.
    if (!parse_journal(text, j)) {
        told = path + " is damaged: the split it belongs to is not rolled back";
        return 0;
    }
    std::string problem;
    if (!rollback(j, problem)) {
        told = "the split of " + j.symbol + " that was cut short cannot be rolled back: " + problem;
        return 0;
    }
    told = "the split of " + j.symbol + " that was cut short was rolled back";
    return 1;
}

// Runs an operation: its journal first, then its writes, then the list,
// then the journal removed. A failure on the way rolls back at once.
// An empty new list removes the list, as it was before the first split.
int run_operation(const Journal& j, const std::vector<SplitDayChange>& days,
                  const std::vector<SplitTransactionChange>& transactions, const std::string& new_list,
                  bool check_before, SplitResult& result) {
    // The old bytes must be stored before the first change, since from here on a stop at any point
    // is repaired from this file alone.
    if (!replace_data_file(data_path(kJournalName), journal_text(j))) {
        result.problems.push_back(data_path(kJournalName) + " cannot be written: nothing was changed");
        return 0;
    }
    std::string problem;
    // Apply asks for the check because its plan was made from records read earlier, which another
    // program may have stored anew since. Undo passes false, and its records are then written
    // without the comparison.
    const auto expect = [&](const SplitTransactionChange& t) -> const std::array<uint8_t, kTransactionRecordLength>* {
        return check_before ? &t.before : nullptr;
    };
    // The first failure ends the chain, so a price file that cannot be written leaves the
    // portfolios untouched.
    bool ok =
        write_days(
            j.symbol, days, [](const SplitDayChange& d) -> const auto& { return d.after; }, problem) &&
        write_transactions(
            transactions, [](const SplitTransactionChange& t) -> const auto& { return t.after; }, expect, problem);
    if (ok && !(new_list.empty() ? remove_data_file(data_path(kListName))
                                 : replace_data_file(data_path(kListName), new_list))) {
        problem = data_path(kListName) + " cannot be written";
        ok = false;
    }
    // Removing the journal completes the operation. Until then a new start would roll everything
    // back, even though the prices, transactions and list are already written.
    if (ok && remove_data_file(data_path(kJournalName))) return 1;
    if (problem.empty()) problem = data_path(kJournalName) + " cannot be removed";
    std::string told;
    // Reads the journal back from disk and undoes whatever was written, by the same way as after
    // an interruption.
    if (!recover_locked(told)) problem += "; " + told;
    result.problems.push_back(problem + ": nothing was changed");
    return 0;
}

// Hands out the raw text beside the parsed splits, because the journal keeps the old list byte for
// byte rather than a list written anew.
bool read_applied(std::vector<AppliedSplit>& splits, std::string& text, bool& exists, std::string& problem) {
    if (!read_data_text(data_path(kListName), text, exists)) {
        problem = data_path(kListName) + " cannot be read";
        return false;
    }
    return parse_list(text, splits, problem);
}

// The changes of the price file for a split; problems name the days.
void plan_days(const SplitKey& key, std::vector<SplitDayChange>& days, SplitResult& result) {
    const std::string path = price_file_name(key.symbol);
    if (path.empty() || file_exists(path) != 1) {
        // A missing price file is a note and not a problem, so the split goes on with the
        // transactions alone.
        result.notes.push_back("no price file for " + key.symbol + ": only the transactions change");
        return;
    }
    std::vector<uint8_t> image;
    std::string problem;
    if (!read_price_image(path, image, problem)) {
        result.problems.push_back(problem);
        return;
    }
    TickerHeader header;
    decode_ticker_header(std::span<const uint8_t, kBlockSize>(image.data(), kBlockSize), header);
    if (!header.has_marker) {
        result.problems.push_back(path + " is not a price file (no ZQVTZ marker)");
        return;
    }
    // The number of records before the split day; that day and later ones are already in the new
    // terms. With a first day on a Monday and a split on the next Monday, the difference is 5
    // trading days and records 0 to 4 change. A split on or before the first day gives 0 or less,
    // and the loop does not run.
    const int32_t end = int32_t{trading_day_index(key.day)} - trading_day_index(header.first_day);
    for (int32_t k = 0; k < end && day_record_offset(k) + kDayRecordSize <= image.size(); ++k) {
        SplitDayChange d;
        d.record = k;
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(day_record_offset(k)), kDayRecordSize,
                    d.before.begin());
        d.after = d.before;
        std::string why;
        // Goes on after a day that cannot be converted, so that one run names all such days. The
        // problem recorded here keeps split_apply from writing.
        if (!split_day_record(d.after, key.ratio, why)) {
            result.problems.push_back(key.symbol + " " + iso_date_text(record_day(header.first_day, k)) + ": " + why);
            continue;
        }
        // Blank days come back unchanged and are left out, which keeps them out of the journal,
        // the list and the count.
        if (d.after != d.before) days.push_back(d);
    }
}

// The changes of the open transactions of the ticker in every portfolio.
void plan_transactions(const SplitKey& key, std::vector<SplitTransactionChange>& changes, SplitResult& result) {
    for (const std::string& account : portfolio_accounts()) {
        std::vector<PortfolioRecord> records;
        std::string problem;
        // A portfolio that cannot be read blocks the split as a whole; otherwise its transactions
        // would keep the old terms beside converted prices.
        if (!read_portfolio_records(account, records, problem)) {
            result.problems.push_back(problem);
            continue;
        }
        for (const PortfolioRecord& record : records) {
            const Transaction t = decode_transaction(record.bytes);
            // Closed transactions keep their figures. One dated on the split day or later was
            // entered in the new terms, so converting it would apply the ratio twice.
            if (t.status != 'A' || t.date >= key.day || !equal_ignoring_case(t.ticker.data(), key.symbol)) continue;
            // Both copies start as the stored bytes; split_transaction_record then changes only
            // the second.
            SplitTransactionChange c{account, record.number, record.bytes, record.bytes};
            std::string why;
            if (!split_transaction_record(c.after, key.ratio, key.day, split_changes_units(t, key.ratio), why))
                result.problems.push_back(transaction_name(account, c.number) + " (" + t.ticker.data() + "): " + why);
            else changes.push_back(c);
        }
    }
}

void count(const std::vector<SplitDayChange>& days, const std::vector<SplitTransactionChange>& tx,
           SplitResult& result) {
    result.days = static_cast<int>(days.size());
    result.transactions = static_cast<int>(tx.size());
    // Counts distinct accounts: transactions in accounts A, B and A sort to A, A, B, and unique
    // leaves two.
    std::vector<std::string> accounts;
    for (const SplitTransactionChange& t : tx) accounts.push_back(t.account);
    std::sort(accounts.begin(), accounts.end());
    result.accounts = static_cast<int>(std::unique(accounts.begin(), accounts.end()) - accounts.begin());
}

bool check_symbol(std::string_view symbol, SplitResult& result) {
    if (price_symbol_usable(symbol)) return true;
    result.problems.push_back("\"" + std::string(symbol) +
                              "\" is not a security symbol (1 to 8 letters, digits or \"-\")");
    return false;
}

bool recover_first(SplitResult& result) {
    std::string told;
    // Success can carry a message too, namely that an earlier split was rolled back; it goes to
    // the notes so that the operation continues.
    if (recover_locked(told)) {
        if (!told.empty()) result.notes.push_back(told);
        return true;
    }
    result.problems.push_back(told);
    return false;
}

// Under the lock: an interrupted operation finished or undone first, then the list of applied splits read.
bool recover_and_read_applied(const DataDirectoryLock& lock, std::vector<AppliedSplit>& applied, std::string& list,
                              bool& list_exists, SplitResult& result) {
    if (!lock.held()) {
        result.problems.push_back("the data directory cannot be locked");
        return false;
    }
    // Recovery has to come before the list is read, because a rollback may replace the list or
    // remove it.
    if (!recover_first(result)) return false;
    std::string problem;
    if (!read_applied(applied, list, list_exists, problem)) {
        result.problems.push_back(problem);
        return false;
    }
    return true;
}

// The price days an undo puts back: the bytes from before the split where the split's bytes are still
// there, else the value moved back by the inverse ratio. False when the price file cannot be read.
bool plan_undo_days(const std::string& symbol, const AppliedSplit& split, const SplitRatio& inverse,
                    std::vector<SplitDayChange>& days, SplitResult& result) {
    if (split.days.empty()) return true;
    std::vector<uint8_t> image;
    std::string problem;
    const std::string path = price_file_name(symbol);
    if (!read_price_image(path, image, problem)) {
        result.problems.push_back(problem);
        return false;
    }
    for (const SplitDayChange& d : split.days) {
        SplitDayChange u;
        u.record = d.record;
        // A record that now lies beyond the end of the file has nothing to put back and is passed
        // over.
        if (day_record_offset(d.record) + kDayRecordSize > image.size()) continue;
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(day_record_offset(d.record)), kDayRecordSize,
                    u.before.begin());
        u.after = d.before;
        // The saved bytes are exact, while scaling back is not: 10.0000 at 3:1 becomes 3.3333, and
        // times 3 that gives 9.9999. The inverse ratio is therefore used only when the record has
        // changed since the split, where the old bytes would overwrite the newer figures.
        if (u.before != d.after) {
            u.after = u.before;
            std::string why;
            if (!split_day_record(u.after, inverse, why))
                result.problems.push_back(symbol + " record " + std::to_string(d.record) + ": " + why);
        }
        if (u.after != u.before) days.push_back(u);
    }
    return true;
}

// The transactions an undo puts back, by the same rule as the days; one no longer there is a note.
std::vector<SplitTransactionChange> plan_undo_transactions(const AppliedSplit& split, const SplitRatio& inverse,
                                                           SplitResult& result) {
    std::vector<SplitTransactionChange> transactions;
    for (const SplitTransactionChange& t : split.transactions) {
        std::string base = portfolio_base(t.account);
        if (const std::string damage = isam_damage(base); !damage.empty()) {
            result.problems.push_back("the portfolio of account " + t.account + " is damaged: " + damage);
            continue;
        }
        std::array<char, 32> key{};
        copy_to_buffer(key, t.number);
        TransactionFields f;
        // Opens for reading only and folds a failed open into -1, so a portfolio that cannot be
        // read and a failed lookup share one branch. The pair is closed before the result is
        // looked at, so none of the paths below leaves it open.
        const int16_t found = isam_open_reading(base) < 0 ? int16_t{-1} : f.call('G', key.data());
        close_pair();
        if (found != 1) {
            if (found < 0) result.problems.push_back("the portfolio of account " + t.account + " cannot be read");
            else result.notes.push_back(transaction_name(t.account, t.number) + " is no longer there");
            continue;
        }
        // Takes over the account and the number; both byte fields are replaced at once, `before`
        // by what the record holds now.
        SplitTransactionChange u = t;
        u.before = f.record();
        u.after = t.before;
        if (u.before != t.after) {
            u.after = u.before;
            // The list does not say which count the split changed, so it is found from the saved
            // bytes: the units field differs only when the split went into the units per contract.
            // The inverse has to change the same field.
            const bool units_mode = get_s16(t.before, kUnitsAt) != get_s16(t.after, kUnitsAt);
            std::string why;
            if (!split_transaction_record(u.after, inverse, split.key.day, units_mode, why))
                result.problems.push_back(transaction_name(t.account, t.number) + ": " + why);
        }
        if (u.after != u.before) transactions.push_back(u);
    }
    return transactions;
}

}  // namespace

// Reads "3:2" as 3 new for 2 old. Each side is 1 to 1000, and at most four digits keep atoi within
// range. Equal sides are refused because they change nothing. The ratio is not reduced, so 4:2
// stays 4:2, and `ratio` is written only on success.
bool parse_split_ratio(std::string_view text, SplitRatio& ratio) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    auto number = [](std::string_view s, int32_t& v) {
        if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), is_digit)) return false;
        v = std::atoi(std::string(s).c_str());
        return v >= 1 && v <= 1000;
    };
    SplitRatio r;
    if (!number(text.substr(0, colon), r.to) || !number(text.substr(colon + 1), r.from) || r.to == r.from) return false;
    ratio = r;
    return true;
}

std::string split_ratio_text(SplitRatio ratio) { return std::to_string(ratio.to) + ":" + std::to_string(ratio.from); }

bool split_changes_units(const Transaction& t, SplitRatio ratio) {
    // For these two types a ratio that is not a whole multiple goes into the units: 3:2 leaves the
    // remainder 1 and changes them, while 2:1 leaves 0 and changes the quantity. A reverse split
    // such as 1:10 also leaves a remainder and changes the units.
    return (t.security_type == 'E' || t.security_type == 'I') && ratio.to % ratio.from != 0;
}

// Changes one count and up to four prices, and leaves the entry total as it is. The record is
// written only after the checks have passed, so a false result leaves its bytes untouched.
bool split_transaction_record(std::array<uint8_t, kTransactionRecordLength>& record, SplitRatio ratio, DayNumber day,
                              bool units_mode, std::string& why) {
    const Transaction t = decode_transaction(record);
    const size_t count_at = units_mode ? kUnitsAt : kQuantityAt;
    // A record without units of its own counts with the default of its type, and the new number is
    // then stored in the record.
    const int64_t count = units_mode ? (t.units > 0 ? t.units : default_units(t.security_type)) : t.quantity;
    const char* what = units_mode ? "units per contract" : "quantity";
    // Fractions are refused, not rounded: 100 at 3:2 becomes 150, but 15 would become 22.5. The
    // product is tested before the division, since 15 / 2 alone would already lose the half.
    if ((count * ratio.to) % ratio.from != 0) {
        why = std::string(what) + " " + std::to_string(count) + " times " + split_ratio_text(ratio) +
              " is not a whole number";
        return false;
    }
    const int64_t new_count = count * ratio.to / ratio.from;
    // After the test for a whole number, a result below 1 can only come from a count that was zero
    // or negative.
    if (new_count > 32767 || new_count < 1) {
        why = std::string(what) + " " + std::to_string(count) + " would become " + std::to_string(new_count) +
              (new_count > 32767 ? ", above 32767" : "");
        return false;
    }
    std::array<int64_t, 4> units{};
    const std::array<size_t, 4> at{kPriceAt, kCurrentAt, kHighestAt, kLowestAt};
    const std::array<const char*, 4> names{"price", "current price", "highest", "lowest"};
    // A current price taken on or after the split day is in the new terms
    // already; the highest and lowest then take it in, as the price update
    // would.
    const bool current_new = t.price_date >= day;
    for (size_t i = 0; i < at.size(); ++i) {
        const int64_t v = price_units(record, at[i]);
        units[i] = v;
        // A price of zero or less is not converted and keeps its value.
        if (v <= 0 || (i == 1 && current_new)) continue;
        bool above = false;
        // Prices move against the count, so the ratio is turned round: at 2:1 a price of 50.0000
        // is 500000 x 1 / 2 = 250000, or 25.0000. The limits are tested on this result, before
        // storable_units turns it into a value the record can hold.
        const int64_t n = scaled(v, ratio.from, ratio.to, above);
        if (n < kLeastFormStep || n > kLargestPrice) {
            char text[64];
            std::snprintf(text, sizeof text, "%s %.4f would become %.4f, %s", names[i],
                          static_cast<double>(v) / 10000.0, static_cast<double>(n) / 10000.0,
                          n < kLeastFormStep ? "below 1/16" : "above 32767.9999");
            why = text;
            return false;
        }
        units[i] = storable_units(n, above);
    }
    // At 2:1 a highest of 60 and a lowest of 40 become 30 and 20. A current price of 32 from after
    // the split then raises the highest to 32 and leaves the lowest at 20. This must follow the
    // loop, as old and new terms cannot be compared. Without a lowest the current price becomes
    // it.
    if (current_new && units[1] > 0) {
        units[2] = std::max(units[2], units[1]);
        units[3] = units[3] > 0 ? std::min(units[3], units[1]) : units[1];
    }
    // Only a price whose value changed is stored again, so the bytes of the others stay as they
    // were.
    for (size_t i = 0; i < at.size(); ++i)
        if (units[i] != price_units(record, at[i])) put_price_units(record, at[i], units[i]);
    put_s16(record, count_at, static_cast<int32_t>(new_count));
    return true;
}

bool split_day_record(std::array<uint8_t, kDayRecordSize>& record, SplitRatio ratio, std::string& why) {
    DayRecord day;
    decode_day_record(record, day);
    // A blank day or one without a close has nothing to convert; true with the record unchanged
    // lets the planners leave it out.
    if (day.high_whole == kBlankWhole || day.close <= 0) return true;
    std::array<int64_t, 3> units{};
    const std::array<const char*, 3> names{"high", "low", "close"};
    for (size_t i = 0; i < 3; ++i) {
        // A price is a signed 16-bit whole part followed by a 16-bit fraction in ten-thousandths:
        // 12 and 5000 give 125000, which is 12.5000.
        const int64_t v = int64_t{get_s16(record, i * 4)} * 10000 + get_u16(record, i * 4 + 2);
        bool above = false;
        units[i] = v <= 0 ? v : scaled(v, ratio.from, ratio.to, above);
        // A positive price must not turn into 0, which would read as no price. At 3:1 the smallest
        // price 0.0001 gives (1 + 1) / 3 = 0 and is refused; at 2:1 it gives 1 and stays. The
        // upper limit matters for reverse splits, which raise prices.
        if (v > 0 && (units[i] == 0 || units[i] > kLargestPrice)) {
            char text[64];
            std::snprintf(text, sizeof text, "%s %.4f would become %.4f, %s", names[i],
                          static_cast<double>(v) / 10000.0, static_cast<double>(units[i]) / 10000.0,
                          units[i] == 0 ? "which rounds to 0" : "above 32767.9999");
            why = text;
            return false;
        }
    }
    bool above = false;
    // Volume follows the number of shares, so it uses the ratio the right way round: 1000 traded
    // at 2:1 become 2000. The direction of the rounding is not used here.
    const int64_t volume = scaled(day.volume, ratio.to, ratio.from, above);
    if (volume > kLargestVolume) {
        why = "volume " + std::to_string(day.volume) + " would become " + std::to_string(volume) + ", above 16,777,215";
        return false;
    }
    // The record is changed only from here on, after the prices and the volume have passed, so a
    // refused day keeps its bytes. The three prices take four bytes each, which puts the volume at
    // 12.
    for (size_t i = 0; i < 3; ++i)
        if (units[i] > 0) encode_record_price(record, i * 4, static_cast<int32_t>(units[i]));
    encode_record_volume(record, 12, static_cast<uint32_t>(volume));
    return true;
}

// Takes no lock and starts no recovery; it shows the list as it stands on disk.
int split_list(std::vector<AppliedSplit>& splits, std::string& problem) {
    std::string text;
    bool exists = false;
    return read_applied(splits, text, exists, problem) ? 1 : 0;
}

int split_recover(std::string& told) {
    told.clear();
    // Leaves without touching the lock in the usual case, when there is neither a journal nor a
    // half-written one to clear away.
    if (file_exists(data_path(kJournalName)) != 1 && file_exists(data_path(std::string(kJournalName) + ".NEW")) != 1)
        return 1;
    const DataDirectoryLock lock(false);
    if (!lock.held()) return 1;  // an operation is running: its journal is live
    return recover_locked(told);
}

int split_apply(const SplitKey& key_given, bool dry_run, SplitResult& result) {
    result = SplitResult{};
    SplitKey key = key_given;
    // The list is searched by exact comparison, so the symbol must have one spelling before it is
    // looked up or stored.
    key.symbol = ascii_upper_text(key.symbol);
    if (!check_symbol(key.symbol, result)) return 0;
    const DataDirectoryLock lock(true);
    std::vector<AppliedSplit> applied;
    std::string list;
    bool list_exists = false;
    if (!recover_and_read_applied(lock, applied, list, list_exists, result)) return 0;
    // The same symbol and day are refused whatever the ratio, since a second run would scale the
    // converted records again. Correcting a wrong ratio means undoing the split first.
    for (const AppliedSplit& s : applied)
        if (s.key.symbol == key.symbol && s.key.day == key.day) {
            result.problems.push_back("the split of " + key.symbol + " on " + iso_date_text(key.day) + " (" +
                                      split_ratio_text(s.key.ratio) + ") was applied on " +
                                      iso_date_text(s.applied_on) + " already");
            return 0;
        }
    AppliedSplit split;
    split.key = key;
    split.applied_on = today();
    plan_days(key, split.days, result);
    plan_transactions(key, split.transactions, result);
    // Counted before the problems are looked at, so a dry run and a refused split also report how
    // much would change.
    count(split.days, split.transactions, result);
    if (!result.problems.empty()) return 0;
    if (dry_run) return 1;
    // Takes the list text as it was read; the new split is added only to the parsed copy, from
    // which the new list is written.
    Journal j{key.symbol, list_exists, list, split.days, split.transactions};
    applied.push_back(split);
    return run_operation(j, split.days, split.transactions, list_text(applied), true, result);
}

int split_undo(std::string_view symbol_given, DayNumber day, bool dry_run, SplitResult& result) {
    result = SplitResult{};
    const std::string symbol = ascii_upper_text(std::string(symbol_given));
    if (!check_symbol(symbol, result)) return 0;
    const DataDirectoryLock lock(true);
    std::vector<AppliedSplit> applied;
    std::string list;
    bool list_exists = false;
    if (!recover_and_read_applied(lock, applied, list, list_exists, result)) return 0;
    const auto it = std::find_if(applied.begin(), applied.end(),
                                 [&](const AppliedSplit& s) { return s.key.symbol == symbol && s.key.day == day; });
    if (it == applied.end()) {
        result.problems.push_back("no split of " + symbol + " on " + iso_date_text(day) + " was applied");
        return 0;
    }
    // A 3:1 split is undone as 1:3. This copy also stays valid when the entry is erased below.
    const SplitRatio inverse{it->key.ratio.from, it->key.ratio.to};
    // What the files hold now, and what the undo puts there.
    std::vector<SplitDayChange> days;
    if (!plan_undo_days(symbol, *it, inverse, days, result)) return 0;
    const std::vector<SplitTransactionChange> transactions = plan_undo_transactions(*it, inverse, result);
    count(days, transactions, result);
    if (!result.problems.empty()) return 0;
    if (dry_run) return 1;
    // Both plans read the entry through `it`, so they must be finished before the erase makes it
    // invalid.
    applied.erase(it);
    // The journal of an undo holds the bytes as they are with the split applied, so an undo that
    // is cut short returns to the applied split. Its list still contains the entry.
    Journal j{symbol, list_exists, list, days, transactions};
    const std::string new_list = list_text(applied);
    return run_operation(j, days, transactions, new_list, false, result);
}
