// Splits over a fixture of a price file and two portfolios with long and
// short stock and options: each changed field against values worked out
// here, refusals that change nothing, kills before every write, the list,
// a second application and the undo.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "portfolio/split.h"
#include "pricefile/csv_import.h"
#include "storage/codec.h"
#include "storage/isam.h"
#include "storage/pager.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "texts/date_text.h"
#include "texts/day_number.h"

namespace fs = std::filesystem;

namespace {

const DayNumber kSplitDay = day_from_date(2026, 3, 2);  // a Monday

// Closes of 2026-02-23 .. 2026-03-06 (ten weekdays) in ten-thousandths; high
// one above, low one below; volumes 1,000,000 + 1000 k.
const std::vector<int32_t> kCloses{1205000, 333333, 1000001, 1100000, 1200000, 600000, 610000, 620000, 630000, 640000};

// The header names the order of the columns, and the rows below must be written in that order.
std::string price_csv() {
    std::string csv = "Date,High,Low,Close,Volume\n";
    DayNumber d = day_from_date(2026, 2, 23);
    for (size_t k = 0; k < kCloses.size(); ++k, ++d) {
        // Stepping on from Friday lands on Saturday, and two more days reach Monday, so ten closes
        // cover two working weeks and the sixth falls on the split day.
        if (plain_weekday(d) >= kSaturday) d += 2;
        // Adding 10000 and dropping the leading 1 keeps the zeros of the fraction: 1000001 becomes
        // 100.0001, not 100.1. This holds for values that are not negative.
        auto text = [](int32_t v) {
            return std::to_string(v / 10000) + "." + std::to_string(10000 + v % 10000).substr(1);
        };
        csv += iso_date_text(d) + "," + text(kCloses[k] + 10000) + "," + text(kCloses[k] - 10000) + "," +
               text(kCloses[k]) + "," + std::to_string(1000000 + 1000 * k) + "\n";
    }
    return csv;
}

Transaction position(const char* date, char direction, char type, const char* ticker, int16_t quantity, float price,
                     float current, float highest, float lowest, const char* price_date) {
    Transaction t;
    storable_day_from_iso_text(date, t.date);
    t.direction = direction;
    t.security_type = type;
    std::strncpy(t.ticker.data(), ticker, kTickerWidth);
    t.quantity = quantity;
    t.price = price;
    t.units = default_units(type);
    // The amount is in cents: 100 shares at 120.50 give 1205000, and 3 equity options at 4.25 with
    // 100 units give 127500.
    t.amount = static_cast<int32_t>(std::lround(quantity * price * t.units * 100.0));
    t.fees = 995;
    // Fees add to what a purchase costs and come off what a sale brings in.
    t.total = direction == 'B' ? t.amount + t.fees : t.amount - t.fees;
    t.status = 'A';
    t.current_price = current;
    t.highest = highest;
    t.lowest = lowest;
    storable_day_from_iso_text(price_date, t.price_date);
    // Distinct bytes that are not zero, so the test can tell whether the split carried the field
    // over untouched.
    t.field17 = {1, 2, 3, 4, 5};
    return t;
}

// Account 12: a long, a short priced after the split day, an equity option,
// another ticker, a long bought on the split day. Account 7: an index
// option and a short.
void seed() {
    // A split on 2026-03-02 must touch 1000, 1001 and 1002 here. 1003 has another ticker, and 1004
    // was bought on the split day, so its price of 61 already is a price after the split.
    seed_portfolio(
        "12", {{1000, position("2026-01-05", 'B', 'S', "NVDA", 100, 120.5f, 130.25f, 140.0f, 110.125f, "2026-02-27")},
               {1001, position("2026-01-06", 'S', 'S', "NVDA", 50, 99.99f, 50.5f, 105.0f, 110.0f, "2026-03-03")},
               {1002, position("2026-01-07", 'B', 'E', "NVDA", 3, 4.25f, 5.5f, 6.0f, 4.0f, "2026-02-27")},
               {1003, position("2026-01-07", 'B', 'S', "AAPL", 100, 200.0f, 200.0f, 200.0f, 200.0f, "2026-02-27")},
               {1004, position("2026-03-02", 'B', 'S', "NVDA", 10, 61.0f, 61.0f, 61.0f, 61.0f, "2026-03-02")}});
    // The ticker in small letters must be matched as well: with the three of account 12 these two
    // make the five transactions the tests count.
    seed_portfolio(
        "7", {{1000, position("2026-02-02", 'B', 'I', "NVDA", 2, 10.0f, 11.0f, 12.0f, 9.0f, "2026-02-27")},
              {1001, position("2026-02-03", 'S', 'S', "nvda", 10, 130.0f, 121.0f, 131.0f, 120.0f, "2026-02-27")}});
    ImportSummary summary;
    ASSERT_EQ(import_price_csv("NVDA", price_csv(), {}, {}, summary), 1);
    reset_storage_state();
}

// The bytes of every file of the data directory but the pairs' journals,
// whose change counters move with every commit.
std::map<std::string, std::vector<uint8_t>> snapshot() {
    // Keyed by file name, so a file that appears or vanishes makes two snapshots differ just as
    // changed bytes do. SPLITS.JNL stays in, which means an undo has to bring the record of
    // applied splits back to its earlier state too.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(data_path("")))
        // A pair's journal and its checksums count commits: no data of theirs.
        if ((e.path().extension() != ".JNL" && e.path().extension() != ".SUM") || e.path().filename() == "SPLITS.JNL")
            files[e.path().filename().string()] = read_file(e.path());
    return files;
}

// v * from / to rounded half up, as the price form keeps it.
int64_t divided(int64_t v, int64_t from, int64_t to) {
    // Doubling before the division rounds halves up in whole numbers: 333333 at 2:1 is (666666 +
    // 2) / 4 = 166667.
    int64_t n = (v * from * 2 + to) / (2 * to);
    // A fraction other than zero that is a multiple of 256 is moved by one, towards the exact
    // quotient if that lies above and otherwise down. At 2:1, 20511 rounds to 10256, whose
    // fraction 256 is such a multiple, and becomes 10255.
    if (n % 10000 != 0 && n % 10000 % 256 == 0) n += n * to < v * from ? 1 : -1;
    return n;
}
// Rounding takes out the error of the float: 99.99f lies slightly below 99.99 and still gives
// 999900.
int64_t units_of(float price) { return std::llround(static_cast<double>(price) * 10000.0); }

Transaction find(const std::string& code, const std::string& number) {
    for (const auto& [n, t] : read_portfolio(code))
        if (n == number) return t;
    // The failure is recorded and an empty transaction returned, so the caller goes on and its
    // later comparisons report as well.
    ADD_FAILURE() << code << " " << number << " missing";
    return {};
}

// Prices are held in ten-thousandths, so they are compared as exact integers and not as floats.
struct Expected {
    std::string account, number;
    int16_t quantity, units;
    int64_t price, current, highest, lowest;
};

// Gives every test a freshly seeded installation and, in before_, its files as they were before
// the split. The snapshot has to come last in SetUp, since the undo tests compare against the
// seeded state.
class SplitTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        load_system_parameters();
        seed();
        before_ = snapshot();
    }
    SplitKey key(const char* ratio) {
        SplitKey k;
        k.symbol = "NVDA";
        EXPECT_TRUE(parse_split_ratio(ratio, k.ratio));
        k.day = kSplitDay;
        return k;
    }
    std::map<std::string, std::vector<uint8_t>> before_;
};

