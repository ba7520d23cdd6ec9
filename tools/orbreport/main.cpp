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
#include "portfolio/returns.h"
#include "portrpt/price_update.h"
#include "portrpt/realized_report.h"
#include "portrpt/report_line.h"
#include "portrpt/report_walk.h"
#include "portrpt/reports.h"
#include "program/startup.h"
#include "tools/orbreport/exports.h"
#include "program/storage_notice.h"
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
    "  prices --ledger|--beancount [SYMBOL...]   the closes as price lines\n"
    "  transactions --csv|--json [--account CODE]   every transaction, with the\n"
    "                      columns orbimport --transactions reads (see\n"
    "                      orbreport prices --help)\n"
    "  realized            every closed position with its cost, proceeds, gain\n"
    "                      and days held, by account and by the year of the\n"
    "                      close, with the totals, as the Realized Gains\n"
    "                      report prints them\n"
    "  returns             the money-weighted return (the internal rate of\n"
    "                      return of the cash flows, a year's rate) and the\n"
    "                      time-weighted return (over the period) of each\n"
    "                      account and of all accounts: since the first\n"
    "                      transaction and for each calendar year, or for the\n"
    "                      period of --from and --to\n"
    "\n"
    "Options:\n"
    "  --csv               comma-separated values with a heading row\n"
    "  --json              one JSON document\n"
    "  --day YYYY-MM-DD    the day to treat as today (default: today)\n"
    "  --wait SECONDS      give up (exit status 2) when another program keeps a\n"
    "                      list locked longer than this (default 30)\n"
    "  --year YYYY         realized: only the positions closed in that year\n"
    "  --from YYYY-MM-DD   returns: the first day of the period\n"
    "  --to YYYY-MM-DD     returns: the last day of the period (default: the\n"
    "                      day treated as today)\n"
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

