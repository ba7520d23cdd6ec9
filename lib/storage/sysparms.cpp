/*
 * Keeps the system parameters as one shared record and converts it to and from a fixed 512-byte
 * block. Loading reads the first block of the parameter file, decodes it into the shared record
 * and only then marks the record loaded. Decoding also brings the data directory into a form that
 * data_path can put straight before a file name. Colour schemes overwrite only the colours of
 * whichever record they are given.
 */
#include "storage/sysparms.h"

#include "base/state_reset.h"

#include <algorithm>

#include "storage/block_file.h"
#include "storage/codec.h"

namespace {

// Foreground word first, background word two bytes on; the casts keep the bits, so a stored 65535
// reads as -1.
ColourPair colour_at(std::span<const uint8_t> block, size_t offset) {
    return ColourPair{static_cast<int16_t>(get_u16(block, offset)), static_cast<int16_t>(get_u16(block, offset + 2))};
}

void put_colour(std::span<uint8_t> block, size_t offset, ColourPair colours) {
    put_s16(block, offset, static_cast<uint16_t>(colours.fg));
    put_s16(block, offset + 2, static_cast<uint16_t>(colours.bg));
}

// A text field ends at its width or at its first zero byte.
std::string text_field(std::span<const uint8_t> block, size_t offset, size_t width) {
    std::string text;
    // The bounds are tested before the byte is read, and a field with no zero byte yields its full
    // width.
    for (size_t i = 0; i < width && offset + i < block.size() && block[offset + i] != 0; ++i)
        text += static_cast<char>(block[offset + i]);
    return text;
}
}  // namespace

// Built on the first call, so code running during static initialisation can use it too. The reset
// function calls back in here, so it must not run while the state is still being constructed.
SysParms& sys_parms() {
    static ResetState<SysParms> state("system parameters", &reset_system_parameters);
    return state.value;
}

// Assigns over the record in place, so references already taken from sys_parms() stay valid.
void reset_system_parameters() { sys_parms() = SysParms{}; }

PrinterType installed_printer_type() { return printer_type_from_text(sys_parms().printer_type); }

namespace {

// The table below fills these by position: two pairs swapped here would still compile and give
// wrong colours.
struct SchemeColours {
    ColourPair screen, data, entry, frame;
    int16_t frame_title_fg;
    ColourPair help, help_text, help_prompt;
};

// In the order of ColourScheme.
constexpr std::array<SchemeColours, 3> kColourSchemes{{
    {{7, 1}, {15, 1}, {0, 7}, {11, 1}, 14, {15, 3}, {0, 3}, {14, 4}},  // colour
    {{7, 0}, {15, 0}, {0, 7}, {7, 0}, 15, {15, 0}, {7, 0}, {0, 7}},    // mono
    {{7, 0}, {15, 0}, {0, 7}, {7, 0}, 15, {15, 1}, {15, 1}, {14, 1}},  // unloaded
}};

}  // namespace

// The scheme indexes the table unchecked, so it must be one of its three rows.
void set_colour_scheme(SysParms& parms, ColourScheme scheme) {
    const SchemeColours& s = kColourSchemes[static_cast<size_t>(scheme)];
    parms.screen_colours = s.screen;
    parms.data_colours = s.data;
    parms.entry_colours = s.entry;
    parms.frame_colours = s.frame;
    parms.frame_title_fg = s.frame_title_fg;
    parms.help_colours = s.help;
    parms.help_text_colours = s.help_text;
    parms.help_prompt_colours = s.help_prompt;
}

// "C:\DATA" becomes "C:/DATA/"; a result passed through again is unchanged.
std::string normalise_data_directory(std::string_view text) {
    std::string dir(text);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    // An empty field stays empty: the current directory, never the root.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string data_path(std::string_view file_name) {
    std::string path = sys_parms().data_directory;
    path += file_name;
    return path;
}

void decode_system_parameters(std::span<const uint8_t> block, SysParms& parms) {
    namespace L = sysparms_layout;
    Block bytes{};  // a short block reads as zero bytes past its end
    // The smaller size bounds the copy, so bytes past the end of a block are ignored.
    std::copy_n(block.begin(), std::min(block.size(), bytes.size()), bytes.begin());
    parms.data_directory = normalise_data_directory(text_field(bytes, L::data_directory, L::data_directory_width));
    parms.printer_type = text_field(bytes, L::printer_type, L::printer_type_width);
    parms.screen_colours = colour_at(bytes, L::screen_colours);
    parms.data_colours = colour_at(bytes, L::data_colours);
    parms.entry_colours = colour_at(bytes, L::entry_colours);
    parms.frame_colours = colour_at(bytes, L::frame_colours);
    parms.frame_title_fg = static_cast<int16_t>(get_u16(bytes, L::frame_title_fg));
    parms.help_text_colours = colour_at(bytes, L::help_text_colours);
    parms.help_prompt_colours = colour_at(bytes, L::help_prompt_colours);
    parms.help_colours = colour_at(bytes, L::help_colours);
    for (size_t i = 0; i < L::holiday_count; ++i)
        parms.holidays[i] = static_cast<DayNumber>(get_s16(bytes, L::holidays + 2 * i));
}

// Writes only the fields named here and leaves other bytes of the block as the caller had them;
// the loaded flag is not stored.
void encode_system_parameters(const SysParms& parms, std::span<uint8_t, 512> block) {
    namespace L = sysparms_layout;
    // A directory that filled its field grows by one slash when decoded; the cut drops that slash
    // here and the next decode adds it again.
    const std::string_view dir = std::string_view(parms.data_directory).substr(0, L::data_directory_width);
    put_text_padded(block, L::data_directory, dir, L::data_directory_width);
    const std::string_view printer = std::string_view(parms.printer_type).substr(0, L::printer_type_width);
    put_text_padded(block, L::printer_type, printer, L::printer_type_width);
    put_colour(block, L::screen_colours, parms.screen_colours);
    put_colour(block, L::data_colours, parms.data_colours);
    put_colour(block, L::entry_colours, parms.entry_colours);
    put_colour(block, L::frame_colours, parms.frame_colours);
    put_s16(block, L::frame_title_fg, static_cast<uint16_t>(parms.frame_title_fg));
    put_colour(block, L::help_text_colours, parms.help_text_colours);
    put_colour(block, L::help_prompt_colours, parms.help_prompt_colours);
    put_colour(block, L::help_colours, parms.help_colours);
    for (size_t i = 0; i < L::holiday_count; ++i) put_s16(block, L::holidays + 2 * i, parms.holidays[i]);
}

void load_system_parameters() {
    // Only read here: a read-only file is as good as a writable one.
    const BlockFile file = open_existing_file(kSysParmsFileName, OpenMode::read_only);
    if (!file.is_open()) return;
    Block block{};
    const int got = read_block(file, 1, block);
    // Tested before the cast below, which would turn a negative result into a huge length. On this
    // return, as on a failed open, the parameters keep their previous values.
    if (got <= 0) return;
    decode_system_parameters(std::span<const uint8_t>(block).first(static_cast<size_t>(got)), sys_parms());
    sys_parms().loaded = true;
}
