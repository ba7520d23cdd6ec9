/*
 * Finds, reads and builds the numbered pages of a message file made of fixed-size blocks that
 * count from 1. Index blocks, chained from block 1, hold one entry per page; the entry names the
 * first block of a text chain, whose bytes form one stream of lines, each with a marker and a
 * length before it. msg_load_page goes from msg_find_entry to msg_read_text, both fetching blocks
 * through a MessageBlockReader, so a descriptor and a memory image serve alike. Block number 0
 * means none, and each chain walk remembers the blocks visited so that a loop in the file ends it.
 */
#include "help/message_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_set>

namespace {

uint16_t le16(const MessageBlock& b, int offset) { return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8)); }

void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The text stream of one page, block after block, with loop and end checks.
class TextStream {
public:
    TextStream(const MessageBlockReader& read, uint16_t first) : read_(read) { enter(first); }

    // The next stream byte; false at the end of the chain or on damage.
    bool next(uint8_t& byte) {
        // A loop, not a single test, because a chained block may hold a link and no text. ok_ is
        // checked before the link is read, since after a failed enter block_ can still hold the
        // previous block.
        while (pos_ >= limit_) {
            if (!ok_) return false;
            uint16_t next_block = le16(block_, 0);
            if (next_block == 0) {
                ok_ = false;  // chain ended before the '~'
                return false;
            }
            enter(next_block);
        }
        byte = block_[pos_++];
        return true;
    }

private:
    void enter(uint16_t n) {
        pos_ = limit_ = 0;
        // A block seen before closes a loop; the stream ends there.
        if (n == 0 || !seen_.insert(n).second) {
            ok_ = false;
            return;
        }
        int got = read_(n, block_);
        if (got < kMessageTextStart) {
            ok_ = false;
            return;
        }
        pos_ = kMessageTextStart;
        // A short last block ends the text early, so bytes left in block_ from the block before
        // are not read as text.
        limit_ = std::min(got, kMessageBlockSize);
    }

    const MessageBlockReader& read_;
    MessageBlock block_{};
    std::unordered_set<uint16_t> seen_;
    int pos_ = 0;
    int limit_ = 0;
    bool ok_ = true;
};

}  // namespace

MessageBlockReader msg_fd_reader(int fd) {
    // The descriptor is neither owned nor closed here and must stay open while the reader is used.
    return [fd](uint16_t block, MessageBlock& out) -> int {
        if (fd < 0 || block == 0) return 0;
        off_t at = static_cast<off_t>(block - 1) * kMessageBlockSize;
        int total = 0;
        // pread may deliver less than asked, so it is repeated until the block is full. End of
        // file or an error ends the loop, and the caller sees a short count, not a negative one.
        while (total < kMessageBlockSize) {
            ssize_t got = ::pread(fd, out.data() + total, kMessageBlockSize - total, at + total);
            if (got <= 0) break;
            total += static_cast<int>(got);
        }
        return total;
    };
}

MessageBlockReader msg_memory_reader(std::span<const uint8_t> bytes) {
    // Only the span is captured, so the bytes must outlive the reader.
    return [bytes](uint16_t block, MessageBlock& out) -> int {
        if (block == 0) return 0;
        size_t at = static_cast<size_t>(block - 1) * kMessageBlockSize;
        if (at >= bytes.size()) return 0;
        size_t n = std::min<size_t>(kMessageBlockSize, bytes.size() - at);
        std::memcpy(out.data(), bytes.data() + at, n);
        return static_cast<int>(n);
    };
}

// Returns -1 for a page number below 1, 0 when the index does not reach the page or its entry is
// unused, and 1 when the entry names a text block.
int msg_find_entry(const MessageBlockReader& read, int n, MessageIndexEntry& entry) {
    entry = MessageIndexEntry{};
    if (n < 1) return -1;
    // With k entries in a block, page k is the last slot of the first block after 0 steps, and
    // page k + 1 is slot 0 after one step.
    int steps = (n - 1) / kMessageEntriesPerIndexBlock;
    int slot = (n - 1) % kMessageEntriesPerIndexBlock;
    MessageBlock block{};
    uint16_t current = 1;
    std::unordered_set<uint16_t> seen;
    for (;;) {
        if (current == 0 || !seen.insert(current).second) return 0;
        int got = read(current, block);
        if (steps == 0) {
            int at = slot * kMessageEntrySize;
            // The block that holds the entry need only reach the end of that slot, whereas a block
            // passed on the way must be complete because its link is needed.
            if (got < at + kMessageEntrySize) return 0;
            entry.first_block = le16(block, at);
            entry.line_count = block[at + 2];
            entry.top = block[at + 3];
            entry.bottom = block[at + 4];
            entry.left = block[at + 5];
            entry.right = block[at + 6];
            entry.style = block[at + 7];
            return entry.first_block != 0 ? 1 : 0;
        }
        if (got < kMessageBlockSize) return 0;
        current = le16(block, kMessageNextIndexOffset);
        --steps;
    }
}

