// Print queues by name: a destination "cups:QUEUE", or "cups:" for the
// default queue, sends each job to the queue through libcups (see
// cups_sink.cpp for raw or PDF and how the job is followed).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "printer/print_queues.h"
#include "printer/printer_sink.h"

// A setting "cups:..." in any case.
bool is_cups_setting(std::string_view setting);
// nullptr with `why` when the queue does not exist or no server answers.
std::unique_ptr<PrinterSink> open_cups_sink(std::string_view setting, std::string& why);

// The queues of the print server; `error` set when it does not answer (or
// the module of print queues is not installed).
std::vector<PrintQueue> list_print_queues(std::string& error);
