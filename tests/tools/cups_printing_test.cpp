// Print queues by name against a print server of the test's own: cupsd on a
// local socket in a temporary folder, with a raw queue whose backend writes
// to a file, the cups-pdf virtual printer, and a stopped queue. A report
// and a chart go to both printers, and what arrived is read back.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chartrpt/chart_stream.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "portrpt/reports.h"
#include "printer/cups_sink.h"
#include "printer/printer.h"
#include "support/installation.h"
#include "support/report_fixture.h"
#include "support/screen_test.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

// CUPS calls a backend without arguments to ask for its devices, and otherwise with the job's file
// as sixth argument or the data on stdin. The target path is the device URI without its "orbfile:"
// scheme. Jobs are appended, so several of them end up in one file in order.
const char* const kBackend =
    "#!/bin/sh\n"
    "# The raw queue's backend: the job's bytes appended to the file of its URI.\n"
    "if [ $# -eq 0 ]; then echo 'direct orbfile \"Unknown\" \"Test file\"'; exit 0; fi\n"
    "out=\"${DEVICE_URI#orbfile:}\"\n"
    "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n";

// The server for every test of the file: started once, stopped at the end.
class PrintServer {
public:
    // Returns false with the reason in why_ if the machine lacks what is needed or the socket does
    // not appear. Otherwise the server is running with its three queues, and CUPS_SERVER points
    // this process and its children at it.
    bool start() {
        if (::geteuid() != 0 || !fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/lib/cups/backend/cups-pdf")) {
            why_ = "needs root, cupsd and cups-pdf";
            return false;
        }
        dir_ = fs::temp_directory_path() / ("orb_cups_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        for (const char* d : {"spool", "cache", "state", "tmp", "out", "log", "bin/backend"})
            fs::create_directories(dir_ / d);
        fs::permissions(dir_ / "out", fs::perms::all);
        fs::permissions(dir_ / "tmp", fs::perms::all);
        // The server gets a ServerBin folder of its own so that orbfile can be added without
        // touching the system. The other helper folders are links to the installed ones, while the
        // backend folder holds just the two backends used here.
        for (const char* d : {"filter", "daemon", "cgi-bin", "monitor", "notifier"})
            if (fs::exists(fs::path("/usr/lib/cups") / d))
                fs::create_directory_symlink(fs::path("/usr/lib/cups") / d, dir_ / "bin" / d);
        fs::create_symlink("/usr/lib/cups/backend/cups-pdf", dir_ / "bin/backend/cups-pdf");
        std::ofstream(dir_ / "bin/backend/orbfile") << kBackend;
        // CUPS runs a backend that others may execute as its unprivileged user, here lp, which is
        // why the out folder was opened to everyone above.
        fs::permissions(dir_ / "bin/backend/orbfile", fs::perms::owner_all | fs::perms::group_read |
                                                          fs::perms::group_exec | fs::perms::others_read |
                                                          fs::perms::others_exec);
        socket_ = (dir_ / "cups.sock").string();
        std::ofstream(dir_ / "cupsd.conf")
            << "Listen " << socket_ << "\nLogLevel warn\nBrowsing Off\n"
            << "DefaultAuthType None\nWebInterface No\n"
            << "<Location />\n Order allow,deny\n Allow all\n</Location>\n"
            << "<Policy default>\n <Limit All>\n  Order deny,allow\n </Limit>\n</Policy>\n";
        std::ofstream(dir_ / "cups-files.conf")
            << "ServerRoot " << dir_.string() << "\nRequestRoot " << (dir_ / "spool").string() << "\nCacheDir "
            << (dir_ / "cache").string() << "\nStateDir " << (dir_ / "state").string() << "\nTempDir "
            << (dir_ / "tmp").string() << "\nErrorLog " << (dir_ / "log/error_log").string() << "\nAccessLog "
            << (dir_ / "log/access_log").string() << "\nPageLog " << (dir_ / "log/page_log").string() << "\nServerBin "
            << (dir_ / "bin").string() << "\nDataDir /usr/share/cups\nUser lp\nGroup lp\n"
            << "SystemGroup root\n";
        // With -f cupsd stays in the foreground, so pid_ is the server itself and stop can signal
        // it and wait for it. If the exec fails, _exit ends the child without running the test
        // program's exit handlers or flushing its buffers a second time.
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string c = (dir_ / "cupsd.conf").string(), s = (dir_ / "cups-files.conf").string();
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setenv("CUPS_SERVER", socket_.c_str(), 1);
        for (int i = 0; i < 100 && !fs::exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(socket_)) {
            why_ = "cupsd did not start";
            return false;
        }
        const std::string env = "CUPS_SERVER=" + shell_quote(socket_) + " ";
        run(env + "lpadmin -p rawq -E -v " + shell_quote("orbfile:" + raw_file().string()) + " -m raw");
        run(env + "lpadmin -p pdfq -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        run(env + "lpadmin -p stopq -E -v " + shell_quote("orbfile:" + (dir_ / "out/stopped.prn").string()) +
            " -m raw");
        // Stopped after it was set up like the raw queue. The tests look for this exact reason in
        // the messages they get back.
        run(env + "cupsdisable -r " + shell_quote("Paper jam in tray 2") + " stopq");
        return true;
    }
    void stop() {
        // The server is waited for before its folder is deleted, since it may still write there
        // while it shuts down. After a start that gave up early, pid_ is -1 and dir_ is empty, and
        // both steps are skipped.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        ::unsetenv("CUPS_SERVER");
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path raw_file() const { return dir_ / "out/raw.prn"; }
    const std::string& why() const { return why_; }
    const std::string& socket() const { return socket_; }

private:
    static void run(const std::string& command) { run_command(command + " >/dev/null 2>&1"); }
    fs::path dir_;
    std::string socket_, why_;
    pid_t pid_ = -1;
};

// Shared by all tests of the suite, so jobs and files left by one test are still there for the
// next.
PrintServer g_server;
bool g_started = false;

class CupsSinkTest : public InstallationTest {
protected:
    static void SetUpTestSuite() { g_started = g_server.start(); }
    static void TearDownTestSuite() { g_server.stop(); }
    void SetUp() override {
        // GoogleTest calls TearDown after a skip as well, so the cleanup there also runs when the
        // base SetUp did not.
        if (!g_started) GTEST_SKIP() << g_server.why();
        InstallationTest::SetUp();
    }
    void TearDown() override {
        reset_printer_state();
        ::unsetenv(kPrinterVariable);
        InstallationTest::TearDown();
    }
    std::vector<uint8_t> report_stream() {
        // EXPECT is used because the ASSERT macros need a function returning void.
        EXPECT_TRUE(installation().start_program("QVTMOD1.MSG", day_from_date(2026, 3, 2), "3NNNNNNN", "8"));
        seed_report_fixture();
        MemoryPrinter printer;
        use_memory_printer(&printer);
        VirtualScreen screen;
        EXPECT_EQ(print_profit_manager_report(), 0);
        // The printer is a local object registered by its address, so it is taken out of use
        // before it goes out of scope. The bytes are copied into the result.
        reset_printer_state();
        return printer.bytes;
    }
    // Sends the stream as one job to the destination.
    bool print_to(const std::string& destination, const std::vector<uint8_t>& stream, std::string& failure) {
        // If no sink can be opened, failure holds the reason given by open_printer_sink. Otherwise
        // it is replaced by the sink's own text, and finish is not called once write has failed.
        std::unique_ptr<PrinterSink> sink = open_printer_sink(destination, failure);
        if (!sink) return false;
        const bool ok = sink->write(stream) && sink->finish();
        failure = sink->failure();
        return ok;
    }
};

// The number of the queue's newest job.
int newest_job(const std::string& queue) {
    // With -W all, finished jobs are listed too, as the job may be done by now. A line starts like
    // "pdfq-12 root", so the number is read after the queue's name and the hyphen. Without jobs
    // the result is 0.
    std::istringstream in(command_output("lpstat -W all -o " + queue + " 2>/dev/null"));
    int newest = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(queue + "-", 0) == 0) newest = std::max(newest, std::atoi(line.c_str() + queue.size() + 1));
    return newest;
}

// The PDF cups-pdf wrote for the job (it names the file by the job number,
// in root's PDF folder), once it was written after `since` and its size has
// stopped changing: the printer's backend runs after the job was taken,
// through its own PostScript path, slowly under a full parallel test run.
fs::path pdf_of_job(int job, fs::file_time_type since) {
    const passwd* pw = ::getpwuid(0);
    const fs::path dir = fs::path(pw != nullptr ? pw->pw_dir : "/root") / "PDF";
    const std::string suffix = "-job_" + std::to_string(job) + ".pdf";
    uintmax_t last_size = 0;
    for (int i = 0; i < 300; ++i) {
        std::error_code ec;
        // With an error code a missing folder is simply an empty listing, so the wait goes on
        // until the first PDF has made it. The limit is 30 seconds, 300 rounds of 100 ms.
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            if (fs::last_write_time(e.path(), ec) < since) continue;
            const uintmax_t size = fs::file_size(e.path(), ec);
            // The same size above zero in two successive looks counts as finished; a file still
            // growing goes round again.
            if (size > 0 && size == last_size) return e.path();
            last_size = size;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

int pages_of(const fs::path& pdf) {
    std::istringstream in(command_output("pdfinfo " + shell_quote(pdf.string())));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
    return -1;
}

// The dark pixels of the first page rendered at 50 dpi.
long dark_pixels(const fs::path& pdf) {
    // Without an output name pdftoppm writes the picture to stdout. A Letter page at 50 dpi would
    // start with "P5", "425 550" and "255"; after four fields pos stands on the first pixel, one
    // byte each with 0 for black.
    const std::string pgm = command_output("pdftoppm -gray -r 50 -f 1 -l 1 " + shell_quote(pdf.string()));
    // P5 header: magic, width, height, max, each followed by white space.
    size_t pos = 0;
    for (int field = 0; field < 4 && pos < pgm.size(); ++field) {
        pos = pgm.find_first_of(" \n", pos);
        if (pos == std::string::npos) return -1;
        ++pos;
    }
    long dark = 0;
    for (size_t i = pos; i < pgm.size(); ++i) dark += static_cast<unsigned char>(pgm[i]) < 128;
    return dark;
}

std::vector<uint8_t> wait_for_bytes(const fs::path& path, size_t size) {
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        // On an error file_size returns the largest possible number, which would pass the
        // comparison, so the error code is checked as well. After about five seconds the file is
        // read as it is, and the caller's comparison shows what is missing.
        if (fs::file_size(path, ec) >= size && !ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return read_file(path);
}

// The second destination is in capitals, so the prefix has to be accepted in either case. The
// comparison covers the whole file, so another test that prints to rawq would break it.
TEST_F(CupsSinkTest, ARawQueueGetsTheBytesAsTheyAre) {
    const std::vector<uint8_t> report = report_stream();
    const std::vector<uint8_t> chart = print_fixture_chart(installation(), "HPL");
    std::string failure;
    ASSERT_TRUE(print_to("cups:rawq", report, failure)) << failure;
    ASSERT_TRUE(print_to("CUPS:rawq", chart, failure)) << failure;
    std::vector<uint8_t> both = report;
    both.insert(both.end(), chart.begin(), chart.end());
    EXPECT_EQ(wait_for_bytes(g_server.raw_file(), both.size()), both);
}

TEST_F(CupsSinkTest, AnyOtherQueueGetsAPdf) {
    const std::vector<uint8_t> report = report_stream();
    // Each run starts a new server with an empty spool, so job numbers can repeat and an old PDF
    // may carry the same name. The time limit rules it out; the second taken off allows for coarse
    // file times.
    const fs::file_time_type since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    std::string failure;
    ASSERT_TRUE(print_to("cups:pdfq", report, failure)) << failure;
    // The virtual printer writes its PDF again through its own PostScript
    // path, so its text is not always extractable: the pages are counted
    // and looked at instead.
    const fs::path pdf = pdf_of_job(newest_job("pdfq"), since);
    ASSERT_FALSE(pdf.empty()) << "cups-pdf wrote no file";
    EXPECT_EQ(pages_of(pdf), 1) << pdf;
    EXPECT_GT(dark_pixels(pdf), 1000) << pdf;
    // The file lies in root's home, outside the server's folder, so stop would not remove it.
    fs::remove(pdf);

    ASSERT_TRUE(print_to("cups:pdfq", print_fixture_chart(installation(), "P24"), failure)) << failure;
    const fs::path chart = pdf_of_job(newest_job("pdfq"), since);
    ASSERT_FALSE(chart.empty()) << "cups-pdf wrote no file";
    EXPECT_EQ(pages_of(chart), 1) << chart;
    EXPECT_GT(dark_pixels(chart), 10000) << chart;
    fs::remove(chart);
}

void print_profit_report() { print_profit_manager_report(); }

TEST_F(CupsSinkTest, AStoppedQueueIsToldOnTheScreenWithThePrintersReason) {
    ASSERT_TRUE(installation().start_program("QVTMOD1.MSG", day_from_date(2026, 3, 2), "3NNNNNNN", "8"));
    seed_report_fixture();
    ::setenv(kPrinterVariable, "cups:stopq", 1);
    // The scripted Enter answers the message on the screen; without it the program would have no
    // key to read.
    VirtualTerminal vt("{Enter}");
    use_virtual_terminal(vt);
    print_profit_report();
    const auto& reads = vt.screens_at_reads();
    ASSERT_FALSE(reads.empty());
    std::string rows;
    // Rows count from 0, so these are the last two of a 25-row screen, cells 1840 to 1999. The
    // capture used is the one taken at the last key read, while the message was still showing.
    for (int r = 23; r <= 24; ++r)
        for (int c = 0; c < 80; ++c)
            rows.push_back(static_cast<char>(reads.back()[static_cast<size_t>(r * 80 + c)].ch));
    // The terminal is taken out of use before vt goes out of scope.
    use_terminal(nullptr);
    EXPECT_NE(rows.find("stopq is stopped"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Paper jam in tray 2"), std::string::npos) << rows;
}

TEST_F(CupsSinkTest, AStoppedQueueAndAMissingOneAreTold) {
    std::string failure;
    EXPECT_FALSE(print_to("cups:stopq", {'x', '\f'}, failure));
    EXPECT_EQ(failure.rfind("The print queue stopq is stopped: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("Paper jam in tray 2"), std::string::npos) << failure;

    std::string why;
    EXPECT_EQ(open_cups_sink("cups:nosuch", why), nullptr);
    EXPECT_EQ(why, "There is no print queue nosuch (orbinstall --list-printers shows the queues).");

    std::string error;
    std::set<std::string> names;
    // The set makes the order of the listing irrelevant, but the names must match exactly; that
    // works because this server has no other queues.
    for (const PrintQueue& q : list_print_queues(error)) names.insert(q.name + ":" + q.state);
    EXPECT_EQ(names, (std::set<std::string>{"pdfq:idle", "rawq:idle", "stopq:stopped"})) << error;
    // orbinstall runs as a process of its own and finds the test's server through the inherited
    // CUPS_SERVER.
    const std::string listed =
        command_output(shell_quote(built_program("tools/orbinstall/orbinstall").string()) + " --list-printers");
    EXPECT_NE(listed.find("cups:rawq"), std::string::npos) << listed;
    EXPECT_NE(listed.find("cups:stopq"), std::string::npos) << listed;
}

}  // namespace
