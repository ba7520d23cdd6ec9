/*
 * Prints two reports over the open transactions of the accounts: the stops that were crossed, and
 * the cost and profit of each position with totals. Both runs show a window, look for an account,
 * check the printer, send the reset, walk the accounts, eject the last page and close the print
 * job. The walk prints page 1's header and hands each account to the report's own printing
 * function, which steps through the portfolio without changing it. Page number and line count live
 * in the shared report state, so a page can run on from one account to the next.
 */
#include "portrpt/reports.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "base/settings.h"
#include "printer/printer.h"
#include "portrpt/report_line.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "texts/date_text.h"
#include "texts/price_text.h"

namespace {

// The screen while a report prints: a small framed window with a blinking
// "Printing......".
void show_printing_window(int16_t left, int16_t right, const char* title) {
    scr_cursor_shape(1, 0, 0);
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    scr_clear(screen.fg, screen.bg);
    win_frame(5, 10, left, right, kScreenBoxStyle, frame.fg, frame.bg, colour_role(ColourRole::frame_title).fg, title);
    // The remainder keeps the colour within 0 to 15 before 16 is added for the blink, so 7 and 23
    // both give 23.
    scr_text_at(8, 32, static_cast<int16_t>(screen.fg % 16 + 16), screen.bg, "Printing......");
    screen_show();
}

// True when the account list holds an account; otherwise the run is told
// that there was nothing to report.
bool any_account() {
    // The visit refuses the first account, so the walk ends there and returns 1 when the list
    // holds any.
    if (walk_accounts([](const AccountRecord&) { return false; }) > 0) return true;
    result_not_printed(kNoAccounts);
    return false;
}

// "1 account", "3 accounts".
std::string counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Row 12 while a report prints: how far it has come.
void show_report_progress(int accounts, const std::string& account) {
    const ColourPair screen = colour_role(ColourRole::screen);
    // Blanked first, since a shorter text would leave the ends of the previous account's line
    // standing.
    scr_blank_run(12, 0, 80);
    scr_set_cursor(12, 0);
    scr_centre_text("Account " + account + " (" + counted(accounts, "account", "accounts") + " so far)", screen.fg,
                    screen.bg);
    screen_show_progress();
}

// The accounts of a report in code order: page 1's header before the first,
// the account's lines, the progress, and Esc looked for between accounts.
int walk_report_accounts(void (*page_header)(int), const std::function<void(const AccountRecord&)>& print_account,
                         bool& ended) {
    ReportState& rs = report_state();
    int shown = 0;
    return walk_accounts(
        [&](const AccountRecord& account) {
            // The shared fractions are switched to this account's before any of its lines are
            // worked out.
            stop_loss_fractions() = account.fractions;
            // The header waits for the first account, so a walk that visits none prints nothing.
            if (shown == 0) {
                rs.page = 1;
                page_header(rs.page);
            }
            print_account(account);
            show_report_progress(++shown, account.code);
            // Esc is looked at only after an account is complete, so its lines are never cut off
            // in the middle; false here makes walk_accounts set `ended` to false.
            return !escape_pressed();
        },
        &ended);
}

// The menu's line of a report that reached the printer.
void report_result(const char* report, int lines, const char* one, const char* many, int accounts, bool ended) {
    result_line(std::string(report) + ": " + counted(lines, one, many) + " in " +
                counted(accounts, "account", "accounts") + (ended ? "" : " (stopped before the last account)"));
}

// The columns the two report rows share: date, direction, ticker, quantity
// and price.
std::string common_row(const Transaction& t) {
    // Later pieces lie over earlier ones: the quantity has columns 27 to 32 before the price
    // begins at 33.
    return placed_line(kReportWidth, {{5, day_text(t.date)},
                                      {15, std::string(1, t.direction)},
                                      {18, t.ticker.data()},
                                      {27, std::to_string(t.quantity)},
                                      {33, price_text(t.price)}});
}

// A full page ends with a form feed; the next one begins with the page
// header and the account's heading again.
void break_page_when_full(void (*page_header)(int), const std::function<void()>& account_heading) {
    // Called after a transaction, once its line is counted. With the header's 3 lines and a profit
    // heading's 6, the first page starts at 9, and the 42nd row brings it to 51, one over the
    // limit. The header must come before the heading, because it sets the count to 3 and the
    // heading adds to that.
    ReportState& rs = report_state();
    if (rs.line_count <= kReportPageLines) return;
    printer_ff();
    ++rs.page;
    page_header(rs.page);
    account_heading();
}

}  // namespace

