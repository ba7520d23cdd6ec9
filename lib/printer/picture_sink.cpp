// The picture sinks: a printer setting ending in ".png" renders each job's
// stream as the printer of the system parameters' type would print it and
// writes its pages as NAME-1.png, NAME-2.png, ... beside the name given,
// numbered on from the highest picture already there, so that no earlier
// page is overwritten. A setting ending in ".pdf" writes each job as one
// PDF, NAME-1.pdf, NAME-2.pdf, ..., numbered on the same way.
#include "printer/picture_sink.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/text_buffer.h"
#include "printer/printer_sink.h"
#include "render/pdf_pages.h"
#include "render/png_pages.h"
#include "storage/sysparms.h"

namespace {

class PictureSink final : public WholeJobSink {
public:
    PictureSink(std::string prefix, StreamType type, bool pdf) : prefix_(std::move(prefix)), type_(type), pdf_(pdf) {}
    ~PictureSink() override { finish(); }
    std::string destination() const override { return prefix_ + (pdf_ ? "-N.pdf" : "-N.png"); }
    std::vector<std::string> files() const override { return files_; }

    // One past the highest N of the files PREFIX-N.EXT that exist.
    static int next_number(const std::string& prefix, const std::string& ext) {
        namespace fs = std::filesystem;
        const fs::path p(prefix);
        const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
        const std::string stem = p.filename().string() + "-";
        int highest = 0;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() <= stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
                name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
                continue;
            const std::string digits = name.substr(stem.size(), name.size() - stem.size() - ext.size());
            if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            highest = std::max(highest, std::stoi(digits));
        }
        return highest + 1;
    }

private:
    // The whole job is read first, so that one that cannot be drawn leaves
    // no picture behind.
    bool finish_job(const std::vector<uint8_t>& stream) override {
        if (pdf_) {
            std::string message;
            const std::string name = prefix_ + "-" + std::to_string(next_number(prefix_, ".pdf")) + ".pdf";
            const bool ok = render_stream_to_pdf(stream, type_, name, message) >= 0;
            if (ok) {
                files_.push_back(name);
            } else {
                failure_ = message.empty() ? name + " cannot be written" : message;
            }
            return ok;
        }
        StreamError error;
        if (render_print_stream(stream, type_, nullptr, error) < 0) {
            failure_ = "the printed stream cannot be drawn as pictures";
            return false;
        }
        int number = next_number(prefix_, ".png");
        std::string message;
        bool ok = true;
        render_print_stream(
            stream, type_,
            [&](const PageImage& page, int) {
                if (!ok) return;
                const std::string name = prefix_ + "-" + std::to_string(number++) + ".png";
                ok = write_page_png(page, name, message);
                if (ok) {
                    files_.push_back(name);
                } else {
                    failure_ = message.empty() ? name + " cannot be written" : message;
                }
            },
            error);
        return ok;
    }

    std::string prefix_;
    StreamType type_;
    bool pdf_;
    std::vector<std::string> files_;
};

}  // namespace

bool is_picture_setting(std::string_view setting) {
    return setting.size() > 4 && setting.front() != '|' &&
           equal_ignoring_case(setting.substr(setting.size() - 4), ".png");
}

bool is_pdf_setting(std::string_view setting) {
    return setting.size() > 4 && setting.front() != '|' &&
           equal_ignoring_case(setting.substr(setting.size() - 4), ".pdf");
}

std::unique_ptr<PrinterSink> open_picture_sink(const std::string& path, std::string& why) {
    // The folder must exist: a picture that cannot be written is a printer
    // that cannot be opened.
    namespace fs = std::filesystem;
    const fs::path p(path);
    std::error_code ec;
    if (p.has_parent_path() && !fs::is_directory(p.parent_path(), ec)) {
        why = path_failure(path, ENOENT);
        return nullptr;
    }
    return std::make_unique<PictureSink>(path.substr(0, path.size() - 4), installed_printer_type(),
                                         is_pdf_setting(path));
}

int next_picture_number(const std::string& path) {
    const bool pdf = is_pdf_setting(path);
    return PictureSink::next_number(is_picture_setting(path) || pdf ? path.substr(0, path.size() - 4) : path,
                                    pdf ? ".pdf" : ".png");
}
