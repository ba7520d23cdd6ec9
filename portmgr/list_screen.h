// The scrolling list window shared by the security list, the account list
// and the portfolio, and the record loop of the maintenance lists, which
// each list fills with its own hooks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

struct FieldDef;
struct ListScreen;

// Draws the record now in the field buffers on one screen row. The right-part
// flag matters to the portfolio painters only.
using RowPainter = void (*)(ListScreen& list, int16_t screen_row, bool right_part);

inline constexpr int kListSlots = 16;        // key slots 0..15
inline constexpr int kSlotSize = 9;          // keys of up to 8 characters
inline constexpr int kMaxListFields = 21;    // field buffers 0..21
inline constexpr int kFieldTextSize = 64;    // bytes of each field buffer
inline constexpr int kListKeySize = 30;      // the key text of isam_call
inline constexpr int16_t kEditRow = 21;      // the edit line
inline constexpr int16_t kLastListRow = 17;  // the bottom list row

// Set by the function that owns the screen before the list is used.
struct ListParams {
    int16_t field_count = 0;          // record fields read and written
    int16_t record_length = 0;        // bytes per record
    std::span<const int16_t> bounds;  // FieldBounds: field_count + 2 entries at least
    int16_t divider_column = 0;       // 0: no divider
    int16_t first_row = 3;            // screen row of list row 1
    int16_t visible_rows = 15;
    int16_t key_field = 1;         // field buffer that holds the shown key; 0 = separate key buffer
    RowPainter painter = nullptr;  // nullptr: paint_list_row
};

// The window: which keys are on screen. row_slot[r] (r = 1..visible_rows)
// names the slot whose key is shown in list row r; scrolling moves slot
// numbers, never key texts. Rows 1..row_count are in ascending key order.
struct ListWindow {
    std::array<std::array<char, kSlotSize>, kListSlots> slots{};
    int16_t row_count = 0;
    std::array<int16_t, kListSlots + 1> row_slot{};
};

// Everything a list screen owns while it is shown.
struct ListScreen {
    ListParams params;
    ListWindow window;
    std::array<char, kListKeySize> key{};  // key of the record last found, stored or stepped to
    std::array<std::array<char, kFieldTextSize>, kMaxListFields + 1> fields{};  // 1..field_count (0: separate key)
    std::array<int16_t, kMaxListFields + 1> columns{};                          // screen column of each field
    // Shown on row 24 in place of the prompt of the next field edited, once:
    // why a field was refused (set by a hook through refuse_field).
    std::string notice;
};

// A hook refuses what was typed: a beep, and the text on row 24 while the
// field is edited again.
void refuse_field(ListScreen& list, std::string text);

// isam_call on the list's open file with the list's key, fields and layout.
int list_isam(ListScreen& list, char operation);
// Opens the keyed pair of the base name (operation "O"); the key buffer is
// left empty. Returns the result of the open.
int list_open(ListScreen& list, const std::string& base_name);

// Copies a text into a field buffer, zero-filling the rest, so that no stale
// bytes of a longer earlier text reach the record file.
void set_field_text(std::span<char> buffer, const char* text);

void paint_row(ListScreen& list, int16_t screen_row, bool right_part);
// The painter of the maintenance lists: fields 1..field_count at their columns in data_colours.
void paint_list_row(ListScreen& list, int16_t screen_row, bool right_part);

void show_first_page(ListScreen& list);
void show_from_key(ListScreen& list, bool right_part);
void show_last_page(ListScreen& list);
void scroll_back(ListScreen& list);
void scroll_forward(ListScreen& list);
void insert_row(ListScreen& list, int16_t position);
void remove_row(ListScreen& list);
void place_stored_key(ListScreen& list);

// True when a row of the window shows the key in the key buffer.
bool window_shows_key(const ListScreen& list);
// The keys that move the window: Up, Down, PgUp, PgDn, Ctrl with PgUp, PgDn,
// Home and End.
bool is_list_page_key(uint16_t scan);
// Moves the window for such a key: one record for Up and Down, a window's
// height (visible_rows records) for the page keys, the first or the last
// page for Ctrl-Home and Ctrl-End.
void move_list_window(ListScreen& list, uint16_t scan);

// Asks a yes/no question on row 24; true only when the answer is "Y".
bool list_confirms(const std::string& question);

// Clears the list area (first row to 17) around the divider; with right_part
// only columns 45..78.
void clear_list_area(const ListScreen& list, bool right_part);
// Clears row 21 on both sides of the divider.
void clear_edit_line(const ListScreen& list);

// Clears the screen and draws the frames of a list screen: the list box of
// rows 0..18 with its title, the edit-line box of rows 20..22 and the rule
// under the headings on row 2.
void draw_list_frames(const char* title);
// The divider of the list at `column`: joints with the frames, a line
// through the list rows and through the edit line.
void draw_list_divider(int16_t column);

// What a list adds to the record loop. Every hook is optional.
struct ListHooks {
    // A new record begins on the edit line.
    std::function<void(ListScreen&)> on_new_record;
    // Field `field` is left forward (Enter or Right); false keeps the cursor
    // in it, to be edited again.
    std::function<bool(ListScreen&, int field)> leave_field;
    // The cursor has moved forward from `from` into field `from + 1`; true
    // ends the record there and stores it at once.
    std::function<bool(ListScreen&, int from)> store_after;
    // Before a store; false leaves the record unstored.
    std::function<bool(ListScreen&)> before_store;
    // After the record was stored.
    std::function<void(ListScreen&)> after_store;
    // The record of `key` exists and is to be deleted: the question asked on
    // row 24 before it goes (only "Y" deletes), or "" to delete at once.
    std::function<std::string(ListScreen&, const char* key)> delete_question;
    // The record of `key` exists and is being deleted: its files go first.
    std::function<void(ListScreen&, const char* key)> delete_files;
    // "+" typed in a field: the list's own command on the record of the
    // edit line (the security list's split); the record starts again after.
    std::function<void(ListScreen&)> plus_key;
};

// The record loop of the maintenance lists. The caller has set the list
// parameters and opened the keyed file; the loop closes it. fields are the
// list's FieldDefs, one for each field of the record in order.
void run_list_screen(ListScreen& list, const ListHooks& hooks, std::span<FieldDef> fields);
