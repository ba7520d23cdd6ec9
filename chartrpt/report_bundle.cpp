/*
 * Shows the reports of the bundle in a frame, each with a one-character flag, and lets the user
 * edit the flags. They are read into an array, copied into the form's fields as starting text, and
 * taken back from a field whenever its editing ends. Every way out of the edit loop, Esc included,
 * leads to the write.
 */
#include "chartrpt/report_bundle.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "chartrpt/form_tables.h"
#include "platform/key_codes.h"
#include "program/report_flags.h"
#include "screen/video.h"
#include "screen/windows.h"

namespace {

// One index links label, flag and form field, so a change of order here must be made in the other
// two as well.
constexpr std::array<const char*, kBundleReportCount> kBundleLabels{
    "Expert Anaylsis", "Action List",    "Weighted Action List", "Long Expert List",
    "Review Signals",  "Profit Manager", "Check Stop Loss",
};

}  // namespace

void run_report_bundle() {
    const ColourPair screen = colour_role(ColourRole::screen);
    const ColourPair frame = colour_role(ColourRole::frame);
    const ColourPair data = colour_role(ColourRole::data);
    scr_clear(screen.fg, screen.bg);
    win_frame(1, 17, 21, 58, kScreenBoxStyle, frame.fg, frame.bg, colour_role(ColourRole::frame_title).fg,
              " Bundle Reports ");
    for (int i = 0; i < kBundleReportCount; ++i)
        scr_text_at(static_cast<int16_t>(3 + 2 * i), 26, screen.fg, screen.bg, kBundleLabels[size_t(i)]);
    std::array<char, 8> flags{};
    read_report_flags(flags);
    form_alloc(bundle_form());
    for (int i = 0; i < kBundleReportCount; ++i) {
        FieldDef& f = bundle_form()[size_t(i)];
        f.initial[0] = flags[size_t(i)];
        f.initial[1] = '\0';
        scr_text_at(f.row, f.col, data.fg, data.bg, f.initial);
    }
    int i = 0;
    for (;;) {
        FieldDef& f = bundle_form()[size_t(i)];
        uint16_t key = 0;
        const int16_t extended = edit_field(f, key);
        // Keeps the entry as the field's starting text, so that coming back to it shows what was
        // typed last.
        std::strncpy(f.initial, f.result, size_t(f.size));
        f.initial[f.size - 1] = '\0';
        flags[size_t(i)] = f.result[0];
        // Nonzero means that the key is a scan code. Up on the first field or Down on the last
        // ends the editing; a scan code not listed edits the same field again.
        if (extended != 0) {
            if (key == kScanUp) {
                if (i == 0) break;
                i = f.up;
            } else if (key == kScanDown) {
                if (i == kBundleReportCount - 1) break;
                i = f.down;
            } else if (key == kScanPgUp) {
                i = 0;
            } else if (key == kScanPgDn) {
                i = kBundleReportCount - 1;
            } else if (key == kScanLeft) {
                i = f.left;
            } else if (key == kScanRight) {
                i = f.right;
            }
            continue;
        }
        if (key == kCharEsc) break;
        if (i == kBundleReportCount - 1) break;
        i = f.right;
    }
    flags[7] = '\0';
    // Nothing is reported when the file cannot be written.
    write_report_flags(flags);
    form_free(bundle_form());
}
