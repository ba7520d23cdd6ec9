// The printer module: bytes and texts, buffering, the sinks, the readiness
// prompt and the Esc test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "platform/key_codes.h"
#include "platform/virtual_terminal.h"
#include "printer/printer.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/sysparms.h"
#include "support/installation.h"
#include "support/screen_test.h"

namespace fs = std::filesystem;

namespace {

// Drives the printer module from single bytes up to whole reports and compares what reaches a sink
// with what was sent. Bytes collect in the module's buffer until a form feed, a flush, a full
// buffer or the end of the job hands them on. The sink is either the fixture's memory printer or
// one chosen through the environment variable, which SetUp clears so that the caller's own setting
// cannot leak in. The prompt tests add a virtual screen whose script supplies the keys.
class PrinterTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        unsetenv(kPrinterVariable);
        load_system_parameters();
    }
    void TearDown() override {
        // The module may still hold the address of printer_, and the reset hands on leftover
        // bytes, so it has to run while the fixture is alive.
        reset_printer_state();
        unsetenv(kPrinterVariable);
        InstallationTest::TearDown();
    }
    // Uses the memory printer with the given type in the system parameters.
    void use_memory(const char* type = "OTH") {
        sys_parms().printer_type = type;
        use_memory_printer(&printer_);
    }
    MemoryPrinter printer_;
};

TEST_F(PrinterTest, TextSendsCarriageReturnBeforeEveryLineFeed) {
    use_memory();
    struct Case {
        const char* name;
        std::string text;
        std::string sent;
        // The result of printer_text carries the status in the high byte and the last byte sent in
        // the low one, so "ab\ncd\n" gives kPrinterReady * 256 + 10.
        int low_byte;
    } cases[] = {
        {"line feed", "ab\ncd\n", "ab\r\ncd\r\n", '\n'},
        {"lone carriage return", "x\ry", "x\ry", 'y'},
        {"already a pair", "\r\n", "\r\r\n", '\n'},
        {"reset", "\x1b@", "\x1b@", '@'},
    };
    for (const auto& c : cases) {
        printer_.bytes.clear();
        const int r = printer_text(c.text.c_str());
        EXPECT_EQ(r, kPrinterReady * 256 + c.low_byte) << c.name;
        // Without the flush these texts would still wait in the buffer, as none of them contains a
        // form feed.
        ASSERT_TRUE(printer_flush()) << c.name;
        EXPECT_EQ(printer_.text(), c.sent) << c.name;
    }
    // With no byte sent there is no status to report, so the result is plain 0 and must not be
    // read as a ready printer.
    EXPECT_EQ(printer_text(""), 0);
}

TEST_F(PrinterTest, ControlCodesAndPrinterNumbers) {
    use_memory();
    EXPECT_EQ(printer_cr(), kPrinterReady);
    printer_lf();
    printer_esc();
    printer_condensed_on();
    printer_condensed_off();
    printer_ff();
    EXPECT_EQ(printer_.text(), std::string("\r\n\x1b\x0f\x12\x0c"));
    // Outside 0..2: -1 and nothing sent; 1 and 2 are not attached.
    for (int n : {-1, 3, 200}) {
        EXPECT_EQ(printer_byte(n, 'A'), -1) << n;
        EXPECT_EQ(printer_status(n), -1) << n;
    }
    for (int n : {1, 2}) {
        EXPECT_NE(printer_status(n) & kPrinterIoError, 0) << n;
        EXPECT_NE(printer_byte(n, 'A') & kPrinterIoError, 0) << n;
    }
    // Ending a job with an empty buffer succeeds and adds no bytes of its own.
    EXPECT_TRUE(printer_end_job());
    EXPECT_EQ(printer_.text(), std::string("\r\n\x1b\x0f\x12\x0c"));
}

