// orbsplit: applies, lists and undoes stock splits: the price file of the
// security and every open transaction of its ticker, as one operation.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text_buffer.h"
#include "base/tool_options.h"
#include "portfolio/split.h"
#include "program/startup.h"
#include "program/storage_notice.h"
#include "storage/sysparms.h"
#include "texts/date_text.h"

namespace {

// Help text shown through CLI::App. It states limits and refusal rules that this tool leaves to
// split_apply and split_undo, so a change to those rules has to be repeated here by hand.
const char* const kDescription =
    "Applies a stock split to the data directory named by SYSPARMS.IDX in the\n"
    "current directory: orbsplit SYMBOL RATIO DATE, orbsplit --undo SYMBOL DATE,\n"
    "orbsplit --list. RATIO is NEW:OLD (2:1, 3:2, 1:10 for a reverse split);\n"
    "DATE (YYYY-MM-DD) is the first trading day at the new terms.\n"
    "\n"
    "The days of the price file SYMBOL.DAT before DATE get high, low and close\n"
    "divided by the ratio and the volume multiplied by it. Every open\n"
    "transaction of the ticker dated before DATE, in every portfolio, gets its\n"
    "quantity multiplied and its price, highest, lowest and current price\n"
    "divided (a current price taken on or after DATE is kept), so that amount\n"
    "and total stay. Options keep their number of contracts and change their\n"
    "units per contract when the ratio is not a whole number (3:2, 1:10).\n"
    "\n"
    "Nothing changes when a quantity would not be whole or would pass 32767, a\n"
    "transaction price would fall below 1/16, a price would pass 32767.9999\n"
    "or round to 0, a volume would pass 16,777,215, a portfolio is damaged, or\n"
    "the split of SYMBOL on DATE was applied already: each is listed. The\n"
    "whole change is one operation: a killed run leaves everything as it was\n"
    "(the next program or tool to start rolls it back).";

// Returns the exit status for wrong arguments, so a caller can print the reason and leave main in
// one return statement.
int usage(const std::string& why) {
    std::fprintf(stderr, "orbsplit: %s\nTry 'orbsplit --help'.\n", why.c_str());
    return 2;
}

// A failed read of the list gives status 1 and prints no entries; an empty list is a normal result
// with status 0. The day and transaction counts are the sizes of the vectors kept with each split.
int list_splits() {
    std::vector<AppliedSplit> splits;
    std::string problem;
    if (!split_list(splits, problem)) {
        std::fprintf(stderr, "orbsplit: %s\n", problem.c_str());
        return 1;
    }
    if (splits.empty()) std::printf("No splits applied.\n");
    for (const AppliedSplit& s : splits)
        std::printf("%s %s %s applied %s: %zu day%s, %zu transaction%s\n", s.key.symbol.c_str(),
                    split_ratio_text(s.key.ratio).c_str(), iso_date_text(s.key.day).c_str(),
                    iso_date_text(s.applied_on).c_str(), s.days.size(), s.days.size() == 1 ? "" : "s",
                    s.transactions.size(), s.transactions.size() == 1 ? "" : "s");
    return 0;
}

// Turns the outcome of split_apply or split_undo into output and an exit status. Notes and
// problems are printed before done is tested, so a refused run still explains itself. With 1 day,
// 2 transactions and 1 account the last line reads "Split applied: 1 price day, 2 transactions in
// 1 account."; a dry run replaces the verb.
int tell(int done, const SplitResult& r, bool dry_run, const char* verb) {
    for (const std::string& n : r.notes) std::printf("%s.\n", n.c_str());
    for (const std::string& p : r.problems) std::fprintf(stderr, "orbsplit: %s\n", p.c_str());
    if (!done) {
        std::fprintf(stderr, "orbsplit: refused, nothing was changed.\n");
        return 1;
    }
    std::printf("%s: %d price day%s, %d transaction%s in %d account%s.\n", dry_run ? "Dry run, nothing changed" : verb,
                r.days, r.days == 1 ? "" : "s", r.transactions, r.transactions == 1 ? "" : "s", r.accounts,
                r.accounts == 1 ? "" : "s");
    return 0;
}

}  // namespace

