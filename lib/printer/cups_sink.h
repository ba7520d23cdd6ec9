// Print queues by name: a destination "cups:QUEUE", or "cups:" for the
// default queue, sends each job to the queue through libcups (see
// cups_sink.cpp for raw or PDF and how the job is followed).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "printer/printer_sink.h"

// A setting "cups:..." in any case.
bool is_cups_setting(std::string_view setting);
// nullptr with `why` when the queue does not exist or no server answers.
std::unique_ptr<PrinterSink> open_cups_sink(std::string_view setting, std::string& why);

struct PrintQueue {
    std::string name;
    std::string model;  // the printer's make and model ("Local Raw Printer")
    std::string state;  // idle, printing or stopped
    bool is_default = false;
};
// The queues of the print server; `error` set when it does not answer.
std::vector<PrintQueue> list_print_queues(std::string& error);
