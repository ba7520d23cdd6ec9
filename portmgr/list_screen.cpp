// The list window and the record loop of the maintenance lists.
//
// The window shows up to visible_rows records in key order. Each row names a
// key slot through row_slot; the slots in use are always 1..row_count, so a
// new row takes slot row_count + 1 and a full window reuses the slot of the
// record that leaves the screen.
#include "portmgr/list_screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/text_buffer.h"
#include "forms/field_editor.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "program/startup.h"
#include "storage/isam.h"

namespace {

constexpr int16_t kRightPartColumn = 45;
constexpr int16_t kLastColumn = 78;

ColourPair data_pair() { return colour_role(ColourRole::data); }

int16_t last_window_row(const ListScreen& list) {
    return static_cast<int16_t>(list.params.first_row + list.params.visible_rows - 1);
}

// Scrolls (or with lines 0 clears) rows top..bottom of the list columns, on
// both sides of the divider when there is one.
void scroll_list_rows(const ListScreen& list, int16_t lines, int16_t top, int16_t bottom, int16_t direction,
                      bool right_part = false) {
    const ColourPair c = data_pair();
    const int16_t divider = list.params.divider_column;
    if (right_part) {
        scr_scroll(lines, c.fg, c.bg, top, kRightPartColumn, bottom, kLastColumn, direction);
    } else if (divider > 1 && divider < kLastColumn) {
        scr_scroll(lines, c.fg, c.bg, top, 1, bottom, static_cast<int16_t>(divider - 1), direction);
        scr_scroll(lines, c.fg, c.bg, top, static_cast<int16_t>(divider + 1), bottom, kLastColumn, direction);
    } else {
        scr_scroll(lines, c.fg, c.bg, top, 1, bottom, kLastColumn, direction);
    }
}

void clear_screen_row(const ListScreen& list, int16_t row) { scroll_list_rows(list, 0, row, row, 0); }

const char* slot_key(const ListScreen& list, int16_t position) {
    return list.window.slots[static_cast<size_t>(list.window.row_slot[static_cast<size_t>(position)])].data();
}

void copy_key(std::span<char> target, const char* key) { copy_to_buffer(target, key); }

// The key buffer into the key field and from there into a slot.
void key_into_slot(ListScreen& list, int16_t slot) {
    auto& key_field = list.fields[static_cast<size_t>(list.params.key_field)];
    set_field_text(key_field, list.key.data());
    copy_key(list.window.slots[static_cast<size_t>(slot)], list.key.data());
}

// Byte-string order of the stored key against the key shown at a position.
int compare_key(const ListScreen& list, int16_t position) {
    const std::string_view key(list.key.data());
    const std::string_view shown(slot_key(list, position));
    const int c = key.compare(shown);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int16_t row_screen_row(const ListScreen& list, int16_t position) {
    return static_cast<int16_t>(list.params.first_row + position - 1);
}

// Rows 1..row_count after a call of "F" or "G" that gave `result`.
void fill_window(ListScreen& list, int result, bool right_part) {
    if (result <= 0) return;
    list.window.row_count = 0;
    clear_list_area(list, right_part);
    for (int16_t r = 1; r <= list.params.visible_rows && result > 0; ++r) {
        list.window.row_slot[static_cast<size_t>(r)] = r;
        list.window.row_count = r;
        key_into_slot(list, r);
        paint_row(list, row_screen_row(list, r), right_part);
        result = list_isam(list, 'N');
    }
}

}  // namespace

int list_isam(ListScreen& list, char operation) {
    std::array<char*, kMaxListFields + 1> texts{};
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = list.fields[i].data();
    const int16_t count = std::min<int16_t>(list.params.field_count, kMaxListFields);
    return isam_call(operation, list.key.data(), count, std::span<char* const>(texts.data(), count + 1),
                     list.params.bounds, launch_settings().field_map, list.params.record_length);
}

int list_open(ListScreen& list, const std::string& base_name) {
    std::array<char, 64> name{};
    copy_to_buffer(name, base_name);
    std::array<char*, kMaxListFields + 1> texts{};
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = list.fields[i].data();
    const int result = isam_call('O', name.data(), 0, texts, list.params.bounds, launch_settings().field_map,
                                 list.params.record_length);
    list.key.fill('\0');
    return result;
}

void refuse_field(ListScreen& list, std::string text) {
    snd_beep();
    list.notice = std::move(text);
}

void set_field_text(std::span<char> buffer, const char* text) { copy_to_buffer(buffer, text); }

void paint_row(ListScreen& list, int16_t screen_row, bool right_part) {
    if (list.params.painter != nullptr) {
        list.params.painter(list, screen_row, right_part);
    } else {
        paint_list_row(list, screen_row, right_part);
    }
}

void paint_list_row(ListScreen& list, int16_t screen_row, bool) {
    const ColourPair c = data_pair();
    for (int16_t i = 1; i <= list.params.field_count && i <= kMaxListFields; ++i) {
        scr_text_at(screen_row, list.columns[static_cast<size_t>(i)], c.fg, c.bg,
                    list.fields[static_cast<size_t>(i)].data());
    }
}

void clear_list_area(const ListScreen& list, bool right_part) {
    scroll_list_rows(list, 0, list.params.first_row, kLastListRow, 0, right_part);
}

void clear_edit_line(const ListScreen& list) { clear_screen_row(list, kEditRow); }

void draw_list_frames(const char* title) {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    const int16_t title_fg = colour_role(ColourRole::frame_title).fg;
    scr_clear(screen.fg, screen.bg);
    win_frame(0, 18, 0, 79, kScreenBoxStyle, frame.fg, frame.bg, title_fg, title);
    win_frame(20, 22, 0, 79, kScreenBoxStyle, frame.fg, frame.bg, title_fg, "");
    win_divider(2, 0, 79, frame.fg, frame.bg);
}

void draw_list_divider(int16_t column) {
    const ColourPair frame = colour_role(ColourRole::frame);
    const auto put = [&](int16_t row, uint8_t ch) {
        scr_set_cursor(row, column);
        scr_put_cells(1, ch, frame.fg, frame.bg);
    };
    put(2, 194);
    for (int16_t row = 3; row <= 17; ++row) put(row, 179);
    put(18, 207);
    put(20, 209);
    put(21, 179);
    put(22, 207);
}

void show_first_page(ListScreen& list) { fill_window(list, list_isam(list, 'F'), false); }

void show_from_key(ListScreen& list, bool right_part) { fill_window(list, list_isam(list, 'G'), right_part); }

void show_last_page(ListScreen& list) {
    int result = list_isam(list, 'L');
    if (result <= 0) return;
    ListWindow& w = list.window;
    w.row_count = 0;
    clear_list_area(list, false);
    for (int16_t r = 1; r <= list.params.visible_rows && result > 0; ++r) {
        scroll_list_rows(list, 1, list.params.first_row, last_window_row(list), 1);
        w.row_slot[static_cast<size_t>(r)] = r;
        w.row_count = r;
        key_into_slot(list, r);
        paint_row(list, list.params.first_row, false);
        result = list_isam(list, 'P');
    }
    std::reverse(w.row_slot.begin() + 1, w.row_slot.begin() + 1 + w.row_count);
}

void scroll_back(ListScreen& list) {
    ListWindow& w = list.window;
    if (w.row_count < 1) return;
    copy_key(list.key, slot_key(list, 1));
    if (list_isam(list, 'G') != 1) return;
    if (list_isam(list, 'P') <= 0) return;
    scroll_list_rows(list, 1, list.params.first_row, last_window_row(list), 1);
    int16_t slot;
    if (w.row_count < list.params.visible_rows) {
        ++w.row_count;
        slot = w.row_count;
    } else {
        slot = w.row_slot[static_cast<size_t>(w.row_count)];
    }
    for (int16_t r = w.row_count; r > 1; --r)
        w.row_slot[static_cast<size_t>(r)] = w.row_slot[static_cast<size_t>(r - 1)];
    w.row_slot[1] = slot;
    key_into_slot(list, slot);
    paint_row(list, list.params.first_row, false);
}

void scroll_forward(ListScreen& list) {
    ListWindow& w = list.window;
    if (w.row_count != list.params.visible_rows || w.row_count < 1) return;
    copy_key(list.key, slot_key(list, w.row_count));
    if (list_isam(list, 'G') != 1) return;
    if (list_isam(list, 'N') <= 0) return;
    scroll_list_rows(list, 1, list.params.first_row, last_window_row(list), 0);
    const int16_t slot = w.row_slot[1];
    for (int16_t r = 1; r < w.row_count; ++r)
        w.row_slot[static_cast<size_t>(r)] = w.row_slot[static_cast<size_t>(r + 1)];
    w.row_slot[static_cast<size_t>(w.row_count)] = slot;
    key_into_slot(list, slot);
    paint_row(list, row_screen_row(list, w.row_count), false);
}

void insert_row(ListScreen& list, int16_t position) {
    ListWindow& w = list.window;
    position = std::clamp<int16_t>(position, 1, list.params.visible_rows);
    if (w.row_count == 0) {
        position = 1;
        w.row_slot[1] = 1;
        w.row_count = 1;
        key_into_slot(list, 1);
    } else {
        int16_t slot;
        if (w.row_count < list.params.visible_rows) {
            ++w.row_count;
            slot = w.row_count;
        } else {
            slot = w.row_slot[static_cast<size_t>(list.params.visible_rows)];
        }
        position = std::min(position, w.row_count);
        for (int16_t r = w.row_count; r > position; --r)
            w.row_slot[static_cast<size_t>(r)] = w.row_slot[static_cast<size_t>(r - 1)];
        w.row_slot[static_cast<size_t>(position)] = slot;
        key_into_slot(list, slot);
    }
    const int16_t row = row_screen_row(list, position);
    if (row >= last_window_row(list)) {
        clear_screen_row(list, row);
    } else {
        scroll_list_rows(list, 1, row, last_window_row(list), 1);
    }
    paint_row(list, row, false);
}

void place_stored_key(ListScreen& list) {
    ListWindow& w = list.window;
    if (w.row_count == 0) {
        insert_row(list, 1);
        return;
    }
    const bool full = w.row_count >= list.params.visible_rows;
    if (full && compare_key(list, w.row_count) > 0) {
        show_from_key(list, false);
        return;
    }
    if (compare_key(list, 1) < 0) {
        // Before row 1 of a full window: the record is not on this page.
        if (!full) insert_row(list, 1);
        return;
    }
    for (int16_t r = 1; r <= w.row_count; ++r) {
        const int c = compare_key(list, r);
        if (c == 0) {
            const int16_t row = row_screen_row(list, r);
            clear_screen_row(list, row);
            set_field_text(list.fields[static_cast<size_t>(list.params.key_field)], list.key.data());
            paint_row(list, row, false);
            return;
        }
        if (c < 0) {
            insert_row(list, r);
            return;
        }
    }
    insert_row(list, static_cast<int16_t>(w.row_count + 1));
}

void remove_row(ListScreen& list) {
    ListWindow& w = list.window;
    int16_t position = 0;
    for (int16_t r = 1; r <= w.row_count; ++r) {
        if (compare_key(list, r) == 0) {
            position = r;
            break;
        }
    }
    if (position == 0) return;

    const int16_t row = row_screen_row(list, position);
    if (row >= last_window_row(list)) {
        clear_screen_row(list, row);
    } else {
        scroll_list_rows(list, 1, row, last_window_row(list), 0);
    }

    const bool was_full = w.row_count >= list.params.visible_rows;
    std::array<char, kSlotSize> old_bottom{};
    copy_key(old_bottom, slot_key(list, w.row_count));
    const int16_t freed = w.row_slot[static_cast<size_t>(position)];
    for (int16_t r = position; r < w.row_count; ++r)
        w.row_slot[static_cast<size_t>(r)] = w.row_slot[static_cast<size_t>(r + 1)];

    if (was_full) {
        // The record after the old bottom row moves up into the window. The
        // key buffer names the record being deleted: keep it.
        const std::array<char, kListKeySize> deleting = list.key;
        copy_key(list.key, old_bottom.data());
        if (list_isam(list, 'G') == 1 && list_isam(list, 'N') > 0) {
            w.row_slot[static_cast<size_t>(w.row_count)] = freed;
            key_into_slot(list, freed);
            paint_row(list, last_window_row(list), false);
            list.key = deleting;
            return;
        }
        list.key = deleting;
    }
    // The window shrinks; the slot numbered row_count moves into the freed one.
    const int16_t highest = w.row_count;
    --w.row_count;
    if (freed != highest) {
        list.window.slots[static_cast<size_t>(freed)] = list.window.slots[static_cast<size_t>(highest)];
        for (int16_t r = 1; r <= w.row_count; ++r) {
            if (w.row_slot[static_cast<size_t>(r)] == highest) w.row_slot[static_cast<size_t>(r)] = freed;
        }
    }
    w.row_slot[static_cast<size_t>(highest)] = 0;
}

bool window_shows_key(const ListScreen& list) {
    for (int16_t r = 1; r <= list.window.row_count; ++r) {
        if (compare_key(list, r) == 0) return true;
    }
    return false;
}

bool is_list_page_key(uint16_t key) {
    return key == kScanUp || key == kScanDown || key == kScanPgUp || key == kScanCtrlPgUp || key == kScanPgDn ||
           key == kScanCtrlPgDn || key == kScanCtrlHome || key == kScanCtrlEnd;
}

void move_list_window(ListScreen& list, uint16_t key) {
    const int16_t page = list.params.visible_rows;
    switch (key) {
    case kScanUp: scroll_back(list); break;
    case kScanDown: scroll_forward(list); break;
    case kScanPgUp:
    case kScanCtrlPgUp:
        for (int16_t i = 0; i < page; ++i) scroll_back(list);
        break;
    case kScanPgDn:
    case kScanCtrlPgDn:
        for (int16_t i = 0; i < page; ++i) scroll_forward(list);
        break;
    case kScanCtrlHome: show_first_page(list); break;
    case kScanCtrlEnd: show_last_page(list); break;
    default: break;
    }
}

// The row goes back to the screen colours afterwards.
bool list_confirms(const std::string& question) {
    const ColourPair entry = colour_role(ColourRole::entry);
    scr_set_cursor(kPromptRow, 0);
    scr_put_cells(kScreenCols, ' ', entry.fg, entry.bg);
    scr_centre_text(question.c_str(), entry.fg, entry.bg);
    KeyCode answer{};
    kbd_read(answer);
    const ColourPair screen = colour_role(ColourRole::screen);
    scr_set_cursor(kPromptRow, 0);
    scr_put_cells(kScreenCols, ' ', screen.fg, screen.bg);
    return answer.extended == 0 && (answer.code == 'Y' || answer.code == 'y');
}

namespace {

// Ctrl-Backspace: the associated files, the row, then the record. A list
// whose records take files along asks first.
void delete_record(ListScreen& list, const ListHooks& hooks) {
    if (list.key[0] == '\0') return;  // no key typed: nothing to delete
    const std::array<char, kListKeySize> key = list.key;
    // The associated files go only with a record that exists: a key typed for
    // a new record must not take an unlisted price file or portfolio along.
    const int found = list_isam(list, 'G');
    if (found < 0) return;  // the list cannot be read: nothing is deleted
    const bool exists = found == 1;
    list.key = key;
    if (exists && hooks.delete_question) {
        const std::string question = hooks.delete_question(list, key.data());
        list.key = key;
        if (!question.empty()) {
            // The user sees the stored record that would go, not what was typed.
            clear_edit_line(list);
            paint_row(list, kEditRow, false);
            if (!list_confirms(question)) return;
        }
    }
    if (exists && hooks.delete_files) hooks.delete_files(list, key.data());
    remove_row(list);
    list.key = key;
    if (list_isam(list, 'D') < 0) show_first_page(list);  // not deleted: the list as it is
    if (list.window.row_count == 0) show_last_page(list);
}

// Field 1 was left by a key other than Esc: the typed key is looked up. A
// record found is shown on the edit line (and the window moves to it when it
// is not on screen); a new key empties the other fields. False when no key
// was typed: the record starts over.
bool look_up_typed_key(ListScreen& list, const char* typed, int n) {
    copy_key(list.key, typed);
    if (list.key[0] == '\0') return false;
    if (list_isam(list, 'G') == 1) {
        paint_row(list, kEditRow, false);
        if (!window_shows_key(list)) {
            const std::array<char, kListKeySize> saved = list.key;
            show_from_key(list, false);
            list.key = saved;
            list_isam(list, 'G');
        }
    } else {
        for (int i = 2; i <= n; ++i) set_field_text(list.fields[static_cast<size_t>(i)], "");
    }
    set_field_text(list.fields[1], list.key.data());
    return true;
}

// Edits field k of the record on the edit line, starting from its buffer; a
// refusal's notice stands in for the prompt, this once. The key that ended
// the editing in `key`; the result is its extended flag.
int16_t edit_record_field(ListScreen& list, FieldDef& def, int k, uint16_t& key) {
    def.row = kEditRow;
    set_field_text(std::span<char>(def.initial, static_cast<size_t>(def.size)),
                   list.fields[static_cast<size_t>(k)].data());
    const char* const prompt = def.prompt;
    const std::string notice = std::move(list.notice);
    list.notice.clear();
    if (!notice.empty()) def.prompt = notice.c_str();
    const int16_t extended = edit_field(def, key);
    def.prompt = prompt;
    return extended;
}

// Where the record loop goes after field k ended with `key`.
struct FieldStep {
    int next = 1;        // the field edited next; n + 1 stores the record
    bool leave = false;  // Esc: the screen is left, the record not stored
};

// The keys of the record loop: page keys scroll and start a new record, Left
// and Right move between fields, Esc leaves, Ctrl-Backspace deletes, and any
// other key moves on when the list's hooks let the field go.
FieldStep step_after_field(ListScreen& list, const ListHooks& hooks, int k, int n, int16_t extended, uint16_t key) {
    if (extended != 0) {
        if (is_list_page_key(key)) {
            move_list_window(list, key);
            return {1};
        }
        if (key == kScanLeft) return {k <= 1 ? 1 : k - 1};
        if (key == kScanRight) {
            if (k == n) return {1};
            if (k == 1) {
                if (list.fields[1][0] == '\0') return {1};
                // The record goes on under the typed key: a delete from the
                // next fields must name this key, not a stepped one.
                copy_key(list.key, list.fields[1].data());
            }
        }
    } else if (key == kCharEsc) {
        return {k, true};
    } else if (key == kCharCtrlBackspace) {
        delete_record(list, hooks);
        return {1};
    } else if (key == kCharPlus && hooks.plus_key) {
        hooks.plus_key(list);
        return {1};
    }
    if (hooks.leave_field && !hooks.leave_field(list, k)) return {k};
    const int next = k + 1;
    // A list may end the record early and store it at once.
    if (next <= n && hooks.store_after && hooks.store_after(list, k)) return {n + 1};
    return {next};
}

// The record on the edit line is stored when it has a key and the list's
// hooks agree, and takes its place in the window.
void store_record(ListScreen& list, const ListHooks& hooks) {
    copy_key(list.key, list.fields[1].data());
    bool store = list.key[0] != '\0';
    // A list that cannot be written stores nothing and makes no files.
    if (store && !isam_writable()) store = false;
    if (store && hooks.before_store) store = hooks.before_store(list);
    // A store that failed is not shown as stored (the storage told why).
    if (store && list_isam(list, 'S') >= 0) {
        if (hooks.after_store) hooks.after_store(list);
        place_stored_key(list);
    }
    clear_edit_line(list);
}

// Edits one record field by field until it is to be stored (true) or the
// screen is left (false).
bool edit_record(ListScreen& list, const ListHooks& hooks, FieldDef* form, int n) {
    int k = 1;
    while (k <= n) {
        if (k == 1) {
            set_field_text(list.fields[1], "");
            clear_edit_line(list);
            if (hooks.on_new_record) hooks.on_new_record(list);
        }
        FieldDef& def = form[k - 1];
        uint16_t key = 0;
        const int16_t extended = edit_record_field(list, def, k, key);
        const char* typed = def.result != nullptr ? def.result : "";
        if (k == 1 && extended == 0 && key != kCharEsc) {
            if (!look_up_typed_key(list, typed, n)) {
                // No key: the record starts again at field 1, past the hooks.
                k = 1;
                continue;
            }
        } else {
            set_field_text(list.fields[static_cast<size_t>(k)], typed);
        }
        const FieldStep step = step_after_field(list, hooks, k, n, extended, key);
        if (step.leave) return false;
        k = step.next;
    }
    return true;
}

}  // namespace

void run_list_screen(ListScreen& list, const ListHooks& hooks, std::span<FieldDef> fields) {
    const int n = std::min<int>({list.params.field_count, kMaxListFields, static_cast<int>(fields.size())});
    FieldDef* form = fields.data();
    form_alloc(form, n);
    list.window = ListWindow{};
    list.key.fill('\0');
    for (auto& f : list.fields) f.fill('\0');
    for (int i = 1; i <= n; ++i) list.columns[static_cast<size_t>(i)] = form[i - 1].col;
    show_first_page(list);

    while (edit_record(list, hooks, form, n)) store_record(list, hooks);

    list_isam(list, 'C');
    form_free(form, n);
}
