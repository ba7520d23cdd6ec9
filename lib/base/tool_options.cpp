/*
 * Gives tools a shared version flag, footer and wait option, then turns the outcome of CLI11's
 * parsing into an exit status.
 */
#include "base/tool_options.h"

#include <cstdio>

#ifndef ORB_VERSION
#define ORB_VERSION "unknown"
#endif

const char* suite_version() { return ORB_VERSION; }

void add_tool_conventions(CLI::App& app) {
    // The name is read now, so the app must have been given it before this call.
    app.set_version_flag("--version", std::string(app.get_name()) + " (ORB MarketSavvy) " + suite_version());
    app.footer("Exit status 2 means the command line was not understood.");
}

// The option keeps a reference to seconds, which must live until parsing is done; its value at
// this call is shown as the default.
void add_wait_option(CLI::App& app, int& seconds) {
    app.add_option("--wait", seconds,
                   "give up (exit status 2) when another program keeps a list locked longer than this")
        ->type_name("SECONDS")
        ->check(CLI::Range(0, 86400))
        ->capture_default_str();
}

int parse_tool_options(CLI::App& app, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\n%s: run %s --help for the options.\n", app.get_name().c_str(), e.what(),
                     app.get_name().c_str(), app.get_name().c_str());
        return 2;
    }
    return -1;
}
