// orbreport: the price update and the two reports of portrpt without a
// screen, for scripts and timers: the same walks, rules and column texts,
// written to standard output as a text table, CSV or JSON.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text_buffer.h"
#include "base/tool_options.h"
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

const char* const kDescription =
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
    "                      period of --from and --to";

const char* const kFooter =
    "The text table holds the lines of the printed report (without page\n"
    "headers and empty lines). In CSV and JSON dates are YYYY-MM-DD, prices\n"
    "decimal numbers and money amounts have two decimals.\n"
    "\n"
    "Exit status: 0 done (stops: no stop crossed); 1 stops: at least one stop\n"
    "is crossed; 2 wrong arguments, no installation here, an account that\n"
    "does not exist, the account list or a portfolio that could not be read\n"
    "(the output then lacks it), or a price that could not be stored.";

enum class Format { text, csv, json };

// Files that could not be read: the output is then not the whole truth, and
// the exit status says so.
int g_unreadable = 0;

// The message goes to standard error, so CSV and JSON on standard output stay parsable, and the
// run goes on with the files that can be read. The commands look at the counter when they choose
// their exit status.
void unreadable(const std::string& what) {
    std::fprintf(stderr, "orbreport: cannot read %s\n", what.c_str());
    ++g_unreadable;
}

// Walks the accounts; ACCLIST that cannot be read is told.
void each_account(const std::function<bool(const AccountRecord&)>& visit) {
    // A negative count and a walk that stopped before the end of the list are both told as
    // unreadable. The visitors passed in here return true for each account, which lets the walk go
    // on; a search that stops at a match uses walk_accounts directly, as run_update does.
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
    // Four places come first and the spare zeros then go: 120.5 becomes "120.5000" and then
    // "120.5". The point stops the loop, so 100 becomes "100.0000", "100." and at last "100", with
    // its own zeros kept.
    char s[32];
    std::snprintf(s, sizeof s, "%.4f", static_cast<double>(price));
    std::string t = s;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
}

// The record texts are in code page 437; the conversion comes first, so that csv_cell works on the
// UTF-8 text that is printed.
std::string csv_field(const std::string& cp437) { return csv_cell(cp437_to_utf8(cp437)); }

// JSON documents are built with nlohmann/json, keys in the order given.
using Json = nlohmann::ordered_json;

