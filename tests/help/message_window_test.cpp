// The help window: finding pages, reading their text chains, showing,
// paging and closing them, and surviving damaged message files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "help/message_file.h"
#include "help/message_window.h"
#include "forms/field_help.h"
#include "platform/terminal.h"
#include "screen/video.h"
#include "platform/virtual_terminal.h"
#include "screen/windows.h"
#include "program/startup.h"
#include "storage/sysparms.h"
#include "support/installation.h"

namespace {

// These three must agree with the colour pairs SetUp stores: the first number is the low four
// bits, the second the high four. {15, 1} gives 0x1F, {14, 1} gives 0x1E and {0, 7} gives 0x70.
constexpr uint8_t kHelpAttr = 0x1F;    // white on blue: frame and inside
constexpr uint8_t kTextAttr = 0x1E;    // yellow on blue: text lines
constexpr uint8_t kPromptAttr = 0x70;  // black on grey: row 24

// Stores the low byte first, as the index entries and block links in these files expect. The
// vector must already reach at + 1, since operator[] does not grow or check it.
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v & 0xFF);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Writes one 8-byte index entry. Page n sits at entry (n - 1) % 63 of its index block, so page 2
// starts at byte 8. Tests that patch single bytes rely on this order: byte 2 is the line count,
// byte 4 the bottom row.
void put_entry(std::vector<uint8_t>& f, size_t at, uint16_t first, uint8_t w, uint8_t top, uint8_t bottom, uint8_t left,
               uint8_t right, uint8_t style) {
    put16(f, at, first);
    f[at + 2] = w;
    f[at + 3] = top;
    f[at + 4] = bottom;
    f[at + 5] = left;
    f[at + 6] = right;
    f[at + 7] = style;
}

// Takes plain ints so that calls stay short, then narrows them to bytes; a value above 255 would
// wrap without notice. The title goes through msg_make_title_line, so a test that needs a raw or
// short title line overwrites title_line afterwards.
MessagePageSpec page_spec(int n, int top, int bottom, int left, int right, const std::string& title,
                          std::vector<std::vector<std::string>> sections, int style = 2) {
    MessagePageSpec p;
    p.number = n;
    p.top = static_cast<uint8_t>(top);
    p.bottom = static_cast<uint8_t>(bottom);
    p.left = static_cast<uint8_t>(left);
    p.right = static_cast<uint8_t>(right);
    p.style = static_cast<uint8_t>(style);
    p.title_line = msg_make_title_line(n, title);
    p.sections = std::move(sections);
    return p;
}

// Counts from 1, so the number in a line is its position on the page and shows directly which line
// a window starts with.
std::vector<std::string> numbered_lines(int count, const std::string& prefix = "line ") {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
}

// Reads the terminal as it is now, while row_of reads a saved cell buffer. Once a window has
// closed, its contents can only be checked through row_of and a snapshot.
std::string row(int r) { return VirtualTerminal::row_text(r); }
std::string row_of(const CellBuffer& cells, int r) {
    std::string s;
    for (int c = 0; c < kScreenCols; ++c) s.push_back(static_cast<char>(cells[r * kScreenCols + c].ch));
    return s;
}
// Strips spaces only. Frame characters stay, so a position found in a trimmed border still counts
// from the border's first column.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // A string of blanks is empty by now, so the search gives npos, which must not reach substr.
    size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string{} : s.substr(a);
}

