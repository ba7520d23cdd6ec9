// orbinstall: writes the system parameters block SYSPARMS.IDX of an
// installation: the data directory, the printer type, the colour roles and
// the ten market holidays.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_buffer.h"
#include "storage/block_file.h"
#include "storage/sysparms.h"
#include "texts/market_holidays.h"

namespace {

const char* const kUsage =
    "usage: orbinstall [options]\n"
    "Writes SYSPARMS.IDX, the system parameters of an installation, and creates\n"
    "its data directory. Bytes of an existing SYSPARMS.IDX that the programs do\n"
    "not read are kept.\n"
    "\n"
    "  --dir DIR          installation directory (default: the current directory)\n"
    "  --data-dir TEXT    data directory as stored, relative to the installation\n"
    "                     directory or absolute, at most 14 characters (default DATA/)\n"
    "  --printer TYPE     HPL or HPD (PCL laser), P24 (24-pin dot-matrix),\n"
    "                     OTH (other dot-matrix); default HPL\n"
    "  --colours SCHEME   colour or mono (default colour)\n"
    "  --year YEAR        the full-day holidays of a US stock exchange in YEAR\n"
    "                     (1980-2068; default: this year, or next year once\n"
    "                     this year's Labor Day has passed), weekend days\n"
    "                     observed on the Friday before or the Monday after\n"
    "  --holidays LIST    up to ten dates MM/DD/YYYY separated by commas, in place\n"
    "                     of --year\n"
    "  --quiet            print nothing on success\n"
    "  --help             this text\n";

struct Options {
    std::string dir = ".";
    std::string data_dir = "DATA/";
    std::string printer = "HPL";
    std::string colours = "colour";
    int year = 0;
    bool year_given = false;
    std::string holidays;
    bool quiet = false;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "orbinstall: %s\n", message.c_str());
    return 2;
}

bool parse_int(std::string_view text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// "MM/DD/YYYY" to a DayNumber; false when it is no date of 1980-2069.
bool parse_date(std::string_view text, int16_t& day) {
    const size_t a = text.find('/');
    const size_t b = a == std::string_view::npos ? a : text.find('/', a + 1);
    int m = 0, d = 0, y = 0;
    if (b == std::string_view::npos || !parse_int(text.substr(0, a), m) || !parse_int(text.substr(a + 1, b - a - 1), d) ||
        !parse_int(text.substr(b + 1), y))
        return false;
    if (y < 1980 || m < 1 || m > 12 || d < 1) return false;
    const auto back = market_holidays::civil_from_days(market_holidays::days_from_civil(y, m, d));
    if (back.month != m || back.day != d) return false;
    const int64_t n = market_holidays::day_number(y, m, d);
    if (n < 1 || n > 32767) return false;
    day = static_cast<int16_t>(n);
    return true;
}

void set_colours(SysParms& p, const std::string& scheme) {
    set_colour_scheme(p, scheme == "mono" ? ColourScheme::mono : ColourScheme::colour);
}

int default_year() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return market_holidays::default_holiday_year(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string date_text(int16_t n) {
    const auto c = market_holidays::civil_from_days(market_holidays::days_from_civil(1980, 1, 1) + n - 1);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.month, c.day, c.year);
    return buf;
}

bool make_directories(const std::string& path) {
    std::string prefix;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!prefix.empty() && prefix != "/" && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) prefix += path[i];
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--dir") {
            if (!value(o.dir)) return fail("--dir needs a directory");
        } else if (arg == "--data-dir") {
            if (!value(o.data_dir)) return fail("--data-dir needs a text");
        } else if (arg == "--printer") {
            if (!value(o.printer)) return fail("--printer needs a type");
        } else if (arg == "--colours" || arg == "--colors") {
            if (!value(o.colours)) return fail("--colours needs a scheme");
        } else if (arg == "--year") {
            if (!value(text) || !parse_int(text, o.year)) return fail("--year needs a year");
            o.year_given = true;
        } else if (arg == "--holidays") {
            if (!value(o.holidays)) return fail("--holidays needs a list of dates");
        } else {
            std::fputs(kUsage, stderr);
            return fail("unknown argument " + std::string(arg));
        }
    }

    SysParms p;
    if (o.data_dir.size() > sysparms_layout::data_directory_width)
        return fail("the data directory \"" + o.data_dir + "\" is longer than 14 characters");
    p.data_directory = o.data_dir;
    if (o.printer != "HPL" && o.printer != "HPD" && o.printer != "P24" && o.printer != "OTH")
        return fail("printer type must be HPL, HPD, P24 or OTH");
    p.printer_type = o.printer;
    if (o.colours != "colour" && o.colours != "color" && o.colours != "mono")
        return fail("colour scheme must be colour or mono");
    set_colours(p, o.colours);

    if (!o.holidays.empty()) {
        if (o.year_given) return fail("give either --year or --holidays");
        size_t n = 0, start = 0;
        while (start <= o.holidays.size()) {
            size_t comma = o.holidays.find(',', start);
            if (comma == std::string::npos) comma = o.holidays.size();
            const std::string item = o.holidays.substr(start, comma - start);
            if (n == p.holidays.size()) return fail("more than ten holidays");
            if (!parse_date(item, p.holidays[n++])) return fail("not a date MM/DD/YYYY of 1980-2069: \"" + item + "\"");
            start = comma + 1;
        }
    } else {
        const int year = o.year_given ? o.year : default_year();
        if (year < market_holidays::kFirstYear || year > market_holidays::kLastYear)
            return fail("the year must lie in 1980-2068");
        p.holidays = market_holidays::holiday_table_of_year(year);
    }

    const std::string root = o.dir.empty() ? "." : o.dir;
    if (!make_directories(root)) return fail("cannot create " + root + ": " + std::strerror(errno));
    const std::string path = root + "/" + kSysParmsFileName;
    BlockFile file = open_data_file(path);
    if (!file.is_open()) return fail("cannot open or create " + path + ": " + std::strerror(errno));
    Block block{};
    read_block(file, 1, block);  // keep the bytes the programs do not read
    encode_system_parameters(p, block);
    if (write_block(file, 1, block) != static_cast<int>(kBlockSize)) return fail("cannot write " + path);
    file.close();

    const std::string data_dir = normalise_data_directory(p.data_directory);
    if (!data_dir.empty()) {
        const std::string full = data_dir[0] == '/' ? data_dir : root + "/" + data_dir;
        if (!make_directories(full.substr(0, full.size() - 1)))
            return fail("cannot create the data directory " + full + ": " + std::strerror(errno));
    }

    if (!o.quiet) {
        std::printf("Wrote %s: data directory \"%s\", printer %s, %s colours.\nHolidays:",
                    path.c_str(), p.data_directory.c_str(), p.printer_type.c_str(), o.colours.c_str());
        for (int16_t h : p.holidays)
            if (h > 0) std::printf(" %s", date_text(h).c_str());
        std::printf("\n");
    }
    return 0;
}
