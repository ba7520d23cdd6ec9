#include "forms/field_editor.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text_buffer.h"
#include "texts/date_text.h"
#include "texts/day_number.h"
#include "texts/price_text.h"
#include "forms/field_keys.h"
#include "platform/curses_terminal.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "base/settings.h"
#include "base/state_reset.h"

// --- Text-buffer operations ------------------------------------------------

namespace {

int text_length(const char* text) { return static_cast<int>(std::strlen(text)); }

}  // namespace

int txt_insert_fill(int position, int count, char c, char* text) {
    if (position < 0) return -2;
    if (count < 0) return -1;
    const int length = text_length(text);
    if (position > length) return -3;
    std::memmove(text + position + count, text + position, static_cast<size_t>(length - position) + 1);
    std::memset(text + position, c, static_cast<size_t>(count));
    return count;
}

int txt_append_fill(int count, char c, char* text) {
    if (count < 0) return -1;
    const int length = text_length(text);
    std::memset(text + length, c, static_cast<size_t>(count));
    text[length + count] = '\0';
    return count;
}

int txt_cut_tail(int count, char* text) {
    if (count < 0) return -1;
    const int length = text_length(text);
    const int removed = count < length ? count : length;
    text[length - removed] = '\0';
    return removed;
}

int txt_blank_tail(int count, char* text) {
    if (count < 0) return -2;
    const int length = text_length(text);
    const int blanked = count < length ? count : length;
    std::memset(text + length - blanked, ' ', static_cast<size_t>(blanked));
    return blanked;
}

int txt_delete(int position, int count, char* text) {
    if (position < 0) return -2;
    if (count < 0) return -1;
    const int length = text_length(text);
    if (position > length) return -3;
    // Fewer than `count` characters may follow the position: remove those.
    const int removed = count < length - position ? count : length - position;
    std::memmove(text + position, text + position + removed, static_cast<size_t>(length - position - removed) + 1);
    return removed;
}

int txt_is_empty(const char* text) { return text == nullptr || text[0] == '\0' ? 1 : 0; }

int txt_left(const char* source, char* target, int count, int target_size) {
    if (count < 0) return -1;
    if (target_size <= 0) return -2;
    if (count > target_size - 1) return -3;
    const int length = text_length(source);
    const int copied = count < length ? count : length;
    std::memmove(target, source, static_cast<size_t>(copied));
    target[copied] = '\0';
    return copied;
}

int txt_mid(const char* source, char* target, int position, int count, int target_size) {
    if (position < 0) return -1;
    if (target_size <= 0) return -2;
    const int length = text_length(source);
    if (position > length) return -3;
    if (count < 0) return -4;
    if (count > target_size - 1) return -5;
    const int copied = count < length - position ? count : length - position;
    std::memmove(target, source + position, static_cast<size_t>(copied));
    target[copied] = '\0';
    return copied;
}

namespace {

// Writes `count` characters produced by `at(i)` over the target from the
// position, never beyond target_size - 1; terminates a target that grew.
template <typename At>
int overlay(char* target, int position, int count, int target_size, At at) {
    const int length = text_length(target);
    int written = 0;
    while (written < count && position + written < target_size - 1) {
        const char c = at(written);
        if (c == '\0') break;
        target[position + written] = c;
        ++written;
    }
    if (position + written > length) target[position + written] = '\0';
    return written;
}

}  // namespace

int txt_overlay(const char* source, char* target, int position, int count, int target_size) {
    if (position < 0) return -1;
    if (target_size <= 0) return -2;
    if (position > text_length(target)) return -3;
    if (count < 0) return -4;
    return overlay(target, position, count, target_size, [source](int i) { return source[i]; });
}

int txt_overlay_fill(char c, char* target, int position, int count, int target_size) {
    if (position < 0) return -1;
    if (target_size <= 0) return -2;
    if (position > text_length(target)) return -3;
    if (count < 0 || count > 4999) return -4;
    return overlay(target, position, count, target_size, [c](int) { return c; });
}

int txt_find(const char* needle, const char* haystack) {
    if (needle[0] == '\0') return -1;
    const char* hit = std::strstr(haystack, needle);
    return hit == nullptr ? -1 : static_cast<int>(hit - haystack);
}