// Runs the message window against a scripted keyboard and a screen held in memory. A test opens a
// file, sets the keys, calls message_window, then looks at the snapshots: one is saved at each key
// read, before the key takes effect, so shown()[i] is what the user saw when pressing key i.
// message_window takes a page number to show, 0 to open the file and return its handle, or -1 to
// close it.
class MessageWindowTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        use_virtual_terminal(vt_);
        // The window takes its colours from the system parameters, so they are set here by hand
        // and marked as loaded.
        SysParms& p = sys_parms();
        p.loaded = true;
        p.screen_colours = {7, 0};
        p.help_colours = {15, 1};
        p.help_text_colours = {14, 1};
        p.help_prompt_colours = {0, 7};
    }
    // A script that is too short is reported here rather than in the test body. The terminal is
    // detached while vt_ still exists, because the member is destroyed only after TearDown has
    // run.
    void TearDown() override {
        EXPECT_FALSE(vt_.overrun()) << "the window read more keys than the script held";
        use_terminal(nullptr);
        InstallationTest::TearDown();
    }

    // Writes the bytes as TEST.MSG and opens it as the program's message file.
    void open_file(const std::vector<uint8_t>& bytes) {
        // An already open file stays in use when message_window(0) is called, so a test that
        // changes files must call message_window(-1) before this.
        write_file("TEST.MSG", std::span<const uint8_t>(bytes));
        launch_settings().message_file_name = "TEST.MSG";
        // A failed ASSERT in a helper leaves only the helper; the calling test carries on and its
        // later checks fail as well.
        ASSERT_GE(message_window(0), 0);
    }
    void open_pages(const std::vector<MessagePageSpec>& pages) {
        auto bytes = msg_build_file(pages);
        ASSERT_FALSE(bytes.empty());
        open_file(bytes);
    }
    // A screen full of distinct characters and attributes.
    static void fill_screen() {
        for (int r = 0; r < kScreenRows; ++r)
            for (int c = 0; c < kScreenCols; ++c) {
                Cell* cell = screen_cell(r, c);
                // The characters run from '!' to 'z', so none is a blank. A row has 80 cells and
                // the pattern repeats after 90, so no character occurs twice in a row and text
                // restored one column off would be noticed.
                cell->ch = static_cast<uint8_t>('!' + (r * 7 + c) % 90);
                cell->attr = static_cast<uint8_t>((r * 13 + c * 3) & 0xFF);
            }
    }
    const std::vector<CellBuffer>& shown() const { return vt_.screens_at_reads(); }

    VirtualTerminal vt_;
};

// ---- Finding pages -------------------------------------------------------

TEST_F(MessageWindowTest, Page63IsTheLastEntryOfBlock1AndPage64TheFirstOfBlock2) {
    // Block 1: entry 62 (page 63) at offset 496; next index block 2 at 510.
    // Block 2: entry 0 (page 64). Blocks 3 and 4: one text each.
    std::vector<uint8_t> f(4 * 512, 0);
    // Page 63 is entry (63 - 1) % 63 = 62, at byte 62 * 8 = 496. Entries end at byte 504, and the
    // link to the next index block fills the last two bytes, 510 and 511.
    put_entry(f, 62 * 8, 3, 1, 2, 6, 10, 50, 1);
    put16(f, 510, 2);
    put_entry(f, 512 + 0, 4, 1, 8, 12, 20, 60, 2);
    // Blocks count from 1, so block 3 starts at byte 1024. The first two bytes of a text block
    // link to the next one and stay 0 here, which ends the chain. Each record is a marker, a
    // length byte and the text; '~' ends the page.
    auto text = [&](size_t block, const std::string& title, const std::string& line) {
        size_t at = (block - 1) * 512 + 2;
        f[at++] = '|';
        f[at++] = static_cast<uint8_t>(title.size());
        for (char c : title) f[at++] = static_cast<uint8_t>(c);
        f[at++] = '|';
        f[at++] = static_cast<uint8_t>(line.size());
        for (char c : line) f[at++] = static_cast<uint8_t>(c);
        f[at] = '~';
    };
    text(3, "Page 63         Sixty-three", "in block one");
    text(4, "Page 64         Sixty-four", "in block two");

    auto read = msg_memory_reader(f);
    MessagePage p63, p64, p62;
    ASSERT_EQ(msg_load_page(read, 63, p63), 1);
    ASSERT_EQ(msg_load_page(read, 64, p64), 1);
    EXPECT_EQ(msg_load_page(read, 62, p62), 0) << "an empty entry is no page";
    EXPECT_EQ((MessageIndexEntry{3, 1, 2, 6, 10, 50, 1}), p63.entry);
    EXPECT_EQ((MessageIndexEntry{4, 1, 8, 12, 20, 60, 2}), p64.entry);
    // The title begins after 16 characters: "Page 63" and nine blanks are dropped.
    EXPECT_EQ(msg_title(p63.title_line), "Sixty-three");
    ASSERT_EQ(p64.lines.size(), 1u);
    EXPECT_EQ(p64.lines[0].text, "in block two");
    EXPECT_FALSE(p64.cut);

    // Page 64 on screen: its own corners and style 2 (double line).
    open_file(f);
    vt_.set_keys("{Esc}");
    EXPECT_EQ(message_window(64), 64);
    ASSERT_EQ(shown().size(), 1u);
    const CellBuffer& s = shown()[0];
    // 201, 187, 188 and 200 are the double-line corners of the PC character set, clockwise from
    // the top left.
    EXPECT_EQ(s[8 * 80 + 20].ch, 201);
    EXPECT_EQ(s[8 * 80 + 60].ch, 187);
    EXPECT_EQ(s[12 * 80 + 60].ch, 188);
    EXPECT_EQ(s[12 * 80 + 20].ch, 200);
    EXPECT_EQ(s[8 * 80 + 20].attr, kHelpAttr);
    EXPECT_NE(row_of(s, 8).find("Sixty-four"), std::string::npos);
    // Text starts two columns right of the frame: left is 20, so the line begins in column 22.
    EXPECT_EQ(row_of(s, 9).substr(22, 12), "in block two");
    EXPECT_EQ(s[9 * 80 + 22].attr, kTextAttr);
}

