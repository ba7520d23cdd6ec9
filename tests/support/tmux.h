// A tmux server of its own for an end-to-end test: one 80 x 25 UTF-8 pane
// running a command under a chosen TERM, keys sent with send-keys, the
// screen read with capture-pane, and everything the program wrote to the
// pane logged with pipe-pane so that a test can look for escape sequences.
#pragma once

#include <filesystem>
#include <string>

bool have_tmux();

// A fresh temporary directory (empty path when none could be made).
std::filesystem::path make_temp_dir(const char* name);

// Makes an installation in `dir` with the build's orbinstall (default
// options) and message files. False when orbinstall failed.
bool make_test_installation(const std::filesystem::path& dir);

class TmuxPane {
public:
    // Starts `command` with sh in the pane, TERM set to `term`. The pane's
    // output is logged from the start (the command waits for the log).
    TmuxPane(const std::string& command, const std::string& term);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    bool ok() const { return ok_; }
    std::string screen() const;
    // A tmux format of the pane, such as "#{cursor_flag}".
    std::string format(const std::string& format) const;
    // Keys by tmux names ("Enter", "IC", "KP1").
    void keys(const std::string& keys) const;
    // Text typed literally.
    void type(const std::string& text) const;
    bool alive() const;
    // Waits until the screen holds the text; false after the timeout.
    bool wait_for(const std::string& text, int seconds = 20) const;
    bool wait_gone(int seconds = 10) const;
    // Waits until the pane's log holds the bytes; false after the timeout.
    bool wait_for_output(const std::string& bytes, int seconds = 10) const;
    // What the program has written to the pane so far.
    std::string output() const;

private:
    std::string tmux() const;
    std::string socket_;
    std::filesystem::path dir_;
    bool ok_ = false;
};