Json text_json(const std::string& cp437) { return cp437_to_utf8(cp437); }
// Money as a number with the cents exact (the nearest double of N.NN).
Json money_json(int64_t cents) { return static_cast<double>(cents) / 100.0; }
// A price as the decimal number of its text, to four places at most.
Json price_json(float price) {
    // Going through the text drops the noise of the float: 120.1 held as a float widens to about
    // 120.0999985, while its text "120.1" reads back as the double nearest to 120.1.
    const std::string t = decimal(price);
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}
// A bare char would enter the document as a number, 'A' as 65, so it is wrapped in a string of one
// character.
Json char_json(char c) { return std::string(1, c); }
std::string today_iso() { return iso_date_text(launch_settings().current_day); }
void print_json(const Json& doc) {
    // Indents by two spaces and leaves characters beyond ASCII as UTF-8. With the replace handler
    // a byte that is not valid UTF-8 becomes the replacement character; the default handler would
    // throw and lose the whole document.
    std::printf("%s\n", doc.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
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
    // The updates run first and their summaries wait here, in the order of the walk, so that the
    // output is written only after the last update has run.
    std::vector<std::pair<std::string, UpdateSummary>> done;
    if (which == "--all") {
        each_account([&](const AccountRecord& a) {
            done.emplace_back(a.code, update_account_prices(a.code));
            return true;
        });
    } else {
        bool found = false;
        // This walk only looks the code up: true goes on to the next account, false ends the
        // search at the match. The update itself runs after the walk, so an unknown code changes
        // no prices and ends as a usage error.
        walk_accounts([&](const AccountRecord& a) {
            if (a.code != which) return true;
            found = true;
            return false;
        });
        if (!found) return usage_error("no account " + which + " in " + data_path("ACCLIST"));
        done.emplace_back(which, update_account_prices(which));
    }
    // An account whose portfolio did not open still gets its output row below; the message and the
    // exit status tell that the row is not the whole truth.
    for (const auto& [code, s] : done)
        if (!s.opened) unreadable("the portfolio of account " + code);
    int failures = 0;
    if (format == Format::csv) std::printf("account,open,updated,not_found,no_data,no_close,store_failed\n");
    // Json::array() keeps the list an empty [] when no account follows; a plain default value
    // would be written as null.
    Json doc = {{"accounts", Json::array()}};
    for (size_t i = 0; i < done.size(); ++i) {
        const auto& [code, s] = done[i];
        failures += s.store_failures;
        switch (format) {
        case Format::text:
            std::printf(
                "%s: %d open, %d updated, %d not found, %d without data, %d without a close, "
                "%d store failed\n",
                code.c_str(), s.open, s.updated, s.not_found, s.no_data, s.no_close, s.store_failures);
            break;
        case Format::csv:
            std::printf("%s,%d,%d,%d,%d,%d,%d\n", csv_field(code).c_str(), s.open, s.updated, s.not_found, s.no_data,
                        s.no_close, s.store_failures);
            break;
        case Format::json:
            doc["accounts"].push_back({{"account", text_json(code)},
                                       {"open", s.open},
                                       {"updated", s.updated},
                                       {"not_found", s.not_found},
                                       {"no_data", s.no_data},
                                       {"no_close", s.no_close},
                                       {"store_failed", s.store_failures}});
            break;
        }
    }
    if (format == Format::json) print_json(doc);
    if (failures > 0 && format == Format::text)
        std::printf("Prices of %d transaction(s) were kept: see COMM.ER.\n", failures);
    int store_failures = 0;
    for (const auto& d : done) store_failures += d.second.store_failures;
    // Tickers without a usable price do not change the exit status; a price that could not be
    // stored or a file that could not be read makes it 2.
    return store_failures > 0 || g_unreadable > 0 ? 2 : 0;
}

// --- stops ---------------------------------------------------------------------

struct Position {
    std::string number;
    // A copy taken during the walk, so it stays usable after walk_open_transactions has moved on.
    Transaction t;
    std::string line;  // the report line, trimmed
    StopAnalysis stop;
    PositionValue value;
};

// The fields of an open position that the stop-loss and the profit documents share, in their order.
Json position_json(const Position& p) {
    // The callers add their own keys afterwards; since ordered_json keeps the order of insertion,
    // hilo, stop and action, or cost, profit, roi and aroi, come after these.
    return {{"number", p.number},
            {"date", iso_date_text(p.t.date)},
            {"direction", char_json(p.t.direction)},
            {"ticker", text_json(p.t.ticker.data())},
            {"quantity", p.t.quantity},
            {"price", price_json(p.t.price)},
            {"current", price_json(p.t.current_price)}};
}

// One account with the open positions that collect kept. The totals cover just those positions, so
// for the stops they are sums over the crossed ones only.
struct AccountRows {
    AccountRecord account;
    std::vector<Position> positions;
    AccountTotals totals;
};

// Gathers the rows for both reports in one pass over the accounts. With crossed_only it keeps the
// positions whose stop is crossed and builds stop-loss lines; without it every open position is
// kept, with a profit line. The rows are complete before anything is printed, and files that fail
// on the way are counted by unreadable.
std::vector<AccountRows> collect(bool crossed_only) {
    std::vector<AccountRows> out;
    const DayNumber today = launch_settings().current_day;
    each_account([&](const AccountRecord& a) {
        AccountRows rows{a, {}, {}};
        const PortfolioWalk walk = walk_open_transactions(a.code, [&](const std::string& number, Transaction& t) {
            Position p{number, t, {}, analyse_stop(t, a.fractions), value_position(t, today)};
            // Left out before the sums below, so a position that is not shown does not enter the
            // totals either.
            if (crossed_only && !p.stop.crossed) return false;
            p.line = trimmed(crossed_only ? stop_loss_row(t, p.stop) : profit_row(t, p.value));
            rows.totals.cost = add_cents(rows.totals.cost, t.total);
            rows.totals.profit = add_cents(rows.totals.profit, p.value.profit);
            rows.positions.push_back(std::move(p));
            return false;
        });
        // A read that fails partway still leaves the positions visited so far in rows, and they
        // are reported; the exit status tells that some may be lacking.
        if (!walk.opened || walk.read_failed) unreadable("the portfolio of account " + a.code);
        // The stop report passes over accounts without a crossed stop, while the profit report
        // keeps even an account with no open positions.
        if (!crossed_only || !rows.positions.empty()) out.push_back(std::move(rows));
        return true;
    });
    return out;
}

std::string account_text_line(const AccountRecord& a) { return trimmed(account_line(kReportWidth, a)); }

// The start of an account's rows in text: its line and the column heading
// as the report prints them.
void print_account_start(Format format, const AccountRows& r, const char* heading) {
    if (format == Format::text)
        std::printf("%s\n%s\n", cp437_to_utf8(account_text_line(r.account)).c_str(),
                    trimmed(placed_line(80, {{5, heading}})).c_str());
}

// An account's object in JSON, with an empty list under `list`.
Json account_json(const AccountRecord& a, const char* list) {
    // The empty list is there from the start, so an account with no rows shows [] and the key
    // keeps its place before any totals that the caller adds later.
    return {{"account", text_json(a.code)},
            {"description", text_json(a.description)},
            {"broker", text_json(a.broker)},
            {list, Json::array()}};
}

// Prints the crossed stops and turns their number into the exit status, so a script can tell the
// result without reading the output.
int run_stops(Format format) {
    const std::vector<AccountRows> accounts = collect(true);
    int crossed = 0;
    if (format == Format::csv)
        std::printf("account,number,date,direction,ticker,quantity,price,current,hilo,stop,action\n");
    Json doc = {{"day", today_iso()}, {"accounts", Json::array()}};
    for (const AccountRows& r : accounts) {
        print_account_start(format, r, kStopLossColumnHeading);
        Json account = account_json(r.account, "positions");
        for (const Position& p : r.positions) {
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
            case Format::json: {
                Json position = position_json(p);
                position["hilo"] = price_json(p.stop.extreme);
                position["stop"] = price_json(p.stop.stop);
                position["action"] = action;
                account["positions"].push_back(std::move(position));
                break;
            }
            }
        }
        if (format == Format::json) doc["accounts"].push_back(std::move(account));
    }
    if (format == Format::json) {
        doc["crossed"] = crossed;
        print_json(doc);
    }
    // Unreadable files come before the count: a crossed stop may sit in the part that was not
    // read, so neither 0 nor 1 would be a sound answer.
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
    // The bars match the columns of total_line: ten signs from 44 under or over the cost, one
    // space at 54, and ten more from 55 for the profit.
    const std::string rule = trimmed(placed_line(80, {{44, "========== =========="}}));
    if (format == Format::csv)
        std::printf("account,number,date,direction,ticker,quantity,price,current,cost,profit,roi,aroi\n");
    Json doc = {{"day", today_iso()}, {"accounts", Json::array()}};
    for (const AccountRows& r : accounts) {
        print_account_start(format, r, kProfitColumnHeading);
        Json account = account_json(r.account, "positions");
        for (const Position& p : r.positions) {
            // The whole percentages the columns show, uncut.
            const long long roi_number = rounded_percent(p.value.roi);
            const long long aroi_number = p.value.aroi;
            switch (format) {
            case Format::text: std::printf("%s\n", cp437_to_utf8(p.line).c_str()); break;
            case Format::csv:
                std::printf("%s,%s,%s,%c,%s,%d,%s,%s,%s,%s,%lld,%lld\n", csv_field(r.account.code).c_str(),
                            p.number.c_str(), iso_date_text(p.t.date).c_str(), p.t.direction,
                            csv_field(p.t.ticker.data()).c_str(), p.t.quantity, decimal(p.t.price).c_str(),
                            decimal(p.t.current_price).c_str(), money_decimal_text(p.t.total).c_str(),
                            money_decimal_text(p.value.profit).c_str(), roi_number, aroi_number);
                break;
            case Format::json: {
                Json position = position_json(p);
                position["cost"] = money_json(p.t.total);
                position["profit"] = money_json(p.value.profit);
                position["roi"] = roi_number;
                position["aroi"] = aroi_number;
                account["positions"].push_back(std::move(position));
                break;
            }
            }
        }
        // As printed: an account total only when the cost total is above 0.
        if (format == Format::text && r.totals.cost > 0)
            std::printf("%s\n%s\n", rule.c_str(), total_line("Account Total", r.totals).c_str());
        if (format == Format::json) {
            account["cost"] = money_json(r.totals.cost);
            account["profit"] = money_json(r.totals.profit);
            doc["accounts"].push_back(std::move(account));
        }
    }
    // The portfolio line has no test on the cost, just that there is an account, and its rule
    // comes after it, where an account total has its rule above.
    if (format == Format::text && !accounts.empty())
        std::printf("%s\n%s\n", total_line("PORTFOLIO TOTAL", portfolio).c_str(), rule.c_str());
    if (format == Format::json) {
        doc["cost"] = money_json(portfolio.cost);
        doc["profit"] = money_json(portfolio.profit);
        print_json(doc);
    }
    return g_unreadable > 0 ? 2 : 0;
}

