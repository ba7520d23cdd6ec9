/*
 * Turns key scripts into a queue of keys and plays a terminal from memory. parse_key_script walks
 * the text, hands braced items to parse_braced and yields the keys that add_keys appends to the
 * queue. From there read_key, read_key_within and flush_keys take them off the front, and
 * front_waiting decides for the latter two whether the front key counts as typed yet. That depends
 * on a virtual clock: now_ms_ is the present, base_ms_ the moment from which the front key's delay
 * counts, so code that removes a key must also move base_ms_. The row and cell readers look at the
 * live cell buffer, while the recorded screens are copies taken from show.
 */
#include "platform/virtual_terminal.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace {

struct NamedKey {
    std::string_view name;
    KeyCode key;
};

// The names of the script notation; the first name of a key is the one
// key_name gives back.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", {13, 0}},
    {"Esc", {27, 0}},
    {"Escape", {27, 0}},
    {"Tab", {9, 0}},
    {"Space", {32, 0}},
    {"Backspace", {8, 0}},
    {"Ctrl-Backspace", {127, 0}},
    {"Ctrl-Enter", {10, 0}},
    {"Up", {kScanUp, 1}},
    {"Down", {kScanDown, 1}},
    {"Left", {kScanLeft, 1}},
    {"Right", {kScanRight, 1}},
    {"Home", {kScanHome, 1}},
    {"End", {kScanEnd, 1}},
    {"PgUp", {kScanPgUp, 1}},
    {"PgDn", {kScanPgDn, 1}},
    {"Ins", {kScanIns, 1}},
    {"Insert", {kScanIns, 1}},
    {"Del", {kScanDel, 1}},
    {"Delete", {kScanDel, 1}},
    {"Ctrl-Left", {kScanCtrlLeft, 1}},
    {"Ctrl-Right", {kScanCtrlRight, 1}},
    {"Ctrl-Home", {kScanCtrlHome, 1}},
    {"Ctrl-End", {kScanCtrlEnd, 1}},
    {"Ctrl-PgUp", {kScanCtrlPgUp, 1}},
    {"Ctrl-PgDn", {kScanCtrlPgDn, 1}},
    {"Ctrl-C", {3, 1}},
    {"Ctrl-Break", {3, 1}},
    {"F1", {59, 1}},
    {"F2", {60, 1}},
    {"F3", {61, 1}},
    {"F4", {62, 1}},
    {"F5", {63, 1}},
    {"F6", {64, 1}},
    {"F7", {65, 1}},
    {"F8", {66, 1}},
    {"F9", {67, 1}},
    {"F10", {68, 1}},
    {"Plus", {'+', 0}},
    {"LBrace", {'{', 0}},
    {"RBrace", {'}', 0}},
};

// Compares without regard to case. The length test comes first so that b[i] stays in range, and
// the casts are needed because tolower is undefined for a negative char.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool starts_with_name(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_name(text.substr(0, prefix.size()), prefix);
}

// Accepts the text only if the number fills it to the end: "12" passes, "12x" and an overflowing
// number fail. A leading minus is accepted, so callers check the range themselves. On failure
// value may already have been changed ("12x" leaves 12).
bool parse_number(std::string_view text, int& value) {
    if (text.empty()) return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && p == text.data() + text.size();
}

// One braced item without its braces (and without a repeat count).
bool parse_braced(std::string_view name, ScriptKey& out, bool& marker, std::string& error) {
    marker = false;
    // The table is searched before the patterns below: {Ctrl-C} must give the extended 3 found
    // here, where the Ctrl-letter rule would give a plain 3.
    for (const NamedKey& k : kNamedKeys)
        if (same_name(name, k.name)) {
            out.key = k.key;
            return true;
        }
    int n = 0;
    if (same_name(name, "Ahead")) {
        marker = true;
        out.arrival = ScriptKey::Arrival::ahead;
        return true;
    }
    // The prefix test runs before substr, which would throw on a name shorter than 6. A bad or
    // negative number is not reported here but falls through to the unknown-name error at the end.
    if (starts_with_name(name, "After-") && parse_number(name.substr(6), n) && n >= 0) {
        marker = true;
        out.arrival = ScriptKey::Arrival::after;
        out.after_ms = n;
        return true;
    }
    if (starts_with_name(name, "Chr-") && parse_number(name.substr(4), n) && n >= 0 && n <= 255) {
        out.key = KeyCode{static_cast<uint16_t>(n), 0};
        return true;
    }
    if (starts_with_name(name, "Scan-") && parse_number(name.substr(5), n) && n >= 0 && n <= 255) {
        out.key = KeyCode{static_cast<uint16_t>(n), 1};
        return true;
    }
    if (starts_with_name(name, "Resize-")) {
        // The script gives columns first, TerminalSize rows first: {Resize-100x40} becomes
        // TerminalSize{40, 100}. Either number outside 1 to 1000 ends in the unknown-name error.
        const std::string_view size = name.substr(7);
        const size_t x = size.find_first_of("xX");
        int cols = 0, rows = 0;
        if (x != std::string_view::npos && parse_number(size.substr(0, x), cols) &&
            parse_number(size.substr(x + 1), rows) && cols > 0 && rows > 0 && cols <= 1000 && rows <= 1000) {
            out.key = kKeyResize;
            out.resize = TerminalSize{rows, cols};
            return true;
        }
    }
    if (name.size() == 6 && starts_with_name(name, "Ctrl-") && std::isalpha(static_cast<unsigned char>(name[5]))) {
        // '@' is the character just before 'A', so A gives 65 - 64 = 1 and Z gives 26; a
        // lower-case letter is raised first to give the same code.
        out.key = KeyCode{static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(name[5])) - '@'), 0};
        return true;
    }
    error = "unknown key name {" + std::string(name) + "}";
    return false;
}

}  // namespace

