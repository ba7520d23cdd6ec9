/*
 * Gathers printer output into jobs and tells the operator and the run's record how each one went.
 * Everything works on the one PrinterState: the first byte or status query opens a sink, bytes
 * collect in `pending`, printer_flush hands them to the sink, and printer_end_job finishes it and
 * books its pages. A failure sticks in `failed` until the job is ended, so a new attempt needs
 * printer_end_job first. check_printer belongs before a report and printer_end_report after it.
 */
#include "printer/printer.h"

#include <cstdlib>

#include "printer/picture_sink.h"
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
    // The state is fetched before the exit handler is registered below. Its static is thus built
    // first and destroyed last, so the handler still finds it alive at exit.
    PrinterState& s = printer_state();
    // Testing `failed` keeps a job that could not be opened from trying again at every byte.
    if (s.sink || s.failed) return;
    // A program that ends by exit() still hands on what it printed.
    static const bool at_exit = std::atexit(&end_job_at_exit) == 0;
    (void)at_exit;
    // Set before the open is tried, so that printer_run_text also reports a run whose sink never
    // opened.
    s.run.used = true;
    s.job_pages = 0;
    s.sink = s.memory ? open_memory_sink(*s.memory, s.why) : open_printer_sink(printer_setting(), s.why);
    if (!s.sink) {
        s.failed = true;
        if (s.why.empty()) s.why = printer_setting() + " cannot be opened";
    }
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

const PrinterRun& printer_run() { return printer_state().run; }

std::string printer_run_text() {
    const PrinterRun& r = printer_state().run;
    // Printed pages win over a failure: a run with one good and one failed job reports just the
    // pages.
    if (r.pages > 0) {
        const std::string pages = std::to_string(r.pages) + (r.pages == 1 ? " page" : " pages");
        if (!r.files.empty()) {
            std::string where = r.files.front();
            if (r.files.size() > 1) {
                // The last file is shown without its folder: "out/a-1.png to a-3.png". Without a
                // slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
                const std::string& last = r.files.back();
                where += " to " + last.substr(last.rfind('/') + 1);
            }
            const bool pdf = is_pdf_setting(r.files.front());
            const char* kind = pdf ? (r.files.size() == 1 ? "the PDF " : "the PDFs ")
                                   : (r.files.size() == 1 ? "the picture " : "the pictures ");
            return pages + " printed as " + kind + where;
        }
        return pages + " printed to " + r.destination;
    }
    if (!r.used) return {};
    // Tested before the plain failure, because giving up at the prompt sets both.
    if (r.given_up) return "Nothing was printed: the printer was not ready (" + r.failure + ").";
    if (!r.failure.empty()) return "Nothing was printed: " + r.failure + ".";
    return "Nothing was printed.";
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

// "A\n" goes out as 65, 13, 10 and on a ready printer returns 0x90 * 256 + 10 = 36874. The status
// of the added carriage return is dropped.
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
    // Pages are counted here alone; a byte 12 sent through printer_byte or printer_text does not
    // count as one.
    if (printer_state().sink) ++printer_state().job_pages;
    printer_flush();
    return status_now();
}
int printer_esc() { return printer_byte(0, 27); }
int printer_condensed_on() { return printer_byte(0, 15); }
int printer_condensed_off() { return printer_byte(0, 18); }

bool printer_flush() {
    PrinterState& s = printer_state();
    if (!s.pending.empty()) {
        if (!s.sink || !s.sink->write(s.pending)) {
            // Just the first failure of a job sets the reason, so later refused writes do not
            // replace it.
            if (!s.failed && s.sink) s.why = s.sink->failure();
            s.failed = true;
        }
        // Refused bytes are dropped too, or the buffer would keep growing after a failure.
        s.pending.clear();
    }
    return !s.failed;
}

