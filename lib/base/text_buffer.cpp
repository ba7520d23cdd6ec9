/*
 * Text helpers that work on bytes and ASCII letters, independent of the locale. Those returning a
 * view point into the caller's text, which must outlive the result.
 */
#include "base/text_buffer.h"

#include <algorithm>

std::string_view up_to_zero(std::string_view text) {
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

std::string_view up_to_zero(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

size_t copy_to_buffer(std::span<char> target, std::string_view text) {
    if (target.empty()) return 0;
    text = up_to_zero(text);
    // One place is kept for the terminator: a target of 5 takes ABCD from ABCDEFG and returns 4.
    const size_t n = std::min(text.size(), target.size() - 1);
    std::copy_n(text.data(), n, target.data());
    std::fill(target.begin() + static_cast<std::ptrdiff_t>(n), target.end(), '\0');
    return n;
}

size_t copy_to_buffer(std::span<char> target, const char* text) { return copy_to_buffer(target, up_to_zero(text)); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim(std::string_view text) {
    // A carriage return counts as blank, so lines ending in CR LF and split at the line feed lose
    // it here. A line feed itself is not trimmed.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string controls_as_blanks(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = control_as_blank(c);
    return out;
}

std::string ascii_upper_text(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = ascii_upper(c);
    return s;
}

std::string csv_cell(std::string_view text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // An inner quote is written twice, so a "b" becomes "a ""b""" with the outer quotes.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}
