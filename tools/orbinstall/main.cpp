// orbinstall: writes the system parameters block SYSPARMS.IDX of an
// installation: the data directory, the printer type, the colour roles and
// the ten market holidays.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/installation_settings.h"
#include "base/tool_options.h"
#include "printer/cups_sink.h"
#include "base/text_buffer.h"
#include "storage/block_file.h"
#include "storage/sysparms.h"
#include "texts/market_holidays.h"

namespace {

// Parses the command line into one Options value and then takes one of two routes. When nothing
// but --set is given, just the settings file is edited; otherwise the options are first turned
// into a SysParms and checked, then merged into block 1 of SYSPARMS.IDX, after which the data
// directory and orb.conf follow. The steps report by exit status, 0 or 2, and the first failing
// one ends the run. The order matters: write_parameters creates the root that the later steps
// write into, and it hands back the block as stored, from which the data directory and the report
// are taken.
const char* const kDescription =
    "Writes SYSPARMS.IDX, the system parameters of an installation, and creates\n"
    "its data directory and its settings file orb.conf. On an existing\n"
    "installation only what is given changes: \"orbinstall --year YYYY\" renews\n"
    "the holiday table and keeps the data directory, the printer type and the\n"
    "colours; so are the bytes of SYSPARMS.IDX that the programs do not read.";

// Filled by parse_arguments and only read afterwards. The defaults here are what a new
// installation gets; on an existing one the *_given flags decide which of them count, because a
// value equal to its default may still have been typed on purpose.
struct Options {
    std::string dir = ".";
    std::string data_dir = "DATA/";
    std::string printer = "HPL";
    std::string colours = "colour";
    int year = 0;
    bool year_given = false;
    std::string holidays;
    bool quiet = false;
    // What the command line gives; on an existing installation the rest is kept.
    bool data_dir_given = false, printer_given = false, colours_given = false;
    std::vector<std::string> sets;  // KEY=VALUE for orb.conf
};

// Prints the message and hands back exit status 2, so that a caller can refuse and leave in one
// statement: return fail(...).
int fail(const std::string& message) {
    std::fprintf(stderr, "orbinstall: %s\n", message.c_str());
    return 2;
}

// Takes plain digits, with no sign or blank. Nine digits at most keep v within 999999999, below
// the limit of a 32-bit int, so the multiplication cannot overflow. The value is stored on success
// alone.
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
    // With no slash at all b takes over the npos of a, so the one test of b below covers both a
    // missing first and a missing second slash, and it runs before the substr calls that depend on
    // the two positions.
    const size_t a = text.find('/');
    const size_t b = a == std::string_view::npos ? a : text.find('/', a + 1);
    int m = 0, d = 0, y = 0;
    if (b == std::string_view::npos || !parse_int(text.substr(0, a), m) ||
        !parse_int(text.substr(a + 1, b - a - 1), d) || !parse_int(text.substr(b + 1), y))
        return false;
    if (y < 1980 || m < 1 || m > 12 || d < 1) return false;
    // The day is checked by a round trip through the day count: 02/30/2024 comes back as
    // 03/01/2024, the month differs and the text is refused. This spares a table of month lengths
    // and covers leap years.
    const auto back = market_holidays::civil_from_days(market_holidays::days_from_civil(y, m, d));
    if (back.month != m || back.day != d) return false;
    const int64_t n = market_holidays::day_number(y, m, d);
    // The number has to fit the int16_t of the holiday table. Counted as in date_text, where 1 is
    // 01/01/1980, the highest value 32767 falls on 09/16/2069.
    if (n < 1 || n > 32767) return false;
    day = static_cast<int16_t>(n);
    return true;
}

// Any text other than "mono" gives the colour scheme, so parameters_of has to refuse unknown words
// before it calls this.
void set_colours(SysParms& p, const std::string& scheme) {
    set_colour_scheme(p, scheme == "mono" ? ColourScheme::mono : ColourScheme::colour);
}

// The holiday table from 1 January of the year, or from today when that
// has passed (year 0: from today).
std::array<int16_t, 10> holiday_table(int year) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const int y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
    // Only a year still to come starts on 1 January. On 15 March 2025, 2026 gives a table from
    // 01/01/2026, while 2025, an earlier year or 0 all start at 15 March 2025. Today is taken in
    // local time.
    if (year > y) return market_holidays::holiday_table_from(year, 1, 1);
    return market_holidays::holiday_table_from(y, m, d);
}

