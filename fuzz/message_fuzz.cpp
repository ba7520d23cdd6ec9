// Fuzzes the message file reader, the help window over it, and the source
// parser of the message compiler. The input is taken as a message file and,
// separately, as a source text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "help/message_file.h"
#include "help/message_source.h"
#include "help/message_window.h"
#include "platform/terminal.h"
#include "platform/virtual_terminal.h"
#include "program/startup.h"
#include "storage/sysparms.h"

namespace {

void check(bool ok) {
    // Unlike assert, this also stops the run in builds with NDEBUG.
    if (!ok) std::abort();
}

void read_pages(std::span<const uint8_t> bytes) {
    auto read = msg_memory_reader(bytes);
    int capacity = msg_page_capacity(read);
    check(capacity % kMessageEntriesPerIndexBlock == 0);
    // The first two bytes, low byte first, let the input pick a page number itself: 0x40 0x01
    // gives 320. Shorter inputs ask for page 0.
    int extra = bytes.size() >= 2 ? bytes[0] | (bytes[1] << 8) : 0;
    for (int n : {1, 2, 62, 63, 64, 127, 65535, extra}) {
        MessagePage page;
        int found = msg_load_page(read, n, page);
        check(found >= -1 && found <= 1);
        check(page.lines.size() <= static_cast<size_t>(kMessageMaxLines));
        for (const auto& line : page.lines) check(line.text.size() <= static_cast<size_t>(kMessageMaxLineLength));
        // The limits are checked whatever msg_load_page returned, so a page that was not found
        // must keep them too.
        check(msg_title(page.title_line).size() <= static_cast<size_t>(kMessageTitleLength));
    }
}

// Goes from file to pages to source text and back through the compiler. The comparison is between
// the reparsed pages and those read from the rebuilt file, both as source text; the pages first
// read are not compared.
void round_trip(std::span<const uint8_t> bytes) {
    std::vector<MessagePageSpec> pages;
    if (!msg_decompile(bytes, pages)) return;
    std::string source = msg_format_source(pages);
    std::vector<MessagePageSpec> again;
    MessageSourceError error;
    // A refusal is no failure here, since pages read from arbitrary bytes need not form a source
    // the parser accepts.
    if (msg_parse_source(source, again, error)) {
        // What the compiler accepts it writes, and reads back the same way.
        auto file = msg_build_file(again);
        std::vector<MessagePageSpec> back;
        check(msg_decompile(file, back));
        check(msg_format_source(back) == msg_format_source(again));
    }
}

void show_pages(std::span<const uint8_t> bytes) {
    // A fresh terminal per input: it keeps every screen it was shown.
    VirtualTerminal vt;
    use_virtual_terminal(vt);
    sys_parms().loaded = true;
    sys_parms().help_colours = {15, 1};
    sys_parms().help_text_colours = {14, 1};
    sys_parms().help_prompt_colours = {0, 7};
    int fd = memfd_create("message", MFD_CLOEXEC);
    if (fd < 0) {
        // The terminal in use is the local vt, so it must be detached before every return.
        use_terminal(nullptr);
        return;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, hence the loop. An error just leaves a shorter
    // message file to test.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    reset_message_file_state();
    message_file_state().file = BlockFile(fd);
    launch_settings().message_no_wait = 0;
    for (int page : {1, 2, 64}) {
        for (int r = 0; r < kScreenRows; ++r)
            for (int c = 0; c < kScreenCols; ++c) {
                Cell* cell = screen_cell(r, c);
                // Letter and attribute both depend on the position, so cells put back in the wrong
                // place show up. Row 2, column 3 holds 'F' with 23; row 1, column 4 also holds
                // 'F', but with 14.
                cell->ch = static_cast<uint8_t>('A' + (r + c) % 26);
                cell->attr = static_cast<uint8_t>(r * 10 + c);
            }
        const CellBuffer before = screen_state().cells;
        vt.set_keys("{PgDn}{PgDn}{PgUp}{PgDn}{Esc}");
        // Paging about inside the window must not change the number returned, and closing it must
        // restore every cell underneath.
        check(message_window(page) == page);
        check(screen_state().cells == before);
    }
    // The message file state outlives this call, so this input's file is dropped before the next
    // input runs.
    reset_message_file_state();
    use_terminal(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    read_pages(bytes);
    round_trip(bytes);
    show_pages(bytes);

    std::vector<MessagePageSpec> pages;
    MessageSourceError error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Here the raw input is the source text. Whatever parses must also build without crashing; the
    // built file is not examined.
    if (msg_parse_source(text, pages, error)) msg_build_file(pages);
    return 0;
}
