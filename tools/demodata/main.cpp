// demodata: fills the data directory of an installation with a dozen
// securities (two years of generated daily prices each, listed in SECLIST)
// and two accounts in ACCLIST, each with a few transactions in its
// portfolio, some of them past their stops. Run it in the installation directory, after
// SYSPARMS.IDX has been written.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "program/settings_file.h"
#include "base/text_buffer.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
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

const char* const kUsage =
    "usage: demodata [--today YYYY-MM-DD] [--force] [--wait SECONDS] [--help]\n"
    "Writes the demo data into the data directory named by SYSPARMS.IDX in the\n"
    "current directory: twelve securities with two years of generated daily\n"
    "prices (price files and SECLIST), two accounts (ACCLIST) and a few\n"
    "transactions in each account's portfolio (PFT<code>), some past their\n"
    "stops. An existing SECLIST is left alone unless --force is given; an\n"
    "existing portfolio is never written over.\n"
    "\n"
    "  --today DATE   last day of the generated prices (default: today)\n"
    "  --force        write the demo data even when SECLIST.IDX exists\n"
    "  --wait SECONDS give up (exit status 2) when another program keeps a list\n"
    "                 locked longer than this (default 30)\n"
    "  --help         this text\n";

struct DemoSecurity {
    const char* symbol;
    const char* name;
    const char* type;
    const char* market;
    const char* group;
    const char* options;
    double start_price;
    double drift;        // per trading day
    double volatility;   // per trading day
    uint32_t volume;
};

// Fictitious companies and one index; PRN shows the price file of a device name (PRNXX.DAT).
const DemoSecurity kSecurities[] = {
    {"ACME", "Acme Tool and Die Co", "S", "NY", "IN", "Y", 24.50, 0.0004, 0.018, 420000},
    {"BRKL", "Brookline Rail Corp", "S", "NY", "TR", "Y", 41.25, 0.0002, 0.015, 310000},
    {"CDRX", "Cedar Ridge Pharmaceuticals", "S", "NQ", "HC", "Y", 12.75, 0.0006, 0.030, 880000},
    {"DLTA", "Delta Lantern Utilities", "S", "NY", "UT", "N", 33.00, 0.0001, 0.009, 150000},
    {"EMBR", "Ember Semiconductor", "S", "NQ", "TE", "Y", 58.00, 0.0008, 0.028, 1250000},
    {"FJRD", "Fjord Shipping Lines", "S", "AM", "TR", "N", 8.375, -0.0003, 0.022, 95000},
    {"GRNT", "Granite Bank Holdings", "S", "NY", "FI", "Y", 27.625, 0.0002, 0.013, 270000},
    {"HRVS", "Harvest Foods Inc", "S", "NY", "CO", "N", 19.125, 0.0003, 0.011, 200000},
    {"IRON", "Ironwood Mining Ltd", "S", "AM", "MA", "Y", 6.50, -0.0001, 0.035, 640000},
    {"JNPR", "Juniper Software Group", "S", "NQ", "TE", "Y", 44.875, 0.0005, 0.024, 990000},
    {"PRN", "Printers Resource Network", "S", "NQ", "IN", "N", 15.25, 0.0002, 0.020, 120000},
    {"MKTX", "Market Composite Index", "T", "IX", "IX", "Y", 412.00, 0.0003, 0.010, 9000000},
};

struct DemoAccount {
    const char* code;
    const char* description;
    const char* broker;
    const char* principal;
    const char* profit;
    const char* trigger;
};

const DemoAccount kAccounts[] = {
    {"1", "Retirement savings", "Northgate Brokerage", "90", "50", "10"},
    {"12", "Trading account", "Harbour Street Securities", "85", "60", "15"},
};

// Demo positions, priced against the last close c of their security: the
// entry price, highest and lowest as multiples of c, so that each account
// shows positions to hold and positions past their stops whatever the
// generated prices did.
struct DemoTransaction {
    const char* account;
    const char* number;
    const char* symbol;
    char direction;
    int16_t quantity;
    double entry, highest, lowest;  // times the last close
    int32_t fees;                   // cents
    int days_ago;                   // trading date, moved back to a trading day
};

// Account 1 (90/50/10): stops of 1.05c (sell), 0.855c (hold), 0.975c (cover
// short) and 1.155c (hold short). Account 12 (85/60/15): 1.02c (sell), 0.97c
// (hold), 1.035c (hold short), 0.9775c (cover short).
const DemoTransaction kTransactions[] = {
    {"1", "1000", "ACME", 'B', 100, 0.80, 1.30, 0.80, 2500, 160},
    {"1", "1001", "BRKL", 'B', 200, 0.95, 1.02, 0.95, 2500, 90},
    {"1", "1002", "CDRX", 'S', 300, 1.25, 1.25, 0.70, 3000, 120},
    {"1", "1003", "EMBR", 'S', 50, 1.05, 1.05, 1.00, 1500, 45},
    {"12", "1000", "DLTA", 'B', 150, 1.20, 1.20, 1.00, 2000, 200},
    {"12", "1001", "GRNT", 'B', 100, 0.85, 1.05, 0.85, 2000, 75},
    {"12", "1002", "IRON", 'S', 400, 0.90, 0.95, 0.90, 1800, 60},
    {"12", "1003", "HRVS", 'S', 100, 0.85, 0.90, 0.85, 1800, 30},
};

// The nearest sixteenth, the form a typed price takes.
float sixteenths(double price) { return static_cast<float>(std::max(1.0, std::round(price * 16.0)) / 16.0); }

