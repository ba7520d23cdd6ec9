/*
 * Prints the closed positions of the accounts with their gains, totalled by year of closing, by
 * account and overall. collect_realized reads the data, realized_report_items turns it into an
 * ordered stream of text items, and print_realized_gains_report receives that stream and adds page
 * breaks, repeated headings and the Esc check. The item stream knows nothing of pages; the page
 * number and line count live in the shared report_state().
 */
#include "portrpt/realized_report.h"

#include <algorithm>

#include "base/settings.h"
#include "portfolio/analysis.h"
#include "portrpt/report_line.h"
#include "portrpt/reports.h"
#include "printer/printer.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"

namespace {

// Sums beyond the money columns show as the largest amount they hold.
std::string money_of(int64_t cents) { return money_column(capped_cents(cents)); }

int year_of(DayNumber d) { return date_from_day(d).year; }

// The numbers are print columns. Cost, proceeds and gain stand at 42, 53 and 64, which total_line
// and rule_line use too, so a column moved here must move there.
std::string gain_line(const RealizedGain& g) {
    return placed_line(kReportWidth, {{5, day_text(g.entry.date)},
                                      {15, std::string(1, g.entry.direction)},
                                      {18, g.entry.ticker.data()},
                                      {27, std::to_string(g.entry.quantity)},
                                      {33, day_text(g.close.date)},
                                      {42, money_of(g.cost)},
                                      {53, money_of(g.proceeds)},
                                      {64, money_of(g.gain)},
                                      {75, std::to_string(g.days)}});
}

// The sums stay uncapped; only money_of limits them for display, so a capped figure on one line
// does not distort the totals above it.
struct Sums {
    int64_t cost = 0, proceeds = 0, gain = 0;
    void add(const RealizedGain& g) {
        cost += g.cost;
        proceeds += g.proceeds;
        gain += g.gain;
    }
    void add(const Sums& s) {
        cost += s.cost;
        proceeds += s.proceeds;
        gain += s.gain;
    }
};

std::string total_line(const std::string& label, const Sums& s) {
    return placed_line(kReportWidth,
                       {{5, label}, {42, money_of(s.cost)}, {53, money_of(s.proceeds)}, {64, money_of(s.gain)}});
}

// Each rule is 10 wide plus one blank, so from column 42 the next ones fall on 53 and 64.
const std::string& rule_line() {
    static const std::string rule = placed_line(kReportWidth, {{42, "========== ========== =========="}});
    return rule;
}

void show_printing_window() {
    scr_cursor_shape(1, 0, 0);
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    scr_clear(screen.fg, screen.bg);
    win_frame(5, 10, 20, 60, kScreenBoxStyle, frame.fg, frame.bg, colour_role(ColourRole::frame_title).fg,
              " Print Realized Gains Report ");
    // Brings the colour into 16 to 31: 7 becomes 23, and 23 stays 23.
    scr_text_at(8, 32, static_cast<int16_t>(screen.fg % 16 + 16), screen.bg, "Printing......");
}

}  // namespace

// Year 0 takes every year. A false ok means something could not be read, yet the accounts gathered
// so far are still returned.
std::vector<RealizedAccount> collect_realized(int year, bool& ok) {
    ok = true;
    std::vector<RealizedAccount> out;
    bool ended = true;
    std::vector<AccountRecord> accounts;
    const int n = walk_accounts(
        [&](const AccountRecord& a) {
            // The accounts are copied first, and their portfolios are read only after the walk has
            // ended.
            accounts.push_back(a);
            return true;
        },
        &ended);
    if (n < 0 || !ended) ok = false;
    for (const AccountRecord& a : accounts) {
        const PortfolioHistory h = read_portfolio_history(a.code);
        if (!h.ok) ok = false;
        RealizedAccount r{a, {}};
        for (const RealizedGain& g : h.realized)
            if (year == 0 || year_of(g.close.date) == year) r.gains.push_back(g);
        // Accounts without a matching gain are left out, so an empty result means there is nothing
        // to print.
        if (!r.gains.empty()) out.push_back(std::move(r));
    }
    return out;
}

