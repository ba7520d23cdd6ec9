/*
 * Converts between the plain-text source of a message file and page specs in memory, and reads
 * compiled files back into the same specs. Parsing goes line by line into a draft of one page; the
 * next page line or the end of the text checks the draft, pads its sections and moves it to the
 * caller's list. The formatter turns specs into source again, leaving out padding that a later
 * parse puts back. The first mistake stops a parse and leaves a reason and a line number in the
 * error record shared with the caller.
 */
#include "help/message_source.h"

#include <algorithm>
#include <charconv>
#include <set>
#include "base/text_buffer.h"

namespace {

// The result is false in every case, so a check can record its error and leave in one return
// statement.
bool fail(MessageSourceError& error, int line, std::string message) {
    error.line = line;
    error.message = std::move(message);
    return false;
}

// The -1 for other characters lets unescape use the same function to test a digit and to convert
// it.
int hex_digit(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the escapes \\, \" and \xNN. False on a bad escape.
bool unescape(std::string_view s, std::string& out, std::string& why) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 1 >= s.size()) {
            why = "a backslash at the end of the text (write \\\\ for one backslash)";
            return false;
        }
        char c = s[++i];
        if (c == '\\' || c == '"') {
            // Here i stands on the x, so both digits exist only if i + 2 is still inside the text.
            // For \x41 the byte is 4 * 16 + 1 = 65, and i then skips the two digits.
            out.push_back(c);
        } else if (c == 'x' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
            i += 2;
        } else {
            why = "unknown escape \\" + std::string(1, c) + " (use \\\\, \\\" or \\xNN)";
            return false;
        }
    }
    return true;
}

// Line breaks and carriage returns fall under the \xNN case, so a text holding them still takes
// one source line. Only titles ask for escaped quotes, because a text line has no closing quote to
// confuse.
std::string escape(std::string_view s, bool quote) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        // The unsigned copy keeps bytes from 0x80 up positive where char is signed; otherwise c >>
        // 4 could be a negative index. Byte 0x82 gives digits 8 and 2.
        auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (quote && c == '"') {
            out += "\\\"";
        } else if (c < 0x20 || c > 0x7E) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Reads whitespace-separated integers of a key's value.
bool read_numbers(std::string_view s, std::span<int> out) {
    for (int& v : out) {
        // from_chars does not skip leading blanks, so they are removed before each number.
        s = trim(s);
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // A missing number, a word or a value too large for int ends here.
        if (ec != std::errc{} || p == s.data()) return false;
        s.remove_prefix(static_cast<size_t>(p - s.data()));
    }
    // Anything left after the last number refuses the value, so "5 19 x" fails where two numbers
    // are wanted.
    return trim(s).empty();
}

// A quoted value: "..." with escapes inside.
bool read_quoted(std::string_view s, std::string& out, std::string& why) {
    s = trim(s);
    // The size test comes first because a lone quote would otherwise count as both the opening and
    // the closing one.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        why = "the value must be in double quotes";
        return false;
    }
    std::string_view inner = s.substr(1, s.size() - 2);
    // A quote inside must be escaped; an escaped final backslash ends the text.
    for (size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\') {
            // The character after a backslash is skipped unseen; whether the escape is a known one
            // is left to unescape.
            ++i;
        } else if (inner[i] == '"') {
            why = "a double quote inside the text must be written \\\"";
            return false;
        }
    }
    return unescape(inner, out, why);
}

// The page being collected, whose keys may come in any order before the text. The has_ flags are
// needed because 0 is a valid row, column and style, so the numbers alone cannot show that a key
// was given.
struct PageDraft {
    MessagePageSpec page_spec;
    int source_line = 0;
    bool has_rows = false, has_columns = false, has_style = false;
    bool has_title = false, has_title_line = false;
    std::string title;
    bool has_text = false;
};

