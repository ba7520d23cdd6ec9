// System parameters: block 1 of SYSPARMS.IDX in the current directory.
//
//   OFFSET  SIZE  FIELD
//   0       14    data directory (text)
//   14      3     text, not used
//   17      3     printer type: "HPL", "HPD" (PCL), "P24" (24-pin), "OTH"
//   20..68        ten more texts, not used (bounds 20 24 28 42 48 54 56 66 67 68 69)
//   69      81    not read
//   150     2+2   screen_colours foreground, background
//   154     7x2   not used
//   168     2+2   data_colours
//   172     2+2   entry_colours
//   176     3x2   frame_colours foreground, background; frame title foreground
//   182     2+2   help_text_colours
//   186     2+2   help_prompt_colours
//   190     2+2   help_colours
//   194     9x2   not used
//   212     10x2  holidays: DayNumbers (signed 16), 0 = empty slot
//   232     280   not read
//
// Text fields end at their width or at a zero byte, whichever comes first;
// colours are read as unsigned 16-bit values, holidays as signed ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/orb_types.h"
#include "base/printer_type.h"

inline constexpr const char* kSysParmsFileName = "SYSPARMS.IDX";

namespace sysparms_layout {
inline constexpr size_t data_directory = 0, data_directory_width = 14;
inline constexpr size_t printer_type = 17, printer_type_width = 3;
inline constexpr size_t screen_colours = 150;
inline constexpr size_t data_colours = 168;
inline constexpr size_t entry_colours = 172;
inline constexpr size_t frame_colours = 176;
inline constexpr size_t frame_title_fg = 180;
inline constexpr size_t help_text_colours = 182;
inline constexpr size_t help_prompt_colours = 186;
inline constexpr size_t help_colours = 190;
inline constexpr size_t holidays = 212, holiday_count = 10;
inline constexpr size_t end_of_fields = 232;
}  // namespace sysparms_layout

// The loaded parameters. Before a load (and after a failed one) the texts
// are empty and every number is 0.
struct SysParms {
    bool loaded = false;         // SYSPARMS.IDX was opened and block 1 read
    std::string data_directory;  // "" or ending in "/", "\" written as "/"
    std::string printer_type;    // up to 3 characters
    ColourPair screen_colours{0, 0};
    ColourPair data_colours{0, 0};
    ColourPair entry_colours{0, 0};
    ColourPair frame_colours{0, 0};
    int16_t frame_title_fg = 0;
    ColourPair help_text_colours{0, 0};
    ColourPair help_prompt_colours{0, 0};
    ColourPair help_colours{0, 0};
    std::array<DayNumber, 10> holidays{};
    friend bool operator==(const SysParms&, const SysParms&) = default;
};

SysParms& sys_parms();
void reset_system_parameters();

// The printer type of the loaded system parameters (base/printer_type.h).
PrinterType installed_printer_type();

// The colour schemes, all in one table (sysparms.cpp):
//   colour    a new installation: light text on blue for the screens, black
//             on grey for the field being edited, black on cyan for help
//   mono      for a monochrome display: grey and white on black
//   unloaded  the colours while no SYSPARMS.IDX is loaded, whose zeros would
//             show every role black on black
enum class ColourScheme { colour, mono, unloaded };
// Sets every colour role of the parameters to the scheme's.
void set_colour_scheme(SysParms& parms, ColourScheme scheme);
// The colour scheme of a new installation.
inline void default_colour_scheme(SysParms& parms) { set_colour_scheme(parms, ColourScheme::colour); }

// Reads SYSPARMS.IDX from the current directory into sys_parms(). A missing
// or empty file is silent: every parameter keeps its initial value and
// sys_parms().loaded stays false.
void load_system_parameters();

// Decodes the bytes of block 1 (fewer than 512 when the file is short: the
// missing bytes count as 0) into parms, data directory normalised.
void decode_system_parameters(std::span<const uint8_t> block, SysParms& parms);
// Writes the fields this system reads into a block and leaves every other
// byte as it was. The data directory is written as given (cut to 14 bytes).
void encode_system_parameters(const SysParms& parms, std::span<uint8_t, 512> block);

// "\" becomes "/", and "/" is appended when missing; an empty text stays
// empty, so that data files are looked for in the current directory.
std::string normalise_data_directory(std::string_view text);

// The data directory followed by the file's own name.
std::string data_path(std::string_view file_name);