// --- realized ------------------------------------------------------------------

int run_realized(Format format, int year) {
    // collect_realized tells trouble with one flag for the list and the portfolios together, which
    // is why the message names both. What it did return is still printed.
    bool ok = true;
    const std::vector<RealizedAccount> accounts = collect_realized(year, ok);
    if (!ok) unreadable("the account list or a portfolio");
    // The text form is laid out by realized_report_items and leaves here, so the code below deals
    // with CSV and JSON only, and its else branch means JSON.
    if (format == Format::text) {
        realized_report_items(accounts, [](RealizedItem, const std::vector<std::string>& lines) {
            for (const std::string& l : lines) std::printf("%s\n", cp437_to_utf8(trimmed(l)).c_str());
        });
        return g_unreadable > 0 ? 2 : 0;
    }
    if (format == Format::csv)
        std::printf(
            "account,number,date,direction,type,ticker,quantity,units,price,closed,close_price,cost,proceeds,"
            "fees,gain,days\n");
    Json doc = {{"day", today_iso()}, {"accounts", Json::array()}};
    int64_t all = 0;
    for (const RealizedAccount& r : accounts) {
        Json account = account_json(r.account, "realized");
        int64_t gain = 0;
        for (const RealizedGain& g : r.gains) {
            const Transaction& t = g.entry;
            // A stored units value of zero or less is replaced by the default of the security
            // type, in CSV and JSON alike.
            const int units = t.units > 0 ? t.units : default_units(t.security_type);
            gain += g.gain;
            if (format == Format::csv)
                std::printf("%s,%s,%s,%c,%c,%s,%d,%d,%s,%s,%s,%s,%s,%s,%s,%d\n", csv_field(r.account.code).c_str(),
                            g.number.c_str(), iso_date_text(t.date).c_str(), t.direction,
                            shown_security_type(t.security_type), csv_field(t.ticker.data()).c_str(), t.quantity, units,
                            decimal(t.price).c_str(), iso_date_text(g.close.date).c_str(),
                            decimal(g.close.price).c_str(), money_decimal_text(g.cost).c_str(),
                            money_decimal_text(g.proceeds).c_str(), money_decimal_text(g.fees).c_str(),
                            money_decimal_text(g.gain).c_str(), g.days);
            else
                account["realized"].push_back({{"number", g.number},
                                               {"date", iso_date_text(t.date)},
                                               {"direction", char_json(t.direction)},
                                               {"type", char_json(shown_security_type(t.security_type))},
                                               {"ticker", text_json(t.ticker.data())},
                                               {"quantity", t.quantity},
                                               {"units", units},
                                               {"price", price_json(t.price)},
                                               {"closed", iso_date_text(g.close.date)},
                                               {"close_price", price_json(g.close.price)},
                                               {"cost", money_json(g.cost)},
                                               {"proceeds", money_json(g.proceeds)},
                                               {"fees", money_json(g.fees)},
                                               {"gain", money_json(g.gain)},
                                               {"days", g.days}});
        }
        all += gain;
        if (format == Format::json) {
            account["gain"] = money_json(gain);
            doc["accounts"].push_back(std::move(account));
        }
    }
    if (format == Format::json) {
        doc["gain"] = money_json(all);
        print_json(doc);
    }
    return g_unreadable > 0 ? 2 : 0;
}