TEST_F(PrinterTest, BytesWaitForTheFormFeedTheEndOfJobOrAFullBuffer) {
    use_memory();
    printer_text("page one");
    EXPECT_TRUE(printer_.bytes.empty());
    printer_ff();
    EXPECT_EQ(printer_.text(), "page one\f");
    printer_text("rest");
    EXPECT_EQ(printer_.text(), "page one\f");
    EXPECT_TRUE(printer_end_job());
    EXPECT_EQ(printer_.text(), "page one\frest");
    EXPECT_EQ(printer_.jobs, 1);
    // A large raster page is handed on in pieces of the buffer's size.
    printer_.bytes.clear();
    printer_.writes = 0;
    // Exactly three writes show that a buffer is handed on as soon as it is full; waiting for the
    // next byte would give two. The counter also passes through 0x0C, the form feed code, so a raw
    // byte of that value does not trigger a write the way printer_ff does.
    for (size_t i = 0; i < 3 * kPrinterBufferLimit; ++i) printer_byte(0, static_cast<uint8_t>(i));
    EXPECT_EQ(printer_.writes, 3);
    EXPECT_EQ(printer_.bytes.size(), 3 * kPrinterBufferLimit);
    // The end of the program hands on what is left.
    printer_text("tail");
    reset_printer_state();
    EXPECT_EQ(printer_.bytes.size(), 3 * kPrinterBufferLimit + 4);
}

TEST_F(PrinterTest, FileSinkAppendsAndDefaultsToPrinterOutHere) {
    write_file("PRINTER.OUT", "before|");
    printer_text("one");
    EXPECT_TRUE(printer_end_job());
    printer_text("two");
    EXPECT_TRUE(printer_end_job());
    EXPECT_EQ(read_text_file("PRINTER.OUT"), "before|onetwo");

    const fs::path out = installation().root() / "lp0";
    // The new setting takes effect without a reset, because the previous job has ended and the
    // next one opens its own sink.
    setenv(kPrinterVariable, out.c_str(), 1);
    printer_text("x\n");
    EXPECT_TRUE(printer_end_job());
    EXPECT_EQ(read_text_file(out), "x\r\n");
    EXPECT_EQ(read_text_file("PRINTER.OUT"), "before|onetwo");
}

TEST_F(PrinterTest, SinksThatCannotOpenReadAsIoError) {
    const std::string cases[] = {
        (installation().root() / "no-such-dir" / "lp0").string(),
        installation().root().string(),  // a directory
        "|exit 3",
        "|no-such-printer-command-xyz",
        "|",
    };
    for (const auto& setting : cases) {
        setenv(kPrinterVariable, setting.c_str(), 1);
        EXPECT_EQ(printer_status(0) & kPrinterIoError, kPrinterIoError) << setting;
        // The shift binds tighter than the mask, so this tests the status in the high byte, not
        // the last character sent.
        EXPECT_NE(printer_text("lost") >> 8 & kPrinterIoError, 0) << setting;
        EXPECT_FALSE(printer_end_job()) << setting;
        // The next job tries again and fails again.
        EXPECT_EQ(printer_status(0) & kPrinterIoError, kPrinterIoError) << setting;
        EXPECT_FALSE(printer_end_job()) << setting;
    }
}

