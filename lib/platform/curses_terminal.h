// The terminal backend for a real terminal (ncursesw). Only
// curses_terminal.cpp includes the curses header.
//
// The terminal is taken over lazily, at the first show or key read, so that
// a program may still print to standard output before its first screen.
// Raw mode is given back at the normal end of the program (exit), by
// end_curses_terminal(), and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and the
// fatal signals.
//
// The cursor shows the field editor's mode where the terminal can shape it
// (block: insert, underline: overwrite); the user's own shape is given back
// at the end.
#pragma once

// Installs the curses backend. Returns 0. A terminal that cannot place the
// cursor (TERM=dumb) gets one line on standard error, and the program ends
// with status 1.
int use_curses_terminal();

// Gives the terminal back (echo and line mode on, cursor shown) and installs
// the silent backend. Safe to call more than once.
void end_curses_terminal();
