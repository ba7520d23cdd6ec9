/*
 * Converts transactions between the struct, the 64-byte record and per-field buffers, with most
 * field positions taken from kTransactionBounds, and reconciles a screen's edit with a record that
 * may have changed meanwhile. A read goes record to struct through decode_transaction and a store
 * goes back through encode_transaction, while the two field functions copy raw bytes without
 * interpreting them. The rest names an account's file and picks the next transaction number.
 * Nothing here touches a file or keeps state, so locking and storing are up to the caller.
 */
#include "portfolio/transaction.h"

#include <algorithm>
#include <cstring>

#include "platform/file_services.h"
#include "storage/codec.h"

namespace {

// f is a record field number from 1 to 18 and is not checked. Quantity, field 5, starts at entry 5
// = 12 and is 14 - 12 = 2 bytes wide; the width of field 18 uses the table's last entry, 64.
size_t field_offset(int f) { return static_cast<size_t>(kTransactionBounds[static_cast<size_t>(f)]); }
size_t field_width(int f) {
    return static_cast<size_t>(kTransactionBounds[static_cast<size_t>(f) + 1] -
                               kTransactionBounds[static_cast<size_t>(f)]);
}

}  // namespace

void encode_transaction(const Transaction& t, std::span<uint8_t, kTransactionRecordLength> record) {
    using namespace tx_field;
    // The ticker below is copied without padding, so its unused bytes are zero only because of
    // this fill.
    std::fill(record.begin(), record.end(), uint8_t{0});
    put_s16(record, field_offset(date), t.date);
    record[field_offset(direction)] = static_cast<uint8_t>(t.direction);
    record[field_offset(security_type)] = static_cast<uint8_t>(t.security_type);
    // The length stops at 8 even without a zero byte, so a long ticker cannot run into the
    // quantity at byte 12.
    const size_t n = strnlen(t.ticker.data(), kTickerWidth);
    std::memcpy(record.data() + field_offset(ticker), t.ticker.data(), n);
    put_s16(record, field_offset(quantity), t.quantity);
    put_price(record, field_offset(price), t.price);
    put_s32(record, field_offset(amount), t.amount);
    put_s32(record, field_offset(fees), t.fees);
    put_s32(record, field_offset(total), t.total);
    put_s16(record, field_offset(link), t.link);
    record[field_offset(status)] = static_cast<uint8_t>(t.status);
    put_price(record, field_offset(current_price), t.current_price);
    put_price(record, field_offset(highest), t.highest);
    put_price(record, field_offset(lowest), t.lowest);
    put_s16(record, field_offset(price_date), t.price_date);
    put_s16(record, field_offset(units), t.units);
    // Fields 17 and 18 have no tx_field names; 49 and 54 repeat their entries in
    // kTransactionBounds and must change with it.
    std::memcpy(record.data() + 49, t.field17.data(), t.field17.size());
    std::memcpy(record.data() + 54, t.field18.data(), t.field18.size());
}

Transaction decode_transaction(std::span<const uint8_t, kTransactionRecordLength> record) {
    using namespace tx_field;
    // get_price normalises the bytes it reads, so it works on a copy.
    std::array<uint8_t, kTransactionRecordLength> r{};
    std::copy(record.begin(), record.end(), r.begin());
    Transaction t;
    t.date = static_cast<DayNumber>(get_s16(r, field_offset(date)));
    t.direction = static_cast<char>(r[field_offset(direction)]);
    t.security_type = static_cast<char>(r[field_offset(security_type)]);
    std::memcpy(t.ticker.data(), r.data() + field_offset(ticker), kTickerWidth);
    t.ticker[kTickerWidth] = '\0';
    t.quantity = static_cast<int16_t>(get_s16(r, field_offset(quantity)));
    t.price = static_cast<float>(get_price(r, field_offset(price)));
    // Money is read unsigned and cast back to signed: stored FFFFFF9C hex gives -100 cents.
    t.amount = static_cast<int32_t>(get_u32(r, field_offset(amount)));
    t.fees = static_cast<int32_t>(get_u32(r, field_offset(fees)));
    t.total = static_cast<int32_t>(get_u32(r, field_offset(total)));
    t.link = static_cast<int16_t>(get_s16(r, field_offset(link)));
    t.status = static_cast<char>(r[field_offset(status)]);
    t.current_price = static_cast<float>(get_price(r, field_offset(current_price)));
    t.highest = static_cast<float>(get_price(r, field_offset(highest)));
    t.lowest = static_cast<float>(get_price(r, field_offset(lowest)));
    t.price_date = static_cast<DayNumber>(get_s16(r, field_offset(price_date)));
    t.units = static_cast<int16_t>(get_s16(r, field_offset(units)));
    std::memcpy(t.field17.data(), r.data() + 49, t.field17.size());
    std::memcpy(t.field18.data(), r.data() + 54, t.field18.size());
    return t;
}

