/*
 * Runs the editing of one field: read_keys takes a key from the field itself or from the keyboard,
 * and extended_key or char_key turns it into a cursor move, a change of the text or an exit. The
 * handlers share text(), pos_, insert_ and leave_. The loop ends once leave_ is set and does not
 * clear it, so a field that is to be edited again must reset it before the next read_keys.
 */
#include "forms/field_keys.h"

#include "forms/field_editor.h"
#include "forms/field_help.h"
#include "screen/video.h"

void FieldKeyLoop::delete_at(int q) {
    if (q >= 0 && q < length()) txt_delete(q, 1, text());
}

void FieldKeyLoop::kill_to_end() {
    const int len = length();
    // At or past the end this rewrites the existing terminator, so the text stays unchanged.
    text()[pos_ < len ? pos_ : len] = '\0';
}

KeyCode FieldKeyLoop::read_keys() {
    KeyCode key{};
    while (!leave_) {
        show_cursor();
        const bool typed_by_field = next_field_key(key);
        if (!typed_by_field) kbd_read(key);
        scr_cursor_shape(1, 0, 0);
        if (key.extended != 0) extended_key(key.code);
        else char_key(key, typed_by_field);
        after_key(key);
    }
    return key;
}

void FieldKeyLoop::extended_key(uint16_t scan) {
    switch (scan) {
    case kScanF1: show_field_help(help_); break;
    case kScanHome: pos_ = 0; break;
    case kScanEnd: pos_ = length(); break;
    case kScanLeft:
        if (pos_ == 0) {
            leave_ = true;
        } else {
            step_back();
            if (pos_ == 0 && separator_at(0)) leave_ = true;
        }
        break;
    case kScanRight:
        if (pos_ >= capacity_ || pos_ >= length()) {
            leave_ = true;
        } else {
            ++pos_;
            // In a full text of capacity 10, Right from 9 reaches 10 and leaves at once; in a text
            // of 3 it stops at 3 and the next Right leaves.
            if (pos_ >= capacity_) leave_ = true;
        }
        break;
    case kScanIns: insert_ = !insert_; break;
    case kScanDel:
        delete_at(pos_);
        redraw();
        break;
    case kScanCtrlLeft:
        if (!moves_by_words()) {
            pos_ = 0;
        } else if (pos_ == 0) {
            leave_ = true;
        } else {
            word_left();
        }
        break;
    case kScanCtrlRight:
        if (!moves_by_words()) {
            pos_ = length();
        } else if (pos_ >= length()) {
            leave_ = true;
        } else {
            word_right();
        }
        break;
    default:
        if (leaves_field_extended(scan)) leave_ = true;
        break;
    }
}

void FieldKeyLoop::char_key(KeyCode& key, bool typed_by_field) {
    switch (key.code) {
    case kCharCtrlD:
        text()[0] = '\0';
        pos_ = 0;
        redraw();
        break;
    case kCharBackspace:
        if (pos_ > 0) {
            delete_at(pos_ - 1);
            step_back();
            redraw();
        }
        break;
    case kCharCtrlK:
        kill_to_end();
        redraw();
        break;
    default:
        // Exit keys are tested before the printable range, so a printable exit key is not typed.
        if (leaves_field_char(key.code)) leave_ = true;
        else if (key.code >= 32 && key.code <= 126) type_char(key, typed_by_field);
        break;
    }
}
