// Include new data files: the master security list is rebuilt from the
// price files found in the data directory.
#include "portmgr/include_new_data.h"

#include <cctype>
#include <cstring>
#include <string>

#include "base/run_result.h"
#include "base/text_buffer.h"
#include "portmgr/list_screen.h"
#include "portmgr/security_list.h"
#include "pricefile/pricefile.h"
#include "platform/file_services.h"
#include "screen/video.h"
#include "screen/windows.h"
#include "storage/block_file.h"
#include "storage/codec.h"
#include "storage/isam.h"
#include "storage/sysparms.h"

namespace {

constexpr size_t kMarkerOffset = 51;
constexpr std::array<int16_t, 9> kShownColumns{0, 1, 11, 50, 54, 58, 62, 66, 70};

// Up to `width` bytes at `offset`, ending before the first byte outside A-Z.
void get_letters(std::span<const uint8_t> block, size_t offset, size_t width, std::span<char> out) {
    size_t n = 0;
    while (n < width && n + 1 < out.size() && block[offset + n] >= 'A' && block[offset + n] <= 'Z') {
        out[n] = static_cast<char>(block[offset + n]);
        ++n;
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), '\0');
}

void set_text(std::array<char, 64>& field, std::string_view text) { copy_to_buffer(field, text); }

// The record key of a found file, or an empty text when the file is passed
// over. The found file may be renamed to its symbol's name. A key, from the
// header or from the file name, is always a name a symbol may have.
std::string record_key(DirectoryNames& names, const std::string& file_name, const std::string& candidate,
                       const char* symbol, bool& renamed) {
    renamed = false;
    // The system's own files are never a security, whatever they hold.
    if (is_reserved_data_name(candidate)) return {};
    const size_t n = candidate.size();
    if (n > 0 && std::strlen(symbol) >= n && candidate.compare(0, n, symbol, n) == 0)
        return price_symbol_usable(candidate) ? candidate : std::string();
    if (!price_symbol_usable(symbol)) {
        // A symbol that cannot name a file ("/", "..", blanks, control
        // characters, a name of the system): nothing is renamed, and the file
        // is listed under the name it already has when that name can be typed
        // as a symbol.
        std::string own = candidate;
        for (char& c : own) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return price_symbol_usable(own) ? own : std::string();
    }
    const std::string target = security_price_path(symbol, ".dat");
    const std::string target_name = target.substr(target.rfind('/') + 1);
    if (names.find(target_name).empty()) renamed = names.rename(file_name, target_name) == kDosOk;
    return symbol;
}

// A list row for a price file that is not taken into the list: its name,
// with anything that is not a plain printable character shown as "?".
void show_passed_over(int16_t row, const std::string& file_name, bool reserved, const ColourPair& colours) {
    std::string shown;
    for (char c : file_name) shown.push_back(c > ' ' && c < 127 ? c : '?');
    shown += reserved ? "  passed over: a file of the system" : "  passed over: not a symbol";
    scr_text_at(row, 1, colours.fg, colours.bg, shown.substr(0, 47));
}

// Row 24 while the files are read: how many so far.
void show_include_progress(const IncludeSummary& sum) {
    const ColourPair screen = colour_role(ColourRole::screen);
    scr_scroll(0, screen.fg, screen.bg, kPromptRow, 0, kPromptRow, 79, 0);
    scr_set_cursor(kPromptRow, 0);
    scr_centre_text("Reading the data directory: " + std::to_string(sum.files) + " files, " +
                        std::to_string(sum.added) + " securities so far",
                    screen.fg, screen.bg);
    screen_show_progress();
}

}  // namespace

int read_price_header(const char* path, SecurityTexts& fields) {
    for (auto& f : fields) f.fill('\0');
    if (path == nullptr) return 0;
    BlockFile file = open_existing_file(path, OpenMode::read_write);
    if (!file.is_open()) return 0;
    Block block{};
    const int got = read_block(file, 1, block);
    file.close();
    if (got != static_cast<int>(kBlockSize)) return 0;
    if (std::memcmp(block.data() + kMarkerOffset, kTickerMarker.data(), kTickerMarker.size()) != 0) return 0;
    get_text(block, 0, 8, fields[1]);
    get_text(block, 8, 35, fields[2]);
    get_letters(block, 44, 1, fields[3]);
    get_letters(block, 45, 2, fields[4]);
    get_letters(block, 56, 2, fields[5]);
    get_letters(block, 58, 1, fields[6]);
    get_text(block, 59, 1, fields[7]);
    get_text(block, 60, 8, fields[8]);
    return 1;
}

