#include "platform/curses_terminal.h"

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#define NCURSES_WIDECHAR 1

#include <curses.h>
#include <term.h>
// term.h names every capability as a macro; this one is also a method of
// the Terminal interface.
#undef tone
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

#include "platform/colour_map.h"
#include "platform/cp437.h"
#include "platform/key_decode.h"
#include "platform/terminal.h"
#include "platform/terminal_probe.h"
#include "platform/key_codes.h"

namespace {

// Codes for the sequences this backend registers with define_key.
constexpr int kFirstOwnKey = KEY_MAX + 1;

// Escape delay: long enough for a sequence over ssh, short enough that a
// lone Esc is taken at once.
constexpr int kEscapeDelayMs = 25;

// The message while the terminal is below 80 x 25: its size, and the way
// out (the screens cannot be seen, so no other key is taken).
std::string too_small_text(int cols, int rows) {
    return "This terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
           "; the programs need 80 x 25. Make it larger, or press Esc or q to leave.";
}

// The terminal as it was before the program took it over, for the signal
// handler (which may only use async-signal-safe calls). These and the
// backend below belong to the process and its terminal, not to a program
// run: the state reset leaves them alone.
struct termios g_saved_termios;
std::atomic<bool> g_termios_saved{false};
std::atomic<bool> g_curses_active{false};
// The sequence that gives the user's cursor shape back, for the signal
// handler; empty while the program has not changed the shape.
char g_shape_reset[32] = {};
std::atomic<size_t> g_shape_reset_length{0};

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

extern "C" void restore_on_signal(int sig) {
    if (g_curses_active.load()) {
        if (g_termios_saved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        // Leave the alternate screen, show the cursor, reset the colours.
        static const char kReset[] = "\033[0m\033[?25h\033[?1049l\r\n";
        ssize_t ignored = write(STDOUT_FILENO, g_shape_reset, g_shape_reset_length.load());
        ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
        (void)ignored;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The capability string of the terminal description, or nullptr when it has
// none.
const char* capability(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || *s == '\0') return nullptr;
    return s;
}

bool term_is(const char* term, const char* family) {
    const size_t n = std::strlen(family);
    return std::strncmp(term, family, n) == 0 && (term[n] == '\0' || term[n] == '-' || term[n] == '+');
}

// The sequences that shape the cursor: block while the field editor inserts,
// underline while it overwrites, as the PC cursor showed it. Taken from the
// description's Ss/Se where it has them, else the DECSCUSR form for the
// terminal families known to take it, else the Linux console's own form.
// The blinking shapes (1 and 3) are those of the PC cursor. On leaving, a
// DECSCUSR terminal gets shape 0, the user's configured cursor, rather than
// Se, which several descriptions give as a fixed shape.
struct CursorShapes {
    std::string block, underline, reset;
    bool known() const { return !block.empty(); }
};

CursorShapes cursor_shapes() {
    CursorShapes c;
    const char* term = std::getenv("TERM");
    if (term == nullptr) term = "";
    auto decscusr = [&c] {
        c.block = "\033[1 q";
        c.underline = "\033[3 q";
        c.reset = "\033[0 q";
    };
    if (const char* ss = capability("Ss")) {
        const std::string form = ss;
        if (form.size() >= 2 && form.compare(form.size() - 2, 2, " q") == 0) {
            decscusr();
            return c;
        }
        c.block = tiparm(ss, 1);
        c.underline = tiparm(ss, 3);
        if (const char* se = capability("Se")) c.reset = se;
        return c;
    }
    for (const char* family : {"xterm", "tmux", "vte", "gnome", "konsole", "alacritty", "foot", "kitty"}) {
        if (term_is(term, family)) {
            decscusr();
            return c;
        }
    }
    if (term_is(term, "linux")) {
        c.block = "\033[?6c";
        c.underline = "\033[?2c";
        c.reset = "\033[?0c";
    }
    return c;
}

class CursesTerminal final : public Terminal {
public:
    void show(const ScreenState& screen) override {
        cells_ = screen.cells;
        cursor_row_ = screen.cursor_row;
        cursor_col_ = screen.cursor_col;
        cursor_hidden_ = screen.cursor_hidden;
        cursor_block_ = screen.cursor_start <= screen.cursor_end / 2;
        if (start()) paint();
    }

    KeyCode read_key() override {
        if (!start()) return KeyCode{kCharEsc, 0};
        int errors = 0;
        while (pending_.empty()) {
            apply_hidden_cursor();  // a repaint on a resize may have asked for it
            wtimeout(stdscr, -1);
            errno = 0;
            if (!read_input()) {
                // A signal (the storage's watch of a pair's files) cut the
                // wait short: no sign that input has gone.
                if (errno == EINTR) continue;
                // Input has gone (the terminal was closed): give the terminal
                // back and end rather than spin.
                if (++errors > 100) {
                    end();
                    std::fprintf(stderr, "The terminal closed its input.\n");
                    std::exit(1);
                }
            } else {
                errors = 0;
            }
        }
        KeyCode k = pending_.front();
        pending_.pop_front();
        return k;
    }

    bool read_key_within(int milliseconds, KeyCode& key) override {
        if (!start()) {
            key = KeyCode{kCharEsc, 0};
            return true;
        }
        if (pending_.empty()) {
            apply_hidden_cursor();
            wtimeout(stdscr, std::max(milliseconds, 0));
            read_input();
        }
        if (pending_.empty()) return false;
        key = pending_.front();
        pending_.pop_front();
        return true;
    }

    bool key_waiting() override {
        if (!pending_.empty()) return true;
        if (!start()) return false;
        apply_hidden_cursor();
        wtimeout(stdscr, 0);
        while (read_input()) {
            if (!pending_.empty()) break;
        }
        return !pending_.empty();
    }

    void flush_keys() override {
        pending_.clear();
        if (started_) flushinp();
    }

    void tone(int16_t frequency, int16_t) override {
        if (frequency != 0 && start()) beep();
    }

    ClockTime time_of_day() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        return ClockTime{static_cast<int16_t>(local.tm_hour), static_cast<int16_t>(local.tm_min),
                         static_cast<int16_t>(local.tm_sec), static_cast<int16_t>(ts.tv_nsec / 10000000)};
    }

    TerminalSize size() override {
        if (!start()) return {};
        int rows = 0, cols = 0;
        getmaxyx(stdscr, rows, cols);
        return TerminalSize{rows, cols};
    }

    GraphicsSupport graphics() override {
        if (!start()) return {};
        if (!probed_) {
            probed_ = true;
            int rows = 0, cols = 0;
            getmaxyx(stdscr, rows, cols);
            graphics_ = probe_terminal_graphics(STDIN_FILENO, STDOUT_FILENO, rows, cols);
        }
        graphics_.utf8 = utf8_;
        return graphics_;
    }

    void show_picture(const TerminalPicture* picture) override {
        if (!start()) return;
        const bool had_images = picture_ != nullptr && !picture_->images.empty();
        if (picture == nullptr) {
            if (had_images) forget_images();
            picture_.reset();
        } else {
            if (had_images && picture->images.empty()) forget_images();
            picture_ = std::make_unique<TerminalPicture>(*picture);
        }
        paint();
    }

    void pause(int milliseconds) override {
        if (started_) apply_hidden_cursor();
        if (milliseconds > 0) napms(milliseconds);
    }

    void end() {
        if (!started_) return;
        started_ = false;
        curs_set(1);
        if (shape_ != Shape::unknown && !shapes_.reset.empty()) {
            std::fputs(shapes_.reset.c_str(), stdout);
            std::fflush(stdout);
        }
        endwin();
        g_curses_active = false;
        // Taken over again, the terminal gets the program's cursor anew.
        shape_ = Shape::unknown;
        visibility_ = -1;
    }

private:
    // Takes the terminal over on first use. False when there is none.
    bool start() {
        if (started_) return true;
        if (screen_ == nullptr) return false;
        started_ = true;
        g_curses_active = true;
        if (!resumed_) {
            resumed_ = true;
            // Until curses has once resumed a terminal given back by endwin,
            // it sends its buffer after every cursor move (a frame went out
            // in dozens of writes); given back before anything is drawn, the
            // first refresh takes the terminal over again and every refresh
            // after it goes out in one write. What newterm queued (the
            // alternate screen) is sent here, not at the program's start.
            endwin();
            raw();
            noecho();
            nonl();  // Enter arrives as 13, Ctrl-J as 10
            keypad(stdscr, TRUE);
            intrflush(stdscr, FALSE);
            meta(stdscr, TRUE);
            leaveok(stdscr, FALSE);
            start_colours();
            shapes_ = cursor_shapes();
            very_visible_ = capability("cvvis") != nullptr;
            const size_t n = std::min(shapes_.reset.size(), sizeof g_shape_reset);
            std::memcpy(g_shape_reset, shapes_.reset.data(), n);
            g_shape_reset_length = n;
            register_sequences();
            release_backspace_byte();
            return true;
        }
        // Taken over again after end(): a refresh restores the program's
        // terminal modes and the screen.
        refresh();
        return true;
    }

public:
    // A terminal that cannot place the cursor (TERM=dumb, an unknown TERM)
    // would get a half-drawn screen: the program says so in one line and
    // ends before it draws or opens anything.
    [[noreturn]] static void refuse_terminal() {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr,
                     "This program needs a terminal that can place the cursor; TERM=%s cannot. "
                     "Run it in a terminal such as xterm or the Linux console.\n",
                     term != nullptr ? term : "");
        std::exit(1);
    }

    // Reads the terminal description once for the process, as the curses
    // screen that the first show or key read takes the terminal over with,
    // and refuses a terminal that cannot place the cursor. newterm sends
    // nothing yet (its output waits in curses' buffer until start()), and
    // the terminal keeps the user's modes until then, so that a program
    // that ends before its first screen, or prints a line first, leaves the
    // terminal as it found it.
    void open_screen() {
        // The character set is all the terminal needs of the locale: numbers
        // and the system's messages stay in the C locale's form.
        std::setlocale(LC_CTYPE, "");
        utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        if (tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) g_termios_saved = true;
        // The modes of the terminal that curses sets (its output's, or the
        // error stream's when the output is not a terminal), given back
        // after newterm without reset_shell_mode, which would send what
        // curses has queued.
        const int modes_fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDERR_FILENO;
        struct termios modes {};
        const bool have_modes = tcgetattr(modes_fd, &modes) == 0;
        set_escdelay(kEscapeDelayMs);
        screen_ = newterm(nullptr, stdout, stdin);
        if (have_modes) tcsetattr(modes_fd, TCSANOW, &modes);
        if (screen_ == nullptr || capability("cup") == nullptr) refuse_terminal();
        // Once for the process: wiring the state reset leaves alone.
        for (int sig : kSignals) std::signal(sig, restore_on_signal);
        std::atexit([] { end_curses_terminal(); });
    }

private:
    // The backspace key of a terminal description is one byte: DEL for most,
    // ^H for some (vt100, vt220). Curses would turn that byte into
    // KEY_BACKSPACE, and under a ^H description Ctrl-Backspace (^H) could not
    // be told from Backspace (DEL). The byte comes through as it is instead,
    // and decode_char gives DEL 8 and ^H 127.
    static void release_backspace_byte() {
        char* kbs = tigetstr(const_cast<char*>("kbs"));
        if (kbs == nullptr || kbs == reinterpret_cast<char*>(-1) || std::strlen(kbs) != 1) return;
        define_key(kbs, 0);
    }

    void start_colours() {
        colours_ = 0;
        if (!has_colors() || start_color() == ERR) return;
        if (COLORS >= 16 && COLOR_PAIRS >= 129) {
            colours_ = 16;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    init_pair(static_cast<short>(bg * 16 + fg + 1), static_cast<short>(fg), static_cast<short>(bg));
        } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
            colours_ = 8;
            // Pair 0 is fixed as grey on black; pair 7, which grey on black
            // would take, holds black on black instead.
            assume_default_colors(COLOR_WHITE, COLOR_BLACK);
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 8; ++fg) {
                    int pair = bg * 8 + fg;
                    if (pair == 7) continue;
                    if (pair == 0) pair = 7;
                    init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
                }
        }
    }

    short pair_of(const TerminalAttribute& a) const {
        if (colours_ == 16) return static_cast<short>(a.bg * 16 + a.fg + 1);
        if (colours_ == 8) {
            int pair = a.bg * 8 + a.fg;
            if (pair == 7) return 0;
            if (pair == 0) return 7;
            return static_cast<short>(pair);
        }
        return 0;
    }

    // Registers the sequences of decode_key that the terminal description
    // lacks or binds otherwise, so that curses hands them over whole.
    void register_sequences() {
        auto seqs = key_sequences();
        for (size_t i = 0; i < seqs.size(); ++i) {
            std::string bytes(seqs[i].bytes);
            define_key(bytes.c_str(), 0);
            define_key(bytes.c_str(), kFirstOwnKey + static_cast<int>(i));
        }
    }

    // One piece of input into pending_. False when nothing could be read.
    bool read_input() {
        wint_t ch = 0;
        int r = wget_wch(stdscr, &ch);
        if (r == ERR) return false;
        if (r == KEY_CODE_YES) {
            on_key_code(static_cast<int>(ch));
            return true;
        }
        if (ch == 27) {
            on_escape();
            return true;
        }
        // While the terminal is too small to show the screen, keys are
        // dropped (the user cannot see what they would do), except Ctrl-C,
        // and q, which leaves as the message says.
        if (too_small_ && (ch == 'q' || ch == 'Q')) leave_too_small();
        if (too_small_ && ch != 3) return true;
        if (auto k = decode_char(static_cast<char32_t>(ch))) pending_.push_back(*k);
        return true;
    }

    void on_key_code(int code) {
        if (code == KEY_RESIZE) {
            paint();
            if (picture_ != nullptr) pending_.push_back(kKeyResize);
            return;
        }
        if (too_small_) return;
        auto seqs = key_sequences();
        if (code >= kFirstOwnKey && code < kFirstOwnKey + static_cast<int>(seqs.size())) {
            pending_.push_back(seqs[static_cast<size_t>(code - kFirstOwnKey)].key);
            return;
        }
        const char* name = keyname(code);
        if (name == nullptr) return;
        if (auto k = decode_key_name(name)) pending_.push_back(*k);
    }

    // An Esc that curses did not match: a lone Esc, or a sequence it does
    // not know, whose bytes follow at once.
    void on_escape() {
        std::string bytes = "\x1b";
        wtimeout(stdscr, 0);
        wint_t ch = 0;
        int r;
        while (bytes.size() < 32 && (r = wget_wch(stdscr, &ch)) != ERR) {
            if (r == KEY_CODE_YES) {
                // A known key right after Esc: Esc, then that key.
                decode_bytes(bytes);
                on_key_code(static_cast<int>(ch));
                return;
            }
            if (ch == 27) {
                decode_bytes(bytes);
                bytes.assign(1, '\x1b');
                continue;
            }
            append_utf8(bytes, static_cast<char32_t>(ch));
        }
        if (too_small_ && bytes == "\x1b") leave_too_small();
        decode_bytes(bytes);
    }

    // Esc or q while the terminal is too small: the program ends as after
    // Esc on its screens, with nothing half-typed stored (a record is only
    // stored when its last field is left), and the terminal given back.
    [[noreturn]] void leave_too_small() {
        end();
        std::fprintf(stderr, "Left: the terminal was smaller than 80 x 25.\n");
        std::exit(0);
    }

    void decode_bytes(const std::string& bytes) {
        std::string_view rest(bytes);
        while (!rest.empty()) {
            DecodedKey d = decode_key(rest, true);
            if (d.length == 0) break;
            if (d.status == DecodeStatus::key && (!too_small_ || d.key == kKeyBreak)) pending_.push_back(d.key);
            rest.remove_prefix(d.length);
        }
    }

    // The picture's cells in one refresh, then its images over them. The
    // cursor is saved around each image (an image moves it), so that curses
    // still knows where it stands.
    void paint_picture(int rows, int cols) {
        const TerminalPicture& p = *picture_;
        for (int r = 0; r < std::min(rows, p.rows); ++r)
            for (int c = 0; c < std::min(cols, p.cols); ++c) put_glyph(r, c, p.at(r, c).ch, p.at(r, c).attr);
        if (visibility_ != 0) {
            curs_set(0);
            visibility_ = 0;
        }
        hide_pending_ = false;
        refresh();
        for (const PictureImage& image : p.images) {
            if (image.row + image.rows > rows || image.col + image.cols > cols) continue;
            // A kitty image stays until deleted: the one it replaces goes first.
            if (image.bytes.rfind("\033_G", 0) == 0) std::fputs("\033_Ga=d,d=A\033\\", stdout);
            std::printf("\0337\033[%d;%dH", image.row + 1, image.col + 1);
            std::fwrite(image.bytes.data(), 1, image.bytes.size(), stdout);
            std::fputs("\0338", stdout);
        }
        std::fflush(stdout);
    }

    // Images the terminal keeps apart from its cells (kitty) are deleted; the
    // next refresh sends every cell again, over any sixel left behind.
    void forget_images() {
        std::fputs("\033_Ga=d,d=A\033\\", stdout);
        std::fflush(stdout);
        clearok(curscr, TRUE);
    }

    void put_glyph(int row, int col, char32_t ch, uint8_t attr) {
        TerminalAttribute ta = map_attribute(attr, colours_);
        attr_t attrs = A_NORMAL;
        if (ta.bold) attrs |= A_BOLD;
        if (ta.blink) attrs |= A_BLINK;
        if (ta.reverse) attrs |= A_REVERSE;
        const short pair = pair_of(ta);
        if (utf8_) {
            wchar_t text[2] = {static_cast<wchar_t>(ch), L'\0'};
            cchar_t cc;
            setcchar(&cc, text, attrs, pair, nullptr);
            mvadd_wch(row, col, &cc);
        } else {
            mvaddch(row, col, static_cast<chtype>(ch < 127 && ch >= 32 ? ch : U'?') | attrs | COLOR_PAIR(pair));
        }
    }

    void put_cell(int row, int col, const Cell& cell) {
        TerminalAttribute ta = map_attribute(cell.attr, colours_);
        attr_t attrs = A_NORMAL;
        if (ta.bold) attrs |= A_BOLD;
        if (ta.blink) attrs |= A_BLINK;
        if (ta.reverse) attrs |= A_REVERSE;
        short pair = pair_of(ta);
        if (utf8_) {
            wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), L'\0'};
            cchar_t cc;
            setcchar(&cc, text, attrs, pair, nullptr);
            mvadd_wch(row, col, &cc);
            return;
        }
        chtype glyph = line_drawing(cell.ch);
        if (glyph == 0) glyph = static_cast<chtype>(static_cast<unsigned char>(cp437_ascii_fallback(cell.ch)));
        mvaddch(row, col, glyph | attrs | COLOR_PAIR(pair));
    }

    // The line-drawing glyph of the terminal for a code, or 0.
    static chtype line_drawing(uint8_t ch) {
        switch (cp437_line_glyph(ch)) {
        case LineGlyph::none: return 0;
        case LineGlyph::hline: return ACS_HLINE;
        case LineGlyph::vline: return ACS_VLINE;
        case LineGlyph::upper_left: return ACS_ULCORNER;
        case LineGlyph::upper_right: return ACS_URCORNER;
        case LineGlyph::lower_right: return ACS_LRCORNER;
        case LineGlyph::lower_left: return ACS_LLCORNER;
        case LineGlyph::left_tee: return ACS_LTEE;
        case LineGlyph::right_tee: return ACS_RTEE;
        case LineGlyph::top_tee: return ACS_TTEE;
        case LineGlyph::bottom_tee: return ACS_BTEE;
        case LineGlyph::plus: return ACS_PLUS;
        case LineGlyph::block: return ACS_BLOCK;
        case LineGlyph::board: return ACS_BOARD;
        case LineGlyph::checker: return ACS_CKBOARD;
        case LineGlyph::bullet: return ACS_BULLET;
        case LineGlyph::degree: return ACS_DEGREE;
        case LineGlyph::plus_minus: return ACS_PLMINUS;
        case LineGlyph::less_equal: return ACS_LEQUAL;
        case LineGlyph::greater_equal: return ACS_GEQUAL;
        case LineGlyph::pi: return ACS_PI;
        case LineGlyph::sterling: return ACS_STERLING;
        case LineGlyph::arrow_up: return ACS_UARROW;
        case LineGlyph::arrow_down: return ACS_DARROW;
        case LineGlyph::arrow_left: return ACS_LARROW;
        case LineGlyph::arrow_right: return ACS_RARROW;
        case LineGlyph::diamond: return ACS_DIAMOND;
        }
        return 0;
    }

    // All cells in one refresh; a terminal below 80 x 25 gets a message
    // instead until it is large enough.
    void paint() {
        int rows = 0, cols = 0;
        getmaxyx(stdscr, rows, cols);
        too_small_ = rows < kScreenRows || cols < kScreenCols;
        if (too_small_) {
            erase();
            const std::string message = too_small_text(cols, rows);
            const int len = static_cast<int>(message.size());
            const int row = rows / 2;
            if (len <= cols) {
                mvaddstr(row, (cols - len) / 2, message.c_str());
            } else {
                // Too narrow for one line: word by word on the rows.
                std::string word;
                int r = 0, c = 0;
                for (const char* p = message.c_str();; ++p) {
                    if (*p == ' ' || *p == '\0') {
                        if (c > 0 && c + static_cast<int>(word.size()) >= cols) {
                            ++r;
                            c = 0;
                        }
                        mvaddnstr(r, c, word.c_str(), cols - c);
                        c += static_cast<int>(word.size()) + 1;
                        word.clear();
                        if (*p == '\0') break;
                    } else {
                        word += *p;
                    }
                }
            }
            curs_set(0);
            visibility_ = 0;
            hide_pending_ = false;
            refresh();
            return;
        }
        // Whatever lies outside the 80 x 25 cells (the message above, in a
        // terminal that has grown since) is blanked; curses sends only the
        // cells that change.
        erase();
        if (picture_ != nullptr) {
            paint_picture(rows, cols);
            return;
        }
        for (int r = 0; r < kScreenRows; ++r)
            for (int c = 0; c < kScreenCols; ++c) put_cell(r, c, cells_[static_cast<size_t>(r * kScreenCols + c)]);
        const bool visible = !cursor_hidden_ && cell_index(cursor_row_, cursor_col_) >= 0;
        hide_pending_ = !visible;
        if (visible) {
            shown_row_ = cursor_row_;
            shown_col_ = cursor_col_;
            move(cursor_row_, cursor_col_);
            show_cursor_shape();
        } else {
            // A cursor hidden for a moment (the field editor hides it while
            // it works on a key, and a refused key's bell paints the screen
            // then) is only switched off when the program next waits; till
            // then it stays where it was shown.
            move(shown_row_, shown_col_);
            refresh();
        }
    }

    enum class Shape { unknown, block, underline };

    // The cursor visible, in the shape of the field editor's mode. Only
    // curs_set(1) and curs_set(0) are used for visibility: they exist in
    // every description with a cursor, where curs_set(2) fails on some
    // (vt220, rxvt) and left the cursor off.
    void show_cursor_shape() {
        const Shape want = cursor_block_ ? Shape::block : Shape::underline;
        if (!shapes_.known() && very_visible_) {
            // No shape sequence: the very visible cursor stands for the block
            // where the description has one.
            const int v = want == Shape::block ? 2 : 1;
            if (visibility_ != v) curs_set(v);
            visibility_ = v;
            refresh();
            return;
        }
        bool resend = false;
        if (visibility_ != 1) {
            curs_set(1);  // cnorm may reset the shape: it is sent again after it
            visibility_ = 1;
            resend = true;
        }
        refresh();
        if (shapes_.known() && (resend || shape_ != want)) {
            std::fputs((want == Shape::block ? shapes_.block : shapes_.underline).c_str(), stdout);
            std::fflush(stdout);
            shape_ = want;
        }
    }

    void apply_hidden_cursor() {
        if (!hide_pending_ || too_small_) return;
        hide_pending_ = false;
        if (visibility_ != 0) {
            curs_set(0);
            visibility_ = 0;
            refresh();
        }
    }

    bool started_ = false;
    bool resumed_ = false;  // start() has once set the terminal up
    bool utf8_ = true;
    bool too_small_ = false;
    int colours_ = 0;
    SCREEN* screen_ = nullptr;
    std::deque<KeyCode> pending_;
    CellBuffer cells_{};
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    bool cursor_hidden_ = false;
    bool cursor_block_ = false;
    CursorShapes shapes_;
    bool very_visible_ = false;
    Shape shape_ = Shape::unknown;  // the shape last sent
    int visibility_ = -1;           // the curs_set value last given, -1 unknown
    bool hide_pending_ = false;
    int shown_row_ = 0;
    int shown_col_ = 0;
    std::unique_ptr<TerminalPicture> picture_;
    bool probed_ = false;
    GraphicsSupport graphics_;
};

CursesTerminal& curses_terminal() {
    static CursesTerminal t;
    return t;
}

}  // namespace

int use_curses_terminal() {
    // Checked at once, though the terminal is taken over only at the first
    // screen: a program refused here has not touched a file yet. Once for
    // the process (the terminal does not change), so not reset.
    static bool checked = false;
    if (!checked) curses_terminal().open_screen();
    checked = true;
    use_terminal(&curses_terminal());
    return 0;
}

void end_curses_terminal() {
    curses_terminal().end();
    if (&terminal() == &curses_terminal()) use_terminal(nullptr);
}
