// The field editor: one call edits one data-entry field of a screen's static
// form table; the text-buffer operations that serve it and the screens; and
// the allocation of a form's text buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <span>

// One entry of a screen's static form table. Text members that a field does
// not need point to an empty text. `result` and `initial` are filled in by
// the screen (usually with form_alloc) before the field is edited; the editor
// treats a null `initial` as empty and does not write a null `result`.
struct FieldDef {
    int16_t row = 0;
    int16_t col = 0;
    int16_t up = 0;  // links: indexes in the same table
    int16_t right = 0;
    int16_t down = 0;
    int16_t left = 0;
    int16_t required = 0;  // non-zero: may be left empty only with Esc
    int16_t size = 1;      // buffer size with the terminator
    char type = 'A';       // A U B C T I N M D P
    int16_t help = 0;      // help page shown by F1
    char* result = nullptr;
    char* initial = nullptr;
    // The picture of a D or P field ("template" is a keyword). For a D field
    // left empty the editor builds the date picture and points this at it.
    const char* template_ = "";
    const char* pos_types = "";  // P fields: a type letter per position
    const char* allowed = "";    // C fields: the characters accepted
    const char* max_text = "";   // I, N, M fields: upper bound, "" for none
    const char* min_text = "";   // I, N, M fields: lower bound, "" for none
    const char* prompt = "";     // centred on row 24 while editing
    double value = 0.0;          // I, N, M fields: the number after editing
    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

// Edits `field` on the screen until an exit key or until the field is full.
// `key` receives the code of the key that ended the editing; the result is
// that key's extended flag (0 when the field ended because it became full,
// `key` then being the last character typed).
int16_t edit_field(FieldDef& field, uint16_t& key);

// Row 24 of a date field whose year was typed with three digits, or with
// four that its two-digit form cannot keep.
inline constexpr const char* kDateYearDigits = "Type the year with two digits, or four from 1970 to 2069.";

// Pieces of one field's editing that the price field shares.
// Row 24 blanked in entry colours, with the prompt centred when there is one.
void show_field_prompt(const char* prompt);
// Row 24 blanked in screen colours and the cursor hidden: the field is left.
void end_field_prompt();
// The cursor at (row, col): a block while inserting, an underline otherwise.
void show_edit_cursor(int16_t row, int16_t col, bool insert);
// The extended keys that leave a field wherever the cursor is: Up, Down,
// PgUp, PgDn and Ctrl with Home, End, PgUp and PgDn.
bool leaves_field_extended(uint16_t scan);
// The keys that leave a field: Enter, Ctrl-Enter, Esc, + and Ctrl-Backspace,
// and the screen's own keys (FieldEditorState).
bool leaves_field_char(uint16_t code);

// Control characters that a screen adds to the keys that leave a field
// while it is shown (the portfolio's close and undo keys); none elsewhere.
struct FieldEditorState {
    std::string screen_keys;
    friend bool operator==(const FieldEditorState&, const FieldEditorState&) = default;
};
FieldEditorState& field_editor_state();
void reset_field_editor_state();

// Text-buffer operations. Positions count from 0, texts are zero-terminated,
// a negative result means nothing was changed. The fill, cut and delete
// operations work in place: the caller guarantees room for the grown text.
int txt_insert_fill(int position, int count, char c, char* text);
int txt_append_fill(int count, char c, char* text);
int txt_cut_tail(int count, char* text);
int txt_blank_tail(int count, char* text);
int txt_delete(int position, int count, char* text);
int txt_is_empty(const char* text);
int txt_left(const char* source, char* target, int count, int target_size);
int txt_mid(const char* source, char* target, int position, int count, int target_size);
int txt_overlay(const char* source, char* target, int position, int count, int target_size);
int txt_overlay_fill(char c, char* target, int position, int count, int target_size);
int txt_find(const char* needle, const char* haystack);
int txt_index_of(char c, const char* text);

// Gives each of `count` entries from `first` two new empty texts of `size`
// bytes as `initial` and `result`. When memory runs out, shows "Unable to
// allocate memory to data field." on row 24 and ends the program with
// status 1. form_free releases both texts of each entry.
void form_alloc(FieldDef* first, int count);
void form_free(FieldDef* first, int count);
inline void form_alloc(std::span<FieldDef> fields) { form_alloc(fields.data(), static_cast<int>(fields.size())); }
inline void form_free(std::span<FieldDef> fields) { form_free(fields.data(), static_cast<int>(fields.size())); }

// Test seam: caps the bytes that form buffers may hold at once, as a small
// heap would (negative: no cap, the default).
void set_form_memory_limit(long bytes);

// What the form buffers hold now: bytes and texts given out by form_alloc,
// the cap, and the date pictures built for D fields.
struct FormMemoryUse {
    long bytes_in_use = 0;
    long limit = -1;
    size_t texts = 0;
    size_t pictures = 0;
};
FormMemoryUse form_memory_use();
