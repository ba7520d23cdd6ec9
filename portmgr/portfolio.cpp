// The portfolio screen: the account picker, then the transactions of the
// account in the list window with the entry line under it. The entry line
// has its own loop (the number, then the fields of the transaction); the
// window is the shared list window with the painter of the current view.
#include "portmgr/portfolio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/state_reset.h"
#include "base/text_buffer.h"
#include "forms/field_editor.h"
#include "forms/price_field.h"
#include "platform/file_services.h"
#include "portfolio/analysis.h"
#include "portfolio/positions.h"
#include "portfolio/returns.h"
#include "portfolio/transaction.h"
#include "portmgr/account_list.h"
#include "portmgr/form_tables.h"
#include "portmgr/income_list.h"
#include "portmgr/security_list.h"
#include "pricefile/pricefile.h"
#include "program/startup.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/codec.h"
#include "storage/isam.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"

namespace {

constexpr int16_t kFirstListRow = 5;
constexpr int16_t kVisibleRows = 13;
constexpr int kStoreField = kEntryFields;  // the loop passed the last field
constexpr int kNumberField = 0, kDateField = 1, kDirectionField = 2, kTypeField = 3, kTickerField = 4,
              kQuantityField = 5, kPriceField = 6, kAmountField = 7, kFeesField = 8, kTotalField = 9, kLinkField = 10;

// Columns of fields 0..10 in each view.
constexpr int kViews = 4;
constexpr std::array<std::array<int16_t, kEntryFields>, kViews> kViewColumns{{
    {2, 7, 16, 18, 20, 29, 35, 48, 59, 68, 80},
    {2, 7, 16, 18, 20, 29, 35, 45, 55, 65, 76},
    {2, 7, 16, 18, 20, 29, 35, 45, 55, 66, 72},
    {2, 7, 16, 18, 20, 29, 35, 46, 54, 64, 75},  // the cost where the others show the price
}};

constexpr std::array<const char*, kViews> kViewTitles{"Enter Transaction  ", "Stop Loss Analysis ",
                                                      "Current Portfolio  ", "Realized Gains     "};
constexpr std::array<const char*, kViews> kViewHeadings{
    "           amount    fees       total",
    "    current   hi/low    stop      act",
    "          cost    profit roi   aroi",
    "     closed    proceeds      gain days",
};
constexpr const char* kListHeading = " num  date     t s ticker   qty   price            amount    fees       total";

constexpr int16_t kOldestDateRow = 1;
constexpr int16_t kOldestDateCol = 70;

using Record = std::array<uint8_t, kTransactionRecordLength>;

FieldDef& entry_def(int field) { return portmgr_form()[static_cast<size_t>(kTransactionFirst + field)]; }

Record buffered_record(const ListScreen& list) {
    std::array<const char*, kTransactionFieldCount + 1> fields{};
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = list.fields[i].data();
    Record r{};
    record_from_fields(fields, r);
    return r;
}

Transaction buffered_transaction(const ListScreen& list) { return decode_transaction(buffered_record(list)); }

void put_record(ListScreen& list, const Record& r) {
    std::array<char*, kTransactionFieldCount + 1> fields{};
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = list.fields[i].data();
    fields_from_record(r, fields);
}

void put_transaction(ListScreen& list, const Transaction& t) {
    Record r{};
    encode_transaction(t, r);
    put_record(list, r);
}

// The portfolio locked for this program from a read to the store that
// depends on it, so that no other program writes in between.
class HeldPortfolio {
public:
    HeldPortfolio() : ok_(isam_hold(true) == 1) {}
    ~HeldPortfolio() { isam_hold(false); }
    HeldPortfolio(const HeldPortfolio&) = delete;
    HeldPortfolio& operator=(const HeldPortfolio&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

std::string one_char(char c) { return c == '\0' ? std::string() : std::string(1, c); }

void put_text(int16_t row, int16_t col, std::string_view text, ColourPair c) {
    if (col >= kScreenCols || text.empty()) return;
    scr_text_at(row, col, c.fg, c.bg, text.substr(0, static_cast<size_t>(kScreenCols - col)));
}

// Every painter lowers the oldest price date to the record's and shows it.
void note_price_date(DayNumber price_date) {
    PortfolioState& s = portfolio_state();
    if (price_date < s.oldest_price_date) s.oldest_price_date = price_date;
    const ColourPair data = colour_role(ColourRole::data);
    put_text(kOldestDateRow, kOldestDateCol, day_text(s.oldest_price_date), data);
}

// Fields 0..6 of a row; `shown_type` is the security type as the view shows it.
void paint_left_part(const ListScreen& list, const Transaction& t, int16_t row, int view, char shown_type) {
    const ColourPair data = colour_role(ColourRole::data);
    const auto& col = kViewColumns[static_cast<size_t>(view)];
    put_text(row, col[0], list.fields[0].data(), data);
    put_text(row, col[1], day_text(t.date), data);
    put_text(row, col[2], one_char(t.direction), data);
    put_text(row, col[3], one_char(shown_type), data);
    put_text(row, col[4], t.ticker.data(), data);
    put_text(row, col[5], std::to_string(t.quantity), data);
}

// The right part of a closed transaction in the views of open positions:
// "closed" and the day of its close. False for an open transaction.
bool paint_closed_note(const ListScreen& list, const Transaction& t, int16_t row) {
    if (t.status != kClosedStatus) return false;
    const auto& closes = portfolio_state().closes;
    const auto found = closes.find(list.fields[0].data());
    std::string note = "closed";
    if (found != closes.end()) note += " " + day_text(found->second.date);
    put_text(row, 45, note, colour_role(ColourRole::data));
    return true;
}

// Fields 0..6 of views 1 to 3: the left part with the security type as
// stored and the price.
void paint_left_part_and_price(const ListScreen& list, const Transaction& t, int16_t row, int view) {
    paint_left_part(list, t, row, view, t.security_type);
    put_text(row, kViewColumns[static_cast<size_t>(view)][kPriceField], price_text(t.price),
             colour_role(ColourRole::data));
}

void clear_entry_line() {
    const ColourPair data = colour_role(ColourRole::data);
    scr_scroll(0, data.fg, data.bg, kEditRow, 2, kEditRow, 77, 0);
}

// Shows an entry-line text at the column of form field `field` in view 0.
void show_entry_text(int field, std::string_view text) {
    put_text(kEditRow, kViewColumns[0][static_cast<size_t>(field)], text, colour_role(ColourRole::data));
}

void set_form_text(PortfolioEntry& e, int field, std::string_view text) {
    copy_to_buffer(e.form[static_cast<size_t>(field)], text);
}

std::string number_text(int number) { return std::to_string(number); }

void set_key(ListScreen& list, std::string_view text) { copy_to_buffer(list.key, text); }

void set_portfolio_list_params(ListScreen& list) {
    list.params.field_count = kTransactionFieldCount;
    list.params.record_length = kTransactionRecordLength;
    list.params.bounds = kTransactionBounds;
    list.params.divider_column = 0;
    list.params.first_row = kFirstListRow;
    list.params.visible_rows = kVisibleRows;
    list.params.key_field = 0;  // the separate key buffer: the transaction number
    constexpr std::array<RowPainter, kViews> painters{&paint_entry_row, &paint_stop_loss_row, &paint_current_row,
                                                      &paint_realized_row};
    list.params.painter = painters[static_cast<size_t>(std::clamp(portfolio_state().view, 0, kViews - 1))];
    for (int i = 0; i < kEntryFields; ++i)
        list.columns[static_cast<size_t>(i)] = kViewColumns[0][static_cast<size_t>(i)];
}

void draw_portfolio_screen() {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    const int16_t title_fg = colour_role(ColourRole::frame_title).fg;
    scr_clear(screen.fg, screen.bg);
    win_frame(0, 2, 0, 79, kScreenBoxStyle, frame.fg, frame.bg, title_fg, "  Portfolio - Enter Transaction  ");
    scr_text_at(1, 1, screen.fg, screen.bg, "account");
    scr_text_at(3, 1, screen.fg, screen.bg, kListHeading);
    scr_text_at(19, 1, screen.fg, screen.bg, kListHeading);
    win_frame(4, 18, 0, 79, kScreenBoxStyle, frame.fg, frame.bg, title_fg, "");
    win_frame(20, 22, 0, 79, kScreenBoxStyle, frame.fg, frame.bg, title_fg, "");
    scr_set_cursor(23, 0);
    scr_centre_text(kPortfolioKeys, screen.fg, screen.bg);
    if (portfolio_state().view != 0) show_view_title();
}

// The number of a new transaction: the one after the last given out, going
// from 9999 back to 1000 and passing over every number still in the file,
// so that a store never replaces another transaction. 0 when all 9000 are
// in use.
int free_transaction_number(PortfolioEntry& e) {
    int candidate = e.last_number;
    for (int tries = 0; tries <= kLastTransactionNumber - kFirstTransactionNumber; ++tries) {
        candidate = next_transaction_number(candidate);
        set_key(e.list, number_text(candidate));
        if (list_isam(e.list, 'G') != 1) return candidate;
    }
    return 0;
}

void empty_transaction(PortfolioEntry& e) {
    for (auto& f : e.form) f.fill('\0');
    for (auto& f : e.list.fields) f.fill('\0');
}

void fill_form(PortfolioEntry& e, const Transaction& t);
void show_summary(PortfolioEntry& e);

// A number typed in field 0 names a stored transaction: show it and fill the
// form from it. False when it is not in the file.
bool open_transaction(PortfolioEntry& e, const char* typed) {
    ListScreen& list = e.list;
    set_key(list, typed);
    if (list_isam(list, 'G') != 1) return false;
    set_field_text(list.fields[0], list.key.data());
    paint_entry_row(list, kEditRow, false);
    if (!window_shows_key(list)) {
        const auto saved = list.key;
        show_from_key(list, false);
        list.key = saved;
        list_isam(list, 'G');
        set_field_text(list.fields[0], list.key.data());
    }
    e.shown = buffered_record(list);
    Transaction t = decode_transaction(e.shown);
    if (t.security_type == 'O') {
        t.security_type = 'S';
        put_transaction(list, t);
        show_entry_text(kTypeField, "S");
    }
    fill_form(e, t);
    e.new_transaction = false;
    return true;
}

void fill_form(PortfolioEntry& e, const Transaction& t) {
    const ListScreen& list = e.list;
    set_form_text(e, kNumberField, list.key.data());
    set_form_text(e, kDateField, day_text(t.date));
    set_form_text(e, kDirectionField, one_char(t.direction));
    set_form_text(e, kTypeField, one_char(t.security_type));
    set_form_text(e, kTickerField, t.ticker.data());
    set_form_text(e, kQuantityField, std::to_string(t.quantity));
    set_form_text(e, kPriceField, price_entry_text(t.price));
    set_form_text(e, kAmountField, money_text(t.amount, kMoneyTextWidth));
    set_form_text(e, kFeesField, money_text(t.fees, kMoneyTextWidth));
    set_form_text(e, kTotalField, money_text(t.total, kMoneyTextWidth));
    set_form_text(e, kLinkField, std::to_string(t.link));
}

// Field 0 left empty: a new transaction with the next free number. False
// (with the message set) when every number is in use.
bool begin_transaction(PortfolioEntry& e) {
    const int number = free_transaction_number(e);
    empty_transaction(e);
    if (number == 0) {
        e.list.key.fill('\0');
        e.message = kAllNumbersInUse;
        snd_beep();
        return false;
    }
    e.last_number = number;
    e.new_transaction = true;
    e.number_out = true;
    const std::string text = number_text(number);
    set_form_text(e, kNumberField, text);
    // The key names the transaction on the edit line, so that a delete from
    // its fields can reach no other transaction.
    set_key(e.list, text);
    show_entry_text(kNumberField, text);
    return true;
}

void give_number_back(PortfolioEntry& e) {
    if (!e.number_out) return;
    --e.last_number;
    e.number_out = false;
}

// A changed transaction: the user's changes written onto the record as the
// file holds it now (the lock is held). False, with the message set, when
// nothing is to be stored: the transaction was deleted meanwhile, or another
// program changed what the user changed (the file's record is then shown
// and the form filled from it, to be typed again).
bool merge_with_file(PortfolioEntry& e, Record& edited) {
    ListScreen& list = e.list;
    const int16_t found = static_cast<int16_t>(list_isam(list, 'G'));
    if (found != 1) {
        if (found == 0) {
            e.message = kDeletedMeanwhile;
            snd_beep();
            remove_row(list);
        }
        return false;
    }
    const Record current = buffered_record(list);
    Record merged{};
    if (merge_transaction_change(e.shown, edited, current, merged) == ChangeMerge::conflict) {
        e.shown = current;
        set_field_text(list.fields[0], list.key.data());
        place_stored_key(list);
        paint_entry_row(list, kEditRow, false);
        fill_form(e, decode_transaction(current));
        e.message = kChangedMeanwhile;
        snd_beep();
        return false;
    }
    edited = merged;
    return true;
}

// Stores the transaction on the entry line; returns the form field to go on
// with (0, or 1 when the form was filled again from the file).
int store_transaction(PortfolioEntry& e) {
    ListScreen& list = e.list;
    const HeldPortfolio held;
    if (!held.ok()) {
        e.message = kNotStored;
        snd_beep();
        return kNumberField;
    }
    // A changed transaction keeps its other fields; a new one starts empty.
    Transaction t = e.new_transaction ? Transaction{} : decode_transaction(e.shown);
    if (t.status == kClosedStatus) {
        e.message = kClosedNotChanged;
        snd_beep();
        return kNumberField;
    }
    if (e.new_transaction) {
        // Another program may have stored a transaction under this number
        // since it was given out: take the next free one instead.
        set_key(list, e.form[kNumberField].data());
        if (list_isam(list, 'G') == 1) {
            const int number = free_transaction_number(e);
            if (number == 0) {
                e.message = kAllNumbersInUse;
                snd_beep();
                return kNumberField;
            }
            e.last_number = number;
            set_form_text(e, kNumberField, number_text(number));
        }
    }
    set_key(list, e.form[kNumberField].data());
    t.date = day_from_text(e.form[kDateField].data());
    t.direction = e.form[kDirectionField][0];
    t.security_type = e.form[kTypeField][0];
    copy_to_buffer(t.ticker, e.form[kTickerField].data());
    t.quantity = static_cast<int16_t>(std::atoi(e.form[kQuantityField].data()));
    t.price = static_cast<float>(price_from_text(e.form[kPriceField].data()));
    t.amount = money_from_text(e.form[kAmountField].data());
    t.fees = money_from_text(e.form[kFeesField].data());
    t.total = money_from_text(e.form[kTotalField].data());
    t.link = static_cast<int16_t>(std::atoi(e.form[kLinkField].data()));
    t.status = 'A';
    t.units = portfolio_state().units;
    if (e.new_transaction) {
        t.current_price = t.price;
        t.highest = t.price;
        t.lowest = t.price;
        t.price_date = launch_settings().current_day;
    }
    Record record{};
    encode_transaction(t, record);
    if (!e.new_transaction && !merge_with_file(e, record))
        return e.message == kChangedMeanwhile ? kDateField : kNumberField;
    put_record(list, record);
    set_field_text(list.fields[0], list.key.data());
    if (list_isam(list, 'S') < 0) {
        // Nothing was written: say so, and the number stays out to be given back.
        e.message = kNotStored;
        snd_beep();
        return kNumberField;
    }
    e.number_out = false;
    e.shown = record;
    place_stored_key(list);
    clear_entry_line();
    if (portfolio_state().view >= 2) show_summary(e);
    return kNumberField;
}

void delete_portfolio_files(const PortfolioEntry& e) {
    file_delete(e.base_name + ".IDX");
    file_delete(e.base_name + ".DAT");
    file_delete(e.base_name + ".JNL");  // the pair's journal goes with it
}

// A ticker the user need not be asked about: the one the transaction has
// already, one of the security list as read at the pick, or one whose price
// file exists (a security stored by another program since).
bool ticker_known(PortfolioEntry& e, const char* ticker) {
    if (!e.new_transaction && std::strcmp(buffered_transaction(e.list).ticker.data(), ticker) == 0) return true;
    if (e.securities.contains(ticker)) return true;
    const std::string path = price_file_name(ticker);
    return !path.empty() && file_exists(path) == 1;
}

// Ctrl-Backspace: the transaction named by the key buffer. True when that
// was the last one and the portfolio files are gone.
bool delete_transaction(PortfolioEntry& e) {
    ListScreen& list = e.list;
    bool emptied = false;
    if (list.key[0] != '\0') {
        const auto key = list.key;
        // Every delete asks first, as the lists do; the last transaction
        // also takes the portfolio files along.
        const bool exists = list_isam(list, 'G') == 1;
        const bool only_one = exists && list_isam(list, 'F') > 0 && list_isam(list, 'N') <= 0;
        list.key = key;
        if (exists && !list_confirms(delete_transaction_question(key.data(), only_one))) {
            list.key.fill('\0');
            set_form_text(e, kNumberField, "");
            clear_entry_line();
            return false;
        }
        remove_row(list);
        list.key = key;
        // The files of an emptied portfolio go under the lock of the delete,
        // so that no other program stores into them in between.
        const HeldPortfolio held;
        const bool deleted = list_isam(list, 'D') == 1;
        const bool returned = e.number_out;
        give_number_back(e);
        if (deleted && !returned && std::atoi(key.data()) == e.last_number) --e.last_number;
        emptied = deleted && list_isam(list, 'F') <= 0;
        // The window's last row went while the file still holds others: show
        // the last page rather than an empty window.
        if (deleted && !emptied && list.window.row_count == 0) show_last_page(list);
        if (emptied) delete_portfolio_files(e);
    }
    list.key.fill('\0');
    set_form_text(e, kNumberField, "");
    clear_entry_line();
    if (emptied) {
        const ColourPair data = colour_role(ColourRole::data);
        scr_scroll(0, data.fg, data.bg, kFirstListRow, 1, kLastListRow, 78, 0);
        list_isam(list, 'C');
    }
    return emptied;
}

// "+": the next view, its title, and the window repainted from its first row.
// The window's rows drawn whole from the file, from the first row still in
// it: another program (or a close) may have deleted or added transactions
// since they were drawn.
void repaint_rows(PortfolioEntry& e) {
    ListScreen& list = e.list;
    if (list.window.row_count < 1) {
        show_first_page(list);
        return;
    }
    const auto saved = list.key;
    const ListWindow window = list.window;
    bool shown = false;
    for (int r = 1; r <= window.row_count && !shown; ++r) {
        set_key(list, window.slots[static_cast<size_t>(window.row_slot[static_cast<size_t>(r)])].data());
        if (list_isam(list, 'G') != 1) continue;
        show_from_key(list, false);
        shown = true;
    }
    if (!shown) {
        list.window.row_count = 0;
        clear_list_area(list, false);
        show_last_page(list);
    }
    list.key = saved;
}

// Runs `work` with the portfolio's pair closed (the lists beside it, the
// price files and the returns are read then), and opens it again.
template <typename Work>
void with_portfolio_closed(PortfolioEntry& e, Work work) {
    const auto key = e.list.key;
    list_isam(e.list, 'C');
    work();
    list_open(e.list, e.base_name);
    e.list.key = key;
}

void load_closes(PortfolioEntry& e) {
    bool ok = true;
    portfolio_state().closes = read_close_list(e.code, ok);
    if (!ok) e.message = "The closes of this portfolio could not be read.";
}

// Row 18 under the list: the summary of the current view (the returns on
// Current Portfolio, the realized gain on Realized Gains), over the frame.
void show_summary(PortfolioEntry& e) {
    scr_restore_area(18, 0, 18, 79, e.list_bottom);
    const int view = portfolio_state().view;
    if (view < 2) return;
    std::string text;
    with_portfolio_closed(e, [&] {
        bool ok = true;
        const ReturnInputs in = read_return_inputs(e.code, ok);
        if (view == 3) {
            int64_t gain = 0;
            for (const RealizedGain& g : in.realized) gain += g.gain;
            text = "realized gain " + money_text(capped_cents(gain), 12) + " in " + std::to_string(in.realized.size()) +
                   (in.realized.size() == 1 ? " close" : " closes");
        } else {
            const ReturnInputs* one[] = {&in};
            const DayNumber first = first_activity_day(one);
            const DayNumber today = launch_settings().current_day;
            PriceBook prices;
            const ReturnFigures r = compute_returns(one, first, today, prices);
            const std::string mwr =
                r.money_weighted ? rate_text(r.money_weighted) + " a year" : rate_text(std::nullopt);
            text = "returns since " + day_text(first) + ": money-weighted " + mwr + ", time-weighted " +
                   rate_text(r.time_weighted);
        }
        if (!ok) text = "the portfolio's lists could not all be read";
    });
    text = " " + text + " ";
    const ColourPair screen = colour_role(ColourRole::screen);
    const int16_t col = static_cast<int16_t>(std::max<int>(1, (80 - static_cast<int>(text.size())) / 2));
    scr_text_at(18, col, screen.fg, screen.bg, text.substr(0, 78));
}

// "+": the next view, its title, and the window repainted whole.
void next_view(PortfolioEntry& e) {
    PortfolioState& s = portfolio_state();
    s.view = (s.view + 1) % kViews;
    set_portfolio_list_params(e.list);
    show_view_title();
    repaint_rows(e);
    show_summary(e);
}

// Edits form field k on the entry line; returns the extended flag and the key.
int16_t edit_entry_field(PortfolioEntry& e, int k, uint16_t& key) {
    FieldDef& def = entry_def(k);
    def.row = kEditRow;
    const char* prompt = def.prompt;
    if (!e.message.empty()) prompt = e.message.c_str();
    auto& text = e.form[static_cast<size_t>(k)];
    int16_t extended = 0;
    if (k == kPriceField) {
        edit_price(kEditRow, def.col, def.help, text, prompt, extended, key);
    } else {
        set_field_text(std::span<char>(def.initial, static_cast<size_t>(def.size)), text.data());
        const char* saved_prompt = def.prompt;
        def.prompt = prompt;
        extended = edit_field(def, key);
        def.prompt = saved_prompt;
        set_form_text(e, k, def.result != nullptr ? def.result : "");
    }
    e.message.clear();
    return extended;
}

// Edits one field of the close form with `prompt` on row 24; false on Esc.
bool edit_close_field(PortfolioEntry& e, int k, const std::string& prompt) {
    for (;;) {
        if (e.message.empty()) e.message = prompt;
        uint16_t key = 0;
        const int16_t extended = edit_entry_field(e, k, key);
        if (extended == 0 && key == kCharEsc) return false;
        if (extended == 0 && key != kCharCloseKey && key != kCharReopenKey) return true;
    }
}

// The close form on the edit line: date (the entry form's date rules),
// quantity, price and fees of the close. False when the user left it.
bool ask_close_order(PortfolioEntry& e, const Transaction& t, CloseOrder& order) {
    set_form_text(e, kDateField, "");
    for (;;) {
        if (!edit_close_field(e, kDateField, "Enter the closing date, or leave it empty for today.")) return false;
        if (check_entry_field(e, kDateField, e.form[kDateField].data()) != kDateField) break;
    }
    order.date = day_from_text(e.form[kDateField].data());
    set_form_text(e, kQuantityField, std::to_string(t.quantity));
    for (;;) {
        if (!edit_close_field(e, kQuantityField,
                              "Enter the quantity to close: all " + std::to_string(t.quantity) + " or a part."))
            return false;
        const int q = std::atoi(e.form[kQuantityField].data());
        if (q >= 1 && q <= t.quantity) {
            order.quantity = static_cast<int16_t>(q);
            break;
        }
        e.message = "The quantity to close is 1 to " + std::to_string(t.quantity) + ".";
        snd_beep();
    }
    set_form_text(e, kPriceField, price_text(t.current_price));
    for (;;) {
        if (!edit_close_field(e, kPriceField, "Enter the closing price in decimals or fractions.")) return false;
        int code = 0;
        const double p = price_from_text(e.form[kPriceField].data(), code);
        if (code == kPriceRead && p > 0.0) {
            order.price = static_cast<float>(p);
            break;
        }
        snd_beep();
    }
    set_form_text(e, kFeesField, "");
    for (;;) {
        if (!edit_close_field(e, kFeesField, "Enter the closing fees or commission.")) return false;
        int code = 0;
        const double f = e.form[kFeesField][0] == '\0' ? 0.0 : price_from_text(e.form[kFeesField].data(), code);
        if ((e.form[kFeesField][0] == '\0' || code == kPriceRead) && f >= 0.0) {
            order.fees = static_cast<int32_t>(f * 100.0 + 0.5);
            return true;
        }
        snd_beep();
    }
}

// A close or its undo, run with the portfolio's pair closed; then the
// closes read again, the rows and the summary drawn anew and row 24 told.
template <typename Change, typename Done>
void change_closes(PortfolioEntry& e, Change change, Done done) {
    CloseResult r = CloseResult::failed;
    with_portfolio_closed(e, [&] {
        r = change();
        load_closes(e);
    });
    if (r == CloseResult::closed) {
        e.message = done();
    } else {
        e.message = close_result_text(r);
        snd_beep();
    }
    repaint_rows(e);
    show_summary(e);
}

// Ctrl-E: closes the open transaction on the edit line, all of it or a part.
void close_on_entry_line(PortfolioEntry& e) {
    const Transaction t = decode_transaction(e.shown);
    if (e.new_transaction || e.list.key[0] == '\0' || t.status != 'A') {
        e.message = e.new_transaction || e.list.key[0] == '\0' ? kNothingToClose : "This transaction is not open.";
        snd_beep();
        return;
    }
    const std::string number = e.list.key.data();
    clear_entry_line();
    show_entry_text(kNumberField, number);
    show_entry_text(kDirectionField, "closing " + std::string(t.ticker.data()));
    CloseOrder order;
    if (!ask_close_order(e, t, order)) return;
    std::string closed;
    change_closes(
        e, [&] { return close_position(e.code, number, order, &closed); },
        [&] {
            return closed == number
                       ? "Transaction " + number + " closed."
                       : std::to_string(order.quantity) + " of transaction " + number + " closed as " + closed + ".";
        });
}

// Ctrl-U: reopens the closed transaction on the edit line after a Y.
void reopen_on_entry_line(PortfolioEntry& e) {
    const Transaction t = decode_transaction(e.shown);
    if (e.new_transaction || e.list.key[0] == '\0' || t.status != kClosedStatus) {
        e.message = kNothingToReopen;
        snd_beep();
        return;
    }
    const std::string number = e.list.key.data();
    if (!list_confirms("Undo the close of transaction " + number + "? (Y/N)")) return;
    change_closes(
        e, [&] { return undo_close(e.code, number); }, [&] { return "Transaction " + number + " is open again."; });
}

// The portfolio's keys that end a field, set while the portfolio is shown.
void set_portfolio_keys(bool on) {
    field_editor_state().screen_keys.clear();
    if (on) {
        for (uint16_t k : {kCharCloseKey, kCharReopenKey, kCharIncomeKey})
            field_editor_state().screen_keys.push_back(static_cast<char>(k));
    }
}

// Ctrl-N: the income list of the account; then this screen as it was.
void show_income(PortfolioEntry& e) {
    std::array<uint8_t, 2 * 80 * 25> saved{};
    scr_save_area(0, 0, 24, 79, saved);
    with_portfolio_closed(e, [&] {
        set_portfolio_keys(false);
        run_income_list(e.code);
        set_portfolio_keys(true);
    });
    scr_restore_area(0, 0, 24, 79, saved);
    repaint_rows(e);
    show_summary(e);
}

// One stay in the portfolio of the picked account, until Esc in field 0 or
// the deletion of its last transaction.
void run_entry_loop(PortfolioEntry& e) {
    ListScreen& list = e.list;
    int k = kNumberField;
    for (;;) {
        if (k == kStoreField) k = store_transaction(e);
        if (k == kNumberField) {
            set_form_text(e, kNumberField, "");
            clear_entry_line();
            give_number_back(e);
        }
        uint16_t key = 0;
        const int16_t extended = edit_entry_field(e, k, key);

        if (k == kNumberField && extended == 0 && key != kCharEsc && key != kCharPlus) {
            const char* typed = e.form[kNumberField].data();
            if (typed[0] != '\0') {
                if (!open_transaction(e, typed)) continue;
            } else if (!begin_transaction(e)) {
                continue;
            }
        }

        if (extended != 0) {
            if (is_list_page_key(key)) {
                move_list_window(list, key);
                k = kNumberField;
            } else if (key == kScanLeft) {
                if (k == kFeesField) {
                    if (std::strlen(e.form[kFeesField].data()) == 7)
                        show_entry_text(kFeesField, e.form[kFeesField].data());
                    k = kPriceField;
                } else if (k > kNumberField) {
                    --k;
                }
            } else if (key == kScanRight) {
                // stays in the field
            } else {
                k = check_entry_field(e, k, e.form[static_cast<size_t>(k)].data());
            }
            continue;
        }
        if (key == kCharEsc) {
            if (k == kNumberField) return;
            k = kNumberField;
            continue;
        }
        if (key == kCharPlus) {
            next_view(e);
            k = kNumberField;
            continue;
        }
        if (key == kCharCtrlBackspace) {
            if (delete_transaction(e)) return;
            if (portfolio_state().view >= 2) show_summary(e);
            k = kNumberField;
            continue;
        }
        if (key == kCharIncomeKey) {
            show_income(e);
            k = kNumberField;
            continue;
        }
        if (key == kCharCloseKey || key == kCharReopenKey) {
            if (key == kCharCloseKey) close_on_entry_line(e);
            else reopen_on_entry_line(e);
            k = kNumberField;
            continue;
        }
        k = check_entry_field(e, k, e.form[static_cast<size_t>(k)].data());
    }
}

}  // namespace

std::string unknown_ticker_question(const std::string& ticker) {
    return ticker + " is not in the security list.  Use it all the same? (Y/N)";
}

std::string delete_transaction_question(const std::string& number, bool last) {
    if (last) return "Delete transaction " + number + ", the last of this portfolio? (Y/N)";
    return "Delete transaction " + number + "? (Y/N)";
}

PortfolioState& portfolio_state() {
    static ResetState<PortfolioState> state("portfolio screen", &reset_portfolio_state);
    return state.value;
}

void reset_portfolio_state() { portfolio_state() = PortfolioState{}; }

void compute_amount_and_total(PortfolioEntry& e) {
    const AmountAndTotal r =
        compute_amount_and_total(e.form[kDirectionField][0], e.quantity, e.price, e.fees, portfolio_state().units);
    set_form_text(e, kAmountField, money_text(r.amount, kMoneyTextWidth));
    show_entry_text(kAmountField, money_column_text(r.amount, 10));
    set_form_text(e, kTotalField, money_text(r.total, kMoneyTextWidth));
    show_entry_text(kTotalField, money_column_text(r.total, 10));
}

namespace {

// The date field: an empty date is today, a weekend or holiday moves back to
// the trading day before. The field to go to next.
int check_entry_date(PortfolioEntry& e, const char* t) {
    if (std::strlen(t) < 8 || std::strchr(t, ' ') != nullptr) {
        // An empty date is today; a date typed only in part is edited
        // again rather than taken for today.
        if (std::strpbrk(t, "0123456789") != nullptr) {
            e.message = kDateNotComplete;
            snd_beep();
            return kDateField;
        }
        set_form_text(e, kDateField, day_text(launch_settings().current_day));
        show_entry_text(kDateField, e.form[kDateField].data());
    }
    // Only a real date inside the range the stored form keeps: any other
    // text would be stored as another day.
    DayNumber day = 0;
    const int status = storable_day_from_text(e.form[kDateField].data(), day);
    if (status != kDateOk) {
        e.message = date_refusal_message(status);
        snd_beep();
        return kDateField;
    }
    // Weekends and holidays move back to the trading day before.
    while (weekday_code(day) > 4 && day > kFirstStorableDay) {
        --day;
        set_form_text(e, kDateField, day_text(day));
        show_entry_text(kDateField, e.form[kDateField].data());
    }
    return kDateField + 1;
}

// The type field sets the units a quantity counts: shares, hundreds, or the
// units stored with the transaction being edited.
void take_entry_type(PortfolioEntry& e, const char* t) {
    if (t[0] == 'S') {
        portfolio_state().units = 1;
    } else if (t[0] == 'I') {
        portfolio_state().units = 100;
    } else if (t[0] == 'E') {
        const int16_t stored = static_cast<int16_t>(get_s16(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(e.list.fields[tx_field::units].data()), 2), 0));
        portfolio_state().units = stored > 0 ? stored : int16_t{100};
    }
}

// The fees field: the amount and total follow, and the link is reset. The
// field to go to next.
int check_entry_fees(PortfolioEntry& e, const char* t) {
    int code = 0;
    const double f = price_from_text(t, code);
    if (code != kPriceRead || f < 0.0) {
        e.fees = 0.0f;
        return kFeesField;
    }
    e.fees = static_cast<float>(f);
    // The fees are kept as the cents the total was computed with, so the
    // stored fees are the ones shown.
    const int32_t cents = static_cast<int32_t>(static_cast<double>(e.fees) * 100.0 + 0.5);
    set_form_text(e, kFeesField, money_text(cents, kMoneyTextWidth));
    compute_amount_and_total(e);
    set_form_text(e, kLinkField, "0");
    return kStoreField;  // total and link are derived
}

}  // namespace

int check_entry_field(PortfolioEntry& e, int field, const char* text) {
    const std::string typed = text != nullptr ? text : "";  // text may be the form's own buffer
    set_form_text(e, field, typed);
    const char* t = e.form[static_cast<size_t>(field)].data();
    switch (field) {
    case kNumberField:
        e.quantity = 0;
        e.price = 0.0f;
        e.fees = 0.0f;
        break;
    case kDateField: return check_entry_date(e, t);
    case kTypeField: take_entry_type(e, t); break;
    case kTickerField:
        if (!is_symbol_file_name(t)) {  // the ticker names its price file
            e.message = kTickerNotUsable;
            snd_beep();
            return kTickerField;
        }
        if (!ticker_known(e, t) && !list_confirms(unknown_ticker_question(t))) return kTickerField;
        break;
    case kQuantityField:
        e.quantity = static_cast<int16_t>(std::clamp(std::atoi(t), 0, 32767));
        if (e.price > 0.0f) compute_amount_and_total(e);
        break;
    case kPriceField: {
        int code = 0;
        const double p = price_from_text(t, code);
        if (code != kPriceRead || !(p > 0.0)) {
            e.price = 0.0f;
            return kPriceField;
        }
        e.price = static_cast<float>(p);
        compute_amount_and_total(e);
        return kFeesField;  // the amount is derived
    }
    case kFeesField: return check_entry_fees(e, t);
    default: break;
    }
    return field + 1;
}

void paint_entry_row(ListScreen& list, int16_t screen_row, bool right_part) {
    const Transaction t = buffered_transaction(list);
    const ColourPair data = colour_role(ColourRole::data);
    const auto& col = kViewColumns[0];
    if (!right_part) paint_left_part(list, t, screen_row, 0, shown_security_type(t.security_type));
    put_text(screen_row, col[kPriceField], price_text(t.price), data);
    put_text(screen_row, col[kAmountField], money_column_text(t.amount, 10), data);
    put_text(screen_row, col[kFeesField], money_column_text(t.fees, 7), data);
    put_text(screen_row, col[kTotalField], money_column_text(t.total, 10), data);
    note_price_date(t.price_date);
}

void paint_stop_loss_row(ListScreen& list, int16_t screen_row, bool right_part) {
    const Transaction t = buffered_transaction(list);
    const ColourPair data = colour_role(ColourRole::data);
    const auto& col = kViewColumns[1];
    if (!right_part) paint_left_part_and_price(list, t, screen_row, 1);
    if (paint_closed_note(list, t, screen_row)) return;
    const StopAnalysis a = analyse_stop(t, stop_loss_fractions());
    put_text(screen_row, col[7], price_text(t.current_price), data);
    put_text(screen_row, col[8], price_text(a.extreme), data);
    put_text(screen_row, col[9], price_text(a.stop), data);
    ColourPair act = data;
    if (a.crossed) act.fg = static_cast<int16_t>(data.fg + 16);  // blinking
    put_text(screen_row, col[10], a.action.data(), act);
    note_price_date(t.price_date);
}

void paint_current_row(ListScreen& list, int16_t screen_row, bool right_part) {
    const Transaction t = buffered_transaction(list);
    const ColourPair data = colour_role(ColourRole::data);
    const auto& col = kViewColumns[2];
    if (!right_part) paint_left_part_and_price(list, t, screen_row, 2);
    if (paint_closed_note(list, t, screen_row)) return;
    const PositionValue v = value_position(t, launch_settings().current_day);
    put_text(screen_row, col[7], money_column_text(v.cost, 10), data);
    put_text(screen_row, col[8], money_column_text(v.profit, 10), data);
    put_text(screen_row, col[9], roi_text(v.roi), data);
    put_text(screen_row, col[10], percent_text(v.aroi), data);
    note_price_date(t.price_date);
}

void paint_realized_row(ListScreen& list, int16_t screen_row, bool right_part) {
    const Transaction t = buffered_transaction(list);
    const ColourPair data = colour_role(ColourRole::data);
    const auto& col = kViewColumns[3];
    if (!right_part) paint_left_part(list, t, screen_row, 3, t.security_type);
    const auto money = [](int64_t cents) { return money_column_text(capped_cents(cents), 10); };
    const auto& closes = portfolio_state().closes;
    const auto found = closes.find(list.fields[0].data());
    if (t.status != kClosedStatus || found == closes.end()) {
        // Open (nothing realized yet): the price as in the other views.
        if (!right_part) put_text(screen_row, col[kPriceField], price_text(t.price), data);
        if (t.status == kClosedStatus) put_text(screen_row, col[7], "closed", data);
        return;
    }
    const RealizedGain g = realized_gain(list.fields[0].data(), t, found->second);
    put_text(screen_row, col[kPriceField], money(g.cost), data);
    put_text(screen_row, col[7], day_text(g.close.date), data);
    put_text(screen_row, col[8], money(g.proceeds), data);
    put_text(screen_row, col[9], money(g.gain), data);
    std::string days = std::to_string(g.days);
    if (days.size() < 4) days.insert(0, 4 - days.size(), ' ');
    put_text(screen_row, col[10], days, data);
}

void show_view_title() {
    const ColourPair screen = colour_role(ColourRole::screen);
    const int16_t title_fg = colour_role(ColourRole::frame_title).fg;
    const int view = std::clamp(portfolio_state().view, 0, kViews - 1);
    scr_scroll(0, screen.fg, screen.bg, 0, 37, 0, 55, 0);
    scr_scroll(0, screen.fg, screen.bg, 3, 41, 3, 78, 0);
    scr_text_at(0, 37, title_fg, screen.bg, kViewTitles[static_cast<size_t>(view)]);
    scr_text_at(3, 41, screen.fg, screen.bg, kViewHeadings[static_cast<size_t>(view)]);
    // Realized gains show the cost of a closed transaction in the price column.
    scr_text_at(3, 35, screen.fg, screen.bg, view == 3 ? "cost " : "price");
}

void run_portfolio() {
    // Ctrl-E, Ctrl-U and Ctrl-N end a field as Enter does while the portfolio is shown.
    struct ScreenKeys {
        ScreenKeys() { set_portfolio_keys(true); }
        ~ScreenKeys() { set_portfolio_keys(false); }
    } screen_keys;
    draw_portfolio_screen();
    PortfolioState& s = portfolio_state();
    for (;;) {
        std::array<char, 6> code{};
        if (pick_account(code, s.last_code) != 1) return;
        const std::string name = portfolio_file_name(code.data());
        if (name.empty()) continue;  // a code that cannot name a file has no portfolio

        PortfolioEntry e;
        set_portfolio_list_params(e.list);
        s.oldest_price_date = launch_settings().current_day;
        form_alloc(&entry_def(0), kEntryFields);
        e.code = code.data();
        e.base_name = data_path(name);
        e.securities = security_symbols();
        scr_save_area(18, 0, 18, 79, e.list_bottom);
        load_closes(e);
        if (list_open(e.list, e.base_name) < 0) {
            form_free(&entry_def(0), kEntryFields);
            continue;
        }
        e.last_number = list_isam(e.list, 'L') > 0 ? std::atoi(e.list.key.data()) : 999;
        e.list.key.fill('\0');
        show_first_page(e.list);
        show_summary(e);
        run_entry_loop(e);
        list_isam(e.list, 'C');
        form_free(&entry_def(0), kEntryFields);
    }
}
