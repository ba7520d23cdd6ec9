#include "platform/key_decode.h"

#include <array>
#include <string>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace {

constexpr KeyCode ext(uint16_t scan) { return KeyCode{scan, 1}; }

constexpr KeySequence kSequences[] = {
    // Cursor keys, xterm normal and application mode.
    {"\x1b[A", ext(kScanUp)},
    {"\x1bOA", ext(kScanUp)},
    {"\x1b[B", ext(kScanDown)},
    {"\x1bOB", ext(kScanDown)},
    {"\x1b[C", ext(kScanRight)},
    {"\x1bOC", ext(kScanRight)},
    {"\x1b[D", ext(kScanLeft)},
    {"\x1bOD", ext(kScanLeft)},
    {"\x1b[H", ext(kScanHome)},
    {"\x1bOH", ext(kScanHome)},
    {"\x1b[F", ext(kScanEnd)},
    {"\x1bOF", ext(kScanEnd)},
    // Editing keypad, VT220 style (Linux console Home and End are 1~ and 4~,
    // rxvt's 7~ and 8~).
    {"\x1b[1~", ext(kScanHome)},
    {"\x1b[7~", ext(kScanHome)},
    {"\x1b[4~", ext(kScanEnd)},
    {"\x1b[8~", ext(kScanEnd)},
    {"\x1b[2~", ext(kScanIns)},
    {"\x1b[3~", ext(kScanDel)},
    {"\x1b[5~", ext(kScanPgUp)},
    {"\x1b[6~", ext(kScanPgDn)},
    // Ctrl with cursor and editing keys: xterm modifier 5, then rxvt.
    {"\x1b[1;5D", ext(kScanCtrlLeft)},
    {"\x1bOd", ext(kScanCtrlLeft)},
    {"\x1b[1;5C", ext(kScanCtrlRight)},
    {"\x1bOc", ext(kScanCtrlRight)},
    {"\x1b[1;5H", ext(kScanCtrlHome)},
    {"\x1b[1;5~", ext(kScanCtrlHome)},
    {"\x1b[7^", ext(kScanCtrlHome)},
    {"\x1b[1;5F", ext(kScanCtrlEnd)},
    {"\x1b[4;5~", ext(kScanCtrlEnd)},
    {"\x1b[8^", ext(kScanCtrlEnd)},
    {"\x1b[5;5~", ext(kScanCtrlPgUp)},
    {"\x1b[5^", ext(kScanCtrlPgUp)},
    {"\x1b[6;5~", ext(kScanCtrlPgDn)},
    {"\x1b[6^", ext(kScanCtrlPgDn)},
    // Function keys: xterm, Linux console, VT220.
    {"\x1bOP", ext(59)},
    {"\x1b[[A", ext(59)},
    {"\x1b[11~", ext(59)},
    {"\x1bOQ", ext(60)},
    {"\x1b[[B", ext(60)},
    {"\x1b[12~", ext(60)},
    {"\x1bOR", ext(61)},
    {"\x1b[[C", ext(61)},
    {"\x1b[13~", ext(61)},
    {"\x1bOS", ext(62)},
    {"\x1b[[D", ext(62)},
    {"\x1b[14~", ext(62)},
    {"\x1b[[E", ext(63)},
    {"\x1b[15~", ext(63)},
    {"\x1b[17~", ext(64)},
    {"\x1b[18~", ext(65)},
    {"\x1b[19~", ext(66)},
    {"\x1b[20~", ext(67)},
    {"\x1b[21~", ext(68)},
    // Keypad Enter and the keypad operators in application mode (the mode
    // curses switches xterm, rxvt and tmux to): on the PC these keys give
    // their characters whatever NumLock says, so "+" on the keypad still
    // steps the portfolio views.
    {"\x1bOM", KeyCode{kCharEnter, 0}},
    {"\x1bOk", KeyCode{kCharPlus, 0}},
    {"\x1bOm", KeyCode{'-', 0}},
    {"\x1bOj", KeyCode{'*', 0}},
    {"\x1bOo", KeyCode{'/', 0}},
    // The keypad digits and point in application mode. A terminal sends
    // these only when NumLock makes them digits (without it the keys send
    // the cursor keys' sequences), so they give their characters; curses
    // would take some of them for the keypad corners.
    {"\x1bOp", KeyCode{'0', 0}},
    {"\x1bOq", KeyCode{'1', 0}},
    {"\x1bOr", KeyCode{'2', 0}},
    {"\x1bOs", KeyCode{'3', 0}},
    {"\x1bOt", KeyCode{'4', 0}},
    {"\x1bOu", KeyCode{'5', 0}},
    {"\x1bOv", KeyCode{'6', 0}},
    {"\x1bOw", KeyCode{'7', 0}},
    {"\x1bOx", KeyCode{'8', 0}},
    {"\x1bOy", KeyCode{'9', 0}},
    {"\x1bOn", KeyCode{'.', 0}},
};