TEST_F(MessageWindowTest, RecordSplitBetweenItsMarkerAndItsLengthByte) {
    // Block 2 ends with a marker at byte 511; its length byte is byte 2 of
    // block 3, the text follows.
    std::vector<uint8_t> f(3 * 512, 0);
    put_entry(f, 0, 2, 2, 3, 8, 5, 70, 1);
    put16(f, 512, 3);  // block 2 -> block 3
    size_t at = 512 + 2;
    const std::string title = "Page 1          Split";
    f[at++] = '|';
    f[at++] = static_cast<uint8_t>(title.size());
    for (char c : title) f[at++] = static_cast<uint8_t>(c);
    // Fill lines of 80 characters up to the point where one marker is left.
    int filled = 0;
    // A full line takes 82 bytes: marker, length and 80 characters. The title record ends at 537,
    // so five lines fit and at stops at 947; a sixth would run past byte 1023.
    while (at + 82 <= 512 + 511) {
        f[at++] = '^';
        f[at++] = 80;
        for (int i = 0; i < 80; ++i) f[at++] = 'x';
        ++filled;
    }
    // Short filler so that the next marker lands exactly on byte 511.
    size_t room = (512 + 511) - at;  // bytes before the marker
    ASSERT_GE(room, 2u);
    f[at++] = '^';
    f[at++] = static_cast<uint8_t>(room - 2);
    for (size_t i = 0; i < room - 2; ++i) f[at++] = 'y';
    ASSERT_EQ(at, 512u + 511u);
    f[at] = '\\';
    // Skips the two link bytes of block 3. A reader that takes the byte straight after the marker
    // as the length would read the link instead.
    size_t b3 = 2 * 512 + 2;
    f[b3++] = 4;
    for (char c : std::string("tail")) f[b3++] = static_cast<uint8_t>(c);
    f[b3] = '~';

    MessagePage page;
    ASSERT_EQ(msg_load_page(msg_memory_reader(f), 1, page), 1);
    EXPECT_FALSE(page.cut);
    // Five full lines, the filler and "tail" make seven. The title record is not counted among the
    // lines, so index filled is the filler.
    ASSERT_EQ(page.lines.size(), static_cast<size_t>(filled + 2));
    EXPECT_EQ(page.lines.back().text, "tail");
    EXPECT_TRUE(page.lines.back().ends_section());
    EXPECT_EQ(page.lines[filled].text, std::string(room - 2, 'y'));
}