// Returns 1 only when the end marker is reached. On 0 the title and the lines completed so far
// stay in place, so a damaged page can still be shown in part.
int msg_read_text(const MessageBlockReader& read, uint16_t first_block, std::string& title_line,
                  std::vector<MessageLine>& lines) {
    title_line.clear();
    lines.clear();
    TextStream stream(read, first_block);
    bool have_title = false;
    bool section_open = false;
    for (int count = 0; count < kMessageMaxLines; ++count) {
        uint8_t marker = 0;
        if (!stream.next(marker)) return 0;
        if (marker == kMarkerEnd) return 1;
        if (marker != kMarkerInner && marker != kMarkerSectionEnd && marker != kMarkerSingle) return 0;
        uint8_t length = 0;
        if (!stream.next(length)) return 0;
        if (length > kMessageMaxLineLength) return 0;
        std::string text;
        text.reserve(length);
        for (int i = 0; i < length; ++i) {
            uint8_t c = 0;
            if (!stream.next(c)) return 0;
            text.push_back(static_cast<char>(c));
        }
        // The first line becomes the title whichever valid marker it carries, and it does not open
        // a section.
        if (!have_title) {
            title_line = std::move(text);
            have_title = true;
            continue;
        }
        MessageLine line;
        line.text = std::move(text);
        line.marker = marker;
        // Markers inner, inner, section end give the kinds section_first, inner, section_last; a
        // section of one line is just section_last.
        if (marker == kMarkerInner) {
            line.kind = section_open ? MessageLineKind::inner : MessageLineKind::section_first;
            section_open = true;
        } else {
            line.kind = MessageLineKind::section_last;
            section_open = false;
        }
        lines.push_back(std::move(line));
    }
    return 0;
}

int msg_load_page(const MessageBlockReader& read, int n, MessagePage& page) {
    page = MessagePage{};
    int found = msg_find_entry(read, n, page.entry);
    if (found != 1) return found;
    // Damaged text does not fail the load: the result is still 1, and cut tells that lines may be
    // lacking.
    page.cut = msg_read_text(read, page.entry.first_block, page.title_line, page.lines) != 1;
    return 1;
}

// Counts the entry slots that the index offers, used or not. A block whose slots are all present
// counts even when it is too short to be followed further.
int msg_page_capacity(const MessageBlockReader& read) {
    MessageBlock block{};
    std::unordered_set<uint16_t> seen;
    int blocks = 0;
    for (uint16_t current = 1; current != 0 && seen.insert(current).second;) {
        int got = read(current, block);
        if (got < kMessageEntriesPerIndexBlock * kMessageEntrySize) break;
        ++blocks;
        if (got < kMessageBlockSize) break;
        current = le16(block, kMessageNextIndexOffset);
    }
    return blocks * kMessageEntriesPerIndexBlock;
}

int msg_visible_rows(int top, int bottom) { return bottom - top - 1; }

// Columns strictly between the frame sides, less a blank one at each side when more than two are
// inside: 10 and 20 give 9 inside and 7 for text, starting at column 12; 10 and 13 give both
// inside columns, starting at 11.
int msg_text_columns(int left, int right) {
    int inside = right - left - 1;
    return inside <= 2 ? inside : right - left - 3;
}

int msg_text_first_column(int left, int right) { return right - left - 1 <= 2 ? left + 1 : left + 2; }

std::string msg_title(const std::string& title_line) {
    if (title_line.size() <= static_cast<size_t>(kMessageTitleStart)) return {};
    return title_line.substr(kMessageTitleStart, kMessageTitleLength);
}