// Both ratios run on the same fixture. The undo at the end of the loop must restore the files byte
// for byte, or 3:2 would start from data already split.
TEST_F(SplitTest, EveryChangedFieldMatchesTheRatio) {
    struct Case {
        const char* ratio;
        int64_t to, from;
    };
    for (const Case c : {Case{"2:1", 2, 1}, Case{"3:2", 3, 2}}) {
        SCOPED_TRACE(c.ratio);
        // Read before the split is applied, since the expected values are worked out from these.
        const std::vector<std::pair<std::string, Transaction>> old12 = read_portfolio("12"), old7 = read_portfolio("7");
        const std::vector<uint8_t> old_prices = price_file_bytes("NVDA");
        SplitResult r;
        ASSERT_EQ(split_apply(key(c.ratio), false, r), 1) << (r.problems.empty() ? "" : r.problems[0]);
        // The five days are Monday 2026-02-23 to Friday 2026-02-27; the split day itself already
        // trades at the new price.
        EXPECT_EQ(r.days, 5);
        EXPECT_EQ(r.transactions, 5);
        EXPECT_EQ(r.accounts, 2);
        auto d = [&](float v) { return divided(units_of(v), c.from, c.to); };
        // Decides how options change. At 2:1 the number of contracts doubles and the units stay
        // 100; at 3:2 the 3 contracts stay and the units become 100 * 3 / 2 = 150. Stock always
        // changes its quantity, 50 to 75 at 3:2.
        const bool whole = c.to % c.from == 0;
        auto q = [&](int16_t n) { return static_cast<int16_t>(n * c.to / c.from); };
        const Transaction a = find("12", "1000"), b = find("12", "1001"), o = find("12", "1002"), i = find("7", "1000"),
                          s = find("7", "1001");
        // Relies on read_portfolio returning the transactions in the order of their numbers, as
        // seeded.
        const Transaction a0 = old12[0].second, b0 = old12[1].second, o0 = old12[2].second, i0 = old7[0].second,
                          s0 = old7[1].second;
        // The short was priced after the split day: its current price stays
        // and the lowest (110 / ratio above it) comes down to it.
        const std::vector<Expected> expected{
            {"12", "1000", q(100), 1, d(a0.price), d(a0.current_price), d(a0.highest), d(a0.lowest)},
            {"12", "1001", q(50), 1, d(b0.price), units_of(50.5f), d(b0.highest),
             std::min(d(b0.lowest), units_of(50.5f))},
            {"12", "1002", whole ? q(3) : int16_t{3}, whole ? int16_t{100} : static_cast<int16_t>(100 * c.to / c.from),
             d(o0.price), d(o0.current_price), d(o0.highest), d(o0.lowest)},
            {"7", "1000", whole ? q(2) : int16_t{2}, whole ? int16_t{100} : static_cast<int16_t>(100 * c.to / c.from),
             d(i0.price), d(i0.current_price), d(i0.highest), d(i0.lowest)},
            {"7", "1001", q(10), 1, d(s0.price), d(s0.current_price), d(s0.highest), d(s0.lowest)}};
        // Both lists must keep the order of expected, because the loop pairs the three by index.
        const std::vector<Transaction> olds{a0, b0, o0, i0, s0}, news{a, b, o, i, s};
        for (size_t k = 0; k < expected.size(); ++k) {
            const Expected& e = expected[k];
            const Transaction& t = news[k];
            const Transaction& t0 = olds[k];
            SCOPED_TRACE(e.account + " " + e.number);
            EXPECT_EQ(t.quantity, e.quantity);
            EXPECT_EQ(t.units, e.units);
            EXPECT_EQ(units_of(t.price), e.price);
            EXPECT_EQ(units_of(t.current_price), e.current);
            EXPECT_EQ(units_of(t.highest), e.highest);
            EXPECT_EQ(units_of(t.lowest), e.lowest);
            // A split moves no money: 100 at 120.50 and 200 at 60.25 are both 12050.00, so amount,
            // total and fees stay as they were.
            EXPECT_EQ(t.amount, t0.amount);
            EXPECT_EQ(t.total, t0.total);
            EXPECT_EQ(t.fees, t0.fees);
            EXPECT_EQ(t.date, t0.date);
            EXPECT_EQ(t.price_date, t0.price_date);
            EXPECT_EQ(t.field17, t0.field17);
        }
        // Another ticker and a position taken on the split day keep every byte.
        EXPECT_STREQ(find("12", "1003").ticker.data(), "AAPL");
        EXPECT_EQ(find("12", "1003").quantity, 100);
        EXPECT_EQ(find("12", "1004").quantity, 10);
        EXPECT_EQ(units_of(find("12", "1004").price), 610000);
        // Days before the split day divided, volumes multiplied; the rest kept.
        const std::vector<uint8_t> now = price_file_bytes("NVDA");
        for (size_t k = 0; k < kCloses.size(); ++k) {
            SCOPED_TRACE(k);
            // The daily records follow a header of 512 bytes and take 15 bytes each: three prices
            // of four bytes and a volume of three.
            const size_t at = 512 + 15 * k;
            // A price is a signed 16-bit whole part followed by an unsigned 16-bit count of
            // ten-thousandths.
            auto price = [](const std::vector<uint8_t>& f, size_t p) {
                return int64_t{get_s16(f, p)} * 10000 + get_u16(f, p + 2);
            };
            // The volume has 24 bits, the low 16 first and the high byte after them. That is where
            // the limit of 16,777,215 in the refusals comes from.
            const uint32_t old_volume = get_u16(old_prices, at + 12) + 65536u * old_prices[at + 14];
            const uint32_t volume = get_u16(now, at + 12) + 65536u * now[at + 14];
            const bool split = k < 5;
            for (size_t f = 0; f < 12; f += 4) {
                const int64_t v = price(old_prices, at + f);
                // Rounded half up but without the extra step of divided(): the close 1000001
                // becomes 500001 at 2:1.
                EXPECT_EQ(price(now, at + f), split ? (v * c.from * 2 + c.to) / (2 * c.to) : v) << f;
            }
            // Volumes go the other way from prices: 1001000 shares become 1501500 at 3:2.
            EXPECT_EQ(volume, split ? (old_volume * c.to * 2 + c.from) / (2 * c.from) : old_volume);
        }
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + 512, old_prices.begin())) << "header";
        ASSERT_EQ(split_undo("NVDA", kSplitDay, false, r), 1) << (r.problems.empty() ? "" : r.problems[0]);
        EXPECT_EQ(snapshot(), before_);
    }
}

