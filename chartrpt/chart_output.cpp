#include "chartrpt/chart_output.h"

#include "screen/video.h"

// Until the printer module carries the bytes they are dropped.
void chart_printer_byte(uint8_t) {}

bool chart_escape_pressed() {
    if (!kbd_waiting()) return false;
    KeyCode key;
    kbd_read(key);
    return key.extended == 0 && key.code == 27;
}

int chart_check_printer() { return 0; }
void chart_printer_flush() {}
