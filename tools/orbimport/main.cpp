// orbimport: imports the daily prices of one security from a CSV file into
// its price file in the data directory.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "portfolio/list_layouts.h"
#include "program/settings_file.h"
#include "base/text_buffer.h"
#include "texts/date_text.h"
#include "pricefile/csv_import.h"
#include "pricefile/pricefile.h"
#include "platform/file_services.h"
#include "storage/isam.h"
#include "base/settings.h"
#include "program/startup.h"
#include "program/storage_notice.h"
#include "storage/sysparms.h"

namespace {

const char* const kHelp =
    "Usage: orbimport [options] SYMBOL FILE\n"
    "\n"
    "Imports the daily history of one security from a CSV file (FILE, or - for\n"
    "standard input) into its price file SYMBOL.DAT in the data directory named\n"
    "by SYSPARMS.IDX in the current directory. A missing price file is created,\n"
    "its first day the oldest imported weekday; an existing one is added to.\n"
    "Run \"Include New Data Files\" afterwards to list a new security.\n"
    "\n"
    "The CSV needs a header row naming a Date and a Close column (also\n"
    "\"Close/Last\", \"Last\" or \"Price\"); High, Low and Volume are read when\n"
    "present (without High or Low the close stands in). Names may be in any\n"
    "case, in any order, in brackets (<DATE>, <VOL>). Dates: YYYY-MM-DD,\n"
    "YYYYMMDD or MM/DD/YYYY. Separators: comma, semicolon or tab. Prices are\n"
    "kept to the nearest 0.0001. Rows with an empty or \"null\" close are skipped.\n"
    "\n"
    "Rows that cannot be stored faithfully are left out and reported with\n"
    "their line numbers: malformed lines and dates, dates outside 1979-12-31\n"
    "to 2069-09-16 (the days a price file can hold), weekend dates, prices below\n"
    "0 or above 32767.9999, positive prices that round to 0, a high below the\n"
    "low, volumes above 16,777,215 or with a fraction, dates before the\n"
    "file's first day (see --rebuild).\n"
    "Importing the same file again changes nothing.\n"
    "\n"
    "Options:\n"
    "  --wait SECONDS      give up (exit status 2) when another program keeps the\n"
    "                      security list locked longer than this (default 30)\n"
    "  --data-dir DIR      use DIR as the data directory instead of SYSPARMS.IDX's\n"
    "  --adj-close         take \"Adj Close\" as the close; high and low are\n"
    "                      adjusted by the same factor\n"
    "  --volume-scale N    divide every volume by N (rounded to a whole number)\n"
    "  --rebuild           take rows before the file's first day: the file is\n"
    "                      rewritten from the earlier first day, its header\n"
    "                      descriptions kept; the first date of the security\n"
    "                      in the master security list follows\n"
    "  --name TEXT         name of a new security (default: the symbol)\n"
    "  --type C            security type code of a new security (default S)\n"
    "  --market XX         market or exchange code of a new security\n"
    "  --group XX          users group code of a new security\n"
    "  --options Y|N       options exist for a new security (default N)\n"
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 every row stored, 1 rows refused or the import failed,\n"
    "2 wrong arguments.\n";

// After a rebuild moved the first day back, the security's record in the
// master security list follows it, so that the list and the file agree. The
// list is never made here. 1 the record was rewritten, 0 the list or the
// security is not there, -1 the record could not be stored.
int update_listed_first_date(const std::string& symbol, DayNumber first_day) {
    const std::string base = data_path("SECLIST");
    if (file_exists(base + ".IDX") == 0 || file_exists(base + ".DAT") == 0) return 0;
    std::array<char, 64> name{};
    base.copy(name.data(), name.size() - 1);
    std::array<std::array<char, 64>, kSecurityFields + 1> fields{};
    std::array<char*, kSecurityFields + 1> pointers{};
    for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = fields[i].data();
    const auto& map = launch_settings().field_map;
    if (isam_call('O', name.data(), 0, pointers, kSecurityBounds, map, kSecurityRecordLength) < 0) return -1;
    std::array<char, 30> key{};
    symbol.copy(key.data(), key.size() - 1);
    int result = 0;
    if (isam_call('G', key.data(), kSecurityFields, pointers, kSecurityBounds, map, kSecurityRecordLength) == 1) {
        auto& date = fields[kSecurityFirstDateField];
        date.fill('\0');
        const std::string text = day_text(first_day);
        text.copy(date.data(), 8);
        result = isam_call('S', key.data(), kSecurityFields, pointers, kSecurityBounds, map, kSecurityRecordLength) == 1 ? 1 : -1;
    }
    isam_call('C', name.data(), 0, pointers, kSecurityBounds, map, kSecurityRecordLength);
    return result;
}

int usage(const std::string& why) {
    std::fprintf(stderr, "orbimport: %s\nTry 'orbimport --help'.\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ImportOptions options;
    NewSecurity security;
    std::string data_dir;
    bool data_dir_given = false;
    std::string symbol;
    std::string file;
    int positional = 0;
    int wait_seconds = kDefaultToolWait;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string wait_error;
        if (const int w = take_wait_argument(argc, argv, i, wait_seconds, wait_error); w != 0) {
            if (w < 0) return usage(wait_error);
            continue;
        }
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--adj-close") {
            options.adjusted_close = true;
        } else if (arg == "--rebuild") {
            options.rebuild = true;
        } else if (arg == "--data-dir") {
            if (!value(data_dir)) return usage("--data-dir needs a directory");
            data_dir_given = true;
        } else if (arg == "--volume-scale") {
            if (!value(v)) return usage("--volume-scale needs a number");
            char* end = nullptr;
            const unsigned long n = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 1 || n > 1000000UL)
                return usage("--volume-scale needs a whole number from 1 to 1000000");
            options.volume_scale = static_cast<uint32_t>(n);
        } else if (arg == "--name") {
            if (!value(security.name)) return usage("--name needs a text");
        } else if (arg == "--type") {
            if (!value(security.type_code) || security.type_code.size() != 1 ||
                std::strchr(kSecurityTypeCodes, security.type_code[0]) == nullptr)
                return usage("--type needs one of S O B M T W P");
        } else if (arg == "--market") {
            if (!value(security.market) || security.market.size() > 2) return usage("--market needs up to 2 letters");
        } else if (arg == "--group") {
            if (!value(security.group) || security.group.size() > 2) return usage("--group needs up to 2 letters");
        } else if (arg == "--options") {
            if (!value(security.options) || (security.options != "Y" && security.options != "N"))
                return usage("--options needs Y or N");
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return usage("unknown option " + arg);
        } else if (positional == 0) {
            symbol = arg;
            ++positional;
        } else if (positional == 1) {
            file = arg;
            ++positional;
        } else {
            return usage("too many arguments");
        }
    }
    if (positional != 2) return usage("a symbol and a CSV file are needed");
    // Symbols are upper case throughout the suite, as the entry fields make them.
    for (char& c : symbol) c = ascii_upper(c);

    reset_program_state();
    load_system_parameters();
    if (!settings_file_or_report("orbimport")) return 2;
    install_tool_storage_notices("orbimport", wait_seconds);
    if (data_dir_given) sys_parms().data_directory = normalise_data_directory(data_dir);

    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "orbimport: cannot read %s\n", file.c_str());
            return 1;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    if (options.volume_scale > 1)
        std::printf("Volumes are divided by %u and rounded to whole numbers.\n", options.volume_scale);
    if (options.adjusted_close)
        std::printf("The adjusted close is taken as the close; high and low are adjusted with it.\n");
    ImportSummary summary;
    const int ok = import_price_csv(symbol, text, options, security, summary);
    for (const ImportProblem& p : summary.problems)
        std::fprintf(stderr, "%s: %s\n", file.c_str(), p.message.c_str());
    if (!summary.path.empty() && (summary.stored + summary.unchanged > 0 || summary.created)) {
        auto s = [](int n) { return n == 1 ? "" : "s"; };
        std::printf("%s: %d day%s written, %d unchanged", summary.path.c_str(), summary.stored, s(summary.stored),
                    summary.unchanged);
        if (summary.skipped) std::printf(", %d empty row%s skipped", summary.skipped, s(summary.skipped));
        if (summary.refused) std::printf(", %d row%s refused", summary.refused, s(summary.refused));
        std::printf(".%s%s First day %s, last day %s.\n", summary.created ? " File created." : "",
                    summary.rebuilt ? " File rebuilt from an earlier first day." : "",
                    day_text(summary.first_day).c_str(), day_text(summary.last_day).c_str());
    } else if (ok) {
        std::printf("Nothing to import.\n");
    }
    int listed = 0;
    if (summary.rebuilt) {
        listed = update_listed_first_date(symbol, summary.first_day);
        if (listed > 0) std::printf("The master security list now gives %s as the first date.\n", day_text(summary.first_day).c_str());
        if (listed < 0)
            std::fprintf(stderr, "orbimport: the first date of %s in the master security list could not be updated\n", symbol.c_str());
    }
    return ok && listed >= 0 ? 0 : 1;
}
