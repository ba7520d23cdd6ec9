#include "forms/price_field.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "base/text_buffer.h"
#include "texts/price_text.h"
#include "forms/field_keys.h"
#include "forms/field_editor.h"
#include "screen/video.h"
#include "screen/windows.h"

void show_price_check_message(int error) {
    if (error < 1 || error > 4) return;
    show_field_prompt(price_error_message(error));
}

int check_price_entry(float& price, const char* text) {
    const int error = check_price_text(price, text != nullptr ? std::string_view(text) : std::string_view());
    show_price_check_message(error);
    return error;
}

namespace {

// Numerators of reduced fractions below 1 with denominators up to 16; a
// numerator typed before "/" must occur in this text.
constexpr const char* kOddNumerators = "1 3 5 7 9 11 13 15";

class PriceEditor final : public FieldKeyLoop {
public:
    PriceEditor(int16_t row, int16_t col, int16_t help, std::span<char> text, const char* prompt)
        : FieldKeyLoop(kPriceFieldWidth, help), row_(row), col_(col), caller_(text), prompt_(prompt) {}

    double run(int16_t& extended, uint16_t& key_out);

private:
    char* text() override { return buf_.data(); }
    int length() const override { return static_cast<int>(std::strlen(buf_.data())); }
    bool has(char c) const { return std::strchr(buf_.data(), c) != nullptr; }

    void show_cursor() const override { show_edit_cursor(row_, static_cast<int16_t>(col_ + pos_), insert_); }
    void blank_cells(ColourPair c) const {
        scr_set_cursor(row_, col_);
        scr_put_cells(kPriceFieldWidth, ' ', c.fg, c.bg);
    }
    void draw_text(ColourPair c) const {
        if (buf_[0] != '\0') scr_text_at(row_, col_, c.fg, c.bg, buf_.data());
    }
    void redraw() override {
        const ColourPair entry = colour_role(ColourRole::entry);
        blank_cells(entry);
        draw_text(entry);
    }
    void type_char(KeyCode& key, bool typed_by_field) override;
    bool accepts(char c) const;
    bool accepts_decimal(char c) const;
    bool finish_decimal_text(float& price);
    bool completes_fraction(char c) const;
    void place(char c);
    void decimal_to_sixteenths();

    void start();
    bool finish_text(float& price);
    void end();

