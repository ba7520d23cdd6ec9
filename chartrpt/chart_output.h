// The chart's way to the printer: bytes and the Esc test between panels.
#pragma once

#include <cstdint>

void chart_printer_byte(uint8_t byte);
bool chart_escape_pressed();
// 0 when the printer is ready, 1 when the user gave up.
int chart_check_printer();
// The end of a page: buffered bytes go out.
void chart_printer_flush();
