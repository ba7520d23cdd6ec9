// The message file form: numbered pages, each with its own window and a text
// chain of line records. Reading and writing only; the window that shows a
// page is help/message_window.h. This file depends on the standard library
// alone, so that the message compiler can build it without the rest of orblib.
//
// A message file is a sequence of 512-byte blocks numbered from 1.
//
// Index block (block 1 starts the chain):
//   offset  size  description
//   0       504   63 MessageIndexEntry records of 8 bytes
//   504     2     unused (zero)
//   506     2     block 1 only: next block never used yet (for the writer)
//   508     2     block 1 only: first block of the free chain (for the writer)
//   510     2     next index block, 0 at the end of the chain
// Page n is entry (n - 1) % 63 of the index block reached after (n - 1) / 63
// steps along the chain.
//
// MessageIndexEntry:
//   0  2  first text block, 0 = no such page
//   2  1  line count w of the page (the lines after the title line)
//   3  1  window top row      4  1  window bottom row
//   5  1  window left column  6  1  window right column
//   7  1  frame style (0..5)
//
// Text block:
//   0  2    next text block of the chain, 0 in the last
//   2  510  the byte stream, continued at byte 2 of the next block
// The stream is a sequence of line records: marker, length byte, that many
// bytes (at most 84). Markers: '^' a line that is not the last of its
// section, '\\' the last line of a section of several lines, '|' a section of
// one line, '~' the end of the text (no length byte follows). A record may be
// split between blocks at any byte. The first line is the title line; its
// characters 16 to 53 are the window title.
//
// All 16-bit numbers are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

inline constexpr int kMessageBlockSize = 512;
inline constexpr int kMessageEntriesPerIndexBlock = 63;
inline constexpr int kMessageEntrySize = 8;
inline constexpr int kMessageNextIndexOffset = 510;
inline constexpr int kMessageNextUnusedOffset = 506;
inline constexpr int kMessageFreeChainOffset = 508;
inline constexpr int kMessageTextStart = 2;  // first stream byte of a text block
inline constexpr int kMessageMaxLineLength = 84;
inline constexpr int kMessageTitleStart = 16;  // title: characters 16..53 of the title line
inline constexpr int kMessageTitleLength = 38;
// The most lines (title included) kept of one page; a text chain that goes
// on beyond this is cut here. The stored line count is a byte, so no page
// written by the compiler comes near it.
inline constexpr int kMessageMaxLines = 1024;

inline constexpr uint8_t kMarkerInner = '^';
inline constexpr uint8_t kMarkerSectionEnd = '\\';
inline constexpr uint8_t kMarkerSingle = '|';
inline constexpr uint8_t kMarkerEnd = '~';

using MessageBlock = std::array<uint8_t, kMessageBlockSize>;

// Reads block n (from 1) into the buffer and returns the number of bytes
// read: 512 for a whole block, fewer for the cut last block of a file, 0 when
// the file has no such block. Bytes past the count are not looked at.
using MessageBlockReader = std::function<int(uint16_t block, MessageBlock& out)>;

struct MessageIndexEntry {
    uint16_t first_block = 0;
    uint8_t line_count = 0;
    uint8_t top = 0;
    uint8_t bottom = 0;
    uint8_t left = 0;
    uint8_t right = 0;
    uint8_t style = 0;
    friend bool operator==(const MessageIndexEntry&, const MessageIndexEntry&) = default;
};

enum class MessageLineKind : uint8_t { section_first, inner, section_last };

struct MessageLine {
    std::string text;  // at most 84 characters, code page 437
    MessageLineKind kind = MessageLineKind::section_first;
    uint8_t marker = kMarkerSingle;
    bool ends_section() const { return kind == MessageLineKind::section_last; }
};

// A page as read from the file: its entry, the title line and the text lines.
struct MessagePage {
    MessageIndexEntry entry;
    std::string title_line;
    std::vector<MessageLine> lines;  // the lines after the title line
    bool cut = false;                // the text chain or stream was damaged
};

// Readers over a file descriptor (pread) and over bytes in memory.
MessageBlockReader msg_fd_reader(int fd);
MessageBlockReader msg_memory_reader(std::span<const uint8_t> bytes);

// The index entry of page n. 1 when the entry exists and names a first text
// block, 0 when the chain ends first, loops, or the entry is empty, -1 for
// n < 1.
int msg_find_entry(const MessageBlockReader& read, int n, MessageIndexEntry& entry);

// Reads the text chain from its first block into the title line and lines.
// Returns 1 when the stream ended with '~', 0 when it was cut short (a loop
// in the chain, a block past the file, a bad marker or length, too many
// lines); what was read up to the damage is kept.
int msg_read_text(const MessageBlockReader& read, uint16_t first_block, std::string& title_line,
                  std::vector<MessageLine>& lines);

// Entry and text of page n: 1 when the page exists (its text possibly cut,
// see MessagePage::cut), 0 when it does not, -1 for n < 1.
int msg_load_page(const MessageBlockReader& read, int n, MessagePage& page);

// The number of pages the index chain has room for (63 per index block);
// 0 when block 1 cannot be read.
int msg_page_capacity(const MessageBlockReader& read);

// Visible text rows (bottom - top - 1) and text columns of a page window:
// columns left + 2 .. right - 2, or left + 1 .. right - 1 in a window whose
// inside is at most two columns wide.
int msg_visible_rows(int top, int bottom);
int msg_text_columns(int left, int right);
int msg_text_first_column(int left, int right);

// Characters 16 to 53 of a title line; empty when it has 16 characters or fewer.
std::string msg_title(const std::string& title_line);

// ---- Writing (the message compiler and the tests) ----

// One page to be written. Each section is a list of lines; every line of a
// section but the last is written with '^', the last with '\\', and a
// section of one line with '|'.
struct MessagePageSpec {
    int number = 0;
    uint8_t top = 0, bottom = 0, left = 0, right = 0, style = 0;
    std::string title_line;  // written as the page's first line
    std::vector<std::vector<std::string>> sections;
    int line_count = -1;  // stored w; -1: the number of lines of all sections
};

// The title line the compiler writes: "Page n" padded to 16 characters, then
// the title (at most 38 characters).
std::string msg_make_title_line(int number, const std::string& title);

// Builds a whole message file. Pages need numbers 1..65535 and distinct;
// lines longer than 84 characters are cut. Returns an empty vector when a
// page number is out of range or repeated.
std::vector<uint8_t> msg_build_file(const std::vector<MessagePageSpec>& pages);
