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

// The text without the blanks, tabs and carriage returns at either end.
std::string_view trim(std::string_view text);