int txt_index_of(char c, const char* text) {
    if (c == '\0') return -1;
    const char* hit = std::strchr(text, c);
    return hit == nullptr ? -1 : static_cast<int>(hit - text);
}

// --- Form buffers -----------------------------------------------------------

namespace {

// The texts given out by form_alloc, and the generated date pictures, which
// outlive every call (a FieldDef keeps pointing at its picture).
struct FormMemory {
    std::unordered_map<const char*, std::unique_ptr<char[]>> texts;
    std::unordered_map<const char*, size_t> sizes;
    long limit = -1;
    long in_use = 0;
    std::deque<std::array<char, kDateTextSize>> pictures;
};

void reset_form_memory();

FormMemory& form_memory() {
    static ResetState<FormMemory> memory("form memory", &reset_form_memory);
    return memory.value;
}

// A new program run gives back every buffer and picture and lifts the cap.
void reset_form_memory() { form_memory() = FormMemory{}; }

[[noreturn]] void out_of_form_memory() {
    scr_set_cursor(kPromptRow, 0);
    scr_put_cells(kScreenCols, ' ', 0, 7);
    scr_centre_text("Unable to allocate memory to data field.", 0, 7);
    screen_show();
    // A real terminal's screen is given back at exit and the message would go
    // with it: say it once more on standard error after the terminal is back.
    end_curses_terminal();
    std::fputs("Unable to allocate memory to data field.\n", stderr);
    std::exit(1);
}

void release_text(char*& text) {
    FormMemory& memory = form_memory();
    if (auto it = memory.texts.find(text); it != memory.texts.end()) {
        memory.in_use -= static_cast<long>(memory.sizes[text]);
        memory.sizes.erase(text);
        memory.texts.erase(it);
    }
    text = nullptr;
}

char* new_text(size_t size) {
    FormMemory& memory = form_memory();
    if (memory.limit >= 0 && memory.in_use + static_cast<long>(size) > memory.limit) out_of_form_memory();
    std::unique_ptr<char[]> owned;
    try {
        owned = std::make_unique<char[]>(size);
    } catch (const std::bad_alloc&) {
        out_of_form_memory();
    }
    char* text = owned.get();
    text[0] = '\0';
    memory.texts.emplace(text, std::move(owned));
    memory.sizes.emplace(text, size);
    memory.in_use += static_cast<long>(size);
    return text;
}

}  // namespace

void form_alloc(FieldDef* first, int count) {
    for (int i = 0; i < count; ++i) {
        FieldDef& field = first[i];
        // Buffers this module gave out before are replaced, not leaked.
        release_text(field.initial);
        release_text(field.result);
        const size_t size = field.size > 0 ? static_cast<size_t>(field.size) : 1;
        field.initial = new_text(size);
        field.result = new_text(size);
    }
}

void form_free(FieldDef* first, int count) {
    for (int i = 0; i < count; ++i) {
        release_text(first[i].initial);
        release_text(first[i].result);
    }
}

void set_form_memory_limit(long bytes) { form_memory().limit = bytes; }

FormMemoryUse form_memory_use() {
    const FormMemory& memory = form_memory();
    return FormMemoryUse{memory.in_use, memory.limit, memory.texts.size(), memory.pictures.size()};
}

// --- The editor -------------------------------------------------------------

void show_field_prompt(const char* prompt) {
    const ColourPair entry = colour_role(ColourRole::entry);
    scr_set_cursor(kPromptRow, 0);
    scr_put_cells(kScreenCols, ' ', entry.fg, entry.bg);
    if (prompt != nullptr) scr_centre_text(prompt, entry.fg, entry.bg);
}

void end_field_prompt() {
    const ColourPair screen = colour_role(ColourRole::screen);
    scr_set_cursor(kPromptRow, 0);
    scr_put_cells(kScreenCols, ' ', screen.fg, screen.bg);
    scr_cursor_shape(1, 0, 0);
}

void show_edit_cursor(int16_t row, int16_t col, bool insert) {
    scr_set_cursor(row, col);
    if (insert) scr_cursor_shape(0, 0, is_colour_display() ? 7 : 13);
    else scr_cursor_shape(0, 12, 13);
}