std::string account_line(int width, const AccountRecord& a, bool continued) {
    // An empty piece places nothing, so the line simply ends after the broker when the account is
    // not continued.
    return placed_line(width, {{5, a.code}, {14, a.description}, {40, a.broker}, {66, continued ? "(continued)" : ""}});
}

// --- stop loss report -----------------------------------------------------

void stop_loss_page_header(int page) { print_page_header(page, 31, "Stop Loss Report"); }

void stop_loss_account_heading(const AccountRecord& account) {
    print_text_line("");
    print_text_line("");
    print_text_line(account_line(79, account));
    print_text_line("");
    print_text_line(placed_line(79, {{5, kStopLossColumnHeading}}));
    // Must match the five lines printed above, or pages break at the wrong place.
    report_state().line_count += 5;
}

std::string stop_loss_row(const Transaction& t, const StopAnalysis& a) {
    std::string row = common_row(t);
    // The action starts at column 77, which leaves it three characters before the line ends.
    place_texts(row, {{44, price_text(t.current_price)},
                      {55, price_text(a.extreme)},
                      {66, price_text(a.stop)},
                      {77, a.action.data()}});
    return row;
}

// A portfolio that could not be read to its end (damaged, or locked out) is
// said in the report, where the account's lines stop: a report without it
// would pass for a whole one.
void print_unread_portfolio(const AccountRecord& account, const PortfolioWalk& walk) {
    if (walk.opened && !walk.read_failed) return;
    // A portfolio that never opened gives "could not be read."; one that broke off gives "could
    // not be read to its end.", after the rows already printed.
    put_at(5, "The portfolio of account " + account.code + " could not be read" + (walk.opened ? " to its end." : "."));
    print_report_line();
    ++report_state().line_count;
}

int print_account_stop_losses(const AccountRecord& account) {
    ReportState& rs = report_state();
    // The heading is held back until the first crossed stop, so an account without one leaves no
    // trace in the report.
    rs.heading_pending = true;
    int crossed = 0;
    const PortfolioWalk walk = walk_open_transactions(account.code, [&](const std::string&, Transaction& t) {
        const StopAnalysis a = analyse_stop(t, account.fractions);
        if (a.crossed) {
            if (rs.heading_pending) {
                stop_loss_account_heading(account);
                rs.heading_pending = false;
            }
            print_text_line(stop_loss_row(t, a));
            ++rs.line_count;
            ++crossed;
        }
        break_page_when_full(&stop_loss_page_header, [&] { stop_loss_account_heading(account); });
        // False tells the walk to store nothing: the report leaves the portfolio's prices as they
        // are.
        return false;
    });
    // The note needs the account's heading above it, even when no crossed stop has brought it out
    // yet.
    if (!walk.opened || walk.read_failed) {
        if (rs.heading_pending) stop_loss_account_heading(account);
        rs.heading_pending = false;
        print_unread_portfolio(account, walk);
    }
    return crossed;
}

// Returns 0 when there is no account, 1 when the printer check fails, and otherwise what
// printer_end_report gives. A stop with Esc shows only in the result line, not in the value
// returned.
int print_stop_loss_report() {
    show_printing_window(24, 56, " Print Stop Loss Report ");
    if (!any_account()) return 0;
    if (check_printer() == 1) return 1;
    printer_text(kPrinterReset);
    bool ended = true;
    int crossed = 0;
    const int accounts = walk_report_accounts(
        &stop_loss_page_header, [&](const AccountRecord& account) { crossed += print_account_stop_losses(account); },
        ended);
    // Ejects the last page, also after a stop with Esc; with no account visited there is no page
    // to eject.
    if (accounts > 0) printer_ff();
    const int lost = printer_end_report();
    if (lost == 0) report_result("Stop loss report", crossed, "crossed stop", "crossed stops", accounts, ended);
    return lost;
}

