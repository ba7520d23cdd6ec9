// orbreport: the price update and the two reports of portrpt without a
// screen, for scripts and timers: the same walks, rules and column texts,
// written to standard output as a text table, CSV or JSON.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "program/settings_file.h"
#include "base/settings.h"
#include "base/state_reset.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/file_services.h"
#include "portfolio/analysis.h"
#include "portrpt/price_update.h"
#include "portrpt/report_line.h"
#include "portrpt/report_walk.h"
#include "portrpt/reports.h"
#include "program/startup.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"

namespace {

const char* const kHelp =
    "Usage: orbreport COMMAND [options]\n"
    "\n"
    "The price update and the reports of the portfolio programs, for scripts\n"
    "and timers. Run it in the installation directory (the one holding\n"
    "SYSPARMS.IDX); the data directory is the one SYSPARMS.IDX names.\n"
    "\n"
    "Commands:\n"
    "  update ACCOUNT      bring the open positions of the account up to date\n"
    "                      with the latest closes of their price files, as\n"
    "                      \"Update Portfolio Prices\" does; tickers without\n"
    "                      usable prices are logged in COMM.ER the same way\n"
    "  update --all        the same for every account, in account order\n"
    "  stops               every open position whose stop is crossed, by the\n"
    "                      rule and with the columns of the stop loss report\n"
    "  profit              every open position with its cost, profit, roi and\n"
    "                      aroi, the account totals and the portfolio total, as\n"
    "                      the profit manager report prints them\n"
    "\n"
    "Options:\n"
    "  --csv               comma-separated values with a heading row\n"
    "  --json              one JSON document\n"
    "  --day YYYY-MM-DD    the day to treat as today (default: today)\n"
    "  --help              show this text\n"
    "\n"
    "The text table holds the lines of the printed report (without page\n"
    "headers and empty lines). In CSV and JSON dates are YYYY-MM-DD, prices\n"
    "decimal numbers and money amounts have two decimals.\n"
    "\n"
    "Exit status: 0 done (stops: no stop crossed); 1 stops: at least one stop\n"
    "is crossed; 2 wrong arguments, no installation here, an account that\n"
    "does not exist, the account list or a portfolio that could not be read\n"
    "(the output then lacks it), or a price that could not be stored.\n";

enum class Format { text, csv, json };

// Files that could not be read: the output is then not the whole truth, and
// the exit status says so.
int g_unreadable = 0;

void unreadable(const std::string& what) {
    std::fprintf(stderr, "orbreport: cannot read %s\n", what.c_str());
    ++g_unreadable;
}

// Walks the accounts; ACCLIST that cannot be read is told.
void each_account(const std::function<bool(const AccountRecord&)>& visit) {
    bool ended = true;
    const int n = walk_accounts(visit, &ended);
    if (n < 0 || !ended) unreadable(data_path("ACCLIST"));
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "orbreport: %s\n(orbreport --help shows the usage)\n", message.c_str());
    return 2;
}

// --- texts of the outputs ----------------------------------------------------

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A price as a decimal number with at most four places.
std::string decimal(float price) {
    char s[32];
    std::snprintf(s, sizeof s, "%.4f", static_cast<double>(price));
    std::string t = s;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
}

std::string money(int32_t cents) { return money_decimal_text(cents); }

