#include "portmgr/list_screen.h"

#include <cstring>

int list_isam(ListScreen&, char) { return 0; }
void set_field_text(std::span<char> buffer, const char* text) {
    if (buffer.empty()) return;
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::strncpy(buffer.data(), text, buffer.size() - 1);
}
void paint_row(ListScreen&, int16_t, bool) {}
void paint_list_row(ListScreen&, int16_t, bool) {}
void show_first_page(ListScreen&) {}
void show_from_key(ListScreen&, bool) {}
void show_last_page(ListScreen&) {}
void scroll_back(ListScreen&) {}
void scroll_forward(ListScreen&) {}
void insert_row(ListScreen&, int16_t) {}
void remove_row(ListScreen&) {}
void place_stored_key(ListScreen&) {}
void clear_list_area(const ListScreen&, bool) {}
void clear_edit_line(const ListScreen&) {}
void run_list_screen(ListScreen&, bool, int) {}
