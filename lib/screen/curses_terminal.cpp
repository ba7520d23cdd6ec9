/*
 * Starting and ending both hand use_terminal a null pointer.
 */
#include "screen/curses_terminal.h"

#include "screen/terminal.h"

int use_curses_terminal() {
    use_terminal(nullptr);
    return 0;
}

void end_curses_terminal() { use_terminal(nullptr); }
