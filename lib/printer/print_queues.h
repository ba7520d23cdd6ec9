// The print server's side of the print queue sink: libcups, in the module
// orb-cups.so (see platform/modules.h), so that only a program that prints
// to a queue loads libcups and what it pulls in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kPrintQueueModule = "orb-cups.so";

struct PrintQueue {
    std::string name;
    std::string model;  // the printer's make and model ("Local Raw Printer")
    std::string state;  // idle, printing or stopped
    bool is_default = false;
};

struct PrintQueues {
    // The name of the queue `wanted` as the server spells it (empty: the
    // default queue); false when there is no such queue.
    bool (*find)(const std::string& wanted, std::string& name);
    // The queues of the server; `error` set when it does not answer.
    std::vector<PrintQueue> (*list)(std::string& error);
    // 1 when the queue's printer takes the printer type's own bytes (a raw
    // queue, or one that lists PCL among its formats when `pcl`), 0 when it
    // takes PDF, -1 with `error` when the server does not answer for it.
    int (*takes_raw)(const std::string& queue, bool pcl, std::string& error);
    // Sends the document (raw bytes, or a PDF) as one job: its number, or 0
    // with `error`.
    int (*submit)(const std::string& queue, const std::vector<uint8_t>& document, bool raw, std::string& error);
    // Follows the job until the printer works on it or it has ended; false
    // with the printer's own reason when it is held, stopped, cancelled or
    // aborted, or the queue is stopped.
    bool (*follow)(const std::string& queue, int job, std::string& error);
};

// The module's table (a symbol looked up by name).
extern "C" const PrintQueues orb_print_queues;