// The reason of a sink that cannot be opened, as the prompt's first row
// shows it, and the run's line: no hang on a FIFO that nobody reads.
TEST_F(PrinterTest, SinksThatCannotOpenSayWhy) {
    const fs::path root = installation().root();
    const fs::path fifo = root / "lp.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path locked = root / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string setting;
        std::string why;
    } cases[] = {
        {(root / "nodir" / "rep.prn").string(), (root / "nodir" / "rep.prn").string() + ": its folder does not exist"},
        {(root / "nodir" / "chart.png").string(),
         (root / "nodir" / "chart.png").string() + ": its folder does not exist"},
        {root.string(), root.string() + " is a folder, not a file or a printer"},
        {fifo.string(), fifo.string() + ": no program reads it, or the device is not there"},
        {"|exit 3", "the command exit 3 ended at once with status 3"},
        {"|true", "the command true ended at once"},
    };
    for (const Case& c : cases) {
        setenv(kPrinterVariable, c.setting.c_str(), 1);
        EXPECT_NE(printer_status(0) & kPrinterIoError, 0) << c.setting;
        EXPECT_EQ(printer_state().why, c.why) << c.setting;
        EXPECT_FALSE(printer_end_job()) << c.setting;
        EXPECT_EQ(printer_run_text(), "Nothing was printed: " + c.why + ".") << c.setting;
    }
    if (::geteuid() != 0) {  // root writes anywhere
        const std::string in_locked = (locked / "rep.prn").string();
        setenv(kPrinterVariable, in_locked.c_str(), 1);
        EXPECT_NE(printer_status(0) & kPrinterIoError, 0);
        EXPECT_EQ(printer_state().why, in_locked + ": permission denied");
        printer_end_job();
    }
    // A long reason keeps its end on the prompt's row.
    const std::string line = printer_error_line(std::string(100, 'x') + "/rep.prn: permission denied");
    EXPECT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(0, 18), "Printer error: ...");
    EXPECT_EQ(line.substr(line.size() - 27), "/rep.prn: permission denied");
}

// A FIFO whose reader takes nothing (its pipe full) is told at the
// readiness test, after a moment, not waited for.
TEST_F(PrinterTest, AFifoThatTakesNoBytesIsToldAtTheReadinessTest) {
    const fs::path fifo = installation().root() / "full.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string chunk(4096, 'x');
    while (::write(filler, chunk.data(), chunk.size()) > 0) {}
    setenv(kPrinterVariable, fifo.c_str(), 1);
    EXPECT_NE(printer_status(0) & kPrinterIoError, 0);
    EXPECT_EQ(printer_state().why, fifo.string() + " takes no bytes: is the printer switched on, with paper?");
    EXPECT_FALSE(printer_end_job());
    ::close(filler);
    ::close(reader);
}

// A FIFO that is read takes the bytes; pages count only for jobs that
// reached the printer whole.
TEST_F(PrinterTest, PagesCountOnlyWhenTheJobReachedThePrinter) {
    const fs::path fifo = installation().root() / "lp.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path copy = installation().root() / "copy.prn";
    const std::string reader = "cat " + fifo.string() + " > " + copy.string() + " &";
    ASSERT_EQ(std::system(reader.c_str()), 0);
    setenv(kPrinterVariable, fifo.c_str(), 1);
    for (int tries = 0; tries < 200 && (printer_status(0) & kPrinterIoError) != 0; ++tries) {
        printer_end_job();
        ::usleep(10000);
    }
    printer_text("page one");
    printer_ff();
    printer_text("page two");
    printer_ff();
    EXPECT_TRUE(printer_end_job());
    EXPECT_EQ(printer_run().pages, 2);
    EXPECT_EQ(printer_run_text(), "2 pages printed to the printer " + fifo.string());

    // A command that exits 0 without reading loses the job: a failure.
    // (It lives well past the sink's start window even on a busy machine.)
    setenv(kPrinterVariable, "|sleep 1", 1);
    EXPECT_EQ(printer_status(0), kPrinterReady);
    printer_text("lost page");
    printer_ff();
    EXPECT_FALSE(printer_end_job());
    EXPECT_EQ(printer_run().failure, "the command sleep 1 ended before reading 10 bytes");
    EXPECT_EQ(printer_run().pages, 2);
}

