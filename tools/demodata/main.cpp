// demodata: fills the data directory of an installation with a dozen
// securities (two years of generated daily prices each, listed in SECLIST)
// and two accounts in ACCLIST, each with a few transactions in its
// portfolio, some of them past their stops. Run it in the installation
// directory, after SYSPARMS.IDX has been written.
//
// The data agree with themselves: prices exist only for the trading days
// of the exchange's holiday calendar, every price is a sixteenth, each
// transaction was made at the close of its own day, and its highest and
// lowest are those of the closes since, as daily price updates would have
// left them; so the price update finds nothing to change.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/tool_options.h"
#include "program/settings_file.h"
#include "base/text_buffer.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/market_holidays.h"
#include "portfolio/analysis.h"
#include "portfolio/transaction.h"
#include "portfolio/list_layouts.h"
#include "pricefile/csv_import.h"
#include "pricefile/pricefile.h"
#include "platform/clock.h"
#include "platform/file_services.h"
#include "program/startup.h"
#include "program/storage_notice.h"
#include "storage/isam.h"
#include "storage/sysparms.h"

namespace {

const char* const kDescription =
    "Writes the demo data into the data directory named by SYSPARMS.IDX in the\n"
    "current directory: twelve securities with two years of generated daily\n"
    "prices (price files and SECLIST), two accounts (ACCLIST) and a few\n"
    "transactions in each account's portfolio (PFT<code>), some past their\n"
    "stops. An existing SECLIST is left alone unless --force is given; an\n"
    "existing portfolio is never written over.";

struct DemoSecurity {
    const char* symbol;
    const char* name;
    const char* type;
    const char* market;
    const char* group;
    const char* options;
    double start_price;
    double drift;       // per trading day
    double volatility;  // per trading day
    uint32_t volume;
    double end_trend = 0.0;  // added to the drift over the last kEndDays trading days
};
// The last weeks of a security whose demo position is past its stop move
// against that position, whatever day the demo is made on.
constexpr size_t kEndDays = 30;

// Fictitious companies and one index; PRN shows the price file of a device name (PRNXX.DAT).
const DemoSecurity kSecurities[] = {
    {"ACME", "Acme Tool and Die Co", "S", "NY", "IN", "Y", 24.50, 0.0004, 0.018, 420000, -0.006},
    {"BRKL", "Brookline Rail Corp", "S", "NY", "TR", "Y", 41.25, 0.0002, 0.015, 310000},
    {"CDRX", "Cedar Ridge Pharmaceuticals", "S", "NQ", "HC", "Y", 12.75, 0.0006, 0.030, 880000, 0.006},
    {"DLTA", "Delta Lantern Utilities", "S", "NY", "UT", "N", 33.00, 0.0001, 0.009, 150000, -0.006},
    {"EMBR", "Ember Semiconductor", "S", "NQ", "TE", "Y", 58.00, 0.0008, 0.028, 1250000},
    {"FJRD", "Fjord Shipping Lines", "S", "AM", "TR", "N", 8.375, -0.0003, 0.022, 95000},
    {"GRNT", "Granite Bank Holdings", "S", "NY", "FI", "Y", 27.625, 0.0002, 0.013, 270000},
    {"HRVS", "Harvest Foods Inc", "S", "NY", "CO", "N", 19.125, 0.0003, 0.011, 200000, 0.006},
    {"IRON", "Ironwood Mining Ltd", "S", "AM", "MA", "Y", 6.50, -0.0001, 0.035, 640000},
    {"JNPR", "Juniper Software Group", "S", "NQ", "TE", "Y", 44.875, 0.0005, 0.024, 990000},
    {"PRN", "Printers Resource Network", "S", "NQ", "IN", "N", 15.25, 0.0002, 0.020, 120000},
    {"MKTX", "Market Composite Index", "T", "IX", "IX", "Y", 412.00, 0.0003, 0.010, 9000000},
};

// All members are text because main copies them straight into the fields of the account list. The
// code is also the record key, names the portfolio file and is what DemoTransaction::account is
// matched against.
struct DemoAccount {
    const char* code;
    const char* description;
    const char* broker;
    const char* principal;
    const char* profit;
    const char* trigger;
};

// principal, profit and trigger are percentages, and the factors in kTransactions are tuned to
// them. For ACME in account 1, bought at 0.80c with a high of 1.30c, keeping 50 percent of the
// 0.50c gain gives a stop of 0.80c + 0.25c = 1.05c, above the close c. Changing a percentage here
// can turn a crossed stop into a held one.
const DemoAccount kAccounts[] = {
    {"1", "Retirement savings", "Northgate Brokerage", "90", "50", "10"},
    {"12", "Trading account", "Harbour Street Securities", "85", "60", "15"},
};

// Demo positions: each is made at the close of a trading day about
// `days_ago` calendar days before the last day, moved to the nearest day
// whose closes since put the position past its stop (`crossed`) or not, so
// that each account shows positions to hold and positions to close.
struct DemoTransaction {
    const char* account;
    const char* number;
    const char* symbol;
    char direction;
    int16_t quantity;
    bool crossed;
    int32_t fees;  // cents
    int days_ago;
};

const DemoTransaction kTransactions[] = {
    {"1", "1000", "ACME", 'B', 100, true, 2500, 160},  {"1", "1001", "BRKL", 'B', 200, false, 2500, 90},
    {"1", "1002", "CDRX", 'S', 300, true, 3000, 120},  {"1", "1003", "EMBR", 'S', 50, false, 1500, 45},
    {"12", "1000", "DLTA", 'B', 150, true, 2000, 200}, {"12", "1001", "GRNT", 'B', 100, false, 2000, 75},
    {"12", "1002", "IRON", 'S', 400, false, 1800, 60}, {"12", "1003", "HRVS", 'S', 100, true, 1800, 30},
};

// One generated day of a security.
struct DemoDay {
    DayNumber day;
    double high, low, close;
};
using DemoSeries = std::vector<DemoDay>;

// A trading day of the exchange: a weekday that is none of the full-day
// holidays of its year (the calendar orbinstall's tables come from, not
// only the ten of SYSPARMS.IDX).
bool demo_trading_day(DayNumber d) {
    if (plain_weekday(d) > 4) return false;
    for (int16_t h : market_holidays::holiday_table_of_year(date_from_day(d).year))
        if (h == d) return false;
    return true;
}

DayNumber demo_trading_day_on_or_before(DayNumber d) {
    while (d > kFirstStorableDay && !demo_trading_day(d)) --d;
    return d;
}

// Prices in sixteenths, the unit of the typed prices: the high up, the low
// down, the close to the nearest inside them.
double sixteenth_down(double p) { return std::floor(p * 16.0) / 16.0; }
double sixteenth_up(double p) { return std::ceil(p * 16.0) / 16.0; }

// A random walk with a fixed seed per security, one step per trading day.
DemoSeries price_series(const DemoSecurity& s, DayNumber first, DayNumber last, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> step(s.drift, s.volatility);
    std::uniform_real_distribution<double> spread(0.002, 0.025);
    std::vector<DayNumber> days;
    for (DayNumber d = first; d <= last && d >= first; ++d)
        if (demo_trading_day(d)) days.push_back(d);
    DemoSeries out;
    double walk = s.start_price;
    for (size_t i = 0; i < days.size(); ++i) {
        const DayNumber d = days[i];
        const double trend = days.size() - i <= kEndDays ? s.end_trend : 0.0;
        walk = std::max(0.5, walk * std::exp(step(random) + trend));
        const double high = sixteenth_up(walk * (1.0 + spread(random)));
        const double low = std::max(0.25, sixteenth_down(walk * (1.0 - spread(random))));
        const double close = std::clamp(std::round(walk * 16.0) / 16.0, low, high);
        out.push_back({d, high, low, close});
    }
    return out;
}

std::string price_csv(const DemoSecurity& s, const DemoSeries& series, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> volume_factor(0.5, 1.8);
    std::string csv = "Date,High,Low,Close,Volume\n";
    for (const DemoDay& d : series) {
        const double volume = std::min(16000000.0, s.volume * volume_factor(random));
        char line[96];
        std::snprintf(line, sizeof line, "%s,%.4f,%.4f,%.4f,%.0f\n", iso_date_text(d.day).c_str(), d.high, d.low,
                      d.close, volume);
        csv += line;
    }
    return csv;
}

StopLossFractions fractions_of(const DemoAccount& a) {
    return {static_cast<float>(std::atoi(a.principal)) / 100.0f, static_cast<float>(std::atoi(a.profit)) / 100.0f,
            static_cast<float>(std::atoi(a.trigger)) / 100.0f};
}

// The position opened at the close of day i of the series, with the
// highest and lowest of the closes since (a close of 0.1 or less does not
// lower it) and the last close as its current price.
Transaction position_at(const DemoTransaction& d, const DemoSeries& series, size_t i) {
    Transaction t;
    t.date = series[i].day;
    t.direction = d.direction;
    t.security_type = 'S';
    std::strncpy(t.ticker.data(), d.symbol, kTickerWidth);
    t.quantity = d.quantity;
    t.price = static_cast<float>(series[i].close);
    t.units = 1;
    const AmountAndTotal at =
        compute_amount_and_total(d.direction, d.quantity, t.price, static_cast<float>(d.fees / 100.0), t.units);
    t.amount = at.amount;
    t.fees = d.fees;
    t.total = at.total;
    t.status = 'A';
    t.highest = t.price;
    t.lowest = t.price;
    for (size_t k = i; k < series.size(); ++k) {
        const auto c = static_cast<float>(series[k].close);
        if (c > t.highest) t.highest = c;
        if (c < t.lowest && c > 0.1f) t.lowest = c;
    }
    t.current_price = static_cast<float>(series.back().close);
    t.price_date = series.back().day;
    return t;
}

// The demo transaction on the day nearest `days_ago` whose position is
// crossed or held as the table says; that day itself when none is.
Transaction demo_position(const DemoTransaction& d, const DemoAccount& a, const DemoSeries& series) {
    const DayNumber wanted = static_cast<DayNumber>(series.back().day - d.days_ago);
    size_t start = 0;
    while (start + 1 < series.size() && series[start].day < wanted) ++start;
    const StopLossFractions f = fractions_of(a);
    for (size_t step = 0; step < series.size(); ++step) {
        for (const size_t i : {start + step, start - step}) {
            if (i >= series.size() - 1 || (step > start && i == start - step)) continue;
            const Transaction t = position_at(d, series, i);
            if (analyse_stop(t, f).crossed == d.crossed) return t;
        }
    }
    std::fprintf(stderr, "demodata: %s: no day gives the position its stop; taken as it falls\n", d.symbol);
    return position_at(d, series, start);
}

// Writes the demo transactions of every account that has no portfolio yet.
int write_demo_portfolios(const std::vector<std::pair<std::string, DemoSeries>>& prices) {
    int written = 0;
    for (const DemoAccount& a : kAccounts) {
        const std::string base = data_path(portfolio_file_name(a.code));
        if (file_exists(base + ".IDX") != 0 || file_exists(base + ".DAT") != 0) continue;
        std::array<std::array<char, 32>, kTransactionFieldCount + 1> buffers{};
        std::array<char*, kTransactionFieldCount + 1> fields{};
        for (size_t i = 0; i < fields.size(); ++i) fields[i] = buffers[i].data();
        std::array<char, 64> key{};
        std::strncpy(key.data(), base.c_str(), key.size() - 1);
        if (isam_call('O', key.data(), 0, fields, kTransactionBounds, launch_settings().field_map,
                      kTransactionRecordLength) < 0) {
            continue;
        }
        for (const DemoTransaction& d : kTransactions) {
            if (std::strcmp(d.account, a.code) != 0) continue;
            const DemoSeries* series = nullptr;
            for (const auto& [symbol, s] : prices)
                if (symbol == d.symbol) series = &s;
            if (series == nullptr || series->size() < 2) continue;
            const Transaction t = demo_position(d, a, *series);
            std::array<uint8_t, kTransactionRecordLength> record{};
            encode_transaction(t, record);
            fields_from_record(record, fields);
            std::strncpy(key.data(), d.number, key.size() - 1);
            if (isam_call('S', key.data(), kTransactionFieldCount, fields, kTransactionBounds,
                          launch_settings().field_map, kTransactionRecordLength) >= 0) {
                ++written;
            }
        }
        isam_call('C', key.data(), 0, fields, kTransactionBounds, launch_settings().field_map,
                  kTransactionRecordLength);
    }
    return written;
}

void set(std::array<char, 64>& field, const char* text) { copy_to_buffer(field, text); }

void open_list(const char* list_name) {
    std::array<char, 64> name{};
    const std::string base = data_path(list_name);
    copy_to_buffer(name, base);
    std::array<char*, 1> none{};
    isam_call('O', name.data(), 0, none, kSecurityBounds, launch_settings().field_map, kSecurityRecordLength);
}

// The demo securities' price files and their SECLIST records; the days of
// each for the portfolios.
std::vector<std::pair<std::string, DemoSeries>> write_demo_securities(DayNumber first, DayNumber last) {
    FieldBuffers<8, 63> record;
    auto& fields = record.text;
    auto& texts = record.ptr;
    std::array<char, 64> key{};
    open_list("SECLIST");
    unsigned seed = 1987;
    std::vector<std::pair<std::string, DemoSeries>> prices;
    for (const DemoSecurity& s : kSecurities) {
        const std::string path = price_file_name(s.symbol);
        if (file_exists(path) != 0) file_delete(path);
        NewSecurity security{s.name, s.type, s.market, s.group, s.options};
        ImportSummary summary;
        DemoSeries series = price_series(s, first, last, seed);
        const std::string csv = price_csv(s, series, seed++);
        prices.emplace_back(s.symbol, std::move(series));
        if (import_price_csv(s.symbol, csv, ImportOptions{}, security, summary) != 1) {
            std::fprintf(stderr, "demodata: prices of %s not fully stored\n", s.symbol);
        }
        TickerHeader header;
        read_ticker_header(path, header);
        set(fields[1], s.symbol);
        set(fields[2], s.name);
        set(fields[3], s.type);
        set(fields[4], s.market);
        set(fields[5], s.group);
        set(fields[6], s.options);
        set(fields[7], "A");
        set(fields[8], header.first_date_text.data());
        set(key, s.symbol);
        isam_call('S', key.data(), kSecurityFields, texts, kSecurityBounds, launch_settings().field_map,
                  kSecurityRecordLength);
    }
    isam_call('C', key.data(), 0, texts, kSecurityBounds, launch_settings().field_map, kSecurityRecordLength);
    return prices;
}

// The demo accounts' ACCLIST records.
void write_demo_accounts() {
    FieldBuffers<8, 63> record;
    auto& fields = record.text;
    auto& texts = record.ptr;
    std::array<char, 64> key{};
    open_list("ACCLIST");
    for (const DemoAccount& a : kAccounts) {
        for (auto& f : fields) f.fill('\0');
        set(fields[1], a.code);
        set(fields[2], a.description);
        set(fields[3], a.broker);
        set(fields[4], a.principal);
        set(fields[5], a.profit);
        set(fields[6], a.trigger);
        set(key, a.code);
        isam_call('S', key.data(), kAccountFields, texts, kAccountBounds, launch_settings().field_map,
                  kAccountRecordLength);
    }
    isam_call('C', key.data(), 0, texts, kAccountBounds, launch_settings().field_map, kAccountRecordLength);
}

}  // namespace

