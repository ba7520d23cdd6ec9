// The module orb-cups.so: print queues through libcups.
#include <cups/cups.h>
#include <strings.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "printer/print_queues.h"

namespace {

// Lets a unique_ptr free an IPP message, so a response is released on every return path.
struct IppFree {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppFree>;

std::string printer_uri(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    // The coding flag percent-escapes characters of the queue name that a URI cannot hold, and
    // port 0 leaves the port out.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    return uri;
}

// The attributes of the queue the sink needs; nullptr when the server
// does not answer for it.
Ipp queue_attributes(const std::string& queue) {
    // Held as a plain pointer because cupsDoRequest frees the request itself; an Ipp around it
    // would free it twice.
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
    static const char* const wanted[] = {"printer-make-and-model", "document-format-supported", "printer-state",
                                         "printer-state-message", "printer-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    Ipp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    // The successful IPP codes run up to OK_CONFLICTING, so a higher one is an error even though a
    // response came back.
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) return nullptr;
    return response;
}

// Takes the first value of an attribute of whatever type; a missing one, or one that is not text,
// gives an empty string. The copy outlives the response, which owns the original.
std::string text_of(ipp_t* ipp, const char* name) {
    ipp_attribute_t* a = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    const char* v = a != nullptr ? ippGetString(a, 0, nullptr) : nullptr;
    return v != nullptr ? v : "";
}

// MIME types are compared without case, and a response without the attribute lists no format.
bool lists_format(ipp_t* ipp, const char* format) {
    ipp_attribute_t* a = ippFindAttribute(ipp, "document-format-supported", IPP_TAG_MIMETYPE);
    for (int i = 0; a != nullptr && i < ippGetCount(a); ++i)
        if (const char* v = ippGetString(a, i, nullptr); v != nullptr && ::strcasecmp(v, format) == 0) return true;
    return false;
}

// The printer's reason, as it says it: its message, else its state reasons.
std::string printer_reason(ipp_t* ipp) {
    std::string reason = text_of(ipp, "printer-state-message");
    if (reason.empty()) {
        ipp_attribute_t* a = ippFindAttribute(ipp, "printer-state-reasons", IPP_TAG_KEYWORD);
        for (int i = 0; a != nullptr && i < ippGetCount(a); ++i) {
            const char* v = ippGetString(a, i, nullptr);
            // "none" is the IPP keyword for having no reason; skipping it lets the fallback text
            // below be used.
            if (v == nullptr || std::string_view(v) == "none") continue;
            if (!reason.empty()) reason += ", ";
            reason += v;
        }
    }
    return reason.empty() ? "no reason given" : reason;
}

bool find(const std::string& wanted, std::string& name) {
    // A null name asks CUPS for the default destination, so an empty wanted finds the default
    // queue.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, wanted.empty() ? nullptr : wanted.c_str(), nullptr);
    if (dest == nullptr) return false;
    name = dest->name;
    cupsFreeDests(1, dest);
    return true;
}

std::vector<PrintQueue> list(std::string& error) {
    std::vector<PrintQueue> out;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // Tells a server that failed from a system without queues: both give an empty list, but only
    // the first sets error.
    if (n == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING) error = cupsLastErrorString();
    for (int i = 0; i < n; ++i) {
        // An instance is a saved set of options for a queue, so only the plain entry is kept and a
        // queue is not listed again for each instance.
        if (dests[i].instance != nullptr) continue;
        PrintQueue q;
        q.name = dests[i].name;
        q.is_default = dests[i].is_default != 0;
        if (const char* m = cupsGetOption("printer-make-and-model", dests[i].num_options, dests[i].options))
            q.model = m;
        // The value is the IPP number as text: 4 is processing, 5 stopped, and others read as
        // idle. Without the option the state keeps its default.
        if (const char* s = cupsGetOption("printer-state", dests[i].num_options, dests[i].options))
            q.state = std::string(s) == "5" ? "stopped" : std::string(s) == "4" ? "printing" : "idle";
        out.push_back(q);
    }
    cupsFreeDests(n, dests);
    return out;
}

// Returns 1 when raw data may be sent, 0 when not, and -1 with error set when the queue does not
// answer.
int takes_raw(const std::string& queue, bool pcl, std::string& error) {
    Ipp attributes = queue_attributes(queue);
    if (!attributes) {
        error = "The print queue " + queue + " does not answer: " + cupsLastErrorString();
        return -1;
    }
    // CUPS gives this model name to a queue without a driver, which passes data on unchanged, so
    // pcl does not matter here.
    if (::strcasecmp(text_of(attributes.get(), "printer-make-and-model").c_str(), "Local Raw Printer") == 0) return 1;
    return pcl && lists_format(attributes.get(), "application/vnd.hp-pcl") ? 1 : 0;
}

// Returns the job number, which follow needs, or 0 with error set.
int submit(const std::string& queue, const std::vector<uint8_t>& document, bool raw, std::string& error) {
    const char* format = raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_PDF;
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), "ORB MarketSavvy", 0, nullptr);
    if (job <= 0) {
        error = "The print queue " + queue + " refused the job: " + cupsLastErrorString();
        return 0;
    }
    // The steps must run in this order, and the chain stops at the first that fails. Starting and
    // writing report an HTTP status, finishing an IPP status. The final 1 marks this as the job's
    // last document.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), job, "ORB MarketSavvy", format, 1) !=
            HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(document.data()), document.size()) !=
            HTTP_STATUS_CONTINUE ||
        cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
        error = "The job did not reach the print queue " + queue + ": " + cupsLastErrorString();
        return 0;
    }
    return job;
}