TEST_F(PrinterTest, CommandSinkGetsTheBytesAndItsExitStatusCounts) {
    const fs::path out = installation().root() / "spool";
    // The single quotes keep the shell from splitting the path at blanks.
    const std::string ok = "|cat >> '" + out.string() + "'";
    setenv(kPrinterVariable, ok.c_str(), 1);
    EXPECT_EQ(printer_status(0), kPrinterReady);
    printer_text("line\n");
    printer_ff();
    printer_text("end");
    EXPECT_TRUE(printer_end_job());
    EXPECT_EQ(read_text_file(out), "line\r\n\fend");

    // A command that reads everything and then fails: the job is not printed.
    setenv(kPrinterVariable, "|cat > /dev/null; exit 1", 1);
    // The command is running and reading, so the status is ready; its failure can show only in the
    // exit status collected at the end of the job.
    EXPECT_EQ(printer_status(0), kPrinterReady);
    printer_text("report");
    EXPECT_FALSE(printer_end_job());

    // A command that stops reading at once: the writes fail without ending
    // the program, and the job is not printed.
    setenv(kPrinterVariable, "|exec 0<&-; sleep 1", 1);
    // The shell closes its standard input, which leaves the pipe without a reader, while the sleep
    // keeps the process alive so that opening still succeeds, unlike "|exit 3". Writing then
    // raises SIGPIPE, which would end the test program if it kept its default action.
    EXPECT_EQ(printer_status(0), kPrinterReady);
    // Three full buffers force real writes during the job; a short text would sit in the buffer
    // and leave the status ready.
    for (int i = 0; i < 3 * static_cast<int>(kPrinterBufferLimit); ++i) printer_byte(0, 'x');
    EXPECT_NE(printer_status(0) & kPrinterIoError, 0);
    EXPECT_FALSE(printer_end_job());
}

// A kind of sink added from outside: settings ending in ".mem" print into
// one memory printer, ".off" cannot be opened; others are left alone.
MemoryPrinter g_added;
bool memory_kind(std::string_view setting, std::unique_ptr<PrinterSink>& sink, std::string&) {
    if (setting.ends_with(".mem")) {
        sink = open_memory_sink(g_added);
        return true;
    }
    return setting.ends_with(".off");
}

TEST_F(PrinterTest, AddedKindsClaimTheirSettingsFirst) {
    add_printer_sink_kind(&memory_kind);
    add_printer_sink_kind(&memory_kind);  // once only
    setenv(kPrinterVariable, "pages.mem", 1);
    printer_text("claimed");
    EXPECT_TRUE(printer_end_job());
    EXPECT_EQ(g_added.text(), "claimed");
    EXPECT_EQ(g_added.opens, 1);
    setenv(kPrinterVariable, "pages.off", 1);
    EXPECT_NE(printer_status(0) & kPrinterIoError, 0);
    EXPECT_FALSE(printer_end_job());
    // A claimed setting that fails to open does not fall back to a file of that name.
    EXPECT_FALSE(fs::exists("pages.off"));
    setenv(kPrinterVariable, "plain.prn", 1);
    printer_text("file");
    EXPECT_TRUE(printer_end_job());
    EXPECT_EQ(read_text_file("plain.prn"), "file");
}

class CheckPrinterTest : public PrinterTest {};

TEST_F(CheckPrinterTest, ReadyPrinterClearsThePromptRowsAndFormatsTheHplPage) {
    VirtualScreen screen;
    for (const char* type : {"HPL", "HPD", "P24", "OTH"}) {
        use_memory(type);
        printer_.bytes.clear();
        scr_set_cursor(23, 0);
        // Leftover text gives the check something to clear; on a blank row the comparison below
        // would prove nothing.
        scr_put_text("old row 23", 7, 0);
        EXPECT_EQ(check_printer(), 0) << type;
        EXPECT_EQ(VirtualTerminal::row_text(23), std::string(80, ' ')) << type;
        // The page command waits in the buffer, so the job must end before the bytes are compared
        // and before the next type starts.
        printer_end_job();
        EXPECT_EQ(printer_.text(), std::string(type) == "HPL" ? "\x1b&l60fl2E" : "") << type;
    }
    EXPECT_EQ(beep_count(screen.vt), 0);
}