bool leaves_field_extended(uint16_t scan) {
    switch (scan) {
    case kScanUp:
    case kScanPgUp:
    case kScanDown:
    case kScanPgDn:
    case kScanCtrlEnd:
    case kScanCtrlPgDn:
    case kScanCtrlHome:
    case kScanCtrlPgUp: return true;
    default: return false;
    }
}

FieldEditorState& field_editor_state() {
    static ResetState<FieldEditorState> state("field editor keys", &reset_field_editor_state);
    return state.value;
}

void reset_field_editor_state() { field_editor_state() = FieldEditorState{}; }

bool leaves_field_char(uint16_t code) {
    const std::string& own = field_editor_state().screen_keys;
    if (code > 0 && code < 32 && own.find(static_cast<char>(code)) != std::string::npos) return true;
    switch (code) {
    case kCharCtrlEnter:
    case kCharEnter:
    case kCharEsc:
    case kCharPlus:
    case kCharCtrlBackspace: return true;
    default: return false;
    }
}

namespace {

bool is_printable(int c) { return c >= 32 && c <= 126; }
bool is_alnum(int c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_punct(int c) { return is_printable(c) && c != ' ' && !is_alnum(c); }

// The number of a number text, always with "." as the decimal point: the
// terminal backend takes the user's locale, whose decimal point may be a
// comma, and strtod would then stop at the ".". 0 when nothing is read.
double number_of(const char* text) {
    if (text == nullptr) return 0.0;
    while (*text == ' ') ++text;
    double value = 0.0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

bool is_leap_windowed(int two_digit_year) { return is_leap_year(windowed_year(two_digit_year)); }

class FieldEditor final : public FieldKeyLoop {
public:
    explicit FieldEditor(FieldDef& field)
        : FieldKeyLoop(field.size > 1 ? field.size - 1 : 0, field.help),
          f_(field),
          buf_(static_cast<size_t>(capacity_) + 2, '\0'),
          dated_(field.type == 'D' || field.type == 'P') {}

    int16_t run(uint16_t& key_out);

private:
    char* text() override { return buf_.data(); }
    int length() const override { return static_cast<int>(std::strlen(buf_.data())); }
    const char* picture() const { return f_.template_ != nullptr ? f_.template_ : ""; }
    bool picture_punct(int p) const {
        const char* t = picture();
        return p >= 0 && p < static_cast<int>(std::strlen(t)) && is_punct(static_cast<unsigned char>(t[p]));
    }
    char effective_type() const;
    bool starts_new_text(char type) const {
        return type == 'B' || type == 'I' || type == 'M' || type == 'N' || type == 'T';
    }

    // The shared key loop's operations, as this editor does them.
    void show_cursor() const override;
    void redraw() override { redraw_field(); }
    void type_char(KeyCode& key, bool typed_by_editor) override;
    bool next_field_key(KeyCode& key) override;
    void delete_at(int q) override;
    void kill_to_end() override;
    void step_back() override;
    bool separator_at(int p) const override { return picture_punct(p); }
    bool moves_by_words() const override { return f_.type == 'A' || f_.type == 'U'; }
    void word_left() override;
    void word_right() override;
    void after_key(const KeyCode& key) override;

    void start();
    void blank_cells(ColourPair c) const;
    void draw_text(ColourPair c) const;
    void redraw_field() const;

    bool check_char(char& c);
    bool takes_minus(const char* t) const;
    bool check_date_digit(char c);
    int part_end(int p) const;
    void open_gap(int p, int end);
    void place(char c);
    void finish();
    void keep_date_storable(bool esc);
    bool may_begin_long_year() const;
    bool long_year_digit(char c);
    void tell(const char* message);

    FieldDef& f_;
    std::vector<char> buf_;  // capacity_ + 1 bytes used, one spare zero
    const bool dated_;       // D or P: a picture with punctuation
    // A D field full with the year 19 or 20 waits for two more digits of a
    // four-digit year (century_ 19 or 20); half_year_: the third came.
    int century_ = 0;
    bool half_year_ = false;
    bool bad_year_ = false;  // a digit of this year was refused
    bool told_ = false;      // row 24 holds a message in place of the prompt
};

char FieldEditor::effective_type() const {
    if (f_.type != 'P') return f_.type;
    const char* types = f_.pos_types != nullptr ? f_.pos_types : "";
    return pos_ < static_cast<int>(std::strlen(types)) ? types[pos_] : '\0';
}

void FieldEditor::show_cursor() const { show_edit_cursor(f_.row, static_cast<int16_t>(f_.col + pos_), insert_); }

void FieldEditor::blank_cells(ColourPair c) const {
    if (capacity_ <= 0) return;
    scr_set_cursor(f_.row, f_.col);
    scr_put_cells(static_cast<int16_t>(capacity_), ' ', c.fg, c.bg);
}

void FieldEditor::draw_text(ColourPair c) const {
    if (buf_[0] != '\0') scr_text_at(f_.row, f_.col, c.fg, c.bg, buf_.data());
}

void FieldEditor::redraw_field() const {
    const ColourPair entry = colour_role(ColourRole::entry);
    blank_cells(entry);
    // The picture never shows beyond the field.
    if (picture()[0] != '\0')
        scr_text_at(f_.row, f_.col, entry.fg, entry.bg,
                    std::string_view(picture()).substr(0, static_cast<size_t>(capacity_)));
    draw_text(entry);
}

namespace {

// The date text being typed, read and corrected part by part. The picture
// holds two digits per part at positions 0-1, 3-4 and 6-7; the parts follow
// the date order. p is the position the digit is typed at.
class DateParts {
public:
    DateParts(char* t, int len, int p, const std::array<char, 5>& order) : t_(t), len_(len), p_(p) {
        for (int i = 0; i < 3; ++i) {
            if (order[static_cast<size_t>(i)] == 'M') month = i;
            if (order[static_cast<size_t>(i)] == 'D') day = i;
            if (order[static_cast<size_t>(i)] == 'Y') year = i;
        }
    }
    int month = 0, day = 1, year = 2;

    // Digit i of a part as it stands; ' ' when blank or beyond the text.
    char digit(int part, int i) const {
        const int at = part * 3 + i;
        return at < len_ && is_digit(t_[at]) ? t_[at] : ' ';
    }
    // A correction only touches characters the text already holds.
    void set_digit(int part, int i, char d) {
        const int at = part * 3 + i;
        if (at < len_ && at != p_) t_[at] = d;
    }
    // Number of a part: its digits read together; 0 while it is blank.
    int number(int part) const {
        int n = 0;
        for (int i = 0; i < 2; ++i)
            if (is_digit(digit(part, i))) n = n * 10 + (digit(part, i) - '0');
        return n;
    }
    // A blank first digit reads as 0, as the number of the part does.
    char first_or_zero(int part) const {
        const char d = digit(part, 0);
        return d == ' ' ? '0' : d;
    }
    bool year_blank() const { return digit(year, 0) == ' ' && digit(year, 1) == ' '; }
    bool leap() const { return year_blank() || is_leap_windowed(number(year)); }
    // In February outside a leap year a day 29 becomes 28.
    void february_day(bool leap_year) {
        if (digit(day, 0) == '2' && !leap_year && digit(day, 1) > '8' && digit(day, 1) != ' ') set_digit(day, 1, '8');
    }
    void day_at_most_30() {
        if (number(day) > 30 && digit(day, 1) != ' ') {
            set_digit(day, 0, '3');
            set_digit(day, 1, '0');
        }
    }

private:
    char* t_;
    int len_;
    int p_;
};

bool short_month(int m) { return m == 4 || m == 6 || m == 9 || m == 11; }

// A digit typed into the month: refused when no month can start or end so,
// else the day corrected to what the month can hold.
bool take_month_digit(DateParts& d, int index, char c) {
    if (index == 0) {
        if (c > '1') return false;
        if (c == '0') {
            if (d.digit(d.month, 1) == '0') d.set_digit(d.month, 1, '1');
            if (d.digit(d.month, 1) == '2' && d.digit(d.day, 0) == '3') {
                d.set_digit(d.day, 0, '2');
                d.february_day(d.leap());
            }
        } else if (d.digit(d.month, 1) > '2' && d.digit(d.month, 1) != ' ') {
            d.set_digit(d.month, 1, '0');
        }
        return true;
    }
    const char first = d.first_or_zero(d.month);
    if (first == '0' && c == '0') return false;
    if (first == '1' && c > '2') return false;
    if (first == '0' && c == '2') {
        if (d.digit(d.day, 0) > '2' && d.digit(d.day, 0) != ' ') d.set_digit(d.day, 0, '2');
        d.february_day(d.leap());
    } else if ((first == '0' && (c == '4' || c == '6' || c == '9')) || (first == '1' && c == '1')) {
        d.day_at_most_30();
    }
    return true;
}

// A digit typed into the day: refused when the month as typed cannot hold the day.
bool take_day_digit(DateParts& d, int index, char c) {
    const int month = d.number(d.month);
    if (index == 0) {
        if (c > (month == 2 ? '2' : '3')) return false;
        if (c == '3' && d.digit(d.day, 1) != '0') d.set_digit(d.day, 1, short_month(month) ? '0' : '1');
        return true;
    }
    const char first = d.first_or_zero(d.day);
    if (first == '0' && c == '0') return false;
    if (first == '3' && c != '0' && (c != '1' || short_month(month))) return false;
    if (month == 2 && first == '2' && c == '9' && !d.leap()) return false;
    return true;
}

}  // namespace

// The date rules: refuses impossible digits and corrects the other digits of
// the date as far as the text already reaches. Years of two digits are read
// in the window 1970-2069, so year 00 is 2000.
bool FieldEditor::check_date_digit(char c) {
    const int p = pos_;
    const auto& order = launch_settings().date_order;
    // The editor types the separators itself (a separator that is not
    // punctuation reaches here as a typed key).
    if (p == 2 || p == 5) return c == order[3];
    if (p > 7 || !is_digit(c)) return false;
    DateParts d(text(), length(), p, order);
    const int part = p / 3;
    const int index = p % 3;
    if (part == d.month) return take_month_digit(d, index, c);
    if (part == d.day) return take_day_digit(d, index, c);
    if (part == d.year && index == 1) {
        // Year 00 is 2000 in the window, so the second 0 is taken.
        const int year = (d.first_or_zero(d.year) - '0') * 10 + (c - '0');
        if (d.number(d.month) == 2 && !is_leap_windowed(year) && d.number(d.day) > 28 && d.digit(d.day, 1) != ' ') {
            d.set_digit(d.day, 0, '2');
            d.set_digit(d.day, 1, '8');
        }
    }
    return true;
}

// A minus only in the first position, once, and only in a field whose lower
// bound is negative or absent: a field bounded at 0 or above (fees, amounts)
// could never keep the sign, so it is refused as it is typed.
bool FieldEditor::takes_minus(const char* t) const {
    const bool bounded = f_.min_text != nullptr && f_.min_text[0] != '\0' && number_of(f_.min_text) >= 0.0;
    return !bounded && pos_ == 0 && std::strchr(t, '-') == nullptr;
}

bool FieldEditor::check_char(char& c) {
    const char type = effective_type();
    if (type == 'B' || type == 'C' || type == 'T' || type == 'U') c = ascii_upper(c);
    const unsigned char u = static_cast<unsigned char>(c);
    // Typing over the first position of a B, I, M, N or T field starts a new
    // text (see place): the hyphen, minus and point tests then search that
    // empty text, not the one about to be discarded, so that a ticker such
    // as BRK-B can be typed over with IBM.
    const bool starts_anew = pos_ == 0 && starts_new_text(f_.type) && !(insert_ && length() < capacity_);
    const char* t = starts_anew ? "" : text();
    switch (type) {
    case 'A':
    case 'U': return is_printable(u);
    case 'B': return is_alnum(u);
    case 'C': return u != 0 && f_.allowed != nullptr && std::strchr(f_.allowed, c) != nullptr;
    case 'T': {
        const char* hyphen = std::strchr(t, '-');
        if (c == '-') return pos_ != 0 && hyphen == nullptr;
        if (!is_alnum(u)) return false;
        return hyphen == nullptr || pos_ == (hyphen - t) + 1;
    }
    case 'I': return is_digit(u);
    case 'N':
        if (c == '-') return takes_minus(t);
        return is_digit(u);
    case 'M':
        if (c == '-') return takes_minus(t);
        if (c == '.') return std::strchr(t, '.') == nullptr;
        return is_digit(u);
    case 'D': return check_date_digit(c);
    default: return false;
    }
}

// The end of the picture part at p: the first position at or after p that
// holds punctuation in the picture, or size - 1.
int FieldEditor::part_end(int p) const {
    int end = p;
    while (end < capacity_ && !picture_punct(end)) ++end;
    return end;
}

// Moves the characters from p one place right within the part that ends at
// `end`: the one at end - 1 falls off and the separators stay where they are;
// a text that ends inside the part grows by one. The character at p stays
// until it is typed over.
void FieldEditor::open_gap(int p, int end) {
    char* t = text();
    const int len = length();
    const int last = len < end ? len : end - 1;
    std::memmove(t + p + 1, t + p, static_cast<size_t>(last - p));
    if (len < end) t[len + 1] = '\0';
}

void FieldEditor::place(char c) {
    char* t = text();
    int len = length();
    const int p = pos_;
    if (insert_ && dated_) {
        const int end = part_end(p);
        if (p + 1 < end) {
            open_gap(p, end);
            t[p] = c;
            pos_ = p + 1;
            return;
        }
    } else if (insert_ && len < capacity_) {
        txt_insert_fill(p, 1, c, t);
        pos_ = p + 1;
        return;
    }
    insert_ = false;
    if (p == 0 && starts_new_text(f_.type)) {
        t[0] = '\0';
        len = 0;
    }
    t[p] = c;
    if (p >= len) t[p + 1] = '\0';
    pos_ = p + 1;
}

// Deletes the character at q. In a pictured field the separators keep their
// places: only the characters up to the next separator move left, and a
// blank fills the gap, so the picture keeps its length.
void FieldEditor::delete_at(int q) {
    char* t = text();
    const int len = length();
    if (q < 0 || q >= len) return;
    if (!dated_) {
        txt_delete(q, 1, t);
        return;
    }
    int sep = q;
    while (sep < len && !picture_punct(sep)) ++sep;
    if (sep < len) {
        if (sep == 0) return;
        std::memmove(t + q, t + q + 1, static_cast<size_t>(sep - 1 - q > 0 ? sep - 1 - q : 0));
        t[sep - 1] = ' ';
    } else {
        std::memmove(t + q, t + q + 1, static_cast<size_t>(len - 1 - q));
        t[len - 1] = ' ';
    }
}

void FieldEditor::kill_to_end() {
    char* t = text();
    const int len = length();
    if (!dated_) {
        t[pos_ < len ? pos_ : len] = '\0';
        return;
    }
    int sep = pos_;
    while (sep < len && !picture_punct(sep)) ++sep;
    // Without a separator before the text ends, blank to the end of the field.
    const int stop = sep < len ? sep : capacity_;
    for (int i = pos_; i < stop; ++i) t[i] = ' ';
    if (stop > len) t[stop] = '\0';
}

void FieldEditor::step_back() {
    if (pos_ > 0) --pos_;
    if (dated_)
        while (pos_ > 0 && picture_punct(pos_)) --pos_;
}

void FieldEditor::word_right() {
    const char* t = text();
    const int len = length();
    int p = pos_;
    while (p < len && t[p] != ' ') ++p;
    while (p < len && t[p] == ' ') ++p;
    pos_ = p;
}

void FieldEditor::word_left() {
    const char* t = text();
    int p = pos_ - 1;
    while (p > 0 && t[p] == ' ') --p;
    while (p > 0 && t[p] != ' ') --p;
    if (p > 0) ++p;
    pos_ = p < 0 ? 0 : p;
}

void FieldEditor::finish() {
    char* t = text();
    const char type = f_.type;
    if (type == 'P' && length() == 1 && is_punct(static_cast<unsigned char>(t[0]))) t[0] = '\0';
    if ((type == 'I' || type == 'N' || type == 'M')) {
        if (t[0] != '\0') {
            const double number = number_of(t);
            if (f_.max_text != nullptr && f_.max_text[0] != '\0' && number > number_of(f_.max_text))
                txt_left(f_.max_text, t, capacity_, capacity_ + 1);
            else if (f_.min_text != nullptr && f_.min_text[0] != '\0' && number < number_of(f_.min_text))
                txt_left(f_.min_text, t, capacity_, capacity_ + 1);
            f_.value = number_of(t);
        } else {
            // An empty number field has the number 0, not a stale value.
            f_.value = 0.0;
        }
    }
    for (int len = length(); len > 1 && t[len - 1] == ' '; --len) t[len - 1] = '\0';
    if (f_.result != nullptr) std::memcpy(f_.result, t, static_cast<size_t>(length()) + 1);

    const ColourPair data = colour_role(ColourRole::data);
    blank_cells(data);
    if ((type == 'N' || type == 'M') && t[0] != '\0') {
        // A grouped form wider than the field would lose its leading digits
        // (1234567.89 in 10 columns would read 234,567.89): such a number is
        // shown as typed, right-aligned, instead.
        std::string wide = grouped_number_text(std::string_view(t), 64);
        wide.erase(0, wide.find_first_not_of(' '));
        const int len = length();
        const std::string shown = static_cast<int>(wide.size()) <= capacity_
                                      ? grouped_number_text(std::string_view(t), capacity_ + 1)
                                      : std::string(static_cast<size_t>(capacity_ - len), ' ') + t;
        scr_text_at(f_.row, f_.col, data.fg, data.bg, std::string_view(shown));
    } else {
        draw_text(data);
    }
    end_field_prompt();
}

// A date field is never left holding a date the stored form cannot keep:
// a real date outside the storable range, or a whole date that does not
// exist, is edited again with the reason on row 24. Esc leaves the field as
// it was when editing began.
void FieldEditor::keep_date_storable(bool esc) {
    const char* t = text();
    if (t[0] == '\0') return;
    DayNumber day = 0;
    const int status = storable_day_from_text(t, day);
    // A date typed in part (blanks, no year yet) is the caller's to judge; a
    // whole date of digits that does not exist is refused here.
    const bool whole = length() == capacity_ && std::strchr(t, ' ') == nullptr;
    if (status == kDateOk || (status == kDateImpossible && !whole)) return;
    if (esc) {
        txt_left(f_.initial != nullptr ? f_.initial : "", text(), capacity_, capacity_ + 1);
        return;
    }
    leave_ = false;
    snd_beep();
    tell(date_refusal_message(status));
}

// A message on row 24 in entry colours, in place of the prompt until the
// next key is taken.
void FieldEditor::tell(const char* message) {
    const ColourPair entry = colour_role(ColourRole::entry);
    scr_set_cursor(kPromptRow, 0);
    scr_put_cells(kScreenCols, ' ', entry.fg, entry.bg);
    scr_centre_text(message, entry.fg, entry.bg);
    told_ = true;
}

// Four-digit years. With the year last in the picture (MM/DD/YY), a year
// typed as 19 or 20 may be the first half of 1985 or 2026: the field does
// not leave when it becomes full but waits for more. Enter (or any key that
// leaves) takes the two digits; two more digits make a four-digit year,
// which the field takes if the two-digit form keeps it (1970 to 2069) and
// shows in that form. So no digit of a year is ever passed on to the next
// field, and no year is stored that the user did not type.
bool FieldEditor::may_begin_long_year() const {
    const auto& order = launch_settings().date_order;
    const char* t = buf_.data();
    return f_.type == 'D' && capacity_ == 8 && order[2] == 'Y' && length() == 8 &&
           ((t[6] == '1' && t[7] == '9') || (t[6] == '2' && t[7] == '0'));
}

// A digit typed while the field waits for a four-digit year: true when it
// was taken or refused here.
bool FieldEditor::long_year_digit(char c) {
    if (century_ == 0 || pos_ < capacity_ || !is_digit(c)) return false;
    char* t = text();
    if (!half_year_) {
        // A year the two-digit form cannot keep: this digit and the rest of
        // the year are refused, until a key other than a digit.
        const int decade = century_ * 10 + (c - '0');
        if (bad_year_ || decade < 197 || decade > 206) {
            bad_year_ = true;
            snd_beep();
            tell(kDateYearDigits);
            return true;
        }
        // The two-digit form's first digit; its second is to come.
        t[6] = c;
        t[7] = ' ';
        half_year_ = true;
    } else {
        // The last digit is the two-digit year's second, checked as such.
        pos_ = 7;
        const bool taken = check_date_digit(c);
        pos_ = capacity_;
        if (!taken) {
            snd_beep();
            tell(date_refusal_message(kDateImpossible));
            return true;
        }
        t[7] = c;
        century_ = 0;
        half_year_ = false;
        leave_ = true;
    }
    if (told_) show_field_prompt(f_.prompt);
    told_ = false;
    redraw_field();
    return true;
}

// The prompt, the field in entry colours, a D field's picture when the
// table gives none, and the initial text.
void FieldEditor::start() {
    show_field_prompt(f_.prompt);
    blank_cells(colour_role(ColourRole::entry));
    if (f_.type == 'D' && picture()[0] == '\0') {
        auto& picture = form_memory().pictures.emplace_back();
        date_picture(std::span<char, kDateTextSize>(picture));
        f_.template_ = picture.data();
    }
    if (f_.initial != nullptr) txt_left(f_.initial, text(), capacity_, capacity_ + 1);
    redraw_field();
    kbd_flush();
}

// A separator of the picture under the cursor is typed by the editor.
bool FieldEditor::next_field_key(KeyCode& key) {
    if (!(dated_ && pos_ < capacity_ && picture_punct(pos_))) return false;
    key = KeyCode{static_cast<unsigned char>(picture()[pos_]), 0};
    return true;
}

void FieldEditor::type_char(KeyCode& key, bool typed_by_editor) {
    const ColourPair entry = colour_role(ColourRole::entry);
    char c = static_cast<char>(key.code);
    if (!typed_by_editor && long_year_digit(c)) return;
    // The field is full at size - 1: nothing goes past it.
    const bool room = pos_ < capacity_;
    // A date digit inserted within a part is checked, and the other digits
    // corrected, on the date as it reads after the insertion: the digit at
    // the cursor moves on to the next place of the part.
    const bool gap = room && !typed_by_editor && f_.type == 'D' && insert_ && pos_ + 1 < part_end(pos_);
    std::vector<char> before;
    if (gap) {
        before = buf_;
        open_gap(pos_, part_end(pos_));
    }
    const bool accepted = room && (typed_by_editor || check_char(c));
    key.code = static_cast<unsigned char>(c);
    if (!accepted) {
        if (gap) buf_ = before;
        snd_beep();
        // A date digit refused by the date rules names a day or month that
        // does not exist: the field says so, rather than leaving the user to
        // find out later that the date is incomplete.
        if (room && f_.type == 'D' && is_digit(c)) tell(date_refusal_message(kDateImpossible));
        return;
    }
    if (told_) show_field_prompt(f_.prompt);
    told_ = false;
    const char type_here = effective_type();
    if (gap) {
        text()[pos_] = c;
        ++pos_;
    } else {
        place(c);
    }
    if (pos_ == 1 && starts_new_text(type_here)) blank_cells(entry);
    if (dated_) redraw_field();
    else draw_text(entry);
    if (pos_ >= capacity_) {
        if (!typed_by_editor && may_begin_long_year()) century_ = text()[6] == '1' ? 19 : 20;
        else leave_ = true;
    }
}

// A required field stays until it holds something, unless Esc or F1 ended
// the key; a date field stays until its date can be stored.
void FieldEditor::after_key(const KeyCode& key) {
    if (pos_ > length()) pos_ = length();
    const bool esc = key.extended == 0 && key.code == kCharEsc;
    const bool f1 = key.extended != 0 && key.code == kScanF1;
    if (f_.required != 0 && text()[0] == '\0' && !esc && !f1) {
        leave_ = false;
        snd_beep();
    }
    const bool digit = key.extended == 0 && is_digit(key.code);
    if (half_year_ && leave_ && !esc && !f1 && !digit) {
        // Three digits of a year are no year.
        leave_ = false;
        snd_beep();
        tell(kDateYearDigits);
        return;
    }
    if (!digit && !f1) {
        century_ = 0;
        half_year_ = false;
        bad_year_ = false;
    }
    if (leave_ && f_.type == 'D' && !f1) keep_date_storable(esc);
}

int16_t FieldEditor::run(uint16_t& key_out) {
    start();
    const KeyCode key = read_keys();
    finish();
    key_out = key.code;
    return key.extended;
}

}  // namespace

int16_t edit_field(FieldDef& field, uint16_t& key) {
    FieldEditor editor(field);
    return editor.run(key);
}
