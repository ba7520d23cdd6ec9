#include "portfolio/returns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "pricefile/pricefile.h"

namespace {

// Day 0 is a Monday: d % 7 is 0 (Monday) to 4 (Friday), 5 and 6 the weekend.
DayNumber weekday_on_or_before(DayNumber d) {
    const int w = d % 7;
    return w >= 5 ? static_cast<DayNumber>(d - (w - 4)) : d;
}

double npv(std::span<const CashFlow> flows, double rate) {
    const double base = std::log1p(rate);
    double sum = 0.0;
    for (const CashFlow& f : flows) {
        const double years = static_cast<double>(f.day - flows.front().day) / 365.0;
        sum += static_cast<double>(f.cents) * std::exp(-years * base);
    }
    return sum;
}

double npv_slope(std::span<const CashFlow> flows, double rate) {
    const double base = std::log1p(rate);
    double sum = 0.0;
    for (const CashFlow& f : flows) {
        const double years = static_cast<double>(f.day - flows.front().day) / 365.0;
        sum -= years * static_cast<double>(f.cents) * std::exp(-(years + 1.0) * base);
    }
    return sum;
}

// A position as the returns see it.
struct Holding {
    const PriceBook::Series* prices = nullptr;
    float entry_price = 0.0f;
    float current_price = 0.0f;
    DayNumber price_date = 0;
    DayNumber open_day = 0;
    int32_t exit_day = std::numeric_limits<int32_t>::max();  // the day it is sold or covered
    double units = 0.0;                                      // quantity x units per contract
    bool is_short = false;
    int64_t put_in = 0;      // at the start of open_day
    int64_t given_back = 0;  // at the end of exit_day
    int64_t proceeds = 0;    // a short sale's entry total
};

int64_t cents_of(double currency) { return std::llround(currency * 100.0); }

// The value of the holding at the close of day d.
int64_t value_on(const Holding& h, DayNumber d) {
    if (d < h.open_day || d >= h.exit_day) return 0;
    float price = h.prices ? PriceBook::close_in(*h.prices, d) : 0.0f;
    // Without a close in the price file the record's own price stands in.
    if (!(price > 0.0f)) price = (h.current_price > 0.0f && h.price_date <= d) ? h.current_price : h.entry_price;
    const int64_t market = cents_of(h.units * static_cast<double>(price));
    return h.is_short ? 2 * h.proceeds - market : market;
}

std::vector<Holding> holdings_of(std::span<const ReturnInputs* const> inputs, DayNumber to, PriceBook& prices) {
    std::vector<Holding> out;
    for (const ReturnInputs* in : inputs) {
        auto add = [&](const Transaction& t, const CloseRecord* c) {
            if (t.date > to) return;
            Holding h;
            h.prices = prices.series(t.ticker.data());
            h.entry_price = t.price;
            h.current_price = t.current_price;
            h.price_date = t.price_date;
            h.open_day = t.date;
            const int16_t units = t.units > 0 ? t.units : default_units(t.security_type);
            h.units = static_cast<double>(t.quantity) * units;
            h.is_short = t.direction == 'S';
            h.put_in = t.total;
            h.proceeds = t.total;
            if (c && c->date <= to) {
                h.exit_day = c->date;
                const int64_t close_amount = c->amount;
                h.given_back = h.is_short ? 2 * int64_t{t.total} - (close_amount + c->fees) : close_amount - c->fees;
            }
            out.push_back(h);
        };
        for (const NumberedTransaction& n : in->transactions)
            if (n.t.status == 'A') add(n.t, nullptr);
        for (const RealizedGain& g : in->realized) add(g.entry, &g.close);
    }
    return out;
}

// The value of all holdings at the close of days asked in increasing
// order. The holdings of a ticker that has a close on the day are valued
// together (their net units times the close); the others one by one, at
// the prices of their records.
class ValueSweep {
public:
    explicit ValueSweep(const std::vector<Holding>& holdings) : holdings_(holdings) {
        for (size_t i = 0; i < holdings.size(); ++i) {
            opens_.push_back(i);
            if (holdings[i].exit_day != std::numeric_limits<int32_t>::max()) exits_.push_back(i);
            auto [it, added] = group_of_.try_emplace(holdings[i].prices, groups_.size());
            if (added) groups_.push_back(Group{holdings[i].prices, {}, 0.0});
            group_index_.push_back(it->second);
        }
        std::sort(opens_.begin(), opens_.end(),
                  [&](size_t a, size_t b) { return holdings[a].open_day < holdings[b].open_day; });
        std::sort(exits_.begin(), exits_.end(),
                  [&](size_t a, size_t b) { return holdings[a].exit_day < holdings[b].exit_day; });
    }

