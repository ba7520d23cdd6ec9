#include "portrpt/report_walk.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/settings.h"
#include "base/text_buffer.h"
#include "portfolio/list_layouts.h"
#include "storage/isam.h"
#include "storage/sysparms.h"

namespace {

constexpr size_t kKeyBuffer = 32;

using AccountFields = FieldBuffers<kAccountFields, 64>;
using TransactionFields = FieldBuffers<kTransactionFieldCount, kTransactionRecordLength>;

int16_t account_call(char letter, char* key, AccountFields& f) {
    return isam_call(letter, key, kAccountFields, f.ptr, kAccountBounds, launch_settings().field_map,
                     kAccountRecordLength);
}

int16_t transaction_call(char letter, char* key, TransactionFields& f) {
    return isam_call(letter, key, kTransactionFieldCount, f.ptr, kTransactionBounds, launch_settings().field_map,
                     kTransactionRecordLength);
}

AccountRecord account_of(const AccountFields& f) {
    AccountRecord a;
    a.code = f.field(1);
    a.description = f.field(2);
    a.broker = f.field(3);
    a.fractions = account_fractions(f.field(4), f.field(5), f.field(6));
    return a;
}

// Writes the four price fields of `t` (current price, highest, lowest,
// price date) onto the record of `key` as the file holds it at the store:
// another program (the portfolio screen) may have changed the other fields
// since the walk read them. The lock is held from the read to the store,
// and a transaction deleted or closed meanwhile is left alone.
bool store_prices(char* key, const Transaction& t) {
    struct Held {
        bool ok = isam_hold(true) == 1;
        ~Held() { isam_hold(false); }
    } held;
    if (!held.ok) return false;
    TransactionFields now;
    if (transaction_call('G', key, now) != 1 || now.text[tx_field::status][0] != 'A') return false;
    std::array<uint8_t, kTransactionRecordLength> updated{};
    encode_transaction(t, updated);
    constexpr std::array<int16_t, 5> kPriceFields{0, tx_field::current_price, tx_field::highest, tx_field::lowest,
                                                  tx_field::price_date};
    FieldBuffers<4, 4> prices;
    for (size_t i = 1; i < kPriceFields.size(); ++i) {
        const size_t from = static_cast<size_t>(kTransactionBounds[static_cast<size_t>(kPriceFields[i])]);
        const size_t to = static_cast<size_t>(kTransactionBounds[static_cast<size_t>(kPriceFields[i]) + 1]);
        std::copy(updated.begin() + static_cast<std::ptrdiff_t>(from),
                  updated.begin() + static_cast<std::ptrdiff_t>(to), prices.text[i].begin());
    }
    return isam_call('S', key, 4, prices.ptr, kTransactionBounds, kPriceFields, kTransactionRecordLength) == 1;
}

}  // namespace

bool is_reported(const Transaction& t) { return t.status == 'A' && t.date <= launch_settings().current_day; }

int walk_accounts(const std::function<bool(const AccountRecord&)>& visit, bool* ended) {
    if (ended) *ended = true;
    std::array<char, kKeyBuffer> key{};
    std::string previous;
    int visited = 0;
    for (;;) {
        AccountFields fields;
        std::string base = data_path("ACCLIST");
        if (isam_call('O', base.data(), 0, {}, {}, {}, 0) < 0) {
            isam_call('C', nullptr, 0, {}, {}, {}, 0);
            // Not the end of the accounts: whatever follows was not read.
            if (ended) *ended = false;
            return visited == 0 ? -1 : visited;
        }
        int16_t r = 0;
        if (visited == 0) {
            key.fill(0);
            r = account_call('F', key.data(), fields);
        } else {
            copy_to_buffer(key, previous);
            // The predecessor is found again, then the one after it; a
            // predecessor deleted meanwhile ends the walk.
            const int16_t g = account_call('G', key.data(), fields);
            r = g == 1 ? account_call('N', key.data(), fields) : (g < 0 ? g : int16_t{0});
        }
        isam_call('C', nullptr, 0, {}, {}, {}, 0);
        // A list that could not be read is not the end of the accounts.
        if (r < 0 && ended) *ended = false;
        if (r <= 0) return visited;
        AccountRecord account = account_of(fields);
        account.code = std::string(key.data(), strnlen(key.data(), key.size()));
        previous = account.code;
        ++visited;
        if (!visit(account)) {
            if (ended) *ended = false;
            return visited;
        }
    }
}

PortfolioWalk walk_open_transactions(const std::string& code, const TransactionVisit& visit,
                                     const std::function<void(const Transaction&)>& refused) {
    PortfolioWalk walk;
    const std::string name = portfolio_file_name(code);
    if (name.empty()) return walk;
    std::string base = data_path(name);
    std::array<char, kKeyBuffer> key{};
    if (isam_call('O', base.data(), 0, {}, {}, {}, 0) < 0) {
        isam_call('C', nullptr, 0, {}, {}, {}, 0);
        return walk;
    }
    walk.opened = true;
    TransactionFields fields;
    key.fill(0);
    int16_t r = transaction_call('F', key.data(), fields);
    for (; r > 0; r = transaction_call('N', key.data(), fields)) {
        std::array<const char*, kTransactionFieldCount + 1> in{};
        for (size_t i = 0; i < in.size(); ++i) in[i] = fields.ptr[i];
        std::array<uint8_t, kTransactionRecordLength> record{};
        record_from_fields(in, record);
        Transaction t = decode_transaction(record);
        if (!is_reported(t)) continue;
        ++walk.open;
        if (!visit(std::string(key.data(), strnlen(key.data(), key.size())), t)) continue;
        if (store_prices(key.data(), t)) {
            ++walk.stored;
        } else {
            ++walk.store_failures;
            if (refused) refused(t);
        }
    }
    // A walk that stopped at a pair it could not read did not see them all.
    walk.read_failed = r < 0;
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    return walk;
}
