// orbimport: imports the daily prices of one security from a CSV file into
// its price file in the data directory.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/tool_options.h"
#include "portfolio/list_layouts.h"
#include "program/settings_file.h"
#include "base/text_buffer.h"
#include "texts/date_text.h"
#include "pricefile/csv_import.h"
#include "pricefile/price_directives.h"
#include "pricefile/pricefile.h"
#include "portfolio/split.h"
#include "portfolio/statement_import.h"
#include "texts/price_text.h"
#include "texts/day_number.h"
#include "platform/clock.h"
#include "platform/file_services.h"
#include "storage/isam.h"
#include "base/settings.h"
#include "program/startup.h"
#include "program/storage_notice.h"
#include "storage/sysparms.h"

namespace {

// Two imports share one command line: daily prices into price files, and a broker's trades into an
// account. main lets the parser fill an Arguments, read_option_values turns its texts into
// settings, and control passes to import_prices or import_transactions. Both first start the
// program state, install the lock notices, apply the data directory, settle today's date and run
// split_recover, because the import calls come after that shared state is set. When a price file
// was rebuilt, report_security_import also carries its new first date into the master security
// list. Messages go to standard error, results to standard output, and the return value is the
// exit status.
const char* const kDescription =
    "orbimport [options] SYMBOL FILE, or orbimport [options] FILE:\n"
    "Imports the daily history of one security from a CSV file (FILE, or - for\n"
    "standard input) into its price file SYMBOL.DAT in the data directory named\n"
    "by SYSPARMS.IDX in the current directory. A missing price file is created,\n"
    "its first day the oldest imported weekday; an existing one is added to.\n"
    "Run \"Include New Data Files\" afterwards to list a new security.\n"
    "\n"
    "A file that names the security of each row fills every security it names\n"
    "in one run (without SYMBOL), or only SYMBOL's: a CSV with a Ticker or\n"
    "Symbol column (Stooq's per-symbol and bulk files <TICKER>,<PER>,<DATE>,...,\n"
    "daily rows only, a market suffix such as .US dropped; a price list export\n"
    "with Date, Amount and From Symbol columns), ledger price lines\n"
    "(P 2004/06/21 FEQTX $22.49) and beancount price lines\n"
    "(2015-11-20 price ITOT 95.46 USD); the journal's other lines are passed\n"
    "over. A price line gives the close only: a day that holds prices keeps\n"
    "its high, low and volume.\n"
    "\n"
    "The CSV needs a header row naming a Date and a Close column (also\n"
    "\"Close/Last\", \"Last\" or \"Price\"); High, Low and Volume are read when\n"
    "present (without High or Low the close stands in). Names may be in any\n"
    "case, in any order, in brackets (<DATE>, <VOL>). Dates: YYYY-MM-DD,\n"
    "YYYYMMDD, or day and month before the year (03/04/2026, also with \".\"\n"
    "or \"-\"): read day first when a date such as 31/03/2026 says so, month\n"
    "first when one such as 03/31/2026 does, and otherwise day first in files\n"
    "with decimal commas and month first in others; orbimport says which it\n"
    "chose and why (--date-order). Separators: comma, semicolon or tab. Prices\n"
    "are kept to the nearest 0.0001. Rows with an empty or \"null\" close are\n"
    "skipped.\n"
    "\n"
    "Rows that cannot be stored faithfully are left out and reported with\n"
    "their line numbers: malformed lines and dates, dates outside 1979-12-31\n"
    "to 2069-09-16 (the days a price file can hold), weekend dates, prices below\n"
    "0 or above 32767.9999, positive prices that round to 0, a high below the\n"
    "low, volumes above 16,777,215 or with a fraction, dates after today,\n"
    "dates before the file's first day (see --rebuild).\n"
    "Importing the same file again changes nothing.\n"
    "\n"
    "orbimport --transactions FILE --account CODE [--dry-run] reads a broker's\n"
    "CSV export of trades (Charles Schwab, Interactive Brokers Flex, Robinhood,\n"
    "or any CSV naming Date, Action, Symbol, Quantity, Price and Fees columns)\n"
    "into the portfolio of the account: buys and short sales become\n"
    "transactions, sales and covers close the oldest open positions of their\n"
    "ticker; every row not imported is listed with its line number and\n"
    "why, and a row imported once is never imported again. See the README.";

// After a rebuild moved the first day back, the security's record in the
// master security list follows it, so that the list and the file agree. The
// list is never made here. 1 the record was rewritten, 0 the list or the
// security is not there, -1 the record could not be stored.
int update_listed_first_date(const std::string& symbol, DayNumber first_day) {
    const std::string base = data_path("SECLIST");
    // A list with either half missing counts as no list. The result 0 is no failure, and
    // report_security_import says nothing about it.
    if (file_exists(base + ".IDX") == 0 || file_exists(base + ".DAT") == 0) return 0;
    std::array<char, 64> name{};
    base.copy(name.data(), name.size() - 1);
    // One buffer for each field number from 0 to kSecurityFields, zeroed at the start. The storage
    // calls reach them through the pointers below, so both arrays must live until the closing
    // call.
    std::array<std::array<char, 64>, kSecurityFields + 1> fields{};
    std::array<char*, kSecurityFields + 1> pointers{};
    for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = fields[i].data();
    const auto& map = launch_settings().field_map;
    if (isam_call('O', name.data(), 0, pointers, kSecurityBounds, map, kSecurityRecordLength) < 0) return -1;
    std::array<char, 30> key{};
    symbol.copy(key.data(), key.size() - 1);
    int result = 0;
    // 'G' looks the security up by its key and fills the buffers with the whole record. That has
    // to come before the store, which writes all the fields back and would otherwise blank those
    // not set here.
    if (isam_call('G', key.data(), kSecurityFields, pointers, kSecurityBounds, map, kSecurityRecordLength) == 1) {
        auto& date = fields[kSecurityFirstDateField];
        // The old date is cleared before at most 8 characters, the length of MM/DD/YY, are copied
        // in, so nothing of it remains behind the new text.
        date.fill('\0');
        const std::string text = day_text(first_day);
        text.copy(date.data(), 8);
        result = isam_call('S', key.data(), kSecurityFields, pointers, kSecurityBounds, map, kSecurityRecordLength) == 1
                     ? 1
                     : -1;
    }
    // Reached whether the security was found, stored or refused, so that a list once opened is
    // closed again.
    isam_call('C', name.data(), 0, pointers, kSecurityBounds, map, kSecurityRecordLength);
    return result;
}

bool read_input(const std::string& file, std::string& text) {
    // A single hyphen stands for standard input, which is read to its end. A file of that name can
    // be given as ./- instead.
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    // Binary mode keeps the line ends as they are in the file. When the file cannot be opened the
    // message is printed here, so callers just return.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orbimport: cannot read %s\n", file.c_str());
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// --transactions: the trades of a broker statement into an account.
int import_transactions(const std::string& file, const std::string& account, bool dry_run, const std::string* data_dir,
                        int wait_seconds) {
    if (!start_without_screen("orbimport", 0, 0, 0)) return 2;
    install_tool_storage_notices("orbimport", wait_seconds);
    // Applied after the start, so that the directory from the command line has the last word. A
    // null pointer means that the option was not given, which is different from an empty name.
    if (data_dir) sys_parms().data_directory = normalise_data_directory(*data_dir);
    // Today: the latest trade date taken, and the price date of new positions.
    const ClockReading now = clock_now();
    // The day is written straight into the shared launch settings, so it is in place before
    // import_statement runs. A clock outside the storable range stops the import, as there would
    // be no valid day to compare with.
    if (storable_day_from_date(now.year, now.month, now.day, launch_settings().current_day) != kDateOk) {
        std::fprintf(stderr, "orbimport: today's date lies outside the days this system can store\n");
        return 1;
    }
    // This must succeed before the import begins: when it fails, its own text is shown and nothing
    // is imported.
    if (std::string told; !split_recover(told)) {
        std::fprintf(stderr, "orbimport: %s\n", told.c_str());
        return 1;
    }
    std::string text;
    if (!read_input(file, text)) return 1;
    StatementResult result;
    // Problems are printed whether or not the import succeeded, because on failure they are what
    // explains it. The listing of trades is for a successful run.
    const int ok = import_statement(text, account, dry_run, result);
    for (const std::string& p : result.problems) std::fprintf(stderr, "orbimport: %s\n", p.c_str());
    if (!ok) return 1;
    std::printf("%s: read as a %s statement.\n", file.c_str(), result.form.c_str());
    // The price is brought to whole ten-thousandths before it becomes text. llround matters here:
    // a price of 22.49 held in floating point can give 224899.998, which is rounded to 224900,
    // while cutting it off would give 224899.
    for (const auto& [number, t] : result.stored)
        std::printf("%s %s %s: %s %c %s %d at %s\n", dry_run ? "would store" : "stored", account.c_str(),
                    number.c_str(), iso_date_text(t.date).c_str(), t.direction, t.ticker.data(), t.quantity,
                    decimal_price_text(std::llround(static_cast<double>(t.price) * 10000.0), 2).c_str());
    for (const std::string& c : result.closed) std::printf("%s: %s\n", file.c_str(), c.c_str());
    for (const ImportProblem& p : result.not_imported)
        std::printf("%s: not imported: %s\n", file.c_str(), p.message.c_str());
    // The counts choose the endings, so one sale reads "1 sale and cover" and two read "2 sales
    // and covers". A dry run uses the same line with "would be" wording, since its lists hold what
    // a real run would do.
    std::printf("%zu transaction%s %s, %zu sale%s and cover%s %s, %zu row%s not imported.%s\n", result.stored.size(),
                result.stored.size() == 1 ? "" : "s", dry_run ? "would be stored" : "stored", result.closed.size(),
                result.closed.size() == 1 ? "" : "s", result.closed.size() == 1 ? "" : "s",
                dry_run ? "would close positions" : "closed positions", result.not_imported.size(),
                result.not_imported.size() == 1 ? "" : "s", dry_run ? " Dry run: nothing was changed." : "");
    // A single row left out is enough for status 1, even when other rows were stored, so a script
    // can tell a partial import from a full one.
    return result.not_imported.empty() && result.problems.empty() ? 0 : 1;
}

// Prints the reason and returns 2, the status for wrong arguments, so a caller can refuse and
// leave in one return statement.
int usage(const std::string& why) {
    std::fprintf(stderr, "orbimport: %s\nTry 'orbimport --help'.\n", why.c_str());
    return 2;
}

// What the command line gives, as the options parser fills it.
struct Arguments {
    ImportOptions options;
    NewSecurity security;
    std::string data_dir;
    // The bare words in the order given. main decides by their number which is the symbol and
    // which is the file.
    std::vector<std::string> words;
    std::string statement, account;
    bool dry_run = false;
    // Keeps the default unless --wait brings a valid number.
    int wait_seconds = kDefaultToolWait;
    // Holds a day only when --today was given. import_prices asks the option's count and does not
    // take 0 as a sign.
    DayNumber today_given = 0;
    // These values are taken in as text and converted in read_option_values, which can then answer
    // a bad one with a message of its own.
    std::string wait_text, today_text, order_text, scale_text;
    // Handles to two options whose presence matters apart from their value. They belong to the
    // CLI::App and are good only as long as it lives.
    CLI::Option* data_dir_option = nullptr;
    CLI::Option* today_option = nullptr;
};

// Ties the options to the members of a by reference. Parsing happens later and writes through
// those references, so the same Arguments has to stay in place until then.
void add_import_options(CLI::App& app, Arguments& a) {
    add_tool_conventions(app);
    app.footer(
        "Exit status: 0 every row stored (imported), 1 rows refused or not imported, or the import failed,\n"
        "2 wrong arguments.");
    // One list takes both forms of the command, with and without a symbol. The parser does not
    // limit it to two words; main does.
    app.add_option("SYMBOL FILE", a.words, "the security and the file (FILE alone: the securities it names)");
    app.add_option("--transactions", a.statement, "import the trades of a broker statement")->type_name("FILE");
    app.add_option("--account", a.account, "the account the trades belong to")->type_name("CODE");
    app.add_flag("--dry-run", a.dry_run, "with --transactions: list what would be stored, store nothing");
    app.add_option("--wait", a.wait_text,
                   "give up (exit status 2) when another program keeps the security list locked longer than this "
                   "(default 30)")
        ->type_name("SECONDS");
    a.data_dir_option =
        app.add_option("--data-dir", a.data_dir, "use DIR as the data directory instead of SYSPARMS.IDX's")
            ->type_name("DIR");
    // Flags and plain texts go straight into the structures handed to the import, so they need no
    // step in between unless their value has a rule to check.
    app.add_flag("--adj-close", a.options.adjusted_close,
                 "take \"Adj Close\" as the close; high and low are adjusted by the same factor");
    app.add_option("--volume-scale", a.scale_text, "divide every volume by N (rounded to a whole number)")
        ->type_name("N");
    a.today_option = app.add_option("--today", a.today_text, "the day taken as today: rows dated after it are refused")
                         ->type_name("YYYY-MM-DD");
    app.add_option("--date-order", a.order_text,
                   "read day-month dates day first (DMY) or month first (MDY), or take year-first dates only (YMD)")
        ->type_name("DMY|MDY|YMD");
    app.add_flag("--rebuild", a.options.rebuild,
                 "take rows before the file's first day: the file is rewritten from the earlier first day, its "
                 "header descriptions kept; the first date of the security in the master security list follows");
    app.add_option("--name", a.security.name, "name of a new security (default: the symbol)")->type_name("TEXT");
    app.add_option("--type", a.security.type_code, "security type code of a new security (default S)")->type_name("C");
    app.add_option("--market", a.security.market, "market or exchange code of a new security")->type_name("XX");
    app.add_option("--group", a.security.group, "users group code of a new security")->type_name("XX");
    app.add_option("--options", a.security.options, "options exist for a new security (default N)")->type_name("Y|N");
}

// The option values read into their settings; -1 when all are good, else the exit status of the usage message.
int read_option_values(const CLI::App& app, Arguments& a) {
    // An option left out keeps its default. A bad text ends the run before any file is touched,
    // since main calls this ahead of both imports.
    if (!a.wait_text.empty() && !wait_seconds_from_text(a.wait_text, a.wait_seconds))
        return usage("--wait takes a whole number of seconds 0 to 86400, not " + a.wait_text);
    // The option's count is asked and not its text, so an empty date after --today is refused
    // instead of being taken as not given.
    if (a.today_option->count() > 0 && !storable_day_from_iso_text(a.today_text, a.today_given))
        return usage("--today needs a date YYYY-MM-DD that a price file can hold");
    if (!a.order_text.empty()) {
        // Turned to capitals first, so dmy and DMY mean the same. Without the option the order set
        // in ImportOptions stands.
        const std::string order = ascii_upper_text(a.order_text);
        if (order == "DMY") a.options.date_order = DateOrder::dmy;
        else if (order == "MDY") a.options.date_order = DateOrder::mdy;
        else if (order == "YMD") a.options.date_order = DateOrder::ymd;
        else return usage("--date-order needs DMY, MDY or YMD");
    }
    if (!a.scale_text.empty()) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(a.scale_text.c_str(), &end, 10);
        // strtoul stops at the first character it cannot use, so 10x leaves end on the x and is
        // refused. A word without digits gives 0 and fails the lower limit, which also keeps a
        // division by zero out of the import.
        if (*end != '\0' || n < 1 || n > 1000000UL)
            return usage("--volume-scale needs a whole number from 1 to 1000000");
        a.options.volume_scale = static_cast<uint32_t>(n);
    }
    const NewSecurity& security = a.security;
    // Checked only when given, so the default of NewSecurity does not have to pass. The length is
    // tested first, which makes it certain that there is one character to look up.
    if (app.count("--type") &&
        (security.type_code.size() != 1 || std::strchr(kSecurityTypeCodes, security.type_code[0]) == nullptr))
        return usage("--type needs one of S O B M T W P");
    // Here an empty text is fine and means no code, so the test needs no look at whether the
    // option was given.
    if (security.market.size() > 2) return usage("--market needs up to 2 letters");
    if (security.group.size() > 2) return usage("--group needs up to 2 letters");
    if (app.count("--options") && security.options != "Y" && security.options != "N")
        return usage("--options needs Y or N");
    // A negative value tells main to go on, in the same way as the status of parse_tool_options.
    return -1;
}

// What one security's import did, and the master security list following a rebuild. False when the list
// could not be updated.
bool report_security_import(const std::string& file, const ImportSummary& summary) {
    for (const ImportProblem& p : summary.problems) std::fprintf(stderr, "%s: %s\n", file.c_str(), p.message.c_str());
    // The line is printed when there is a file and something to say about it: days written, days
    // already there with the same values, or a new file. A second import of the same rows
    // therefore still reports them as unchanged.
    if (!summary.path.empty() && (summary.stored + summary.unchanged > 0 || summary.created)) {
        auto s = [](int n) { return n == 1 ? "" : "s"; };
        // The line is built from several calls, and counts of zero are left out: 3 written, 2
        // unchanged and 1 refused read "3 days written, 2 unchanged, 1 row refused."
        std::printf("%s: %d day%s written, %d unchanged", summary.path.c_str(), summary.stored, s(summary.stored),
                    summary.unchanged);
        if (summary.skipped) std::printf(", %d empty row%s skipped", summary.skipped, s(summary.skipped));
        if (summary.refused) std::printf(", %d row%s refused", summary.refused, s(summary.refused));
        std::printf(".%s%s First day %s, last day %s.\n", summary.created ? " File created." : "",
                    summary.rebuilt ? " File rebuilt from an earlier first day." : "",
                    day_text(summary.first_day).c_str(), day_text(summary.last_day).c_str());
    }
    // Only a rebuild moves the first day of an existing file back, so only then can the list
    // disagree with it. The price file is already written at this point, and a failure here does
    // not undo it.
    if (summary.rebuilt) {
        const int l = update_listed_first_date(summary.symbol, summary.first_day);
        if (l > 0)
            std::printf("The master security list now gives %s as the first date.\n",
                        day_text(summary.first_day).c_str());
        if (l < 0) {
            std::fprintf(stderr, "orbimport: the first date in the master security list could not be updated\n");
            return false;
        }
    }
    return true;
}

// The daily prices of FILE into the price files of SYMBOL (or of every security the file names when SYMBOL is
// empty).
int import_prices(const std::string& symbol, const std::string& file, Arguments& a) {
    ImportOptions& options = a.options;
    // The start comes before the rest because the lines after it change the shared state it sets
    // up.
    if (!start_without_screen("orbimport", 0, 0, 0)) return 2;
    install_tool_storage_notices("orbimport", a.wait_seconds);
    // Set after the start and before the first price file is looked for. The option's count
    // decides, so the directory of the system parameters stays in use when it is absent.
    if (a.data_dir_option->count() > 0) sys_parms().data_directory = normalise_data_directory(a.data_dir);

    // Rows dated after today are refused: no close of a day to come.
    const ClockReading now = clock_now();
    DayNumber today = a.today_given;
    // The clock is asked for a day only when --today is absent, and the conversion then writes its
    // result over the initial value. A given day was already found storable in read_option_values.
    if (a.today_option->count() == 0 && storable_day_from_date(now.year, now.month, now.day, today) != kDateOk) {
        std::fprintf(stderr, "orbimport: today's date lies outside the days this system can store\n");
        return 1;
    }
    // The day goes to two places: the launch settings shared by the program, and the options as
    // the latest day whose rows are taken. Both must hold the same day.
    launch_settings().current_day = today;
    options.latest_day = today;

    std::string text;
    // The input is read before split_recover runs, so a file that cannot be opened ends the run
    // without that step.
    if (!read_input(file, text)) return 1;

    if (std::string told; !split_recover(told)) {
        std::fprintf(stderr, "orbimport: %s\n", told.c_str());
        return 1;
    }
    // A scale of 1 changes nothing and is not mentioned.
    if (options.volume_scale > 1)
        std::printf("Volumes are divided by %u and rounded to whole numbers.\n", options.volume_scale);
    if (options.adjusted_close)
        std::printf("The adjusted close is taken as the close; high and low are adjusted with it.\n");
    PriceTextImport result;
    const int ok = import_price_text(symbol, text, options, a.security, result);
    // Printed even when the import failed, because a wrongly read date order may be the very
    // reason for the refused rows that follow.
    if (!result.date_order_note.empty()) std::printf("%s: %s.\n", file.c_str(), result.date_order_note.c_str());
    for (const ImportProblem& p : result.problems) std::fprintf(stderr, "%s: %s\n", file.c_str(), p.message.c_str());
    int listed = 0;
    // A failed list update is remembered and the loop goes on, so the other securities of the file
    // still get their report and their own update.
    for (const ImportSummary& summary : result.securities)
        if (!report_security_import(file, summary)) listed = -1;
    auto s = [](int n) { return n == 1 ? "" : "s"; };
    if (result.skipped) std::printf("%d empty row%s skipped.\n", result.skipped, s(result.skipped));
    if (result.other_securities)
        std::printf("%d row%s of other securities passed over.\n", result.other_securities, s(result.other_securities));
    if (ok && result.securities.empty()) std::printf("Nothing to import.\n");
    // Success needs both the import and the updates of the list. Prices that were stored stay
    // stored when the status is 1.
    return ok && listed >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    CLI::App app(kDescription, "orbimport");
    add_import_options(app, a);
    // The parser has to run first, since the next step reads the texts and option counts it
    // leaves. Either one ends the program with a status of 0 or more.
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    if (const int status = read_option_values(app, a); status >= 0) return status;
    const std::vector<std::string>& words = a.words;
    if (words.size() > 2) return usage("too many arguments");
    const int positional = static_cast<int>(words.size());
    std::string symbol;
    std::string file;
    // With a single word this is not yet known to be a symbol; it is moved to file further down
    // once the transactions form is ruled out.
    if (positional >= 1) symbol = words[0];
    if (positional == 2) file = words[1];
    // Any of the three options chooses the broker statement, so --dry-run or --account alone is
    // answered with a message and does not slip into a price import.
    if (!a.statement.empty() || !a.account.empty() || a.dry_run) {
        if (a.statement.empty() || a.account.empty())
            return usage("--transactions FILE and --account CODE go together");
        if (positional != 0) return usage("--transactions takes no symbol or price file");
        return import_transactions(a.statement, a.account, a.dry_run,
                                   a.data_dir_option->count() > 0 ? &a.data_dir : nullptr, a.wait_seconds);
    }
    // One word is the file. The empty symbol then tells import_prices to fill every security that
    // the file names.
    if (positional == 1) {
        file = symbol;
        symbol.clear();
    }
    if (positional == 0) return usage("a file to import is needed");
    // Symbols are upper case throughout the suite, as the entry fields make them.
    for (char& c : symbol) c = ascii_upper(c);
    return import_prices(symbol, file, a);
}