    int64_t value(DayNumber d) {
        for (; next_open_ < opens_.size() && holdings_[opens_[next_open_]].open_day <= d; ++next_open_)
            change(opens_[next_open_], +1);
        for (; next_exit_ < exits_.size() && holdings_[exits_[next_exit_]].exit_day <= d; ++next_exit_)
            change(exits_[next_exit_], -1);
        int64_t v = short_base_;
        for (const Group& g : groups_) {
            if (g.members.empty()) continue;
            const float close = g.prices ? PriceBook::close_in(*g.prices, d) : 0.0f;
            if (close > 0.0f) {
                v += cents_of(g.net_units * static_cast<double>(close));
                continue;
            }
            // No close in the price file: each at its record's price (the
            // short's base is counted above).
            for (size_t i : g.members)
                v += value_on(holdings_[i], d) - (holdings_[i].is_short ? 2 * holdings_[i].proceeds : 0);
        }
        return v;
    }

private:
    struct Group {
        const PriceBook::Series* prices;
        std::vector<size_t> members;  // the holdings held now
        double net_units;             // long units less short units held now
    };
    void change(size_t i, int sign) {
        const Holding& h = holdings_[i];
        // A holding sold on the day it was bought is never held at a close.
        if (h.exit_day <= h.open_day) return;
        Group& g = groups_[group_index_[i]];
        if (sign > 0) {
            g.members.push_back(i);
        } else {
            g.members.erase(std::find(g.members.begin(), g.members.end(), i));
        }
        g.net_units += sign * (h.is_short ? -h.units : h.units);
        if (h.is_short) short_base_ += sign * 2 * h.proceeds;
    }

    const std::vector<Holding>& holdings_;
    std::vector<size_t> opens_, exits_, group_index_;
    std::map<const PriceBook::Series*, size_t> group_of_;
    std::vector<Group> groups_;
    size_t next_open_ = 0, next_exit_ = 0;
    int64_t short_base_ = 0;
};

}  // namespace

std::optional<double> internal_rate_of_return(std::span<const CashFlow> flows) {
    if (flows.size() < 2) return std::nullopt;
    const bool has_in = std::any_of(flows.begin(), flows.end(), [](const CashFlow& f) { return f.cents < 0; });
    const bool has_out = std::any_of(flows.begin(), flows.end(), [](const CashFlow& f) { return f.cents > 0; });
    if (!has_in || !has_out) return std::nullopt;
    // Newton's method from 10 %, as the spreadsheets start.
    double r = 0.1;
    for (int i = 0; i < 100; ++i) {
        const double f = npv(flows, r), slope = npv_slope(flows, r);
        if (!std::isfinite(f) || !std::isfinite(slope) || slope == 0.0) break;
        double next = r - f / slope;
        if (next <= -1.0) next = (r - 1.0) / 2.0;  // stay above -100 %
        if (std::fabs(next - r) < 1e-12) return next;
        r = next;
    }
    // Else a bracket on a grid of rates and halving within it.
    constexpr std::array<double, 14> grid{-0.9999, -0.99, -0.9, -0.5, -0.2,  0.0, 0.2,
                                          0.5,     1.0,   3.0,  10.0, 100.0, 1e3, 1e4};
    for (size_t i = 0; i + 1 < grid.size(); ++i) {
        double lo = grid[i], hi = grid[i + 1];
        double flo = npv(flows, lo);
        const double fhi = npv(flows, hi);
        if (!std::isfinite(flo) || !std::isfinite(fhi) || (flo > 0) == (fhi > 0)) continue;
        for (int k = 0; k < 200 && hi - lo > 1e-13; ++k) {
            const double mid = (lo + hi) / 2.0;
            const double fm = npv(flows, mid);
            if ((fm > 0) == (flo > 0)) {
                lo = mid;
                flo = fm;
            } else {
                hi = mid;
            }
        }
        return (lo + hi) / 2.0;
    }
    return std::nullopt;
}

const PriceBook::Series* PriceBook::series(const std::string& ticker) {
    auto found = series_.find(ticker);
    if (found != series_.end()) return found->second.close.empty() ? nullptr : &found->second;
    Series& s = series_[ticker];
    TickerFile file;
    const std::string base = price_file_base(ticker);
    if (base.empty() || open_ticker_file(base, file) != 1) return nullptr;
    s.first_day = file.header.first_day;
    const DayNumber last = file.header.last_day;
    // Only the records the file holds are read (a reader never grows it);
    // each day holds the last close up to it, as close_on_or_before finds it.
    const int32_t held = records_held(file);
    float carried = 0.0f;
    for (int32_t d = s.first_day; d <= last; ++d) {
        const auto day = static_cast<DayNumber>(d);
        if (day % 7 >= 5) continue;
        DayRecord r;
        if (trading_day_index(day) - trading_day_index(s.first_day) < held &&
            read_day_record(false, &file, s.first_day, day, r) == 1 && record_close(r) > 0.0f)
            carried = r.close;
        s.close.push_back(carried);
    }
    close_ticker_file(file);
    return s.close.empty() ? nullptr : &s;
}