std::string date_text(int16_t n) {
    // Day numbers start at 1, hence the - 1: 1 is 01/01/1980 and 32 is 02/01/1980.
    const auto c = market_holidays::civil_from_days(market_holidays::days_from_civil(1980, 1, 1) + n - 1);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.month, c.day, c.year);
    return buf;
}

// Creates each level of the path in turn, as mkdir makes just one: "a/b" makes "a" at the slash
// and "a/b" at the end, which is why the loop runs on to i == path.size(). A level that exists
// already is no failure, so the tool can be run again on the same directory. On false, errno still
// holds the reason for the caller's message.
bool make_directories(const std::string& path) {
    std::string prefix;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            // The prefix is empty at the leading slash of an absolute path, and "/" for a path
            // such as "/" or "//x"; neither is a directory to create.
            if (!prefix.empty() && prefix != "/" && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) prefix += path[i];
    }
    return true;
}

// An empty file and one that cannot be opened both give an empty text; `exists` tells them apart,
// and update_settings_file starts from the default text only when it is false.
std::string read_whole_file(const std::string& path, bool& exists) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    exists = f != nullptr;
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

// Replaces the file by `text` so that a kill leaves the old file or the new
// one: written beside it, synced, renamed over it, the directory synced.
bool replace_file(const std::string& dir, const std::string& path, const std::string& text, std::string& error) {
    // The temporary file lies in the same directory as the target, so that the rename stays within
    // one file system, where it replaces the old name in a single step.
    const std::string temp = path + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    // The order is needed: fflush moves the stdio buffer to the kernel, and fsync can only push to
    // the disk what the kernel already holds. Both come before the rename, so the new name never
    // stands for contents that have not been synced.
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
              ::fsync(fileno(f)) == 0;
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    // By now the new file is in place. Syncing the directory makes the rename itself durable, but
    // a directory that cannot be opened does not turn the result into a failure.
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return true;
}

// Writes the settings file: the defaults when it is missing, then each
// KEY=VALUE given. A file whose other lines have faults is left as it is.
int update_settings_file(const std::string& root, const Options& o, bool& changed) {
    changed = false;
    const std::string name = std::string(kSettingsFileName);
    std::string path = root + "/" + name;
    // An existing file is found without regard to case, as the programs find it.
    if (DIR* d = ::opendir(root.c_str())) {
        // A match replaces the default path by the name as spelled on disk, so an existing
        // ORB.CONF is edited in place and no second file orb.conf appears beside it.
        while (const dirent* e = ::readdir(d))
            if (equal_ignoring_case(e->d_name, name)) path = root + "/" + e->d_name;
        ::closedir(d);
    }
    bool exists = false;
    std::string text = read_whole_file(path, exists);
    if (!exists) text = default_settings_text();
    // Each edit works on the result of the one before, so a later --set of the same key acts on
    // the earlier one's text. All of it happens in memory: a refused item returns before anything
    // is written.
    for (const std::string& set : o.sets) {
        // The first '=' divides key and value, so the value may itself contain one.
        const size_t eq = set.find('=');
        if (eq == std::string::npos) return fail("--set needs KEY=VALUE, not \"" + set + "\"");
        std::string result, error;
        if (!set_setting_in_text(text, trim(std::string_view(set).substr(0, eq)),
                                 trim(std::string_view(set).substr(eq + 1)), result, error))
            return fail(error);
        text = result;
    }
    InstallationSettings check;
    std::vector<SettingsError> errors;
    // The check comes after the edits and covers the whole text, so a --set that replaces a faulty
    // line lets the file pass. All the faults found are printed, not just the first.
    if (!parse_installation_settings(text, check, errors)) {
        for (const SettingsError& e : errors) std::fprintf(stderr, "orbinstall: %s\n", settings_error_text(e).c_str());
        return fail(path + " has faults: correct them (or set those keys with --set); it was not changed");
    }
    // Without --set an existing file is checked but not rewritten, and `changed` stays false, so
    // the report does not mention it. A missing file is always written from here on, with the
    // defaults.
    if (exists && o.sets.empty()) return 0;
    std::string error;
    if (!replace_file(root, path, text, error)) return fail(error);
    changed = true;
    return 0;
}

