// Feeds arbitrary text to the broker statement import as a dry run into an
// empty account of a data directory in /tmp. Every transaction it would
// store must be one the portfolio can hold.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "portfolio/statement_import.h"
#include "storage/sysparms.h"
#include "texts/day_number.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The directory goes with the process.
    struct Directory {
        std::string path =
            (std::filesystem::temp_directory_path() / ("orb_statement_fuzz_" + std::to_string(::getpid()))).string() +
            "/";
        Directory() { std::filesystem::create_directories(path); }
        ~Directory() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Directory directory;
    const std::string& dir = directory.path;
    sys_parms().data_directory = dir;
    launch_settings().current_day = day_from_date(2026, 3, 2);
    StatementResult result;
    import_statement(std::string_view(reinterpret_cast<const char*>(data), size), "FUZZ", true, result);
    for (const auto& [number, t] : result.stored) {
        check(number.size() == 4 && number >= "1000" && number <= "9999");
        check(t.quantity >= 1 && t.price > 0.0f && t.fees >= 0 && t.amount >= 0 && t.total >= 0);
        check(t.direction == 'B' || t.direction == 'S');
        check(t.date <= launch_settings().current_day);
    }
    for (const ImportProblem& p : result.not_imported) check(p.message.rfind("line ", 0) == 0);
    check(!std::filesystem::exists(dir + "PFTFUZZ.DAT"));
    return 0;
}
