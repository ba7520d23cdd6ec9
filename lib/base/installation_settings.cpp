/*
 * Turns the text of the settings file into typed settings and builds changed copies of that text.
 * One table of keys drives the lookup, the messages and the default file. A key and value pass
 * check_setting, which tries them on a scratch object, before parsing stores them or an edit
 * writes them. Parsing goes on past a bad line, so one call reports the faults of the whole text
 * while its good lines still take effect. For ORB_SYNC to win over the file,
 * power_loss_from_environment has to run after parsing.
 */
#include "base/installation_settings.h"

#include <array>
#include <cstdlib>

#include "base/state_reset.h"
#include "base/text_buffer.h"

namespace {

struct KeyInfo {
    const char* key;
    const char* comment;  // the lines above the key in a new file
    const char* default_value;
};

// A new key needs an entry here, a branch in apply and a wording in value_rule; without the branch
// its values are all refused. The default texts match the initial values of InstallationSettings,
// so a freshly written file changes no setting. Each comment ends in a newline because
// default_settings_text appends the key straight after it.
constexpr std::array<KeyInfo, 5> kKeys{{
    {"printer",
     "# Where printed pages go. Empty: appended to PRINTER.OUT here.\n"
     "#   /dev/usb/lp0 or any path   the bytes, appended (a device or a file)\n"
     "#   |COMMAND                   the bytes on the command's standard input\n"
     "#   NAME.png                   pictures NAME-1.png, NAME-2.png, ...\n"
     "#   NAME.pdf                   one PDF per job, NAME-1.pdf, NAME-2.pdf, ...\n"
     "#   cups:QUEUE (cups: alone)   the print queue of that name (the default queue)\n"
     "# The environment variable ORB_PRINTER, when set, wins over this line.\n",
     ""},
    {"paper", "# The sheet of pictures and PDF pages: letter or a4.\n", "letter"},
    {"power_loss",
     "# on: every store, price file and directory change is synced to the disk, so a\n"
     "# power cut loses nothing that was confirmed (stores are slower). off: safe\n"
     "# against a killed program, not against a power cut.\n",
     "off"},
    {"graphics",
     "# How the chart view draws: auto (ask the terminal), sixel, kitty, iterm2,\n"
     "# symbols (Unicode blocks and braille) or ascii. ORB_GRAPHICS wins when set.\n",
     "auto"},
    {"prices",
     "# Prices shown and typed as fractions (12 3/8) or decimal (12.38, typed with\n"
     "# up to four decimals).\n",
     "fractions"},
}};

const KeyInfo* find_key(std::string_view key) {
    for (const KeyInfo& k : kKeys)
        if (equal_ignoring_case(key, k.key)) return &k;
    return nullptr;
}

std::string lower(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = ascii_lower(c);
    return s;
}

std::string known_keys() {
    std::string s;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        // The last key is joined with "and", the others with a comma: printer, paper, power_loss,
        // graphics and prices.
        if (i > 0) s += i + 1 == kKeys.size() ? " and " : ", ";
        s += kKeys[i].key;
    }
    return s;
}

// The result says whether the word was understood, not which way it points: "off" returns true
// with on set to false. An unknown word leaves on untouched.
bool is_on_off(std::string_view v, bool& on) {
    const std::string l = lower(v);
    if (l == "on" || l == "yes" || l == "true" || l == "1") return on = true, true;
    if (l == "off" || l == "no" || l == "false" || l == "0") return on = false, true;
    return false;
}

// Applies a checked value; false when it is not valid for the key.
bool apply(std::string_view key, std::string_view value, InstallationSettings& s) {
    const std::string k = lower(key);
    const std::string v = lower(value);
    if (k == "printer") {
        // A destination is used as typed; a command starts with "|".
        if (value.find('\0') != std::string_view::npos) return false;
        s.printer = std::string(value);
        return true;
    }
    if (k == "paper") {
        if (v == "letter") return s.paper = PaperSize::letter, true;
        if (v == "a4") return s.paper = PaperSize::a4, true;
        return false;
    }
    if (k == "power_loss") return is_on_off(value, s.power_loss);
    if (k == "graphics") {
        // The lower-case copy is stored, so SIXEL in the file becomes sixel in the settings.
        for (const char* m : {"auto", "sixel", "kitty", "iterm2", "symbols", "ascii"})
            if (v == m) return s.graphics = v, true;
        return false;
    }
    if (k == "prices") {
        if (v == "fractions" || v == "fraction") return s.prices = PriceForm::fractions, true;
        if (v == "decimal" || v == "decimals") return s.prices = PriceForm::decimal, true;
        return false;
    }
    return false;
}

std::string value_rule(std::string_view key) {
    const std::string k = lower(key);
    if (k == "paper") return "letter or a4";
    if (k == "power_loss") return "on or off";
    if (k == "graphics") return "auto, sixel, kitty, iterm2, symbols or ascii";
    if (k == "prices") return "fractions or decimal";
    // Reached for printer, whose values are refused only when they hold a zero byte.
    return "a destination";
}

