#include "portmgr/security_list.h"

#include "portmgr/list_screen.h"

void run_security_list() {}
void set_security_list_params(ListScreen&) {}
void draw_security_screen() {}
std::string security_price_path(const char*, const char*) { return {}; }
bool security_date_from_price_file(ListScreen&) { return false; }
bool security_check_first_date(ListScreen&) { return true; }
bool security_before_store(ListScreen&, bool) { return true; }
void security_after_store(ListScreen&) {}
void security_delete_files(const char*) {}
