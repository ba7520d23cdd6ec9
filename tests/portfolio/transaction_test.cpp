/*
 * Checks the transaction record and the arithmetic built on it against bytes and figures worked
 * out by hand. A sample transaction goes through the encoder, the decoder and the field texts;
 * amounts, stops, percentages and position values are then computed from plain arguments or from
 * small positions built in memory. The merge test returns to the encoded form, changing two copies
 * of the sample and merging their bytes. The stop fractions and the form of shown prices are
 * program state shared between tests, so the two tests that depend on it directly reset it first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "base/settings.h"
#include "base/state_reset.h"
#include "portfolio/analysis.h"
#include "portfolio/transaction.h"
#include "storage/isam.h"

namespace {

using Record = std::array<uint8_t, kTransactionRecordLength>;

// Buy 100 XYZ stock at 12 1/2 on day 9000, fees 25.00, current 13, high 14,
// low 12, priced on day 9010; bytes 49..63 carry foreign data.
Transaction sample() {
    Transaction t;
    t.date = 9000;
    t.direction = 'B';
    t.security_type = 'S';
    std::strcpy(t.ticker.data(), "XYZ");
    t.quantity = 100;
    t.price = 12.5f;
    t.amount = 125000;
    t.fees = 2500;
    // Amount plus fees, as for any purchase: 1,250.00 + 25.00 = 1,275.00. The hand-written bytes
    // below repeat these figures, so the two must change together.
    t.total = 127500;
    t.link = 0;
    t.status = 'A';
    t.current_price = 13.0f;
    t.highest = 14.0f;
    t.lowest = 12.0f;
    t.price_date = 9010;
    t.units = 1;
    t.field17 = {1, 2, 3, 4, 5};
    t.field18 = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return t;
}

// The same record written out by hand.
const Record kSampleBytes{
    0x28, 0x23,                                      // date 9000
    'B',  'S',                                       // direction, type
    'X',  'Y',  'Z',  0,    0,  0,  0,  0,           // ticker
    0x64, 0x00,                                      // quantity 100
    0x0C, 0xFF, 0x88, 0x13,                          // price 12 + 5000/10000 (marker below 256)
    0x48, 0xE8, 0x01, 0x00,                          // amount 125000
    0xC4, 0x09, 0x00, 0x00,                          // fees 2500
    0x0C, 0xF2, 0x01, 0x00,                          // total 127500
    0x00, 0x00,                                      // link
    'A',                                             // status
    0x0D, 0xFF, 0x00, 0x00,                          // current 13
    0x0E, 0xFF, 0x00, 0x00,                          // highest 14
    0x0C, 0xFF, 0x00, 0x00,                          // lowest 12
    0x32, 0x23,                                      // price date 9010
    0x01, 0x00,                                      // units 1
    1,    2,    3,    4,    5,                       // field 17
    6,    7,    8,    9,    10, 11, 12, 13, 14, 15,  // field 18
};

// Numbers are stored low byte first: day 9000 is 0x2328 and appears as 0x28, 0x23.
TEST(TransactionRecord, BytesAndBack) {
    Record r{};
    encode_transaction(sample(), r);
    EXPECT_EQ(r, kSampleBytes);

    // Decodes the hand-written bytes, not the encoder's output, so that the same mistake in both
    // directions cannot cancel out.
    const Transaction t = decode_transaction(kSampleBytes);
    EXPECT_EQ(t.date, 9000);
    EXPECT_EQ(t.direction, 'B');
    EXPECT_EQ(t.security_type, 'S');
    EXPECT_STREQ(t.ticker.data(), "XYZ");
    EXPECT_EQ(t.quantity, 100);
    EXPECT_FLOAT_EQ(t.price, 12.5f);
    EXPECT_EQ(t.amount, 125000);
    EXPECT_EQ(t.fees, 2500);
    EXPECT_EQ(t.total, 127500);
    EXPECT_EQ(t.status, 'A');
    EXPECT_FLOAT_EQ(t.current_price, 13.0f);
    EXPECT_FLOAT_EQ(t.highest, 14.0f);
    EXPECT_FLOAT_EQ(t.lowest, 12.0f);
    EXPECT_EQ(t.price_date, 9010);
    EXPECT_EQ(t.units, 1);
    EXPECT_EQ(t.field18[9], 15);
}

// Eight characters fill the ticker field and leave no room for a closing zero in the record. The
// decoder has to supply the zero itself, or the text would run on into the quantity.
TEST(TransactionRecord, EightCharacterTickerAndFieldTexts) {
    Transaction t = sample();
    std::strcpy(t.ticker.data(), "ABCDEFGH");
    Record r{};
    encode_transaction(t, r);
    // The length is given because no zero ends the ticker in the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 4), 8), "ABCDEFGH");
    EXPECT_EQ(r[12], 0x64);  // the quantity follows at once
    EXPECT_STREQ(decode_transaction(r).ticker.data(), "ABCDEFGH");

    // The field texts of the keyed storage: each field's bytes and a zero.
    std::array<std::array<char, 16>, kTransactionFieldCount + 1> buffers{};
    std::array<char*, kTransactionFieldCount + 1> fields{};
    // The storage calls take an array of pointers, here one to each 16-byte buffer. The widest
    // field has 10 bytes, so it fits together with its zero.
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = buffers[i].data();
    fields_from_record(r, fields);
    EXPECT_EQ(buffers[tx_field::ticker][8], '\0');
    // A field text holds the raw bytes, not digits: 100 is the byte 0x64, followed by a zero byte
    // that belongs to the number. Field lengths therefore cannot be found by searching for the
    // first zero.
    EXPECT_EQ(static_cast<uint8_t>(buffers[tx_field::quantity][0]), 0x64);
    Record back{};
    // An array of char pointers does not convert to an array of const char pointers, so the way
    // back needs a second one.
    std::array<const char*, kTransactionFieldCount + 1> cfields{};
    for (size_t i = 0; i < cfields.size(); ++i) cfields[i] = buffers[i].data();
    record_from_fields(cfields, back);
    EXPECT_EQ(back, r);
}

TEST(TransactionRecord, FileNamesAndNumbers) {
    // The account becomes part of a file name. Letters, digits and a hyphen pass; an empty
    // account, a path or a blank gives an empty name, which the caller can tell from a usable one.
    EXPECT_EQ(portfolio_file_name("12"), "PFT12");
    EXPECT_EQ(portfolio_file_name("A-1"), "PFTA-1");
    EXPECT_EQ(portfolio_file_name(""), "");
    EXPECT_EQ(portfolio_file_name("../x"), "");
    EXPECT_EQ(portfolio_file_name("a b"), "");

    EXPECT_EQ(next_transaction_number(999), 1000);
    EXPECT_EQ(next_transaction_number(1000), 1001);
    EXPECT_EQ(next_transaction_number(9998), 9999);
    // Numbers keep to four digits, 1000 to 9999, and start again after the last. Values outside
    // that range, such as 0 or 12000, also lead to 1000.
    EXPECT_EQ(next_transaction_number(9999), 1000);
    EXPECT_EQ(next_transaction_number(0), 1000);
    EXPECT_EQ(next_transaction_number(12000), 1000);

    EXPECT_EQ(default_units('S'), 1);
    EXPECT_EQ(default_units('O'), 1);
    EXPECT_EQ(default_units('E'), 100);
    EXPECT_EQ(default_units('I'), 100);
    EXPECT_EQ(shown_security_type('O'), 'S');
    EXPECT_EQ(shown_security_type('E'), 'E');
}

TEST(AmountAndTotal, Cases) {
    struct Case {
        char direction;
        int32_t q;
        float p, f;
        int32_t units;
        int32_t amount, total;
    };
    // Amounts and totals are in cents, prices and fees in whole currency. One share sold at 0.0625
    // is 6.25 cents, kept as 6, and with fees of 25.00 its total stops at 0 instead of going
    // negative. The rows near 21 474 836.47 stand on both sides of the largest 32-bit number of
    // cents, 2147483647.
    const Case cases[] = {
        {'B', 100, 12.5f, 25.0f, 1, 125000, 127500},
        {'S', 100, 12.5f, 25.0f, 1, 125000, 122500},
        {'S', 1, 0.0625f, 25.0f, 1, 6, 0},                           // fees above the amount
        {'B', 2, 3.125f, 0.0f, 100, 62500, 62500},                   // two option contracts
        {'B', 3, 0.33f, 0.0f, 1, 99, 99},                            // 98.99999 + 0.5 truncated
        {'B', 32767, 9999.9375f, 10.0f, 100, kMoneyCap, kMoneyCap},  // far beyond 32 bits
        {'B', 1000, 9999.9375f, 0.0f, 1, 999993750, 999993750},
        {'B', 1000, 9999.9375f, 99.0f, 1, 999993750, 1000003650},   // wider than its column, exact
        {'B', 10000, 1000.0f, 0.0f, 1, 1000000000, 1000000000},     // 10 000 000.00
        {'B', 15000, 1000.0f, 0.0f, 1, 1500000000, 1500000000},     // 15 000 000.00
        {'B', 1, 0.01f, 0.0f, 1, 1, 1},                             // one cent
        {'B', 21474, 1000.0f, 836.47f, 1, 2147400000, 2147483647},  // 21 474 836.47 exactly
        {'B', 21474, 1000.0f, 836.48f, 1, 2147400000, kMoneyCap},   // one cent past it: held
        {'B', 32767, 1000.0f, 0.0f, 1, kMoneyCap, kMoneyCap},       // 32 767 000.00: held
        {'S', 21474, 1000.0f, 0.01f, 1, 2147400000, 2147399999},
    };
    for (const Case& c : cases) {
        const AmountAndTotal r = compute_amount_and_total(c.direction, c.q, c.p, c.f, c.units);
        EXPECT_EQ(r.amount, c.amount) << c.q << " x " << c.p;
        EXPECT_EQ(r.total, c.total) << c.q << " x " << c.p;
    }
}

// For a purchase at 20 the stop is 0.90 x 20 = 18 until the high passes 20 x 1.10 = 22. From then
// on it is the price plus half the gain: with a high of 30, 20 + 0.50 x 10 = 25.
constexpr StopLossFractions kTenNinetyFifty{
    .principal_protect = 0.90f, .profit_protect = 0.50f, .protect_trigger = 0.10f};

// The arguments are the purchase price, the current price, the high and the low. Fees, total and
// date are not set here; tests that value the position fill in what they need.
Transaction position(char direction, float p, float n, float h, float l) {
    Transaction t;
    t.direction = direction;
    t.security_type = 'S';
    t.quantity = 100;
    t.price = p;
    t.current_price = n;
    t.highest = h;
    t.lowest = l;
    t.units = 1;
    return t;
}

TEST(StopRule, WorkedExamples) {
    struct Case {
        char direction;
        float h, l, n;
        StopLossFractions f;
        float stop;
        const char* action;
        float extreme;
    };
    const StopLossFractions empty{};
    // A short position mirrors a purchase: with a low of 10 the stop is 20 - 0.50 x 10 = 15, and
    // it is crossed from below. With empty fractions the trigger is the price itself, so a high of
    // 20 gives a stop of 0 x 20 = 0, while a high of 21 already moves it to 20.
    const Case cases[] = {
        {'B', 21, 20, 20, kTenNinetyFifty, 18, "H ", 21},       // 21 <= 22: principal rule
        {'B', 30, 20, 24.875f, kTenNinetyFifty, 25, "S ", 30},  // keeps half the gain
        {'B', 30, 20, 25, kTenNinetyFifty, 25, "H ", 30},       // at the stop: hold
        {'S', 20, 19, 20, kTenNinetyFifty, 22, "HS", 19},       // 2 - 0.90 = 1.10 times 20
        {'S', 20, 10, 15.125f, kTenNinetyFifty, 15, "CS", 10},
        {'S', 20, 10, 15, kTenNinetyFifty, 15, "HS", 10},
        {'B', 0, 0, 17.5f, kTenNinetyFifty, 18, "S ", 20},  // never updated: H and L are P
        {'S', 0, 0, 22.5f, kTenNinetyFifty, 22, "CS", 20},
        {'B', 20, 20, 1, empty, 0, "H ", 20},  // empty percentages
        {'B', 21, 20, 19, empty, 20, "S ", 21},
        {'S', 20, 20, 39, empty, 40, "HS", 20},
        {'S', 20, 19, 21, empty, 20, "CS", 19},
    };
    for (const Case& c : cases) {
        const Transaction t = position(c.direction, 20.0f, c.n, c.h, c.l);
        const StopAnalysis a = analyse_stop(t, c.f);
        // Fractions such as 0.90 have no exact float, so the stop is compared within a tolerance.
        EXPECT_NEAR(a.stop, c.stop, 1e-4) << c.direction << " H " << c.h << " L " << c.l;
        EXPECT_STREQ(a.action.data(), c.action) << c.direction << " H " << c.h << " L " << c.l << " N " << c.n;
        // The first letter tells whether the stop was crossed: S or C asks for a sale or a cover,
        // H holds. The second letter marks a short position.
        EXPECT_EQ(a.crossed, c.action[0] == 'S' || c.action[0] == 'C');
        EXPECT_FLOAT_EQ(a.extreme, c.extreme);
    }
}

TEST(StopRule, UsesThePickedAccountsFractions) {
    reset_program_state();
    // With the fractions at zero any high above the price passes the trigger and none of the gain
    // is kept, so the stop equals the price.
    EXPECT_FLOAT_EQ(stop_price('B', 20.0f, 30.0f, 0.0f), 20.0f);
    stop_loss_fractions() = kTenNinetyFifty;
    EXPECT_FLOAT_EQ(stop_price('B', 20.0f, 30.0f, 0.0f), 25.0f);
    // Clears the fractions set above, so that they do not reach tests that run later.
    reset_program_state();
    EXPECT_FLOAT_EQ(stop_loss_fractions().profit_protect, 0.0f);
}

TEST(PercentText, Columns) {
    EXPECT_EQ(roi_text(4.6), " 05");
    // Rounds to zero, and the sign goes with it: the text is " 00", not "-00". Halves round away
    // from zero, as the two rows with 12.5 show.
    EXPECT_EQ(roi_text(-0.4), " 00");
    EXPECT_EQ(roi_text(-12.5), "-13");
    EXPECT_EQ(roi_text(12.5), " 13");
    EXPECT_EQ(roi_text(-5.0), "-05");
    EXPECT_EQ(roi_text(9.4), " 09");
    EXPECT_EQ(roi_text(9.5), " 10");
    EXPECT_EQ(percent_text(1656), " 1656");
    EXPECT_EQ(percent_text(99999), " 99999");
    EXPECT_EQ(percent_text(-99999), "-99999");
    // Too wide for the column: marked, never cut to another number.
    EXPECT_EQ(percent_text(100000), " *****");
    EXPECT_EQ(percent_text(1234567), " *****");
    EXPECT_EQ(percent_text(-1234567), " *****");
    // This value has no positive counterpart in 64 bits, so the width cannot be tested by simply
    // changing its sign.
    EXPECT_EQ(percent_text(INT64_MIN), " *****");
    EXPECT_EQ(roi_text(1e300), " *****");  // held, not undefined
    EXPECT_EQ(rounded_percent(1599899.5), 1599900);
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before the
    // conversion.
    EXPECT_EQ(rounded_percent(std::nan("")), 0);
}

TEST(PositionValue, WorkedExamples) {
    // 100 shares bought at 10 with fees 20.00 (total 1020.00), now 12.
    Transaction t = position('B', 10.0f, 12.0f, 12.0f, 10.0f);
    t.fees = 2000;
    t.total = 102000;
    t.date = 9000;
    // Both the first and the last day count: 9009 - 9000 + 1 = 10.
    PositionValue v = value_position(t, 9009);  // ten days held
    EXPECT_EQ(v.cost, 102000);
    // The fees are taken once more for the closing trade: 1,200.00 - 20.00 - 1,020.00 = 160.00.
    EXPECT_EQ(v.profit, 16000);
    EXPECT_NEAR(v.roi, 15.686, 1e-3);
    EXPECT_EQ(roi_text(v.roi), " 16");
    EXPECT_EQ(v.aroi, 564);  // 15.686 / 10 x 360, truncated

    // Dated today: one day, aroi = roi x 360, cut in its column.
    v = value_position(t, 9000);
    EXPECT_EQ(v.aroi, 5647);
    EXPECT_EQ(percent_text(v.aroi), " 5647");
    // Dated after today: no days, aroi 0.
    v = value_position(t, 8990);
    // 8990 - 9000 + 1 is -9 days; dividing by it would give a negative yearly rate for a gain.
    EXPECT_EQ(v.aroi, 0);
    EXPECT_EQ(percent_text(v.aroi), " 00");

    // Short 100 at 20, fees 10.00, now 15 1/8: proceeds 1990.00, cover 1522.50.
    Transaction s = position('S', 20.0f, 15.125f, 20.0f, 15.0f);
    s.fees = 1000;
    s.total = 199000;
    s.date = 9000;
    v = value_position(s, 9000);
    EXPECT_EQ(v.profit, 46750);
    // For a short the return is measured against the cost of covering, 1,522.50, not against the
    // proceeds.
    EXPECT_NEAR(v.roi, 467.5 / 1522.5 * 100.0, 1e-9);
    EXPECT_EQ(v.aroi, static_cast<int32_t>(467.5 / 1522.5 * 100.0 * 360.0));

    // Options: units 0 in an older record counts 100 for type "E".
    Transaction o = position('B', 2.0f, 3.0f, 3.0f, 2.0f);
    o.security_type = 'E';
    o.units = 0;
    o.quantity = 1;
    o.total = 20000;
    v = value_position(o, 0);
    // 1 x 100 x 3.00 less the total of 200.00 leaves 100.00; with units taken as 0 the position
    // would be worth nothing.
    EXPECT_EQ(v.profit, 10000);
    EXPECT_NEAR(v.roi, 50.0, 1e-9);
    // No cost: roi 0 rather than a division by zero.
    o.total = 0;
    EXPECT_EQ(value_position(o, 0).roi, 0.0);
}

TEST(PositionValue, UsesTheShownPrice) {
    // In the fraction form 12.03 shows as the nearest sixteenth, 12; the
    // value is that of 12.
    reset_program_state();
    Transaction t = position('B', 10.0f, 12.03f, 12.0f, 10.0f);
    t.total = 100000;
    // 100 x 12 - 1,000.00 = 200.00; at the unrounded 12.03 it would be 203.00 and disagree with
    // the price on the screen.
    EXPECT_EQ(value_position(t, 0).profit, 20000);
}

// The merge compares the edited and the current record with the one first shown, and thus tells
// who changed what. Changes to different fields are combined; two different values for one field
// conflict, and so does a status change, even when the user edited another field.
TEST(MergeTransactionChange, TheUsersFieldsOntoTheFilesRecord) {
    // shown: as the screen read it; edited: what the screen would store;
    // current: the file's record at the store.
    struct Case {
        const char* what;
        std::function<void(Transaction&)> here, there;
        ChangeMerge result;
        int16_t quantity;
        int32_t fees;
        float current_price;
    };
    const Case cases[] = {
        {"nothing changed elsewhere", [](Transaction& t) { t.quantity = 200; }, [](Transaction&) {},
         ChangeMerge::merged, 200, 2500, 13.0f},
        {"the update's prices stay", [](Transaction& t) { t.quantity = 200; },
         [](Transaction& t) { t.current_price = 15.0f; }, ChangeMerge::merged, 200, 2500, 15.0f},
        {"other fields: both kept", [](Transaction& t) { t.fees = 3000; }, [](Transaction& t) { t.quantity = 50; },
         ChangeMerge::merged, 50, 3000, 13.0f},
        {"the same field, the same value", [](Transaction& t) { t.quantity = 200; },
         [](Transaction& t) { t.quantity = 200; }, ChangeMerge::merged, 200, 2500, 13.0f},
        {"the same field, another value", [](Transaction& t) { t.quantity = 200; },
         [](Transaction& t) { t.quantity = 300; }, ChangeMerge::conflict, 300, 2500, 13.0f},
        {"closed meanwhile", [](Transaction& t) { t.fees = 3000; }, [](Transaction& t) { t.status = 'C'; },
         ChangeMerge::conflict, 100, 2500, 13.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Transaction base = sample();
        Transaction here = base, there = base;
        c.here(here);
        c.there(there);
        TransactionRecord shown{}, edited{}, current{}, out{};
        encode_transaction(base, shown);
        encode_transaction(here, edited);
        encode_transaction(there, current);
        EXPECT_EQ(merge_transaction_change(shown, edited, current, out), c.result);
        // After a conflict the expected figures are those of the file's own record, so that one is
        // decoded instead of the merge output.
        const Transaction r = decode_transaction(c.result == ChangeMerge::merged ? out : current);
        EXPECT_EQ(r.quantity, c.quantity);
        EXPECT_EQ(r.fees, c.fees);
        EXPECT_FLOAT_EQ(r.current_price, c.current_price);
        EXPECT_EQ(r.field18, base.field18);  // bytes 49-63 stay the file's
    }
}

}  // namespace
