// Where the printer's bytes go. The setting ORB_PRINTER names the sink:
//   "|command"   the command (run by /bin/sh) gets the bytes on its standard
//                input, one run of the command per report or chart job, for
//                example "|lp -d laser -o raw";
//   "NAME.png"   pictures: each job's pages are rendered as the printer of
//                the system parameters' type would print them and written as
//                NAME-1.png, NAME-2.png, ... (numbered on from the pictures
//                already there);
//   "NAME.pdf"   one PDF a job, NAME-1.pdf, NAME-2.pdf, ...: reports as real
//                text in a monospace font, charts as the printer's raster, on
//                the paper of the settings file;
//   anything else a path (a device such as /dev/usb/lp0, or a file), opened
//                for appending and created when missing.
// Without the setting the bytes are appended to PRINTER.OUT in the current
// directory.
//
// A new kind of sink is a class derived from PrinterSink and either one more
// case in open_printer_sink or, from a layer above this one, a kind added
// with add_printer_sink_kind.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kPrinterVariable = "ORB_PRINTER";
inline constexpr const char* kDefaultPrinterFile = "PRINTER.OUT";

class PrinterSink {
public:
    virtual ~PrinterSink() = default;
    // Takes the bytes in order; false when not all of them were taken.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Ends the job (a command's input is closed and the command waited
    // for); false when the job failed. Called once, after the last write.
    virtual bool finish() { return true; }
    // Where the pages went, for the line the menu shows after the function:
    // "the file PRINTER.OUT", "the printer /dev/usb/lp0", ...
    virtual std::string destination() const = 0;
    // Why a write or the end of the job failed ("" when nothing failed).
    virtual std::string failure() const { return failure_; }
    // The files the finished job wrote, in order (pictures); empty for a
    // sink that writes one stream.
    virtual std::vector<std::string> files() const { return {}; }

protected:
    std::string failure_;
};

// A sink that takes the whole job before it does anything with it (the
// pictures, the PDF, a print queue): finish hands the job's bytes to
// finish_job once, when there are any.
class WholeJobSink : public PrinterSink {
public:
    bool write(std::span<const uint8_t> bytes) override {
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool finish() override {
        if (finished_) return ok_;
        finished_ = true;
        if (!stream_.empty()) ok_ = finish_job(stream_);
        return ok_;
    }

protected:
    // Does the job; false when it failed (failure_ says why).
    virtual bool finish_job(const std::vector<uint8_t>& stream) = 0;

private:
    std::vector<uint8_t> stream_;
    bool finished_ = false;
    bool ok_ = true;
};

// The setting: ORB_PRINTER when set and not empty, else the printer line of
// the settings file when not empty, else PRINTER.OUT.
std::string printer_setting();

// Opens the sink the setting names; nullptr when it cannot be opened, with
// `why` saying so for the printer prompt: the path and the system's reason
// ("no such folder", "permission denied", "no program reads it"), or the
// command and how it ended.
std::unique_ptr<PrinterSink> open_printer_sink(std::string_view setting, std::string& why);

// A kind of sink added from outside this layer: it claims a setting by
// returning true, with the opened sink (or nullptr and `why` when it cannot
// be opened), or returns false to leave the setting to the others. Kinds
// added are asked first, in the order added; a kind is added once.
using PrinterSinkKind = bool (*)(std::string_view setting, std::unique_ptr<PrinterSink>& sink, std::string& why);
void add_printer_sink_kind(PrinterSinkKind kind);

// The kinds, for tests and for sinks that wrap them.
//
// A path is opened for appending. A device or FIFO is opened without
// blocking and must take bytes within kDeviceReadyMs (else the printer
// prompt tells so), and a write that it does not take within
// kDeviceTimeoutMs fails, so a printer switched off or a FIFO nobody reads
// cannot hang the program.
inline constexpr int kDeviceTimeoutMs = 5000;
// How long a device or FIFO is given to take bytes when it is opened.
inline constexpr int kDeviceReadyMs = 2000;
std::unique_ptr<PrinterSink> open_file_sink(const std::string& path, std::string& why);
// The command keeps the job when it reads every byte and exits with status
// 0; one that ends before reading them all failed.
std::unique_ptr<PrinterSink> open_command_sink(const std::string& command, std::string& why);

// The system's reason for a path that cannot be opened, in words a user
// reads: "/x/rep.prn: its folder does not exist", "permission denied", ...
std::string path_failure(const std::string& path, int error);

// A printer in memory for tests: every sink opened from it appends to
// `bytes`. refuse_open makes opening fail (a printer switched off);
// accept_bytes >= 0 makes writes fail once that many bytes were taken in
// all (a printer that fails in the middle); fail_finish makes the end of a
// job fail. refuse_opens > 0 refuses that many more opens.
struct MemoryPrinter {
    std::vector<uint8_t> bytes;
    bool refuse_open = false;
    int refuse_opens = 0;
    long accept_bytes = -1;
    bool fail_finish = false;
    int opens = 0;   // sinks opened
    int jobs = 0;    // jobs finished (successfully or not)
    int writes = 0;  // write calls, one per flush of the buffer
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};
std::unique_ptr<PrinterSink> open_memory_sink(MemoryPrinter& printer);
std::unique_ptr<PrinterSink> open_memory_sink(MemoryPrinter& printer, std::string& why);