// The close of the last line of a price CSV.
double last_close(const std::string& csv) {
    const size_t end = csv.find_last_not_of('\n');
    const size_t start = csv.rfind('\n', end);
    const std::string line = csv.substr(start + 1, end - start);
    double high = 0, low = 0, close = 0;
    char date[16] = {};
    if (std::sscanf(line.c_str(), "%15[^,],%lf,%lf,%lf", date, &high, &low, &close) != 4) return 0.0;
    return close;
}

// Writes the demo transactions of every account that has no portfolio yet.
int write_demo_portfolios(const std::vector<std::pair<std::string, double>>& closes, DayNumber last) {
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
            double c = 0.0;
            for (const auto& [symbol, close] : closes) {
                if (symbol == d.symbol) c = close;
            }
            if (c <= 0.0) continue;
            Transaction t;
            t.date = back_to_trading_day(static_cast<DayNumber>(last - d.days_ago));
            t.direction = d.direction;
            t.security_type = 'S';
            std::strncpy(t.ticker.data(), d.symbol, kTickerWidth);
            t.quantity = d.quantity;
            t.price = sixteenths(c * d.entry);
            t.units = 1;
            const AmountAndTotal at = compute_amount_and_total(d.direction, d.quantity, t.price,
                                                               static_cast<float>(d.fees / 100.0), t.units);
            t.amount = at.amount;
            t.fees = d.fees;
            t.total = at.total;
            t.status = 'A';
            t.current_price = sixteenths(c);
            t.highest = sixteenths(c * d.highest);
            t.lowest = sixteenths(c * d.lowest);
            t.price_date = last;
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

// Daily prices of a random walk with a fixed seed per security, for every
// weekday from first to last that is not a market holiday.
std::string price_csv(const DemoSecurity& s, DayNumber first, DayNumber last, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> step(s.drift, s.volatility);
    std::uniform_real_distribution<double> spread(0.002, 0.025);
    std::uniform_real_distribution<double> volume_factor(0.5, 1.8);
    std::string csv = "Date,High,Low,Close,Volume\n";
    double close = s.start_price;
    for (DayNumber d = first; d <= last && d >= first; ++d) {
        if (weekday_code(d) > 4) continue;
        close = std::max(0.5, close * std::exp(step(random)));
        const double high = close * (1.0 + spread(random));
        const double low = std::max(0.25, close * (1.0 - spread(random)));
        const double volume = std::min(16000000.0, s.volume * volume_factor(random));
        char line[96];
        std::snprintf(line, sizeof line, "%s,%.4f,%.4f,%.4f,%.0f\n", iso_date_text(d).c_str(), high, low, close,
                      volume);
        csv += line;
    }
    return csv;
}

std::array<char*, 9> texts_of(std::array<std::array<char, 64>, 9>& fields) {
    std::array<char*, 9> p{};
    for (size_t i = 0; i < fields.size(); ++i) p[i] = fields[i].data();
    return p;
}

void set(std::array<char, 64>& field, const char* text) {
    copy_to_buffer(field, text);
}

void open_list(const char* list_name) {
    std::array<char, 64> name{};
    const std::string base = data_path(list_name);
    copy_to_buffer(name, base);
    std::array<char*, 1> none{};
    isam_call('O', name.data(), 0, none, kSecurityBounds, launch_settings().field_map, kSecurityRecordLength);
}

// The demo securities' price files and their SECLIST records; the last
// close of each for the portfolios.
std::vector<std::pair<std::string, double>> write_demo_securities(DayNumber first, DayNumber last) {
    std::array<std::array<char, 64>, 9> fields{};
    auto texts = texts_of(fields);
    std::array<char, 64> key{};
    open_list("SECLIST");
    unsigned seed = 1987;
    std::vector<std::pair<std::string, double>> closes;
    for (const DemoSecurity& s : kSecurities) {
        const std::string path = price_file_name(s.symbol);
        if (file_exists(path) != 0) file_delete(path);
        NewSecurity security{s.name, s.type, s.market, s.group, s.options};
        ImportSummary summary;
        const std::string csv = price_csv(s, first, last, seed++);
        closes.emplace_back(s.symbol, last_close(csv));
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
    return closes;
}

// The demo accounts' ACCLIST records.
void write_demo_accounts() {
    std::array<std::array<char, 64>, 9> fields{};
    auto texts = texts_of(fields);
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
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string wait_error;
        if (const int w = take_wait_argument(argc, argv, i, wait_seconds, wait_error); w != 0) {
            if (w > 0) continue;
            std::fprintf(stderr, "demodata: %s\n%s", wait_error.c_str(), kUsage);
            return 2;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--force") {
            force = true;
        } else if (a == "--today" && i + 1 < argc && storable_day_from_iso_text(argv[i + 1], today)) {
            have_today = true;
            ++i;
        } else {
            std::fprintf(stderr, "demodata: bad argument %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    reset_program_state();
    load_system_parameters();
    if (!settings_file_or_report("demodata")) return 2;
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
    const DayNumber last = back_to_trading_day(today);
    const DayNumber first = back_to_trading_day(static_cast<DayNumber>(last - 730));

    const std::vector<std::pair<std::string, double>> closes = write_demo_securities(first, last);
    write_demo_accounts();
    const int transactions = write_demo_portfolios(closes, last);
    std::printf("demodata: %zu securities from %s to %s, %zu accounts and %d transactions in %s\n",
                std::size(kSecurities), iso_date_text(first).c_str(), iso_date_text(last).c_str(), std::size(kAccounts),
                transactions, sys_parms().data_directory.c_str());
    return 0;
}