TEST_F(SplitTest, RefusalsNameTheTransactionsAndChangeNothing) {
    // These are added to account 7 beside its seeded transactions, one of which, 1000, is still
    // named in a refusal below.
    seed_portfolio("7",
                   {{1002, position("2026-02-02", 'B', 'S', "NVDA", 20000, 0.09f, 0.09f, 0.09f, 0.09f, "2026-02-27")},
                    {1003, position("2026-02-02", 'B', 'S', "NVDA", 7, 50.0f, 50.0f, 50.0f, 50.0f, "2026-02-27")}});
    reset_storage_state();
    // Taken again because the snapshot of SetUp lacks the two new transactions.
    before_ = snapshot();
    struct Case {
        const char* ratio;
        std::vector<std::string> problems;
    };
    // Each ratio crosses a limit. 20000 doubled exceeds a 16-bit quantity, while at 3:2 it is
    // 30000 and fits, but 0.09 falls to 0.06, below 0.0625. At 1:1000 the first day's high of
    // 121.50 outgrows the price form, and at 1000:1 a volume of 1000000 outgrows its 24 bits.
    const std::vector<Case> cases{
        {"2:1", {"account 7, transaction 1002 (NVDA): quantity 20000 would become 40000, above 32767"}},
        {"3:2",
         {"account 7, transaction 1003 (NVDA): quantity 7 times 3:2 is not a whole number",
          "account 7, transaction 1002 (NVDA): price 0.0900 would become 0.0600, below 1/16"}},
        {"1:3", {"account 12, transaction 1000 (NVDA): quantity 100 times 1:3 is not a whole number"}},
        {"1:1000", {"NVDA 2026-02-23: high 121.5000 would become 121500.0000, above 32767.9999"}},
        {"1000:1",
         {"NVDA 2026-02-23: volume 1000000 would become 1000000000, above 16,777,215",
          "account 7, transaction 1000 (NVDA): price 10.0000 would become 0.0100, below 1/16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        SplitResult r;
        EXPECT_EQ(split_apply(key(c.ratio), false, r), 0);
        std::string all;
        // Joined so that a message is found wherever it stands; the split may report further
        // problems beside those listed.
        for (const std::string& p : r.problems) all += p + "\n";
        for (const std::string& p : c.problems) EXPECT_NE(all.find(p), std::string::npos) << p << "\n" << all;
        EXPECT_EQ(snapshot(), before_);
    }
}

TEST_F(SplitTest, AppliedOnceListedRefusedTwiceUndoneByteForByte) {
    SplitResult r;
    // The dry run still reports success and counts the transactions it would change.
    ASSERT_EQ(split_apply(key("2:1"), true, r), 1);
    EXPECT_EQ(r.transactions, 5);
    EXPECT_EQ(snapshot(), before_) << "a dry run changes nothing";
    ASSERT_EQ(split_apply(key("2:1"), false, r), 1);
    const auto after = snapshot();
    EXPECT_EQ(split_apply(key("2:1"), false, r), 0);
    ASSERT_EQ(r.problems.size(), 1u);
    // Just the beginning is compared, because the day of application follows it.
    EXPECT_EQ(r.problems[0].rfind("the split of NVDA on 2026-03-02 (2:1) was applied on ", 0), 0u) << r.problems[0];
    // An applied split is recognised by symbol and day, so a different ratio does not make it a
    // new one.
    EXPECT_EQ(split_apply(key("3:1"), false, r), 0) << "the same day with another ratio";
    EXPECT_EQ(snapshot(), after);
    std::vector<AppliedSplit> list;
    std::string problem;
    ASSERT_EQ(split_list(list, problem), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key.symbol, "NVDA");
    EXPECT_EQ(split_ratio_text(list[0].key.ratio), "2:1");
    EXPECT_EQ(list[0].days.size(), 5u);
    EXPECT_EQ(list[0].transactions.size(), 5u);
    ASSERT_EQ(split_undo("NVDA", kSplitDay, false, r), 1);
    EXPECT_EQ(snapshot(), before_);
    EXPECT_EQ(split_undo("NVDA", kSplitDay, false, r), 0);
    EXPECT_EQ(r.problems, std::vector<std::string>{"no split of NVDA on 2026-03-02 was applied"});
}

// The split stored 65.125 as the current price of 1000, half of 130.25, and an update then makes
// it 70. The undo must multiply the newer value back to 140 instead of restoring 130.25, while the
// untouched price returns to 120.50.
TEST_F(SplitTest, AnUndoAfterAPriceUpdateMovesTheNewValueBack) {
    SplitResult r;
    ASSERT_EQ(split_apply(key("2:1"), false, r), 1);
    // The price update stores a new current price meanwhile.
    Transaction t = find("12", "1000");
    t.current_price = 70.0f;
    seed_portfolio("12", {{1000, t}});
    reset_storage_state();
    ASSERT_EQ(split_undo("NVDA", kSplitDay, false, r), 1);
    const Transaction back = find("12", "1000");
    EXPECT_EQ(back.quantity, 100);
    EXPECT_EQ(units_of(back.current_price), 1400000);
    EXPECT_EQ(units_of(back.price), 1205000);
    // PFT12.DAT is left out of the comparison, since its current price now rightly differs from
    // the seeded one.
    auto now = snapshot();
    EXPECT_EQ(now["NVDA.DAT"], before_["NVDA.DAT"]);
    EXPECT_EQ(now["PFT7.DAT"], before_["PFT7.DAT"]);
}

TEST_F(SplitTest, ADamagedPortfolioIsRefusedBeforeAnyWrite) {
    // An index of zeros beside records: the pair is refused, never rebuilt.
    write_file(data_path("PFT7.IDX"), std::vector<uint8_t>(read_file(data_path("PFT7.IDX")).size(), 0));
    // The refusal is measured against the damaged state, so the index of zeros must still be there
    // afterwards, and account 12 and the price file must be unchanged too.
    const auto damaged = snapshot();
    SplitResult r;
    EXPECT_EQ(split_apply(key("2:1"), false, r), 0);
    ASSERT_FALSE(r.problems.empty());
    EXPECT_EQ(r.problems[0].rfind("the portfolio of account 7 is damaged", 0), 0u) << r.problems[0];
    EXPECT_EQ(snapshot(), damaged);
}

// A child applies (or undoes) the split and is killed before its n-th
// write; the next start's recovery must leave all of it or none.
TEST_F(SplitTest, KilledBeforeEachWriteItIsAllDoneOrNone) {
    const std::string root = data_path("");
    // Deleting everything first also clears the pairs' journals and checksums a killed run left
    // behind, which a snapshot does not hold and writing its files back would not replace.
    auto restore = [&](const std::map<std::string, std::vector<uint8_t>>& files) {
        for (const auto& e : fs::directory_iterator(root)) fs::remove(e.path());
        for (const auto& [name, bytes] : files) write_file(fs::path(root) / name, bytes);
        reset_storage_state();
    };
    SplitResult r;
    // One full apply and undo yields the finished state the killed runs are compared with, then
    // leaves the split undone.
    ASSERT_EQ(split_apply(key("2:1"), false, r), 1);
    const auto after = snapshot();
    ASSERT_EQ(split_undo("NVDA", kSplitDay, false, r), 1);
    struct Run {
        bool undo;
        std::map<std::string, std::vector<uint8_t>> start, end;
    };
    // The undo runs the same states in reverse, starting from the split files and ending at the
    // seeded ones.
    for (const Run& run : {Run{false, before_, after}, Run{true, after, before_}}) {
        int done = 0, none = 0;
        bool finished = false;
        // Moves the kill one write further each time. The first child that survives has fewer than
        // n writes to make, so no kill point is left and the loop ends.
        for (int64_t n = 1; n < 200 && !finished; ++n) {
            SCOPED_TRACE((run.undo ? "undo, kill at write " : "apply, kill at write ") + std::to_string(n));
            restore(run.start);
            const pid_t child = ::fork();
            if (child == 0) {
                // The child inherits the parent's count of writes, so it starts again from zero
                // and n counts the writes of this split alone.
                storage_settings().writes_done = 0;
                storage_settings().kill_at_write = n;
                SplitResult cr;
                // The child leaves through _exit, which skips the exit handlers and the rest of
                // the test, so the fixture stays the parent's to clean up. Status 3 tells of a
                // split that was refused.
                const int ok = run.undo ? split_undo("NVDA", kSplitDay, false, cr) : split_apply(key("2:1"), false, cr);
                ::_exit(ok == 1 ? 0 : 3);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            finished = !killed;
            EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
            // The files were changed by another process, so recovery must begin here as it would
            // in a newly started program.
            reset_storage_state();
            std::string told;
            // Recovery also has to succeed when there is nothing to recover, as after the last
            // run, whose child finished.
            EXPECT_EQ(split_recover(told), 1) << told;
            const auto now = snapshot();
            // Either state is right after a kill: an early one is rolled back, a late one may be
            // found complete. A mixture of the two is the failure.
            if (now == run.end) {
                ++done;
            } else if (now == run.start) {
                ++none;
            } else {
                // Names the files that differ from the finished state, with a minus before those
                // missing, since the maps themselves would be too long to read.
                std::string which;
                for (const auto& [name, bytes] : now)
                    if (run.end.count(name) == 0 || run.end.at(name) != bytes) which += " " + name;
                for (const auto& [name, bytes] : run.end)
                    if (now.count(name) == 0) which += " -" + name;
                ADD_FAILURE() << "the files are neither as before nor as after; unlike after:" << which;
            }
            // A child that was not killed reported success, so being rolled back is not acceptable
            // for it.
            if (!killed) {
                EXPECT_EQ(now, run.end);
            }
        }
        // Fails if 199 writes were not enough to reach the end, in which case later kill points
        // went untested.
        EXPECT_TRUE(finished);
        // Guards against a kill that never strikes inside the work, with which the loop would pass
        // without testing a rollback.
        EXPECT_GT(none, 5);
        std::printf("%s: %d kill points rolled back, %d runs found done\n", run.undo ? "undo" : "apply", none, done);
    }
}

}  // namespace