struct NamedKey {
    std::string_view name;
    KeyCode key;
};

// curses key names: its own names for the standard keys, terminfo's
// extended names for Ctrl with the cursor keys.
constexpr NamedKey kCursesNames[] = {
    {"KEY_UP", ext(kScanUp)},
    {"KEY_DOWN", ext(kScanDown)},
    {"KEY_LEFT", ext(kScanLeft)},
    {"KEY_RIGHT", ext(kScanRight)},
    {"KEY_HOME", ext(kScanHome)},
    {"KEY_END", ext(kScanEnd)},
    {"KEY_PPAGE", ext(kScanPgUp)},
    {"KEY_NPAGE", ext(kScanPgDn)},
    {"KEY_IC", ext(kScanIns)},
    {"KEY_DC", ext(kScanDel)},
    {"KEY_A1", ext(kScanHome)},
    {"KEY_A3", ext(kScanPgUp)},  // keypad corners
    {"KEY_C1", ext(kScanEnd)},
    {"KEY_C3", ext(kScanPgDn)},
    {"KEY_FIND", ext(kScanHome)},
    {"KEY_SELECT", ext(kScanEnd)},  // VT220 Find and Select
    {"KEY_BACKSPACE", KeyCode{kCharBackspace, 0}},
    {"KEY_ENTER", KeyCode{kCharEnter, 0}},
    {"KEY_F(1)", ext(59)},
    {"KEY_F(2)", ext(60)},
    {"KEY_F(3)", ext(61)},
    {"KEY_F(4)", ext(62)},
    {"KEY_F(5)", ext(63)},
    {"KEY_F(6)", ext(64)},
    {"KEY_F(7)", ext(65)},
    {"KEY_F(8)", ext(66)},
    {"KEY_F(9)", ext(67)},
    {"KEY_F(10)", ext(68)},
    {"kLFT5", ext(kScanCtrlLeft)},
    {"kRIT5", ext(kScanCtrlRight)},
    {"kHOM5", ext(kScanCtrlHome)},
    {"kEND5", ext(kScanCtrlEnd)},
    {"kPRV5", ext(kScanCtrlPgUp)},
    {"kNXT5", ext(kScanCtrlPgDn)},
};

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    if (bytes.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (bytes[i] != static_cast<uint8_t>(prefix[i])) return false;
    return true;
}

// The bytes are a proper prefix of some known sequence.
bool prefix_of_sequence(std::span<const uint8_t> bytes) {
    for (const KeySequence& s : kSequences)
        if (s.bytes.size() > bytes.size() && starts_with(bytes, s.bytes.substr(0, bytes.size()))) return true;
    return false;
}

DecodedKey make(DecodeStatus status, KeyCode key, size_t length) { return DecodedKey{status, key, length}; }