// --- profit manager report ------------------------------------------------

std::string money_column(int32_t cents) { return money_column_text(cents, 10); }

void profit_page_header(int page) { print_page_header(page, 27, "Profit Manager Portfolio"); }

// The blank lines are the shared line printed as it stands, so it must hold nothing when this is
// called. The six lines are counted at the end.
void profit_account_heading(const AccountRecord& account, bool continued) {
    print_report_line();
    print_report_line();
    print_report_line();
    print_text_line(account_line(kReportWidth, account, continued));
    print_report_line();
    put_at(5, kProfitColumnHeading);
    print_report_line();
    report_state().line_count += 6;
}

std::string profit_row(const Transaction& t, const PositionValue& v) {
    std::string row = common_row(t);
    place_texts(
        row,
        {{44, money_column(t.total)}, {55, money_column(v.profit)}, {66, roi_text(v.roi)}, {72, percent_text(v.aroi)}});
    return row;
}

// Unlike the stop loss report, the heading is printed at once, so an account without positions
// still appears. The totals returned feed the portfolio total.
AccountTotals print_account_profits(const AccountRecord& account) {
    ReportState& rs = report_state();
    AccountTotals totals;
    profit_account_heading(account, false);
    const PortfolioWalk walk = walk_open_transactions(account.code, [&](const std::string&, Transaction& t) {
        const PositionValue v = value_position(t, launch_settings().current_day);
        print_text_line(profit_row(t, v));
        totals.cost = add_cents(totals.cost, t.total);
        totals.profit = add_cents(totals.profit, v.profit);
        ++totals.positions;
        ++rs.line_count;
        // When the last row fills the page, the continued heading is printed again and the account
        // total follows it on the new page.
        break_page_when_full(&profit_page_header, [&] { profit_account_heading(account, true); });
        return false;
    });
    // Comes before the total, so the reader learns first that the sums cover only the rows above.
    print_unread_portfolio(account, walk);
    if (totals.cost > 0) {
        put_at(44, "========== ==========");
        print_report_line();
        put_at(5, "Account Total");
        put_at(44, money_column(totals.cost));
        put_at(55, money_column(totals.profit));
        print_report_line();
    }
    return totals;
}

int print_profit_manager_report() {
    show_printing_window(20, 60, " Print Profit Manager Report ");
    if (!any_account()) return 0;
    if (check_printer() == 1) return 1;
    printer_text(kPrinterReset);
    AccountTotals portfolio;
    bool ended = true;
    const int accounts = walk_report_accounts(
        &profit_page_header,
        [&](const AccountRecord& account) {
            const AccountTotals t = print_account_profits(account);
            portfolio.cost = add_cents(portfolio.cost, t.cost);
            portfolio.profit = add_cents(portfolio.profit, t.profit);
            portfolio.positions += t.positions;
        },
        ended);
    // Left out after a stop, when the sums would cover only the accounts reached and not the whole
    // portfolio.
    if (accounts > 0 && ended) {
        print_report_line();
        put_at(5, "PORTFOLIO TOTAL");
        put_at(44, money_column(portfolio.cost));
        put_at(55, money_column(portfolio.profit));
        print_report_line();
        put_at(44, "========== ==========");
        print_report_line();
    }
    if (accounts > 0) printer_ff();
    const int lost = printer_end_report();
    if (lost == 0)
        report_result("Profit manager report", portfolio.positions, "position", "positions", accounts, ended);
    // A stopped run gives 1 even when all its lines reached the printer.
    return (!ended || lost) ? 1 : 0;
}