// Runs once a page is complete, since its checks need keys that may have come in any order. Errors
// name the line of the page key, not the line being read at that moment.
bool finish(PageDraft& d, MessageSourceError& error) {
    auto& p = d.page_spec;
    if (!d.has_rows || !d.has_columns || !d.has_style)
        return fail(error, d.source_line, "page " + std::to_string(p.number) + " needs rows, columns and style");
    // With columns 6 73 the title may have 73 - 6 - 1 = 66 characters by this test. Only a title
    // key is measured; a title-line is not.
    if (static_cast<int>(d.title.size()) > p.right - p.left - 1)
        return fail(error, d.source_line,
                    "the title of page " + std::to_string(p.number) + " is wider than its window");
    // A given title-line wins over a title when the page has both.
    if (!d.has_title_line) p.title_line = msg_make_title_line(p.number, d.title);
    // A section break with no text after it leaves an empty last section. Dropping it makes the
    // section before it the last one, which then gets no padding.
    if (p.sections.size() > 1 && p.sections.back().empty()) p.sections.pop_back();
    // A page without text still gets one section, with no lines in it.
    if (p.sections.empty()) p.sections.emplace_back();
    // Pad every section but the last to whole windows.
    int v = msg_visible_rows(p.top, p.bottom);
    for (size_t i = 0; i + 1 < p.sections.size(); ++i) {
        auto& s = p.sections[i];
        // Rounds up to a multiple of v: with rows 5 19, v is 13, and 14 lines become (14 + 12) /
        // 13 * 13 = 26.
        size_t want = (s.size() + static_cast<size_t>(v) - 1) / static_cast<size_t>(v) * static_cast<size_t>(v);
        s.resize(std::max<size_t>(want, static_cast<size_t>(v)));
    }
    size_t lines = 0;
    for (const auto& s : p.sections) lines += s.size();
    // The stored count is a single byte. An explicit lines key replaces the counted number, so
    // this limit is not applied then.
    if (p.line_count < 0 && lines > 255)
        return fail(error, d.source_line,
                    "page " + std::to_string(p.number) + " has " + std::to_string(lines) +
                        " lines with its padding; a page holds at most 255");
    return true;
}

// Reads a message source line by line into page specs. Every step returns
// false with the error filled in when the line is refused.
class SourceParser {
public:
    SourceParser(std::vector<MessagePageSpec>& pages, MessageSourceError& error) : pages_(pages), error_(error) {}

    bool line(std::string_view raw, int line_no);
    bool end();

private:
    bool refuse(const std::string& message) { return fail(error_, line_no_, message); }
    bool text_line(std::string_view body);
    bool section_break();
    bool new_page(std::string_view value);
    bool page_key(std::string_view key, std::string_view value);
    bool title(std::string_view key, std::string_view value);
    bool finish_page();

    // Both references belong to the caller and must outlive the parser.
    std::vector<MessagePageSpec>& pages_;
    MessageSourceError& error_;
    std::set<int> numbers_;  // the page numbers given so far
    PageDraft d_;
    // Set by the first page key and never cleared, since each later page key starts another page
    // at once.
    bool in_page_ = false;
    int line_no_ = 0;
};

// A line: a text line ("| ..."), a blank or comment line, a section break
// ("--") or a key with its value.
bool SourceParser::line(std::string_view raw, int line_no) {
    line_no_ = line_no;
    // Lets sources with CR LF line ends parse like those with LF alone.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Tested on the untrimmed line, so the bar must stand in the first column and blanks at the
    // end of a text line are kept.
    if (!raw.empty() && raw.front() == '|') return text_line(raw.substr(1));
    const std::string_view s = trim(raw);
    // These lines change no state, so they may also stand between text lines without breaking a
    // section.
    if (s.empty() || s.front() == '#') return true;
    if (s == "--") return section_break();
    const size_t sp = s.find_first_of(" \t");
    const std::string_view key = s.substr(0, sp);
    const std::string_view value = sp == std::string_view::npos ? std::string_view{} : s.substr(sp + 1);
    // Handled before the two checks below because a page key is valid both before the first page
    // and after text lines.
    if (key == "page") return new_page(value);
    if (!in_page_) return refuse("\"" + std::string(key) + "\" before the first page");
    // Freezing the keys once text has begun keeps the columns that earlier lines were measured
    // against.
    if (d_.has_text) return refuse("\"" + std::string(key) + "\" after the text lines of the page");
    return page_key(key, value);
}

// One line of a page's text, escapes undone, that fits the window.
bool SourceParser::text_line(std::string_view body) {
    if (!in_page_) return refuse("a text line before the first page");
    if (!body.empty()) {
        if (body.front() != ' ') return refuse("a text line begins with \"| \"");
        body.remove_prefix(1);
    }
    std::string line, why;
    if (!unescape(body, line, why)) return refuse(why);
    // Length is measured after the escapes are undone, so \x82 counts as one character.
    if (line.size() > static_cast<size_t>(kMessageMaxLineLength)) return refuse("a line holds at most 84 characters");
    const int width = msg_text_columns(d_.page_spec.left, d_.page_spec.right);
    // Without columns yet the width is unknown and the test is skipped. Such a page cannot
    // succeed: a columns key after text is refused, and finish demands one.
    if (d_.has_columns && static_cast<int>(line.size()) > width)
        return refuse("the line has " + std::to_string(line.size()) + " characters; the window shows " +
                      std::to_string(width));
    if (d_.page_spec.sections.empty()) d_.page_spec.sections.emplace_back();
    d_.page_spec.sections.back().push_back(std::move(line));
    d_.has_text = true;
    return true;
}