// The queues a printer destination "cups:QUEUE" can name.
int list_printers() {
    std::string error;
    const std::vector<PrintQueue> queues = list_print_queues(error);
    // The error text, not the empty list, marks a failed query: a server that answers but has no
    // queues is a normal result with status 0.
    if (!error.empty()) return fail("the print server does not answer: " + error);
    if (queues.empty()) {
        std::printf("The print server has no queues.\n");
        return 0;
    }
    for (const PrintQueue& q : queues)
        std::printf("cups:%-20s %-8s %s%s\n", q.name.c_str(), q.state.c_str(), q.model.c_str(),
                    q.is_default ? " (the default queue, also cups:)" : "");
    return 0;
}

// What a new installation needs before its lists mean anything: prices
// first, then the security list made from them, then accounts.
void print_next_steps(const std::string& root, const std::string& data_dir) {
    std::printf(
        "Next, in %s:\n"
        "  1. import each security's daily prices: orbimport SYMBOL FILE.csv\n"
        "     (or copy price files SYMBOL.DAT into %s);\n"
        "  2. start the menu with cqvt and choose Include New Data Files: the\n"
        "     security list is made from the price files;\n"
        "  3. add your accounts (Account List), then their transactions (Portfolio).\n",
        root.c_str(), data_dir.empty() ? "the data directory" : data_dir.c_str());
}

// Lies outside the exit statuses, which are 0 or more, so that 0 can mean "ended well, stop now",
// as after --help.
constexpr int kGoOn = -1;

// The options; kGoOn, or the exit status (--help, --list-printers, a wrong
// argument).
int parse_arguments(int argc, char** argv, Options& o) {
    bool list = false;
    CLI::App app(kDescription, "orbinstall");
    add_tool_conventions(app);
    app.add_option("--dir", o.dir, "installation directory (default: the current directory)")->type_name("DIR");
    // The Option pointers are kept because their count() tells after parsing whether the option
    // was typed; the bound variable alone cannot show that.
    CLI::Option* data_dir = app.add_option("--data-dir", o.data_dir,
                                           "data directory as stored, relative to the installation directory or "
                                           "absolute, at most 14 characters (default DATA/)")
                                ->type_name("DIR");
    CLI::Option* printer = app.add_option("--printer", o.printer,
                                          "HPL or HPD (PCL laser), P24 (24-pin dot-matrix), OTH (other dot-matrix), "
                                          "in any case; default HPL")
                               ->type_name("TYPE");
    CLI::Option* colours =
        app.add_option("--colours,--colors", o.colours, "colour or mono (default colour)")->type_name("SCHEME");
    CLI::Option* year = app.add_option("--year", o.year,
                                       "the holiday table from 1 January of YEAR on (1980-2068), or from today when "
                                       "that day has passed. The table holds the next ten full-day holidays of a US "
                                       "stock exchange (weekend days observed on the Friday before or the Monday "
                                       "after): the rest of the year's, then the next year's. Default for a new "
                                       "installation: from today. The programs' notice to renew it comes once the "
                                       "eighth has passed, while two are still ahead.")
                            ->type_name("YEAR");
    app.add_option("--holidays", o.holidays, "up to ten dates MM/DD/YYYY separated by commas, in place of --year")
        ->excludes(year)
        ->type_name("LIST");
    // Each --set takes exactly one value. A vector option would otherwise go on collecting the
    // arguments that follow it.
    app.add_option("--set", o.sets,
                   "changes one line of the settings file orb.conf (printer, paper, power_loss, graphics, prices; "
                   "see orb.conf itself); may be given more than once. With only --set, nothing but orb.conf changes")
        ->allow_extra_args(false)
        ->type_name("KEY=VALUE");
    app.add_flag("--list-printers", list,
                 "lists the print queues of the print server (for a printer destination cups:QUEUE in orb.conf) "
                 "and ends");
    app.add_flag("--quiet", o.quiet, "print nothing on success");
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    if (list) return list_printers();
    // Typed or not is what counts, not the value: --printer HPL on an installation set to HPD must
    // change it, although HPL is also the default here.
    o.data_dir_given = data_dir->count() > 0;
    o.printer_given = printer->count() > 0;
    o.colours_given = colours->count() > 0;
    o.year_given = year->count() > 0;
    return kGoOn;
}

