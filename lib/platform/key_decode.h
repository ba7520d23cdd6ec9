// Key decoding for a terminal: the bytes a terminal sends, the key names of
// the curses library and typed characters, turned into the KeyCodes of the
// keyboard layer. Pure functions over tables, so that tests feed strings.
//
// Linux terminals send DEL (127) for Backspace and ^H (8) for
// Ctrl-Backspace, the reverse of the PC: DEL and the curses backspace key
// give 8 (Backspace), ^H gives 127 (Ctrl-Backspace, which deletes a record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/orb_types.h"

enum class DecodeStatus : uint8_t {
    key,         // `key` holds the key; `length` bytes were used
    ignored,     // `length` bytes make up something that is no key (Shift-Up, an unknown sequence,
                 // a character code page 437 lacks)
    incomplete,  // the bytes begin a sequence; wait for more (only when not `final`)
};

struct DecodedKey {
    DecodeStatus status = DecodeStatus::incomplete;
    KeyCode key{};
    size_t length = 0;
};

// Decodes the first key of `bytes`. With `final` the bytes are all there is
// for now (the escape delay has passed), so a lone Esc is Esc and a broken
// sequence is ignored; without it a prefix of a sequence is incomplete.
DecodedKey decode_key(std::span<const uint8_t> bytes, bool final = true);
DecodedKey decode_key(std::string_view bytes, bool final = true);

// A typed character (Unicode) as a key: control characters as themselves
// except DEL, ^H and ^C (see above; ^C gives 3 with the extended flag),
// code page 437 characters as their code; nothing for NUL, for characters
// outside code page 437 and for the glyph of code 127 (U+2302).
std::optional<KeyCode> decode_char(char32_t u);

// A key by the name curses gives it ("KEY_UP", "KEY_F(1)", "kLFT5", ...).
std::optional<KeyCode> decode_key_name(std::string_view name);

// The escape sequences of the xterm, Linux console and rxvt families that
// decode_key knows, for a backend that registers them with its library.
struct KeySequence {
    std::string_view bytes;
    KeyCode key;
};
std::span<const KeySequence> key_sequences();
