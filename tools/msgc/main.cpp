// msgc: compiles the text source of a message file into the file the
// programs read, and turns a message file back into its source.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/tool_options.h"
#include "help/message_file.h"
#include "help/message_source.h"

namespace {

const char* const kDescription =
    "Builds the help and message files (QVTMOD1.MSG, QVT.MSG, ORBLIB.MSG) from\n"
    "their text sources, and writes the source of an existing message file\n"
    "(to standard output without -o).";

// Printed as the help footer. The backslashes are doubled for C++: four in the literal print as
// two, and three before a quote print as one backslash and the quote.
const char* const kSourceForm =
    "Source form, one block per page:\n"
    "  # comment\n"
    "  page 23               page number, 1..65535\n"
    "  rows 5 19             window top and bottom row (0..24)\n"
    "  columns 6 73          window left and right column (0..79)\n"
    "  style 2               frame style: 0 none, 1 single, 2 double,\n"
    "                        3 double across and single down, 4 blank, 5 corners\n"
    "  title \" Price \"       window title, at most 38 characters\n"
    "  | a text line         \"| \" and the text; \"|\" alone is an empty line\n"
    "  --                    section break: the next section starts on a new window\n"
    "Escapes in titles and text: \\\\ for a backslash, \\\" for a double quote in a\n"
    "title, \\xNN for a code page 437 character outside printable ASCII.\n"
    "Optional: lines N sets the stored line count; title-line \"...\" sets\n"
    "the whole first line of the page.\n"
    "Every section but the last is padded with empty lines to whole windows.\n"
    "\n"
    "Exit status: 0 done, 1 a mistake in the source or file, 2 wrong usage.";

// Reads in binary mode, so every byte arrives unchanged, as message files need. An empty file
// counts as read and gives an empty string; when the file cannot be opened, out keeps its old
// content.
bool read_all(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes to a temporary name first, so that a failed run leaves no half file.
bool write_all(const std::string& path, const void* data, size_t size) {
    // The temporary file lies beside the target, so the rename stays within one directory. A
    // leftover file of that name is overwritten.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Closed by hand because the last buffered bytes are written here: a full disk may show up
        // only now, and the destructor would drop that error. The test after it must therefore
        // stay below the close and ahead of the rename.
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Reads, parses, builds and only then writes, so a mistake in the source leaves an existing target
// as it was. Each failure prints its own message and gives exit status 1.
int compile(const std::string& source, const std::string& target) {
    std::string text;
    if (!read_all(source, text)) {
        std::cerr << "msgc: cannot read " << source << "\n";
        return 1;
    }
    std::vector<MessagePageSpec> pages;
    MessageSourceError error;
    if (!msg_parse_source(text, pages, error)) {
        std::cerr << source << ":";
        // The line number is printed only when it is above 0, for errors that belong to a line:
        // "help.txt:12: ..." against "help.txt: ...".
        if (error.line > 0) std::cerr << error.line << ":";
        std::cerr << " " << error.message << "\n";
        return 1;
    }
    std::vector<uint8_t> file = msg_build_file(pages);
    // An empty result is how msg_build_file reports failure; without this test an empty file would
    // replace the target.
    if (file.empty()) {
        std::cerr << "msgc: " << source << " does not fit a message file\n";
        return 1;
    }
    if (!write_all(target, file.data(), file.size())) {
        std::cerr << "msgc: cannot write " << target << "\n";
        return 1;
    }
    return 0;
}

// The way back from compile: bytes to pages, pages to source text. Messages go to standard error,
// so they never mix with source sent to standard output.
int decompile(const std::string& file_path, const std::string& target) {
    std::string bytes;
    if (!read_all(file_path, bytes)) {
        std::cerr << "msgc: cannot read " << file_path << "\n";
        return 1;
    }
    std::vector<MessagePageSpec> pages;
    // Only a view of the string's bytes, not a copy: bytes must stay alive and unchanged while the
    // span is in use.
    auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!msg_decompile(std::span<const uint8_t>(data, bytes.size()), pages)) {
        std::cerr << "msgc: " << file_path << " is not a message file\n";
        return 1;
    }
    std::string source = msg_format_source(pages);
    // The target is empty when -o was not given, and also for an explicit empty name.
    if (target.empty()) {
        std::cout << source;
        return std::cout ? 0 : 1;
    }
    if (!write_all(target, source.data(), source.size())) {
        std::cerr << "msgc: cannot write " << target << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(kDescription, "msgc");
    add_tool_conventions(app);
    app.footer(kSourceForm);
    // Zero subcommands are let through the parser, so that the end of main can answer with its own
    // hint and status 2; two at once are refused.
    app.require_subcommand(0, 1);
    std::string source, file, output;
    CLI::App* c = app.add_subcommand("compile", "compiles SOURCE into the message file given with -o");
    c->add_option("SOURCE", source, "the text source")->required();
    c->add_option("-o,--output", output, "the message file to write")->required();
    CLI::App* d = app.add_subcommand("decompile", "writes the source of FILE.MSG (to standard output without -o)");
    d->add_option("FILE", file, "the message file")->required();
    d->add_option("-o,--output", output, "the source to write");
    // Any status of 0 or more ends the program with it; a negative one means the options are ready
    // to use.
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    if (c->parsed()) return compile(source, output);
    if (d->parsed()) return decompile(file, output);
    std::fputs("msgc: give compile or decompile.\nmsgc: run msgc --help for the options.\n", stderr);
    return 2;
}
