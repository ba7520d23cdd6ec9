// Small text helpers shared by every layer: the copy of a text into a
// fixed-size buffer, the text of such a buffer, the digit test, ASCII case
// and the trim of a text line.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Copies `text`, up to its first zero byte, into `target` cut to leave room
// for the terminator, and fills the rest of `target` with zeros, so that a
// record field or file block holds no stale bytes after the text. Returns
// the characters copied; an empty target is left alone.
size_t copy_to_buffer(std::span<char> target, std::string_view text);
// The same for a zero-terminated text; nullptr counts as an empty text.
size_t copy_to_buffer(std::span<char> target, const char* text);

// The text up to its end or its first zero byte (a fixed buffer's text);
// nullptr reads as an empty text.
std::string_view up_to_zero(std::string_view text);
std::string_view up_to_zero(const char* text);

// '0' to '9' only, whatever the locale.
inline constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// ASCII letters in the other case, whatever the locale; other bytes as they are.
inline constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// True when the texts are the same but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);
// The text with its ASCII letters in upper case.
std::string ascii_upper_text(std::string_view text);

// A control byte (below 32, or 127) as a blank; other bytes as they are.
// Texts from the files (a ticker, a name, a description) may hold any byte,
// and a control byte would reach a printer or a log as a command (a line
// feed, a form feed, an escape sequence).
inline constexpr char control_as_blank(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f ? ' ' : c;
}
// The text with every control byte as a blank.
std::string controls_as_blanks(std::string_view text);

// The text without the blanks, tabs and carriage returns at either end.
std::string_view trim(std::string_view text);

// A CSV cell as RFC 4180 writes it: in double quotes, each quote doubled,
// when it holds a comma, a quote, a line break, or a blank at either end (so
// that a reader that trims cells keeps it); as it is otherwise.
std::string csv_cell(std::string_view text);
