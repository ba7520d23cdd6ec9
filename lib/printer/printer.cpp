#include "printer/printer.h"

#include <cstdlib>

#include "base/state_reset.h"
#include "platform/key_codes.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/sysparms.h"

namespace {

bool valid_printer(int printer) { return printer >= 0 && printer <= 2; }

void end_job_at_exit() { printer_end_job(); }

// Opens the sink of printer 0 when no job is open and none failed to open.
void open_sink() {
    PrinterState& s = printer_state();
    if (s.sink || s.failed) return;
    // A program that ends by exit() still hands on what it printed.
    static const bool at_exit = std::atexit(&end_job_at_exit) == 0;
    (void)at_exit;
    s.sink = s.memory ? open_memory_sink(*s.memory) : open_printer_sink(printer_setting());
    if (!s.sink) s.failed = true;
}

int status_now() { return printer_state().failed ? kPrinterFailed : kPrinterReady; }

// The HPL page format: text length 60 lines, perforation skip off, top
// margin 2 lines.
constexpr const char* kHplPageFormat = "\x1b&l60fl2E";

void clear_row(int16_t row, ColourPair colours) {
    scr_set_cursor(row, 0);
    scr_put_cells(kScreenCols, ' ', colours.fg, colours.bg);
}

}  // namespace

PrinterState& printer_state() {
    static ResetState<PrinterState> state("printer", &reset_printer_state);
    return state.value;
}

void reset_printer_state() {
    printer_end_job();
    printer_state() = PrinterState{};
}

void use_memory_printer(MemoryPrinter* printer) {
    printer_end_job();
    printer_state().memory = printer;
    printer_state().failed = false;
}

int printer_byte(int printer, uint8_t byte) {
    if (!valid_printer(printer)) return -1;
    if (printer != 0) return kPrinterFailed;
    open_sink();
    PrinterState& s = printer_state();
    // Bytes of a job whose sink cannot be opened go nowhere; the failure is
    // told when the job ends.
    if (s.sink) {
        s.pending.push_back(byte);
        ++s.bytes_sent;
        if (s.pending.size() >= kPrinterBufferLimit) printer_flush();
    }
    return status_now();
}

int printer_status(int printer) {
    if (!valid_printer(printer)) return -1;
    if (printer != 0) return kPrinterFailed;
    open_sink();
    return status_now();
}

int printer_text(const char* text) {
    if (!text) return 0;
    int status = 0;
    uint8_t last = 0;
    for (const char* p = text; *p; ++p) {
        last = static_cast<uint8_t>(*p);
        if (last == 10) printer_byte(0, 13);
        status = printer_byte(0, last);
    }
    if (last == 0) return 0;
    return (status & 0xff) * 256 + last;
}

int printer_cr() { return printer_byte(0, 13); }
int printer_lf() { return printer_byte(0, 10); }
int printer_ff() {
    printer_byte(0, 12);
    printer_flush();
    return status_now();
}
int printer_esc() { return printer_byte(0, 27); }
int printer_condensed_on() { return printer_byte(0, 15); }
int printer_condensed_off() { return printer_byte(0, 18); }

bool printer_flush() {
    PrinterState& s = printer_state();
    if (!s.pending.empty()) {
        if (!s.sink || !s.sink->write(s.pending)) s.failed = true;
        s.pending.clear();
    }
    return !s.failed;
}

bool printer_end_job() {
    PrinterState& s = printer_state();
    printer_flush();
    if (s.sink) {
        if (!s.sink->finish()) s.failed = true;
        s.sink.reset();
    }
    const bool ok = !s.failed;
    s.failed = false;
    return ok;
}

int printer_end_report() {
    if (printer_end_job()) return 0;
    snd_beep();
    clear_row(kPromptRow, colour_role(ColourRole::entry));
    scr_set_cursor(kPromptRow, 0);
    const ColourPair entry = colour_role(ColourRole::entry);
    scr_centre_text(kPrinterLostLine, entry.fg, entry.bg);
    kbd_read();
    return 1;
}

int check_printer() {
    // A failure of an earlier job must not keep this one from trying again.
    if (printer_state().failed) printer_end_job();
    for (;;) {
        const int status = printer_status(0);
        if ((status & (kPrinterIoError | kPrinterOutOfPaper)) == 0) {
            if (installed_printer_type() == PrinterType::hpl) printer_text(kHplPageFormat);
            const ColourPair screen = colour_role(ColourRole::screen);
            clear_row(23, screen);
            clear_row(24, screen);
            return 0;
        }
        snd_beep();
        const ColourPair entry = colour_role(ColourRole::entry);
        clear_row(23, entry);
        scr_set_cursor(23, 0);
        scr_centre_text(kPrinterErrorLine, entry.fg, entry.bg);
        clear_row(24, entry);
        scr_set_cursor(24, 0);
        scr_centre_text(kPrinterPromptLine, entry.fg, entry.bg);
        for (;;) {
            const KeyCode key = kbd_read();
            if (key.extended) continue;
            if (key.code == 'Y' || key.code == 'y') break;
            if (key.code == 'N' || key.code == 'n' || key.code == kCharEsc) return 1;
        }
        // Another try opens the sink afresh.
        printer_end_job();
    }
}

bool escape_pressed() {
    if (!kbd_waiting()) return false;
    const KeyCode key = kbd_read();
    return key.extended == 0 && key.code == kCharEsc;
}
