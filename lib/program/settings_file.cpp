/*
 * Rebuilds the shared installation settings in a fixed order, defaults, file, environment, then
 * copies the price form into the launch settings. Faults in the file do not cut this short: they
 * become messages and a false result.
 */
#include "program/settings_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/installation_settings.h"
#include "base/settings.h"
#include "platform/file_services.h"

std::string settings_file_path() { return resolve_path(kSettingsFileName); }

bool load_settings_file(std::vector<std::string>& messages) {
    InstallationSettings& settings = installation_settings();
    // Without this reset, a key deleted from the file would keep its earlier value on a second
    // load.
    settings = InstallationSettings{};
    std::ifstream in(settings_file_path(), std::ios::binary);
    bool ok = true;
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        std::vector<SettingsError> errors;
        ok = parse_installation_settings(text.str(), settings, errors);
        for (const SettingsError& e : errors) messages.push_back(settings_error_text(e));
    }
    // Comes after the parse, so the file cannot overwrite what this sets, and runs even without a
    // file.
    power_loss_from_environment(settings);
    apply_installation_settings();
    return ok;
}

void apply_installation_settings() {
    const InstallationSettings& settings = installation_settings();
    // Every price form other than decimal gives 0.
    launch_settings().decimal_price_entry = settings.prices == PriceForm::decimal ? 1 : 0;
    // power_loss is read where the files are written (the storage, the
    // price files, the directory syncs of the file services).
}

bool settings_file_or_report(const char* name) {
    std::vector<std::string> messages;
    if (load_settings_file(messages)) return true;
    for (const std::string& m : messages) std::fprintf(stderr, "%s: %s\n", name, m.c_str());
    std::fprintf(stderr, "%s: correct %s, or set a value with orbinstall --set KEY=VALUE.\n", name,
                 settings_file_path().c_str());
    return false;
}
