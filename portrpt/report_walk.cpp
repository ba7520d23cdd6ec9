#include "portrpt/report_walk.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/settings.h"
#include "base/text_buffer.h"
#include "portfolio/list_layouts.h"
#include "storage/isam.h"
#include "storage/isam_cursor.h"
#include "storage/sysparms.h"

namespace {

// Price updates are written in groups of this many transactions, each one
// commit (one set of syncs with the power-loss setting on); the lock is
// held only while a group is written, never while price files are read.
constexpr size_t kPriceGroup = 256;

AccountRecord account_of(const IsamCursor& c) {
    AccountRecord a;
    a.code = std::string(c.key());
    a.description = c.field(kAccountBounds, 2);
    a.broker = c.field(kAccountBounds, 3);
    a.fractions = account_fractions(c.field(kAccountBounds, 4), c.field(kAccountBounds, 5), c.field(kAccountBounds, 6));
    return a;
}

// One transaction whose new prices wait to be written.
struct PriceChange {
    std::string number;
    Transaction t;
};

// Writes the four price fields of `t` (current price, highest, lowest,
// price date) onto the record of `number` as the file holds it now:
// another program (the portfolio screen) may have changed the other fields
// since the walk read them. A transaction deleted or closed meanwhile is
// left alone (false). Runs inside the group's batch, under its lock.
bool store_prices(const PriceChange& change) {
    IsamCursor now(kTransactionRecordLength);
    if (now.find(change.number) != 1 || now.record()[kTransactionBounds[tx_field::status]] != 'A') return false;
    std::array<uint8_t, kTransactionRecordLength> updated{};
    encode_transaction(change.t, updated);
    constexpr std::array<int16_t, 5> kPriceFields{0, tx_field::current_price, tx_field::highest, tx_field::lowest,
                                                  tx_field::price_date};
    FieldBuffers<4, 4> prices;
    for (size_t i = 1; i < kPriceFields.size(); ++i) {
        const size_t from = static_cast<size_t>(kTransactionBounds[static_cast<size_t>(kPriceFields[i])]);
        const size_t to = static_cast<size_t>(kTransactionBounds[static_cast<size_t>(kPriceFields[i]) + 1]);
        std::copy(updated.begin() + static_cast<std::ptrdiff_t>(from),
                  updated.begin() + static_cast<std::ptrdiff_t>(to), prices.text[i].begin());
    }
    std::array<char, 32> key{};
    copy_to_buffer(key, change.number);
    return isam_call('S', key.data(), 4, prices.ptr, kTransactionBounds, kPriceFields, kTransactionRecordLength) == 1;
}

// The group in one commit: all of its changes reach the file or none does
// (a kill leaves each transaction with its old prices or its new ones, and
// a rerun writes the rest).
void store_price_group(std::vector<PriceChange>& group, PortfolioWalk& walk,
                       const std::function<void(const Transaction&)>& refused) {
    std::vector<bool> stored(group.size(), false);
    const int16_t done = isam_batch([&] {
        for (size_t i = 0; i < group.size(); ++i) stored[i] = store_prices(group[i]);
        return int16_t{1};
    });
    for (size_t i = 0; i < group.size(); ++i) {
        if (done == 1 && stored[i]) {
            ++walk.stored;
        } else {
            ++walk.store_failures;
            if (refused) refused(group[i].t);
        }
    }
    group.clear();
}

}  // namespace

bool is_reported(const Transaction& t) { return t.status == 'A' && t.date <= launch_settings().current_day; }

int walk_accounts(const std::function<bool(const AccountRecord&)>& visit, bool* ended) {
    if (ended) *ended = true;
    // The accounts are read in one pass and the list closed before the
    // first visit, which may open a portfolio: the walk visits the list as
    // it was when the walk began.
    std::string base = data_path("ACCLIST");
    if (isam_call('O', base.data(), 0, {}, {}, {}, 0) < 0) {
        isam_call('C', nullptr, 0, {}, {}, {}, 0);
        if (ended) *ended = false;
        return -1;
    }
    std::vector<AccountRecord> accounts;
    IsamCursor cursor(kAccountRecordLength);
    int16_t r = cursor.first();
    for (; r > 0; r = cursor.next()) accounts.push_back(account_of(cursor));
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    // A list that could not be read to its end: the accounts after the
    // damage were not seen.
    if (r < 0 && ended) *ended = false;
    int visited = 0;
    for (const AccountRecord& account : accounts) {
        ++visited;
        if (!visit(account)) {
            if (ended) *ended = false;
            return visited;
        }
    }
    return visited;
}

PortfolioWalk walk_open_transactions(const std::string& code, const TransactionVisit& visit,
                                     const std::function<void(const Transaction&)>& refused) {
    PortfolioWalk walk;
    const std::string name = portfolio_file_name(code);
    if (name.empty()) return walk;
    std::string base = data_path(name);
    if (isam_call('O', base.data(), 0, {}, {}, {}, 0) < 0) {
        isam_call('C', nullptr, 0, {}, {}, {}, 0);
        return walk;
    }
    walk.opened = true;
    IsamCursor cursor(kTransactionRecordLength);
    std::vector<PriceChange> changes;
    int16_t r = cursor.first();
    while (r > 0) {
        Transaction t = decode_transaction(cursor.record().first<kTransactionRecordLength>());
        std::string number(cursor.key());
        if (is_reported(t)) {
            ++walk.open;
            if (visit(number, t)) changes.push_back({number, t});
        }
        if (changes.size() == kPriceGroup) store_price_group(changes, walk, refused);
        r = cursor.next_after(number);
    }
    if (!changes.empty()) store_price_group(changes, walk, refused);
    // A walk that stopped at a pair it could not read did not see them all.
    walk.read_failed = r < 0;
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    return walk;
}