    const int16_t row_, col_;
    std::span<char> caller_;
    const char* prompt_;
    // The field holds kPriceFieldWidth characters; the spare room serves the
    // rewriting of a decimal part, which is cut to the field afterwards.
    std::array<char, 32> buf_{};
};

// Decimal prices: digits and one point; the whole part up to the largest
// one stored, and no more decimals than the price keeps exactly (see
// exact_price_decimals). The text the character would make is checked, so
// that inserting and typing over are judged alike.
bool PriceEditor::accepts_decimal(char c) const {
    if (!is_digit(c) && c != '.') return false;
    std::string candidate(buf_.data());
    const bool inserting = insert_ && length() < kPriceFieldWidth;
    if (inserting) {
        candidate.insert(static_cast<size_t>(pos_), 1, c);
    } else {
        if (pos_ == 0) candidate.clear();
        if (static_cast<size_t>(pos_) >= candidate.size()) candidate.resize(static_cast<size_t>(pos_), ' ');
        if (static_cast<size_t>(pos_) < candidate.size()) candidate[static_cast<size_t>(pos_)] = c;
        else candidate.push_back(c);
    }
    const size_t point = candidate.find('.');
    if (point != std::string::npos && candidate.find('.', point + 1) != std::string::npos) return false;
    const std::string whole = candidate.substr(0, point);
    const size_t decimals = point == std::string::npos ? 0 : candidate.size() - point - 1;
    if (whole.find_first_not_of("0123456789") != std::string::npos || whole.size() > 5) return false;
    const int64_t w = whole.empty() ? 0 : std::strtoll(whole.c_str(), nullptr, 10);
    if (w > kLargestStoredWhole) return false;
    return decimals <= static_cast<size_t>(exact_price_decimals(w));
}

bool PriceEditor::accepts(char c) const {
    if (launch_settings().decimal_price_entry != 0) return accepts_decimal(c);
    const char* text = buf_.data();
    const int p = pos_;
    // Typing over the first position starts a new text (see place): the
    // text about to be discarded does not count, so that ".5" can be typed
    // over "12 3/8".
    const bool starts_anew = p == 0 && !(insert_ && length() < kPriceFieldWidth);
    const bool blank = !starts_anew && has(' '), slash = !starts_anew && has('/'), point = !starts_anew && has('.');
    if (!is_digit(c) && c != ' ' && c != '/' && c != '.') return false;
    if (c == ' ' && (blank || point || p == 0)) return false;
    if (c == '/' && (slash || point || p == 0)) return false;
    if (c == '.' && (slash || point || blank)) return false;
    if (c == '/') {
        // The numerator: one digit after the start or a blank, else two.
        const std::string numerator =
            (p == 1 || text[p - 2] == ' ') ? std::string(text + p - 1, 1) : std::string(text + p - 2, 2);
        return txt_find(numerator.c_str(), kOddNumerators) >= 0;
    }
    if (is_digit(c) && p > 0) {
        const char b1 = text[p - 1];
        const char b2 = p >= 2 ? text[p - 2] : '\0';
        const char b3 = p >= 3 ? text[p - 3] : '\0';
        auto in = [c](const char* set) { return std::strchr(set, c) != nullptr; };
        if (b1 == ' ' && !in("13579")) return false;
        if (b1 == '/') {
            if (b2 == '1' && !in("1248")) return false;
            if (b2 == '3' && !in("148")) return false;
            if ((b2 == '5' || b2 == '7') && c != '1' && c != '8') return false;
        }
        if (is_digit(b1) && p > 1) {
            if (b2 == ' ' && b1 == '1' && !in("1356")) return false;
            if (b2 == '/' && b1 == '1' && c != '6') return false;
            // At most four whole digits and three decimals.
            if (is_digit(b2) && ((p - 2 > 1 && !point) || (point && b3 != '.'))) return false;
        }
    }
    return true;
}

// Halves, quarters and eighths are complete with their one denominator
// digit; a 1 waits for the 6 of sixteenths.
bool PriceEditor::completes_fraction(char c) const {
    const int p = pos_;
    if (p < 2 || buf_[p - 1] != '/') return false;
    const char b2 = buf_[p - 2];
    return (b2 == '1' || b2 == '3' || b2 == '5' || b2 == '7') && c != '1';
}

void PriceEditor::place(char c) {
    char* text = buf_.data();
    const int len = length();
    if (insert_ && len < kPriceFieldWidth) {
        txt_insert_fill(pos_, 1, c, text);
    } else {
        insert_ = false;
        if (pos_ == 0) text[0] = '\0';
        const bool extends = pos_ >= length();
        text[pos_] = c;
        if (extends) text[pos_ + 1] = '\0';
    }
    ++pos_;
}

// A decimal part becomes the nearest number of sixteenths, reduced. A part
// that rounds to a whole sixteen sixteenths is carried into the whole
// number (7.97 becomes 8), since "1/1" is no price text the check accepts.
void PriceEditor::decimal_to_sixteenths() {
    char* text = buf_.data();
    char* dot = std::strchr(text, '.');
    if (dot == nullptr) return;
    // Read with "." as the point whatever the locale's decimal point is.
    double x = 0.0;
    std::from_chars(dot, dot + std::strlen(dot), x);
    long n = static_cast<long>(std::trunc(x * 10000.0 / 625.0 + 0.5));
    long d = 16;
    while (n > 0 && n % 2 == 0) {
        n /= 2;
        d /= 2;
    }
    const std::string whole(text, static_cast<size_t>(dot - text));
    std::string out = whole;
    if (n > 0 && whole.size() < 6) {
        if (d == 1) {
            out = std::to_string((whole.empty() ? 0L : std::strtol(whole.c_str(), nullptr, 10)) + n);
        } else {
            if (!whole.empty()) out += ' ';
            out += std::to_string(n) + "/" + std::to_string(d);
        }
    }
    copy_to_buffer(std::span<char>(text, kPriceFieldWidth + 1), out);
}

// The prompt, the field in entry colours and the caller's text.
void PriceEditor::start() {
    show_field_prompt(prompt_);
    const ColourPair entry = colour_role(ColourRole::entry);
    blank_cells(entry);
    copy_to_buffer(std::span<char>(buf_.data(), kPriceFieldWidth + 1),
                   std::string_view(caller_.data(), caller_.size()));
    draw_text(entry);
    kbd_flush();
}

void PriceEditor::type_char(KeyCode& key, bool) {
    const ColourPair entry = colour_role(ColourRole::entry);
    const char c = static_cast<char>(key.code);
    if (pos_ >= kPriceFieldWidth || !accepts(c)) {
        snd_beep();
        return;
    }
    const bool complete = completes_fraction(c);
    place(c);
    if (pos_ == 1) blank_cells(entry);
    draw_text(entry);
    if (pos_ >= kPriceFieldWidth || complete) leave_ = true;
}

// The text as left: a decimal part in sixteenths, then the check. True with
// the price when the text is empty (0) or valid; a refused text is emptied
// for editing again, whatever key ended it, since an empty field can always
// be left.
bool PriceEditor::finish_text(float& price) {
    if (launch_settings().decimal_price_entry != 0) return finish_decimal_text(price);
    decimal_to_sixteenths();
    if (buf_[0] == '\0') {
        price = 0.0f;
        return true;
    }
    if (check_price_entry(price, buf_.data()) == kPriceOk) return true;
    snd_beep();
    buf_[0] = '\0';
    pos_ = 0;
    blank_cells(colour_role(ColourRole::entry));
    leave_ = false;
    return false;
}

// A decimal price is taken as typed. (A fraction of 0.0256, 0.0512, ...
// 0.9984 is stored one ten-thousandth away by the codec, as every writer of
// the price form stores it; its texts show it as typed.)
bool PriceEditor::finish_decimal_text(float& price) {
    const std::string_view text = trim(buf_.data());
    if (text.empty() || text == ".") {
        buf_[0] = '\0';
        price = 0.0f;
        return true;
    }
    price = static_cast<float>(price_from_text(text));
    return true;
}

// The field in data colours, the text back to the caller, the prompt row cleared.
void PriceEditor::end() {
    const ColourPair data = colour_role(ColourRole::data);
    blank_cells(data);
    draw_text(data);
    if (!caller_.empty()) copy_to_buffer(caller_, std::string_view(buf_.data()));
    end_field_prompt();
}

double PriceEditor::run(int16_t& extended, uint16_t& key_out) {
    start();
    KeyCode key{};
    float price = 0.0f;
    do {
        key = read_keys();
    } while (!finish_text(price));
    end();
    extended = key.extended;
    key_out = key.code;
    return static_cast<double>(price);
}

}  // namespace

double edit_price(int16_t row, int16_t col, int16_t help, std::span<char> text, const char* prompt, int16_t& extended,
                  uint16_t& key) {
    PriceEditor editor(row, col, help, text, prompt);
    return editor.run(extended, key);
}
