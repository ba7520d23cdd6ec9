// The master security list and the price-file rules that keep each
// security's TickerFile in step with its record.
#include "portmgr/security_list.h"

#include <cstdlib>
#include <cstring>

#include "texts/date_text.h"
#include "texts/day_number.h"
#include "help/message_window.h"
#include "portmgr/form_tables.h"
#include "portmgr/list_screen.h"
#include "pricefile/pricefile.h"
#include "portfolio/split.h"
#include "forms/field_editor.h"
#include "platform/key_codes.h"
#include "platform/file_services.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "program/startup.h"
#include "storage/block_file.h"
#include "storage/isam.h"
#include "storage/isam_cursor.h"
#include "storage/sysparms.h"

namespace {

// This page number and the next one are handed to message_notice, which is how this code picks the
// notice to show.
constexpr int kPageNoSecurityList = 1;
constexpr int kPagePriceFileNotMade = 25;
// Column on the edit line where security_check_first_date shows each day it steps back to.
constexpr int16_t kDateColumn = 70;

template <size_t N>
void copy_text(std::array<char, N>& target, const char* text) {
    set_field_text(target, text);
}

}  // namespace

// Fixes the geometry and record layout that the list code works from. Fifteen rows from row 3 take
// up rows 3 to 17. The divider column must stay equal to the one drawn in draw_security_screen,
// and key field 1 is the symbol that the price-file functions below read from fields[1].
void set_security_list_params(ListScreen& list) {
    list.params.field_count = kSecurityFields;
    list.params.record_length = kSecurityRecordLength;
    list.params.bounds = kSecurityBounds;
    list.params.divider_column = 48;
    list.params.first_row = 3;
    list.params.visible_rows = 15;
    list.params.key_field = 1;
    list.params.painter = nullptr;
}

void draw_security_screen() {
    const ColourPair screen = colour_role(ColourRole::screen);
    draw_list_frames(" Master Security List ");
    scr_text_at(1, 1, screen.fg, screen.bg, "symbol");
    scr_text_at(1, 11, screen.fg, screen.bg, "name");
    scr_text_at(1, 50, screen.fg, screen.bg, "tp  mk  gp  op  sc  date");
    draw_list_divider(48);
}

// Turns a symbol into the path of its price file, or of a sibling with another extension. A null
// symbol counts as an empty one. An empty result means the symbol gives no usable file name, so
// callers test for it before they touch a file. A name ending in "ABC.DAT" loses its last four
// characters and gets the extension appended to "ABC".
std::string security_price_path(const char* symbol, const char* extension) {
    std::string name = price_file_name(symbol != nullptr ? symbol : "");
    if (name.empty()) return name;
    // price_file_name ends in ".DAT"; swap in the extension asked for.
    name.resize(name.size() - 4);
    return name + extension;
}

// Collects the keys of the security list into a set, so they come out sorted and without
// duplicates. A list that cannot be opened gives an empty set, which the caller cannot tell from a
// list without records.
std::set<std::string> security_symbols() {
    std::set<std::string> symbols;
    if (isam_open_reading(data_path("SECLIST")) < 0) {
        // The close call is made after a failed open too, so both ways out end with it.
        isam_call('C', nullptr, 0, {}, {}, {}, 0);
        return symbols;
    }
    // The cursor is given no file: it walks the pair opened above, so the reading has to end
    // before the close call below.
    IsamCursor c(kSecurityRecordLength);
    for (int16_t r = c.first(); r > 0; r = c.next()) symbols.emplace(c.key());
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    return symbols;
}

void run_security_list() {
    scr_cursor_shape(1, 0, 0);
    ListScreen list;
    set_security_list_params(list);
    draw_security_screen();
    if (file_exists(data_path("SECLIST.IDX")) == 0) {
        message_notice(kPageNoSecurityList);
        return;
    }
    list_open(list, data_path("SECLIST"));
    // A first date typed anew makes the price file again from it, but only
    // when the record is really stored.
    bool remake_price_file = false;
    ListHooks hooks;
    // The flag belongs to one record: without this reset, a date typed for one security would make
    // the next one's price file be deleted and made again.
    hooks.on_new_record = [&](ListScreen&) { remake_price_file = false; };
    // Only the symbol and the first date are checked on leaving. An accepted date sets the flag
    // that before_store reads; a refused one leaves it as it was.
    hooks.leave_field = [&](ListScreen& l, int field) {
        if (field == kSecuritySymbolField) return security_check_symbol(l);
        if (field != kSecurityFirstDateField) return true;
        if (!security_check_first_date(l)) return false;
        remake_price_file = true;
        return true;
    };
    // Once the status field is left, a price file that already holds a trading day supplies the
    // first date itself. This path does not set remake_price_file, so it gives no cause to delete
    // the existing history.
    hooks.store_after = [](ListScreen& l, int from) {
        return from == kSecurityStatusField && security_date_from_price_file(l);
    };
    hooks.before_store = [&](ListScreen& l) { return security_before_store(l, remake_price_file); };
    hooks.after_store = [](ListScreen& l) { security_after_store(l); };
    hooks.delete_question = [](ListScreen&, const char* key) { return security_delete_question(key); };
    hooks.delete_files = [](ListScreen&, const char* key) { security_delete_files(key); };
    hooks.plus_key = [](ListScreen& l) { security_split(l); };
    run_list_screen(list, hooks, std::span(portmgr_form()).subspan(kSecurityFirst, kSecurityCount));
}

