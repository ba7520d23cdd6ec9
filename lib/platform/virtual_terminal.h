// The in-memory terminal for tests: keys come from a script, the screen is
// read back as text and attributes, tones are recorded and the clock is set
// by the test and moves only when the program waits.
//
// Key scripts
// -----------
// Characters stand for themselves ("IBM" types I, B, M); UTF-8 characters
// that code page 437 holds type that character (an unknown one is an error
// of the script). A name in braces is one key; names ignore case:
//
//   {Enter} 13          {Esc} 27            {Tab} 9          {Space} 32
//   {Backspace} 8       {Ctrl-Backspace} 127                {Ctrl-Enter} 10
//   {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del}
//   {F1} .. {F10}       scan codes 59-68
//   {Ctrl-Left} {Ctrl-Right} {Ctrl-Home} {Ctrl-End} {Ctrl-PgUp} {Ctrl-PgDn}
//   {Ctrl-A} .. {Ctrl-Z}  codes 1-26, except {Ctrl-C}: 3 extended
//   {Ctrl-Break}        3 extended
//   {Plus} "+"  {LBrace} "{"  {RBrace} "}"
//   {Chr-N}             character code N (0-255), e.g. {Chr-130} for é
//   {Resize-CxR}        the terminal becomes C columns by R rows, and the
//                       program reads kKeyResize
//   {Scan-N}            extended code N
//
// A count repeats a key: {Down*12}. Keys are typed when the program waits
// for one (kbd_read); until then they are not "waiting", so kbd_flush does
// not discard them and a timed wait runs its full time. Two markers change
// that for the one key that follows them (the first of a repeat):
//   {Ahead}             the key is typed ahead: waiting at once, so it ends
//                       a timed wait and kbd_flush discards it;
//   {After-N}           the key is typed N milliseconds (of the virtual
//                       clock) after the previous key was read, or after the
//                       script was given; it is waiting from then on.
//
// Reading past the end of the script is a fault of the test: the terminal
// records it, prints a message on stderr and returns Esc so that the program
// unwinds; after kMaxOverrunReads further reads it aborts the process.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/orb_types.h"
#include "platform/terminal.h"

struct RecordedTone {
    int16_t frequency = 0;
    int16_t ticks = 0;
    friend bool operator==(const RecordedTone&, const RecordedTone&) = default;
};

// One key of a parsed script.
struct ScriptKey {
    KeyCode key;
    enum class Arrival { on_read, ahead, after } arrival = Arrival::on_read;
    int32_t after_ms = 0;
    TerminalSize resize{};  // kKeyResize: the size it brings
};

// Parses a script; on an error returns nothing and sets `error` to a message
// that names the offending part.
std::optional<std::vector<ScriptKey>> parse_key_script(std::string_view script, std::string* error = nullptr);

// The script name of a key ("{Ctrl-PgUp}", "a", "{Chr-130}"), for messages.
std::string key_name(KeyCode key);

class VirtualTerminal final : public Terminal {
public:
    static constexpr int kMaxOverrunReads = 100;

    VirtualTerminal();
    explicit VirtualTerminal(std::string_view script);
    // Puts the silent backend back when this terminal is still installed.
    ~VirtualTerminal() override;
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    // Replaces the keys not yet read with the script. A bad script is
    // reported on stderr and counted as script_error().
    void set_keys(std::string_view script);
    // Appends the script to the keys not yet read.
    void add_keys(std::string_view script);
    size_t keys_left() const { return keys_.size(); }
    size_t keys_read() const { return keys_read_; }

    // Reads past the end of the script so far (0 when the script sufficed).
    int overrun_reads() const { return overrun_reads_; }
    bool overrun() const { return overrun_reads_ > 0; }
    const std::string& script_error() const { return script_error_; }

    // The clock: set by the test, moved by waits and by {After-N}.
    void set_time(ClockTime t);
    void set_time(int hours, int minutes, int seconds, int hundredths);
    // Milliseconds since the last midnight.
    int64_t now_ms() const { return now_ms_ % kDayMs; }

