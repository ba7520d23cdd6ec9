#include "help/message_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/field_help.h"
#include "help/message_file.h"
#include "platform/file_services.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "base/settings.h"
#include "base/state_reset.h"

namespace {

// Row 24 blanked in the help prompt colours with the text centred on it.
void show_prompt(const char* text) {
    ColourPair c = colour_role(ColourRole::help_prompt);
    scr_set_cursor(kPromptRow, 0);
    scr_put_cells(kScreenCols, ' ', c.fg, c.bg);
    scr_set_cursor(kPromptRow, 0);
    scr_centre_text(text, c.fg, c.bg);
}

int open_message_file() {
    const std::string& name = launch_settings().message_file_name;
    if (name.empty()) return -1;
    int fd = ::open(resolve_path(name).c_str(), O_RDONLY | O_CLOEXEC);
    // A message file of the current directory (the installation) comes
    // first; else the one of the suite's own message directory, which the
    // menu shell names in ORB_MESSAGE_DIR for an installed suite.
    if (fd < 0 && errno == ENOENT && name.find('/') == std::string::npos) {
        const char* dir = std::getenv("ORB_MESSAGE_DIR");
        if (dir != nullptr && *dir != '\0')
            fd = ::open(resolve_path(std::string(dir) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd >= 0) {
        message_file_state().file = BlockFile(fd);
        return fd;
    }
    if (errno == EMFILE || errno == ENFILE) {
        // The one failure the user is told about; row 24 comes back after the key.
        std::vector<uint8_t> row(area_bytes(kPromptRow, 0, kPromptRow, kScreenCols - 1));
        scr_save_area(kPromptRow, 0, kPromptRow, kScreenCols - 1, row);
        show_prompt(kHelpTooManyFiles);
        KeyCode key;
        kbd_read(key);
        scr_restore_area(kPromptRow, 0, kPromptRow, kScreenCols - 1, row);
    }
    return -1;
}

// A window the screen can hold; a damaged entry shows nothing.
bool window_fits(const MessageIndexEntry& e) {
    return e.top <= e.bottom && e.bottom < kScreenRows && e.left <= e.right && e.right < kScreenCols;
}

// The page's window with its text from line `first` on.
struct PageView {
    const MessagePage& page;
    int visible = 0;  // v: text rows
    int first_col = 0;
    int width = 0;  // text columns

    void draw_text(size_t first) const {
        const auto& e = page.entry;
        if (visible < 1 || width < 1) return;
        ColourPair c = colour_role(ColourRole::help_text);
        int16_t last_col = static_cast<int16_t>(first_col + width - 1);
        scr_scroll(0, c.fg, c.bg, static_cast<int16_t>(e.top + 1), static_cast<int16_t>(first_col),
                   static_cast<int16_t>(e.bottom - 1), last_col, 1);
        size_t line = first;
        for (int row = 0; row < visible && line < page.lines.size(); ++row, ++line) {
            const MessageLine& l = page.lines[line];
            // A line wider than the window is cut at its edge, never drawn over the frame.
            std::string text = l.text.substr(0, static_cast<size_t>(width));
            if (!text.empty())
                scr_text_at(static_cast<int16_t>(e.top + 1 + row), static_cast<int16_t>(first_col), c.fg, c.bg,
                            std::string_view(text));
            if (l.ends_section()) break;
        }
    }
};

void show_page(const MessagePage& page, const char* exit_prompt) {
    const MessageIndexEntry& e = page.entry;
    const auto top = static_cast<int16_t>(e.top), bottom = static_cast<int16_t>(e.bottom);
    const auto left = static_cast<int16_t>(e.left), right = static_cast<int16_t>(e.right);

    std::vector<uint8_t> under(area_bytes(top, left, bottom, right));
    std::vector<uint8_t> prompt_row(area_bytes(kPromptRow, 0, kPromptRow, kScreenCols - 1));
    scr_save_area(top, left, bottom, right, under);
    scr_save_area(kPromptRow, 0, kPromptRow, kScreenCols - 1, prompt_row);

    // The title is drawn in the window's foreground: in its own background
    // colour it could not be seen. A title wider than the top border is cut
    // to it, so that nothing is drawn outside the saved rectangle.
    ColourPair help = colour_role(ColourRole::help);
    std::string title = msg_title(page.title_line);
    title.resize(std::min<size_t>(title.size(), static_cast<size_t>(std::max(0, right - left - 1))));
    win_open(left, top, right, bottom, static_cast<int16_t>(e.style), help.fg, help.bg, help.fg, title);

    PageView view{page, msg_visible_rows(e.top, e.bottom), msg_text_first_column(e.left, e.right),
                  msg_text_columns(e.left, e.right)};
    size_t first = 0;
    view.draw_text(first);

    const int v = view.visible;
    const int w = e.line_count;
    const bool paged = v >= 1 && v < w;
    show_prompt(paged ? kHelpPromptNext : exit_prompt);

    if (launch_settings().message_no_wait) {
        clk_wait(0, 1, 0, 0);
    } else if (!paged) {
        KeyCode key;
        kbd_read(key);
    } else {
        const int pages = w / v + (w % v != 0 ? 1 : 0);
        const size_t last_line = page.lines.empty() ? 0 : page.lines.size() - 1;
        int current = 1;
        for (;;) {
            KeyCode key;
            kbd_read(key);
            if (key == extended_key(kScanPgDn)) {
                if (current >= pages) continue;
                first = std::min(first + static_cast<size_t>(v), last_line);
                view.draw_text(first);
                ++current;
                show_prompt(current == pages ? kHelpPromptPrevious : kHelpPromptBoth);
            } else if (key == extended_key(kScanPgUp)) {
                if (current <= 1) continue;
                first = first > static_cast<size_t>(v) ? first - static_cast<size_t>(v) : 0;
                view.draw_text(first);
                --current;
                show_prompt(current == 1 ? kHelpPromptNext : kHelpPromptBoth);
            } else {
                break;
            }
        }
    }

    scr_restore_area(top, left, bottom, right, under);
    scr_restore_area(kPromptRow, 0, kPromptRow, kScreenCols - 1, prompt_row);
}

}  // namespace

MessageFileState& message_file_state() {
    static ResetState<MessageFileState> state("message file", &reset_message_file_state);
    return state.value;
}

void reset_message_file_state() { message_file_state() = MessageFileState{}; }
namespace {
// F1 in the fields of the forms shows its page here.
[[maybe_unused]] const bool g_field_help = (set_field_help_display(&field_help_window), true);

// Page n shown with the exit prompt given and left by the user; false when
// no file is open, the page is not in it or its window does not fit the
// screen.
bool show_page_if_there(int n, const char* exit_prompt) {
    if (n <= 0 || !message_file_state().file.is_open()) return false;
    MessagePage page;
    if (msg_load_page(msg_fd_reader(message_file_state().handle()), n, page) != 1) return false;
    if (!window_fits(page.entry)) return false;
    show_page(page, exit_prompt);
    return true;
}
}  // namespace

int message_notice(int n) {
    show_page_if_there(n, kNoticePromptExit);
    return n;
}

int message_window(int n) {
    if (n == 0) {
        if (message_file_state().file.is_open()) return message_file_state().handle();
        return open_message_file();
    }
    if (n == -1) {
        message_file_state().file.close();
        return 0;
    }
    show_page_if_there(n, kHelpPromptExit);
    return n;
}

int field_help_window(int n) {
    if (!message_file_state().file.is_open()) open_message_file();
    if (show_page_if_there(n, kHelpPromptExit)) return n;
    // F1 never does nothing: the user is told, and row 24 comes back after a key.
    std::vector<uint8_t> row(area_bytes(kPromptRow, 0, kPromptRow, kScreenCols - 1));
    scr_save_area(kPromptRow, 0, kPromptRow, kScreenCols - 1, row);
    show_prompt(kHelpNotAvailable);
    if (launch_settings().message_no_wait) {
        clk_wait(0, 1, 0, 0);
    } else {
        KeyCode key;
        kbd_read(key);
    }
    scr_restore_area(kPromptRow, 0, kPromptRow, kScreenCols - 1, row);
    return n;
}
