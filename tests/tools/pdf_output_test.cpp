// PDF output, read back with poppler: a report's lines are found as text by
// pdftotext, and a chart page rendered by pdftoppm at the printer's
// resolution holds exactly the dots of the render layer's page, on every
// printer type and paper.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/installation_settings.h"
#include "chartrpt/chart_stream.h"
#include "chartrpt/stock_charts.h"
#include "portfolio/positions.h"
#include "portrpt/realized_report.h"
#include "portrpt/reports.h"
#include "printer/picture_sink.h"
#include "printer/printer.h"
#include "render/pdf_pages.h"
#include "render/print_stream.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

// Turns print streams into PDF files and reads these back with poppler, to compare them with the
// pages that render_print_stream makes from the same bytes. Charts are compared dot by dot through
// read_pgm, reports line by line through page_lines and words, and the last test checks how the
// files of successive jobs are numbered. The printer state, the printer variable and the paper
// setting outlive a single call, so the tests put them back.
bool have_poppler() {
    return run_command("command -v pdftoppm >/dev/null && command -v pdftotext >/dev/null").first == 0;
}

// A greyscale PGM (P5) read into a page: dark pixels black.
bool read_pgm(const fs::path& path, PageImage& page) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Takes the single whitespace byte that ends the header; without it each pixel would be read
    // one place off.
    in.get();
    // A header that cannot be read leaves zeros here and is refused too. The sizes must be
    // positive before they are cast to size_t, and a maximum of 255 means one byte a pixel.
    if (magic != "P5" || w <= 0 || h <= 0 || max != 255) return false;
    std::vector<char> data(size_t(w) * size_t(h));
    if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) return false;
    page.width = w;
    page.height = h;
    page.pixels.resize(data.size());
    // The cast matters where char is signed: a light pixel of 200 would be -56, below 128, and
    // count as black.
    for (size_t i = 0; i < data.size(); ++i) page.pixels[i] = static_cast<unsigned char>(data[i]) < 128 ? 1 : 0;
    return true;
}

// The lines of text a page printed, rebuilt from the page model.
std::vector<std::string> page_lines(const PageImage& page) {
    std::vector<std::string> lines;
    // No text is expected at -1, so the first character opens a line and lines.back() has
    // something to return.
    double baseline = -1;
    for (const PageText& t : page.text) {
        // An exact comparison: the characters of a line must carry the same baseline value and
        // follow each other in page.text.
        if (t.baseline != baseline) lines.emplace_back();
        baseline = t.baseline;
        lines.back() += static_cast<char>(t.ch);
    }
    return lines;
}

// The words of a text with one blank between them: a PDF reader keeps the
// order of the words on a line, not every blank between them.
std::string words(const std::string& text) {
    // Extraction skips all whitespace, form feeds included, so a blank line gives an empty string,
    // which the callers use to drop it.
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

class PdfOutputTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        // A skip here keeps the test body from running, but TearDown still runs.
        if (!have_poppler()) GTEST_SKIP() << "poppler-utils (pdftoppm, pdftotext) not installed";
    }
    void TearDown() override {
        reset_printer_state();
        // The environment belongs to the whole process, so a value left set would reach later
        // tests.
        unsetenv(kPrinterVariable);
        InstallationTest::TearDown();
    }
    std::vector<uint8_t> chart_stream(const char* type) { return print_fixture_chart(installation(), type); }
};

TEST_F(PdfOutputTest, AChartPageIsThePrintersRasterOnEveryTypeAndPaper) {
    for (const PaperSize paper : {PaperSize::letter, PaperSize::a4}) {
        for (const char* name : {"HPL", "HPD", "P24", "OTH"}) {
            SCOPED_TRACE(std::string(name) + " on " + paper_size_text(paper));
            const std::vector<uint8_t> stream = chart_stream(name);
            // Set after the stream is printed and before both renderings, so that the page and the
            // PDF are laid out for the same paper.
            installation_settings().paper = paper;
            ASSERT_TRUE(names_printer_type(name));
            const StreamType type = printer_type_from_text(name);
            std::vector<PageImage> pages;
            StreamError problem;
            // Exactly one page is expected, which makes pages[0] below valid.
            ASSERT_EQ(render_print_stream(
                          stream, type, [&](const PageImage& p, int) { pages.push_back(p); }, problem),
                      1);
            std::string error;
            const fs::path pdf = installation().root() / "chart.pdf";
            ASSERT_EQ(render_stream_to_pdf(stream, type, pdf.string(), error), 1) << error;

            const fs::path out = installation().root() / "page";
            // Rendering at the page's own resolution in each direction gives one pixel for one
            // dot. With -singlefile the output name gets no page number, so the file is page.pgm.
            run_command("pdftoppm -gray -singlefile -rx " + std::to_string(pages[0].dpi_x) + " -ry " +
                        std::to_string(pages[0].dpi_y) + " " + shell_quote(pdf.string()) + " " +
                        shell_quote(out.string()));
            PageImage rendered;
            ASSERT_TRUE(read_pgm(out.string() + ".pgm", rendered));
            // The reader rounds the sheet up to whole pixels: at most one more.
            const PageImage& want = pages[0];
            ASSERT_GE(rendered.width, want.width);
            ASSERT_GE(rendered.height, want.height);
            ASSERT_LE(rendered.width, want.width + 1);
            ASSERT_LE(rendered.height, want.height + 1);
            size_t differing = 0, dots = 0;
            for (int y = 0; y < rendered.height; ++y)
                for (int x = 0; x < rendered.width; ++x) {
                    differing += rendered.at(x, y) != want.at(x, y);
                    dots += want.at(x, y);
                }
            EXPECT_EQ(differing, 0u) << "of " << dots << " dots";
            // Two blank pages would also agree, so the page must hold a fair number of dots.
            EXPECT_GT(dots, 10000u);
            installation_settings().paper = PaperSize::letter;
        }
    }
}

