#include "program/storage_notice.h"

#include <array>

#include "base/state_reset.h"
#include "platform/terminal.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

// The list a lock belongs to: NAME of .../NAME.JNL.
std::string list_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

struct SavedPromptLine {
    std::array<uint8_t, 2 * kScreenCols> cells{};
    int16_t row = 0, col = 0;
};

void reset_saved_prompt_line();

SavedPromptLine& saved() {
    static ResetState<SavedPromptLine> s("saved prompt line", &reset_saved_prompt_line);
    return s.value;
}

void reset_saved_prompt_line() { saved() = SavedPromptLine{}; }

void show_on_prompt_line(const std::string& text) {
    const ColourPair c = colour_role(ColourRole::screen);
    scr_scroll(0, c.fg, c.bg, kPromptRow, 0, kPromptRow, 79, 0);
    scr_text_at(kPromptRow, 0, c.fg, c.bg, text.substr(0, 79));
    screen_show();
}

void on_storage_event(StorageEvent event, const std::string& text) {
    SavedPromptLine& s = saved();
    switch (event) {
    case StorageEvent::waiting:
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
    case StorageEvent::failed: {
        // Told until a key is pressed, then the line is given back.
        std::array<uint8_t, 2 * kScreenCols> cells{};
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
    case StorageEvent::waiting: return "Waiting for another program to finish with " + list_name(text) + " ...";
    case StorageEvent::wait_over: return {};
    case StorageEvent::damaged:
    case StorageEvent::failed: return text + ". Press a key.";
    }
    return {};
}

void install_storage_notices() { set_storage_notice(&on_storage_event); }
