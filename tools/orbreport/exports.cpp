/*
 * Writes price lists and transactions to standard output in forms that other programs read. main
 * asks is_export_command first and hands the whole command line to run_export, so these commands
 * read their own options. run_export drops the command word and the day option, answers a request
 * for help, and passes the other arguments to run_prices or run_transactions. Both check their
 * arguments before start_tool loads the program state, then collect the text in a string and print
 * it. Messages go to standard error, which keeps standard output fit for a pipe, and a failure
 * ends in exit status 2.
 */
#include "tools/orbreport/exports.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text_buffer.h"
#include "portfolio/split.h"
#include "portfolio/transaction_export.h"
#include "pricefile/price_directives.h"
#include "program/settings_file.h"
#include "program/startup.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"

namespace {

const char* const kExportHelp =
    "Usage: orbreport prices --ledger|--beancount [SYMBOL...] [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
    "       orbreport transactions --csv|--json [--account CODE]\n"
    "\n"
    "prices: the closes of the price files (of every security, or those named)\n"
    "as ledger price lines (P 2026/03/02 NVDA $120.50) or beancount price\n"
    "directives (2026-03-02 price NVDA 120.50 USD), oldest first, each\n"
    "security in turn. orbimport reads both back.\n"
    "\n"
    "transactions: every transaction of every account (or of one) with the\n"
    "column names orbimport --transactions reads, so that a portfolio moves to\n"
    "another program and back: Account, Number, Date, Action (Buy or Sell\n"
    "Short), Symbol, Security Type (S, E, I, or O for older stock records),\n"
    "Quantity, Price, Fees, Multiplier, Amount, Total, Status, Current, Highest,\n"
    "Lowest, Price Date. Dates are YYYY-MM-DD, prices exact to 0.0001, money\n"
    "in dollars and cents.\n"
    "\n"
    "Exit status: 0 done, 2 wrong arguments, no installation here, or a file\n"
    "that could not be read (told on standard error).\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "orbreport: %s\n(orbreport prices --help shows the usage)\n", why.c_str());
    return 2;
}

// False means that no system parameters were loaded, which the callers report as a missing
// installation. Faults in the settings file end the process here with status 2 instead. A failed
// split_recover is only told on standard error, and the export goes on.
bool start_tool() {
    reset_program_state();
    load_system_parameters();
    if (!settings_file_or_report("orbreport")) std::exit(2);
    if (!sys_parms().loaded) return false;
    std::string told;
    if (!split_recover(told)) std::fprintf(stderr, "orbreport: %s\n", told.c_str());
    return true;
}

int run_prices(const std::vector<std::string>& args) {
    PriceListForm form{};
    bool form_given = false;
    // These are the ends of a signed 16-bit range, so a missing --from or --to leaves that side of
    // the period open.
    DayNumber from = -32768, to = 32767;
    std::vector<std::string> symbols;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--ledger" || a == "--beancount") {
            form = a == "--ledger" ? PriceListForm::ledger : PriceListForm::beancount;
            form_given = true;
        } else if (a == "--from" || a == "--to") {
            // The date lands straight in from or to, whichever the option names. An option at the
            // very end of the line fails the first test, before args[i + 1] is touched.
            if (i + 1 >= args.size() || !storable_day_from_iso_text(args[i + 1], a == "--from" ? from : to))
                return usage(a + " needs a date YYYY-MM-DD in the storable range");
            ++i;
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            symbols.push_back(ascii_upper_text(a));
        }
    }
    if (!form_given) return usage("prices needs --ledger or --beancount");
    if (!start_tool()) return usage("no SYSPARMS.IDX here: run orbreport in the installation directory");
    if (symbols.empty()) symbols = price_file_symbols();
    int status = 0;
    for (const std::string& s : symbols) {
        std::string out, problem;
        // One symbol that fails does not stop the rest: whatever text it produced is still
        // printed, its problem is told, and status stays 2 to the end.
        if (!write_price_list(s, form, from, to, out, problem)) {
            std::fprintf(stderr, "orbreport: %s\n", problem.c_str());
            status = 2;
        }
        std::fputs(out.c_str(), stdout);
    }
    return status;
}

int run_transactions(const std::vector<std::string>& args) {
    int format = -1;  // 0 CSV, 1 JSON
    std::string account;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv" || a == "--json") {
            format = a == "--csv" ? 0 : 1;
        } else if (a == "--account") {
            if (i + 1 >= args.size()) return usage("--account needs an account code");
            account = ascii_upper_text(args[++i]);
        } else {
            return usage("unknown argument " + a);
        }
    }
    if (format < 0) return usage("transactions needs --csv or --json");
    if (!start_tool()) return usage("no SYSPARMS.IDX here: run orbreport in the installation directory");
    std::string out, problem;
    const int ok = format == 0 ? transactions_csv(account, out, problem) : transactions_json(account, out, problem);
    std::fputs(out.c_str(), stdout);
    if (!ok) std::fprintf(stderr, "orbreport: %s\n", problem.c_str());
    return ok ? 0 : 2;
}

}  // namespace

namespace {

// The command word: the first argument that is no option (--day takes a value).
int command_at(int argc, char** argv) {
    // In "--day 2026-03-02 prices" the date at index 2 is stepped over and 3 is returned. Index 0
    // is the program's own name, so 0 can stand for no command.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--day") {
            ++i;
            continue;
        }
        if (a.empty() || a[0] != '-') return i;
    }
    return 0;
}

}  // namespace

bool is_export_command(int argc, char** argv) {
    const int at = command_at(argc, argv);
    if (at == 0) return false;
    const std::string c = argv[at];
    return c == "prices" || c == "transactions";
}

// Call it only after is_export_command said yes: a command word other than prices is run as
// transactions.
int run_export(int argc, char** argv) {
    const int at = command_at(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i == at) continue;
        // The day to treat as today means nothing to an export.
        if (a == "--day" || a.rfind("--day=", 0) == 0) {
            if (a == "--day") ++i;
            continue;
        }
        // Help is answered before anything is loaded, so it also works outside an installation
        // directory.
        if (a == "--help" || a == "-h") {
            std::fputs(kExportHelp, stdout);
            return 0;
        }
        args.push_back(a);
    }
    const int status = std::string(argv[at]) == "prices" ? run_prices(args) : run_transactions(args);
    std::fflush(stdout);
    reset_program_state();
    return status;
}