TEST_F(MessageWindowTest, TitleLineShorterThan16GivesAnUntitledWindow) {
    auto plain = page_spec(1, 2, 6, 10, 50, "", {{"body"}});
    plain.title_line = "Short title";  // 11 characters
    auto exact = page_spec(2, 2, 6, 10, 50, "", {{"body"}});
    exact.title_line = "Page 2          Ab";  // characters 16-17 are the title
    open_pages({plain, exact});
    vt_.set_keys("{Esc}{Esc}");
    message_window(1);
    message_window(2);
    ASSERT_EQ(shown().size(), 2u);
    // Columns 11 to 49 lie between the corners at 10 and 50, which makes 39 cells of the double
    // horizontal line, 205.
    std::string border(39, static_cast<char>(205));
    EXPECT_EQ(row_of(shown()[0], 2).substr(11, 39), border);
    // A centred title of two characters in 39 cells starts at (39 - 2) / 2 = 18, counted from
    // column 11.
    EXPECT_EQ(trimmed(row_of(shown()[1], 2).substr(11, 39)).find("Ab"), 18u);
}

// ---- Paging --------------------------------------------------------------

TEST_F(MessageWindowTest, PageOfExactlyVLinesClosesOnAnyKey) {
    // Rows 3..9: v = 5.
    open_pages({page_spec(1, 3, 9, 10, 60, " Five ", {numbered_lines(5)})});
    vt_.set_keys("{PgDn}");
    message_window(1);
    ASSERT_EQ(shown().size(), 1u) << "PgDn closes a window that has one page";
    EXPECT_EQ(trimmed(row_of(shown()[0], 24)), kHelpPromptExit);
    EXPECT_EQ(shown()[0][24 * 80].attr, kPromptAttr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row_of(shown()[0], 4 + i).substr(12, 6), "line " + std::to_string(i + 1));
}

TEST_F(MessageWindowTest, PageOfVPlusOneLinesHasTwoPagesAndTheEndsDoNotClose) {
    open_pages({page_spec(1, 3, 9, 10, 60, " Six ", {numbered_lines(6)})});
    // PgUp on page 1 and PgDn on page 2 are ignored; Esc closes.
    vt_.set_keys("{PgUp}{PgDn}{PgDn}{PgUp}{Esc}");
    message_window(1);
    ASSERT_EQ(shown().size(), 5u);
    struct Step {
        const char* prompt;
        const char* first_row;
    } steps[] = {
        {kHelpPromptNext, "line 1"},      // before PgUp (ignored)
        {kHelpPromptNext, "line 1"},      // before PgDn
        {kHelpPromptPrevious, "line 6"},  // page 2, before PgDn (ignored)
        {kHelpPromptPrevious, "line 6"},  // before PgUp
        {kHelpPromptNext, "line 1"},      // page 1 again, before Esc
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        EXPECT_EQ(trimmed(row_of(shown()[i], 24)), steps[i].prompt);
        EXPECT_EQ(row_of(shown()[i], 4).substr(12, 6), steps[i].first_row);
    }
    // The second page shows line 6 alone: the rest of the area is cleared.
    EXPECT_EQ(trimmed(row_of(shown()[2], 5).substr(11, 49)), "");
    // The cleared rows keep the text colour; blanks in another colour would show as a stripe.
    EXPECT_EQ(shown()[2][5 * 80 + 12].attr, kTextAttr);
}

