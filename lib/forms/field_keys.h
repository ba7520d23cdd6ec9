// The key loop that the field editor and the price field share: it reads
// keys until the field is left and hands each to the editing operation it
// names. A field supplies its text, its cursor and the operations in which
// the two differ (what Del and typing do to a picture, word steps).
#pragma once

#include <cstdint>

#include "base/orb_types.h"

class FieldKeyLoop {
public:
    virtual ~FieldKeyLoop() = default;

protected:
    FieldKeyLoop(int capacity, int16_t help) : capacity_(capacity), help_(help) {}

    // Reads and handles keys until the field is left; returns the key that
    // left it (or, for a field that became full, the last character typed).
    KeyCode read_keys();

    // The text being edited, zero-terminated, and its length.
    virtual char* text() = 0;
    virtual int length() const = 0;
    // Shows the cursor at the editing position in the insert or overtype shape.
    virtual void show_cursor() const = 0;
    // Draws the text anew after a change that may shorten it.
    virtual void redraw() = 0;
    // The field's own typing: the key is printable and not an exit key;
    // `typed_by_field` says the field produced it itself (see next_field_key).
    // May change the key's code to the character stored.
    virtual void type_char(KeyCode& key, bool typed_by_field) = 0;

    // A key the field types itself instead of reading one (a picture's
    // separator under the cursor); false to read the keyboard.
    virtual bool next_field_key(KeyCode&) { return false; }
    // Removes the character at q (nothing beyond the text).
    virtual void delete_at(int q);
    // Ctrl-K: the text from the cursor on goes.
    virtual void kill_to_end();
    // One place left, as Left and Backspace move.
    virtual void step_back() { --pos_; }
    // A picture separator at p, which the cursor does not rest on.
    virtual bool separator_at(int) const { return false; }
    // Ctrl-Left and Ctrl-Right move by words rather than to the ends.
    virtual bool moves_by_words() const { return false; }
    virtual void word_left() {}
    virtual void word_right() {}
    // Runs after every key, the field left or not.
    virtual void after_key(const KeyCode&) {}

    const int capacity_;  // characters the field holds; full at this position
    const int16_t help_;  // help page of F1
    int pos_ = 0;
    bool insert_ = false;
    bool leave_ = false;

private:
    void extended_key(uint16_t scan);
    void char_key(KeyCode& key, bool typed_by_field);
};