namespace {

// Every "*.dat" of the data directory into the open, cleared list: each file
// taken or passed over is shown on the next list row and counted.
IncludeSummary take_price_files(ListScreen& list) {
    const ColourPair frame = colour_role(ColourRole::frame);
    const ColourPair data = colour_role(ColourRole::data);
    // One reading of the directory resolves every symbol's file name.
    DirectoryNames names(data_path(""));
    SearchArea area;
    SecurityTexts texts{};
    IncludeSummary sum;
    int16_t row = 2;
    const auto next_row = [&] {
        if (++row > kLastListRow) {
            row = kLastListRow;
            scr_scroll(1, data.fg, data.bg, 3, 1, kLastListRow, 78, 0);
            scr_set_cursor(kLastListRow, 48);
            scr_put_cells(1, 179, frame.fg, frame.bg);
        }
    };
    for (int status = find_first(data_path("*.dat"), kAttrArchive, area); status == kDosOk; status = find_next(area)) {
        const std::string name = area.name.data();
        const std::string path = data_path(name);
        const std::string candidate = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
        ++sum.files;
        show_include_progress(sum);
        if (read_price_header(path.c_str(), texts) <= 0) {
            // The lists of the system are no price files; anything else is told.
            if (!is_reserved_data_name(candidate)) ++sum.not_price_files;
            continue;
        }
        bool renamed = false;
        const std::string key = record_key(names, name, candidate, texts[1].data(), renamed);
        if (key.empty()) {
            next_row();
            const bool reserved = is_reserved_data_name(candidate);
            show_passed_over(row, name, reserved, data);
            ++(reserved ? sum.system_files : sum.not_symbols);
            continue;
        }

        next_row();
        // Field 1 holds the key, so that record and index agree.
        set_text(texts[1], key);
        for (size_t i = 1; i <= 8; ++i) {
            scr_text_at(row, kShownColumns[i], data.fg, data.bg, texts[i].data());
            list.fields[i] = texts[i];
        }
        set_field_text(list.key, key.c_str());
        const int16_t stored = list_isam(list, 'S');
        if (stored < 0) {  // not stored: the storage told why
            sum.stopped = true;
            break;
        }
        // A key stored already: a second file with the same symbol, folded
        // into the record of the first.
        if (stored == 1) sum.folded.push_back(name + " into " + key);
        else ++sum.added;
        if (renamed) ++sum.renamed;
    }
    return sum;
}

// On a PC the list stayed on screen until the shell drew its menu again.
// A terminal program's screen goes with it when it ends, so the list is
// held here, with what was done, until a key is pressed: otherwise the
// user never sees it. No field is being edited: the prompt line is in the
// screen colours. The first line goes in the edit box (row 21), the second
// under it.
void show_include_result(const IncludeSummary& sum) {
    const std::vector<std::string> lines = include_summary_lines(sum, data_path(""));
    const ColourPair screen = colour_role(ColourRole::screen);
    for (size_t i = 0; i < lines.size() && i < 2; ++i) {
        const int16_t r = i == 0 ? kEditRow : static_cast<int16_t>(kEditRow + 2);
        const int16_t left = i == 0 ? 1 : 0, right = i == 0 ? 78 : 79;
        scr_scroll(0, screen.fg, screen.bg, r, left, r, right, 0);
        const std::string text = lines[i].substr(0, static_cast<size_t>(right - left + 1));
        scr_text_at(r, static_cast<int16_t>(left + (right - left + 1 - static_cast<int>(text.size())) / 2), screen.fg,
                    screen.bg, text);
    }
    for (const std::string& l : lines) result_line(l);
    scr_scroll(0, screen.fg, screen.bg, kPromptRow, 0, kPromptRow, 79, 0);
    scr_set_cursor(kPromptRow, 0);
    scr_centre_text("Press any key to continue.", screen.fg, screen.bg);
    KeyCode key;
    kbd_read(key);
    scr_scroll(0, screen.fg, screen.bg, kPromptRow, 0, kPromptRow, 79, 0);
}

}  // namespace

void include_new_data() {
    ListScreen list;
    set_security_list_params(list);
    draw_security_screen();
    const ColourPair frame = colour_role(ColourRole::frame);
    scr_text_at(0, 26, colour_role(ColourRole::frame_title).fg, frame.bg, " Include New Data Files ");
    scr_set_cursor(3, 1);

    // The list is held exclusively for the whole rebuild and emptied in
    // place: another program's handles stay on the same files.
    list_open(list, data_path("SECLIST"));
    if (isam_hold(true) < 0 || isam_clear() < 0) {
        list_isam(list, 'C');  // refused or locked out: the storage told why
        return;
    }
    // All the stores are one commit (one set of syncs with the power-loss
    // setting on, not one per file): a kill leaves the list as the clear
    // left it, and a rerun takes every file again.
    IncludeSummary sum;
    if (isam_batch([&] {
            sum = take_price_files(list);
            return int16_t{1};
        }) < 0)
        sum.stopped = true;  // nothing committed: the storage told why
    list_isam(list, 'C');
    show_include_result(sum);
}

std::vector<std::string> include_summary_lines(const IncludeSummary& sum, const std::string& data_directory) {
    std::vector<std::string> lines;
    const int taken = sum.added + static_cast<int>(sum.folded.size());
    if (taken == 0 && !sum.stopped) {
        lines.push_back("No price files in " + data_directory + ": import prices with orbimport SYMBOL FILE.csv");
        lines.push_back("or copy price files (SYMBOL.DAT) there, then include them again.");
        if (sum.not_symbols + sum.system_files + sum.not_price_files == 0) return lines;
        lines.erase(lines.begin() + 1);
    } else {
        lines.push_back(std::to_string(sum.added) + (sum.added == 1 ? " security added, " : " securities added, ") +
                        std::to_string(sum.renamed) + " renamed, " + std::to_string(sum.folded.size()) +
                        " folded together" + (sum.stopped ? "; the list could not take the rest" : ""));
    }
    std::string passed;
    const auto add = [&](int n, const char* why) {
        if (n > 0) passed += (passed.empty() ? "" : ", ") + std::to_string(n) + " " + why;
    };
    add(sum.not_symbols, "not named as a symbol");
    add(sum.system_files, "a file of the system");
    add(sum.not_price_files, "not a price file");
    std::string line = passed.empty() ? std::string() : "Passed over: " + passed;
    if (!sum.folded.empty()) {
        line += std::string(line.empty() ? "" : "; ") + "folded: " + sum.folded.front();
        if (sum.folded.size() > 1) line += " and " + std::to_string(sum.folded.size() - 1) + " more";
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}
