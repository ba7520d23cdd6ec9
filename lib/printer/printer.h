// The printer module: byte and text output to the printer, the control
// codes, the status with its operator prompt, and the Esc test between
// pieces of output.
//
// Printer 0 is the sink of printer_sink.h; printers 1 and 2 are never
// attached (their status is the I/O error, and their bytes go nowhere).
// Bytes are gathered in a buffer and handed to the sink at every form feed
// sent with printer_ff, when the buffer grows large, at the end of a report
// and at the end of the program, so none is lost and none waits for long.
//
// Status bytes are those of a parallel port: 0x90 (not busy, selected) when
// the sink takes bytes; 0x88 (the I/O error bit 0x08) when it cannot be
// opened or a write to it failed. Only the bits 0x08 (I/O error) and 0x20
// (out of paper) are ever tested.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "printer/printer_sink.h"

inline constexpr int kPrinterReady = 0x90;
inline constexpr int kPrinterIoError = 0x08;
inline constexpr int kPrinterOutOfPaper = 0x20;
inline constexpr int kPrinterFailed = 0x80 | kPrinterIoError;
// The buffer is handed on when it holds this many bytes.
inline constexpr size_t kPrinterBufferLimit = 65536;

inline constexpr const char* kPrinterErrorLine =
    "Printer error. Check to see if your printer is turned off or out of paper?";
inline constexpr const char* kPrinterPromptLine = "Press 'Y' to continue or ESCape to exit. ";
// Row 24 after a job whose bytes did not all reach the printer.
inline constexpr const char* kPrinterLostLine =
    "Printer error: the output did not all reach the printer. Press any key.";

// What the printer did in this program run, for the line the menu shows
// after the function: only pages of jobs that reached their sink count.
struct PrinterRun {
    bool used = false;               // a job was opened or the printer was asked for
    int pages = 0;                   // pages (form feeds) of the jobs that reached the printer
    std::string destination;         // where the last such job went
    std::vector<std::string> files;  // the files those jobs wrote (pictures)
    std::string failure;             // why the last job that failed failed
    bool given_up = false;           // the printer prompt was answered N or Esc
    friend bool operator==(const PrinterRun&, const PrinterRun&) = default;
};

struct PrinterState {
    std::unique_ptr<PrinterSink> sink;  // open from the first status or byte of a job
    std::vector<uint8_t> pending;       // bytes not yet handed to the sink
    bool failed = false;                // the sink could not be opened or refused bytes
    std::string why;                    // the reason of the failure, for the prompt
    int job_pages = 0;                  // form feeds of the open job
    MemoryPrinter* memory = nullptr;    // tests: sinks come from this printer
    uint64_t bytes_sent = 0;            // bytes taken by printer 0 since the reset
    PrinterRun run;
    friend bool operator==(const PrinterState&, const PrinterState&) = default;
};
PrinterState& printer_state();
// Ends an open job (its bytes are handed on first) and forgets the memory
// printer.
void reset_printer_state();

// Tests: every sink is opened from `printer` (nullptr: from the setting
// again). The caller keeps it alive while it is in use.
void use_memory_printer(MemoryPrinter* printer);

// --- output --------------------------------------------------------------

// Sends the byte to the printer; the status after the byte was taken, or -1
// without any output for a printer number other than 0, 1 or 2.
int printer_byte(int printer, uint8_t byte);
// The status of the printer, or -1 for a number other than 0, 1 or 2. For
// printer 0 this opens the sink when no job is open.
int printer_status(int printer);
// Sends the characters of the zero-terminated text to printer 0, a carriage
// return before every line feed. Returns the last status byte * 256 + the
// last character; 0 for an empty text.
int printer_text(const char* text);
int printer_cr();
int printer_lf();
// The form feed ends a page: the buffer is handed to the sink, and the
// page counts as printed when its job reaches the printer.
int printer_ff();
int printer_esc();
int printer_condensed_on();
int printer_condensed_off();

// Hands the buffered bytes to the sink. True when every byte so far was taken.
bool printer_flush();
// Ends the job: the buffer is handed on and the sink finished and closed;
// the next output opens a new job. True when every byte of the job reached
// the printer (true also when no job was open).
bool printer_end_job();
// The end of a report or chart: printer_end_job, and when the job failed a
// beep and kPrinterLostLine on row 24 until a key is pressed. Returns 0 when
// the job was printed, 1 when it failed.
int printer_end_report();

// --- operator ------------------------------------------------------------

// The readiness test: 0 when the printer is ready (the "HPL" printer then
// gets its page format), 1 when the user gave up at the prompt (rows 23 and
// 24 keep the prompt). A job that failed earlier is ended first, so that
// the status is read from a newly opened sink. The prompt's first row says
// why the printer is not ready (the path or command and the reason).
int check_printer();
// Row 23 of the printer prompt for the reason: "Printer error: " and the
// reason, cut to the screen's width.
std::string printer_error_line(const std::string& why);
// The run's record, and the line that tells it: "2 pages printed to the
// file PRINTER.OUT", or "Nothing was printed: ..." with the printer's
// reason when no page reached it; "" when the printer was never used.
const PrinterRun& printer_run();
std::string printer_run_text();
// When a key is waiting it is read; true when it was Esc. Never waits.
bool escape_pressed();