bool SourceParser::section_break() {
    if (!in_page_) return refuse("a section break before the first page");
    // Refusing a break after nothing keeps every section but the last non-empty.
    if (d_.page_spec.sections.empty() || d_.page_spec.sections.back().empty())
        return refuse("a section break must follow a text line");
    d_.page_spec.sections.emplace_back();
    return true;
}

// "page N": the page before is finished and a new one begins.
bool SourceParser::new_page(std::string_view value) {
    // Must come before the draft is replaced, which would discard the previous page.
    if (in_page_ && !finish_page()) return false;
    d_ = PageDraft{};
    in_page_ = true;
    d_.source_line = line_no_;
    int n = 0;
    if (!read_numbers(value, std::span<int>(&n, 1)) || n < 1 || n > 65535)
        return refuse("page takes a number from 1 to 65535");
    if (!numbers_.insert(n).second) return refuse("page " + std::to_string(n) + " is given twice");
    d_.page_spec.number = n;
    return true;
}

// The window keys of a page: rows, columns, style, lines and the titles.
bool SourceParser::page_key(std::string_view key, std::string_view value) {
    if (key == "rows") {
        int v[2];
        // A difference of 2 leaves exactly one row inside the frame. The limits also make the
        // casts to a byte below exact.
        if (!read_numbers(value, v) || v[0] < 0 || v[1] > 24 || v[1] - v[0] < 2)
            return refuse("rows takes the top and bottom row, 0..24, with a text row between");
        d_.page_spec.top = static_cast<uint8_t>(v[0]);
        d_.page_spec.bottom = static_cast<uint8_t>(v[1]);
        d_.has_rows = true;
    } else if (key == "columns") {
        int v[2];
        if (!read_numbers(value, v) || v[0] < 0 || v[1] > 79 || v[1] - v[0] < 2)
            return refuse("columns takes the left and right column, 0..79, with a column between");
        d_.page_spec.left = static_cast<uint8_t>(v[0]);
        d_.page_spec.right = static_cast<uint8_t>(v[1]);
        d_.has_columns = true;
    } else if (key == "style") {
        int v = 0;
        if (!read_numbers(value, std::span<int>(&v, 1)) || v < 0 || v > 5)
            return refuse("style takes a frame style from 0 to 5");
        d_.page_spec.style = static_cast<uint8_t>(v);
        d_.has_style = true;
    } else if (key == "lines") {
        int v = 0;
        if (!read_numbers(value, std::span<int>(&v, 1)) || v < 0 || v > 255)
            return refuse("lines takes a number from 0 to 255");
        d_.page_spec.line_count = v;
    } else if (key == "title" || key == "title-line") {
        return title(key, value);
    } else {
        return refuse("unknown key \"" + std::string(key) + "\"");
    }
    return true;
}

// "title" gives the title that the title line is made from; "title-line"
// gives the whole line.
bool SourceParser::title(std::string_view key, std::string_view value) {
    std::string t, why;
    if (!read_quoted(value, t, why)) return refuse(why);
    if (key == "title") {
        // The fit to the window is checked in finish instead, as columns may follow the title.
        if (t.size() > static_cast<size_t>(kMessageTitleLength)) return refuse("a title holds at most 38 characters");
        d_.title = std::move(t);
        d_.has_title = true;
    } else {
        if (t.size() > static_cast<size_t>(kMessageMaxLineLength))
            return refuse("a title line holds at most 84 characters");
        d_.page_spec.title_line = std::move(t);
        d_.has_title_line = true;
    }
    return true;
}

// The spec is moved out, so the draft must be reset before it is used again; new_page does that.
bool SourceParser::finish_page() {
    if (!finish(d_, error_)) return false;
    pages_.push_back(std::move(d_.page_spec));
    return true;
}

// Has to be called after the last line, because no further page key comes to finish the last page.
bool SourceParser::end() {
    if (in_page_ && !finish_page()) return false;
    if (pages_.empty()) return fail(error_, 0, "the source holds no page");
    return true;
}

}  // namespace

