// The print queue sink: a destination "cups:QUEUE" ("cups:" alone for the
// default queue) sends each job to the queue through libcups (in the module
// of print queues). A queue whose printer takes the printer type's language
// (a raw queue, or a printer that lists PCL among its formats for a PCL
// type) gets the bytes as they are; any other queue gets the job as a PDF
// (reports as text, charts as the printer's raster). The job is then
// followed until the printer is working on it or it has ended; a job held,
// stopped, cancelled or aborted, or a stopped queue, is a failure told with
// the printer's own reason.
#include "printer/cups_sink.h"

#include <unistd.h>

#include <cstdio>

#include "base/text_buffer.h"
#include "platform/modules.h"
#include "render/pdf_pages.h"
#include "render/print_stream.h"
#include "storage/sysparms.h"

namespace {

constexpr const char* kCupsPrefix = "cups:";

// The module's table; nullptr with `why` when it is not installed.
const PrintQueues* print_queues(std::string& why) {
    std::string reason;
    const auto* queues = static_cast<const PrintQueues*>(module_symbol(kPrintQueueModule, "orb_print_queues", reason));
    if (queues == nullptr) why = "Printing to a print queue needs " + reason + ".";
    return queues;
}

class CupsSink final : public WholeJobSink {
public:
    CupsSink(const PrintQueues& queues, std::string queue) : queues_(queues), queue_(std::move(queue)) {}
    ~CupsSink() override { finish(); }
    std::string failure() const override { return reason_; }
    std::string destination() const override { return "the print queue " + queue_; }

private:
    bool finish_job(const std::vector<uint8_t>& stream) override {
        const StreamType type = installed_printer_type();
        const int raw = queues_.takes_raw(queue_, is_pcl(type), reason_);
        if (raw < 0) return false;
        if (raw > 0) return send(stream, true);
        // Written to a file of our own, then sent: the PDF writer works on paths.
        char path[] = "/tmp/orb-job-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) {
            reason_ = "Cannot make the PDF of the job: no room in /tmp.";
            return false;
        }
        ::close(fd);
        std::string error;
        const bool made = render_stream_to_pdf(stream, type, path, error) > 0;
        std::vector<uint8_t> document;
        if (made) {
            if (std::FILE* f = std::fopen(path, "rb")) {
                uint8_t buf[8192];
                size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) document.insert(document.end(), buf, buf + n);
                std::fclose(f);
            }
        }
        ::unlink(path);
        if (!made || document.empty()) {
            reason_ = "Cannot make the PDF of the job: " + error;
            return false;
        }
        return send(document, false);
    }

    bool send(const std::vector<uint8_t>& document, bool raw) {
        const int job = queues_.submit(queue_, document, raw, reason_);
        return job > 0 && queues_.follow(queue_, job, reason_);
    }

    const PrintQueues& queues_;
    std::string queue_;
    std::string reason_;
};

}  // namespace

bool is_cups_setting(std::string_view setting) {
    return setting.size() >= 5 && equal_ignoring_case(setting.substr(0, 5), kCupsPrefix);
}

std::unique_ptr<PrinterSink> open_cups_sink(std::string_view setting, std::string& why) {
    const PrintQueues* queues = print_queues(why);
    if (queues == nullptr) return nullptr;
    const std::string wanted(setting.substr(std::string_view(kCupsPrefix).size()));
    std::string queue;
    if (!queues->find(wanted, queue)) {
        why = wanted.empty() ? "There is no default print queue (orbinstall --list-printers shows the queues)."
                             : "There is no print queue " + wanted + " (orbinstall --list-printers shows the queues).";
        return nullptr;
    }
    return std::make_unique<CupsSink>(*queues, queue);
}

std::vector<PrintQueue> list_print_queues(std::string& error) {
    const PrintQueues* queues = print_queues(error);
    return queues != nullptr ? queues->list(error) : std::vector<PrintQueue>{};
}
