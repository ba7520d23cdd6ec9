// A bare curses program, the yardstick of bench/first_screen.py: takes the
// terminal over, draws one frame of 80 x 25 cells in colour with line
// characters, as the programs' first screens are, and waits for a key.
#include <curses.h>

#include <clocale>

int main() {
    std::setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    init_pair(1, COLOR_CYAN, COLOR_BLUE);
    init_pair(2, COLOR_WHITE, COLOR_BLUE);
    attron(COLOR_PAIR(1));
    box(stdscr, 0, 0);
    attron(COLOR_PAIR(2));
    for (int r = 1; r < 24; ++r) mvaddstr(r, 2, "code   description                       broker   pri   pft   trg");
    refresh();
    getch();
    endwin();
    return 0;
}