// --set alone changes the settings file of an installation and nothing else.
int change_settings_only(const Options& o) {
    const std::string root = o.dir.empty() ? "." : o.dir;
    struct stat st {};
    // SYSPARMS.IDX marks a directory as an installation. Without this test a --set in the wrong
    // directory would create an orb.conf there.
    if (::stat((root + "/" + kSysParmsFileName).c_str(), &st) != 0)
        return fail(root + " is not an installation (no " + kSysParmsFileName +
                    "): run orbinstall without --set first");
    bool changed = false;
    // `changed` need not be looked at: this route is taken with at least one --set, and then
    // status 0 means that the file was written.
    if (const int status = update_settings_file(root, o, changed); status != 0) return status;
    if (!o.quiet) std::printf("Updated %s/%s.\n", root.c_str(), kSettingsFileName);
    return 0;
}

// The system parameters the options give; 0, or the exit status of a
// refused option.
int parameters_of(const Options& o, SysParms& p) {
    // The field in the block has a fixed width, so a longer name is refused here, before anything
    // is written, and not cut short.
    if (o.data_dir.size() > sysparms_layout::data_directory_width)
        return fail("the data directory \"" + o.data_dir + "\" is longer than 14 characters");
    p.data_directory = o.data_dir;
    // Any case is taken, and written as the programs name the type.
    if (!names_printer_type(o.printer)) return fail("printer type must be HPL, HPD, P24 or OTH");
    p.printer_type = printer_type_text(printer_type_from_text(o.printer));
    if (o.colours != "colour" && o.colours != "color" && o.colours != "mono")
        return fail("colour scheme must be colour or mono");
    set_colours(p, o.colours);

    if (!o.holidays.empty()) {
        if (o.year_given) return fail("give either --year or --holidays");
        size_t n = 0, start = 0;
        // The condition is <= so that the text after a last comma is looked at too: "01/01/2025,"
        // has 11 characters, start becomes 11, and the empty item is refused as no date. After a
        // normal last item start is size + 1 and the loop ends.
        while (start <= o.holidays.size()) {
            size_t comma = o.holidays.find(',', start);
            if (comma == std::string::npos) comma = o.holidays.size();
            const std::string item = o.holidays.substr(start, comma - start);
            // Tested before n++ is used as an index, so an eleventh item is refused and not stored
            // past the end of the table. The dates are kept in the order given; nothing here sorts
            // them.
            if (n == p.holidays.size()) return fail("more than ten holidays");
            if (!parse_date(item, p.holidays[n++])) return fail("not a date MM/DD/YYYY of 1980-2069: \"" + item + "\"");
            start = comma + 1;
        }
    } else {
        if (o.year_given && (o.year < market_holidays::kFirstYear || o.year > market_holidays::kLastYear))
            return fail("the year must lie in 1980-2068");
        // The table is worked out even when neither --year nor --holidays was given; on an
        // existing installation write_parameters then leaves it unused.
        p.holidays = holiday_table(o.year_given ? o.year : 0);
    }
    return 0;
}

