// report.ctr, the report bundle's control file in the installation
// directory: the seven Y/N flags of the bundle's reports on one line, then a
// zero byte. chartrpt's bundle screen edits it; cqvt passes the flags to
// every program it starts.
#pragma once

#include <array>
#include <span>

inline constexpr const char* kReportFlagsFile = "report.ctr";
// The flags when the file cannot be opened.
inline constexpr const char* kDefaultReportFlags = "YYNNNNN";

// Fills the 8-byte buffer from report.ctr in the current directory (its name
// found without regard to case): one line of at most 7 characters,
// zero-terminated, without its line end (a line feed ends it early), or
// "YYNNNNN" when the file cannot be opened.
void read_report_flags(std::span<char, 8> buffer);

// Writes the seven flags and the zero byte over the first 8 bytes of
// report.ctr, made when missing; a longer file keeps the rest. False when
// the file could not be written.
bool write_report_flags(const std::array<char, 8>& flags);