// Works from left to right, carrying a marker's arrival in pending until a key takes it. The first
// error drops the keys parsed so far, so a caller gets the whole script or nothing.
std::optional<std::vector<ScriptKey>> parse_key_script(std::string_view script, std::string* error) {
    std::vector<ScriptKey> keys;
    ScriptKey pending;  // arrival set by a marker, for the next key
    std::string message;
    auto fail = [&](std::string text) -> std::optional<std::vector<ScriptKey>> {
        if (error != nullptr) *error = "key script \"" + std::string(script) + "\": " + text;
        return std::nullopt;
    };
    // Clearing pending inside the loop gives the marker to the first repeat only: {Ahead}{Down*3}
    // yields one Down typed ahead and two typed on read. With a count of 0 the loop does not run
    // and the marker stays for the next key.
    auto push = [&](KeyCode key, int count) {
        for (int i = 0; i < count; ++i) {
            ScriptKey k = pending;
            k.key = key;
            keys.push_back(k);
            pending = ScriptKey{};  // a marker holds for one key only
        }
    };
    size_t pos = 0;
    while (pos < script.size()) {
        if (script[pos] == '{') {
            size_t close = script.find('}', pos + 1);
            if (close == std::string_view::npos) return fail("missing } after column " + std::to_string(pos));
            std::string_view item = script.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            int count = 1;
            // The count follows the last star: {Down*12} splits into "Down" and 12. The item is
            // cut only after the count has passed, so that the error message can show it in full.
            if (size_t star = item.rfind('*'); star != std::string_view::npos) {
                if (!parse_number(item.substr(star + 1), count) || count < 0 || count > 10000)
                    return fail("bad repeat count in {" + std::string(item) + "}");
                item = item.substr(0, star);
            }
            ScriptKey parsed = pending;
            bool marker = false;
            if (!parse_braced(item, parsed, marker, message)) return fail(message);
            if (marker) {
                pending.arrival = parsed.arrival;
                pending.after_ms = parsed.after_ms;
            } else {
                // push copies pending and replaces just the key, so the size of a {Resize-CxR} has
                // to travel through pending to reach the queue.
                pending.resize = parsed.resize;
                push(parsed.key, count);
            }
            continue;
        }
        char32_t u;
        pos += utf8_next(script, pos, u);
        // Control characters keep their own code instead of going through the code page lookup, so
        // a line break inside a script is the key 10. A negative result of the lookup means the
        // character has no code.
        int code = u < 0x20 || u == 0x7F ? static_cast<int>(u) : cp437_from_unicode(u);
        if (code < 0)
            return fail("character U+" + std::to_string(static_cast<uint32_t>(u)) + " is not in code page 437");
        push(KeyCode{static_cast<uint16_t>(code), 0}, 1);
    }
    return keys;
}

// Tries the table, then a plain character, then a Ctrl letter, then the bare number. The table
// going first makes code 8 {Backspace} and not {Ctrl-H}. Plus and Space are passed over there so
// that they come out as the characters themselves, while the braces keep their names because a
// bare one would read as script notation.
std::string key_name(KeyCode key) {
    for (const NamedKey& k : kNamedKeys)
        if (k.key == key && k.name != "Plus" && k.name != "Space") return "{" + std::string(k.name) + "}";
    if (key.extended == 0 && key.code >= 32 && key.code < 127) return std::string(1, static_cast<char>(key.code));
    if (key.extended == 0 && key.code >= 1 && key.code <= 26)
        return std::string("{Ctrl-") + static_cast<char>('A' + key.code - 1) + "}";
    return (key.extended ? "{Scan-" : "{Chr-") + std::to_string(key.code) + "}";
}