std::string msg_make_title_line(int number, const std::string& title) {
    std::string line = "Page " + std::to_string(number);
    // Padding to the fixed start column puts the title where msg_title looks for it.
    line.resize(kMessageTitleStart, ' ');
    line += title.substr(0, kMessageTitleLength);
    return line;
}

// Lays out the index blocks first, sized by the highest page number, then each page's text blocks
// in the order given. Numbers left out keep zero entries, which msg_find_entry reports as 0. A
// number out of range or used twice gives an empty result.
std::vector<uint8_t> msg_build_file(const std::vector<MessagePageSpec>& pages) {
    std::set<int> numbers;
    int highest = 0;
    for (const auto& p : pages) {
        if (p.number < 1 || p.number > 65535 || !numbers.insert(p.number).second) return {};
        highest = std::max(highest, p.number);
    }
    int index_blocks = std::max(1, (highest + kMessageEntriesPerIndexBlock - 1) / kMessageEntriesPerIndexBlock);
    std::vector<uint8_t> file(static_cast<size_t>(index_blocks) * kMessageBlockSize, 0);
    // Index blocks are 1..index_blocks, chained in order.
    for (int b = 1; b < index_blocks; ++b)
        put_le16(&file[static_cast<size_t>(b - 1) * kMessageBlockSize + kMessageNextIndexOffset],
                 static_cast<uint16_t>(b + 1));

    for (const auto& p : pages) {
        // The stream: title line, the sections' lines, then '~'.
        std::vector<uint8_t> stream;
        auto add = [&stream](uint8_t marker, const std::string& text) {
            // Longer text is cut, since msg_read_text stops at a length above this limit.
            size_t n = std::min<size_t>(text.size(), kMessageMaxLineLength);
            stream.push_back(marker);
            stream.push_back(static_cast<uint8_t>(n));
            stream.insert(stream.end(), text.begin(), text.begin() + static_cast<long>(n));
        };
        add(kMarkerSingle, p.title_line);
        int lines = 0;
        for (const auto& section : p.sections) {
            for (size_t i = 0; i < section.size(); ++i) {
                uint8_t marker = section.size() == 1       ? kMarkerSingle
                                 : i + 1 == section.size() ? kMarkerSectionEnd
                                                           : kMarkerInner;
                add(marker, section[i]);
                ++lines;
            }
        }
        stream.push_back(kMarkerEnd);

        // Spread the stream over new text blocks, 510 bytes each.
        constexpr size_t per_block = kMessageBlockSize - kMessageTextStart;
        size_t first = file.size() / kMessageBlockSize + 1;
        // Rounded up: a stream of 1000 bytes takes two blocks, with 510 and 490 bytes. If the
        // first is block 4, it links to 5, and 5 keeps the link 0 that ends the chain.
        size_t count = (stream.size() + per_block - 1) / per_block;
        if (first + count - 1 > 65535) return {};  // block numbers are 16-bit
        // Growing the vector may move its storage, so pointers into it are taken only afterwards.
        file.resize(file.size() + count * kMessageBlockSize, 0);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* block = &file[(first + i - 1) * kMessageBlockSize];
            if (i + 1 < count) put_le16(block, static_cast<uint16_t>(first + i + 1));
            size_t from = i * per_block;
            size_t n = std::min(per_block, stream.size() - from);
            std::memcpy(block + kMessageTextStart, stream.data() + from, n);
        }

        // A negative line_count asks for the lines counted above, title excluded; another value is
        // stored as given, up to the 255 that fit in the byte.
        int w = p.line_count >= 0 ? p.line_count : lines;
        uint8_t* entry = &file[static_cast<size_t>((p.number - 1) / kMessageEntriesPerIndexBlock) * kMessageBlockSize +
                               static_cast<size_t>((p.number - 1) % kMessageEntriesPerIndexBlock) * kMessageEntrySize];
        put_le16(entry, static_cast<uint16_t>(first));
        entry[2] = static_cast<uint8_t>(std::min(w, 255));
        entry[3] = p.top;
        entry[4] = p.bottom;
        entry[5] = p.left;
        entry[6] = p.right;
        entry[7] = p.style;
    }
    put_le16(&file[kMessageNextUnusedOffset], static_cast<uint16_t>(file.size() / kMessageBlockSize + 1));
    return file;
}