// --- returns -------------------------------------------------------------------

// A rate for CSV: the percent with two decimals, or the words.
std::string rate_value(const std::optional<double>& rate) {
    // Only a text that ends in a percent sign loses its last character: "12.34%" becomes "12.34".
    // Words, for a missing rate or one that rate_text does not show as a percentage, pass through
    // whole.
    std::string t = rate_text(rate);
    if (!rate || t.back() != '%') return t;
    t.pop_back();
    return t;
}

// The same in JSON: a number, or the words as a string.
Json rate_json(const std::optional<double>& rate) {
    const std::string t = rate_value(rate);
    double v = 0;
    // The parse has to use up the whole text. "12.34" does and gives the number 12.34, a
    // percentage and not the fraction 0.1234. A text that is no number, or one with something left
    // after the number, ends as the fixed string.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (!rate || error != std::errc() || end != t.data() + t.size()) return "cannot be found";
    return v;
}

// Works in three steps: read the inputs of the accounts, turn them into rows, print the rows in
// the chosen format. A from of 0 means that no period was asked for, which brings a row for the
// whole time and one for each calendar year.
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
        // With --from there is one row for exactly that period, and no rows by year.
        if (from != 0) {
            rows.push_back({name, compute_returns(in, from, to, prices)});
            return;
        }
        const DayNumber first = first_activity_day(in);
        // Nothing happened up to the last day, so compute_returns is not called. The row has just
        // its two dates filled in and keeps the account visible in the output.
        if (first == 0 || first > to) {
            ReturnFigures none;
            none.from = first;
            none.to = to;
            rows.push_back({name, none});
            return;
        }
        rows.push_back({name, compute_returns(in, first, to, prices)});
        // First activity on 2024-05-10 and an end on 2026-03-02 give, after the row for the whole
        // time, 2024-05-10 to 2024-12-31, the full year 2025, and 2026-01-01 to 2026-03-02. The
        // max and min cut the first and last year to the period; a period inside one year yields
        // two rows with the same dates.
        for (int32_t y = date_from_day(first).year; y <= date_from_day(to).year; ++y) {
            const DayNumber a = std::max<DayNumber>(first, day_from_date(y, 1, 1));
            const DayNumber b = std::min<DayNumber>(to, day_from_date(y, 12, 31));
            rows.push_back({name, compute_returns(in, a, b, prices)});
        }
    };
    // Holds pointers into inputs, which are good only as long as that vector does not grow; it was
    // filled above and stays as it is from here on.
    std::vector<const ReturnInputs*> all;
    for (const auto& [code, in] : inputs) {
        const ReturnInputs* one[] = {&in};
        periods(one, code);
        all.push_back(&in);
    }
    // The inputs of the accounts go into one computation together; the rates for "all" are not an
    // average of the rates above. Without accounts there is no such row.
    if (!inputs.empty()) periods(all, "all");
    if (format == Format::text) std::printf("account  from        to          money-weighted   time-weighted\n");
    if (format == Format::csv)
        std::printf("account,from,to,start_value,end_value,put_in,given_back,income,money_weighted,time_weighted\n");
    Json doc = {{"day", today_iso()}, {"returns", Json::array()}};
    for (const Row& row : rows) {
        const ReturnFigures& r = row.r;
        switch (format) {
        case Format::text: {
            // The yearly wording is added only to a rate that exists; without one the words of
            // rate_text stand alone.
            const std::string mwr =
                r.money_weighted ? rate_text(r.money_weighted) + " a year" : rate_text(std::nullopt);
            std::printf("%-8s %-11s %-11s %-16s %s\n", cp437_to_utf8(row.account).c_str(),
                        iso_date_text(r.from).c_str(), iso_date_text(r.to).c_str(), mwr.c_str(),
                        rate_text(r.time_weighted).c_str());
            break;
        }
        case Format::csv:
            std::printf("%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", csv_field(row.account).c_str(),
                        iso_date_text(r.from).c_str(), iso_date_text(r.to).c_str(),
                        money_decimal_text(r.start_value).c_str(), money_decimal_text(r.end_value).c_str(),
                        money_decimal_text(r.put_in).c_str(), money_decimal_text(r.given_back).c_str(),
                        money_decimal_text(r.income).c_str(), rate_value(r.money_weighted).c_str(),
                        rate_value(r.time_weighted).c_str());
            break;
        case Format::json:
            doc["returns"].push_back({{"account", text_json(row.account)},
                                      {"from", iso_date_text(r.from)},
                                      {"to", iso_date_text(r.to)},
                                      {"start_value", money_json(r.start_value)},
                                      {"end_value", money_json(r.end_value)},
                                      {"put_in", money_json(r.put_in)},
                                      {"given_back", money_json(r.given_back)},
                                      {"income", money_json(r.income)},
                                      {"money_weighted", rate_json(r.money_weighted)},
                                      {"time_weighted", rate_json(r.time_weighted)}});
            break;
        }
    }
    if (format == Format::json) print_json(doc);
    return g_unreadable > 0 ? 2 : 0;
}