std::string report_account_line(const AccountRecord& a, bool continued) {
    if (!continued) return placed_line(kReportWidth, {{5, a.code}, {14, a.description}, {40, a.broker}});
    return placed_line(kReportWidth, {{5, a.code}, {14, a.description}, {40, a.broker}, {66, "(continued)"}});
}

// A year's block is a run of neighbouring gains, so the gains must come ordered by closing year:
// 2019, 2019, 2020 gives two blocks, but 2019, 2020, 2019 would give three. The inner loop
// advances the index and takes at least one gain each time, which is why the outer loop has no
// step.
void realized_report_items(const std::vector<RealizedAccount>& accounts, const RealizedEmit& emit) {
    Sums all;
    for (const RealizedAccount& r : accounts) {
        emit(RealizedItem::account_heading,
             {report_account_line(r.account, false), placed_line(kReportWidth, {{5, kRealizedColumnHeading}})});
        Sums account;
        for (size_t i = 0; i < r.gains.size();) {
            const int year = year_of(r.gains[i].close.date);
            // Any direction other than 'S' is counted as long.
            Sums longs, shorts;
            for (; i < r.gains.size() && year_of(r.gains[i].close.date) == year; ++i) {
                const RealizedGain& g = r.gains[i];
                (g.entry.direction == 'S' ? shorts : longs).add(g);
                emit(RealizedItem::gain, {gain_line(g)});
            }
            Sums both = longs;
            both.add(shorts);
            account.add(both);
            const std::string y = std::to_string(year);
            emit(RealizedItem::total, {rule_line(), total_line(y + " long", longs), total_line(y + " short", shorts),
                                       total_line(y + " total", both)});
        }
        all.add(account);
        emit(RealizedItem::total, {total_line("Account Total", account)});
    }
    if (!accounts.empty()) emit(RealizedItem::portfolio_total, {total_line("PORTFOLIO TOTAL", all), rule_line()});
}

void realized_page_header(int page) { print_page_header(page, 33, "Realized Gains"); }

int print_realized_gains_report() {
    show_printing_window();
    if (check_printer() == 1) return 1;
    bool ok = true;
    // The history is read only once the printer check has passed.
    const std::vector<RealizedAccount> accounts = collect_realized(0, ok);
    printer_text(kPrinterReset);
    ReportState& rs = report_state();
    rs.page = 1;
    if (!accounts.empty()) realized_page_header(rs.page);
    const AccountRecord* current = nullptr;
    size_t next_account = 0;
    bool stopped = false;
    // Prints six lines and counts six; a changed layout needs the same change in the count.
    // current must be set before the call.
    const auto heading = [&](bool continued) {
        for (int i = 0; i < 3; ++i) print_text_line("");
        print_text_line(report_account_line(*current, continued));
        print_text_line("");
        print_text_line(placed_line(kReportWidth, {{5, kRealizedColumnHeading}}));
        rs.line_count += 6;
    };
    realized_report_items(accounts, [&](RealizedItem item, const std::vector<std::string>& lines) {
        // The item stream cannot be halted from here, so after Esc the remaining items are
        // swallowed.
        if (stopped) return;
        if (item == RealizedItem::account_heading) {
            // Esc between accounts ends the report, as the other reports do.
            if (next_account > 0 && escape_pressed()) {
                stopped = true;
                return;
            }
            // Headings arrive once per account in list order, so this counter finds the matching
            // account. The pointer is kept for headings repeated on later pages.
            current = &accounts[next_account++].account;
            heading(false);
            return;
        }
        // This blank line is not counted, as no page break follows the portfolio total.
        if (item == RealizedItem::portfolio_total) print_text_line("");
        for (const std::string& l : lines) print_text_line(l);
        // The whole item is counted before the page check, so a year's four total lines are never
        // split.
        rs.line_count += static_cast<int>(lines.size());
        // A new page after a line that leaves more than the page's lines.
        if (item != RealizedItem::portfolio_total && rs.line_count > kReportPageLines) {
            printer_ff();
            ++rs.page;
            realized_page_header(rs.page);
            heading(true);
        }
    });
    if (!accounts.empty()) printer_ff();
    const int lost = printer_end_report();
    // 1 can also follow a report that did print, when it was stopped, some data could not be read
    // or the printer's end step returned non-zero.
    return (stopped || !ok || lost) ? 1 : 0;
}
