#include "portrpt/price_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "base/run_result.h"
#include "base/settings.h"
#include "base/state_reset.h"
#include "base/text_buffer.h"
#include "platform/file_services.h"
#include "portmgr/account_list.h"
#include "portrpt/report_walk.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/codec.h"

namespace {

// One line of progress: the rows move up and the ticker with its name
// comes in at the bottom.
void show_ticker(const Transaction& t, const TickerHeader& h) {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair data = colour_role(ColourRole::data);
    scr_scroll(1, screen.fg, screen.bg, 3, 2, 22, 77, 0);
    scr_text_at(22, 2, data.fg, data.bg, t.ticker.data());
    scr_text_at(22, 11, data.fg, data.bg, h.name.data());
}

// A line at the bottom of the list, the others moving up.
void show_line(const std::string& text, const ColourPair& colours) {
    const ColourPair screen = colour_role(ColourRole::screen);
    scr_scroll(1, screen.fg, screen.bg, 3, 2, 22, 77, 0);
    scr_text_at(22, 2, colours.fg, colours.bg, text.substr(0, 76));
}

// Row 1, right of the account: how many open transactions were read so far.
void show_count(int read) {
    const ColourPair screen = colour_role(ColourRole::screen);
    scr_blank_run(1, 40, 38);
    scr_text_at(1, 40, screen.fg, screen.bg,
                std::to_string(read) + (read == 1 ? " transaction read" : " transactions read"));
    screen_show_progress();
}

void note_without_prices(UpdateSummary& sum, const std::string& ticker) {
    for (const std::string& t : sum.without_prices)
        if (t == ticker) return;
    sum.without_prices.push_back(ticker);
}

}  // namespace

UpdateState& update_state() {
    static ResetState<UpdateState> state("price update", &reset_update_state);
    return state.value;
}
void reset_update_state() { update_state() = UpdateState{}; }

int log_message(const std::string& text) {
    // One message, one line: a control character from a damaged ticker
    // becomes a blank.
    std::string line = controls_as_blanks(text) + "\r\n";
    const std::string path = resolve_path(kLogFile);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    const size_t done = write_fully(fd, line);
    ::close(fd);
    return done < line.size() ? 1 : 0;
}

float close_on_day(TickerFile& file, DayNumber first_day, DayNumber day) {
    DayRecord r;
    if (read_day_record(false, &file, first_day, day, r) != 1) return 0.0f;
    if (r.high_whole == kBlankWhole) return 0.0f;
    return r.close > 0.0f ? r.close : 0.0f;
}

namespace {

// The ten-thousandths that a price stored in the record form reads back as.
int64_t stored_units(float price) {
    std::array<uint8_t, 4> bytes{};
    put_price(bytes, 0, price);
    return std::llround(get_price(bytes, 0) * 10000.0);
}

}  // namespace

int64_t price_units(float price) { return std::llround(static_cast<double>(price) * 10000.0); }

float price_for_store(int64_t units) {
    // The record form truncates to ten-thousandths, and the float nearest to
    // a decimal price such as 30.535 may lie just below it: the next floats
    // up are tried until the form holds the price itself.
    float f = static_cast<float>(static_cast<double>(units) / 10000.0);
    for (int i = 0; i < 8 && stored_units(f) != units; ++i) f = std::nextafter(f, 1.0e9f);
    return f;
}

bool price_stores_exactly(float price) {
    const int64_t units = price_units(price);
    return stored_units(price_for_store(units)) == units;
}

UpdateSummary update_account_prices(const std::string& code) {
    UpdateSummary sum;
    const DayNumber today = launch_settings().current_day;
    int read = 0;
    const PortfolioWalk walk = walk_open_transactions(
        code,
        [&](const std::string&, Transaction& t) {
            const std::string ticker = t.ticker.data();
            show_count(++read);
            TickerFile file;
            // A ticker that cannot name a file (price_file_base is empty) opens
            // nothing and reads as a missing file.
            if (open_ticker_file(price_file_base(ticker), file) != 1) {
                log_message(ticker + kNotFoundSuffix);
                ++sum.not_found;
                note_without_prices(sum, ticker);
                return false;
            }
            const DayNumber first = file.header.first_day;
            if (first > today) {
                log_message(kNoDataPrefix + ticker);
                ++sum.no_data;
                note_without_prices(sum, ticker);
                close_ticker_file(file);
                return false;
            }
            show_ticker(t, file.header);
            // The last trading day up to today that has a close; a close the
            // price form cannot hold (a fraction that is a multiple of 0.0256)
            // is stored as the nearest price it can hold, as every writer does.
            const DatedClose last = close_on_or_before(file, today);
            close_ticker_file(file);
            if (!(last.close > 0.0f)) {
                ++sum.no_close;
                return false;
            }
            const DayNumber day = last.day;
            const float x = price_for_store(nearest_storable_units(last.close));
            t.current_price = x;
            t.price_date = day;
            if (x > t.highest) t.highest = x;
            if (x < t.lowest && x > kLowestFloor) t.lowest = x;
            ++sum.updated;
            return true;
        },
        [&](const Transaction& t) {
            log_message(std::string(t.ticker.data()) + kStoreFailedSuffix);
            ++sum.store_failures;
            --sum.updated;
        });
    // A portfolio that could not be read to its end was not wholly updated.
    if (walk.read_failed)
        log_message(portfolio_file_name(code) + " could not be read to its end during portfolio update.");
    sum.opened = walk.opened && !walk.read_failed;
    sum.open = walk.open;
    return sum;
}

int update_portfolios() {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    scr_clear(screen.fg, screen.bg);
    win_frame(0, 23, 0, 79, kScreenBoxStyle, frame.fg, frame.bg, colour_role(ColourRole::frame_title).fg,
              " Update Portfolio With The Most Recent Prices ");
    scr_text_at(1, 1, screen.fg, screen.bg, "Account:");
    win_divider(2, 0, 79, frame.fg, frame.bg);
    std::array<char, 8> chosen{};
    if (pick_account(chosen, update_state().last_code) == 0) return 0;
    scr_scroll(0, screen.fg, screen.bg, 3, 2, 22, 77, 0);
    screen_show();
    const UpdateSummary sum = update_account_prices(chosen.data());
    // The result stays on the screen until a key is pressed, and goes to
    // the menu's line too.
    const std::vector<std::string> lines = update_summary_lines(chosen.data(), sum);
    show_line("", screen);
    for (const std::string& l : lines) {
        show_line(l, colour_role(ColourRole::data));
        result_line(l);
    }
    scr_set_cursor(kPromptRow, 0);
    scr_centre_text("Press any key to go back.", screen.fg, screen.bg);
    kbd_read();
    return 1;
}

std::vector<std::string> update_summary_lines(const std::string& code, const UpdateSummary& sum) {
    std::vector<std::string> lines;
    if (!sum.opened && sum.open == 0) {
        lines.push_back("Account " + code + ": its portfolio could not be read.");
        return lines;
    }
    const auto count = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    lines.push_back("Account " + code + ": " + count(sum.updated, "transaction updated", "transactions updated") +
                    ", " + std::to_string(sum.kept()) + " kept, " + std::to_string(sum.no_close) + " without a close" +
                    (sum.opened ? "" : "; the portfolio was not read to its end"));
    if (!sum.without_prices.empty()) {
        std::string names;
        for (const std::string& t : sum.without_prices) names += (names.empty() ? "" : ", ") + t;
        lines.push_back("No prices for " + names + " (see COMM.ER)");
    }
    return lines;
}
