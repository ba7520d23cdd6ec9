// Feeds arbitrary bytes to the system parameters decoder as the contents of
// SYSPARMS.IDX (any length: short files and longer ones) and checks what the
// programs rely on afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "storage/sysparms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SysParms p;
    decode_system_parameters(std::span<const uint8_t>(data, data ? size : 0), p);
    // At most 14 characters and the appended "/", no "\" left.
    if (p.data_directory.size() > 15) std::abort();
    if (!p.data_directory.empty() && p.data_directory.back() != '/') std::abort();
    if (p.data_directory.find('\\') != std::string::npos) std::abort();
    if (p.printer_type.size() > 3) std::abort();
    if (p.data_directory.find('\0') != std::string::npos || p.printer_type.find('\0') != std::string::npos)
        std::abort();
    // Decoding is a pure function of the bytes.
    SysParms q;
    decode_system_parameters(std::span<const uint8_t>(data, data ? size : 0), q);
    if (q.data_directory != p.data_directory || q.holidays != p.holidays || !(q.help_colours == p.help_colours))
        std::abort();
    return 0;
}