namespace {

// One entry field of the split on the edit line; false when left with Esc.
bool split_entry(int16_t col, int16_t size, char type, const char* prompt, std::span<char> text) {
    FieldDef def;
    def.row = kEditRow;
    def.col = col;
    def.size = size;
    def.type = type;
    def.required = 1;
    def.result = text.data();
    def.initial = text.data();
    def.prompt = prompt;
    uint16_t key = 0;
    const int16_t extended = edit_field(def, key);
    // Both values are tested because a key counts as Esc only when the extended code is zero.
    return !(extended == 0 && key == kCharEsc);
}

}  // namespace

// Asks for ratio and day on the edit line, has the user confirm, then lets split_apply do the
// work. Esc at either entry or a no to the question leaves before anything is changed. The symbol
// must be found in the list first.
void security_split(ListScreen& list) {
    const std::string symbol = list.fields[1].data();
    if (symbol.empty() || list_isam(list, 'G') != 1) {
        refuse_field(list, "Type the symbol of a listed security, then + to split it.");
        return;
    }
    clear_edit_line(list);
    const ColourPair data = colour_role(ColourRole::data);
    scr_text_at(kEditRow, 1, data.fg, data.bg, "Split " + symbol + "   ratio new:old");
    scr_text_at(kEditRow, 44, data.fg, data.bg, "first day at the new terms");
    std::array<char, 10> ratio_text{};
    std::array<char, kDateTextSize> date_text{};
    SplitKey key;
    key.symbol = symbol;
    // Repeats until the text parses as a ratio; a wrong one only beeps, and Esc is the other way
    // out.
    for (;;) {
        if (!split_entry(33, static_cast<int16_t>(ratio_text.size()), 'A',
                         "Enter the split ratio new:old: 2:1, 3:2, or 1:10 for a reverse split.", ratio_text))
            return clear_edit_line(list);
        if (parse_split_ratio(ratio_text.data(), key.ratio)) break;
        snd_beep();
    }
    for (;;) {
        if (!split_entry(71, static_cast<int16_t>(date_text.size()), 'D',
                         "Enter the first trading day at the new terms.", date_text))
            return clear_edit_line(list);
        if (storable_day_from_text(date_text.data(), key.day) == kDateOk) break;
        snd_beep();
    }
    const std::string what = "Split " + symbol + " " + split_ratio_text(key.ratio) + " from " + day_to_text(key.day);
    if (!list_confirms(what + "? Prices before it and open positions change (Y/N)")) {
        clear_edit_line(list);
        return;
    }
    // The split opens the portfolios: the list's pair is closed meanwhile.
    isam_call('C', nullptr, 0, {}, {}, {}, 0);
    SplitResult result;
    const int done = split_apply(key, false, result);
    // The list is opened again whether or not the split went through, since the list screen goes
    // on working with it.
    list_open(list, data_path("SECLIST"));
    clear_edit_line(list);
    if (done) {
        // Adds the plural "s" for every number but one: 1 gives "1 price day", 0 gives "0 price
        // days".
        auto count = [](int n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); };
        list.notice = "Split applied: " + count(result.days, "price day") + ", " +
                      count(result.transactions, "transaction") + " in " + count(result.accounts, "account") + ".";
    } else {
        snd_beep();
        // Only the first problem is shown, as the notice has a single line.
        list.notice = "Refused: " + (result.problems.empty() ? std::string("nothing was changed") : result.problems[0]);
    }
    // Keeps a long refusal within the 80-column row.
    if (list.notice.size() > 78) list.notice.resize(78);
}