// Arguments are parsed and counted first, then the data directory is settled, an interrupted split
// is recovered, and only then is the request listed, undone or applied. Symbol, date and ratio are
// checked after recovery, so even a run with a bad date may already have rolled something back.
int main(int argc, char** argv) {
    bool dry_run = false, undo = false, list = false;
    std::string data_dir;
    // CLI11 keeps references to these variables and fills them during parsing, so they must
    // outlive the parse call and hold their defaults before it.
    std::vector<std::string> words;
    CLI::App app(kDescription, "orbsplit");
    add_tool_conventions(app);
    app.footer("Exit status: 0 done, 1 refused (nothing changed), 2 wrong arguments.");
    app.add_flag("--dry-run", dry_run, "tell what would change, change nothing");
    CLI::Option* undo_option = app.add_flag("--undo", undo,
                                            "undo the split of SYMBOL on DATE: the bytes it changed are put back "
                                            "(a value changed since is moved back by the ratio)");
    // The exclusion makes the parser reject --list together with --undo, so the code below never
    // has to choose between them.
    app.add_flag("--list", list, "the applied splits, one a line")->excludes(undo_option);
    CLI::Option* data_dir_option =
        app.add_option("--data-dir", data_dir, "use DIR as the data directory instead of SYSPARMS.IDX's")
            ->type_name("DIR");
    app.add_option("SYMBOL RATIO DATE", words, "the split (SYMBOL DATE with --undo)");
    int wait_seconds = kDefaultToolWait;
    add_wait_option(app, wait_seconds);
    // A negative status means carry on; zero or more is the exit status to end with at once.
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    const bool data_dir_given = data_dir_option->count() > 0;
    // This count check is what makes the later indexing of words valid: two words for an undo,
    // three for a split, none for a list.
    const size_t wanted = list ? 0 : undo ? 2 : 3;
    if (words.size() != wanted)
        return usage(list   ? "--list takes no arguments"
                     : undo ? "--undo needs a symbol and a date"
                            : "a symbol, a ratio and a date are needed");

    reset_program_state();
    // Has to follow parsing, since wait_seconds holds only the default until then.
    install_tool_storage_notices("orbsplit", wait_seconds);
    load_system_parameters();
    // Done after the load so that the directory from the command line replaces the one from
    // SYSPARMS.IDX. With --data-dir the index file may be absent.
    if (data_dir_given) sys_parms().data_directory = normalise_data_directory(data_dir);
    if (!data_dir_given && !sys_parms().loaded) {
        std::fprintf(stderr,
                     "orbsplit: no SYSPARMS.IDX here (run it in the installation directory or give --data-dir)\n");
        return 2;
    }
    std::string told;
    // Runs before listing or changing anything, so that these work on data without a half-finished
    // split. The result only selects the output stream; the run goes on either way.
    const int recovered = split_recover(told);
    if (!told.empty()) std::fprintf(recovered ? stdout : stderr, "orbsplit: %s.\n", told.c_str());
    if (list) return list_splits();

    SplitKey key;
    key.symbol = words[0];
    for (char& c : key.symbol) c = ascii_upper(c);
    // The date is the last word in both forms: index 1 in SYMBOL DATE, index 2 in SYMBOL RATIO
    // DATE.
    const std::string& date = words[undo ? 1 : 2];
    if (!storable_day_from_iso_text(date, key.day))
        return usage("the date " + date + " is not a storable YYYY-MM-DD date");
    SplitResult result;
    // An undo is identified by symbol and day alone, so it returns before the ratio is parsed.
    // tell takes result by reference and therefore sees what split_undo filled in, whatever order
    // the arguments are evaluated in.
    if (undo) return tell(split_undo(key.symbol, key.day, dry_run, result), result, dry_run, "Split undone");
    if (!parse_split_ratio(words[1], key.ratio))
        return usage("the ratio " + words[1] + " is not NEW:OLD with whole numbers from 1 to 1000 (2:1, 3:2, 1:10)");
    return tell(split_apply(key, dry_run, result), result, dry_run, "Split applied");
}
