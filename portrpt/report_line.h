// The printed line of the reports and the report state shared by the stop
// loss and profit manager reports.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

inline constexpr int kReportWidth = 80;
// After a line that leaves more lines than this on a page, a new page begins.
inline constexpr int kReportPageLines = 50;

// The 80 characters of the line being built (blanks where nothing was
// placed) and the terminating zero; the page number and the lines printed
// on the page; the flag that the account heading is still to be printed.
struct ReportState {
    std::array<char, kReportWidth + 1> line{};
    int page = 1;
    int line_count = 0;
    bool heading_pending = false;
    friend bool operator==(const ReportState&, const ReportState&) = default;
};
ReportState& report_state();
// All blanks, page 1, no lines.
void reset_report_state();

// Places the text into the line from the column on (0 to 80) over what is
// there, without a terminator; characters past column 79 are dropped and
// control characters (below 32, and 127) are placed as blanks. A
// column greater than 80 prints the line instead (its 80 characters, a
// carriage return and a line feed) and makes it all blanks again.
void put_at(int column, const char* text);
void put_at(int column, const std::string& text);
// Prints the line (put_at beyond the last column).
void print_report_line();
// The 80 characters of the line as they are now.
std::string report_line_text();
// Makes the line all blanks without printing it.
void clear_report_line();

// Sends a text that is not the report line, then a carriage return and a
// line feed.
void print_text_line(const std::string& text);
// A text of `width` blanks with the pieces placed at their columns (control
// characters as blanks).
struct PlacedText {
    int column;
    std::string text;
};
std::string placed_line(int width, std::initializer_list<PlacedText> pieces);
// The same pieces placed over a line already made.
void place_texts(std::string& line, std::initializer_list<PlacedText> pieces);

// The three header lines of page n of a report: "ORB  MarketSavvy" and the
// page number, the title at its column, the date of current_day; the line
// count becomes 3.
void print_page_header(int page, int title_column, const char* title);

// The printer reset that begins both reports: ESC "@".
inline constexpr const char* kPrinterReset = "\x1b@";
