// The print queue sink: a destination "cups:QUEUE" ("cups:" alone for the
// default queue) sends each job to the queue through libcups. A queue whose
// printer takes the printer type's language (a raw queue, or a printer that
// lists PCL among its formats for a PCL type) gets the bytes as they are;
// any other queue gets the job as a PDF (reports as text, charts as the
// printer's raster). The job is then followed until the printer is working
// on it or it has ended; a job held, stopped, cancelled or aborted, or a
// stopped queue, is a failure told with the printer's own reason.
#include <cups/cups.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "base/text_buffer.h"
#include "printer/cups_sink.h"
#include "render/pdf_pages.h"
#include "render/print_stream.h"
#include "storage/sysparms.h"

namespace {

constexpr const char* kCupsPrefix = "cups:";

struct IppFree {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppFree>;

std::string printer_uri(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    return uri;
}

// The attributes of the queue the sink needs; nullptr when the server
// does not answer for it.
Ipp queue_attributes(const std::string& queue) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
    static const char* const wanted[] = {"printer-make-and-model", "document-format-supported", "printer-state",
                                         "printer-state-message", "printer-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    Ipp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) return nullptr;
    return response;
}

std::string text_of(ipp_t* ipp, const char* name) {
    ipp_attribute_t* a = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    const char* v = a != nullptr ? ippGetString(a, 0, nullptr) : nullptr;
    return v != nullptr ? v : "";
}

bool lists_format(ipp_t* ipp, std::string_view format) {
    ipp_attribute_t* a = ippFindAttribute(ipp, "document-format-supported", IPP_TAG_MIMETYPE);
    for (int i = 0; a != nullptr && i < ippGetCount(a); ++i)
        if (const char* v = ippGetString(a, i, nullptr); v != nullptr && equal_ignoring_case(v, format)) return true;
    return false;
}

// The printer's reason, as it says it: its message, else its state reasons.
std::string printer_reason(ipp_t* ipp) {
    std::string reason = text_of(ipp, "printer-state-message");
    if (reason.empty()) {
        ipp_attribute_t* a = ippFindAttribute(ipp, "printer-state-reasons", IPP_TAG_KEYWORD);
        for (int i = 0; a != nullptr && i < ippGetCount(a); ++i) {
            const char* v = ippGetString(a, i, nullptr);
            if (v == nullptr || std::string_view(v) == "none") continue;
            if (!reason.empty()) reason += ", ";
            reason += v;
        }
    }
    return reason.empty() ? "no reason given" : reason;
}

// True when the queue's printer takes the printer type's own bytes.
bool takes_raw(ipp_t* attributes, StreamType type) {
    const std::string model = text_of(attributes, "printer-make-and-model");
    if (equal_ignoring_case(model, "Local Raw Printer")) return true;
    if (is_pcl(type)) return lists_format(attributes, "application/vnd.hp-pcl");
    return false;
}

class CupsSink final : public WholeJobSink {
public:
    explicit CupsSink(std::string queue) : queue_(std::move(queue)) {}
    ~CupsSink() override { finish(); }
    std::string failure() const override { return reason_; }
    std::string destination() const override { return "the print queue " + queue_; }

private:
    bool finish_job(const std::vector<uint8_t>& stream) override { return send(stream) && follow(); }

    bool fail(const std::string& why) {
        reason_ = why;
        return false;
    }