// Entry 0 of fields is unused. A null entry, or one past the end of a short span, leaves its field
// zero.
void record_from_fields(std::span<const char* const> fields, std::span<uint8_t, kTransactionRecordLength> record) {
    std::fill(record.begin(), record.end(), uint8_t{0});
    for (int f = 1; f <= kTransactionFieldCount && static_cast<size_t>(f) < fields.size(); ++f) {
        if (fields[static_cast<size_t>(f)] == nullptr) continue;
        // Copies the full width rather than up to a zero byte, since numbers contain zero bytes: a
        // quantity of 100 is 64 00 hex.
        std::memcpy(record.data() + field_offset(f), fields[static_cast<size_t>(f)], field_width(f));
    }
}

void fields_from_record(std::span<const uint8_t, kTransactionRecordLength> record, std::span<char* const> fields) {
    for (int f = 1; f <= kTransactionFieldCount && static_cast<size_t>(f) < fields.size(); ++f) {
        char* out = fields[static_cast<size_t>(f)];
        if (out == nullptr) continue;
        std::memcpy(out, record.data() + field_offset(f), field_width(f));
        out[field_width(f)] = '\0';
    }
}

// "O" is the older code for stock, so it gives 1 like "S"; a code other than these two, a zero
// byte included, gives 100.
int16_t default_units(char security_type) {
    return (security_type == 'S' || security_type == 'O') ? int16_t{1} : int16_t{100};
}

std::string portfolio_file_name(std::string_view account_code) {
    if (account_code.empty() || !is_safe_file_name(account_code)) return {};
    return "PFT" + std::string(account_code);
}

// 999 passes the test and becomes 1000 by the addition, while 9999 wraps. After a wrap the number
// may still be in use, which the caller has to check.
int next_transaction_number(int last) {
    if (last < kFirstTransactionNumber - 1 || last >= kLastTransactionNumber) return kFirstTransactionNumber;
    return last + 1;
}

// Compares stored bytes, not values. If the screen read quantity 100 and stores 200, a file still
// at 100 takes 200, a file already at 200 merges, and a file at 150 is a conflict. out is
// overwritten first, so it must not be the same object as shown or edited, and after a conflict it
// may be partly merged.
ChangeMerge merge_transaction_change(const TransactionRecord& shown, const TransactionRecord& edited,
                                     const TransactionRecord& current, TransactionRecord& out) {
    out = current;
    const auto same = [](const TransactionRecord& a, const TransactionRecord& b, int f) {
        return std::equal(a.begin() + static_cast<std::ptrdiff_t>(field_offset(f)),
                          a.begin() + static_cast<std::ptrdiff_t>(field_offset(f) + field_width(f)),
                          b.begin() + static_cast<std::ptrdiff_t>(field_offset(f)));
    };
    // Status is stricter than the other fields: a change in the file is a conflict even when the
    // screen left the status alone or set the same value.
    if (!same(shown, current, tx_field::status)) return ChangeMerge::conflict;
    for (int f = tx_field::date; f <= tx_field::units; ++f) {
        const bool screens = f <= tx_field::status || f == tx_field::units;
        if (!screens || same(shown, edited, f)) continue;
        if (!same(shown, current, f) && !same(edited, current, f)) return ChangeMerge::conflict;
        std::copy_n(edited.begin() + static_cast<std::ptrdiff_t>(field_offset(f)), field_width(f),
                    out.begin() + static_cast<std::ptrdiff_t>(field_offset(f)));
    }
    return ChangeMerge::merged;
}