// Until the printer works on the job or it has ended: a pending job of
// a stopped queue, and a held, stopped, cancelled or aborted job, fail.
bool follow(const std::string& queue, int job_id, std::string& error) {
    // The limit matters only for a job that stays pending on a queue that is not stopped. It is
    // tested after a full query, so the job is looked at once at least.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
        Ipp job(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
        if (!job) {
            error = "The print queue " + queue + " no longer answers: " + cupsLastErrorString();
            return false;
        }
        ipp_attribute_t* s = ippFindAttribute(job.get(), "job-state", IPP_TAG_ENUM);
        // An answer without a state counts as pending, so polling goes on instead of reporting a
        // failure.
        const int state = s != nullptr ? ippGetInteger(s, 0) : IPP_JSTATE_PENDING;
        if (state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_COMPLETED) return true;
        if (state != IPP_JSTATE_PENDING) {
            // Asked only for the wording: the job's own message comes first, then the printer's
            // reason.
            Ipp printer = queue_attributes(queue);
            std::string why = text_of(job.get(), "job-printer-state-message");
            if (why.empty()) why = printer ? printer_reason(printer.get()) : "no reason given";
            const char* what = state == IPP_JSTATE_HELD       ? "is held"
                               : state == IPP_JSTATE_STOPPED  ? "was stopped"
                               : state == IPP_JSTATE_CANCELED ? "was cancelled"
                                                              : "failed";
            error = "The job " + std::to_string(job_id) + " on " + queue + " " + what + ": " + why;
            return false;
        }
        Ipp printer = queue_attributes(queue);
        ipp_attribute_t* p = printer ? ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM) : nullptr;
        // A printer that gives no answer here is no failure; the next round asks again.
        if (p != nullptr && ippGetInteger(p, 0) == IPP_PSTATE_STOPPED) {
            error = "The print queue " + queue + " is stopped: " + printer_reason(printer.get());
            return false;
        }
        // A queue busy with other jobs: the job waits its turn, which is
        // not a failure.
        if (std::chrono::steady_clock::now() > until) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

// C linkage keeps the name unmangled, so it can be looked up by name in the loaded module. The
// functions must stand in the order of the PrintQueues members.
extern "C" const PrintQueues orb_print_queues{find, list, takes_raw, submit, follow};
