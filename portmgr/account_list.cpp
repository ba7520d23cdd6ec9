// The account list ACCLIST, the account picker and acctcode.dat.
#include "portmgr/account_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "base/text_buffer.h"
#include "help/message_window.h"
#include "portmgr/form_tables.h"
#include "portmgr/list_screen.h"
#include "forms/field_editor.h"
#include "platform/file_services.h"
#include "portfolio/positions.h"
#include "portfolio/transaction.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "program/startup.h"
#include "storage/block_file.h"
#include "storage/sysparms.h"

namespace {

constexpr int kPageNoAccountList = 23;
constexpr int kPickerField = kPortfolioFirst;  // the account-code entry of the form
constexpr const char* kLastAccountFile = "acctcode.dat";
// load_last_account keeps one byte more than this in its array, so that a zero byte fits after a
// full read.
constexpr size_t kLastAccountRead = 10;

// Shared by the list screen and the picker, which therefore read ACCLIST with the same record
// layout. The picker relies on the field order set here: it shows fields 2 and 3 and turns fields
// 4 to 6 into the stop fractions.
void set_account_list_params(ListScreen& list) {
    list.params.field_count = kAccountFields;
    list.params.record_length = kAccountRecordLength;
    list.params.bounds = kAccountBounds;
    list.params.divider_column = 60;
    list.params.first_row = 3;
    list.params.visible_rows = 15;
    list.params.key_field = 1;
    list.params.painter = nullptr;
}

void draw_account_screen() {
    const ColourPair screen = colour_role(ColourRole::screen);
    draw_list_frames(" Account List ");
    scr_text_at(1, 1, screen.fg, screen.bg, "code");
    scr_text_at(1, 8, screen.fg, screen.bg, "description");
    scr_text_at(1, 35, screen.fg, screen.bg, "broker");
    scr_text_at(1, 62, screen.fg, screen.bg, "pri   pft   trg");
    draw_list_divider(60);
}

// Opens ACCLIST through the list's key text (the base name of the pair).
void open_account_list(ListScreen& list) { list_open(list, data_path("ACCLIST")); }

}  // namespace

void run_account_list() {
    scr_cursor_shape(1, 0, 0);
    ListScreen list;
    set_account_list_params(list);
    draw_account_screen();
    open_account_list(list);
    ListHooks hooks;
    // Both hooks need just the key, which is the account code, because the file names are built
    // from it.
    hooks.delete_question = [](ListScreen&, const char* key) { return account_delete_question(key); };
    hooks.delete_files = [](ListScreen&, const char* key) { account_delete_files(key); };
    // The span covers the account fields of the shared form table and no others, so the first
    // field of the entry row is table entry kAccountFirst.
    run_list_screen(list, hooks, std::span(portmgr_form()).subspan(kAccountFirst, kAccountCount));
}

namespace {

// The keyed lists of an account: its portfolio, the closes of its
// positions and its income (data directory and name, no extension).
std::vector<std::string> account_lists(const char* code) {
    // A null code counts as an empty one, since a std::string must not be built from a null
    // pointer.
    const std::string c = code != nullptr ? code : "";
    std::vector<std::string> out;
    // A name function may give an empty name; it is left out, so that no path without a file name
    // reaches the exists test or the delete.
    for (const std::string& name : {portfolio_file_name(c), close_list_name(c), income_list_name(c)})
        if (!name.empty()) out.push_back(data_path(name));
    return out;
}

}  // namespace

// One half of a pair is enough to ask: a lone .IDX without its .DAT still brings up the question.
std::string account_delete_question(const char* code) {
    for (const std::string& base : account_lists(code))
        if (file_exists(base + ".DAT") != 0 || file_exists(base + ".IDX") != 0)
            return std::string("Delete account ") + code + " and its portfolio? (Y/N)";
    return {};
}

void account_delete_files(const char* code) {
    // The closes and the income go with the portfolio: a new account of the
    // same code starts without them.
    for (const std::string& base : account_lists(code)) {
        file_delete(base + ".DAT");
        file_delete(base + ".IDX");
        file_delete(base + ".JNL");  // the pair's journal goes with it
    }
}