// A line cut into key and value; false when it has no "=".
bool split_line(std::string_view line, std::string_view& key, std::string_view& value) {
    // Only the first "=" separates, so a value may contain more of them: "printer = |lp -o a=b"
    // gives the key printer and the value "|lp -o a=b".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return true;
}

bool is_comment_or_blank(std::string_view line) {
    const std::string_view t = trim(line);
    return t.empty() || t.front() == '#';
}

}  // namespace

InstallationSettings& installation_settings() {
    static ResetState<InstallationSettings> state("installation settings", &reset_installation_settings);
    return state.value;
}
void reset_installation_settings() {
    installation_settings() = InstallationSettings{};
    // Has to follow the assignment of the defaults, which would otherwise wipe out what the
    // variable set.
    power_loss_from_environment(installation_settings());
}

// An unset variable or an unrecognised word leaves power_loss as it was, so the file's value or
// the default stands.
void power_loss_from_environment(InstallationSettings& settings) {
    const char* v = std::getenv("ORB_SYNC");
    if (!v) return;
    const std::string_view text = trim(v);
    if (text == "1" || equal_ignoring_case(text, "on") || equal_ignoring_case(text, "yes")) settings.power_loss = true;
    if (text == "0" || equal_ignoring_case(text, "off") || equal_ignoring_case(text, "no")) settings.power_loss = false;
}

std::string check_setting(std::string_view key, std::string_view value) {
    if (!find_key(key)) return "unknown setting \"" + std::string(key) + "\" (the settings are " + known_keys() + ")";
    // The trial run on a scratch object lets apply be the single judge of values without touching
    // the caller's settings.
    InstallationSettings scratch;
    if (!apply(key, value, scratch))
        return std::string(find_key(key)->key) + " must be " + value_rule(key) + ", not \"" + std::string(value) + "\"";
    return {};
}

bool parse_installation_settings(std::string_view text, InstallationSettings& settings,
                                 std::vector<SettingsError>& errors) {
    // The caller's list may already hold errors from an earlier text, so success means that it did
    // not grow, not that it is empty.
    const size_t before = errors.size();
    // The line on which each key was first accepted, by its index in kKeys. Zero can stand for not
    // seen because line numbers start at 1.
    std::array<int, kKeys.size()> seen_on{};
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // On a last line without a newline, start ends up one past the text size and the loop
        // stops. A final newline does not add an empty line to the count.
        start = end + 1;
        ++number;
        if (is_comment_or_blank(line)) continue;
        std::string_view key, value;
        if (!split_line(line, key, value)) {
            errors.push_back({number, "\"" + std::string(trim(line)) + "\" is not key = value"});
            continue;
        }
        if (std::string why = check_setting(key, value); !why.empty()) {
            errors.push_back({number, why});
            continue;
        }
        // find_key cannot return null here, since check_setting has already accepted the key.
        const size_t index = static_cast<size_t>(find_key(key) - kKeys.data());
        if (seen_on[index] != 0) {
            errors.push_back({number, std::string(kKeys[index].key) + " is given twice (first on line " +
                                          std::to_string(seen_on[index]) + ")"});
            continue;
        }
        seen_on[index] = number;
        apply(key, value, settings);
    }
    return errors.size() == before;
}

std::string default_settings_text() {
    std::string text =
        "# Settings of this installation, read by the programs, the menu and the tools.\n"
        "# One \"key = value\" a line; change them here or with orbinstall --set KEY=VALUE.\n";
    for (const KeyInfo& k : kKeys) {
        text += "\n";
        text += k.comment;
        text += k.key;
        text += " = ";
        text += k.default_value;
        text += "\n";
    }
    return text;
}

bool set_setting_in_text(std::string_view text, std::string_view key, std::string_view value, std::string& result,
                         std::string& error) {
    // A refused value returns before result is cleared, so the caller's result survives a failure.
    // On success result is cleared before text is read, so text must not be a view of result.
    error = check_setting(key, value);
    if (!error.empty()) return false;
    // The table's spelling is written whatever the caller typed: PAPER comes out as paper.
    const std::string name = find_key(key)->key;
    const std::string new_line = name + " = " + std::string(value);
    result.clear();
    bool replaced = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool has_newline = end != std::string_view::npos;
        if (!has_newline) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        std::string_view k, v;
        // A commented-out setting such as "# paper = a4" is not taken for the key's line and is
        // copied like the other lines.
        if (!is_comment_or_blank(line) && split_line(line, k, v) && equal_ignoring_case(k, name)) {
            // A key given twice keeps only its first line, now with the new value.
            if (!replaced) result += new_line + "\n";
            replaced = true;
            continue;
        }
        result += line;
        if (has_newline) result += "\n";
    }
    if (!replaced) {
        // Without this newline, the added setting would be glued to an unterminated last line.
        if (!result.empty() && result.back() != '\n') result += "\n";
        result += new_line + "\n";
    }
    return true;
}

std::string settings_error_text(const SettingsError& error) {
    return std::string(kSettingsFileName) + ", line " + std::to_string(error.line) + ": " + error.message + ".";
}

const char* paper_size_text(PaperSize paper) { return paper == PaperSize::a4 ? "a4" : "letter"; }
const char* price_form_text(PriceForm form) { return form == PriceForm::decimal ? "decimal" : "fractions"; }
