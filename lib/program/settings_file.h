// The settings file of the installation (orb.conf in the current
// directory, found without regard to case) read at start-up and applied to
// the layers that act on it: the price form of the texts and fields, the
// storage's syncing and, read where they are used, the printer destination,
// the paper and the chart view's graphics.
#pragma once

#include <string>
#include <vector>

// Reads the file into installation_settings() and applies it. A missing file
// leaves the defaults. False when the file has faults: `messages` then holds
// one line for each ("orb.conf, line 3: ..."), the settings read stay
// applied, and the caller refuses to go on, since a setting it would not
// follow (power_loss, say) must not be passed over in silence.
bool load_settings_file(std::vector<std::string>& messages);

// load_settings_file for a program or tool without a screen: the faults go
// to standard error as "NAME: orb.conf, line 3: ...", with a line on how to
// mend them. False when there were any.
bool settings_file_or_report(const char* name);

// Applies installation_settings() to the launch settings and the storage.
void apply_installation_settings();

// The path of the settings file in the current directory (as spelled on
// disk when it exists).
std::string settings_file_path();