// A null code or a file that cannot be opened leaves the remembered account as it was, and the
// caller is not told.
void save_last_account(const char* code) {
    if (code == nullptr) return;
    const std::string path = resolve_path(data_path(kLastAccountFile));
    // Written from byte 0 and never shortened: a shorter code leaves the
    // tail of the longer one after its zero byte.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return;
    // The zero byte is written too, as it ends the text for the reader. After "SMITH", saving "AB"
    // leaves the bytes A, B, 0, T, H, 0, which read back as "AB".
    const size_t n = std::strlen(code) + 1;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, code, n, 0);
    ::close(fd);
}

// The buffer is emptied first, so each early return below (no file, an empty file, a read error)
// leaves an empty text and not old contents.
void load_last_account(std::span<char> buffer) {
    if (buffer.empty()) return;
    buffer[0] = '\0';
    BlockFile file = open_existing_file(data_path(kLastAccountFile), OpenMode::read_only);
    if (!file.is_open()) return;
    std::array<char, kLastAccountRead + 1> bytes{};
    const ssize_t got = ::pread(file.fd(), bytes.data(), kLastAccountRead, 0);
    if (got <= 0) return;
    // got is 1 to 10 here, so the index stays inside the 11 bytes. This ends the text even when
    // the file holds no zero byte.
    bytes[static_cast<size_t>(got)] = '\0';
    copy_to_buffer(buffer, bytes.data());
}

// Edits the code field until a code is found in ACCLIST or Esc is pressed. The test for the index
// file comes before anything is allocated or opened, so that return needs no clean-up.
int pick_account(std::span<char> chosen, std::span<char> last) {
    if (file_exists(data_path("ACCLIST.IDX")) == 0) {
        message_window(kPageNoAccountList);
        return 0;
    }
    FieldDef& def = portmgr_form()[kPickerField];
    form_alloc(&def, 1);
    ListScreen list;
    set_account_list_params(list);
    open_account_list(list);

    const ColourPair screen = colour_role(ColourRole::screen);
    scr_scroll(0, screen.fg, screen.bg, 1, 12, 1, 77, 0);
    scr_scroll(0, screen.fg, screen.bg, 5, 2, 17, 78, 0);
    // A code the caller already holds wins over the one in the file; a span of size 0 is neither
    // filled nor read.
    if (!last.empty() && last[0] == '\0') load_last_account(last);

    int result = 0;
    for (;;) {
        // Set again on each round: after a code that was not found, the field starts from the last
        // account, not from the rejected entry.
        set_field_text(std::span<char>(def.initial, static_cast<size_t>(def.size)), last.empty() ? "" : last.data());
        uint16_t key = 0;
        const int16_t extended = edit_field(def, key);
        if (extended != 0) continue;
        if (key == kCharEsc) break;
        copy_to_buffer(list.key, def.result != nullptr ? def.result : "");
        // An empty or unknown code goes back to the field. Nothing has been copied to chosen or
        // last by then, so the caller's texts change on a match alone.
        if (list.key[0] == '\0' || list_isam(list, 'G') != 1) continue;
        copy_to_buffer(chosen, list.key.data());
        const ColourPair data = colour_role(ColourRole::data);
        scr_text_at(1, 18, data.fg, data.bg, list.fields[2].data());
        scr_text_at(1, 44, data.fg, data.bg, list.fields[3].data());
        // The fractions are shared state, replaced on each successful pick; they come from the
        // record just read, so this must follow the lookup.
        stop_loss_fractions() = account_fractions(list.fields[4].data(), list.fields[5].data(), list.fields[6].data());
        copy_to_buffer(last, list.key.data());
        save_last_account(list.key.data());
        result = 1;
        break;
    }

    // Esc and a successful pick both leave the loop by break and meet here, so the form_alloc
    // above is matched by one form_free.
    list_isam(list, 'C');
    form_free(&def, 1);
    return result;
}