// The start of portrpt's functions for the day (menu code 3), without a
// screen; false without SYSPARMS.IDX.
bool start(DayNumber day) {
    // A settings file with faults stops the tool: exit status 2, as for usage.
    if (!start_without_screen("orbreport", day, 3, 0)) std::exit(2);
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
            p.line = trimmed(crossed_only ? stop_loss_row(t, p.stop) : profit_row(t, p.value));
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
    return trimmed(account_line(kReportWidth, a));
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

// --- realized ------------------------------------------------------------------

std::string money64(int64_t cents) {
    const int64_t a = cents < 0 ? -cents : cents;
    char s[48];
    std::snprintf(s, sizeof s, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return s;
}

int run_realized(Format format, int year) {
    bool ok = true;
    const std::vector<RealizedAccount> accounts = collect_realized(year, ok);
    if (!ok) unreadable("the account list or a portfolio");
    if (format == Format::text) {
        realized_report_items(accounts, [](RealizedItem, const std::vector<std::string>& lines) {
            for (const std::string& l : lines) std::printf("%s\n", cp437_to_utf8(trimmed(l)).c_str());
        });
        return g_unreadable > 0 ? 2 : 0;
    }
    if (format == Format::csv)
        std::printf("account,number,date,direction,type,ticker,quantity,units,price,closed,close_price,cost,proceeds,"
                    "fees,gain,days\n");
    if (format == Format::json) std::printf("{\"day\": \"%s\", \"accounts\": [", iso_date_text(launch_settings().current_day).c_str());
    int64_t all = 0;
    for (size_t i = 0; i < accounts.size(); ++i) {
        const RealizedAccount& r = accounts[i];
        if (format == Format::json)
            std::printf("%s\n  {\"account\": %s, \"description\": %s, \"broker\": %s, \"realized\": [", i ? "," : "",
                        json_string(r.account.code).c_str(), json_string(r.account.description).c_str(),
                        json_string(r.account.broker).c_str());
        int64_t gain = 0;
        for (size_t j = 0; j < r.gains.size(); ++j) {
            const RealizedGain& g = r.gains[j];
            const Transaction& t = g.entry;
            const int units = t.units > 0 ? t.units : default_units(t.security_type);
            gain += g.gain;
            if (format == Format::csv)
                std::printf("%s,%s,%s,%c,%c,%s,%d,%d,%s,%s,%s,%s,%s,%s,%s,%d\n", csv_field(r.account.code).c_str(),
                            g.number.c_str(), iso_date_text(t.date).c_str(), t.direction,
                            shown_security_type(t.security_type), csv_field(t.ticker.data()).c_str(), t.quantity, units,
                            decimal(t.price).c_str(), iso_date_text(g.close.date).c_str(), decimal(g.close.price).c_str(),
                            money64(g.cost).c_str(), money64(g.proceeds).c_str(), money64(g.fees).c_str(),
                            money64(g.gain).c_str(), g.days);
            else
                std::printf("%s\n    {\"number\": \"%s\", \"date\": \"%s\", \"direction\": \"%c\", \"type\": \"%c\", "
                            "\"ticker\": %s, \"quantity\": %d, \"units\": %d, \"price\": %s, \"closed\": \"%s\", "
                            "\"close_price\": %s, \"cost\": %s, \"proceeds\": %s, \"fees\": %s, \"gain\": %s, "
                            "\"days\": %d}",
                            j ? "," : "", g.number.c_str(), iso_date_text(t.date).c_str(), t.direction,
                            shown_security_type(t.security_type), json_string(t.ticker.data()).c_str(), t.quantity,
                            units, decimal(t.price).c_str(), iso_date_text(g.close.date).c_str(),
                            decimal(g.close.price).c_str(), money64(g.cost).c_str(), money64(g.proceeds).c_str(),
                            money64(g.fees).c_str(), money64(g.gain).c_str(), g.days);
        }
        all += gain;
        if (format == Format::json) std::printf("\n  ], \"gain\": %s}", money64(gain).c_str());
    }
    if (format == Format::json) std::printf("\n], \"gain\": %s}\n", money64(all).c_str());
    return g_unreadable > 0 ? 2 : 0;
}

// --- returns -------------------------------------------------------------------

// A rate for CSV and JSON: the percent with two decimals, or the words.
std::string rate_value(const std::optional<double>& rate, Format format) {
    std::string t = rate_text(rate);
    if (!rate || t.back() != '%') return format == Format::json ? "\"cannot be found\"" : t;
    t.pop_back();
    return t;
}

int run_returns(Format format, DayNumber from, DayNumber to) {
    struct Row {
        std::string account;
        ReturnFigures r;
    };
    std::vector<std::pair<std::string, ReturnInputs>> inputs;
    each_account([&](const AccountRecord& a) {
        bool ok = true;
        inputs.emplace_back(a.code, read_return_inputs(a.code, ok));
        if (!ok) unreadable("the portfolio of account " + a.code);
        return true;
    });
    PriceBook prices;
    std::vector<Row> rows;
    const auto periods = [&](std::span<const ReturnInputs* const> in, const std::string& name) {
        if (from != 0) {
            rows.push_back({name, compute_returns(in, from, to, prices)});
            return;
        }
        const DayNumber first = first_activity_day(in);
        if (first == 0 || first > to) {
            ReturnFigures none;
            none.from = first;
            none.to = to;
            rows.push_back({name, none});
            return;
        }
        rows.push_back({name, compute_returns(in, first, to, prices)});
        for (int32_t y = date_from_day(first).year; y <= date_from_day(to).year; ++y) {
            const DayNumber a = std::max<DayNumber>(first, day_from_date(y, 1, 1));
            const DayNumber b = std::min<DayNumber>(to, day_from_date(y, 12, 31));
            rows.push_back({name, compute_returns(in, a, b, prices)});
        }
    };
    std::vector<const ReturnInputs*> all;
    for (const auto& [code, in] : inputs) {
        const ReturnInputs* one[] = {&in};
        periods(one, code);
        all.push_back(&in);
    }
    if (!inputs.empty()) periods(all, "all");
    if (format == Format::text)
        std::printf("account  from        to          money-weighted   time-weighted\n");
    if (format == Format::csv)
        std::printf("account,from,to,start_value,end_value,put_in,given_back,income,money_weighted,time_weighted\n");
    if (format == Format::json) std::printf("{\"day\": \"%s\", \"returns\": [", iso_date_text(launch_settings().current_day).c_str());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const ReturnFigures& r = row.r;
        switch (format) {
        case Format::text: {
            const std::string mwr = r.money_weighted ? rate_text(r.money_weighted) + " a year" : rate_text(std::nullopt);
            std::printf("%-8s %-11s %-11s %-16s %s\n", cp437_to_utf8(row.account).c_str(), iso_date_text(r.from).c_str(),
                        iso_date_text(r.to).c_str(), mwr.c_str(), rate_text(r.time_weighted).c_str());
            break;
        }
        case Format::csv:
            std::printf("%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", csv_field(row.account).c_str(), iso_date_text(r.from).c_str(),
                        iso_date_text(r.to).c_str(), money64(r.start_value).c_str(), money64(r.end_value).c_str(),
                        money64(r.put_in).c_str(), money64(r.given_back).c_str(), money64(r.income).c_str(),
                        rate_value(r.money_weighted, format).c_str(), rate_value(r.time_weighted, format).c_str());
            break;
        case Format::json:
            std::printf("%s\n  {\"account\": %s, \"from\": \"%s\", \"to\": \"%s\", \"start_value\": %s, "
                        "\"end_value\": %s, \"put_in\": %s, \"given_back\": %s, \"income\": %s, "
                        "\"money_weighted\": %s, \"time_weighted\": %s}",
                        i ? "," : "", json_string(row.account).c_str(), iso_date_text(r.from).c_str(),
                        iso_date_text(r.to).c_str(), money64(r.start_value).c_str(), money64(r.end_value).c_str(),
                        money64(r.put_in).c_str(), money64(r.given_back).c_str(), money64(r.income).c_str(),
                        rate_value(r.money_weighted, format).c_str(), rate_value(r.time_weighted, format).c_str());
            break;
        }
    }
    if (format == Format::json) std::printf("\n]}\n");
    return g_unreadable > 0 ? 2 : 0;
}

// The value of an option with a date: --NAME DATE or --NAME=DATE.
bool date_option(const std::string& a, const char* name, int argc, char** argv, int& i, std::string& value) {
    const std::string n = name;
    if (a == n) {
        if (i + 1 >= argc) return false;
        value = argv[++i];
        return true;
    }
    if (a.rfind(n + "=", 0) == 0) {
        value = a.substr(n.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (is_export_command(argc, argv)) return run_export(argc, argv);
    Format format = Format::text;
    std::vector<std::string> words;
    DayNumber day = 0;
    bool day_given = false;
    int wait_seconds = kDefaultToolWait;
    int year = 0;
    DayNumber from = 0, to = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string wait_error;
        if (const int w = take_wait_argument(argc, argv, i, wait_seconds, wait_error); w != 0) {
            if (w < 0) return usage_error(wait_error);
            continue;
        }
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
        } else if (std::string v; a.rfind("--year", 0) == 0 && date_option(a, "--year", argc, argv, i, v)) {
            year = std::atoi(v.c_str());
            if (v.size() != 4 || year < 1980 || year > 2069) return usage_error("not a year YYYY: " + v);
        } else if (a.rfind("--from", 0) == 0 || a.rfind("--to", 0) == 0) {
            const bool is_from = a.rfind("--from", 0) == 0;
            std::string text;
            if (!date_option(a, is_from ? "--from" : "--to", argc, argv, i, text))
                return usage_error(std::string(is_from ? "--from" : "--to") + " needs a date YYYY-MM-DD");
            DayNumber& d = is_from ? from : to;
            if (!storable_day_from_iso_text(text, d)) return usage_error("not a date YYYY-MM-DD in the storable range: " + text);
        } else if (a == "--all" || a.empty() || a[0] != '-') {
            words.push_back(a);
        } else {
            return usage_error("unknown option " + a);
        }
    }
    if (words.empty()) return usage_error("no command given");
    const std::string command = words[0];
    const bool is_update = command == "update";
    if (!is_update && command != "stops" && command != "profit" && command != "realized" && command != "returns")
        return usage_error("unknown command " + command);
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
    install_tool_storage_notices("orbreport", wait_seconds);
    if (!account_list_exists()) {
        std::fprintf(stderr, "orbreport: no account list %s\n", data_path("ACCLIST.IDX").c_str());
        return 2;
    }
    int status = 0;
    if (is_update)
        status = run_update(words[1], format);
    else if (command == "stops")
        status = run_stops(format);
    else if (command == "realized")
        status = run_realized(format, year);
    else if (command == "returns")
        status = run_returns(format, from, to != 0 ? to : day);
    else
        status = run_profit(format);
    std::fflush(stdout);
    reset_program_state();
    return status;
}