    const std::vector<RecordedTone>& tones() const { return tones_; }
    void clear_tones() { tones_.clear(); }

    // The screen as it is now (the process-wide cell buffer).
    // A row as code page 437 bytes (80 of them), as UTF-8, and its
    // attributes; the whole screen as 25 lines joined by "\n".
    static std::string row_text(int row);
    static std::string row_utf8(int row);
    static std::array<uint8_t, kScreenCols> row_attributes(int row);
    static std::string screen_utf8();
    static uint8_t char_at(int row, int col);
    static uint8_t attr_at(int row, int col);
    // The cp437 text of `length` cells from (row, col).
    static std::string text_at(int row, int col, int length);

    // The screen as the program showed it before each key read, oldest
    // first (the first kMaxRecordedReads reads).
    static constexpr size_t kMaxRecordedReads = 4096;
    const std::vector<CellBuffer>& screens_at_reads() const { return screens_; }
    // How often the screen was shown, and the last screen shown.
    size_t shows() const { return shows_; }
    // Keeps every screen shown from now on (at most kMaxRecordedShows), for
    // a test of what the program shows step by step.
    static constexpr size_t kMaxRecordedShows = 4096;
    void record_shows(bool on) { record_shows_ = on; }
    const std::vector<CellBuffer>& screens_shown() const { return shown_; }
    const CellBuffer& last_shown() const { return last_shown_; }
    // Keys discarded by kbd_flush.
    size_t keys_flushed() const { return keys_flushed_; }

    // The terminal's size (80 x 25 until set or resized by the script) and
    // what it answers for graphics.
    void set_size(TerminalSize size) { size_ = size; }
    void set_graphics(const GraphicsSupport& g) { graphics_ = g; }
    // The picture shown over the cells (nullptr when none), and how many
    // pictures were shown.
    const TerminalPicture* picture() const { return picture_shown_ ? &picture_ : nullptr; }
    size_t pictures_shown() const { return pictures_shown_; }
    // The picture shown at each key read, oldest first (an empty one where
    // none was shown; the first kMaxRecordedPictures reads).
    static constexpr size_t kMaxRecordedPictures = 512;
    const std::vector<TerminalPicture>& pictures_at_reads() const { return pictures_; }
    // A row of the picture as UTF-8 (the cells of the screen where the
    // picture does not reach).
    std::string picture_row_utf8(int row) const;

    // Terminal
    // A key typed on read comes at once; a key of {After-N} when its time
    // has come, the clock moving by the wait.
    bool read_key_within(int milliseconds, KeyCode& key) override;
    TerminalSize size() override { return size_; }
    GraphicsSupport graphics() override { return graphics_; }
    void show_picture(const TerminalPicture* picture) override;
    void show(const ScreenState& screen) override;
    KeyCode read_key() override;
    bool key_waiting() override;
    void flush_keys() override;
    void tone(int16_t frequency, int16_t ticks) override;
    ClockTime time_of_day() override;
    void pause(int milliseconds) override;

private:
    static constexpr int64_t kDayMs = 24LL * 3600 * 1000;
    bool front_waiting() const;

    std::deque<ScriptKey> keys_;
    int64_t base_ms_ = 0;  // when the front key's {After-N} starts counting
    int64_t now_ms_ = 0;
    size_t keys_read_ = 0;
    size_t keys_flushed_ = 0;
    size_t shows_ = 0;
    int overrun_reads_ = 0;
    std::string script_error_;
    std::vector<RecordedTone> tones_;
    std::vector<CellBuffer> screens_;
    std::vector<CellBuffer> shown_;
    bool record_shows_ = false;
    CellBuffer last_shown_{};
    TerminalSize size_{};
    GraphicsSupport graphics_{};
    TerminalPicture picture_;
    std::vector<TerminalPicture> pictures_;
    bool picture_shown_ = false;
    size_t pictures_shown_ = 0;
};

// Installs the virtual terminal as the backend.
void use_virtual_terminal(VirtualTerminal& vt);