TEST_F(MessageWindowTest, MiddlePageOffersBothDirectionsAndFillingStopsAtASectionEnd) {
    // v = 3; sections of 2, 3 and 2 lines padded by hand to whole windows.
    std::vector<std::vector<std::string>> sections{{"a1", "a2", ""}, {"b1", "b2", "b3"}, {"c1", "c2"}};
    auto p = page_spec(1, 0, 4, 0, 40, "", sections);
    // A first section of two lines without padding stops the fill early.
    auto q = page_spec(2, 0, 4, 0, 40, "", {{"s1", "s2"}, {"t1"}});
    open_pages({p, q});
    vt_.set_keys("{PgDn}{PgDn}{Esc}{Esc}");
    message_window(1);
    message_window(2);
    ASSERT_EQ(shown().size(), 4u);
    EXPECT_EQ(trimmed(row_of(shown()[1], 24)), kHelpPromptBoth);
    EXPECT_EQ(row_of(shown()[1], 1).substr(2, 2), "b1");
    EXPECT_EQ(trimmed(row_of(shown()[2], 24)), kHelpPromptPrevious);
    EXPECT_EQ(row_of(shown()[2], 1).substr(2, 2), "c1");
    // Page 2: w = 3 fits v = 3; only the first section is shown.
    EXPECT_EQ(trimmed(row_of(shown()[3], 24)), kHelpPromptExit);
    EXPECT_EQ(row_of(shown()[3], 2).substr(2, 2), "s2");
    EXPECT_EQ(trimmed(row_of(shown()[3], 3).substr(1, 39)), "") << "t1 belongs to the next section";
}

TEST_F(MessageWindowTest, NarrowWindowsAndLongLinesStayInsideTheFrame) {
    // Inside of 2 columns: text in columns left + 1 .. right - 1.
    auto narrow = page_spec(1, 5, 7, 30, 33, "", {{"abcdef"}});
    auto wide_line = page_spec(2, 5, 7, 30, 40, "", {{std::string(84, 'w')}});
    open_pages({narrow, wide_line});
    vt_.set_keys("{Esc}{Esc}");
    message_window(1);
    message_window(2);
    // The literal is split because a hex escape takes in every hex digit after it: "\xBAab" would
    // be read as a single oversized character code.
    EXPECT_EQ(row_of(shown()[0], 6).substr(30, 4), std::string("\xBA") + "ab\xBA");
    // With more room a blank is kept on each side of the text. Columns 32 to 38 remain, so 84
    // characters are cut to 7.
    EXPECT_EQ(row_of(shown()[1], 6).substr(30, 11), "\xBA wwwwwww \xBA");
}

// ---- Screen, keys and the open file ---------------------------------------

TEST_F(MessageWindowTest, ScreenUnderTheWindowAndRow24ComeBackCellForCell) {
    // The bottom row is 24, so this window and the prompt share a row and both must be undone. v =
    // 24 - 10 - 1 = 13, so 30 lines need three windows and PgDn has somewhere to go.
    open_pages({page_spec(1, 10, 24, 0, 79, " Full width ", {numbered_lines(30)}),
                page_spec(2, 3, 9, 10, 60, " Small ", {numbered_lines(3)})});
    fill_screen();
    // This must be a copy: a reference would follow the screen and the comparisons would hold
    // whatever was drawn.
    const CellBuffer before = screen_state().cells;
    vt_.set_keys("{PgDn}{PgUp}{Esc}{Enter}");
    message_window(1);
    EXPECT_TRUE(screen_state().cells == before);
    message_window(2);
    EXPECT_TRUE(screen_state().cells == before);
    ASSERT_EQ(shown().size(), 4u);
    EXPECT_NE(shown()[3][3 * 80 + 10], before[3 * 80 + 10]) << "the window was really drawn";
}