// Writes block 1 of SYSPARMS.IDX in root: on an existing installation only
// the fields given (and the holidays when given) take the new values.
// 0, or the exit status of a failure; `written` is the block as written.
int write_parameters(const std::string& root, const Options& o, const SysParms& p, bool& existing, SysParms& written) {
    const bool holidays_given = o.year_given || !o.holidays.empty();
    if (!make_directories(root)) return fail("cannot create " + root + ": " + std::strerror(errno));
    const std::string path = root + "/" + kSysParmsFileName;
    struct stat st {};
    // Must be asked before open_data_file, which may create the file. A file of length 0 counts as
    // new and gets all the fields.
    existing = ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
    BlockFile file = open_data_file(path);
    if (!file.is_open()) return fail("cannot open or create " + path + ": " + std::strerror(errno));
    const int64_t length = file_length(file);
    // Starts as zeros, so in a new file the bytes outside the fields are zero; on an existing
    // installation read_block fills it with the stored bytes.
    Block block{};
    if (existing &&
        (length < static_cast<int64_t>(kBlockSize) || read_block(file, 1, block) != static_cast<int>(kBlockSize)))
        return fail(path + " is shorter than one block of 512 bytes: it looks damaged and is left as it is");

    // The new values of what is written; on an existing installation only
    // the fields given on the command line (and the holidays when given)
    // take them, every other byte stays.
    Block fresh = block;
    // All the fields are encoded into a copy, and take() then moves the wanted byte ranges, from
    // `from` up to but not including `to`, into the block read from the file. With only --printer
    // given, the bytes of printer_type change and the others go back as they were read.
    encode_system_parameters(p, fresh);
    auto take = [&](size_t from, size_t to) {
        std::copy(fresh.begin() + static_cast<std::ptrdiff_t>(from), fresh.begin() + static_cast<std::ptrdiff_t>(to),
                  block.begin() + static_cast<std::ptrdiff_t>(from));
    };
    namespace L = sysparms_layout;
    if (!existing || o.data_dir_given) take(L::data_directory, L::data_directory + L::data_directory_width);
    if (!existing || o.printer_given) take(L::printer_type, L::printer_type + L::printer_type_width);
    if (!existing || o.colours_given) take(L::screen_colours, L::holidays);
    if (!existing || holidays_given) take(L::holidays, L::end_of_fields);
    if (write_block(file, 1, block) != static_cast<int>(kBlockSize)) return fail("cannot write " + path);
    // Success is reported only once the block has reached the disk, as write_block alone may leave
    // it in the kernel's cache.
    if (::fsync(file.fd()) != 0) return fail("cannot write " + path + ": " + std::strerror(errno));
    file.close();
    // Decoded from the merged block and not copied from p: a field that was kept holds the
    // installation's value, whereas p holds the default of an option nobody typed.
    decode_system_parameters(block, written);
    return 0;
}

void print_report(const Options& o, const std::string& root, bool existing, bool settings_written,
                  const SysParms& written) {
    const bool holidays_given = o.year_given || !o.holidays.empty();
    const std::string path = root + "/" + kSysParmsFileName;
    if (settings_written) std::printf("Wrote the settings %s/%s.\n", root.c_str(), kSettingsFileName);
    auto kept = [&](bool given) { return existing && !given ? " (kept)" : ""; };
    // The scheme is named from the option and not read back from the block, so for an existing
    // installation without --colours the text can only say that the colours were kept.
    const std::string colours = existing && !o.colours_given ? "colours kept"
                                : o.colours == "mono"        ? "monochrome screens"
                                                             : "colour screens";
    std::printf("%s %s: data directory \"%s\"%s, printer %s%s, %s.\n%s:", existing ? "Updated" : "Wrote", path.c_str(),
                written.data_directory.c_str(), kept(o.data_dir_given), written.printer_type.c_str(),
                kept(o.printer_given), colours.c_str(), existing && !holidays_given ? "Holidays kept" : "Holidays");
    for (int16_t h : written.holidays)
        if (h > 0) std::printf(" %s", date_text(h).c_str());
    std::printf("\n");
    if (!existing) print_next_steps(root, written.data_directory);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parse_arguments(argc, argv, o); status != kGoOn) return status;
    // --dir and --quiet do not count here, as they change no parameter: "--dir X --set KEY=VALUE"
    // still takes the short route and leaves SYSPARMS.IDX alone.
    const bool only_sets = !o.sets.empty() && !o.data_dir_given && !o.printer_given && !o.colours_given &&
                           !o.year_given && o.holidays.empty();
    if (only_sets) return change_settings_only(o);

    SysParms p;
    // The options are checked in full before write_parameters touches the disk, so a wrong printer
    // type or date leaves an existing installation unchanged.
    if (const int status = parameters_of(o, p); status != 0) return status;
    const std::string root = o.dir.empty() ? "." : o.dir;
    bool existing = false;
    SysParms written;
    if (const int status = write_parameters(root, o, p, existing, written); status != 0) return status;
    const std::string data_dir = written.data_directory;
    if (!data_dir.empty()) {
        // A relative data directory hangs below the installation directory, not below the
        // directory the tool was started in: with --dir X and DATA/ this is X/DATA/.
        const std::string full = data_dir[0] == '/' ? data_dir : root + "/" + data_dir;
        if (!make_directories(full.substr(0, full.size() - 1)))
            return fail("cannot create the data directory " + full + ": " + std::strerror(errno));
    }

    bool settings_written = false;
    // Runs after write_parameters because the root directory has to exist before the settings file
    // can be written into it.
    if (const int status = update_settings_file(root, o, settings_written); status != 0) return status;
    if (!o.quiet) print_report(o, root, existing, settings_written, written);
    return 0;
}