// Fills the first-date field from the price file's header. False, with the field untouched, when
// the symbol gives no path or the file has no trading day yet.
bool security_date_from_price_file(ListScreen& list) {
    const std::string path = security_price_path(list.fields[1].data());
    if (path.empty()) return false;
    TickerHeader header;
    if (!price_file_has_trading_day(path, header)) return false;
    set_field_text(list.fields[kSecurityFirstDateField], header.first_date_text.data());
    return true;
}

// Accepts a complete, storable date that is not after today and moves it back to a trading day. On
// false the field keeps the text as typed.
bool security_check_first_date(ListScreen& list) {
    // A date typed only in part, or one that is no date, is edited again
    // like a date in the future: half a date is never stored.
    const std::string typed = list.fields[kSecurityFirstDateField].data();
    DayNumber day = 0;
    const int status = storable_day_from_text(typed, day);
    // A full date is exactly eight characters without a blank. This is tested before the status,
    // so a partial date gets its own message.
    if (typed.size() != 8 || typed.find(' ') != std::string::npos) {
        refuse_field(list, kFirstDateNotComplete);
        return false;
    }
    if (status == kDateOutOfRange) refuse_field(list, date_refusal_message(status));
    // The day is turned back into text and compared, so a text that converts to some other date
    // than the one typed is not accepted.
    if (status != kDateOk || day_text(day) != typed) return false;
    // Tested before the stepping below; otherwise a future date could slide back to today or
    // earlier and pass.
    if (day > launch_settings().current_day) {
        refuse_field(list, kFirstDateAfterToday);
        return false;
    }
    const ColourPair c = colour_role(ColourRole::data);
    // Back over weekends and holidays, one day at a time, each step shown.
    for (int steps = 0; steps < 366 && weekday_code(day) > 4 && day > INT16_MIN; ++steps) {
        --day;
        scr_text_at(kEditRow, kDateColumn, c.fg, c.bg, day_to_text(day));
    }
    set_field_text(list.fields[kSecurityFirstDateField], day_to_text(day));
    return true;
}

// Sees to it that a price file exists before the record is stored; false, after a notice, when
// there is no usable path or the file cannot be created.
bool security_before_store(ListScreen& list, bool remake_price_file) {
    const std::string path = security_price_path(list.fields[1].data());
    if (path.empty()) {
        message_notice(kPagePriceFileNotMade);
        return false;
    }
    // Deleting the old file makes the existence test below fail, so one branch serves both a new
    // security and a retyped first date. Without the flag an existing file is kept with its
    // prices.
    if (remake_price_file) file_delete(path);
    if (file_exists(path) == 0) {
        // The status, field 7, is not passed here; security_after_store writes it into the header
        // once the record is stored.
        const TickerHeader header = make_ticker_header(
            list.fields[1].data(), list.fields[2].data(), list.fields[3].data(), list.fields[4].data(),
            list.fields[5].data(), list.fields[6].data(), day_from_text(list.fields[8].data()));
        if (create_price_file(path, header) != 1) {
            message_notice(kPagePriceFileNotMade);
            return false;
        }
    }
    return true;
}

// Copies the stored record's fields into the price file's header, so that edits to an existing
// security reach its file too. Without a file that opens, it does nothing.
void security_after_store(ListScreen& list) {
    const std::string path = security_price_path(list.fields[1].data());
    if (path.empty()) return;
    BlockFile file = open_existing_file(path, OpenMode::read_write);
    if (!file.is_open()) return;
    TickerHeader header;
    copy_text(header.symbol, list.fields[1].data());
    copy_text(header.name, list.fields[2].data());
    copy_text(header.type_code, list.fields[3].data());
    copy_text(header.market, list.fields[4].data());
    copy_text(header.group, list.fields[5].data());
    copy_text(header.options, list.fields[6].data());
    copy_text(header.status, list.fields[7].data());
    copy_text(header.first_date_text, list.fields[8].data());
    header.has_marker = true;
    write_ticker_header(file, header, true);
}

// The symbol becomes a file name in security_price_path, so one that matches a system file's name
// would make the price file collide with it.
bool security_check_symbol(ListScreen& list) {
    const char* symbol = list.fields[kSecuritySymbolField].data();
    if (!is_reserved_data_name(symbol)) return true;
    refuse_field(list, std::string(symbol) + " is the name of a file of the system, not a symbol.");
    return false;
}

// An empty text means there is no price history to warn about.
std::string security_delete_question(const char* symbol) {
    const std::string path = security_price_path(symbol);
    if (path.empty() || file_exists(path) == 0) return {};
    return std::string("Delete ") + symbol + " and its price history? (Y/N)";
}

void security_delete_files(const char* symbol) {
    const std::string path = security_price_path(symbol);
    if (!path.empty()) file_delete(path);
}