TEST_F(CheckPrinterTest, PromptRetriesOnYAndGivesUpOnN) {
    VirtualScreen screen("Y{Down}xn");
    use_memory();
    printer_.refuse_open = true;
    EXPECT_EQ(check_printer(), 1);
    EXPECT_TRUE(script_read_exactly(screen.vt));
    // The prompt came twice: once at first, once after "Y".
    EXPECT_EQ(beep_count(screen.vt), 2);
    const std::string row23 = VirtualTerminal::row_text(23);
    const std::string row24 = VirtualTerminal::row_text(24);
    // Row 23 says why the printer is not ready.
    EXPECT_NE(row23.find("Printer error: the memory printer is switched off"), std::string::npos) << row23;
    EXPECT_NE(row24.find(kPrinterPromptLine), std::string::npos) << row24;
    EXPECT_EQ(printer_run_text(),
              "Nothing was printed: the printer was not ready (the memory printer is switched off).");
    const ColourPair entry = colour_role(ColourRole::entry);
    EXPECT_EQ(VirtualTerminal::attr_at(23, 0), colour_attribute(entry));
    EXPECT_EQ(VirtualTerminal::attr_at(24, 79), colour_attribute(entry));
    EXPECT_TRUE(printer_.bytes.empty());
}

TEST_F(CheckPrinterTest, YRetriesUntilThePrinterCanBeOpened) {
    VirtualScreen screen("Y");
    use_memory("HPL");
    // Only the first attempt to open fails here, while refuse_open in the test before keeps
    // failing.
    printer_.refuse_opens = 1;  // switched on before "Y" is pressed
    EXPECT_EQ(check_printer(), 0);
    EXPECT_EQ(beep_count(screen.vt), 1);
    EXPECT_EQ(VirtualTerminal::row_text(23), std::string(80, ' '));
    EXPECT_EQ(VirtualTerminal::row_text(24), std::string(80, ' '));
    EXPECT_TRUE(script_read_exactly(screen.vt));
    printer_end_job();
    EXPECT_EQ(printer_.text(), "\x1b&l60fl2E");
}

TEST_F(CheckPrinterTest, AWriteThatFailsIsToldWhenTheReportEnds) {
    VirtualScreen screen("{Enter}");
    use_memory();
    // Opening still works with this limit, so check_printer sees nothing wrong. The 30-character
    // text waits in the buffer, and the error appears only when the form feed hands it on.
    printer_.accept_bytes = 10;
    ASSERT_EQ(check_printer(), 0);
    printer_text("a report longer than ten bytes");
    EXPECT_EQ(printer_ff() & kPrinterIoError, kPrinterIoError);
    // The failure is remembered until the end of the report, where the message beeps once and
    // takes the Enter key from the script.
    EXPECT_EQ(printer_end_report(), 1);
    EXPECT_NE(VirtualTerminal::row_text(24).find(kPrinterLostLine), std::string::npos);
    EXPECT_EQ(beep_count(screen.vt), 1);
    EXPECT_TRUE(script_read_exactly(screen.vt));
    // The next report starts again with a sink that works.
    printer_.accept_bytes = -1;
    EXPECT_EQ(check_printer(), 0);
    printer_text("ok");
    EXPECT_EQ(printer_end_report(), 0);
}

TEST_F(CheckPrinterTest, EscapePressedReadsOneWaitingKey) {
    // {Ahead} marks the following key as already waiting and does not count as a key itself: once
    // "a" is read, Esc, F1 and Enter are the three left. Enter has no mark, so it is not yet
    // waiting.
    VirtualScreen screen("{Ahead}a{Ahead}{Esc}{Ahead}{F1}{Enter}");
    EXPECT_FALSE(escape_pressed());  // 'a' consumed
    EXPECT_EQ(screen.vt.keys_left(), 3u);
    EXPECT_TRUE(escape_pressed());
    EXPECT_FALSE(escape_pressed());  // F1 is not Esc
    EXPECT_FALSE(escape_pressed());  // nothing waiting: no wait either
    // A blocking read still finds Enter, so the last escape_pressed call took nothing.
    EXPECT_EQ(kbd_read(), char_key(kCharEnter));
    EXPECT_TRUE(script_read_exactly(screen.vt));
}

}  // namespace