TEST_F(PdfOutputTest, EachReportIsTextThatCanBeFound) {
    ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", day_from_date(2026, 3, 2), "3NNNNNNN", "8"));
    seed_report_fixture();
    // A closed position for the realized gains report.
    CloseOrder order;
    // The order closes 50 of position 1000 in account A1, so the fixture must be seeded first.
    order.date = day_from_date(2026, 2, 2);
    order.quantity = 50;
    order.price = 22.5f;
    order.fees = 995;
    ASSERT_EQ(close_position("A1", "1000", order), CloseResult::closed);
    const struct {
        const char* name;
        int (*print)();
        const char* title;
    } reports[] = {
        {"stop loss", &print_stop_loss_report, "Stop Loss Report"},
        {"profit manager", &print_profit_manager_report, "Profit Manager Portfolio"},
        {"realized gains", &print_realized_gains_report, "Realized Gains"},
    };
    for (const auto& report : reports) {
        SCOPED_TRACE(report.name);
        MemoryPrinter printer;
        use_memory_printer(&printer);
        {
            VirtualScreen screen;
            ASSERT_EQ(report.print(), 0);
        }
        // The printer in use is a local of this loop, so the state is reset while it still exists;
        // its bytes are read afterwards.
        reset_printer_state();
        std::vector<std::string> printed;
        StreamError problem;
        render_print_stream(
            printer.bytes, StreamType::hpl,
            [&](const PageImage& p, int) {
                EXPECT_FALSE(p.graphics);
                // Lines of all pages go into one list, in page order, to match the text pdftotext
                // gives for the whole file.
                for (const std::string& l : page_lines(p))
                    if (!words(l).empty()) printed.push_back(words(l));
            },
            problem);
        // Keeps the comparison below from passing on two empty lists.
        ASSERT_GE(printed.size(), 3u);

        const fs::path pdf = installation().root() / "report.pdf";
        std::string error;
        ASSERT_GE(render_stream_to_pdf(printer.bytes, StreamType::hpl, pdf.string(), error), 1) << error;
        // With -layout the words of a printed line stay on one line; the final dash sends the text
        // to standard output.
        const auto [status, text] = run_command("pdftotext -layout " + shell_quote(pdf.string()) + " -");
        ASSERT_EQ(status, 0);
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (!words(l).empty()) found.push_back(words(l));
        EXPECT_EQ(found, printed);
        EXPECT_NE(text.find(report.title), std::string::npos) << text;
    }
}

TEST_F(PdfOutputTest, APdfSettingWritesOneNumberedFileAJob) {
    ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", day_from_date(2026, 3, 2), "3NNNNNNN", "8"));
    fs::create_directory("out");
    // The suffix is in upper case on purpose: the files expected below end in .pdf.
    setenv(kPrinterVariable, "out/jobs.PDF", 1);
    // A file already numbered 4 makes the two jobs 5 and 6, and must keep its content.
    write_file("out/jobs-4.pdf", std::string("not ours"));
    printer_text("FIRST JOB\r\n");
    printer_ff();
    ASSERT_TRUE(printer_end_job());
    printer_text("SECOND JOB\r\n");
    printer_ff();
    ASSERT_TRUE(printer_end_job());
    EXPECT_EQ(directory_entries("out"), (std::vector<std::string>{"jobs-4.pdf", "jobs-5.pdf", "jobs-6.pdf"}));
    EXPECT_EQ(read_text_file("out/jobs-4.pdf"), "not ours");
    EXPECT_EQ(words(command_output("pdftotext out/jobs-6.pdf -")), "SECOND JOB");
    // One more than the highest number present, 6.
    EXPECT_EQ(next_picture_number("out/jobs.pdf"), 7);
}

}  // namespace