    bool send(const std::vector<uint8_t>& stream) {
        const StreamType type = installed_printer_type();
        Ipp attributes = queue_attributes(queue_);
        if (!attributes) return fail("The print queue " + queue_ + " does not answer: " + cupsLastErrorString());
        std::vector<uint8_t> document = stream;
        const char* format = CUPS_FORMAT_RAW;
        if (!takes_raw(attributes.get(), type)) {
            // Written to a file of our own, then sent: the PDF writer works on paths.
            char path[] = "/tmp/orb-job-XXXXXX";
            const int fd = ::mkstemp(path);
            if (fd < 0) return fail("Cannot make the PDF of the job: no room in /tmp.");
            ::close(fd);
            std::string error;
            const bool made = render_stream_to_pdf(stream, type, path, error) > 0;
            document.clear();
            if (made) {
                if (std::FILE* f = std::fopen(path, "rb")) {
                    uint8_t buf[8192];
                    size_t n;
                    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) document.insert(document.end(), buf, buf + n);
                    std::fclose(f);
                }
            }
            ::unlink(path);
            if (!made || document.empty()) return fail("Cannot make the PDF of the job: " + error);
            format = CUPS_FORMAT_PDF;
        }
        job_ = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.c_str(), "ORB MarketSavvy", 0, nullptr);
        if (job_ <= 0) return fail("The print queue " + queue_ + " refused the job: " + cupsLastErrorString());
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, "ORB MarketSavvy", format, 1) !=
                HTTP_STATUS_CONTINUE ||
            cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(document.data()), document.size()) !=
                HTTP_STATUS_CONTINUE ||
            cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()) > IPP_STATUS_OK_CONFLICTING)
            return fail("The job did not reach the print queue " + queue_ + ": " + cupsLastErrorString());
        return true;
    }

    // Until the printer works on the job or it has ended: a pending job of
    // a stopped queue, and a held, stopped, cancelled or aborted job, fail.
    bool follow() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue_).c_str());
            ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_);
            Ipp job(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
            if (!job) return fail("The print queue " + queue_ + " no longer answers: " + cupsLastErrorString());
            ipp_attribute_t* s = ippFindAttribute(job.get(), "job-state", IPP_TAG_ENUM);
            const int state = s != nullptr ? ippGetInteger(s, 0) : IPP_JSTATE_PENDING;
            if (state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_COMPLETED) return true;
            if (state != IPP_JSTATE_PENDING) {
                Ipp printer = queue_attributes(queue_);
                std::string why = text_of(job.get(), "job-printer-state-message");
                if (why.empty()) why = printer ? printer_reason(printer.get()) : "no reason given";
                const char* what = state == IPP_JSTATE_HELD       ? "is held"
                                   : state == IPP_JSTATE_STOPPED  ? "was stopped"
                                   : state == IPP_JSTATE_CANCELED ? "was cancelled"
                                                                  : "failed";
                return fail("The job " + std::to_string(job_) + " on " + queue_ + " " + what + ": " + why);
            }
            Ipp printer = queue_attributes(queue_);
            ipp_attribute_t* p = printer ? ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM) : nullptr;
            if (p != nullptr && ippGetInteger(p, 0) == IPP_PSTATE_STOPPED)
                return fail("The print queue " + queue_ + " is stopped: " + printer_reason(printer.get()));
            // A queue busy with other jobs: the job waits its turn, which is
            // not a failure.
            if (std::chrono::steady_clock::now() > until) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::string queue_;
    int job_ = 0;
    std::string reason_;
};

}  // namespace

bool is_cups_setting(std::string_view setting) {
    return setting.size() >= 5 && equal_ignoring_case(setting.substr(0, 5), kCupsPrefix);
}

std::unique_ptr<PrinterSink> open_cups_sink(std::string_view setting, std::string& why) {
    std::string queue(setting.substr(std::string_view(kCupsPrefix).size()));
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(), nullptr);
    if (dest == nullptr) {
        why = queue.empty() ? "There is no default print queue (orbinstall --list-printers shows the queues)."
                            : "There is no print queue " + queue + " (orbinstall --list-printers shows the queues).";
        return nullptr;
    }
    queue = dest->name;
    cupsFreeDests(1, dest);
    return std::make_unique<CupsSink>(queue);
}

std::vector<PrintQueue> list_print_queues(std::string& error) {
    std::vector<PrintQueue> out;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    if (n == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING) error = cupsLastErrorString();
    for (int i = 0; i < n; ++i) {
        if (dests[i].instance != nullptr) continue;
        PrintQueue q;
        q.name = dests[i].name;
        q.is_default = dests[i].is_default != 0;
        if (const char* m = cupsGetOption("printer-make-and-model", dests[i].num_options, dests[i].options))
            q.model = m;
        if (const char* s = cupsGetOption("printer-state", dests[i].num_options, dests[i].options))
            q.state = std::string(s) == "5" ? "stopped" : std::string(s) == "4" ? "printing" : "idle";
        out.push_back(q);
    }
    cupsFreeDests(n, dests);
    return out;
}
