// The message compiler: its source form, the bytes it writes, the way back,
// the command line, and the help texts it builds for the three programs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "help/message_file.h"
#include "help/message_source.h"
#include "support/installation.h"

namespace fs = std::filesystem;

namespace {

// A source that fails to parse marks the test as failed but doesn't stop it, so the caller goes on
// with whatever pages were filled in.
std::vector<MessagePageSpec> parse_ok(const std::string& source) {
    std::vector<MessagePageSpec> pages;
    MessageSourceError error;
    EXPECT_TRUE(msg_parse_source(source, pages, error)) << error.line << ": " << error.message;
    return pages;
}

std::vector<uint8_t> compile_ok(const std::string& source) { return msg_build_file(parse_ok(source)); }

TEST(MessageCompiler, WritesTheFileFormByteForByte) {
    // v = 3: the first section is padded to three lines, w = 4.
    const std::string source =
        "# comment\n"
        "page 2\n"
        "rows 3 7\n"
        "columns 10 30\n"
        "style 1\n"
        "title \"Hi\"\n"
        "| ab\n"
        "--\n"
        "| c\n";
    // One index block and one text block of 512 bytes each. Every byte not set below has to be
    // zero in the file too.
    std::vector<uint8_t> expected(1024, 0);
    // The entry for page 2 starts at byte 8, because entries take 8 bytes and page 1 has the
    // first. It holds the first text block (2, low byte first), the line count, the rows, the
    // columns and the style. The count is 4: "ab" with two empty lines of padding, then "c".
    const uint8_t entry[] = {2, 0, 4, 3, 7, 10, 30, 1};
    std::copy(std::begin(entry), std::end(entry), expected.begin() + 8);
    expected[506] = 3;  // next block never used
    // The stored title line carries the page number in front of the title that the source gives.
    const std::string title = "Page 2          Hi";
    std::vector<uint8_t> stream{'|', static_cast<uint8_t>(title.size())};
    stream.insert(stream.end(), title.begin(), title.end());
    // A marker byte and a length byte stand before each text, also before the empty padding lines,
    // and "~" closes the stream.
    const uint8_t rest[] = {'^', 2, 'a', 'b', '^', 0, '\\', 0, '|', 1, 'c', '~'};
    stream.insert(stream.end(), std::begin(rest), std::end(rest));
    // The first two bytes of a text block are the number of the block that continues it. They stay
    // 0 here because the stream fits into one block.
    std::copy(stream.begin(), stream.end(), expected.begin() + 512 + 2);

    EXPECT_EQ(compile_ok(source), expected);
}

TEST(MessageCompiler, LongStreamsChainTextBlocksAndHighPagesChainIndexBlocks) {
    std::string source = "page 130\nrows 0 24\ncolumns 0 79\nstyle 3\ntitle \"Long\"\n";
    // 76 characters fill the window exactly: columns 0 to 79 are 80 cells, less 4. With marker and
    // length a line takes 78 bytes, so 20 lines make 1560, and with the title more than three
    // blocks of 510 bytes can hold.
    for (int i = 0; i < 20; ++i) source += "| " + std::string(76, static_cast<char>('a' + i)) + "\n";
    auto file = compile_ok(source);
    // Page 130 is entry 3 of the third index block; the text takes 4 blocks.
    ASSERT_EQ(file.size(), 7u * 512);
    // Blocks are numbered from 1, and byte 510 of an index block names the next one: block 1 leads
    // to 2, 2 to 3, and 0 ends the chain.
    EXPECT_EQ(file[510], 2);
    EXPECT_EQ(file[512 + 510], 3);
    EXPECT_EQ(file[1024 + 510], 0);
    // An index block has 63 entries. Page 130 has 129 pages before it, which is 2 * 63 + 3, so its
    // entry is at 3 * 8 in the third block. The text follows the three index blocks and starts in
    // block 4.
    EXPECT_EQ(file[1024 + 3 * 8], 4) << "first text block";
    // The text blocks are linked through their first bytes: 4, 5, 6, 7, and 0 in the last.
    EXPECT_EQ(file[3 * 512], 5);
    EXPECT_EQ(file[4 * 512], 6);
    EXPECT_EQ(file[5 * 512], 7);
    EXPECT_EQ(file[6 * 512], 0);
    MessagePage page;
    ASSERT_EQ(msg_load_page(msg_memory_reader(file), 130, page), 1);
    ASSERT_EQ(page.lines.size(), 20u);
    EXPECT_FALSE(page.cut);
    // The last line is number 19 counted from 0, and 'a' + 19 is 't'. Reading it back proves that
    // the loader follows both chains to the end.
    EXPECT_EQ(page.lines[19].text, std::string(76, 't'));
}

TEST(MessageCompiler, ReportsMistakesWithTheirLine) {
    const std::string head = "page 1\nrows 3 9\ncolumns 10 30\nstyle 2\n";
    struct Case {
        std::string source;
        // A mistake that belongs to a whole page, such as a missing key, is reported at the line
        // of its "page". A source with no page at all has no line to name and gives 0.
        int line;
        const char* message;
    } cases[] = {
        {"| text\n", 1, "before the first page"},
        {"page 0\n", 1, "page takes a number"},
        {head + "page 1\n", 5, "given twice"},
        {"page 1\nrows 5 6\n", 2, "rows takes"},
        {"page 1\ncolumns 0 80\n", 2, "columns takes"},
        {"page 1\nstyle 6\n", 2, "style takes"},
        {head + "title Hi\n", 5, "double quotes"},
        {head + "title \"a\"b\"\n", 5, "double quote inside"},
        {head + "title \"" + std::string(39, 't') + "\"\n", 5, "at most 38"},
        {head + "| " + std::string(18, 'x') + "\n", 5, "the window shows 17"},
        {head + "|x\n", 5, "begins with \"| \""},
        {head + "| a \\q b\n", 5, "unknown escape"},
        {head + "| a\nstyle 1\n", 6, "after the text lines"},
        {head + "--\n", 5, "must follow a text line"},
        {head + "colour 3\n", 5, "unknown key"},
        {"page 1\nrows 3 9\n| a\n", 1, "needs rows, columns and style"},
        {"page 1\nrows 0 10\ncolumns 0 5\nstyle 2\ntitle \"abcde\"\n", 1, "wider than its window"},
        {"# nothing\n", 0, "holds no page"},
    };
    for (const auto& c : cases) {
        std::vector<MessagePageSpec> pages;
        MessageSourceError error;
        EXPECT_FALSE(msg_parse_source(c.source, pages, error)) << c.source;
        EXPECT_EQ(error.line, c.line) << c.source;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.source << " gave: " << error.message;
    }
    // 255 lines is the most a page can count, padding included.
    std::string many = "page 1\nrows 0 24\ncolumns 0 79\nstyle 2\n";
    // With a single section nothing is padded, so the count is just the number of lines written:
    // 255 pass, and the one added below is refused.
    for (int i = 0; i < 255; ++i) many += "| x\n";
    parse_ok(many);
    std::vector<MessagePageSpec> pages;
    MessageSourceError error;
    EXPECT_FALSE(msg_parse_source(many + "| y\n", pages, error));
    EXPECT_NE(error.message.find("at most 255"), std::string::npos);
}

TEST(MessageCompiler, EscapesAndForeignTitleLinesAndCountsSurviveTheWayBack) {
    // The title ends in a blank and holds quotes and a backslash, and the text holds a byte
    // outside ASCII. Each of them could get lost or change its meaning between source and file.
    const std::string source =
        "page 7\n"
        "rows 2 6\n"
        "columns 0 60\n"
        "style 5\n"
        "title \"say \\\"hi\\\" \\\\ \"\n"
        "| box \\xB3 and C:\\\\DATA\n";
    auto file = compile_ok(source);
    MessagePage page;
    ASSERT_EQ(msg_load_page(msg_memory_reader(file), 7, page), 1);
    // What is stored are the plain characters; the escapes exist only in the source.
    EXPECT_EQ(msg_title(page.title_line), "say \"hi\" \\ ");
    EXPECT_EQ(page.lines[0].text, "box \xB3 and C:\\DATA");

    std::vector<MessagePageSpec> back;
    ASSERT_TRUE(msg_decompile(file, back));
    // The source above is written just as the formatter writes it, with the same order of keys and
    // the same escapes. A change to that layout has to be made here too.
    EXPECT_EQ(msg_format_source(back), source);

    // A file from elsewhere: a short title line and a line count of its own.
    MessagePageSpec foreign;
    foreign.number = 3;
    foreign.top = 1, foreign.bottom = 9, foreign.left = 1, foreign.right = 70, foreign.style = 1;
    // Without the page number in front, this can't be expressed as a plain title, so the way back
    // has to write it out whole as "title-line".
    foreign.title_line = "TITLE";
    // Sections but the last fill whole windows (v = 7), as the compiler pads them.
    foreign.sections = {{"one", "two", "", "", "", "", ""}, {"three"}};
    foreign.line_count = 9;
    auto foreign_file = msg_build_file({foreign});
    ASSERT_TRUE(msg_decompile(foreign_file, back));
    std::string text = msg_format_source(back);
    EXPECT_NE(text.find("title-line \"TITLE\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("lines 9\n"), std::string::npos) << text;
    // Compiling the text again must bring back the odd title line and the odd count, not values
    // that the compiler works out itself.
    EXPECT_EQ(compile_ok(text), foreign_file);
}

TEST(MessageCompiler, BuiltFilesTurnIntoSourcesAndBackUnchanged) {
    for (const char* name : {"QVTMOD1.MSG", "QVT.MSG", "ORBLIB.MSG"}) {
        SCOPED_TRACE(name);
        auto file = read_file(built_message_dir() / name);
        ASSERT_FALSE(file.empty());
        std::vector<MessagePageSpec> pages;
        ASSERT_TRUE(msg_decompile(file, pages));
        std::string source = msg_format_source(pages);
        // Both directions are checked: the source compiles to the same bytes, and parsing and
        // formatting that source gives the same text again.
        EXPECT_EQ(compile_ok(source), file);
        EXPECT_EQ(msg_format_source(parse_ok(source)), source);
        // The padding the compiler adds does not show in the source.
        EXPECT_EQ(source.find("|\n--\n"), std::string::npos);
    }
}

// ---- The command line --------------------------------------------------

int run(const std::string& command) {
    // The output lands in out.txt and err.txt of the current directory and is replaced by each
    // run, so a test has to read it before it runs the next command.
    int status = std::system((command + " >out.txt 2>err.txt").c_str());
    // -1 stands for a command that did not exit normally. It equals none of the statuses expected
    // below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MessageCompilerCommand, CompilesDecompilesAndRefusesBadInput) {
    const fs::path msgc = built_program("tools/msgc/msgc");
    ASSERT_TRUE(fs::exists(msgc)) << msgc;
    const fs::path dir = fs::temp_directory_path() / ("msgc_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const std::string tool = msgc.string();

    EXPECT_EQ(run(tool + " --help"), 0);
    EXPECT_NE(read_text_file("out.txt").find("Usage: msgc [OPTIONS] [SUBCOMMAND]"), std::string::npos);
    EXPECT_NE(read_text_file("out.txt").find("compile"), std::string::npos);
    EXPECT_EQ(run(tool), 2);
    EXPECT_EQ(run(tool + " compile a.txt"), 2) << "compile needs -o";
    EXPECT_EQ(run(tool + " frobnicate a b"), 2);

    write_file("bad.txt", std::string_view("page 1\nrows 3 9\ncolumns 10 30\nstyle 9\n"));
    EXPECT_EQ(run(tool + " compile bad.txt -o BAD.MSG"), 1);
    EXPECT_NE(read_text_file("err.txt").find("bad.txt:4: style takes"), std::string::npos);
    EXPECT_FALSE(fs::exists("BAD.MSG"));
    EXPECT_FALSE(fs::exists("BAD.MSG.tmp"));
    EXPECT_EQ(run(tool + " compile missing.txt -o X.MSG"), 1);

    const std::string good = "page 4\nrows 3 9\ncolumns 10 30\nstyle 2\ntitle \"T\"\n| hello\n";
    write_file("good.txt", std::string_view(good));
    ASSERT_EQ(run(tool + " compile good.txt -o GOOD.MSG"), 0);
    EXPECT_EQ(read_file("GOOD.MSG"), compile_ok(good));
    ASSERT_EQ(run(tool + " decompile GOOD.MSG -o back.txt"), 0);
    EXPECT_EQ(read_text_file("back.txt"), good);
    ASSERT_EQ(run(tool + " decompile GOOD.MSG"), 0);
    EXPECT_EQ(read_text_file("out.txt"), good);

    write_file("EMPTY.MSG", std::string_view(""));
    EXPECT_EQ(run(tool + " decompile EMPTY.MSG"), 1);

    fs::current_path(old);
    fs::remove_all(dir);
}

// ---- The help texts of the programs --------------------------------------

TEST(HelpTexts, EveryPageTheProgramsNameExistsAndFitsItsWindow) {
    struct FilePages {
        const char* file;
        std::vector<int> pages;
    } files[] = {
        {"QVTMOD1.MSG", {}},
        {"QVT.MSG", {45, 46}},
        {"ORBLIB.MSG", {1}},
    };
    for (int n = 1; n <= 26; ++n) files[0].pages.push_back(n);
    for (const auto& f : files) {
        auto bytes = read_file(built_message_dir() / f.file);
        auto read = msg_memory_reader(bytes);
        for (int n : f.pages) {
            SCOPED_TRACE(std::string(f.file) + " page " + std::to_string(n));
            MessagePage page;
            ASSERT_EQ(msg_load_page(read, n, page), 1);
            EXPECT_FALSE(page.cut);
            const auto& e = page.entry;
            EXPECT_LE(e.bottom, 23) << "row 24 is the prompt line";
            EXPECT_FALSE(msg_title(page.title_line).empty());
            EXPECT_EQ(static_cast<size_t>(e.line_count), page.lines.size());
            EXPECT_GE(page.lines.size(), 2u);
            int width = msg_text_columns(e.left, e.right);
            for (const auto& line : page.lines) EXPECT_LE(static_cast<int>(line.text.size()), width) << line.text;
        }
    }
}

TEST(HelpTexts, FieldHelpLeavesTheFieldInViewAndNamesTheKeys) {
    auto qvtmod1 = read_file(built_message_dir() / "QVTMOD1.MSG");
    auto qvt = read_file(built_message_dir() / "QVT.MSG");
    auto text_of = [](const std::vector<uint8_t>& bytes, int n, MessageIndexEntry* entry = nullptr) {
        MessagePage page;
        msg_load_page(msg_memory_reader(bytes), n, page);
        if (entry) *entry = page.entry;
        std::string all = page.title_line + "\n";
        for (const auto& l : page.lines) all += l.text + "\n";
        return all;
    };
    // The list screens and the portfolio edit their fields on row 21; the
    // account picker on row 1 (pages 16, 23).
    for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26}) {
        MessageIndexEntry e;
        text_of(qvtmod1, n, &e);
        EXPECT_LT(e.bottom, 21) << "page " << n;
        if (n == 16 || n == 23) {
            EXPECT_GT(e.top, 1) << "page " << n;
        }
    }
    MessageIndexEntry chart, bundle;
    text_of(qvt, 45, &chart);
    text_of(qvt, 46, &bundle);
    EXPECT_GT(chart.top, 7) << "the ticker field is on row 7";
    EXPECT_LT(bundle.right, 53) << "the bundle flags are in column 53";

    // Ctrl-Backspace deletes a record, and Linux terminals send it as Ctrl-H.
    for (int n : {2, 10, 17}) {
        std::string t = text_of(qvtmod1, n);
        EXPECT_NE(t.find("Ctrl-Backspace"), std::string::npos) << n;
        EXPECT_NE(t.find("Ctrl-H"), std::string::npos) << n;
        EXPECT_NE(t.find("delete the character left of the cursor"), std::string::npos) << n;
        // The deletes ask, as the screens do.
        EXPECT_NE(t.find("Y/N"), std::string::npos) << n;
        EXPECT_EQ(t.find("no question"), std::string::npos) << n;
    }
    // A missing security list tells where prices come from first.
    const std::string p1 = text_of(qvtmod1, 1);
    EXPECT_NE(p1.find("orbimport SYMBOL FILE.csv"), std::string::npos) << p1;
    EXPECT_NE(p1.find("Include New Data Files"), std::string::npos) << p1;
    // Page 23 is the missing account list alone; the price field has a
    // page of its own.
    std::string p23 = text_of(qvtmod1, 23);
    EXPECT_NE(p23.find("the account list does not"), std::string::npos);
    EXPECT_EQ(p23.find("12 3/8"), std::string::npos);
    std::string p26 = text_of(qvtmod1, 26);
    EXPECT_NE(p26.find("12 3/8"), std::string::npos);
    EXPECT_EQ(p26.find("account list"), std::string::npos);
    // Security types: every code the field accepts is explained.
    std::string p4 = text_of(qvtmod1, 4);
    for (char code : std::string("SOBMTWP"))
        EXPECT_NE(p4.find(std::string("  ") + code + "   "), std::string::npos) << code;
}

// What the help says of a field is what the system does with it.
TEST(HelpTexts, TellWhatTheSystemDoesWithTheField) {
    auto qvtmod1 = read_file(built_message_dir() / "QVTMOD1.MSG");
    auto lines_of = [&](int n) {
        MessagePage page;
        msg_load_page(msg_memory_reader(qvtmod1), n, page);
        std::vector<std::string> out;
        for (const auto& l : page.lines) out.push_back(l.text);
        return out;
    };
    // Lines are joined with a blank, so a phrase that the help breaks across two lines is still
    // found.
    auto joined = [&](int n) {
        std::string all;
        for (const auto& l : lines_of(n)) all += l + " ";
        return all;
    };
    // Include New Data Files keeps a market or group code only up to its
    // first character outside A-Z, so the codes the help suggests are
    // letters only, and it says so.
    for (int n : {5, 6}) {
        for (const auto& line : lines_of(n)) {
            // Example lines: "  XX  meaning      YY  meaning".
            if (line.rfind("  ", 0) != 0) continue;
            // Goes from word to word. After the last word, end and then at are npos, the next
            // search finds nothing, and the loop stops.
            for (size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string::npos;) {
                const size_t end = line.find(' ', at);
                const std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
                // A code is a word of two characters that starts with a capital and has at least
                // two blanks after it. In "  NY  New York" only NY qualifies: "New" is too long,
                // and "York" ends the line. A word like "N1" would qualify too and fail the check
                // below.
                if (word.size() == 2 && end != std::string::npos && line.compare(end, 2, "  ") == 0 &&
                    std::isupper(static_cast<unsigned char>(word[0]))) {
                    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(word[1]))) << "page " << n << ": " << word;
                }
                at = end;
            }
        }
        EXPECT_NE(joined(n).find("letters only"), std::string::npos) << n;
    }
    struct Fact {
        int page;
        const char* text;
    };
    const Fact facts[] = {
        // Only a price file that holds a trading day keeps its first date;
        // leaving the date field deletes any other.
        {8, "holds a day of prices"},
        {9, "Leaving this field deletes"},
        {9, "holds a day of prices"},
        // Every date field tells the range of dates the files can hold.
        {9, "12/31/79 to 09/16/69"},
        {18, "12/31/79 to 09/16/69"},
        // The quantity's bounds replace a number outside them.
        {22, "above 32767 is stored as 32767, and 0 as 1"},
        // The percentages likewise.
        {13, "0 is stored as 1, 100 or more as 99"},
    };
    // The wording is compared literally, so rephrasing the help means changing the table as well.
    for (const Fact& f : facts) EXPECT_NE(joined(f.page).find(f.text), std::string::npos) << f.page << ": " << f.text;
}

}  // namespace