// On failure the list still holds the pages finished before the mistake.
bool msg_parse_source(std::string_view text, std::vector<MessagePageSpec>& pages, MessageSourceError& error) {
    pages.clear();
    error = MessageSourceError{};
    SourceParser parser(pages, error);
    int line_no = 0;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view raw = text.substr(0, eol);
        // The last line may lack its line break; a break at the very end adds no extra empty line.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!parser.line(raw, ++line_no)) return false;
    }
    return parser.end();
}

bool msg_decompile(std::span<const uint8_t> file, std::vector<MessagePageSpec>& pages) {
    pages.clear();
    MessageBlockReader read = msg_memory_reader(file);
    int capacity = msg_page_capacity(read);
    if (capacity == 0) return false;
    for (int n = 1; n <= capacity; ++n) {
        MessagePage page;
        // Page numbers may have gaps, so an absent page is passed over instead of ending the loop.
        if (msg_load_page(read, n, page) != 1) continue;
        MessagePageSpec page_spec;
        page_spec.number = n;
        page_spec.top = page.entry.top;
        page_spec.bottom = page.entry.bottom;
        page_spec.left = page.entry.left;
        page_spec.right = page.entry.right;
        page_spec.style = page.entry.style;
        page_spec.title_line = page.title_line;
        // The stored count is kept even where it differs from the lines read; msg_format_source
        // then writes a lines key.
        page_spec.line_count = page.entry.line_count;
        std::vector<std::string> section;
        for (auto& line : page.lines) {
            section.push_back(line.text);
            if (line.ends_section()) {
                page_spec.sections.push_back(std::move(section));
                section.clear();
            }
        }
        // Keeps the lines of a section whose end marker was never reached, and gives a page
        // without text its one empty section, as finish does.
        if (!section.empty() || page_spec.sections.empty()) page_spec.sections.push_back(std::move(section));
        pages.push_back(std::move(page_spec));
    }
    return true;
}

std::string msg_format_source(const std::vector<MessagePageSpec>& pages) {
    std::string out;
    for (const auto& p : pages) {
        if (!out.empty()) out += "\n";
        out += "page " + std::to_string(p.number) + "\n";
        out += "rows " + std::to_string(p.top) + " " + std::to_string(p.bottom) + "\n";
        out += "columns " + std::to_string(p.left) + " " + std::to_string(p.right) + "\n";
        out += "style " + std::to_string(p.style) + "\n";
        std::string title = msg_title(p.title_line);
        // The short title form is used only if it rebuilds the very same line; otherwise the whole
        // line is written out.
        if (msg_make_title_line(p.number, title) == p.title_line) out += "title \"" + escape(title, true) + "\"\n";
        else out += "title-line \"" + escape(p.title_line, true) + "\"\n";

        // Drop the empty lines that the compiler's padding puts back.
        int v = msg_visible_rows(p.top, p.bottom);
        std::vector<std::vector<std::string>> sections = p.sections;
        size_t lines = 0;
        for (size_t i = 0; i < sections.size(); ++i) {
            auto& s = sections[i];
            // Counted before trimming, because the count to compare with includes the padding.
            lines += s.size();
            if (i + 1 == sections.size() || v < 1) continue;
            // At least one line is kept of a section that has lines, since a break must follow a
            // text line.
            size_t keep = s.size();
            while (keep > 1 && s[keep - 1].empty()) --keep;
            // The same rounding as in finish. With v = 13, a 26-line section with text only in its
            // first 5 lines starts at keep = 5, which pads to 13; keep grows to 14, which pads to
            // 26. A section of 20 lines matches no multiple, so all 20 are written.
            auto padded = [v](size_t n) {
                size_t w = static_cast<size_t>(v);
                return std::max(w, (n + w - 1) / w * w);
            };
            while (keep < s.size() && padded(keep) != s.size()) ++keep;
            s.resize(keep);
        }
        // Written ahead of the text, as the parser takes no keys after it.
        if (p.line_count >= 0 && static_cast<size_t>(p.line_count) != lines)
            out += "lines " + std::to_string(p.line_count) + "\n";
        for (size_t i = 0; i < sections.size(); ++i) {
            if (i > 0) out += "--\n";
            for (const auto& line : sections[i]) out += line.empty() ? "|\n" : "| " + escape(line, false) + "\n";
        }
    }
    return out;
}