std::string csv_field(const std::string& cp437) {
    const std::string s = cp437_to_utf8(cp437);
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string json_string(const std::string& cp437) {
    const std::string s = cp437_to_utf8(cp437);
    std::string q = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            q += u;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

// --- start ---------------------------------------------------------------------

// The start-up of the programs without a screen: the launch settings for the
// day (the date order, the identity field map), then the system parameters.
bool start(DayNumber day) {
    reset_program_state();
    const std::string d = std::to_string(day);
    const char* argv[] = {"orbreport", "Q", d.c_str(), "3NNNNNNN", "0"};
    apply_launch_arguments(5, argv, "QVTMOD1.MSG");
    load_system_parameters();
    // A settings file with faults stops the tool: exit status 2, as for usage.
    if (!settings_file_or_report("orbreport")) std::exit(2);
    return sys_parms().loaded;
}

bool account_list_exists() { return file_exists(data_path("ACCLIST.IDX")) == 1; }

// --- update ------------------------------------------------------------------

int run_update(const std::string& which, Format format) {
    std::vector<std::pair<std::string, UpdateSummary>> done;
    if (which == "--all") {
        each_account([&](const AccountRecord& a) {
            done.emplace_back(a.code, update_account_prices(a.code));
            return true;
        });
    } else {
        bool found = false;
        walk_accounts([&](const AccountRecord& a) {
            if (a.code != which) return true;
            found = true;
            return false;
        });
        if (!found) return usage_error("no account " + which + " in " + data_path("ACCLIST"));
        done.emplace_back(which, update_account_prices(which));
    }
    for (const auto& [code, s] : done)
        if (!s.opened) unreadable("the portfolio of account " + code);
    int failures = 0;
    if (format == Format::csv)
        std::printf("account,open,updated,not_found,no_data,no_close,store_failed\n");
    if (format == Format::json) std::printf("{\"accounts\": [");
    for (size_t i = 0; i < done.size(); ++i) {
        const auto& [code, s] = done[i];
        failures += s.store_failures;
        switch (format) {
        case Format::text:
            std::printf("%s: %d open, %d updated, %d not found, %d without data, %d without a close, "
                        "%d store failed\n",
                        code.c_str(), s.open, s.updated, s.not_found, s.no_data, s.no_close, s.store_failures);
            break;
        case Format::csv:
            std::printf("%s,%d,%d,%d,%d,%d,%d\n", csv_field(code).c_str(), s.open, s.updated, s.not_found,
                        s.no_data, s.no_close, s.store_failures);
            break;
        case Format::json:
            std::printf("%s\n  {\"account\": %s, \"open\": %d, \"updated\": %d, \"not_found\": %d, \"no_data\": %d, "
                        "\"no_close\": %d, \"store_failed\": %d}",
                        i ? "," : "", json_string(code).c_str(), s.open, s.updated, s.not_found, s.no_data,
                        s.no_close, s.store_failures);
            break;
        }
    }
    if (format == Format::json) std::printf("\n]}\n");
    if (failures > 0 && format == Format::text)
        std::printf("Prices of %d transaction(s) were kept: see COMM.ER.\n", failures);
    int store_failures = 0;
    for (const auto& d : done) store_failures += d.second.store_failures;
    return store_failures > 0 || g_unreadable > 0 ? 2 : 0;
}

// --- stops ---------------------------------------------------------------------

struct Position {
    std::string number;
    Transaction t;
    std::string line;   // the report line, trimmed
    StopAnalysis stop;
    PositionValue value;
};

struct AccountRows {
    AccountRecord account;
    std::vector<Position> positions;
    AccountTotals totals;
};

std::vector<AccountRows> collect(bool crossed_only) {
    std::vector<AccountRows> out;
    const DayNumber today = launch_settings().current_day;
    each_account([&](const AccountRecord& a) {
        AccountRows rows{a, {}, {}};
        const PortfolioWalk walk = walk_open_transactions(a.code, [&](const std::string& number, Transaction& t) {
            Position p{number, t, {}, analyse_stop(t, a.fractions), value_position(t, today)};
            if (crossed_only && !p.stop.crossed) return false;
            clear_report_line();
            if (crossed_only)
                place_stop_loss_columns(t, p.stop);
            else
                place_profit_columns(t, p.value);
            p.line = trimmed(report_line_text());
            clear_report_line();
            rows.totals.cost = static_cast<int32_t>(std::clamp<int64_t>(int64_t{rows.totals.cost} + t.total, INT32_MIN, INT32_MAX));
            rows.totals.profit =
                static_cast<int32_t>(std::clamp<int64_t>(int64_t{rows.totals.profit} + p.value.profit, INT32_MIN, INT32_MAX));
            rows.positions.push_back(std::move(p));
            return false;
        });
        if (!walk.opened || walk.read_failed) unreadable("the portfolio of account " + a.code);
        if (!crossed_only || !rows.positions.empty()) out.push_back(std::move(rows));
        return true;
    });
    return out;
}

std::string account_text_line(const AccountRecord& a) {
    return trimmed(placed_line(80, {{5, a.code}, {14, a.description}, {40, a.broker}}));
}

// The start of the i-th account's rows: in text its line and the column
// heading as the report prints them, in JSON its object up to the positions.
void print_account_start(Format format, size_t i, const AccountRows& r, const char* heading) {
    if (format == Format::text)
        std::printf("%s\n%s\n", cp437_to_utf8(account_text_line(r.account)).c_str(),
                    trimmed(placed_line(80, {{5, heading}})).c_str());
    if (format == Format::json)
        std::printf("%s\n  {\"account\": %s, \"description\": %s, \"broker\": %s, \"positions\": [", i ? "," : "",
                    json_string(r.account.code).c_str(), json_string(r.account.description).c_str(),
                    json_string(r.account.broker).c_str());
}

int run_stops(Format format) {
    const std::vector<AccountRows> accounts = collect(true);
    int crossed = 0;
    if (format == Format::csv)
        std::printf("account,number,date,direction,ticker,quantity,price,current,hilo,stop,action\n");
    if (format == Format::json)
        std::printf("{\"day\": \"%s\", \"accounts\": [", iso_date_text(launch_settings().current_day).c_str());
    for (size_t i = 0; i < accounts.size(); ++i) {
        const AccountRows& r = accounts[i];
        print_account_start(format, i, r, kStopLossColumnHeading);
        for (size_t j = 0; j < r.positions.size(); ++j) {
            const Position& p = r.positions[j];
            ++crossed;
            const std::string action = trimmed(p.stop.action.data());
            switch (format) {
            case Format::text: std::printf("%s\n", cp437_to_utf8(p.line).c_str()); break;
            case Format::csv:
                std::printf("%s,%s,%s,%c,%s,%d,%s,%s,%s,%s,%s\n", csv_field(r.account.code).c_str(), p.number.c_str(),
                            iso_date_text(p.t.date).c_str(), p.t.direction, csv_field(p.t.ticker.data()).c_str(),
                            p.t.quantity, decimal(p.t.price).c_str(), decimal(p.t.current_price).c_str(),
                            decimal(p.stop.extreme).c_str(), decimal(p.stop.stop).c_str(), action.c_str());
                break;
            case Format::json:
                std::printf("%s\n    {\"number\": \"%s\", \"date\": \"%s\", \"direction\": \"%c\", \"ticker\": %s, "
                            "\"quantity\": %d, \"price\": %s, \"current\": %s, \"hilo\": %s, \"stop\": %s, "
                            "\"action\": \"%s\"}",
                            j ? "," : "", p.number.c_str(), iso_date_text(p.t.date).c_str(), p.t.direction,
                            json_string(p.t.ticker.data()).c_str(), p.t.quantity, decimal(p.t.price).c_str(),
                            decimal(p.t.current_price).c_str(), decimal(p.stop.extreme).c_str(),
                            decimal(p.stop.stop).c_str(), action.c_str());
                break;
            }
        }
        if (format == Format::json) std::printf("\n  ]}");
    }
    if (format == Format::json) std::printf("\n], \"crossed\": %d}\n", crossed);
    if (g_unreadable > 0) return 2;
    return crossed > 0 ? 1 : 0;
}

// --- profit --------------------------------------------------------------------

int run_profit(Format format) {
    const std::vector<AccountRows> accounts = collect(false);
    AccountTotals portfolio;
    for (const AccountRows& r : accounts) {
        portfolio.cost = add_cents(portfolio.cost, r.totals.cost);
        portfolio.profit = add_cents(portfolio.profit, r.totals.profit);
    }
    const auto total_line = [](const char* label, const AccountTotals& t) {
        return trimmed(placed_line(80, {{5, label}, {44, money_column(t.cost)}, {55, money_column(t.profit)}}));
    };
    const std::string rule = trimmed(placed_line(80, {{44, "========== =========="}}));
    if (format == Format::csv)
        std::printf("account,number,date,direction,ticker,quantity,price,current,cost,profit,roi,aroi\n");
    if (format == Format::json)
        std::printf("{\"day\": \"%s\", \"accounts\": [", iso_date_text(launch_settings().current_day).c_str());
    for (size_t i = 0; i < accounts.size(); ++i) {
        const AccountRows& r = accounts[i];
        print_account_start(format, i, r, kProfitColumnHeading);
        for (size_t j = 0; j < r.positions.size(); ++j) {
            const Position& p = r.positions[j];
            // The whole percentages the columns show, uncut.
            const long long roi_number = rounded_percent(p.value.roi);
            const long long aroi_number = p.value.aroi;
            switch (format) {
            case Format::text: std::printf("%s\n", cp437_to_utf8(p.line).c_str()); break;
            case Format::csv:
                std::printf("%s,%s,%s,%c,%s,%d,%s,%s,%s,%s,%lld,%lld\n", csv_field(r.account.code).c_str(),
                            p.number.c_str(), iso_date_text(p.t.date).c_str(), p.t.direction,
                            csv_field(p.t.ticker.data()).c_str(), p.t.quantity, decimal(p.t.price).c_str(),
                            decimal(p.t.current_price).c_str(), money(p.t.total).c_str(), money(p.value.profit).c_str(),
                            roi_number, aroi_number);
                break;
            case Format::json:
                std::printf("%s\n    {\"number\": \"%s\", \"date\": \"%s\", \"direction\": \"%c\", \"ticker\": %s, "
                            "\"quantity\": %d, \"price\": %s, \"current\": %s, \"cost\": %s, \"profit\": %s, "
                            "\"roi\": %lld, \"aroi\": %lld}",
                            j ? "," : "", p.number.c_str(), iso_date_text(p.t.date).c_str(), p.t.direction,
                            json_string(p.t.ticker.data()).c_str(), p.t.quantity, decimal(p.t.price).c_str(),
                            decimal(p.t.current_price).c_str(), money(p.t.total).c_str(),
                            money(p.value.profit).c_str(), roi_number, aroi_number);
                break;
            }
        }
        // As printed: an account total only when the cost total is above 0.
        if (format == Format::text && r.totals.cost > 0)
            std::printf("%s\n%s\n", rule.c_str(), total_line("Account Total", r.totals).c_str());
        if (format == Format::json)
            std::printf("\n  ], \"cost\": %s, \"profit\": %s}", money(r.totals.cost).c_str(),
                        money(r.totals.profit).c_str());
    }
    if (format == Format::text && !accounts.empty())
        std::printf("%s\n%s\n", total_line("PORTFOLIO TOTAL", portfolio).c_str(), rule.c_str());
    if (format == Format::json)
        std::printf("\n], \"cost\": %s, \"profit\": %s}\n", money(portfolio.cost).c_str(), money(portfolio.profit).c_str());
    return g_unreadable > 0 ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Format format = Format::text;
    std::vector<std::string> words;
    DayNumber day = 0;
    bool day_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--csv") {
            format = Format::csv;
        } else if (a == "--json") {
            format = Format::json;
        } else if (a == "--day" || a.rfind("--day=", 0) == 0) {
            std::string v;
            if (a == "--day") {
                if (i + 1 >= argc) return usage_error("--day needs a date YYYY-MM-DD");
                v = argv[++i];
            } else {
                v = a.substr(6);
            }
            if (!storable_day_from_iso_text(v, day)) return usage_error("not a date YYYY-MM-DD in the storable range: " + v);
            day_given = true;
        } else if (a == "--all" || a.empty() || a[0] != '-') {
            words.push_back(a);
        } else {
            return usage_error("unknown option " + a);
        }
    }
    if (words.empty()) return usage_error("no command given");
    const std::string command = words[0];
    const bool is_update = command == "update";
    if (!is_update && command != "stops" && command != "profit") return usage_error("unknown command " + command);
    if (is_update ? words.size() != 2 : words.size() != 1)
        return usage_error(is_update ? "update needs one account code or --all" : command + " takes no argument");
    if (!day_given) {
        const ClockReading now = clock_now();
        if (storable_day_from_date(now.year, now.month, now.day, day) != kDateOk)
            return usage_error("today's date lies outside the storable range; give --day");
    }
    if (!start(day)) {
        std::fprintf(stderr, "orbreport: no SYSPARMS.IDX here: run orbreport in the installation directory\n");
        return 2;
    }
    if (!account_list_exists()) {
        std::fprintf(stderr, "orbreport: no account list %s\n", data_path("ACCLIST.IDX").c_str());
        return 2;
    }
    int status = 0;
    if (is_update)
        status = run_update(words[1], format);
    else if (command == "stops")
        status = run_stops(format);
    else
        status = run_profit(format);
    std::fflush(stdout);
    reset_program_state();
    return status;
}
