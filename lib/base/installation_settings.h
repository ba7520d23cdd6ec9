// The settings a user of an installation can change, kept in the settings
// file "orb.conf" beside SYSPARMS.IDX: one "key = value" per line, lines
// starting with "#" and blank lines ignored. The keys:
//
//   printer     where printed pages go (what ORB_PRINTER says; the variable
//               wins when it is set); empty: appended to PRINTER.OUT
//   paper       letter | a4: the sheet of pictures and PDF pages
//   power_loss  off | on: sync every commit, price file and directory so
//               that a power cut loses nothing confirmed (slower stores);
//               ORB_SYNC (on, 1, yes or off, 0, no) wins when it is set
//   graphics    auto | sixel | kitty | iterm2 | symbols | ascii: how the
//               chart view draws (ORB_GRAPHICS wins when it is set)
//   prices      fractions | decimal: prices shown and typed as 12 3/8 or
//               as 12.38 (typed with up to four decimals)
//
// This layer only reads and writes the text; finding the file and applying
// the settings to the layers above is start-up's work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kSettingsFileName = "orb.conf";

enum class PaperSize { letter, a4 };
enum class PriceForm { fractions, decimal };

struct InstallationSettings {
    std::string printer;  // empty: PRINTER.OUT
    PaperSize paper = PaperSize::letter;
    bool power_loss = false;
    std::string graphics = "auto";
    PriceForm prices = PriceForm::fractions;
    bool operator==(const InstallationSettings&) const = default;
};

// The settings of this run (the defaults until start-up reads the file;
// the reset takes ORB_SYNC into account, so that a tool that reads no file
// keeps to it too).
InstallationSettings& installation_settings();
void reset_installation_settings();
// Sets power_loss from the environment variable ORB_SYNC when it is set to
// one of its values; the variable wins over the file.
void power_loss_from_environment(InstallationSettings& settings);

// One fault of a settings text: its line (from 1) and a sentence.
struct SettingsError {
    int line = 0;
    std::string message;
};

// Reads a settings text into `settings` (keys not given keep their values).
// Every line that is not a comment, blank or a known key with a valid value
// is an error; a key given twice is one too. Returns true when there was none.
bool parse_installation_settings(std::string_view text, InstallationSettings& settings,
                                 std::vector<SettingsError>& errors);

// Checks one value for a key; empty message when it is valid, else why not.
std::string check_setting(std::string_view key, std::string_view value);

// The text of a new settings file: every key with its default and a comment.
std::string default_settings_text();

// The settings text with `key` set to `value`: the key's line replaced, or a
// line added at the end when the text has none; comments and the other
// lines kept. False with a message for an unknown key or a bad value.
bool set_setting_in_text(std::string_view text, std::string_view key, std::string_view value, std::string& result,
                         std::string& error);

// "orb.conf, line 3: ..." for messages.
std::string settings_error_text(const SettingsError& error);

// The value texts of the enumerations, as the file writes them.
const char* paper_size_text(PaperSize paper);
const char* price_form_text(PriceForm form);