int main(int argc, char** argv) {
    DayNumber today = 0;
    bool have_today = false;
    bool force = false;
    int wait_seconds = kDefaultToolWait;
    std::string today_text, wait_text;
    CLI::App app(kDescription, "demodata");
    add_tool_conventions(app);
    app.add_option("--today", today_text, "last day of the generated prices (default: today)")->type_name("YYYY-MM-DD");
    app.add_flag("--force", force, "write the demo data even when SECLIST.IDX exists");
    app.add_option("--wait", wait_text,
                   "give up (exit status 2) when another program keeps a list locked longer than this (default 30)")
        ->type_name("SECONDS");
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    if (!wait_text.empty() && !wait_seconds_from_text(wait_text, wait_seconds)) {
        std::fprintf(stderr, "demodata: --wait takes a whole number of seconds 0 to 86400, not %s\n",
                     wait_text.c_str());
        return 2;
    }
    if (!today_text.empty()) {
        if (!storable_day_from_iso_text(today_text, today)) {
            std::fprintf(stderr, "demodata: --today needs a date YYYY-MM-DD that can be stored, not %s\n",
                         today_text.c_str());
            return 2;
        }
        have_today = true;
    }
    // The day is set below, once SYSPARMS.IDX (and its holidays) is read.
    if (!start_without_screen("demodata", 0, 0, 0)) return 2;
    install_tool_storage_notices("demodata", wait_seconds);
    if (!sys_parms().loaded) {
        std::fprintf(stderr, "demodata: no SYSPARMS.IDX in the current directory (run orbinstall first)\n");
        return 1;
    }
    if (!force && file_exists(data_path("SECLIST.IDX")) != 0) {
        std::printf("demodata: %s exists; nothing written\n", data_path("SECLIST.IDX").c_str());
        return 0;
    }
    if (!have_today) {
        const ClockReading now = clock_now();
        today = day_from_date(now.year, now.month, now.day);
    }
    launch_settings().current_day = today;
    const DayNumber last = demo_trading_day_on_or_before(today);
    const DayNumber first = demo_trading_day_on_or_before(static_cast<DayNumber>(last - 730));

    const std::vector<std::pair<std::string, DemoSeries>> prices = write_demo_securities(first, last);
    write_demo_accounts();
    const int transactions = write_demo_portfolios(prices);
    std::printf("demodata: %zu securities from %s to %s, %zu accounts and %d transactions in %s\n",
                std::size(kSecurities), iso_date_text(first).c_str(), iso_date_text(last).c_str(), std::size(kAccounts),
                transactions, sys_parms().data_directory.c_str());
    return 0;
}
