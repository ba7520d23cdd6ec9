/*
 * Passes the chart's calls straight on to the printer module, with printer_byte's first argument
 * fixed at 0.
 */
#include "chartrpt/chart_output.h"

#include "printer/printer.h"

void chart_printer_byte(uint8_t byte) { printer_byte(0, byte); }
void chart_printer_form_feed() { printer_ff(); }
bool chart_escape_pressed() { return escape_pressed(); }
int chart_check_printer() { return check_printer(); }
int chart_printer_flush() { return printer_end_report(); }
