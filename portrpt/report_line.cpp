/*
 * Builds a report's printed line in one shared 80-character buffer and sends it to the printer.
 * Texts are laid in by column until a column beyond 80 flushes the buffer and leaves it blank for
 * the next line. Lines made apart with placed_line go out through print_text_line and leave the
 * buffer untouched, so both ways can be mixed line by line.
 */
#include "portrpt/report_line.h"

#include <algorithm>
#include <cstring>

#include "base/settings.h"
#include "base/state_reset.h"
#include "base/text_buffer.h"
#include "printer/printer.h"
#include "texts/date_text.h"

namespace {

void blank_line() {
    report_state().line.fill(' ');
    report_state().line[kReportWidth] = '\0';
}

}  // namespace

ReportState& report_state() {
    static ResetState<ReportState> state("report line", &reset_report_state);
    return state.value;
}

void reset_report_state() {
    // The fresh state holds a line of zeros, which would end the text at once, so the blanks must
    // follow.
    report_state() = ReportState{};
    blank_line();
}

void put_at(int column, const char* text) {
    if (report_state().line[0] == '\0') blank_line();  // before the first reset
    // Column 80 still counts as placing, with no room left, so nothing happens; 81 prints.
    if (column > kReportWidth) {
        printer_text(report_state().line.data());
        printer_cr();
        printer_lf();
        blank_line();
        return;
    }
    if (column < 0 || text == nullptr) return;
    // The line keeps its terminator: text reaching past column 79 is cut.
    const size_t room = static_cast<size_t>(kReportWidth - column);
    // At column 76 four characters fit, so "12345" is placed as "1234".
    const size_t n = std::min(std::strlen(text), room);
    for (size_t i = 0; i < n; ++i) report_state().line[static_cast<size_t>(column) + i] = control_as_blank(text[i]);
}

void put_at(int column, const std::string& text) { put_at(column, text.c_str()); }

void print_report_line() { put_at(kReportWidth + 1, ""); }

std::string report_line_text() {
    if (report_state().line[0] == '\0') blank_line();
    return std::string(report_state().line.data(), kReportWidth);
}

void clear_report_line() { blank_line(); }

void print_text_line(const std::string& text) {
    printer_text(text.c_str());
    printer_cr();
    printer_lf();
}

void place_texts(std::string& line, std::initializer_list<PlacedText> pieces) {
    const int width = static_cast<int>(line.size());
    for (const PlacedText& p : pieces) {
        if (p.column < 0 || p.column >= width) continue;
        const size_t n = std::min(p.text.size(), static_cast<size_t>(width - p.column));
        for (size_t i = 0; i < n; ++i) line[static_cast<size_t>(p.column) + i] = control_as_blank(p.text[i]);
    }
}

std::string placed_line(int width, std::initializer_list<PlacedText> pieces) {
    std::string s(static_cast<size_t>(width), ' ');
    place_texts(s, pieces);
    return s;
}

void print_page_header(int page, int title_column, const char* title) {
    put_at(31, "ORB  MarketSavvy");
    put_at(71, "Page ");
    put_at(76, std::to_string(page));
    print_report_line();
    put_at(title_column, title);
    print_report_line();
    put_at(35, day_text(launch_settings().current_day));
    print_report_line();
    // Set, not added to: the count starts afresh with the page, and headings printed after it add
    // their own lines.
    report_state().line_count = 3;
}
