/*
 * Puts the storage's events into words, on the screen's prompt line or on a tool's standard error,
 * and reads the tools' --wait option. Each of the two installers sets both the notice hook and the
 * wait hook, so a program calls the one that suits it before it touches the files. On the screen a
 * wait spans two events, and the covered line and the cursor are kept in resettable state between
 * them; the other notices are shown and taken away within one call. A tool has no key to give up
 * with: its wait ends by the time limit, and so does its process.
 */
#include "program/storage_notice.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/state_reset.h"
#include "platform/key_codes.h"
#include "platform/terminal.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

// The list a lock belongs to: NAME of .../NAME.JNL.
std::string list_name(const std::string& path) {
    // The directory goes first, so a dot in it cannot cut the name: data.d/LIST.JNL gives LIST,
    // and a name without a dot stays whole.
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// What a wait notice covers: one screen row at two bytes a column, and the cursor's place.
struct SavedPromptLine {
    std::array<uint8_t, 2 * kScreenCols> cells{};
    int16_t row = 0, col = 0;
};

// Declared ahead because saved() hands over its address while its body calls saved().
void reset_saved_prompt_line();

SavedPromptLine& saved() {
    static ResetState<SavedPromptLine> s("saved prompt line", &reset_saved_prompt_line);
    return s.value;
}

void reset_saved_prompt_line() { saved() = SavedPromptLine{}; }

void show_on_prompt_line(const std::string& text) {
    const ColourPair c = colour_role(ColourRole::screen);
    scr_scroll(0, c.fg, c.bg, kPromptRow, 0, kPromptRow, 79, 0);
    // At most 79 characters, so the text ends at column 78 and the last column stays free of it.
    scr_text_at(kPromptRow, 0, c.fg, c.bg, text.substr(0, 79));
    screen_show();
}

void on_storage_event(StorageEvent event, const std::string& text) {
    SavedPromptLine& s = saved();
    switch (event) {
    case StorageEvent::waiting:
        // Kept outside this call, because the matching wait_over arrives as a separate event and
        // puts back what is stored here.
        scr_get_cursor(s.row, s.col);
        scr_save_area(kPromptRow, 0, kPromptRow, 79, s.cells);
        show_on_prompt_line(storage_notice_text(event, text));
        break;
    case StorageEvent::wait_over:
        scr_restore_area(kPromptRow, 0, kPromptRow, 79, s.cells);
        scr_set_cursor(s.row, s.col);
        screen_show();
        break;
    case StorageEvent::damaged:
    case StorageEvent::failed:
    case StorageEvent::gave_up: {
        // Told until a key is pressed, then the line is given back.
        std::array<uint8_t, 2 * kScreenCols> cells{};
        // Local copies, not saved(): a notice that comes up during a wait must not overwrite the
        // line which that wait has still to restore.
        int16_t row = 0, col = 0;
        scr_get_cursor(row, col);
        scr_save_area(kPromptRow, 0, kPromptRow, 79, cells);
        snd_beep();
        show_on_prompt_line(storage_notice_text(event, text));
        KeyCode key;
        kbd_read(key);
        scr_restore_area(kPromptRow, 0, kPromptRow, 79, cells);
        scr_set_cursor(row, col);
        break;
    }
    }
}

}  // namespace

std::string storage_notice_text(StorageEvent event, const std::string& text) {
    switch (event) {
    case StorageEvent::waiting:
        return "Waiting for another program to finish with " + list_name(text) + " ... Esc gives up";
    case StorageEvent::wait_over: return {};
    case StorageEvent::damaged:
    case StorageEvent::failed: return text + ". Press a key.";
    case StorageEvent::gave_up:
        return "Gave up waiting for " + list_name(text) + ": nothing was read or changed. Press a key.";
    }
    // Every case above returns, so only a value outside the enumerators gets here.
    return {};
}