DecodedKey decode_escape(std::span<const uint8_t> bytes, bool final) {
    // The longest known sequence at the start wins.
    const KeySequence* best = nullptr;
    for (const KeySequence& s : kSequences)
        if (starts_with(bytes, s.bytes) && (best == nullptr || s.bytes.size() > best->bytes.size())) best = &s;
    if (best != nullptr && !(!final && prefix_of_sequence(bytes.first(best->bytes.size()))))
        return make(DecodeStatus::key, best->key, best->bytes.size());
    if (!final && prefix_of_sequence(bytes)) return make(DecodeStatus::incomplete, {}, 0);
    if (best != nullptr) return make(DecodeStatus::key, best->key, best->bytes.size());
    if (bytes.size() == 1) {
        if (!final) return make(DecodeStatus::incomplete, {}, 0);
        return make(DecodeStatus::key, KeyCode{kCharEsc, 0}, 1);
    }
    if (bytes[1] == '[') {
        // An unknown control sequence (Shift-Up is ESC [ 1 ; 2 A): skip it up
        // to its final byte.
        for (size_t i = 2; i < bytes.size(); ++i)
            if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return make(DecodeStatus::ignored, {}, i + 1);
        if (!final) return make(DecodeStatus::incomplete, {}, 0);
        return make(DecodeStatus::ignored, {}, bytes.size());
    }
    if (bytes[1] == 'O') {
        if (bytes.size() >= 3) return make(DecodeStatus::ignored, {}, 3);
        if (!final) return make(DecodeStatus::incomplete, {}, 0);
        return make(DecodeStatus::ignored, {}, bytes.size());
    }
    // Esc followed by something else (Esc typed twice, or Alt with a key):
    // the Esc on its own, the rest decoded next.
    return make(DecodeStatus::key, KeyCode{kCharEsc, 0}, 1);
}

}  // namespace

std::optional<KeyCode> decode_char(char32_t u) {
    switch (u) {
    case 0: return std::nullopt;
    case 3: return KeyCode{3, 1};
    case 8: return KeyCode{kCharCtrlBackspace, 0};
    case 127: return KeyCode{kCharBackspace, 0};
    default: break;
    }
    if (u < 0x20) return KeyCode{static_cast<uint16_t>(u), 0};
    int code = cp437_from_unicode(u);
    // Code 127 shows as a glyph (⌂), but as a key it is Ctrl-Backspace, which
    // deletes a record: only the byte the terminal sends for it counts.
    if (code < 0 || code == kCharCtrlBackspace) return std::nullopt;
    return KeyCode{static_cast<uint16_t>(code), 0};
}

DecodedKey decode_key(std::span<const uint8_t> bytes, bool final) {
    if (bytes.empty()) return make(DecodeStatus::incomplete, {}, 0);
    const uint8_t b0 = bytes[0];
    if (b0 == 0x1B) return decode_escape(bytes, final);
    if (b0 >= 0x80) {
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        char32_t u;
        size_t used = utf8_next(text, 0, u);
        if (u == 0xFFFD && used == 1) {
            // A truncated character may still be completed.
            size_t want = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
            bool continuation_so_far = true;
            for (size_t i = 1; i < bytes.size(); ++i) continuation_so_far &= (bytes[i] & 0xC0) == 0x80;
            if (!final && want > bytes.size() && continuation_so_far) return make(DecodeStatus::incomplete, {}, 0);
            return make(DecodeStatus::ignored, {}, 1);
        }
        auto key = decode_char(u);
        return key ? make(DecodeStatus::key, *key, used) : make(DecodeStatus::ignored, {}, used);
    }
    auto key = decode_char(b0);
    return key ? make(DecodeStatus::key, *key, 1) : make(DecodeStatus::ignored, {}, 1);
}

DecodedKey decode_key(std::string_view bytes, bool final) {
    return decode_key(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), final);
}

std::optional<KeyCode> decode_key_name(std::string_view name) {
    for (const NamedKey& k : kCursesNames)
        if (k.name == name) return k.key;
    return std::nullopt;
}

std::span<const KeySequence> key_sequences() { return kSequences; }
