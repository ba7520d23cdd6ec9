// orbrender: reads a captured printer stream (a file, or standard input)
// and writes one PNG picture per printed page, as a printer of the given
// type would print it.
#include <cstdio>
#include <string>
#include <vector>

#include "base/installation_settings.h"
#include "base/text_buffer.h"
#include "base/tool_options.h"
#include "program/settings_file.h"
#include "render/png_pages.h"
#include "storage/sysparms.h"

namespace {

// Reads a whole printer stream into memory, settles its printer type and sheet, and has
// render_stream_to_png write the pictures. The type comes from --type or else from SYSPARMS.IDX,
// the sheet from --paper or else from the settings file, both looked up in the current directory.
// The sheet travels through the shared installation_settings() and not as an argument, so it must
// be settled before the rendering call. Status 2 means a wrong argument or missing setup, 1 a
// stream that cannot be read or gives no page; the names of the pictures go to standard output,
// complaints to standard error.
const char* const kDescription =
    "Renders a captured printer stream (FILE, or standard input when FILE is\n"
    "missing or -) into PNG pictures PREFIX-1.png, PREFIX-2.png, ... one per\n"
    "printed page: the raster graphics at the printer's resolution (PCL 75 dpi,\n"
    "24-pin 180 dpi, 9-pin 120 x 144 dpi) and the text in a fixed bitmap font.";

// Appends to `out` until fread gives less than a full chunk, which happens at the end of the input
// or on an error; ferror tells the two apart. An input of exactly 65536 bytes takes a second read
// that returns 0.
bool read_all(std::FILE* f, std::vector<uint8_t>& out) {
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        if (n < chunk.size()) return std::ferror(f) == 0;
    }
}

// The paper itself is not kept here: parse_arguments puts it straight into
// installation_settings(), and paper_given tells main not to load the settings file.
struct Arguments {
    std::string type_text, prefix, input;
    bool paper_given = false;
};

constexpr int kGoOn = -1;

// kGoOn, or the exit status (--help, a wrong argument).
int parse_arguments(int argc, char** argv, Arguments& args) {
    std::string paper;
    CLI::App app(kDescription, "orbrender");
    add_tool_conventions(app);
    app.footer(
        "A stream that is damaged or not of the type writes no picture; the exit\n"
        "status is then 1 (2 for a wrong argument).");
    app.add_option("--type", args.type_text,
                   "the printer type the stream was made for (HPL, HPD, P24, OTH); default: the type in "
                   "SYSPARMS.IDX of the current directory")
        ->type_name("TYPE");
    app.add_option("--paper", paper, "the sheet: letter or a4; default: the paper of orb.conf here, else letter")
        ->type_name("PAPER");
    app.add_option("--out", args.prefix,
                   "where the pictures go; default: FILE without its extension, or \"page\" for standard input")
        ->type_name("PREFIX");
    app.add_option("FILE", args.input, "the captured stream (- or none: standard input)");
    if (const int status = parse_tool_options(app, argc, argv); status >= 0) return status;
    if (!paper.empty()) {
        // check_setting returns a complaint, so an empty text means that the value is accepted.
        // The line that sets the paper relies on this: whatever is not a4 there is letter.
        if (!check_setting("paper", paper).empty()) {
            std::fprintf(stderr, "orbrender: --paper must be letter or a4, not \"%s\"\n", paper.c_str());
            return 2;
        }
        installation_settings().paper = equal_ignoring_case(paper, "a4") ? PaperSize::a4 : PaperSize::letter;
        args.paper_given = true;
    }
    return kGoOn;
}

// The pictures' names without the page number: --out, else the input's
// name without its extension, "page" for the standard input.
std::string picture_prefix(const std::string& input, bool from_stdin) {
    if (from_stdin) return "page";
    std::string prefix = input;
    const size_t slash = prefix.rfind('/');
    const size_t dot = prefix.rfind('.');
    // Only a dot in the last part of the path starts an extension: "out/a.prn" becomes "out/a",
    // but "run.d/capture" stays whole because its dot comes before the slash.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) prefix.resize(dot);
    return prefix;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const int status = parse_arguments(argc, argv, args); status != kGoOn) return status;
    std::string& type_text = args.type_text;
    const std::string& input = args.input;
    // The paper of the installation here, unless --paper names one.
    if (!args.paper_given && !settings_file_or_report("orbrender")) return 2;
    // Noted before type_text may be filled from SYSPARMS.IDX below, since afterwards the two
    // sources could not be told apart and the strict check applies to --type alone.
    const bool type_given = !type_text.empty();
    if (type_text.empty()) {
        load_system_parameters();
        if (!sys_parms().loaded) {
            std::fprintf(stderr, "orbrender: no --type given and no SYSPARMS.IDX in the current directory\n");
            return 2;
        }
        type_text = sys_parms().printer_type;
    }
    // A type given with --type must be one of the four; the installation's
    // type is read as the programs read it (any other text prints as OTH).
    if (type_given && !names_printer_type(type_text)) {
        std::fprintf(stderr, "orbrender: unknown printer type \"%s\" (HPL, HPD, P24 or OTH)\n", type_text.c_str());
        return 2;
    }
    const StreamType type = printer_type_from_text(type_text);
    std::vector<uint8_t> stream;
    const bool from_stdin = input.empty() || input == "-";
    std::FILE* f = from_stdin ? stdin : std::fopen(input.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "orbrender: cannot open %s\n", input.c_str());
        return 1;
    }
    const bool read_ok = read_all(f, stream);
    // Standard input was not opened here, so it is not closed here.
    if (!from_stdin) std::fclose(f);
    if (!read_ok) {
        std::fprintf(stderr, "orbrender: cannot read %s\n", from_stdin ? "standard input" : input.c_str());
        return 1;
    }
    // A prefix from --out is used exactly as typed; a dot in it is not taken for an extension.
    const std::string prefix = args.prefix.empty() ? picture_prefix(input, from_stdin) : args.prefix;
    std::string error;
    std::vector<std::string> written;
    const int pages = render_stream_to_png(stream, type, prefix, error, &written);
    // A negative count means that the stream could not be read as this type, with the reason in
    // `error`; 0 means that it was readable but printed nothing. Both end with status 1, under
    // different messages.
    if (pages < 0) {
        std::fprintf(stderr, "orbrender: %s is not a readable %s printer stream: %s\n",
                     from_stdin ? "standard input" : input.c_str(), printer_type_text(type), error.c_str());
        return 1;
    }
    if (pages == 0) {
        std::fprintf(stderr, "orbrender: the stream prints no page\n");
        return 1;
    }
    for (const std::string& w : written) std::printf("%s\n", w.c_str());
    return 0;
}
