/*
 * Closes all or part of an open transaction, undoes a close, works out realized gains and keeps
 * the income list. A closed transaction is spread over two keyed lists, so the order of writes
 * matters: a close stores its close record before it changes the portfolio, and an undo drops that
 * record after. The history looks up a close record only where the portfolio says closed.
 * isam_call is given no list to work on except at the open, so each list is opened in a scope that
 * ends before the next one opens.
 */
#include "portfolio/positions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "base/text_buffer.h"
#include "platform/file_services.h"
#include "portfolio/analysis.h"
#include "storage/codec.h"
#include "storage/isam.h"
#include "storage/isam_cursor.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"

namespace {

// A whole record as the one field of an isam_call: bounds {0, 0, length},
// the identity map, one buffer a byte longer than the record.
struct WholeRecord {
    std::array<char, kIsamMaxRecordSize + 1> text{};
    // ptr points into this object's own text, so a copy of a WholeRecord would still read and
    // write the buffer of the first one. Make a new one for each call instead of passing it by
    // value.
    std::array<char*, 2> ptr{nullptr, text.data()};
    std::array<int16_t, 3> bounds{0, 0, 0};
    static constexpr std::array<int16_t, 2> kMap{0, 1};
    int16_t length;
    explicit WholeRecord(int16_t len) : length(len) { bounds[2] = len; }
    int16_t call(char op, char* key) { return isam_call(op, key, 1, ptr, bounds, kMap, length); }
    std::span<uint8_t> bytes() { return {reinterpret_cast<uint8_t*>(text.data()), static_cast<size_t>(length)}; }
};

using Key = std::array<char, 32>;

Key key_of(std::string_view text) {
    Key k{};
    copy_to_buffer(k, text);
    return k;
}

// The keyed pair of one list, open for the object's lifetime.
class OpenList {
public:
    explicit OpenList(const std::string& name) {
        if (name.empty()) return;
        std::string base = data_path(name);
        // Only the open is given a name; the calls after it work on the pair that is open. Two
        // OpenLists must therefore not be alive at once.
        ok_ = isam_call('O', base.data(), 0, {}, {}, {}, 0) >= 0;
    }
    ~OpenList() { isam_call('C', nullptr, 0, {}, {}, {}, 0); }
    OpenList(const OpenList&) = delete;
    OpenList& operator=(const OpenList&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Gives 1 when found, 0 when there is no such number and a negative value on a failure; t changes
// only on 1. The portfolio must be the open list.
int16_t get_transaction(const std::string& number, Transaction& t) {
    WholeRecord r(kTransactionRecordLength);
    Key k = key_of(number);
    const int16_t got = r.call('G', k.data());
    if (got == 1)
        t = decode_transaction(
            std::span<const uint8_t, kTransactionRecordLength>(r.bytes().data(), kTransactionRecordLength));
    return got;
}

int16_t put_transaction(const std::string& number, const Transaction& t) {
    WholeRecord r(kTransactionRecordLength);
    encode_transaction(t, std::span<uint8_t, kTransactionRecordLength>(r.bytes().data(), kTransactionRecordLength));
    Key k = key_of(number);
    // 'S' adds a new key or replaces the record of an existing one, so callers take just a
    // negative result as a failure and check beforehand when a number must be free.
    return r.call('S', k.data());
}

// Works as get_transaction does, but on the close list, which must be the open one: both lists use
// the same numbers as keys.
int16_t get_close(const std::string& number, CloseRecord& c) {
    WholeRecord r(kCloseRecordLength);
    Key k = key_of(number);
    const int16_t got = r.call('G', k.data());
    if (got == 1)
        c = decode_close_record(std::span<const uint8_t, kCloseRecordLength>(r.bytes().data(), kCloseRecordLength));
    return got;
}

std::string number_text(int n) { return std::to_string(n); }

// Every record of the list `name` in key order, to `visit` with its key;
// nothing when the list does not exist. False when it could not be read to
// its end.
template <typename Visit>
bool walk_list(const std::string& name, int16_t length, Visit visit) {
    if (name.empty() || (file_exists(data_path(name + ".IDX")) == 0 && file_exists(data_path(name + ".DAT")) == 0))
        return true;
    const OpenList list(name);
    if (!list.ok()) return false;
    IsamCursor c(length);
    int16_t got = c.first();
    for (; got > 0; got = c.next()) visit(std::string(c.key()), c.record());
    // False comes after visit has already been given the records before the failure, so a caller
    // that needs the whole list must look at the result.
    return got >= 0;
}

// A free number for the closed part: the first after `from` not in the
// open portfolio, going from 9999 back to 1000. Empty when all are used.
std::string free_number(int from) {
    int candidate = from;
    // The <= makes one try for each number of the range: 1000 to 9999 are 9000 tries, one full
    // round, after which the search gives up.
    for (int tries = 0; tries <= kLastTransactionNumber - kFirstTransactionNumber; ++tries) {
        candidate = next_transaction_number(candidate);
        Transaction t;
        const int16_t got = get_transaction(number_text(candidate), t);
        if (got == 0) return number_text(candidate);
        if (got < 0) return {};
    }
    return {};
}

bool order_fits(const Transaction& t, const CloseOrder& o) {
    // A close on the day of entry passes. The test price > 0 also turns away a NaN, which compares
    // false with everything.
    return o.quantity >= 1 && o.quantity <= t.quantity && o.price > 0.0f && o.fees >= 0 && o.date >= t.date &&
           day_is_storable(o.date);
}

int16_t units_of(const Transaction& t) { return t.units > 0 ? t.units : default_units(t.security_type); }

// The close record of `quantity` units of `t` closed by `o`.
CloseRecord close_record_of(const Transaction& t, const CloseOrder& o, int16_t split_from) {
    CloseRecord c;
    c.date = o.date;
    c.price = o.price;
    // The fees go in as 0 because only the amount is wanted here; the close fees are kept apart in
    // the record and come in again in realized_gain.
    c.amount = compute_amount_and_total(t.direction, o.quantity, o.price, 0.0f, units_of(t)).amount;
    c.fees = o.fees;
    c.quantity = o.quantity;
    c.split_from = split_from;
    return c;
}

int16_t store_close(const std::string& account_code, const std::string& number, const CloseRecord& c) {
    // Opens the close list itself, so the caller must have let go of the portfolio by now.
    const OpenList list(close_list_name(account_code));
    if (!list.ok()) return kIsamFailed;
    WholeRecord r(kCloseRecordLength);
    encode_close_record(c, std::span<uint8_t, kCloseRecordLength>(r.bytes().data(), kCloseRecordLength));
    Key k = key_of(number);
    return r.call('S', k.data());
}

}  // namespace

void encode_close_record(const CloseRecord& c, std::span<uint8_t, kCloseRecordLength> record) {
    // Bytes 18 to 31 are written by no line below; the fill makes them zero whatever the buffer
    // held.
    std::fill(record.begin(), record.end(), uint8_t{0});
    put_s16(record, 0, c.date);
    put_price(record, 2, c.price);
    put_s32(record, 6, c.amount);
    put_s32(record, 10, c.fees);
    put_s16(record, 14, c.quantity);
    put_s16(record, 16, c.split_from);
}

CloseRecord decode_close_record(std::span<const uint8_t, kCloseRecordLength> record) {
    std::array<uint8_t, kCloseRecordLength> r{};
    std::copy(record.begin(), record.end(), r.begin());
    CloseRecord c;
    c.date = static_cast<DayNumber>(get_s16(r, 0));
    c.price = static_cast<float>(get_price(r, 2));
    // The cast brings the sign back: the stored bits 0xFFFFFF9C, read as unsigned, become -100
    // cents.
    c.amount = static_cast<int32_t>(get_u32(r, 6));
    c.fees = static_cast<int32_t>(get_u32(r, 10));
    c.quantity = static_cast<int16_t>(get_s16(r, 14));
    c.split_from = static_cast<int16_t>(get_s16(r, 16));
    return c;
}

std::string close_list_name(std::string_view account_code) {
    if (account_code.empty() || !is_safe_file_name(account_code)) return {};
    return "PFC" + std::string(account_code);
}

std::string income_list_name(std::string_view account_code) {
    if (account_code.empty() || !is_safe_file_name(account_code)) return {};
    return "PFI" + std::string(account_code);
}

int32_t cents_share(int32_t whole, int32_t part, int32_t quantity) {
    if (quantity <= 0) return 0;
    // The product is taken in 64 bits, since cents times units can pass the 32-bit range long
    // before the quotient does.
    const int64_t n = int64_t{whole} * part;
    const int64_t half = quantity / 2;
    // Halves away from zero, in integers.
    const int64_t q = n >= 0 ? (n + half) / quantity : -((-n + half) / quantity);
    return static_cast<int32_t>(q);
}

SplitTransaction split_transaction(const Transaction& t, int16_t part) {
    SplitTransaction s{t, t};
    s.closed.quantity = part;
    // The caller has to see that part lies within 1 and the quantity, as order_fits does; a larger
    // part would make the rest negative.
    s.rest.quantity = static_cast<int16_t>(t.quantity - part);
    s.closed.amount = cents_share(t.amount, part, t.quantity);
    s.closed.fees = cents_share(t.fees, part, t.quantity);
    s.closed.total = cents_share(t.total, part, t.quantity);
    // The rest is found by subtraction and not by a second rounding. With 1001 cents on 100 units
    // and a part of 50, the share is 501 and the rest 500; rounding both would make 1002.
    s.rest.amount = t.amount - s.closed.amount;
    s.rest.fees = t.fees - s.closed.fees;
    s.rest.total = t.total - s.closed.total;
    return s;
}

const char* close_result_text(CloseResult r) {
    switch (r) {
    case CloseResult::closed: return "Closed.";
    case CloseResult::not_found: return "There is no transaction of that number.";
    case CloseResult::not_open: return "That transaction is not open.";
    case CloseResult::bad_order: return "Quantity, price, fees or date do not fit the transaction.";
    case CloseResult::numbers_used: return "All transaction numbers are in use: a part cannot be closed.";
    case CloseResult::failed: return "The close could not be stored.";
    }
    return "";
}

// Works in three steps, each with its own opening of a list: check the order and choose a number,
// store the close record, then commit the portfolio. Another program may write between them, so
// what the first step found is only provisional and the commit tests it again.
CloseResult close_position(const std::string& account_code, const std::string& number, const CloseOrder& order,
                           std::string* closed_number) {
    const std::string pft = portfolio_file_name(account_code);
    if (pft.empty() || close_list_name(account_code).empty()) return CloseResult::failed;
    Transaction t;
    std::string part_number;
    {
        // The inner scope closes the portfolio before store_close opens the close list; t and
        // part_number live outside it to carry the findings on.
        const OpenList list(pft);
        if (!list.ok()) return CloseResult::failed;
        const int16_t got = get_transaction(number, t);
        if (got < 0) return CloseResult::failed;
        if (got == 0) return CloseResult::not_found;
        if (t.status != 'A') return CloseResult::not_open;
        if (!order_fits(t, order)) return CloseResult::bad_order;
        if (order.quantity < t.quantity) {
            part_number = free_number(std::atoi(number.c_str()));
            if (part_number.empty()) return CloseResult::numbers_used;
        }
    }
    const bool whole = part_number.empty();
    const std::string closed = whole ? number : part_number;
    // For a part the record remembers where it came from: closing 40 of the 100 units of 1005 puts
    // the 40 under a free number with split_from 1005, while 1005 stays open with 60. A whole
    // close has 0 here.
    const CloseRecord c =
        close_record_of(t, order, whole ? int16_t{0} : static_cast<int16_t>(std::atoi(number.c_str())));
    // The close record first: until the portfolio says "closed" it is not read.
    if (store_close(account_code, closed, c) < 0) return CloseResult::failed;
    const OpenList list(pft);
    if (!list.ok()) return CloseResult::failed;
    // The function answers 1 for done and a negative value to give up. Both records of a partial
    // close belong in this one commit, or the closed units could be missing or counted twice.
    const int16_t done = isam_batch([&]() -> int16_t {
        // Read again in the commit: another program may have changed it.
        Transaction now;
        const int16_t got = get_transaction(number, now);
        // A number that has gone since the first look gives 0, which is turned into -1 to count as
        // a failure.
        if (got != 1) return got < 0 ? got : int16_t{-1};
        // The close record was worked out from the quantity first seen; a changed quantity or
        // status would no longer agree with it.
        if (now.status != 'A' || now.quantity != t.quantity) return -1;
        if (whole) {
            now.status = kClosedStatus;
            return put_transaction(number, now) < 0 ? int16_t{-1} : int16_t{1};
        }
        Transaction taken;
        // The number was free at the first look but may have been taken since, and storing under
        // it would replace that transaction.
        if (get_transaction(part_number, taken) != 0) return -1;
        // The split starts from the record just read, not from t, so that changes to its other
        // fields in the meantime are kept.
        SplitTransaction s = split_transaction(now, order.quantity);
        s.closed.status = kClosedStatus;
        if (put_transaction(part_number, s.closed) < 0) return -1;
        return put_transaction(number, s.rest) < 0 ? int16_t{-1} : int16_t{1};
    });
    if (done != 1) return CloseResult::failed;
    if (closed_number) *closed_number = closed;
    return CloseResult::closed;
}

// The close record is read first because its split_from tells which open rest the part may join.
// The portfolio is then changed in one commit, by reopening the part or by merging it into the
// rest and deleting it.
CloseResult undo_close(const std::string& account_code, const std::string& number) {
    const std::string pft = portfolio_file_name(account_code);
    if (pft.empty() || close_list_name(account_code).empty()) return CloseResult::failed;
    CloseRecord c;
    {
        const OpenList list(close_list_name(account_code));
        if (!list.ok()) return CloseResult::failed;
        const int16_t got = get_close(number, c);
        if (got < 0) return CloseResult::failed;
        // Without a close record split_from is 0, so the transaction is simply opened again under
        // its own number.
        if (got == 0) c = CloseRecord{};
    }
    {
        const OpenList list(pft);
        if (!list.ok()) return CloseResult::failed;
        // The batch hands back just a number, so the function inside leaves the reason here. If it
        // is still closed when the batch fails, no rule was broken and the answer is failed.
        CloseResult result = CloseResult::closed;
        const int16_t done = isam_batch([&]() -> int16_t {
            Transaction part;
            const int16_t got = get_transaction(number, part);
            if (got < 0) return got;
            if (got == 0) {
                result = CloseResult::not_found;
                return -1;
            }
            if (part.status != kClosedStatus) {
                result = CloseResult::not_open;
                return -1;
            }
            part.status = 'A';
            Transaction rest;
            const std::string origin = c.split_from > 0 ? number_text(c.split_from) : std::string();
            // The origin number may be closed by now or belong to another transaction, so
            // direction, type, ticker and date must all agree before the units are joined. The sum
            // is tested in 32 bits because a quantity is a 16-bit number: 30000 + 5000 would not
            // fit, and the part then stays on its own.
            const bool rejoin = !origin.empty() && get_transaction(origin, rest) == 1 && rest.status == 'A' &&
                                rest.direction == part.direction && rest.security_type == part.security_type &&
                                std::strcmp(rest.ticker.data(), part.ticker.data()) == 0 && rest.date == part.date &&
                                int32_t{rest.quantity} + part.quantity <= 32767;
            if (!rejoin) return put_transaction(number, part) < 0 ? int16_t{-1} : int16_t{1};
            rest.quantity = static_cast<int16_t>(rest.quantity + part.quantity);
            // Plain sums restore the entry exactly, as split_transaction gave the rest what the
            // share left over: 501 + 500 is 1001 again.
            rest.amount += part.amount;
            rest.fees += part.fees;
            rest.total += part.total;
            if (put_transaction(origin, rest) < 0) return -1;
            Key k = key_of(number);
            WholeRecord r(kTransactionRecordLength);
            // Only 1 means that the part was deleted. Anything else gives up the batch, since its
            // units are already in the rest.
            return r.call('D', k.data()) == 1 ? int16_t{1} : int16_t{-1};
        });
        if (done != 1) return result != CloseResult::closed ? result : CloseResult::failed;
    }
    // The close record goes last: an unused one is never read.
    const OpenList list(close_list_name(account_code));
    // Neither a failed open nor a failed delete changes the result, for the position is open again
    // by now. The next close under this number writes over a record left behind.
    if (list.ok()) {
        Key k = key_of(number);
        WholeRecord r(kCloseRecordLength);
        r.call('D', k.data());
    }
    return CloseResult::closed;
}

RealizedGain realized_gain(const std::string& number, const Transaction& t, const CloseRecord& c) {
    RealizedGain g;
    g.number = number;
    g.entry = t;
    g.close = c;
    // The sums are made in 64 bits, as two 32-bit cent amounts can overflow when added.
    g.fees = int64_t{t.fees} + c.fees;
    // A short is sold first, so the entry brings the money in: an entry total of 119300 and a
    // cover of 100000 with 500 fees give 119300 - 100500 = 18800 cents.
    if (t.direction == 'S') {
        g.proceeds = t.total;
        g.cost = int64_t{c.amount} + c.fees;
    } else {
        // A long pays at the entry: a total of 100500, closed for 120000 with 700 fees, gives
        // 119300 - 100500 = 18800 cents.
        g.cost = t.total;
        g.proceeds = int64_t{c.amount} - c.fees;
    }
    g.gain = g.proceeds - g.cost;
    g.days = c.date - t.date;
    return g;
}

// The whole portfolio is read into memory and closed before the close list is opened, so the close
// records are looked up from the copy. A failure clears ok but keeps what was read so far.
PortfolioHistory read_portfolio_history(const std::string& account_code) {
    PortfolioHistory h;
    const std::string pft = portfolio_file_name(account_code);
    if (pft.empty()) return h;
    if (file_exists(data_path(pft + ".IDX")) == 0 && file_exists(data_path(pft + ".DAT")) == 0) return h;
    {
        const OpenList list(pft);
        if (!list.ok()) {
            h.ok = false;
            return h;
        }
        IsamCursor c(kTransactionRecordLength);
        int16_t got = c.first();
        for (; got > 0; got = c.next())
            h.transactions.push_back(
                {std::string(c.key()), decode_transaction(c.record().first<kTransactionRecordLength>())});
        if (got < 0) h.ok = false;
    }
    // An account that never closed anything may have no close list, so it is opened only when some
    // transaction needs it.
    const bool any_closed = std::any_of(h.transactions.begin(), h.transactions.end(),
                                        [](const NumberedTransaction& n) { return n.t.status == kClosedStatus; });
    if (any_closed) {
        const OpenList list(close_list_name(account_code));
        if (!list.ok()) {
            h.ok = false;
        } else {
            for (const NumberedTransaction& n : h.transactions) {
                if (n.t.status != kClosedStatus) continue;
                CloseRecord c;
                const int16_t got = get_close(n.number, c);
                if (got < 0) h.ok = false;
                // A closed transaction without a close record stays in transactions but has no
                // realized gain; this alone does not clear ok.
                if (got == 1) h.realized.push_back(realized_gain(n.number, n.t, c));
            }
        }
    }
    // The stable sort keeps closes of the same day in key order.
    std::stable_sort(h.realized.begin(), h.realized.end(),
                     [](const RealizedGain& a, const RealizedGain& b) { return a.close.date < b.close.date; });
    return h;
}

namespace {

void put_field_text(std::span<uint8_t, kIncomeRecordLength> record, int field, std::string_view text) {
    const size_t at = static_cast<size_t>(kIncomeBounds[static_cast<size_t>(field)]);
    const size_t width = static_cast<size_t>(kIncomeBounds[static_cast<size_t>(field) + 1]) - at;
    // At most width - 1 bytes are copied, so the zero byte that ends the field survives: the kind,
    // 2 bytes wide, takes one letter. This relies on the record having been zero-filled first.
    std::memcpy(record.data() + at, text.data(), std::min(text.size(), width - 1));
}

std::string field_text(std::span<const uint8_t, kIncomeRecordLength> record, int field) {
    const size_t at = static_cast<size_t>(kIncomeBounds[static_cast<size_t>(field)]);
    const size_t width = static_cast<size_t>(kIncomeBounds[static_cast<size_t>(field) + 1]) - at;
    const char* p = reinterpret_cast<const char*>(record.data() + at);
    // strnlen stops at the field's width, so a field filled to its last byte does not run into the
    // next one.
    return std::string(p, strnlen(p, width));
}

}  // namespace

void encode_income_record(const IncomeRecord& r, std::span<uint8_t, kIncomeRecordLength> record) {
    std::fill(record.begin(), record.end(), uint8_t{0});
    put_field_text(record, 1, r.number);
    put_field_text(record, 2, day_text(r.date));
    put_field_text(record, 3, r.ticker.data());
    put_field_text(record, 4, std::string(1, r.kind));
    // 11 is the 12-byte width of the amount field less its ending zero byte.
    put_field_text(record, 5, money_text(r.amount, 11));
    put_field_text(record, 6, r.note.data());
}

IncomeRecord decode_income_record(std::span<const uint8_t, kIncomeRecordLength> record, bool& ok) {
    IncomeRecord r;
    r.number = field_text(record, 1);
    ok = storable_day_from_text(field_text(record, 2), r.date) == kDateOk;
    copy_to_buffer(r.ticker, field_text(record, 3));
    const std::string kind = field_text(record, 4);
    // A record without a kind counts as other income.
    r.kind = kind.empty() ? 'O' : kind[0];
    int code = 0;
    const std::string amount = field_text(record, 5);
    // The amount is read twice: price_from_text tells whether the text is a number at all, and
    // money_from_text gives the cents that are kept.
    const double value = price_from_text(amount, code);
    ok = ok && code == kPriceRead && std::isfinite(value);
    r.amount = money_from_text(amount);
    copy_to_buffer(r.note, field_text(record, 6));
    return r;
}

std::vector<IncomeRecord> read_income(const std::string& account_code, bool& ok) {
    std::vector<IncomeRecord> out;
    ok = walk_list(income_list_name(account_code), kIncomeRecordLength,
                   [&](const std::string& key, std::span<const uint8_t> bytes) {
                       bool readable = true;
                       IncomeRecord rec = decode_income_record(
                           std::span<const uint8_t, kIncomeRecordLength>(bytes.data(), kIncomeRecordLength), readable);
                       // The key of the list takes the place of the number text inside the record,
                       // since it is what a later store goes by.
                       rec.number = key;
                       // An unreadable record is left out without touching ok, which speaks only
                       // for the walk itself.
                       if (readable) out.push_back(rec);
                   });
    return out;
}

int16_t store_income(const std::string& account_code, const IncomeRecord& rec) {
    const OpenList list(income_list_name(account_code));
    if (!list.ok()) return kIsamFailed;
    WholeRecord r(kIncomeRecordLength);
    encode_income_record(rec, std::span<uint8_t, kIncomeRecordLength>(r.bytes().data(), kIncomeRecordLength));
    // The number serves both as the key and as the record's field 1, so the two agree in what is
    // stored here.
    Key k = key_of(rec.number);
    return r.call('S', k.data());
}

// The map may hold records whose transaction is not closed, left by a close that stopped halfway,
// so check the status in the portfolio before using one. Its order is that of texts: "1000" comes
// before "999".
std::map<std::string, CloseRecord> read_close_list(const std::string& account_code, bool& ok) {
    std::map<std::string, CloseRecord> out;
    ok = walk_list(
        close_list_name(account_code), kCloseRecordLength, [&](const std::string& key, std::span<const uint8_t> bytes) {
            out[key] =
                decode_close_record(std::span<const uint8_t, kCloseRecordLength>(bytes.data(), kCloseRecordLength));
        });
    return out;
}