VirtualTerminal::VirtualTerminal() = default;

VirtualTerminal::VirtualTerminal(std::string_view script) { set_keys(script); }

VirtualTerminal::~VirtualTerminal() {
    // Without this the backend would keep pointing at a destroyed object. The comparison leaves
    // alone another terminal that has been installed since.
    if (&terminal() == this) use_terminal(nullptr);
}

// The old keys go before the new script is parsed, so a bad script leaves the queue empty.
void VirtualTerminal::set_keys(std::string_view script) {
    keys_.clear();
    add_keys(script);
}

void VirtualTerminal::add_keys(std::string_view script) {
    std::string error;
    auto parsed = parse_key_script(script, &error);
    if (!parsed) {
        script_error_ = error;
        std::fprintf(stderr, "virtual terminal: %s\n", error.c_str());
        return;
    }
    // With no key left, a leading {After-N} counts from now, when the script is given. With keys
    // still queued the base must stay, since the front key is already counting from it.
    if (keys_.empty()) base_ms_ = now_ms_;
    keys_.insert(keys_.end(), parsed->begin(), parsed->end());
}

// Works in 64 bits: 10:30:15.50 gives 37815500 ms. The base moves along, or the jump of the clock
// would make a queued {After-N} key due far too early or too late.
void VirtualTerminal::set_time(ClockTime t) {
    now_ms_ = ((t.hours * 60LL + t.minutes) * 60 + t.seconds) * 1000 + t.hundredths * 10LL;
    base_ms_ = now_ms_;
}

void VirtualTerminal::set_time(int hours, int minutes, int seconds, int hundredths) {
    set_time(ClockTime{static_cast<int16_t>(hours), static_cast<int16_t>(minutes), static_cast<int16_t>(seconds),
                       static_cast<int16_t>(hundredths)});
}

std::string VirtualTerminal::row_text(int row) { return text_at(row, 0, kScreenCols); }

std::string VirtualTerminal::row_utf8(int row) { return cp437_to_utf8(row_text(row)); }

std::array<uint8_t, kScreenCols> VirtualTerminal::row_attributes(int row) {
    std::array<uint8_t, kScreenCols> out{};
    for (int c = 0; c < kScreenCols; ++c) out[static_cast<size_t>(c)] = attr_at(row, c);
    return out;
}

std::string VirtualTerminal::screen_utf8() {
    std::string out;
    for (int r = 0; r < kScreenRows; ++r) {
        if (r > 0) out += '\n';
        out += row_utf8(r);
    }
    return out;
}

// Where screen_cell gives no cell the result is 0, so text_at still returns the full length, with
// NUL bytes in those places.
uint8_t VirtualTerminal::char_at(int row, int col) {
    const Cell* c = screen_cell(row, col);
    return c != nullptr ? c->ch : 0;
}

uint8_t VirtualTerminal::attr_at(int row, int col) {
    const Cell* c = screen_cell(row, col);
    return c != nullptr ? c->attr : 0;
}

std::string VirtualTerminal::text_at(int row, int col, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) out += static_cast<char>(char_at(row, col + i));
    return out;
}

// Looks at the front key alone, since keys arrive in script order: one typed ahead stays hidden
// behind one that is not yet due. With a base of 1000 and {After-250} the key waits from 1250 on.
bool VirtualTerminal::front_waiting() const {
    if (keys_.empty()) return false;
    const ScriptKey& k = keys_.front();
    switch (k.arrival) {
    case ScriptKey::Arrival::on_read: return false;
    case ScriptKey::Arrival::ahead: return true;
    case ScriptKey::Arrival::after: return now_ms_ >= base_ms_ + k.after_ms;
    }
    return false;
}

void VirtualTerminal::show(const ScreenState& screen) {
    // read_key records this copy, not the live cells, so changes the program made but did not show
    // are absent from screens_at_reads.
    last_shown_ = screen.cells;
    ++shows_;
    if (record_shows_ && shown_.size() < kMaxRecordedShows) shown_.push_back(screen.cells);
}

