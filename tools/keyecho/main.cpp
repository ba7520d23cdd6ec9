// keyecho: a framed window that shows the KeyCode (code and extended flag)
// of every key typed, until Esc, so that users and developers can see how
// their terminal's keys arrive.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/tool_options.h"
#include "platform/curses_terminal.h"
#include "screen/video.h"
#include "platform/virtual_terminal.h"
#include "screen/windows.h"
#include "storage/sysparms.h"

namespace {

// The frame takes rows 0 to 22, with the heading on row 1 and the divider on row 2, so the keys
// get rows 3 to 21, 19 lines. draw_screen writes rows 1 and 2 as plain numbers; move them together
// with kFirstLine.
constexpr int16_t kTop = 0, kBottom = 22, kLeft = 0, kRight = 79;
constexpr int16_t kFirstLine = 3, kLastLine = 21;

const char* const kDescription =
    "Shows every key typed as the programs receive it: its code and extended flag\n"
    "(1 for keys without a character, such as F1 and the cursor keys). Esc ends.\n"
    "Backspace arrives as 8 and Ctrl-Backspace as 127, as on the PC, although a\n"
    "Linux terminal sends them the other way round. The colours are those of\n"
    "SYSPARMS.IDX when it is in the current directory.";

void draw_screen() {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    const ColourPair title = colour_role(ColourRole::frame_title);
    const ColourPair data = colour_role(ColourRole::data);
    scr_cursor_shape(1, 0, 0);
    // Clearing comes first, since it would wipe out the frame and texts drawn below.
    scr_clear(screen.fg, screen.bg);
    win_frame(kTop, kBottom, kLeft, kRight, kScreenBoxStyle, frame.fg, frame.bg, title.fg, " Key Echo ");
    scr_set_cursor(1, 0);
    scr_centre_text("Every key you type is shown with its code and extended flag.", data.fg, data.bg);
    win_divider(2, kLeft, kRight - kLeft, frame.fg, frame.bg);
    scr_set_cursor(kPromptRow, 0);
    scr_centre_text("Esc ends", screen.fg, screen.bg);
}

void show_key(KeyCode key) {
    const ColourPair data = colour_role(ColourRole::data);
    // Scrolls before writing, because each new key goes on the same row, kLastLine. The columns
    // kLeft + 1 to kRight - 1 keep the frame's sides out of the scroll.
    scr_scroll(1, data.fg, data.bg, kFirstLine, kLeft + 1, kLastLine, kRight - 1, 0);
    char line[80];
    std::snprintf(line, sizeof line, "code %3u  extended %d   %s", static_cast<unsigned>(key.code),
                  static_cast<int>(key.extended), key_name(key).c_str());
    scr_text_at(kLastLine, 3, data.fg, data.bg, line);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(kDescription, "keyecho");
    add_tool_conventions(app);
    // A negative status means go on. Leaving here happens before the terminal is switched to
    // curses, so nothing has to be restored.
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    load_system_parameters();
    use_curses_terminal();
    draw_screen();
    for (;;) {
        KeyCode key = kbd_read();
        show_key(key);
        // Tested after show_key, so the closing Esc is shown too. The flag must also be 0: a key
        // with the same code but extended 1 does not end the loop.
        if (key == KeyCode{kCharEsc, 0}) break;
    }
    screen_show();
    end_curses_terminal();
    return 0;
}