// The command and its arguments: -1 when they are good, else the exit status of the usage message.
int check_command(const std::vector<std::string>& words) {
    if (words.empty()) return usage_error("no command given");
    const std::string& command = words[0];
    const bool is_update = command == "update";
    // prices and transactions do not appear here, since main has sent them to run_export before.
    if (!is_update && command != "stops" && command != "profit" && command != "realized" && command != "returns")
        return usage_error("unknown command " + command);
    // main adds --all to the words, which makes the count do the checking: update --all has two
    // words and passes, update with a code and --all has three and fails, and stops --all has two
    // where one is allowed.
    if (is_update ? words.size() != 2 : words.size() != 1)
        return usage_error(is_update ? "update needs one account code or --all" : command + " takes no argument");
    return -1;
}

// One checked command run; its exit status.
int run_command(const std::vector<std::string>& words, Format format, int year, DayNumber from, DayNumber to) {
    const std::string& command = words[0];
    if (command == "update") return run_update(words[1], format);
    if (command == "stops") return run_stops(format);
    if (command == "realized") return run_realized(format, year);
    if (command == "returns") return run_returns(format, from, to);
    // The one command left after the tests above, because check_command let no unknown word
    // through.
    return run_profit(format);
}

}  // namespace

// The options are checked in full before start is called, so a wrong argument ends with a message
// and nothing loaded. After that come the start, the storage notices, the test for the account
// list and the command itself, whose status becomes that of the program.
int main(int argc, char** argv) {
    // Comes before the parser below, which declares no options such as --ledger or --account.
    // COMMAND names the exports there just for the help text.
    if (is_export_command(argc, argv)) return run_export(argc, argv);
    Format format = Format::text;
    std::vector<std::string> words;
    DayNumber day = 0;
    bool day_given = false;
    int wait_seconds = kDefaultToolWait;
    int year = 0;
    DayNumber from = 0, to = 0;
    bool csv = false, json = false, all = false;
    std::string day_text, year_text, from_text, to_text, wait_text;
    CLI::App app(kDescription, "orbreport");
    add_tool_conventions(app);
    app.footer(kFooter);
    app.add_option("COMMAND", words,
                   "update ACCOUNT, update --all, stops, profit, realized, returns, prices, "
                   "transactions");
    app.add_flag("--all", all, "update: every account");
    app.add_flag("--csv", csv, "comma-separated values with a heading row");
    app.add_flag("--json", json, "one JSON document");
    app.add_option("--day", day_text, "the day to treat as today (default: today)")->type_name("YYYY-MM-DD");
    app.add_option("--wait", wait_text,
                   "give up (exit status 2) when another program keeps a list locked longer than this (default 30)")
        ->type_name("SECONDS");
    app.add_option("--year", year_text, "realized: only the positions closed in that year")->type_name("YYYY");
    app.add_option("--from", from_text, "returns: the first day of the period")->type_name("YYYY-MM-DD");
    app.add_option("--to", to_text, "returns: the last day of the period (default: the day treated as today)")
        ->type_name("YYYY-MM-DD");
    // A status of 0 or more means that the parser has dealt with the call and the program is to
    // end; a negative one lets it go on.
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    if (csv && json) return usage_error("give --csv or --json, not both");
    format = csv ? Format::csv : json ? Format::json : Format::text;
    // Turned into a word, so that run_update receives "--all" in the place of an account code.
    if (all) words.push_back("--all");
    if (!wait_text.empty() && !wait_seconds_from_text(wait_text, wait_seconds))
        return usage_error("--wait takes a whole number of seconds 0 to 86400, not " + wait_text);
    if (!day_text.empty()) {
        if (!storable_day_from_iso_text(day_text, day))
            return usage_error("not a date YYYY-MM-DD in the storable range: " + day_text);
        day_given = true;
    }
    if (!year_text.empty()) {
        // atoi stops at the first character that is no digit, so "202x" gives 202 and falls below
        // 1980. Together with the length test that leaves four-digit years from 1980 to 2069; year
        // 0 stands for no --year.
        year = std::atoi(year_text.c_str());
        if (year_text.size() != 4 || year < 1980 || year > 2069) return usage_error("not a year YYYY: " + year_text);
    }
    if (!from_text.empty() && !storable_day_from_iso_text(from_text, from))
        return usage_error("not a date YYYY-MM-DD in the storable range: " + from_text);
    if (!to_text.empty() && !storable_day_from_iso_text(to_text, to))
        return usage_error("not a date YYYY-MM-DD in the storable range: " + to_text);
    if (const int status = check_command(words); status >= 0) return status;
    // The clock is asked only without --day, so a run with a given day can be repeated later with
    // the same date.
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
    // Tested up front, so a missing list ends with a clear message and status 2 before a command
    // starts its walk.
    if (!account_list_exists()) {
        std::fprintf(stderr, "orbreport: no account list %s\n", data_path("ACCLIST.IDX").c_str());
        return 2;
    }
    // Without --to a period ends on the day treated as today. from needs no such default, because
    // run_returns gives 0 a meaning of its own.
    const int status = run_command(words, format, year, from, to != 0 ? to : day);
    std::fflush(stdout);
    reset_program_state();
    return status;
}