KeyCode VirtualTerminal::read_key() {
    // Recorded before the test for an empty queue, so reads past the end of the script leave their
    // screen and picture too.
    if (screens_.size() < kMaxRecordedReads) screens_.push_back(last_shown_);
    if (pictures_.size() < kMaxRecordedPictures) pictures_.push_back(picture_);
    if (keys_.empty()) {
        ++overrun_reads_;
        if (overrun_reads_ == 1)
            std::fprintf(stderr,
                         "virtual terminal: the program read a key past the end of its key script "
                         "(%zu keys read); Esc is returned so that it can unwind\n",
                         keys_read_);
        // The first 100 overrun reads return Esc; the 101st aborts, which ends a program that
        // loops without heeding Esc.
        if (overrun_reads_ > kMaxOverrunReads) {
            std::fprintf(stderr, "virtual terminal: %d reads past the end of the key script; aborting\n",
                         overrun_reads_);
            std::abort();
        }
        return KeyCode{27, 0};
    }
    ScriptKey k = keys_.front();
    keys_.pop_front();
    // The read waits for a key not yet due by moving the clock to its time: base 1000, {After-250}
    // and now 1100 give 1250. If now is already 1400 the clock stays, as it must not run
    // backwards.
    if (k.arrival == ScriptKey::Arrival::after && now_ms_ < base_ms_ + k.after_ms) now_ms_ = base_ms_ + k.after_ms;
    base_ms_ = now_ms_;
    ++keys_read_;
    // The size changes at the moment the key is read, so a program that gets kKeyResize and asks
    // size() sees the new one.
    if (k.key == kKeyResize) size_ = k.resize;
    return k.key;
}

bool VirtualTerminal::key_waiting() { return front_waiting(); }

// Only an {After-N} key not yet due takes time. Due at 1250 with now at 1000, a wait of 100 moves
// the clock to 1100 and returns false with key untouched; a wait of 300 stops at 1250 and reads
// the key. The base stays after a failed wait, so repeated waits add up. An empty queue goes to
// read_key and counts as an overrun.
bool VirtualTerminal::read_key_within(int milliseconds, KeyCode& key) {
    if (!keys_.empty() && keys_.front().arrival == ScriptKey::Arrival::after && !front_waiting()) {
        const int64_t due = base_ms_ + keys_.front().after_ms;
        now_ms_ = std::min(due, now_ms_ + std::max(milliseconds, 0));
        if (!front_waiting()) return false;
    }
    key = read_key();
    return true;
}

// Stops at the first key not waiting and leaves the rest. Since each removal sets the base to now,
// in {Ahead}a{After-50}b the a is dropped and b comes 50 ms after the flush.
void VirtualTerminal::flush_keys() {
    while (front_waiting()) {
        keys_.pop_front();
        ++keys_flushed_;
        base_ms_ = now_ms_;
    }
}

void VirtualTerminal::tone(int16_t frequency, int16_t ticks) { tones_.push_back(RecordedTone{frequency, ticks}); }

ClockTime VirtualTerminal::time_of_day() {
    // Uses now_ms(), which wraps at midnight and so keeps the hours below 24, while now_ms_ itself
    // runs on and stays comparable with base_ms_. 37815500 ms is 3781550 hundredths: 10 h, 30 min,
    // 15 s, 50.
    const int64_t cs = now_ms() / 10;
    return ClockTime{static_cast<int16_t>(cs / 360000), static_cast<int16_t>(cs / 6000 % 60),
                     static_cast<int16_t>(cs / 100 % 60), static_cast<int16_t>(cs % 100)};
}

void VirtualTerminal::pause(int milliseconds) {
    if (milliseconds > 0) now_ms_ += milliseconds;
}

// Keeps a copy, so the caller's picture need not outlive the call. Null also empties the copy,
// because read_key records picture_ without asking whether one is shown.
void VirtualTerminal::show_picture(const TerminalPicture* picture) {
    picture_shown_ = picture != nullptr;
    if (picture != nullptr) {
        picture_ = *picture;
        ++pictures_shown_;
    } else {
        picture_ = TerminalPicture{};
    }
}

std::string VirtualTerminal::picture_row_utf8(int row) const {
    std::string out;
    // The row is never narrower than the screen, but grows with a wider picture. The bounds are
    // checked before at() is called, so a row outside the picture falls back to the cells.
    const int cols = picture_shown_ ? std::max(picture_.cols, kScreenCols) : kScreenCols;
    for (int c = 0; c < cols; ++c) {
        if (picture_shown_ && row >= 0 && row < picture_.rows && c < picture_.cols)
            append_utf8(out, picture_.at(row, c).ch);
        else append_utf8(out, cp437_to_unicode(char_at(row, c)));
    }
    return out;
}

void use_virtual_terminal(VirtualTerminal& vt) { use_terminal(&vt); }
