// The chart's way to the printer: bytes and the Esc test between panels.
#pragma once

#include <cstdint>

void chart_printer_byte(uint8_t byte);
// The form feed that ends the chart's page (the printer counts the page).
void chart_printer_form_feed();
bool chart_escape_pressed();
// 0 when the printer is ready, 1 when the user gave up.
int chart_check_printer();
// The end of the chart's job: buffered bytes go out. 0 when they all
// reached the printer, 1 when not (told on row 24).
int chart_printer_flush();