namespace {

// While a wait is told: Esc gives it up, any other key is refused.
bool screen_gives_up() {
    // Reads only keys that are already waiting, so the check does not hold up the wait. Keys typed
    // after an Esc stay unread.
    while (kbd_waiting()) {
        KeyCode key;
        kbd_read(key);
        if (key.code == kCharEsc && key.extended == 0) return true;
        snd_beep();
    }
    return false;
}

// NAME of .../NAME.JNL with its directory: the pair a tool names.
std::string pair_path(const std::string& jnl_path) {
    // A dot before the last slash belongs to a directory: data.d/LIST stays whole, while
    // data/LIST.JNL becomes data/LIST.
    const size_t dot = jnl_path.rfind('.');
    const size_t slash = jnl_path.rfind('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? jnl_path : jnl_path.substr(0, dot);
}

}  // namespace

void install_storage_notices() {
    set_storage_notice(&on_storage_event);
    set_storage_wait_hook(&screen_gives_up);
}

void install_tool_storage_notices(const std::string& tool, int wait_seconds) {
    // Widened before multiplying, so the product is worked out in 64 bits; 10 seconds become 10000
    // ms.
    storage_settings().wait_limit_ms = static_cast<int64_t>(wait_seconds) * 1000;
    set_storage_wait_hook({});
    // The hook outlives this call, so it captures its own copies of the name and the seconds. A
    // wait_over matches no branch and prints nothing.
    set_storage_notice([tool, wait_seconds](StorageEvent event, const std::string& text) {
        if (event == StorageEvent::waiting) {
            std::fprintf(stderr,
                         "%s: waiting for another program to finish with %s (at most %d s, --wait SECONDS) ...\n",
                         tool.c_str(), pair_path(text).c_str(), wait_seconds);
        } else if (event == StorageEvent::gave_up) {
            std::fprintf(
                stderr,
                "%s: gave up waiting for %s after %d s: another program has it open or in use; nothing was changed\n",
                tool.c_str(), pair_path(text).c_str(), wait_seconds);
            std::fflush(stdout);
            // Ends the process from inside the storage's call: control does not return to the
            // operation that waited, and destructors of locals on the stack do not run.
            std::exit(2);
        } else if (event == StorageEvent::damaged || event == StorageEvent::failed) {
            // The file and what to do: the tool's own line says what it lacks.
            std::fprintf(stderr, "%s: %s\n", tool.c_str(), text.c_str());
        }
    });
}

// At most five digits keep v at 99999 or less, so it cannot overflow before the range test. Signs
// and blanks fail the digit test, and seconds is left alone on any failure.
bool wait_seconds_from_text(const std::string& text, int& seconds) {
    if (text.empty() || text.size() > 5) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 86400) return false;
    seconds = v;
    return true;
}

// A repeated option is taken out each time and the last value wins. On failure, options taken
// before the bad one are already gone from args.
bool take_wait_option(std::vector<std::string>& args, int& seconds, std::string& error) {
    seconds = kDefaultToolWait;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        size_t taken = 1;
        if (args[i] == "--wait") {
            if (i + 1 >= args.size()) {
                error = "--wait needs a number of seconds";
                return false;
            }
            value = args[i + 1];
            taken = 2;
        } else if (args[i].rfind("--wait=", 0) == 0) {
            value = args[i].substr(7);
        } else {
            continue;
        }
        if (!wait_seconds_from_text(value, seconds)) {
            error = "--wait takes a whole number of seconds 0 to 86400, not " + value;
            return false;
        }
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + taken));
        // The next argument has moved into place i, so the loop must look there again. At i = 0
        // the unsigned value wraps round and the loop's ++i brings it back to 0.
        --i;
    }
    return true;
}

int take_wait_argument(int argc, const char* const* argv, int& i, int& seconds, std::string& error) {
    std::vector<std::string> args{argv[i]};
    // Leaves before take_wait_option, which would set seconds back to the default for an unrelated
    // argument.
    if (args[0] != "--wait" && args[0].rfind("--wait=", 0) != 0) return 0;
    if (args[0] == "--wait" && i + 1 < argc) args.emplace_back(argv[i + 1]);
    if (!take_wait_option(args, seconds, error)) return -1;
    // Only the separate form uses a second argument: for "--wait 5" i moves onto the 5, and the
    // caller's own step goes past it. For "--wait=5" i stays.
    if (args.empty() && argv[i] == std::string("--wait")) ++i;
    return 1;
}
