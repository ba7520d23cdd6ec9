/*
 * Reckons the money side of transactions and open positions. Floating amounts pass through
 * cents_of into 64-bit cents, are added and subtracted there, and are narrowed to the 32-bit
 * record size last, so that sums do not overflow on the way. stop_price gives the stop that
 * analyse_stop compares with the current price, and the returns become column text through
 * rounded_percent and percent_text. The one shared state is the set of stop-loss fractions, read
 * by the stop_price without a fractions argument; the other functions work from their arguments.
 */
#include "portfolio/analysis.h"

#include <algorithm>
#include <cmath>

#include "base/state_reset.h"
#include "texts/price_text.h"

namespace {

// Cents of a floating amount: + 0.5 and truncation toward zero. Exact far
// beyond 32 bits (a value, proceeds or cover is reckoned before it is held
// at kMoneyCap); held at +-2^53 so that no conversion is undefined.
constexpr double kExactCents = 9007199254740992.0;
int64_t cents_of(double value) {
    const double v = value * 100.0 + 0.5;
    // Written as a negated less-than because a comparison with NaN is false; a plain >= would let
    // NaN through to the cast.
    if (!(v < kExactCents)) return static_cast<int64_t>(kExactCents);  // NaN as well
    if (v < -kExactCents) return -static_cast<int64_t>(kExactCents);
    return static_cast<int64_t>(v);
}

}  // namespace

int32_t capped_cents(int64_t cents) { return static_cast<int32_t>(std::clamp<int64_t>(cents, -kMoneyCap, kMoneyCap)); }

AmountAndTotal compute_amount_and_total(char direction, int32_t quantity, float price, float fees, int32_t units) {
    AmountAndTotal r;
    const int64_t amount =
        cents_of(static_cast<double>(quantity) * static_cast<double>(price) * static_cast<double>(units));
    // At the cap the fee no longer counts, not even for a sale. Below it, 2 x 10.50 x 100 units
    // with a fee of 5.00 gives 210000 cents and a total of 210500 for "B", 209500 otherwise.
    if (amount >= kMoneyCap) {
        r.amount = kMoneyCap;
        r.total = kMoneyCap;
        return r;
    }
    r.amount = static_cast<int32_t>(amount);
    const int64_t fee = cents_of(static_cast<double>(fees));
    int64_t total = 0;
    if (direction == 'B') {
        total = amount + fee;
    } else {
        total = fee > amount ? 0 : amount - fee;
    }
    r.total = static_cast<int32_t>(std::min<int64_t>(total, kMoneyCap));
    return r;
}

// The object is built on the first call and stays in place; a reset assigns to it, so references
// already held see the cleared fractions.
StopLossFractions& stop_loss_fractions() {
    static ResetState<StopLossFractions> state("stop-loss fractions", &reset_stop_loss_fractions);
    return state.value;
}

void reset_stop_loss_fractions() { stop_loss_fractions() = StopLossFractions{}; }

// With price 100, principal 0.9, profit 0.5 and trigger 0.1, a long position stops at 90 while its
// highest is up to 110; a highest of 120 lifts the stop to 100 + 20 x 0.5 = 110. For a short one a
// lowest of 95 gives 110, a lowest of 80 gives 90.
float stop_price(char direction, float price, float highest, float lowest, const StopLossFractions& f) {
    const float p = price;
    const float h = highest == 0.0f ? p : highest;
    const float l = lowest == 0.0f ? p : lowest;
    if (direction == 'B') {
        if (h <= p * (1.0f + f.protect_trigger)) return p * f.principal_protect;
        return p + (h - p) * f.profit_protect;
    }
    if (l >= p * (1.0f - f.protect_trigger)) return p * (2.0f - f.principal_protect);
    return p - (p - l) * f.profit_protect;
}

float stop_price(char direction, float price, float highest, float lowest) {
    return stop_price(direction, price, highest, lowest, stop_loss_fractions());
}

StopAnalysis analyse_stop(const Transaction& t, const StopLossFractions& f) {
    StopAnalysis a;
    a.stop = stop_price(t.direction, t.price, t.highest, t.lowest, f);
    const float n = t.current_price;
    if (t.direction == 'B') {
        a.extreme = t.highest == 0.0f ? t.price : t.highest;
        // Strict here and for the short side: a price exactly at the stop still holds the
        // position.
        a.crossed = n < a.stop;
        a.action = a.crossed ? std::array<char, 3>{'S', ' ', '\0'} : std::array<char, 3>{'H', ' ', '\0'};
    } else {
        a.extreme = t.lowest == 0.0f ? t.price : t.lowest;
        a.crossed = n > a.stop;
        a.action = a.crossed ? std::array<char, 3>{'C', 'S', '\0'} : std::array<char, 3>{'H', 'S', '\0'};
    }
    return a;
}

PositionValue value_position(const Transaction& t, DayNumber today) {
    PositionValue v;
    const double n = price_from_text(price_text(t.current_price));
    const double units = t.units != 0 ? t.units : default_units(t.security_type);
    const double q = t.quantity;
    const int64_t fee = t.fees;
    // A short position earned its proceeds at entry and pays to cover now, with the fee charged on
    // both sides, and the return is measured against the cover. Proceeds of 499000 and a cover of
    // 401000 cents give a profit of 98000 and a roi of about 24.4.
    if (t.direction == 'S') {
        const int64_t proceeds = cents_of(q * units * static_cast<double>(t.price)) - fee;
        const int64_t cover = cents_of(q * units * n) + fee;
        v.profit = capped_cents(proceeds - cover);
        v.roi = cover > 0 ? static_cast<double>(proceeds - cover) / 100.0 / (static_cast<double>(cover) / 100.0) * 100.0
                          : 0.0;
    } else {
        const int64_t value = cents_of(q * units * n) - fee;
        const int64_t cost = t.total;
        v.profit = capped_cents(value - cost);
        v.roi =
            cost > 0 ? (static_cast<double>(value) / 100.0 / (static_cast<double>(cost) / 100.0) - 1.0) * 100.0 : 0.0;
    }
    v.cost = t.total;
    // Both end days count, so a position opened today has 1 day and the division below is never by
    // zero. A roi of 5.5 over 72 days gives 27.5, kept as 27.
    const int32_t days = static_cast<int32_t>(today) - static_cast<int32_t>(t.date) + 1;
    if (days > 0) {
        // Truncated toward zero; held where a 64-bit integer is defined.
        const double a = std::clamp(v.roi / days * 360.0, -1.0e18, 1.0e18);
        v.aroi = static_cast<int64_t>(a);
    }
    return v;
}

std::string percent_text(int64_t value) {
    constexpr int kPercentColumn = 6;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string s(1, value < 0 ? '-' : ' ');
    if (value > -10 && value < 10) s += '0';
    s += std::to_string(magnitude);
    // The sign place counts towards the six: 99999 still fits behind its blank, 100000 does not.
    return s.size() > static_cast<size_t>(kPercentColumn) ? column_text(s, kPercentColumn) : s;
}

int64_t rounded_percent(double roi) {
    // std::round: halves away from zero; held where a 64-bit integer is defined.
    const double r = std::isnan(roi) ? 0.0 : std::clamp(std::round(roi), -1.0e18, 1.0e18);
    return static_cast<int64_t>(r);
}

std::string roi_text(double roi) { return percent_text(rounded_percent(roi)); }
