// The plain-text source of a message file, as the message compiler reads and
// writes it. Standard library only (the compiler builds it without orblib).
//
// Source form, one block per page:
//
//   # a comment (outside a page's text lines)
//   page 23
//   rows 5 19          window top and bottom row (0..24)
//   columns 6 73       window left and right column (0..79)
//   style 2            frame style 0..5
//   title " Price "    window title, at most 38 characters, in double quotes
//   | first line of the first section
//   | second line
//   --                 section break: a new section starts
//   | the next section
//   |                  (an empty line)
//
// Text lines begin with "|" and one blank, which is not part of the text.
// In the title and the text, a backslash is written "\\", and a byte outside
// printable ASCII (code page 437 characters) as "\xNN"; the title writes a
// double quote as "\"". Optional keys: "lines N" stores N as the page's line
// count instead of the number of lines; "title-line "..."" gives the whole
// first line of the page instead of the one made from the title. Both exist
// so that a file read back into a source compiles to the same bytes (for
// files whose sections fill whole windows, as the compiler writes them).
//
// The compiler pads every section but the last with empty lines to a
// multiple of the window's visible rows, so that PgDn and PgUp, which move
// by whole windows, always land on the start of a section.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "help/message_file.h"

struct MessageSourceError {
    int line = 0;  // line of the source, from 1; 0 when not tied to a line
    std::string message;
};

// Parses a source into pages, with sections padded as above. Returns false
// and fills the error at the first mistake.
bool msg_parse_source(std::string_view text, std::vector<MessagePageSpec>& pages, MessageSourceError& error);

// Reads every page of a message file back. Returns false when the file has
// no readable first index block. A damaged page is kept as far as it reads.
bool msg_decompile(std::span<const uint8_t> file, std::vector<MessagePageSpec>& pages);

// Writes pages as source; msg_parse_source of the result gives the same pages.
std::string msg_format_source(const std::vector<MessagePageSpec>& pages);