float PriceBook::close_in(const Series& s, DayNumber day) {
    if (day < 0 || s.close.empty()) return 0.0f;
    const int32_t k = trading_day_index(weekday_on_or_before(day)) - trading_day_index(s.first_day);
    if (k < 0) return 0.0f;
    return s.close[static_cast<size_t>(std::min<int32_t>(k, static_cast<int32_t>(s.close.size()) - 1))];
}

float PriceBook::close_on_or_before(const std::string& ticker, DayNumber day) {
    const Series* s = series(ticker);
    return s ? close_in(*s, day) : 0.0f;
}

ReturnInputs read_return_inputs(const std::string& account_code, bool& ok) {
    ReturnInputs in;
    PortfolioHistory h = read_portfolio_history(account_code);
    ok = h.ok;
    in.transactions = std::move(h.transactions);
    in.realized = std::move(h.realized);
    bool income_ok = true;
    in.income = read_income(account_code, income_ok);
    ok = ok && income_ok;
    return in;
}

DayNumber first_activity_day(std::span<const ReturnInputs* const> inputs) {
    int32_t first = std::numeric_limits<int32_t>::max();
    for (const ReturnInputs* in : inputs) {
        for (const NumberedTransaction& n : in->transactions)
            if (n.t.status == 'A') first = std::min<int32_t>(first, n.t.date);
        for (const RealizedGain& g : in->realized) first = std::min<int32_t>(first, g.entry.date);
        for (const IncomeRecord& r : in->income) first = std::min<int32_t>(first, r.date);
    }
    return first == std::numeric_limits<int32_t>::max() ? DayNumber{0} : static_cast<DayNumber>(first);
}

ReturnFigures compute_returns(std::span<const ReturnInputs* const> inputs, DayNumber from, DayNumber to,
                              PriceBook& prices) {
    ReturnFigures fig;
    fig.from = from;
    fig.to = to;
    if (to < from) return fig;
    const std::vector<Holding> holdings = holdings_of(inputs, to, prices);
    // The days on which money moves, with what is put in at their start and
    // given back at their end.
    struct Moves {
        int64_t in = 0, out = 0;
    };
    std::map<DayNumber, Moves> days;
    for (const Holding& h : holdings) {
        if (h.open_day >= from) days[h.open_day].in += h.put_in;
        if (h.exit_day >= from && h.exit_day <= to) days[static_cast<DayNumber>(h.exit_day)].out += h.given_back;
    }
    for (const ReturnInputs* in : inputs)
        for (const IncomeRecord& r : in->income)
            if (r.date >= from && r.date <= to) {
                days[r.date].out += r.amount;
                fig.income += r.amount;
            }
    ValueSweep sweep(holdings);
    const auto value = [&](DayNumber d) { return sweep.value(d); };

    fig.start_value = value(static_cast<DayNumber>(from - 1));
    std::vector<CashFlow> flows;
    if (fig.start_value != 0) flows.push_back({from, -fig.start_value});
    double growth = 1.0;
    bool invested = false, undefined = false;
    // One step of the chain: from `before` (a value at a close) to `after`.
    const auto step = [&](int64_t before, int64_t after) {
        if (before > 0) {
            growth *= static_cast<double>(after) / static_cast<double>(before);
            invested = true;
        } else if (after != 0) {
            undefined = true;  // a value from nothing, or from below nothing
        }
    };
    DayNumber last = static_cast<DayNumber>(from - 1);
    int64_t last_value = fig.start_value;
    for (const auto& [day, m] : days) {
        // The days without flows telescope into one step.
        const int64_t eve = day - 1 > last ? value(static_cast<DayNumber>(day - 1)) : last_value;
        step(last_value, eve);
        const int64_t close = value(day);
        step(eve + m.in, close + m.out);
        fig.put_in += m.in;
        fig.given_back += m.out;
        if (m.out - m.in != 0) flows.push_back({day, m.out - m.in});
        last = day;
        last_value = close;
    }
    fig.end_value = to > last ? value(to) : last_value;
    if (to > last) step(last_value, fig.end_value);
    if (fig.end_value != 0) {
        if (!flows.empty() && flows.back().day == to) flows.back().cents += fig.end_value;
        else flows.push_back({to, fig.end_value});
    }
    if (invested && !undefined) fig.time_weighted = growth - 1.0;
    fig.money_weighted = internal_rate_of_return(flows);
    return fig;
}

std::string rate_text(const std::optional<double>& rate) {
    if (!rate || !std::isfinite(*rate)) return "cannot be found";
    // Hundredths of a percent in integers: no locale's decimal sign.
    const double bp = std::round(*rate * 10000.0);
    if (std::fabs(bp) > 1e15) return "cannot be found";
    const long long n = static_cast<long long>(bp);
    const long long a = n < 0 ? -n : n;
    std::array<char, 48> s{};
    std::snprintf(s.data(), s.size(), "%s%lld.%02lld%%", n < 0 ? "-" : "", a / 100, a % 100);
    return s.data();
}