bool printer_end_job() {
    PrinterState& s = printer_state();
    printer_flush();
    if (s.sink) {
        // finish() stands first in the test so that it runs even when a write has already failed.
        if (!s.sink->finish() && !s.failed) {
            s.failed = true;
            s.why = s.sink->failure();
        }
        if (!s.failed && s.job_pages > 0) {
            // Only a job that reached the printer whole counts its pages.
            s.run.pages += s.job_pages;
            // Read after finish(), since a sink that works on whole jobs names its files only
            // then, and before the sink is destroyed.
            s.run.destination = s.sink->destination();
            for (const std::string& f : s.sink->files()) s.run.files.push_back(f);
        }
        s.sink.reset();
    }
    const bool ok = !s.failed;
    if (!ok) s.run.failure = s.why.empty() ? "the output did not all reach the printer" : s.why;
    // Cleared once the result is saved in `ok`; the reason lives on in `run.failure`, where
    // printer_end_report reads it.
    s.failed = false;
    s.job_pages = 0;
    return ok;
}

int printer_end_report() {
    if (printer_end_job()) return 0;
    snd_beep();
    const ColourPair entry = colour_role(ColourRole::entry);
    // Row 23 says why, row 24 what it means.
    clear_row(kPromptRow - 1, entry);
    scr_set_cursor(kPromptRow - 1, 0);
    scr_centre_text(printer_error_line(printer_state().run.failure), entry.fg, entry.bg);
    clear_row(kPromptRow, entry);
    scr_set_cursor(kPromptRow, 0);
    scr_centre_text(kPrinterLostLine, entry.fg, entry.bg);
    kbd_read();
    return 1;
}

int check_printer() {
    // A failure of an earlier job must not keep this one from trying again.
    if (printer_state().failed) printer_end_job();
    for (;;) {
        const int status = printer_status(0);
        // The mask is 0x28: ready 0x90 gives 0, failed 0x88 gives 0x08.
        if ((status & (kPrinterIoError | kPrinterOutOfPaper)) == 0) {
            // The format becomes the first bytes of the job that the report then continues.
            if (installed_printer_type() == PrinterType::hpl) printer_text(kHplPageFormat);
            const ColourPair screen = colour_role(ColourRole::screen);
            clear_row(23, screen);
            clear_row(24, screen);
            screen_show();  // printing follows: the screen is seen while it runs
            return 0;
        }
        snd_beep();
        const ColourPair entry = colour_role(ColourRole::entry);
        const std::string why = printer_state().why;
        clear_row(23, entry);
        scr_set_cursor(23, 0);
        scr_centre_text(why.empty() ? std::string(kPrinterErrorLine) : printer_error_line(why), entry.fg, entry.bg);
        clear_row(24, entry);
        scr_set_cursor(24, 0);
        scr_centre_text(kPrinterPromptLine, entry.fg, entry.bg);
        for (;;) {
            const KeyCode key = kbd_read();
            if (key.extended) continue;
            if (key.code == 'Y' || key.code == 'y') break;
            if (key.code == 'N' || key.code == 'n' || key.code == kCharEsc) {
                // Must come before the two lines below: it writes its own `run.failure`, which
                // would otherwise replace the one set here.
                printer_end_job();
                printer_state().run.given_up = true;
                printer_state().run.failure = why.empty() ? "it could not be opened" : why;
                return 1;
            }
        }
        // Another try opens the sink afresh.
        printer_end_job();
    }
}

// The cut line fills the width exactly: 15 characters of "Printer error: ", 3 dots and the last
// kScreenCols - 18 of the reason, 62 on a screen of 80.
std::string printer_error_line(const std::string& why) {
    std::string line = "Printer error: " + why;
    // A long path loses its start: the end names the file and the reason.
    if (line.size() > static_cast<size_t>(kScreenCols))
        line = "Printer error: ..." + line.substr(line.size() - (kScreenCols - 18));
    return line;
}

// Any other waiting key is consumed and lost.
bool escape_pressed() {
    if (!kbd_waiting()) return false;
    const KeyCode key = kbd_read();
    return key.extended == 0 && key.code == kCharEsc;
}