TEST_F(MessageWindowTest, ZeroWithAFileOpenChangesNothingHoweverOften) {
    open_pages({page_spec(1, 3, 9, 10, 60, "", {{"x"}})});
    int handle = message_file_state().handle();
    fill_screen();
    const CellBuffer before = screen_state().cells;
    // Asking for the handle must not reopen the file, draw or read a key, however often it is
    // repeated.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(message_window(0), handle);
    EXPECT_EQ(vt_.keys_read(), 0u);
    EXPECT_TRUE(screen_state().cells == before);
    // Still the same file: its page shows.
    vt_.set_keys("{Esc}");
    message_window(1);
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(MessageWindowTest, WithoutAFileEveryRequestReturnsAtOnce) {
    launch_settings().message_file_name = "MISSING.MSG";
    EXPECT_EQ(message_window(0), -1);
    // A request for a page returns the page number even when nothing was shown, so the result does
    // not tell the caller whether help appeared.
    EXPECT_EQ(message_window(7), 7);
    EXPECT_EQ(message_window(-1), 0);
    launch_settings().message_file_name = "";
    EXPECT_EQ(message_window(0), -1);
    EXPECT_EQ(vt_.keys_read(), 0u);
    EXPECT_EQ(row(24), std::string(80, ' '));
}

TEST_F(MessageWindowTest, FileNameIsFoundWithoutRegardToCaseAndCloseForgetsIt) {
    // The page asked for after closing is in this file, so the silence below comes from the closed
    // file and not from a missing page.
    write_file("test.msg", std::span<const uint8_t>(msg_build_file({page_spec(3, 3, 9, 10, 60, "", {{"x"}})})));
    launch_settings().message_file_name = "TEST.MSG";
    ASSERT_GE(message_window(0), 0);
    EXPECT_EQ(message_window(-1), 0);
    EXPECT_EQ(message_file_state().handle(), -1);
    EXPECT_EQ(message_window(3), 3);
    EXPECT_EQ(vt_.keys_read(), 0u) << "a closed file shows nothing";
}

TEST_F(MessageWindowTest, TooManyOpenFilesIsToldOnRow24AndWaitsForAKey) {
#ifdef ORB_SANITIZED_BUILD
    // The sanitizer runtime needs a free descriptor for its own checks of
    // virtual calls, so a process without one cannot be tested under it.
    GTEST_SKIP() << "needs a process with no free descriptor";
#endif
    auto bytes = msg_build_file({page_spec(1, 3, 9, 10, 60, "", {{"x"}})});
    // The file must be written before the limit drops, since writing it needs a descriptor too.
    write_file("TEST.MSG", std::span<const uint8_t>(bytes));
    launch_settings().message_file_name = "TEST.MSG";
    fill_screen();
    const CellBuffer before = screen_state().cells;
    vt_.set_keys("{Enter}");

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor, so all those below probe are in use. The limit is
    // one more than the highest number allowed, so setting it to probe rules out each one that is
    // still free.
    int probe = dup(0);
    ASSERT_GE(probe, 0);
    close(probe);
    rlimit tight = saved;
    // Only the soft limit is lowered; an ordinary process may raise that again up to the hard
    // limit.
    tight.rlim_cur = static_cast<rlim_t>(probe);  // no descriptor left
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int result = message_window(0);
    // Restored before any check runs, so that a failing check can still open what it needs to
    // report.
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(result, -1);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(trimmed(row_of(shown()[0], 24)), kHelpTooManyFiles);
    EXPECT_EQ(shown()[0][24 * 80].attr, kPromptAttr);
    EXPECT_TRUE(screen_state().cells == before);
    EXPECT_EQ(message_window(1), 1);
    EXPECT_EQ(shown().size(), 1u) << "later requests return at once";
}

TEST_F(MessageWindowTest, NoWaitFlagClosesAfterAMinuteOrAWaitingKey) {
    open_pages({page_spec(1, 3, 9, 10, 60, "", {numbered_lines(12)})});
    launch_settings().message_no_wait = 1;
    vt_.set_time(10, 0, 0, 0);
    message_window(1);
    EXPECT_EQ(vt_.keys_read(), 0u);
    // The clock is the virtual terminal's, set to ten o'clock, or 36,000,000 ms. The upper bound
    // of 62 seconds leaves room for the steps in which the wait advances.
    int64_t waited = vt_.now_ms() - 10LL * 3600 * 1000;
    EXPECT_GE(waited, 60000);
    EXPECT_LT(waited, 62000);

    // The key arrives after two seconds, well inside the minute, so ending within five seconds
    // shows that the key ended the wait.
    vt_.set_keys("{After-2000}x");
    int64_t start = vt_.now_ms();
    message_window(1);
    EXPECT_LT(vt_.now_ms() - start, 5000);
    EXPECT_EQ(vt_.keys_read(), 0u) << "the key that ended the wait stays for the caller";
    EXPECT_EQ(kbd_waiting(), 1);
    vt_.set_keys("");
}

// ---- Damaged files -------------------------------------------------------

struct HostileCase {
    const char* name;
    std::vector<uint8_t> (*make)();
    int page;
    int expect_found;  // msg_load_page result
    bool expect_cut;
};

std::vector<uint8_t> text_chain_loop() {
    // Block 2 -> block 3 -> block 2; the stream never reaches '~'.
    std::vector<uint8_t> f(3 * 512, 0);
    put_entry(f, 0, 2, 3, 3, 9, 10, 60, 2);
    put16(f, 512, 3);
    put16(f, 1024, 2);
    for (size_t b = 1; b < 3; ++b)
        for (size_t at = b * 512 + 2; at + 3 <= (b + 1) * 512; at += 3) {
            f[at] = '^';
            f[at + 1] = 1;
            f[at + 2] = 'L';
        }
    return f;
}
std::vector<uint8_t> index_chain_loop() {
    // Index block 1 -> 2 -> 1: page 200 needs three steps.
    std::vector<uint8_t> f(2 * 512, 0);
    // Page 200 lies (200 - 1) / 63 = 3 links on, at entry 10. The walk goes 1, 2, 1, 2 and ends on
    // an entry of zeros, so no page is found.
    put16(f, 510, 2);
    put16(f, 512 + 510, 1);
    return f;
}
std::vector<uint8_t> length_past_end() {
    // A length byte of 80 with only 5 bytes left in the file.
    std::vector<uint8_t> f(512 + 2 + 2 + 17 + 2 + 5, 0);
    put_entry(f, 0, 2, 1, 3, 9, 10, 60, 2);
    size_t at = 512 + 2;
    const std::string title = "Page 1          T";
    f[at++] = '|';
    f[at++] = static_cast<uint8_t>(title.size());
    for (char c : title) f[at++] = static_cast<uint8_t>(c);
    f[at++] = '|';
    f[at++] = 80;
    for (int i = 0; i < 5; ++i) f[at++] = 'z';
    return f;
}
// The file itself is sound; the page number is the problem. Page 30000 would lie 29999 / 63 = 476
// links along.
std::vector<uint8_t> far_beyond_chain() { return msg_build_file({page_spec(1, 3, 9, 10, 60, "", {{"x"}})}); }
std::vector<uint8_t> window_off_screen() {
    auto f = msg_build_file({page_spec(1, 3, 9, 10, 60, "", {{"x"}})});
    // Byte 4 of the first entry. The screen's last row is 24. The loader still reports the page as
    // found and whole, so the window code has to deal with the corners.
    f[4] = 30;  // bottom row 30
    return f;
}
std::vector<uint8_t> no_text_rows() {
    // top 5, bottom 6: v = 0 with a line count of 200.
    auto f = msg_build_file({page_spec(1, 5, 6, 10, 60, "", {numbered_lines(3)})});
    // Byte 2 is the line count. With v = 0, paging in steps of v would never advance, and dividing
    // by v would fail.
    f[2] = 200;
    return f;
}
std::vector<uint8_t> title_wider_than_window() {
    // A 38-character title over a window of 3 columns inside.
    return msg_build_file({page_spec(1, 0, 2, 0, 4, std::string(38, 'T'), {{"x"}})});
}
std::vector<uint8_t> bad_marker_and_text_block_past_end() {
    auto f =
        msg_build_file({page_spec(1, 3, 9, 10, 60, "T", {{"one", "two"}}), page_spec(2, 3, 9, 10, 60, "", {{"x"}})});
    // Page 1: the second line's marker becomes 'Q'. Page 2: first block 999.
    size_t at = 512 + 2;
    at += 2 + f[at + 1];  // title record
    at += 2 + f[at + 1];  // "one"
    f[at] = 'Q';
    // Byte 8 is where the entry of page 2 starts. One file thus serves two cases, each asking for
    // a different page.
    put16(f, 8, 999);
    return f;
}

TEST_F(MessageWindowTest, HostileFilesShowNothingOrACutPageAndReturn) {
    const HostileCase cases[] = {
        {"text chain loop", text_chain_loop, 1, 1, true},
        {"index chain loop", index_chain_loop, 200, 0, false},
        {"length byte past the end", length_past_end, 1, 1, true},
        {"page far beyond the chain", far_beyond_chain, 30000, 0, false},
        {"window off the screen", window_off_screen, 1, 1, false},
        {"window without text rows", no_text_rows, 1, 1, false},
        {"title wider than the window", title_wider_than_window, 1, 1, false},
        {"bad marker", bad_marker_and_text_block_past_end, 1, 1, true},
        {"text block past the end", bad_marker_and_text_block_past_end, 2, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = c.make();
        MessagePage page;
        EXPECT_EQ(msg_load_page(msg_memory_reader(bytes), c.page, page), c.expect_found);
        EXPECT_EQ(page.cut, c.expect_cut);
        EXPECT_LE(page.lines.size(), static_cast<size_t>(kMessageMaxLines));

        // Without this, message_window(0) in open_file would keep the file of the case before. On
        // the first round nothing is open and the call does no harm.
        message_window(-1);
        open_file(bytes);
        fill_screen();
        const CellBuffer before = screen_state().cells;
        // Enough keys for a window with several pages, ending in Esc, which closes any of them. A
        // window with one page closes on the first PgDn and leaves the rest unread.
        vt_.set_keys("{PgDn}{PgDn}{PgUp}{Esc}");
        EXPECT_EQ(message_window(c.page), c.page);
        EXPECT_TRUE(screen_state().cells == before);
    }
    vt_.set_keys("");
}

// F1 in a field never does nothing: without a page to show, row 24 says so
// until a key is pressed, and then comes back.
TEST_F(MessageWindowTest, F1WithoutAUsableMessageFileSaysHelpIsNotAvailable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        int page;
        bool shown;
    };
    // 700 bytes hold a full index block and part of a second. The entry for page 3 is then all
    // 0xA5, with a first block of 42405, far outside the file.
    std::vector<uint8_t> garbage(700, 0xA5);
    // An empty vector stands for a file that does not exist, so the "empty file" case carries a
    // single zero byte to have one written.
    const Case cases[] = {
        {"missing file", {}, 3, false},
        {"garbage file", garbage, 3, false},
        {"empty file", std::vector<uint8_t>(1, 0), 3, false},
        {"page not in the file", msg_build_file({page_spec(4, 3, 9, 10, 60, "", {{"x"}})}), 3, false},
        {"page in the file", msg_build_file({page_spec(3, 3, 9, 10, 60, "", {{"x"}})}), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        message_window(-1);
        // Removes what the case before wrote, so the missing-file case does not depend on its
        // place in the table.
        std::remove("TEST.MSG");
        if (!c.bytes.empty()) write_file("TEST.MSG", std::span<const uint8_t>(c.bytes));
        launch_settings().message_file_name = "TEST.MSG";
        fill_screen();
        const CellBuffer before = screen_state().cells;
        // Snapshots add up over the cases, so the check compares with the count before this call.
        const size_t reads = shown().size();
        vt_.set_keys("{Esc}");
        // The result is true in both situations, since the user gets either the page or the
        // notice; only row 24 tells them apart.
        EXPECT_TRUE(show_field_help(static_cast<int16_t>(c.page)));
        ASSERT_EQ(shown().size(), reads + 1) << "one key read";
        const std::string row24 = trimmed(row_of(shown().back(), 24));
        if (c.shown) {
            EXPECT_EQ(row24, kHelpPromptExit);
        } else {
            EXPECT_EQ(row24, kHelpNotAvailable);
        }
        EXPECT_TRUE(screen_state().cells == before) << "row 24 and the screen come back";
    }
}

}  // namespace
