#include "program/report_flags.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_services.h"

void read_report_flags(std::span<char, 8> buffer) {
    std::FILE* f = std::fopen(resolve_path(kReportFlagsFile).c_str(), "r");
    if (f == nullptr) {
        std::memcpy(buffer.data(), kDefaultReportFlags, 8);
        return;
    }
    std::array<char, 8> line{};
    if (std::fgets(line.data(), 8, f) == nullptr) line[0] = '\0';
    std::fclose(f);
    // The line ends the flags: a line feed (and a carriage return before it)
    // is not a flag, so the flags from there on are empty.
    size_t n = 0;
    while (n < 7 && line[n] != '\0' && line[n] != '\n' && line[n] != '\r') ++n;
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::copy_n(line.begin(), n, buffer.begin());
}

bool write_report_flags(const std::array<char, 8>& flags) {
    const std::string path = resolve_path(kReportFlagsFile);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(flags.data(), 1, flags.size(), f) == flags.size();
    return std::fclose(f) == 0 && written;
}
